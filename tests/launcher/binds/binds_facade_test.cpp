// The binding facade over small config.ini, keybinds.ini and input.ini
// fixtures: hot keys in both modes, SNES pad captures and resets, the PS1
// pad matching and profile upkeep, and the fallback pad names.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <sstream>
#include <string>

#include "host/config/config.h"
#include "host/config/key_codes.h"
#include "host/config/keymap.h"
#include "launcher/binds/binds_facade.h"
#include "launcher/binds/binds_load.h"
#include "launcher/binds/keybinds_store.h"
#include "launcher/binds/pad_map_store.h"
#include "tests/launcher/binds/binds_fixture.h"

namespace {

using bindstest::slurp;
using bindstest::spit;

// Drives the launcher's binding functions on a LauncherModel loaded from scratch ini files, then
// checks both sides of a change: the labels in the model and the text or values in the files.
// Facade moves into the scratch folder and restores the process state afterwards, and its loaded()
// must run before a binding call so that the stores point at those files. FacadePsx builds on it
// with four players and a pad profile store in input.ini, which tests also fill directly to set up
// remembered pads. Player arguments mostly count from 1, while the model's arrays count from 0.
constexpr uint32_t kF5 = KeycodeFromScancode(62);
constexpr int kSaveStateMenu = 15;
const char *const kGuid = "030000005e040000ea02000001010000";

// Runs inside the scratch folder (the keybinds.ini store always uses the
// working folder's file) and puts back every global the stores keep.
class Facade : public bindstest::ConfigDir {
 protected:
  // The base set-up comes first because dir_ is needed for the chdir.
  void SetUp() override {
    ConfigDir::SetUp();
    ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    const char *env = std::getenv("LNG_PAD_HOTKEYS");
    // Kept apart from the text so that TearDown can tell a variable that was unset from one set to
    // an empty string.
    had_env_ = env != nullptr;
    // The text is copied because the pointer from getenv may no longer be valid once the
    // environment changes.
    if (env) env_ = env;
    // Tests start in keyboard mode whatever the caller's environment holds; ChordLabels turns pad
    // mode on for itself.
    unsetenv("LNG_PAD_HOTKEYS");
  }
  void TearDown() override {
    if (had_env_)
      setenv("LNG_PAD_HOTKEYS", env_.c_str(), 1);
    else
      unsetenv("LNG_PAD_HOTKEYS");
    // Both resets run before the chdir back, so a keybinds.ini they touch is the scratch one and
    // not a file in the caller's folder.
    zazuroui_keybinds_reset_player(1);
    zazuroui_keybinds_reset_player(2);
    // Cleared because a path taken from keybinds_ would dangle once this fixture is destroyed.
    g_launcher_keybinds_path = nullptr;
    EXPECT_EQ(chdir(cwd_), 0);
    ConfigDir::TearDown();
  }
  // Loads the stores of `profile` with the scratch folder's files.
  std::unique_ptr<LauncherModel> loaded(const char *profile, const char *guid1 = "", const char *guid2 = "") {
    auto m = model(profile, guid1, guid2);
    // Held in a member, not a local, so the c_str() passed to the load stays valid after this
    // function returns.
    keybinds_ = at("keybinds.ini");
    testing::internal::CaptureStdout();
    launcher_binds_load(m.get(), config_.c_str(), keybinds_.c_str());
    testing::internal::GetCapturedStdout();
    return m;
  }
  // One key's value in a section of the working folder's keybinds.ini.
  static std::string keybinds_value(const std::string &section, const std::string &key) {
    std::istringstream in(slurp("keybinds.ini"));
    std::string line, at;
    while (std::getline(in, line)) {
      // Remembers the current section: for "[player1]" the substring starts after the bracket and
      // is 7 characters long, giving "player1".
      if (!line.empty() && line[0] == '[') at = line.substr(1, line.find(']') - 1);
      const size_t eq = line.find('=');
      if (at != section || eq == std::string::npos) continue;
      // Drops the spaces before the equals sign. In "a = Q" the sign is at 2, the last non-space
      // before it at 0, so the key is "a" and the value starts at the Q.
      const size_t key_end = line.find_last_not_of(' ', eq - 1);
      if (line.substr(0, key_end + 1) == key) return line.substr(line.find_first_not_of(' ', eq + 1));
    }
    // A marker that can't be mistaken for a key name, so a missing entry shows clearly in a failed
    // comparison.
    return "<none>";
  }
  char cwd_[PATH_MAX];
  bool had_env_ = false;
  std::string env_, keybinds_;
};

// Left and right modifiers give the same text, and the order is fixed as Ctrl, Alt, Shift whatever
// bits are set. A key without a name is stored as an empty value, just like a cleared one.
TEST_F(Facade, KeyboardHotkeyText) {
  struct Case {
    const char *name;
    int keycode, mods;
    const char *text;  // "" clears the hot key
  };
  const Case cases[] = {
      {"left Ctrl and right Shift", int(kF5), 0x0040 | 0x0002, "Ctrl+Shift+F5"},
      {"Alt before Ctrl still Ctrl first", 'x', 0x0100 | 0x0080, "Ctrl+Alt+X"},
      {"other modifiers ignored", int(kF5), 0x0400 | 0x1000, "F5"},
      {"a plain character key", '=', 0, "="},
      {"cleared", 0, int(kModCtrl), ""},
      {"a keycode SDL cannot name", int(KeycodeFromScancode(0)), int(kModAlt), ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Rewritten for each row, so the new line is always added after Reset and the whole file can
    // be compared.
    spit(config_, "[KeyMap]\nReset = Ctrl+T\n");
    auto m = loaded("snes");
    EXPECT_STREQ(m->hotkey_labels[1], "Ctrl+T") << "loading read [KeyMap]";
    EXPECT_STREQ(m->hotkey_labels[kSaveStateMenu], "F7") << "the default while [KeyMap] has none";
    launcher_binds_set_hotkey(m.get(), kSaveStateMenu, c.keycode, c.mods);
    EXPECT_EQ(slurp(config_), std::string("[KeyMap]\nReset = Ctrl+T\nSaveStateMenu = ") + c.text + "\n");
    // Right after a change an empty binding reads "(unbound)", but the rebuild below shows the
    // stored empty text itself.
    EXPECT_STREQ(m->hotkey_labels[kSaveStateMenu], c.text[0] ? c.text : "(unbound)");
    reload_hotkey_display(m.get());
    EXPECT_STREQ(m->hotkey_labels[kSaveStateMenu], c.text) << "a rebuild shows the stored value";
    EXPECT_STREQ(m->hotkey_labels[0], "Alt+Return");
  }
  auto m = loaded("snes");
  const std::string before = slurp(config_);
  // kLauncherHotkeyCount is one past the last valid index.
  launcher_binds_set_hotkey(m.get(), kLauncherHotkeyCount, int(kF5), 0);
  launcher_binds_set_hotkey(nullptr, 0, int(kF5), 0);
  EXPECT_EQ(slurp(config_), before) << "out of range and no model: nothing written";
}

TEST_F(Facade, KeyMapValuesAreCutAtComments) {
  // The section and the key are in lower case on purpose: names match regardless of case. The
  // spaces around the value and the "# mine" tail are removed, leaving "Shift+Q".
  spit(config_, "[keymap]\n  pause =  Shift+Q  # mine\nTurbo = Tab,Space\n[Other]\nRewind = F1\n");
  auto m = loaded("snes");
  EXPECT_STREQ(m->hotkey_labels[2], "Shift+Q");
  EXPECT_STREQ(m->hotkey_labels[4], "Tab,Space") << "commas stay in keyboard mode";
  EXPECT_STREQ(m->hotkey_labels[14], "F8") << "another section's key is not a hot key";
}

TEST_F(Facade, ChordLabels) {
  // Has to be set before loaded(), which then builds the labels from [GamepadMap] instead of
  // [KeyMap]. TearDown restores the variable.
  setenv("LNG_PAD_HOTKEYS", "1", 1);
  spit(config_,
       "[GamepadMap]\nSaveStateMenu = A+B,X\nReset = DpadUp # mine\nVolumeUp =\n  pause = lb + Rb  \n"
       "[Other]\nLoad = Y\n");
  auto m = loaded("snes");
  const struct {
    int hotkey;
    const char *label;
  } labels[] = {
      {kSaveStateMenu, "A + B"},  // only the first chord of a list
      {1, "Up"},       {7, ""},            // an empty value overrides the default
      {2, "L1 + R1"},  {17, "L2 + L1"},    // the default: [Other] is not [GamepadMap]
      {8, "L2 + Down"}, {0, ""},
  };
  for (const auto &l : labels) EXPECT_STREQ(m->hotkey_labels[l.hotkey], l.label) << l.hotkey;

  // The file is replaced behind the model's back, so its labels are now stale. Setting hot key 4
  // reads everything again, and SaveStateMenu falls from "A + B" back to its default.
  spit(config_, "[GamepadMap]\nControls = A\n");
  launcher_binds_set_pad_hotkey(m.get(), 4, "L2+Start");
  EXPECT_EQ(slurp(config_), "[GamepadMap]\nControls = A\nTurbo = L2+Start\n");
  EXPECT_STREQ(m->hotkey_labels[4], "L2 + Start");
  EXPECT_STREQ(m->hotkey_labels[kSaveStateMenu], "L2 + Start") << "every label was rebuilt";
  // A null chord clears the binding: the key stays in the file with an empty value, which hides
  // any default.
  launcher_binds_set_pad_hotkey(m.get(), 4, nullptr);
  EXPECT_EQ(slurp(config_), "[GamepadMap]\nControls = A\nTurbo = \n");
  EXPECT_STREQ(m->hotkey_labels[4], "");
}

TEST_F(Facade, SnesPadCaptureTokens) {
  // Position 10 holds L3 and not the default Lb, so that capturing the left shoulder makes a
  // visible change.
  const char *const kList = "DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, L3, Rb";
  struct Case {
    const char *name;
    // button is the launcher's position. kind 1 is a pad button and kind 2 an axis, with index as
    // its number and direction as the sign of its movement; kind 0 clears the binding. Of the
    // axes, the triggers are taken only when moving forward, and a stick movement is ignored.
    int button, kind, index, direction;
    const char *token;  // null: ignored, nothing written
    const char *label;
  };
  const Case cases[] = {
      {"left shoulder", 8, 1, 9, 0, "Lb", "L1"},
      {"left trigger", 8, 2, 4, 1, "L2", "L2"},
      {"right trigger on Select", 11, 2, 5, 1, "R2", "R2"},
      {"cleared", 8, 0, 0, 0, "", "(unbound)"},
      {"d-pad on A", 4, 1, 12, 0, "DpadDown", "D-Pad Down"},
      {"left stick", 8, 2, 0, 1, nullptr, nullptr},
      {"trigger moving back", 8, 2, 4, -1, nullptr, nullptr},
      {"button past the pad's own", 8, 1, 15, 0, nullptr, nullptr},
      {"no such SNES button", 12, 1, 0, 0, nullptr, nullptr},
  };
  // Launcher position to config position (L is 10, A 6, Select 4).
  const int config_pos[] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4, -1};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    spit(config_, std::string("[GamepadMap]\nControls = ") + kList + "\n");
    auto m = loaded("snes");
    // The marker shows whether an ignored capture left the label alone. The remainder keeps the
    // invalid button 12 inside the array by using slot 0.
    std::snprintf(m->pad_labels[0][c.button % 12], kLauncherLabelSize, "before");
    launcher_binds_set_pad_button(m.get(), 1, c.button, c.kind, c.index, c.direction);
    // Ignored rows stop here, which also keeps the -1 in config_pos from being used as an index.
    if (!c.token) {
      EXPECT_EQ(slurp(config_), std::string("[GamepadMap]\nControls = ") + kList + "\n");
      EXPECT_STREQ(m->pad_labels[0][c.button % 12], "before");
      continue;
    }
    char tokens[12][kSnesTokenSize];
    // Reads the list back in the file's order. For example, a trigger captured for launcher button
    // 11 must appear at position 4, where Back was.
    snes_gamepad_read_config_order(0, tokens);
    EXPECT_STREQ(tokens[config_pos[c.button]], c.token);
    EXPECT_STREQ(tokens[11], "Rb") << "the other positions keep their tokens";
    EXPECT_STREQ(m->pad_labels[0][c.button], c.label);
  }
}

