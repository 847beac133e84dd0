// SNES pad button lists of [GamepadMap], their labels, the saved pad
// profiles of "[Controller.<GUID>]" and the pad hand-out of the hydrate step.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/binds/binds_load.h"
#include "launcher/binds/config_ini.h"
#include "tests/launcher/binds/binds_fixture.h"

namespace {

using bindstest::slurp;
using bindstest::spit;

// Each of the twelve rows is read up to its terminator, which lets a whole list be compared at
// once.
std::vector<std::string> tokens_of(char t[12][kSnesTokenSize]) { return std::vector<std::string>(t, t + 12); }

// These are in config order, where Back and Start are positions 4 and 5, ahead of the face
// buttons. The launcher's own order differs, as a later test shows.
const std::vector<std::string> kDefaults = {"DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start",
                                            "B",      "A",        "Y",        "X",         "Lb",   "Rb"};

class PadList : public bindstest::ConfigDir {};

// A list shorter than twelve leaves the remaining positions at their defaults, but an empty token
// between two commas unbinds its position. Player index 1 reads ControlsP2 and does not fall back
// to Controls.
TEST_F(PadList, ReadsTokensOverTheDefaults) {
  struct Case {
    const char *name;
    const char *file;  // null: no file
    int player_index;
    std::vector<std::string> want;
  };
  std::vector<std::string> two = kDefaults;
  two[0] = "A";
  two[1] = "B";
  std::vector<std::string> gap = kDefaults;
  gap[1] = "";
  // Kept in a named string because the case below holds just a pointer into it.
  const std::string long_list = "[GamepadMap]\nControls = " + std::string(60, 't') + "\n";
  std::vector<std::string> cut = kDefaults;
  cut[0] = std::string(47, 't');
  const Case cases[] = {
      {"no file", nullptr, 0, kDefaults},
      {"two tokens fill Up and Down", "[GamepadMap]\nControls = A, B\n", 0, two},
      {"comment and carriage return cut", "[GamepadMap]\r\n  controls=A ,\tB  # was X\r\n", 0, two},
      {"empty token between commas is unbound", "[GamepadMap]\nControls = DpadUp, , DpadLeft\n", 0, gap},
      {"ControlsP2 for the second player", "[GamepadMap]\nControls = X\nControlsP2 = A, B\n", 1, two},
      {"Controls does not serve player two", "[GamepadMap]\nControls = A, B\n", 1, kDefaults},
      {"the first line ends the scan", "[GamepadMap]\nControls = A, B\nControls = X, X\n", 0, two},
      {"commented line is skipped", "[GamepadMap]\n# Controls = X\nControls = A, B\n", 0, two},
      {"other sections are not read", "[GamepadMapX]\nControls = X\n[Sound]\nControls = X\n", 0, kDefaults},
      {"tokens cut to 47 characters", long_list.c_str(), 0, cut},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the file of the case before, so that the case without a file really has none.
    std::remove(config_.c_str());
    if (c.file) spit(config_, c.file);
    char t[12][kSnesTokenSize];
    snes_gamepad_read_config_order(c.player_index, t);
    EXPECT_EQ(tokens_of(t), c.want);
  }
}

// Writing one player's list leaves the other's line alone. Player index 1 has no line yet, so the
// read gives the defaults; after the last token is changed, all twelve are written as a new
// ControlsP2 line.
TEST_F(PadList, WritesAndResetsTheList) {
  spit(config_, "[GamepadMap]\nControls = A\n");
  char t[12][kSnesTokenSize];
  snes_gamepad_read_config_order(1, t);
  std::snprintf(t[11], kSnesTokenSize, "%s", "L2");
  snes_gamepad_write_config_order(1, t);
  EXPECT_EQ(slurp(config_),
            "[GamepadMap]\nControls = A\n"
            "ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, L2\n");
  // Reset writes the defaults out in full, replacing the short "Controls = A" instead of removing
  // it.
  snes_gamepad_reset_player(0);
  EXPECT_EQ(slurp(config_),
            "[GamepadMap]\nControls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n"
            "ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, L2\n");
}

// The launcher wants the face and shoulder buttons before Start and Select. Config positions 6 to
// 11 become 4 to 9, position 5 (st) moves to 10 and position 4 (sel) to 11.
TEST_F(PadList, LauncherOrderTakesTheConfigPositions) {
  spit(config_, "[GamepadMap]\nControls = u, d, l, r, sel, st, a, b, x, y, L, R\n");
  char t[12][kSnesTokenSize];
  snes_gamepad_read_controls(0, t);
  EXPECT_EQ(tokens_of(t), (std::vector<std::string>{"u", "d", "l", "r", "a", "b", "x", "y", "L", "R", "st", "sel"}));
}

// Different spellings of one button share a label, so "lb" and "L1" both give L1. Unknown text is
// shown as it is, cut to the 31 characters that fit the 32-byte buffer.
TEST(PadLabels, TokensAndKeyCodes) {
  const struct {
    const char *token;
    const char *label;
  } tokens[] = {
      {"lb", "L1"},      {"RB", "R1"},           {"L1", "L1"},          {"DpadLeft", "D-Pad Left"},
      {"DPADLEFT", "D-Pad Left"}, {"dpadup", "D-Pad Up"}, {"DpadDown", "D-Pad Down"}, {"DpadRight", "D-Pad Right"},
      {"guide", "Guide"}, {"l3", "L3"},          {"", "(unbound)"},     {"Turbo", "Turbo"},
      {"0123456789012345678901234567890123456789", "0123456789012345678901234567890"},
  };
  for (const auto &c : tokens) {
    SCOPED_TRACE(c.token);
    char out[32];
    snes_gamepad_label(c.token, out);
    EXPECT_STREQ(out, c.label);
  }
  // Codes 513 to 517 are the five mouse buttons and 518 is already outside them. Lower codes are
  // SDL scancodes, and one without a name here is shown as unbound.
  const struct {
    uint32_t code;
    const char *label;
  } codes[] = {{515, "Mouse3"}, {513, "Mouse1"}, {517, "Mouse5"}, {518, "(unbound)"},
               {0, "(unbound)"}, {40, "Return"},  {229, "Right Shift"}, {100, "(unbound)"}};
  for (const auto &c : codes) {
    SCOPED_TRACE(c.code);
    EXPECT_STREQ(scancode_label(c.code), c.label);
  }
  EXPECT_TRUE(token_eq("DpadUp", "dpadup"));
  // The whole token must match, not just its beginning; a null token equals an empty one.
  EXPECT_FALSE(token_eq("DpadUp", "DpadUpX"));
  EXPECT_TRUE(token_eq(nullptr, ""));
}

// Rebuilds the mask from the hotkey table, bit i for row i, and holds it against both the function
// and a fixed number, so that a changed row shows up even if the function follows it. 0xFC396 has
// bits 1, 2, 4, 7, 8, 9 and 14 to 19 set.
TEST(PadHotkeys, TableMaskButtonsAndSwitch) {
  uint32_t mask = 0;
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(kHotkeyKey[i].key);
    if (kHotkeyKey[i].chord) mask |= 1u << i;
    const char *chord = kPadHotkeyDef[i];
    // A row may have no default chord; one that has it must also have its bit in the mask.
    if (!chord) continue;
    EXPECT_TRUE(kHotkeyKey[i].chord) << "a default chord the mask refuses";
    // Every part of a default chord is a pad button name.
    std::string rest = chord;
    // Takes the chord apart at each plus sign: "A+B" gives "A", then "B", and a part without a
    // plus behind it ends the loop.
    for (size_t plus; !rest.empty(); rest = plus == std::string::npos ? "" : rest.substr(plus + 1)) {
      plus = rest.find('+');
      const std::string part = rest.substr(0, plus);
      bool named = false;
      for (int n = 0; n < 17; ++n) named |= part == launcher_binds_pad_button_name(n);
      EXPECT_TRUE(named) << part;
    }
  }
  EXPECT_EQ(mask, launcher_binds_pad_hotkey_mask());
  EXPECT_EQ(mask, 0xFC396u);
  EXPECT_STREQ(launcher_binds_pad_button_name(0), "A");
  EXPECT_STREQ(launcher_binds_pad_button_name(11), "DpadUp");
  EXPECT_STREQ(launcher_binds_pad_button_name(16), "R2");
  EXPECT_EQ(launcher_binds_pad_button_name(17), nullptr);
  EXPECT_EQ(launcher_binds_pad_button_name(-1), nullptr);

