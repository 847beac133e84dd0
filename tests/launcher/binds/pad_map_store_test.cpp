// The per-controller gamepad map file: its exact text, the reading rules,
// cardinal healing, the per-controller operations and the console front
// ends.
#include "launcher/binds/pad_map_store.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "support/scratch_dir.h"
#include "support/test_support.h"

namespace {

using testsupport::lines_of;
using testsupport::read_text;
using testsupport::write_text;

// Several expected file texts spell this GUID out instead of using the constant, and the listing
// test expects its last eight characters, 10010000, in a label. Changing it means changing those
// texts too.
constexpr const char *kGuid = "030000005e0400008e02000010010000";
// In the label and deadzone tests this pad has no map of its own, so a lookup with it shows what
// the fallback gives.
constexpr const char *kOther = "03000000de280000ff11000001000000";

// Compared byte for byte with what the store writes, so a change to the store's seed text has to
// be repeated here. The blank line before the first section is not part of it; the new-file test
// adds that itself.
const char kSnesSeed[] =
    "; kestrune input mapping. A SNES button is active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>],\n"
    "; keyed by SDL joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n";

// Keys are padded to eleven characters before " = ", the width of name_custom. The order of the
// lines is also the key numbering used below: up is 0, start 5, a 6, b 7, l 10 and r 11.
const char kSnesDefaultKeys[] =
    "up          = dpup\n"
    "down        = dpdown\n"
    "left        = dpleft\n"
    "right       = dpright\n"
    "select      = back\n"
    "start       = start\n"
    "a           = b\n"
    "b           = a\n"
    "x           = y\n"
    "y           = x\n"
    "l           = leftshoulder\n"
    "r           = rightshoulder\n";

// A console layout with an unbound default, for the end of the label chain.
const char *const kTestKeys[] = {"up", "down", "left", "right", "fire"};
// The empty last entry leaves fire with no default, which is what lets a label lookup run through
// to "(unbound)".
const char *const kTestDefaults[] = {"dpup", "dpdown", "dpleft", "dpright", ""};
// No console front end wraps this layout, so tests hand it straight to the rui_pad_binds_
// functions. With five keys, fire is key 4 and key 5 is already out of range.
const RuiPadSpec kTestSpec = {kTestKeys, kTestDefaults, 5, 4, 25, 0, "; test\n", nullptr, 0};

// Gives each test a path to input.ini in a scratch folder, plus readers for labels and names that
// go through the spec-taking functions. Tests mix these with the console front ends on the same
// path, so a change made by one is checked through the other.
class PadMapStore : public testsupport::ScratchDir {
 protected:
  // Sets the path but writes no file, so a test that starts with an init call exercises the
  // creation of a new one. The base class is set up before at() is asked for a path.
  void SetUp() override {
    ScratchDir::SetUp();
    path_ = at("input.ini");
  }
  const char *path() const { return path_.c_str(); }
  // The buffer starts as "junk" so that a call which leaves it untouched fails a test expecting
  // "". An out-of-range key must therefore actively write an empty string.
  std::string label(const RuiPadSpec &spec, const char *guid, int key) {
    char out[64] = "junk";
    rui_pad_binds_label(&spec, path(), guid, key, out, sizeof out);
    return out;
  }
  // Prefilled like the buffer in label(). Its 64 bytes just hold the longest stored name, 63
  // characters and the terminator.
  std::string name(const RuiPadSpec &spec, const char *guid) {
    char out[64] = "junk";
    rui_pad_binds_name(&spec, path(), guid, out, sizeof out);
    return out;
  }
  // Loads `text` as the file of `spec`'s store.
  void load(const RuiPadSpec &spec, const std::string &text) {
    // A failed ASSERT returns from this helper but not from the test that called it, so the test
    // goes on and reports further failures after this one.
    ASSERT_TRUE(write_text(path_, text));
    // Init has to read the file again even when the path is the one already loaded: the table
    // tests replace the text under one path and call this for each case.
    rui_pad_binds_init(&spec, path());
  }
  std::string path_;
};

// Init on a path with no file creates one. The map ends with a blank line, and there is no
// [gamepads] section while no pad is known.
TEST_F(PadMapStore, NewFileIsTheSeedAndTheDefaultMap) {
  rui_snes_pad_binds_init(path());
  EXPECT_EQ(read_text(path_), std::string(kSnesSeed) + "\n[mapping]\n" + kSnesDefaultKeys + "\n");
}

// The display name goes into [gamepads], not into the pad's own section. That section gets the
// deadzone, a name_custom of 0 because the name was offered rather than chosen, and a full set of
// keys.
TEST_F(PadMapStore, RememberedPadIsWrittenWithItsNameAndMap) {
  rui_snes_pad_binds_init(path());
  rui_snes_pad_binds_remember(path(), kGuid, "Xbox 360 Controller", 20);
  // The blank lines of the seed are not carried over: the preamble is the
  // old file's own lines outside the store's sections.
  EXPECT_EQ(read_text(path_), std::string(kSnesSeed) +
                                  "[gamepads]\n"
                                  "030000005e0400008e02000010010000 = Xbox 360 Controller\n"
                                  "\n"
                                  "[mapping]\n" +
                                  kSnesDefaultKeys +
                                  "\n"
                                  "[mapping.030000005e0400008e02000010010000]\n"
                                  "deadzone    = 20\n"
                                  "name_custom = 0\n" +
                                  kSnesDefaultKeys + "\n");
}

TEST_F(PadMapStore, Ps1KeyColumnIsNineWide) {
  // There is no init before this, so saving a profile on an unused path must also create the
  // seeded file first.
  rui_psx_pad_binds_save_profile(path(), kGuid, "Pad", true, 30);
  const std::string text = read_text(path_);
  // The two deadzone lines differ in spacing: "deadzone = 3277" stands in the seed, while
  // "deadzone  = 30" is the pad's, padded to nine. name_custom is longer than the column and is
  // written uncut with a single space.
  for (const char *line : {"[controller]\n", "deadzone = 3277\n", "triangle  = y\n", "ls_right  = leftx+\n",
                           "rs_right  = rightx+\n", "deadzone  = 30\n", "name_custom = 1\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  // The seed's own comments and section come first, untouched.
  EXPECT_EQ(text.rfind("; Pallisk input mapping. PSX buttons are active when any listed\n", 0), 0u);
}

// A write keeps foreign sections with the comments under them, but builds the store's own sections
// anew from memory. A comment inside [mapping] is therefore lost, while "; kept" stands under
// [extra] and survives. Kept lines move ahead of [gamepads] whatever their place in the old file.
TEST_F(PadMapStore, OtherSectionsAndTheirCommentsSurviveAWrite) {
  load(kSnesPadSpec,
       "; top\n[mapping]\n; dropped with its section\nup = dpup\n[extra]\nkey = value\n\n; kept\n"
       "[gamepads]\nx = y\n");
  // The rename serves to force a write; the new name itself is not checked here.
  rui_snes_pad_binds_rename(path(), kGuid, "Mine");
  const std::vector<std::string> lines = lines_of(read_text(path_));
  const std::vector<std::string> head(lines.begin(), lines.begin() + 6);
  EXPECT_EQ(head, (std::vector<std::string>{"; top", "[extra]", "key = value", "; kept", "[gamepads]", "x = y"}))
      << read_text(path_);
  EXPECT_EQ(read_text(path_).find("dropped"), std::string::npos);
}

// One file text, the key to look at and the label it must have after the load. The last field
// tells whether the load itself must have changed the file.
struct HealCase {
  const char *what;
  const RuiPadSpec *spec;
  const char *file;
  int key;
  const char *label;  // of kGuid's map after the load
  bool rewritten;
};

// A direction bound to another direction's token goes back to its default if that other direction
// still holds its own token. For up = dpright and right = dpdown, down keeps its default dpdown,
// so right is healed to dpright first; now up points at a direction that holds its own token and
// is healed to dpup. In a swap neither side holds its own token, so both stay.
TEST_F(PadMapStore, CardinalsMovedOntoAnotherDirectionAreHealedOnLoad) {
  const HealCase cases[] = {
      {"up onto a down that keeps its own", &kSnesPadSpec,
       "[mapping.030000005e0400008e02000010010000]\nup = dpdown\ndown = dpdown\n", 0, "dpup", true},
      {"a swap is a choice, not a stale copy", &kSnesPadSpec,
       "[mapping.030000005e0400008e02000010010000]\nup = dpdown\ndown = dpup\n", 0, "dpdown", false},
      {"a direction on a face button stays", &kSnesPadSpec,
       "[mapping.030000005e0400008e02000010010000]\nup = a\n", 0, "a", false},
      {"one repair enables the next", &kSnesPadSpec,
       "[mapping.030000005e0400008e02000010010000]\nup = dpright\nright = dpdown\n", 0, "dpup", true},
      {"N64 directions start at key 4", &kN64PadSpec,
       "[mapping.030000005e0400008e02000010010000]\ndpad_up = dpdown\n", 4, "dpup", true},
      {"N64 key 0 is no direction", &kN64PadSpec, "[mapping.030000005e0400008e02000010010000]\na = dpdown\n", 0,
       "dpdown", false},
      {"the default map is healed too", &kSnesPadSpec, "[mapping]\nleft = dpright\n", 2, "dpleft", true},
  };
  for (const HealCase &c : cases) {
    SCOPED_TRACE(c.what);
    load(*c.spec, c.file);
    EXPECT_EQ(label(*c.spec, kGuid, c.key), c.label);
    // The sample texts are unpadded and lack most keys, so a rewrite of any kind would change
    // them. Equal text proves that a load with nothing to heal does not write.
    EXPECT_EQ(read_text(path_) != c.file, c.rewritten) << read_text(path_);
    if (c.rewritten) {
      // What was written needs no healing: a second load leaves it as is.
      const std::string once = read_text(path_);
      rui_pad_binds_init(c.spec, path());
      EXPECT_EQ(read_text(path_), once);
    }
  }
}

// A map without stick keys counts as the older format: the load adds them with their defaults and
// keeps bindings already made, here cross = a.
TEST_F(PadMapStore, Ps1FileWithoutStickKeysIsRewrittenOnce) {
  const std::string old_format = "[mapping]\nup = dpup\ncross = a\n";
  load(kPsxPadSpec, old_format);
  const std::string text = read_text(path_);
  EXPECT_NE(text, old_format);
  for (const char *line : {"ls_up     = lefty-\n", "rs_left   = rightx-\n", "cross     = a\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  // One header line, 24 keys and the blank line that closes the map.
  EXPECT_EQ(lines_of(text.substr(text.find("[mapping]"))).size(), 1u + 24u + 1u);

  // A single stick key, even an indented one, marks the file as current. It is then left alone
  // although 22 of the 24 keys are missing.
  const std::string current = "[mapping]\nup = dpup\n  ls_up = lefty-\n";
  load(kPsxPadSpec, current);
  EXPECT_EQ(read_text(path_), current);
}

// The label and the written line can differ: a key set to none shows the default map's binding,
// yet the file keeps the none.
struct ValueCase {
  const char *value;
  const char *label;    // of key "a" with the default map's "a = x"
  const char *written;  // the map's "a" line afterwards
};

// A value is cut at the first comma, trimmed and lowered, and "disabled" is stored as none. A
// token holds at most 47 characters: the long sample has 50, and its last three, XYZ, are dropped.
TEST_F(PadMapStore, ButtonValuesAreReadByTheirFirstSourceInLowerCase) {
  const ValueCase cases[] = {
      {"None", "x", "a           = none\n"},
      {"disabled", "x", "a           = none\n"},
      {"DISABLED", "x", "a           = none\n"},
      {"leftshoulder, rightshoulder", "leftshoulder", "a           = leftshoulder\n"},
      {"  LeftX-  ,b", "leftx-", "a           = leftx-\n"},
      {"aaaaaaaaaabbbbbbbbbbccccccccccddddddddddeeeeeeeXYZ", "aaaaaaaaaabbbbbbbbbbccccccccccddddddddddeeeeeee",
       "a           = aaaaaaaaaabbbbbbbbbbccccccccccddddddddddeeeeeee\n"},
  };
  for (const ValueCase &c : cases) {
    SCOPED_TRACE(c.value);
    load(kSnesPadSpec, std::string("[mapping]\na = x\n[mapping.") + kGuid + "]\na = " + c.value + "\n");
    EXPECT_EQ(label(kSnesPadSpec, kGuid, 6), c.label);
    // An empty name and a deadzone of -1 mean that nothing is offered for either, so the call just
    // makes the store write what it has read.
    rui_snes_pad_binds_remember(path(), kGuid, "", -1);
    const std::string text = read_text(path_);
    // The file gave no deadzone, so the SNES default of 10 is written, straight after the section
    // header.
    EXPECT_NE(text.find(std::string("]\ndeadzone    = 10\nname_custom = 0\n")), std::string::npos) << text;
    // The search starts at the pad's section, because the default map before it has an "a" line of
    // its own.
    EXPECT_NE(text.find(c.written, text.find("[mapping.")), std::string::npos) << text;
  }
}

// Section names, keys and GUIDs match in either case, with outer blanks and the carriage return
// dropped. start_button must not be taken for start, and a section with an empty GUID is no pad:
// its a = y reaches neither the default map nor the count of known pads.
TEST_F(PadMapStore, LinesOutsideTheRulesAreIgnored) {
  load(kSnesPadSpec, std::string("  [MAPPING]  \r\n") +
                         "# a = y\n"
                         "  B  =   X  \r\n"
                         "nonsense\n"
                         "start_button = x\n"
                         "[mapping.]\n"
                         "a = y\n"
                         "[Mapping.030000005E0400008E02000010010000]\n"
                         "DeadZone = 7\n");
  // A null GUID asks for the default map. Key 7 is b, read from the line "  B  =   X  ".
  EXPECT_EQ(label(kSnesPadSpec, nullptr, 7), "x");
  // Neither the commented a = y nor the one under [mapping.] may arrive here, so key 6 still has
  // its default.
  EXPECT_EQ(label(kSnesPadSpec, nullptr, 6), "b");
  EXPECT_EQ(label(kSnesPadSpec, nullptr, 5), "start");
  EXPECT_EQ(rui_snes_pad_binds_known_count(path()), 1);
  EXPECT_EQ(rui_snes_pad_binds_deadzone(path(), kGuid), 7);
}

struct NameCase {
  const char *file;
  const char *name;
};

// The [gamepads] entry wins whether it comes before or after the map, so the choice cannot depend
// on reading order. A map's own name line serves when the list has no entry, and an entry gives a
// name even without a map for that pad.
TEST_F(PadMapStore, GamepadsSectionNamesOverTheMapsOwnName) {
  const NameCase cases[] = {
      {"[gamepads]\n030000005e0400008e02000010010000 = Listed\n"
       "[mapping.030000005e0400008e02000010010000]\nname = Own\n",
       "Listed"},
      {"[mapping.030000005e0400008e02000010010000]\nname = Own\n"
       "[gamepads]\n030000005e0400008e02000010010000 = Listed\n",
       "Listed"},
      {"[mapping.030000005e0400008e02000010010000]\nname = Own\n", "Own"},
      {"[gamepads]\n030000005E0400008E02000010010000 = Upper\n", "Upper"},
  };
  for (const NameCase &c : cases) {
    SCOPED_TRACE(c.file);
    load(kSnesPadSpec, c.file);
    EXPECT_EQ(name(kSnesPadSpec, kGuid), c.name);
  }
}

// A label is looked up in the pad's map, then in [mapping], then in the spec's defaults, and ends
// as "(unbound)". A key set to none counts as missing at its level and passes the lookup on.
TEST_F(PadMapStore, LabelFallsBackFromPadToDefaultMapToSpec) {
  load(kTestSpec, "[mapping]\nright = dpleft, x\nleft = none\nfire = a\n[mapping.030000005e0400008e02000010010000]\n"
                  "fire = b\n");
  EXPECT_EQ(label(kTestSpec, kGuid, 4), "b");
  // Neither an unknown GUID nor an empty one has a map, so both start at [mapping].
  EXPECT_EQ(label(kTestSpec, kOther, 4), "a");
  EXPECT_EQ(label(kTestSpec, "", 4), "a");
  // Kind 0 clears the binding; the pad's b is gone and the default map's a shows through.
  rui_pad_binds_set(&kTestSpec, path(), kGuid, 4, 0, 0, 0);
  EXPECT_EQ(label(kTestSpec, kGuid, 4), "a");

  load(kTestSpec, "[mapping]\nleft = none\nfire = none\n");
  // left is none in the default map, but the spec still has dpleft for it. fire is none there too
  // and has an empty default, so nothing is left to show.
  EXPECT_EQ(label(kTestSpec, kGuid, 2), "dpleft");
  EXPECT_EQ(label(kTestSpec, kGuid, 4), "(unbound)");
  // A key outside 0 to 4 gives an empty text, not "(unbound)", which is kept for real keys without
  // a source.
  EXPECT_EQ(label(kTestSpec, kGuid, 5), "");
  EXPECT_EQ(label(kTestSpec, kGuid, -1), "");

  // Five bytes take four characters and the terminator, so "(unbound)" is cut to "(unb".
  char small[5];
  rui_pad_binds_label(&kTestSpec, path(), kGuid, 4, small, sizeof small);
  EXPECT_STREQ(small, "(unb");
}

// Kind 1 is a button and kind 2 an axis, with the index numbered as in SDL. The direction matters
// for an axis alone.
struct SetCase {
  int kind, index, direction;
  const char *label;
};

// Button 21 has no SDL string and kind 0 names no source, so both leave key a unbound and its
// label falls back to b. On an axis a direction of 0 counts as plus, and an index past the last
// axis is written as "axis" with its sign.
TEST_F(PadMapStore, SetNamesTheSourceBySdlStrings) {
  const SetCase cases[] = {
      {1, 9, 0, "leftshoulder"}, {1, 20, 0, "touchpad"},    {1, 21, 0, "b"},      {2, 5, -1, "righttrigger-"},
      {2, 0, 1, "leftx+"},       {2, 1, 0, "lefty+"},       {2, 6, -1, "axis-"},  {0, 3, 1, "b"},
  };
  load(kSnesPadSpec, "");
  for (const SetCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " " << c.index << " " << c.direction);
    rui_snes_pad_binds_set(path(), kGuid, 6, c.kind, c.index, c.direction);
    EXPECT_EQ(label(kSnesPadSpec, kGuid, 6), c.label);
    // Read back from the file, not only from memory.
    rui_snes_pad_binds_init(path());
    EXPECT_EQ(label(kSnesPadSpec, kGuid, 6), c.label);
  }
  // Key 12 is one past the last SNES key and the empty GUID names no pad. Both calls must leave
  // the file as it is and add no pad.
  const std::string before = read_text(path_);
  rui_snes_pad_binds_set(path(), kGuid, 12, 1, 0, 0);
  rui_snes_pad_binds_set(path(), "", 0, 1, 0, 0);
  EXPECT_EQ(read_text(path_), before);
  EXPECT_EQ(rui_snes_pad_binds_known_count(path()), 1);
}

// Reset writes the spec's defaults into the pad's own map instead of removing the map. Had it been
// removed, key a would fall back to the x of [mapping] and l to lefttrigger.
TEST_F(PadMapStore, ResetGivesTheSpecDefaultsNotTheDefaultMap) {
  load(kSnesPadSpec, "[mapping]\na = x\nl = lefttrigger\n");
  rui_snes_pad_binds_set(path(), kGuid, 11, 1, 0, 0);
  // The pad has been given a binding for r alone, so a still shows the default map's x.
  EXPECT_EQ(label(kSnesPadSpec, kGuid, 6), "x");
  rui_snes_pad_binds_reset(path(), kGuid);
  rui_snes_pad_binds_init(path());
  EXPECT_EQ(label(kSnesPadSpec, kGuid, 6), "b");
  EXPECT_EQ(label(kSnesPadSpec, kGuid, 10), "leftshoulder");
  EXPECT_EQ(label(kSnesPadSpec, kGuid, 11), "rightshoulder");
  // The default map itself is untouched by the reset, as a pad without a map still sees x.
  EXPECT_EQ(label(kSnesPadSpec, kOther, 6), "x");
}

// The store has room for 16 pads. A 17th section in the file is skipped on load, and since a write
// builds the pad sections from memory, the next write drops it from the file as well.
TEST_F(PadMapStore, SeventeenthPadIsNeitherStoredNorWritten) {
  std::string file;
  for (int i = 0; i < 17; ++i) file += "[mapping.pad" + std::to_string(i) + "]\n";
  load(kSnesPadSpec, file);
  EXPECT_EQ(rui_snes_pad_binds_known_count(path()), 16);
  // pad0 is known already, so this takes no new slot and just causes the write.
  rui_snes_pad_binds_remember(path(), "pad0", "", -1);
  EXPECT_NE(read_text(path_).find("[mapping.pad15]"), std::string::npos);
  EXPECT_EQ(read_text(path_).find("[mapping.pad16]"), std::string::npos);

  load(kSnesPadSpec, "");
  for (int i = 0; i < 17; ++i)
    rui_snes_pad_binds_remember(path(), ("guid" + std::to_string(i)).c_str(), ("Pad " + std::to_string(i)).c_str(), 5);
  EXPECT_EQ(rui_snes_pad_binds_known_count(path()), 16);
  const std::string text = read_text(path_);
  EXPECT_NE(text.find("[mapping.guid15]"), std::string::npos);
  // Searching for the bare GUID covers both places it could appear, the [gamepads] list and a
  // section header.
  EXPECT_EQ(text.find("guid16"), std::string::npos);
  EXPECT_EQ(name(kSnesPadSpec, "guid16"), "");
}

// The last field is the text to show in a list, which has to say something even for a pad without
// a name.
struct KnownCase {
  const char *guid;
  const char *name;  // remembered with it, "" for none
  const char *label;
};

// A pad without a name is shown as "Controller", an ellipsis and the last eight characters of its
// GUID. A GUID of seven characters is too short for that and leaves "Controller" alone. The
// generic name "Gamepad" counts as no name.
TEST_F(PadMapStore, KnownPadsAreListedInSlotOrderWithALabel) {
  // The literals are split after the ellipsis bytes because a hex escape runs on through every hex
  // digit that follows; joined up, \xA6 would swallow the 1 or the a behind it.
  const KnownCase cases[] = {
      {kGuid, "", "Controller \xE2\x80\xA6" "10010000"},
      {"abcdefgh", "Gamepad", "Controller \xE2\x80\xA6" "abcdefgh"},
      {"abcdefg", "", "Controller"},
      {kOther, "Arcade Stick", "Arcade Stick"},
  };
  load(kN64PadSpec, "");
  for (const KnownCase &c : cases) rui_n64_pad_binds_remember(path(), c.guid, c.name, -1);
  ASSERT_EQ(rui_n64_pad_binds_known_count(path()), 4);
  for (int i = 0; i < 4; ++i) {
    char guid[48], text[64];
    ASSERT_EQ(rui_n64_pad_binds_known_at(path(), i, guid, sizeof guid, text, sizeof text), 1);
    EXPECT_STREQ(guid, cases[i].guid);
    EXPECT_STREQ(text, cases[i].label);
  }
  // Prefilled to show that a refused index still empties the GUID buffer. Index 4 is one past the
  // last of the four pads.
  char guid[48] = "x", text[64] = "y";
  EXPECT_EQ(rui_n64_pad_binds_known_at(path(), 4, guid, sizeof guid, text, sizeof text), 0);
  EXPECT_EQ(rui_n64_pad_binds_known_at(path(), -1, guid, sizeof guid, text, sizeof text), 0);
  EXPECT_STREQ(guid, "");
}

// Covers both ways a deadzone comes in, from the file and from a remember call; a remembered value
// of -1 skips that call.
struct DeadzoneCase {
  const char *file_value;  // null: the pad is not in the file
  int remembered;          // passed to remember afterwards
  int expected;
};

// Values end up between 0 and 100, including one too long for a 64-bit integer, which gives 100. A
// remembered 0 is a real setting and replaces the 33; a negative number is what stands for no
// value. A pad without a map has its console's default, 15 on the N64.
TEST_F(PadMapStore, DeadzoneIsClampedToAPercent) {
  const DeadzoneCase cases[] = {
      {"150", -1, 100}, {"-5", -1, 0}, {"33", -1, 33}, {"99999999999999999999", -1, 100},
      {"33", 250, 100}, {"33", 0, 0},  {nullptr, -1, 15},
  };
  for (const DeadzoneCase &c : cases) {
    SCOPED_TRACE(testing::Message() << (c.file_value ? c.file_value : "(none)") << " " << c.remembered);
    load(kN64PadSpec, c.file_value ? std::string("[mapping.") + kGuid + "]\ndeadzone = " + c.file_value + "\n" : "");
    if (c.remembered >= 0) rui_n64_pad_binds_remember(path(), kGuid, "", c.remembered);
    EXPECT_EQ(rui_n64_pad_binds_deadzone(path(), kGuid), c.expected);
  }
  EXPECT_EQ(rui_n64_pad_binds_deadzone(path(), kOther), 15);
  // The default belongs to the spec: 10 for SNES and PS1 against the 15 of the N64.
  const std::string elsewhere = at("other.ini");
  EXPECT_EQ(rui_snes_pad_binds_deadzone(elsewhere.c_str(), kOther), 10);
  EXPECT_EQ(rui_psx_pad_binds_deadzone(elsewhere.c_str(), kOther), 10);

  // The last case left the pad without a map, so -1 has no older value to keep and the new profile
  // gets the default of 15.
  rui_n64_pad_binds_save_profile(path(), kGuid, "P", false, -1);
  EXPECT_EQ(rui_n64_pad_binds_deadzone(path(), kGuid), 15);
  rui_n64_pad_binds_save_profile(path(), kGuid, "P", false, 400);
  EXPECT_EQ(rui_n64_pad_binds_deadzone(path(), kGuid), 100);
}

// The name already in the file, whether it is marked as the user's own, the name the pad reports
// and the one that must remain.
struct RememberCase {
  const char *stored;  // written into [gamepads], "" for none
  int custom;
  const char *offered;
  const char *kept;
};

// An offered name replaces the stored one unless that was chosen by the user. The mark protects a
// name, not its absence: with nothing stored, the offered name is taken even when name_custom is
// 1. An empty offer or the generic "Gamepad" is not stored and does not replace "Old".
TEST_F(PadMapStore, RememberKeepsANameTheUserChose) {
  const RememberCase cases[] = {
      {"", 0, "Pad A", "Pad A"},     {"Old", 0, "Pad A", "Pad A"},   {"Mine", 1, "Pad A", "Mine"},
      {"", 1, "Pad A", "Pad A"},     {"Old", 0, "Gamepad", "Old"},   {"Old", 0, "", "Old"},
      {"", 0, "Gamepad", ""},
  };
  for (const RememberCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.stored << " " << c.custom << " " << c.offered);
    // The mark stands in the pad's section and the name in [gamepads], so the load has to bring
    // the two together before remember can decide.
    std::string file = std::string("[mapping.") + kGuid + "]\nname_custom = " + std::to_string(c.custom) + "\n";
    if (c.stored[0]) file += std::string("[gamepads]\n") + kGuid + " = " + c.stored + "\n";
    load(kSnesPadSpec, file);
    rui_snes_pad_binds_remember(path(), kGuid, c.offered, -1);
    // Loading again makes the checks below judge what was written, not what is in memory.
    rui_snes_pad_binds_init(path());
    EXPECT_EQ(name(kSnesPadSpec, kGuid), c.kept);
    EXPECT_EQ(rui_snes_pad_binds_name_is_custom(path(), kGuid), c.custom != 0);
  }
}

// Follows one pad through its life: save_profile sets name and mark just as given, even an empty
// name marked as custom; rename refuses an empty name and otherwise sets the mark; delete takes
// the pad out altogether.
TEST_F(PadMapStore, SaveRenameAndDeleteAProfile) {
  load(kPsxPadSpec, "");
  rui_psx_pad_binds_save_profile(path(), kGuid, "", true, 40);
  EXPECT_EQ(name(kPsxPadSpec, kGuid), "");
  EXPECT_TRUE(rui_psx_pad_binds_name_is_custom(path(), kGuid));
  rui_psx_pad_binds_save_profile(path(), kGuid, "Saved", false, 40);
  EXPECT_FALSE(rui_psx_pad_binds_name_is_custom(path(), kGuid));

  rui_psx_pad_binds_rename(path(), kGuid, "");
  EXPECT_EQ(name(kPsxPadSpec, kGuid), "Saved");
  rui_psx_pad_binds_rename(path(), kGuid, "Renamed");
  rui_psx_pad_binds_remember(path(), kOther, "Other", -1);
  rui_psx_pad_binds_init(path());
  EXPECT_EQ(name(kPsxPadSpec, kGuid), "Renamed");
  EXPECT_TRUE(rui_psx_pad_binds_name_is_custom(path(), kGuid));

  // Deleting an unknown pad must leave the file byte for byte the same.
  const std::string before = read_text(path_);
  rui_psx_pad_binds_delete(path(), "no-such-pad");
  EXPECT_EQ(read_text(path_), before);
  rui_psx_pad_binds_delete(path(), kGuid);
  rui_psx_pad_binds_init(path());
  // The other pad stays, while the deleted GUID is gone from the list as well as from the section
  // headers. Later lookups answer as for a pad not seen before: no name, no mark and the default
  // deadzone.
  EXPECT_EQ(rui_psx_pad_binds_known_count(path()), 1);
  EXPECT_EQ(read_text(path_).find(kGuid), std::string::npos);
  EXPECT_EQ(name(kPsxPadSpec, kGuid), "");
  EXPECT_FALSE(rui_psx_pad_binds_name_is_custom(path(), kGuid));
  EXPECT_EQ(rui_psx_pad_binds_deadzone(path(), kGuid), 10);
}

// A GUID and a name as they might come from outside, and what may be stored of them.
struct CleanCase {
  const char *guid;
  const char *name;
  const char *stored_guid;  // "" when the GUID is refused
  const char *stored_name;
};

// Control characters are taken out of both texts and the name is trimmed. "Pad\r\n[mapping]\nup =
// a" thus becomes "Pad[mapping]up = a", harmless as the tail of a line that starts with the GUID.
// A GUID that would still break its header or its key, through a bracket, an equals sign or a
// leading semicolon, is refused and the pad is not stored.
TEST_F(PadMapStore, OutsideTextsCannotOpenASectionOrAddAKey) {
  const CleanCase cases[] = {
      {"0300\r\nabcd", "Pad\r\n[mapping]\nup = a", "0300abcd", "Pad[mapping]up = a"},
      {"\x7f" "abc\t", "  \x1b[31mRed\x01  ", "abc", "[31mRed"},
      {"abc]\n[def", "Pad", "", ""},
      {"abc = def", "Pad", "", ""},
      {"; abc", "Pad", "", ""},
  };
  for (const CleanCase &c : cases) {
    SCOPED_TRACE(c.stored_guid);
    load(kSnesPadSpec, "");
    rui_snes_pad_binds_remember(path(), c.guid, c.name, -1);
    const std::string text = read_text(path_);
    for (const char ch : text) {
      // Plain char may be signed, so without the cast the UTF-8 bytes from 0x80 up could turn
      // negative and fail the test for 0x20.
      const unsigned char u = static_cast<unsigned char>(ch);
      EXPECT_TRUE(u == '\n' || (u >= 0x20 && u != 0x7F)) << int(u);
    }
    rui_snes_pad_binds_init(path());
    const bool refused = c.stored_guid[0] == '\0';
    ASSERT_EQ(rui_snes_pad_binds_known_count(path()), refused ? 0 : 1) << text;
    if (refused) continue;
    char guid[48], shown[64];
    rui_snes_pad_binds_known_at(path(), 0, guid, sizeof guid, shown, sizeof shown);
    EXPECT_STREQ(guid, c.stored_guid);
    // The lookup uses the raw GUID, line breaks included, so a query must clean it in the same way
    // as remember does.
    EXPECT_EQ(name(kSnesPadSpec, c.guid), c.stored_name);
    EXPECT_NE(text.find("\n" + std::string(c.stored_guid) + " = " + c.stored_name + "\n"), std::string::npos) << text;
  }
}

// A GUID is stored with up to 39 characters and a name with up to 63. Both buffers below are
// larger than that, so the cut seen is the store's and not the buffer's.
TEST_F(PadMapStore, OverlongTextsAreCut) {
  const std::string guid(60, 'f');
  const std::string long_name = std::string(70, 'n');
  load(kSnesPadSpec, "");
  rui_snes_pad_binds_remember(path(), guid.c_str(), long_name.c_str(), -1);
  rui_snes_pad_binds_init(path());
  char g[64], shown[96];
  ASSERT_EQ(rui_snes_pad_binds_known_at(path(), 0, g, sizeof g, shown, sizeof shown), 1);
  EXPECT_EQ(std::string(g), guid.substr(0, 39));
  EXPECT_EQ(std::string(shown), long_name.substr(0, 63));
  // The long GUID still finds its cut map.
  EXPECT_EQ(name(kSnesPadSpec, guid.c_str()), long_name.substr(0, 63));
}

TEST_F(PadMapStore, FailedWriteLeavesTheOldFileWhole) {
  load(kSnesPadSpec, "");
  rui_snes_pad_binds_remember(path(), kGuid, "Before", -1);
  const std::string before = read_text(path_);

  // A file-size limit below the new text makes every write of it fail.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process; ignored, it lets the write return an error that the store
  // can handle.
  void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  rlimit tight = saved;
  // Lowering the soft limit alone leaves the hard one in place, so the old value can be set again
  // afterwards.
  tight.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
  rui_snes_pad_binds_rename(path(), kGuid, "After");
  // Limit and handler are restored before the checks, since the limit holds for the whole process
  // and would also stop gtest's own output to a file.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);

  EXPECT_EQ(read_text(path_), before);
  EXPECT_EQ(name(kSnesPadSpec, kGuid), "After");  // kept in memory
  // The folder must hold input.ini and nothing else, so a failed write may not leave a partly
  // written file beside it.
  std::vector<std::string> left;
  for (const auto &entry : std::filesystem::directory_iterator(dir_)) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"input.ini"});
}

// The path goes with each call, and naming a different one makes the store load that file. Going
// back to the first path must give its x again, not the y of the file read in between.
TEST_F(PadMapStore, StoresReloadWhenAnotherPathIsNamed) {
  const std::string second = at("second.ini");
  ASSERT_TRUE(write_text(path_, "[mapping]\na = x\n"));
  ASSERT_TRUE(write_text(second, "[mapping]\na = y\n"));
  EXPECT_EQ(label(kSnesPadSpec, nullptr, 6), "x");
  char out[16];
  rui_snes_pad_binds_label(second.c_str(), nullptr, 6, out, sizeof out);
  EXPECT_STREQ(out, "y");
  EXPECT_EQ(label(kSnesPadSpec, nullptr, 6), "x");
}

// The size is what the function is told, and may be smaller than the real buffer.
struct SiblingCase {
  const char *path;
  const char *file;
  size_t size;
  const char *expected;
};

// Whichever of slash and backslash comes last ends the folder, so "a/b\\c.cfg" keeps "a/b\\".
// Without a separator, or with a null path, the file name stands alone. A size of 10 leaves nine
// characters, "/home/u/i".
TEST(PadMapStorePaths, SiblingPathIsTheFolderAndTheFile) {
  const SiblingCase cases[] = {
      {"/home/u/n64/input.cfg", "input.ini", 64, "/home/u/n64/input.ini"},
      {"C:\\games\\n64\\input.cfg", "input.ini", 64, "C:\\games\\n64\\input.ini"},
      {"a/b\\c.cfg", "x", 64, "a/b\\x"},
      {"input.cfg", "input.ini", 64, "input.ini"},
      {nullptr, "input.ini", 64, "input.ini"},
      {"/", "f", 64, "/f"},
      {"/home/u/input.cfg", "input.ini", 10, "/home/u/i"},
  };
  for (const SiblingCase &c : cases) {
    char out[64];
    rui_pad_binds_sibling_path(c.path, c.file, out, c.size);
    EXPECT_STREQ(out, c.expected) << (c.path ? c.path : "(null)");
  }
  char out[64];
  rui_n64_pad_binds_path("/cfg/input.cfg", out, sizeof out);
  EXPECT_STREQ(out, "/cfg/input.ini");
}

// The launcher shows the face buttons right after the directions and puts start and select last.
// Position 4, a, is therefore key 6, and positions 10 and 11 are keys 5 and 4. A position outside
// 0 to 11 gives -1.
TEST(PadMapStoreSnes, UiPositionsMapToStoreKeys) {
  const int expected[] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(rui_snes_pad_binds_index_from_ui(i), expected[i]) << i;
  EXPECT_EQ(rui_snes_pad_binds_index_from_ui(12), -1);
  EXPECT_EQ(rui_snes_pad_binds_index_from_ui(-1), -1);
  // Each UI position names the key the launcher shows there.
  const char *const shown[] = {"up", "down", "left", "right", "a", "b", "x", "y", "l", "r", "start", "select"};
  for (int i = 0; i < 12; ++i) EXPECT_STREQ(kSnesPadSpec.key_names[rui_snes_pad_binds_index_from_ui(i)], shown[i]);
}

// Tokens match in either case, and the shoulder buttons have two spellings each. "Select" has no
// match because the config's word for it is "Back", and a token that merely begins with a known
// one gives null.
TEST(PadMapStoreSnes, ConfigTokensMapToStoreTokens) {
  const std::pair<const char *, const char *> cases[] = {
      {"DpadUp", "dpup"},          {"dpaddown", "dpdown"},     {"DPADLEFT", "dpleft"},   {"DpadRight", "dpright"},
      {"A", "a"},                  {"b", "b"},                 {"X", "x"},               {"y", "y"},
      {"Back", "back"},            {"START", "start"},         {"Guide", "guide"},       {"L1", "leftshoulder"},
      {"lb", "leftshoulder"},      {"R1", "rightshoulder"},    {"RB", "rightshoulder"},  {"L2", "lefttrigger"},
      {"r2", "righttrigger"},      {"L3", "leftstick"},        {"R3", "rightstick"},     {"Select", nullptr},
      {"", nullptr},               {"DpadUpDpadUpDpadUpDpadUp", nullptr},
  };
  for (const auto &[config, store] : cases) {
    const char *got = rui_snes_pad_binds_legacy_token(config);
    if (store)
      EXPECT_STREQ(got, store) << config;
    else
      EXPECT_EQ(got, nullptr) << config;
  }
  EXPECT_EQ(rui_snes_pad_binds_legacy_token(nullptr), nullptr);
}

TEST(PadMapStoreSpecs, DefaultsAreTokensOfTheSdlVocabulary) {
  // A button, an axis with a direction, or a trigger axis alone (PS1 L2/R2).
  auto is_button = [](const std::string &t) {
    for (int b = 0; rui_pad_button_text(b); ++b)
      if (t == rui_pad_button_text(b)) return true;
    return false;
  };
  // Both lookups count upward until the text function returns null, so they need its table to have
  // no gaps.
  auto is_axis = [](const std::string &t) {
    for (int a = 0; rui_pad_axis_text(a); ++a)
      if (t == rui_pad_axis_text(a)) return true;
    return false;
  };
  for (const RuiPadSpec *spec : {&kPsxPadSpec, &kSnesPadSpec, &kN64PadSpec}) {
    for (int k = 0; k < spec->key_count; ++k) {
      const std::string t = spec->default_tokens[k];
      // The empty check comes first because back() on an empty string is undefined. An empty
      // default then fails the test, so each key of these three specs must have one.
      const bool signed_axis = !t.empty() && (t.back() == '+' || t.back() == '-') && is_axis(t.substr(0, t.size() - 1));
      EXPECT_TRUE(is_button(t) || signed_axis || t == "lefttrigger" || t == "righttrigger") << t;
    }
  }
}

}  // namespace