TEST_F(Facade, SnesResetRewritesThePlayersList) {
  // Gives player 2 a key that isn't the default, so the reset has something to undo. Both players
  // also get short pad lists, to show that only ControlsP2 is rewritten, and in full.
  spit("keybinds.ini", "[player2]\na = Q\n");
  spit(config_, "[GamepadMap]\nControls = A, B\nControlsP2 = X, Y\n");
  auto m = loaded("snes");
  EXPECT_STREQ(m->key_labels[1][4], "Q");
  EXPECT_STREQ(m->pad_labels[1][0], "X");
  // One reset covers both devices: the keyboard keys in keybinds.ini and the pad list in
  // config.ini.
  launcher_binds_reset_player(m.get(), 2);
  EXPECT_EQ(slurp(config_),
            "[GamepadMap]\nControls = A, B\n"
            "ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n");
  EXPECT_STREQ(m->pad_labels[1][0], "D-Pad Up");
  EXPECT_NE(std::string(m->key_labels[1][4]), "Q") << "keybinds.ini's player 2 took its defaults";
  EXPECT_EQ(slurp("keybinds.ini").find("a = Q"), std::string::npos);
  EXPECT_STREQ(m->pad_labels[0][0], "A") << "player 1 is untouched";
}

TEST_F(Facade, KeyboardButtonGoesToKeybindsIni) {
  auto m = loaded("snes");
  testing::internal::CaptureStdout();
  // The key is a scancode here, 20 for Q, unlike launcher_binds_set_hotkey, which takes a keycode.
  launcher_binds_set_button(m.get(), 1, 4, 20);  // A
  launcher_binds_set_button(m.get(), 1, 5, 20);  // B: the same key may serve twice
  launcher_binds_set_button(m.get(), 3, 4, 21);  // no player 3 here
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(keybinds_value("player1", "a"), "Q");
  EXPECT_EQ(keybinds_value("player1", "b"), "Q");
  EXPECT_EQ(keybinds_value("player2", "a"), "X") << "player 2 keeps its default";
  EXPECT_STREQ(m->key_labels[0][4], "Q");
  EXPECT_STREQ(m->key_labels[0][5], "Q");
}