  // The value is copied before the loop because setenv may overwrite or free the text that getenv
  // pointed to. Afterwards the pointer just tells whether the variable was set.
  const char *saved = std::getenv("LNG_PAD_HOTKEYS");
  const std::string keep = saved ? saved : "";
  const struct {
    const char *value;  // null: unset
    bool on;
  } envs[] = {{nullptr, false}, {"1", true}, {"10", true}, {"0", false}, {"", false}, {"true", false}};
  for (const auto &e : envs) {
    if (e.value) setenv("LNG_PAD_HOTKEYS", e.value, 1);
    else unsetenv("LNG_PAD_HOTKEYS");
    EXPECT_EQ(launcher_binds_pad_hotkeys(), e.on) << (e.value ? e.value : "(unset)");
  }
  if (saved) setenv("LNG_PAD_HOTKEYS", keep.c_str(), 1);
  else unsetenv("LNG_PAD_HOTKEYS");
}

class PadProfile : public bindstest::ConfigDir {};

// The model holds the GUID in upper case and the section has it in lower case, so the match must
// ignore case. Non-numeric text gives a deadzone of 0, whereas a missing or empty value gives 10.
TEST_F(PadProfile, ApplyCopiesListDeadzoneAndName) {
  struct Case {
    const char *name;
    const char *section_body;
    int deadzone;
    const char *pad_name;
  };
  const Case cases[] = {
      {"no Deadzone applies 10", "Controls = A, B\n", 10, "Old"},
      {"150 applies 100", "Controls = A, B\nDeadzone = 150\n", 100, "Old"},
      {"-5 applies 0", "Controls = A, B\nDeadzone = -5\n", 0, "Old"},
      {"not a number reads 0", "Controls = A, B\nDeadzone = soft\n", 0, "Old"},
      {"empty Deadzone applies 10", "Controls = A, B\nDeadzone =\n", 10, "Old"},
      {"a name renames the pad", "Controls = A, B\nDeadzone = 42\nName =  Arcade Stick \n", 42, "Arcade Stick"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    spit(config_, std::string("[GamepadMap]\nControls = X\n\n[Controller.03ab]\n") + c.section_body);
    auto m = model("snes", "03AB");
    // "Old" and 55 differ from what a profile sets, so a name left alone and a deadzone that was
    // replaced can both be told apart.
    std::snprintf(m->pad_name[0], sizeof m->pad_name[0], "Old");
    m->settings.deadzone_pct[0] = 55;
    // The profile functions count players from 1, while the list functions and the model's arrays
    // count from 0: player 1 here is index 0 below.
    launcher_binds_apply_snes_pad_profile(m.get(), 1);
    EXPECT_EQ(m->settings.deadzone_pct[0], c.deadzone);
    EXPECT_STREQ(m->pad_name[0], c.pad_name);
    char t[12][kSnesTokenSize];
    snes_gamepad_read_config_order(0, t);
    EXPECT_EQ(t[0], std::string("A"));
    EXPECT_EQ(t[1], std::string("B"));
    // The profile names two buttons, so the third comes from the defaults and not from the earlier
    // "Controls = X".
    EXPECT_EQ(t[2], std::string("DpadLeft"));
    // The labels follow: launcher Up and Down, then launcher A (config B's default).
    EXPECT_STREQ(m->pad_labels[0][0], "A");
    EXPECT_STREQ(m->pad_labels[0][1], "B");
    EXPECT_STREQ(m->pad_labels[0][4], "B");
    EXPECT_STREQ(m->pad_labels[0][11], "Back");
  }
}

// Nothing is written for a player without a GUID, for another console or for a player number past
// 2.
TEST_F(PadProfile, PlayerTwoWritesControlsP2AndGuardsHold) {
  const std::string text = "[Controller.P2]\nControls = Y\n";
  spit(config_, text);
  auto m = model("snes", "", "P2");
  launcher_binds_apply_snes_pad_profile(m.get(), 1);  // no GUID: nothing
  EXPECT_EQ(slurp(config_), text);
  auto psx = model("psx", "P2", "P2");
  launcher_binds_apply_snes_pad_profile(psx.get(), 1);
  launcher_binds_apply_snes_pad_profile(m.get(), 3);
  EXPECT_EQ(slurp(config_), text);
  launcher_binds_apply_snes_pad_profile(m.get(), 2);
  // The profile's list is copied as it stands, not filled up to twelve, and the missing section is
  // added at the end of the file.
  EXPECT_EQ(slurp(config_), text + "\n[GamepadMap]\nControlsP2 = Y\n");
}

// Save writes the player's current list filled up with the defaults, and limits the deadzone in
// the file: 150 becomes 100 while the model keeps 150.
TEST_F(PadProfile, SaveRenameDeleteAndExists) {
  spit(config_, "[GamepadMap]\nControls = A\n");
  auto m = model("snes", "0300abcd");
  m->settings.deadzone_pct[0] = 150;
  std::snprintf(m->pad_name[0], sizeof m->pad_name[0], "Pad");
  EXPECT_FALSE(launcher_binds_snes_profile_exists(m.get(), 1));
  launcher_binds_save_snes_gamepad(m.get(), 1);
  const std::string head = "[GamepadMap]\nControls = A\n\n[Controller.0300abcd]\n";
  EXPECT_EQ(slurp(config_),
            head + "Controls = A, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n"
                   "Deadzone = 100\nName = Pad\n");
  EXPECT_TRUE(launcher_binds_snes_profile_exists(m.get(), 1));
  char value[64];
  EXPECT_TRUE(snes_profile_get("0300ABCD", "deadzone", value, sizeof value));
  EXPECT_STREQ(value, "100");
  // Save does not write NameCustom; the key appears with the rename below.
  EXPECT_FALSE(snes_profile_get("0300abcd", "NameCustom", value, sizeof value));
  EXPECT_FALSE(snes_profile_get("", "Name", value, sizeof value));

  // The line breaks are dropped on the way to the file, so the text stays one value and opens no
  // [KeyMap] section. The model keeps the name exactly as given.
  launcher_binds_rename_snes_gamepad(m.get(), 1, "Evil\n[KeyMap]\nReset=Ctrl+Q");
  EXPECT_EQ(slurp(config_),
            head + "Controls = A, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n"
                   "Deadzone = 100\nName = Evil[KeyMap]Reset=Ctrl+Q\nNameCustom = 1\n");
  EXPECT_STREQ(m->pad_name[0], "Evil\n[KeyMap]\nReset=Ctrl+Q");
  launcher_binds_rename_snes_gamepad(m.get(), 1, "");
  EXPECT_STREQ(m->pad_name[0], "Evil\n[KeyMap]\nReset=Ctrl+Q") << "an empty name is refused";

  // Delete empties the values but leaves the section and its keys in place, so the existence check
  // has to go by content and not by the header.
  launcher_binds_delete_snes_gamepad(m.get(), 1);
  EXPECT_EQ(slurp(config_), head + "Controls = \nDeadzone = \nName = \nNameCustom = 0\n");
  EXPECT_FALSE(launcher_binds_snes_profile_exists(m.get(), 1));
  EXPECT_EQ(m->settings.deadzone_pct[0], 150) << "delete leaves the model alone";
}

// The first matching section has its Name commented out, so the search goes on past [Other], whose
// Name belongs elsewhere, to the second section of that name. The tab, the blanks and the carriage
// return around the value are dropped.
TEST_F(PadProfile, EverySectionOfTheNameIsSearched) {
  spit(config_,
       "[Controller.G1]\n; Name = semicolon\nControls = A\n[Other]\nName = other\n"
       "[controller.g1]\n#Name = hash\n  Name\t=  Second  \r\n");
  char value[8];
  EXPECT_TRUE(snes_profile_get("G1", "Name", value, sizeof value));
  EXPECT_STREQ(value, "Second") << "cut to the buffer";
  // Four bytes leave room for three characters and the terminator, hence "Sec".
  char small[4];
  EXPECT_TRUE(snes_profile_get("G1", "Name", small, sizeof small));
  EXPECT_STREQ(small, "Sec");
}

// The pads are handed out through the model's own source change.
using Hydrate = bindstest::ConfigDir;

// Player 1 has no pad and takes the first usable one: pad 7 is passed over for its empty GUID and
// pad 1 because player 2 holds BBB. The profile's name "Saved A" wins over the listed "Pad A"; BBB
// has no profile, so its listed name is used.
TEST_F(Hydrate, HandsOutFreePadsAndNames) {
  spit(config_, "[Controller.AAA]\nName = Saved A\nDeadzone = 30\n");
  const LauncherBindsPad pads[] = {{7, "", ""}, {1, "Pad B", "BBB"}, {2, "Pad A", "AAA"}};
  auto m = model("snes", "", "BBB");
  launcher_binds_hydrate_snes_pad_names(m.get(), pads, 3);
  EXPECT_EQ(m->settings.player_source[0], 2);
  EXPECT_EQ(m->pad_id[0], 2);
  EXPECT_STREQ(m->settings.pad_guid[0], "AAA") << "player 2's pad is skipped";
  EXPECT_STREQ(m->pad_name[0], "Saved A");
  EXPECT_EQ(m->settings.deadzone_pct[0], 30) << "the saved profile was applied";
  EXPECT_STREQ(m->settings.pad_guid[1], "BBB") << "player 2 already holds a pad";
  EXPECT_STREQ(m->pad_name[1], "Pad B");
  EXPECT_EQ(m->pad_id[1], 1);

  // No list: names come from the profiles only, nothing is handed out.
  auto idle = model("snes", "", "CCC");
  launcher_binds_hydrate_snes_pad_names(idle.get(), nullptr, 0);
  EXPECT_STREQ(idle->settings.pad_guid[0], "");
  EXPECT_STREQ(idle->pad_name[1], "");

  // Another console is left alone.
  auto psx = model("psx", "", "");
  launcher_binds_hydrate_snes_pad_names(psx.get(), pads, 3);
  EXPECT_STREQ(psx->settings.pad_guid[0], "");
  EXPECT_STREQ(psx->settings.pad_guid[1], "");
}

// Player 1 is served first, and the pad taken then counts as held, so player 2 gets the next one
// in the list.
TEST_F(Hydrate, BothPlayersWithoutPadsTakeDifferentOnes) {
  const LauncherBindsPad pads[] = {{4, "First", "G1"}, {5, "Second", "G2"}};
  auto m = model("snes");
  launcher_binds_hydrate_snes_pad_names(m.get(), pads, 2);
  EXPECT_STREQ(m->settings.pad_guid[0], "G1");
  EXPECT_EQ(m->pad_id[0], 4);
  EXPECT_STREQ(m->settings.pad_guid[1], "G2");
  EXPECT_STREQ(m->pad_name[1], "Second");
}

}  // namespace
