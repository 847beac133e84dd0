/*
 * Exercises the per-player button bindings kept in keybinds.ini: loading, defaults, saving, value
 * parsing and the button words read from keyboard and mouse state. The bindings are global state
 * shared by the load, set, save and read functions, so tests that look at bindings load a file
 * first. Buttons are numbered from 0 in the order a, b, x, y, l, r, start, select, up, down, left,
 * right, and players from 1. Expected scancodes are often kA plus a letter offset, such as 4 + 23
 * = 27 for X.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/config/key_codes.h"
#include "host/config/keybinds.h"
#include "tests/host/config/config_fixture.h"

namespace {

class KeybindsTest : public ConfigDirTest {
 protected:
  // Loads the named file and returns what was printed to stdout. Stderr is left alone, so a test
  // can capture it around this call.
  std::string load_quiet(const std::string &name) {
    ::testing::internal::CaptureStdout();
    keybinds_load(at(name).c_str());
    return ::testing::internal::GetCapturedStdout();
  }
};

TEST_F(KeybindsTest, MissingFileIsCreatedWithHeaderAndDefaults) {
  EXPECT_EQ(std::strlen(kKeybindsHeader), 497u);
  EXPECT_EQ(load_quiet("keybinds.ini"), "[Keybinds] Wrote " + at("keybinds.ini") + "\n");
  const std::string text = get("keybinds.ini");
  const std::string player =
      "a       = X\nb       = Z\nx       = S\ny       = A\nl       = C\nr       = V\n"
      "start   = Return\nselect  = Right Shift\nup      = Up\ndown    = Down\nleft    = Left\nright   = Right\n\n";
  EXPECT_EQ(text, std::string(kKeybindsHeader) + "[player1]\n" + player + "[player2]\n" + player);
  // Read back: a changed binding survives, the rest stay.
  keybinds_set_button(2, 0, sc::kSpace);
  ASSERT_TRUE(keybinds_save());
  // Unbinding in memory makes the next load prove itself: Space can come back only from the saved
  // file.
  keybinds_set_button(2, 0, 0);
  EXPECT_EQ(load_quiet("keybinds.ini"), "[Keybinds] Loaded " + at("keybinds.ini") + "\n");
  EXPECT_EQ(keybinds_get_button(2, 0), sc::kSpace);
  EXPECT_EQ(keybinds_get_button(1, 7), sc::kRShift);
  EXPECT_EQ(keybinds_get()[0], sc::kA + ('x' - 'a'));
}

TEST_F(KeybindsTest, ValuesResolveThroughNamesThenWords) {
  // None, an empty value and an unknown word all give 0, so this result alone cannot tell a typo
  // from an unbinding. Mouse buttons 1 to 5 run on from 513, which makes mouse5 513 + 4 = 517, and
  // Mouse6 is no name.
  const struct {
    const char *value;
    uint32_t code;
  } cases[] = {
      {"Left Shift", 225}, {"lshift", 225}, {"LSHIFT", 225}, {"Mouse1", 513}, {"mouse5", 517},
      {"enter", 40},       {"Return", 40},  {"esc", 41},     {"Space", 44},   {"backslash", 49},
      {"\\", 49},          {"q", 20},       {"F12", 69},     {"None", 0},     {"", 0},
      {"Mouse6", 0},       {"Nonsense", 0},
  };
  for (const auto &c : cases) EXPECT_EQ(keybinds_parse_value(c.value), c.code) << c.value;
}

TEST_F(KeybindsTest, ExtraPlayerSectionsAndUnbinding) {
  // Spaces around section names, keys and values are ignored and button names match in either
  // case, but section names are case-sensitive. The unknown button turbo and the section player9
  // are passed over.
  put("keybinds.ini",
      "; a remark\n  [player3]  \n  A = Mouse1 \n[player1]\nb = None\nturbo = Q\n[player9]\na = Q\n"
      "[Player2]\na = Q\n");
  load_quiet("keybinds.ini");
  EXPECT_EQ(keybinds_get_button(3, 0), 513u);
  EXPECT_EQ(keybinds_get_button(1, 1), 0u);
  EXPECT_EQ(keybinds_get_button(2, 0), sc::kA + ('x' - 'a')) << "[Player2] is not a player section";
  ASSERT_TRUE(keybinds_save());
  const std::string text = get("keybinds.ini");
  EXPECT_NE(text.find("[player1]\na       = X\nb       = None\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n[player2]\n"), std::string::npos);
  EXPECT_NE(text.find("\n[player3]\na       = Mouse1\nb       = None\n"), std::string::npos);
  EXPECT_EQ(text.find("[player4]"), std::string::npos);
  // A player without a section but with a binding is written too.
  keybinds_set_button(5, 11, sc::kRight);
  ASSERT_TRUE(keybinds_save());
  EXPECT_NE(get("keybinds.ini").find("[player5]\n"), std::string::npos);
  // Only players 1 and 2 have default keys, so a reset empties player 5 but gives player 1 its Z
  // for b back.
  keybinds_reset_player(5);
  keybinds_reset_player(1);
  EXPECT_EQ(keybinds_get_button(5, 11), 0u);
  EXPECT_EQ(keybinds_get_button(1, 1), sc::kA + ('z' - 'a'));
}

// A value that names no key (a typo) is said with its file and line, and the
// button keeps its default rather than going unbound; "None" and an empty
// value still unbind without a word.
TEST_F(KeybindsTest, ATypoKeepsTheDefaultAndNamesTheLine) {
  put("keybinds.ini", "[player1]\na = Spcae\nb = None\nx =\n[player2]\n\nstart = Retrun\n[player3]\nl = Mouse9\n");
  ::testing::internal::CaptureStderr();
  load_quiet("keybinds.ini");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[Keybinds] " + at("keybinds.ini") + ":2: unknown key 'Spcae' for a; keeping its default (X)\n"
            "[Keybinds] " + at("keybinds.ini") + ":7: unknown key 'Retrun' for start; keeping its default (Return)\n"
            "[Keybinds] " + at("keybinds.ini") + ":9: unknown key 'Mouse9' for l; keeping its default (None)\n");
  EXPECT_EQ(keybinds_get_button(1, 0), sc::kA + ('x' - 'a'));
  EXPECT_EQ(keybinds_get_button(1, 1), 0u);
  EXPECT_EQ(keybinds_get_button(1, 2), 0u);
  EXPECT_EQ(keybinds_get_button(2, 6), sc::kReturn);
  EXPECT_EQ(keybinds_get_button(3, 4), 0u);
  // The file itself is left as the user wrote it.
  EXPECT_NE(get("keybinds.ini").find("a = Spcae\n"), std::string::npos);
}

TEST_F(KeybindsTest, LongLinesAreReadWhole) {
  put("keybinds.ini", "[player1]\na =" + std::string(300, ' ') + "Q\n");
  load_quiet("keybinds.ini");
  EXPECT_EQ(keybinds_get_button(1, 0), 20u);
}

TEST_F(KeybindsTest, ButtonWordsFromKeysAndMouse) {
  load_quiet("keybinds.ini");
  uint8_t keys[sc::kCount] = {};
  keys[sc::kA + ('x' - 'a')] = 1;  // A
  keys[sc::kRShift] = 1;           // Select
  // In this word a is bit 8 and select bit 2: 0x100 + 0x004 = 0x104. Player numbers out of range,
  // such as 0 and 9 below, read as 0.
  EXPECT_EQ(keybinds_read_player_desktop(keys, 0, 1), 0x104);
  EXPECT_EQ(keybinds_read_player_desktop(keys, 0, 2), 0x104) << "both players share the default keys";
  EXPECT_EQ(keybinds_read_player_desktop(keys, 0, 3), 0);
  EXPECT_EQ(keybinds_read_player_desktop(keys, 0, 0), 0);
  EXPECT_EQ(keybinds_read_player_desktop(keys, 0, 9), 0);
  EXPECT_EQ(keybinds_read_player(keys, 1), (1 << 3) | (1 << 9)) << "A at bit 3, Select at bit 9";
  keybinds_set_button(1, 6, kKeybindMouse1 + 2);  // start on mouse button 3
  // Mouse button 3 is bit 2 of the mask (0x4), and start is bit 3 of the word (0x008). With a null
  // key array only mouse bindings count.
  EXPECT_EQ(keybinds_read_player_desktop(nullptr, 0x4, 1), 0x008);
  EXPECT_EQ(keybinds_read_player_desktop(nullptr, 0x3, 1), 0);
  EXPECT_EQ(keybinds_read_player_runner(keys, 1), 0x104) << "no mouse buttons";
  EXPECT_EQ(keybinds_button_count(), 12);
  EXPECT_STREQ(keybinds_button_name(7), "select");
  EXPECT_STREQ(keybinds_button_name(12), "?");
}

TEST_F(KeybindsTest, PathBesideTheExecutable) {
  const std::string exe = at("orvandel");
  ::testing::internal::CaptureStdout();
  keybinds_init(exe.c_str());
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::string(keybinds_path()), at("keybinds.ini"));
  EXPECT_TRUE(std::filesystem::exists(at("keybinds.ini")));
  // A too-long directory falls back to the working directory.
  const auto cwd = std::filesystem::current_path();
  std::filesystem::create_directory(at("work"));
  std::filesystem::current_path(at("work"));
  const std::string deep = "/" + std::string(600, 'd') + "/orvandel";
  ::testing::internal::CaptureStdout();
  keybinds_init(deep.c_str());
  ::testing::internal::GetCapturedStdout();
  // The working directory belongs to the whole process, so it is put back before the checks. The
  // kept path is relative, which is why the file is then looked up under work.
  std::filesystem::current_path(cwd);
  EXPECT_STREQ(keybinds_path(), "keybinds.ini");
  EXPECT_TRUE(std::filesystem::exists(at("work/keybinds.ini")));
}

}  // namespace