// The host's reader binds what the facade wrote as the hot key.
TEST_F(Facade, HostReaderTakesTheWrittenHotkey) {
  auto m = loaded("snes");
  // A round trip: the launcher writes "Ctrl+Shift+F5" and the host's own parser has to turn that
  // text back into the same key and modifiers. A change to the format on one side alone would fail
  // here.
  launcher_binds_set_hotkey(m.get(), kSaveStateMenu, int(kF5), int(kModCtrl | kModShift));
  testing::internal::CaptureStderr();
  ParseConfigFile(config_.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(FindCmdForSdlKey(kF5, kModCtrl | kModShift), kCmdSaveStateMenu);
  EXPECT_NE(FindCmdForSdlKey(KeycodeFromScancode(64), 0), kCmdSaveStateMenu) << "F7 no longer opens it";
  // Clears the global configuration that ParseConfigFile filled, so later tests don't inherit it.
  ConfigClear();
}

// From eight characters on, the name shows an ellipsis and the last eight, so the 32-character
// GUID ends in "01010000". Shorter GUIDs are shown whole: seven characters get no ellipsis.
TEST(FacadeNames, FallbackPadName) {
  const struct {
    const char *guid, *name;
  } cases[] = {
      {"030000005e040000ea02000001010000", "Controller \xE2\x80\xA6" "01010000"},
      {"ab12c", "Controller ab12c"},
      {"1234567", "Controller 1234567"},
      {"12345678", "Controller \xE2\x80\xA6" "12345678"},
      {"", "Controller"},
      {nullptr, "Controller"},
  };
  for (const auto &c : cases) {
    char out[64];
    launcher_binds_fallback_pad_name(c.guid, out);
    EXPECT_STREQ(out, c.name) << (c.guid ? c.guid : "(null)");
  }
}

// Unknown numbers differ by kind: button 99 reads "(unbound)", while axis 9 still gives "axis+"
// with its direction.
TEST(FacadeNames, GenesisPadLabel) {
  const struct {
    int kind, index, direction;
    const char *label;
  } cases[] = {
      {1, 0, 0, "a"},        {1, 11, 0, "dpup"},      {1, 99, 0, "(unbound)"},
      {2, 4, 1, "lefttrigger+"}, {2, 0, -1, "leftx-"}, {2, 9, 1, "axis+"},
      {0, 3, 0, "(unbound)"},
  };
  for (const auto &c : cases) {
    char out[32];
    genesis_pad_label(c.kind, c.index, c.direction, out);
    EXPECT_STREQ(out, c.label) << c.kind << " " << c.index;
  }
}

// ---- PS1 gamepad profiles ----

class FacadePsx : public Facade {
 protected:
  // Sets four players and the multitap, so that tests can put players 0 to 3 on pads.
  std::unique_ptr<LauncherModel> psx() {
    auto m = loaded("psx");
    m->players = 4;
    m->settings.multitap_enabled = 1;
    return m;
  }
  // Source 2 means a gamepad and 1 the keyboard. p counts from 0, unlike the player argument of
  // functions such as launcher_binds_delete_psx_gamepad.
  void on_pad(LauncherModel *m, int p, const char *guid, const char *name = "") {
    m->settings.player_source[p] = 2;
    std::snprintf(m->settings.pad_guid[p], sizeof m->settings.pad_guid[p], "%s", guid);
    std::snprintf(m->pad_name[p], sizeof m->pad_name[p], "%s", name);
  }
  // The same file the binding functions use: a profile saved here directly is counted by
  // launcher_binds_psx_known_count.
  std::string store() const { return at("input.ini"); }
};

TEST_F(FacadePsx, DeletingAProfileTurnsItsPlayersToKeyboard) {
  auto m = psx();
  on_pad(m.get(), 0, "OTHER", "Mine");
  on_pad(m.get(), 1, kGuid, "Shared");
  on_pad(m.get(), 3, kGuid, "Shared");
  // The flag marks the name as chosen by the user, which is what launcher_binds_psx_name_is_custom
  // reports.
  rui_psx_pad_binds_save_profile(store().c_str(), kGuid, "Shared", true, 20);
  ASSERT_EQ(launcher_binds_psx_known_count(), 1);
  EXPECT_TRUE(launcher_binds_psx_name_is_custom(kGuid));
  // Player 2 is index 1. Its GUID selects the profile, so index 3, which holds the same GUID,
  // loses its pad as well, while index 0 with another GUID keeps its own.
  launcher_binds_delete_psx_gamepad(m.get(), 2);
  for (int p : {1, 3}) {
    EXPECT_EQ(m->settings.player_source[p], 1) << p;
    EXPECT_STREQ(m->settings.pad_guid[p], "") << p;
  }
  EXPECT_EQ(m->settings.player_source[0], 2);
  EXPECT_STREQ(m->settings.pad_guid[0], "OTHER");
  EXPECT_EQ(launcher_binds_psx_known_count(), 0);
  EXPECT_FALSE(launcher_binds_psx_name_is_custom(""));
}

TEST_F(FacadePsx, OnePadServesBothPlayersOnGamepads) {
  auto m = psx();
  on_pad(m.get(), 0, "");
  on_pad(m.get(), 1, "");
  const LauncherBindsPad pads[] = {{3, "Pad One", kGuid}};
  // Neither player has a GUID yet. The first takes the only pad, and the second shares it instead
  // of being left without one.
  launcher_binds_sync_psx_pad_sources(m.get(), pads, 1);
  for (int p : {0, 1}) {
    EXPECT_STREQ(m->settings.pad_guid[p], kGuid) << p;
    EXPECT_EQ(m->pad_id[p], 3) << p;
    EXPECT_STREQ(m->pad_name[p], "Pad One") << p;
  }
  EXPECT_EQ(m->settings.player_source[2], 0) << "a player not on a gamepad is left alone";
}

// The store keeps GUIDs as SDL writes them, in lower-case hex.
TEST_F(FacadePsx, MatchingByGuidAndNames) {
  // The flag separates the two profiles: "My Pad" was set by the user and survives, while "Old
  // Name" may be replaced by the name of the connected pad.
  rui_psx_pad_binds_save_profile(store().c_str(), "saved", "My Pad", true, 30);
  rui_psx_pad_binds_save_profile(store().c_str(), "plain", "Old Name", false, 30);
  auto m = psx();
  on_pad(m.get(), 0, "saved", "Gamepad");
  on_pad(m.get(), 1, "plain", "Old Name");
  on_pad(m.get(), 2, "gone", "");
  on_pad(m.get(), 3, "");
  // A stale id, so that the 0 expected below proves it was reset for a pad that isn't connected.
  m->pad_id[2] = 9;
  const LauncherBindsPad pads[] = {{5, "Pad S", "saved"}, {6, "New Name", "plain"}};
  // Players 0 and 1 match the two pads by GUID. Player 2 keeps a GUID that nobody connected, and
  // player 3 has none, so it goes through the fallback for pads that are already claimed.
  launcher_binds_sync_psx_pad_sources(m.get(), pads, 2);
  EXPECT_STREQ(m->pad_name[0], "My Pad") << "a name the user set wins";
  EXPECT_EQ(m->pad_id[0], 5);
  EXPECT_STREQ(m->pad_name[1], "New Name") << "the connected pad's name";
  EXPECT_EQ(m->pad_id[1], 6);
  char stored[64];
  rui_psx_pad_binds_name(store().c_str(), "plain", stored, sizeof stored);
  EXPECT_STREQ(stored, "New Name") << "and it is remembered";
  EXPECT_STREQ(m->pad_name[2], "Controller gone") << "not connected, nothing stored";
  EXPECT_EQ(m->pad_id[2], 0);
  EXPECT_STREQ(m->settings.pad_guid[3], "saved") << "every pad claimed: the first listed";

  // Without connected pads a player takes the first remembered pad nobody holds.
  auto idle = psx();
  on_pad(idle.get(), 0, "saved");
  on_pad(idle.get(), 1, "");
  // "saved" is held by player 0, so player 1 gets "plain" with the name the earlier sync stored.
  // Its id stays 0 because the pad is remembered, not connected.
  launcher_binds_sync_psx_pad_sources(idle.get(), nullptr, 0);
  EXPECT_STREQ(idle->settings.pad_guid[1], "plain");
  EXPECT_STREQ(idle->pad_name[1], "New Name");
  EXPECT_EQ(idle->pad_id[1], 0);
}

TEST_F(FacadePsx, LaunchSavesEveryPadPlayersProfile) {
  auto m = psx();
  on_pad(m.get(), 0, "");
  on_pad(m.get(), 1, kGuid, "Gamepad");
  // Above the range on purpose: the profile is stored with 100.
  m->settings.deadzone_pct[1] = 140;
  const LauncherBindsPad pads[] = {{4, "First", "G1"}};
  // Pads are assigned before profiles are saved: player 0 starts without a GUID, receives G1 and
  // then has a profile under it. Player 1's pad isn't in the list but is saved too, which makes
  // two known profiles.
  launcher_binds_prepare_psx_launch(m.get(), pads, 1);
  EXPECT_STREQ(m->settings.pad_guid[0], "G1");
  char name[64];
  rui_psx_pad_binds_name(store().c_str(), "G1", name, sizeof name);
  EXPECT_STREQ(name, "First");
  rui_psx_pad_binds_name(store().c_str(), kGuid, name, sizeof name);
  EXPECT_STREQ(name, "Controller \xE2\x80\xA6" "01010000") << "no name of its own";
  EXPECT_EQ(rui_psx_pad_binds_deadzone(store().c_str(), kGuid), 100);
  EXPECT_EQ(launcher_binds_psx_known_count(), 2);
}

TEST_F(FacadePsx, HydrateApplyRenameAndReset) {
  // A profile without a name, so hydrating has to build the fallback name from the GUID.
  rui_psx_pad_binds_save_profile(store().c_str(), kGuid, "", false, 35);
  auto m = psx();
  on_pad(m.get(), 0, kGuid, "Gamepad");
  launcher_binds_hydrate_psx_pad_names(m.get());
  EXPECT_STREQ(m->pad_name[0], "Controller \xE2\x80\xA6" "01010000");
  launcher_binds_apply_psx_pad_profile(m.get(), -3);  // clamped to player index 0
  EXPECT_EQ(m->settings.deadzone_pct[0], 35);
  // Renaming goes by player, but the name is stored under that player's GUID as one the user
  // chose, so the list of known pads shows it too.
  launcher_binds_rename_psx_gamepad(m.get(), 1, "Named");
  EXPECT_STREQ(m->pad_name[0], "Named");
  EXPECT_TRUE(launcher_binds_psx_name_is_custom(kGuid));
  char guid[64], label[64];
  ASSERT_EQ(launcher_binds_psx_known_at(0, guid, sizeof guid, label, sizeof label), 1);
  EXPECT_STREQ(guid, kGuid);
  EXPECT_STREQ(label, "Named");

  // A pad binding goes to the pad's own map; a reset brings the default back.
  char before[kLauncherLabelSize];
  // The default label is copied first, because the model's own text is overwritten by the binding
  // below.
  std::snprintf(before, sizeof before, "%s", m->pad_labels[0][4]);
  // Button 9 gets the label "leftshoulder" here, where the SNES profile shows "L1" for the same
  // capture.
  launcher_binds_set_pad_button(m.get(), 1, 4, 1, 9, 0);
  EXPECT_STREQ(m->pad_labels[0][4], "leftshoulder");
  launcher_binds_reset_player(m.get(), 1);
  EXPECT_STREQ(m->pad_labels[0][4], before);
}

}  // namespace
