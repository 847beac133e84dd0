// The keybinds.ini store: the file it creates, how it reads names, players
// and sections, the SNES button mask, and that the host's reader takes what
// it writes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <string>

#include "host/config/keybinds.h"
#include "launcher/binds/keybinds_store.h"
#include "tests/launcher/binds/binds_fixture.h"

namespace {

using bindstest::slurp;
using bindstest::spit;

// Compared byte for byte with a newly created file, so any change to the wording or line breaks
// the store writes has to be made here as well.
const char kHeader[] =
    "# Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
    "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
    "#\n"
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n";

// Expected body of either player's section. The lines run in button index order, a = 0 to r3 = 15,
// and the closing blank line separates one section from the next.
const char kDefaultSection[] =
    "a       = X\n"
    "b       = Z\n"
    "x       = S\n"
    "y       = A\n"
    "l       = C\n"
    "r       = V\n"
    "start   = Return\n"
    "select  = Right Shift\n"
    "up      = Up\n"
    "down    = Down\n"
    "left    = Left\n"
    "right   = Right\n"
    "l2      = Q\n"
    "r2      = E\n"
    "l3      = None\n"
    "r3      = None\n"
    "\n";

// Gives each test its own folder for the ini file. The bindings themselves live in the store,
// outside the fixture, so they outlast a test unless they are reset.
class KeybindsStore : public testsupport::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    // Only the folder part of this path matters: no game.exe is created, and the store puts
    // keybinds.ini beside it.
    anchor_ = at("game.exe");
    path_ = at("keybinds.ini");
    // Clears what an earlier test left in the store, so tests can rely on the default codes, such
    // as 27 (X) for a.
    zazuroui_keybinds_reset_player(1);
    zazuroui_keybinds_reset_player(2);
  }
  // Loads `text` as the file.
  void load(const std::string &text) {
    spit(path_, text);
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_EQ(zazuroui_keybinds_init(anchor_.c_str()), 1);
  }
  std::string anchor_, path_;
};

TEST_F(KeybindsStore, MissingFileIsCreatedWithTheDefaults) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(zazuroui_keybinds_init(anchor_.c_str()), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Wrote " + path_ + "\n");
  // The file must equal the whole expected text, so order, padding and blank lines all count.
  EXPECT_EQ(slurp(path_), std::string(kHeader) + "[player1]\n" + kDefaultSection + "[player2]\n" + kDefaultSection);
  testing::internal::CaptureStdout();
  // The file now exists, so the same call must load it and report that instead of writing it
  // again.
  EXPECT_EQ(zazuroui_keybinds_init(anchor_.c_str()), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Loaded " + path_ + "\n");
}

TEST_F(KeybindsStore, ReadsNamesPlayersAndSections) {
  struct Case {
    const char *name;
    const char *text;
    int player, button;
    // SDL scancode expected for the button; 0 means unbound.
    uint32_t want;
  };
  // Rows that expect 27 check that a line was ignored: a keeps its default X, whereas an accepted
  // "a = Q" would give another code. In "r = =" the first sign ends the key and the second is the
  // value, the Equals key, code 46.
  const Case cases[] = {
      {"None is unbound", "[player1]\na = None\n", 1, 0, 0},
      {"an unknown name is unbound", "[player1]\na = Bogus Key\n", 1, 0, 0},
      {"Escape", "[player1]\nb = Escape\n", 1, 1, 41},
      {"esc", "[player1]\nb = esc\n", 1, 1, 41},
      {"ESC", "[player1]\nb = ESC\n", 1, 1, 41},
      {"alias lshift", "[player2]\nl3 = LShift\n", 2, 14, 225},
      {"SDL name in any case", "[player1]\nup = keypad 8\n", 1, 8, 96},
      {"START matches start", "[player1]\n  START\t=  Tab  \r\n", 1, 6, 43},
      {"before any header ignored", "a = Q\n[player1]\n", 1, 0, 27},
      {"under player3 ignored", "[player3]\na = Q\n[player1]\n", 1, 0, 27},
      {"player10 is not player1", "[player10]\na = Q\n", 1, 0, 27},
      {"comments skipped", "[player1]\n# a = Q\n; a = Q\n", 1, 0, 27},
      {"unknown keys ignored", "[player1]\nturbo = Q\n", 1, 0, 27},
      {"split at the first equals sign", "[player2]\nr = =\n", 2, 5, 46},
      {"missing keys keep their values", "[player2]\na = Q\n", 2, 1, 29},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Loading leaves buttons the file doesn't name as they were, so without these resets one row's
    // binding would leak into the next.
    zazuroui_keybinds_reset_player(1);
    zazuroui_keybinds_reset_player(2);
    testing::internal::CaptureStdout();
    load(c.text);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(zazuroui_keybinds_get_button(c.player, c.button), c.want);
  }
}

TEST_F(KeybindsStore, UnboundAndUnnamedAreWrittenAsNone) {
  testing::internal::CaptureStdout();
  load("[player1]\na = Bogus\n");
  // Set after the load, so that only saving has to cope with the nameless code.
  zazuroui_keybinds_set_button(2, 15, 100);  // a code SDL has no name for
  zazuroui_keybinds_save();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Loaded " + path_ + "\n[Keybinds] Wrote " + path_ + "\n");
  const std::string text = slurp(path_);
  EXPECT_NE(text.find("[player1]\na       = None\nb       = Z\n"), std::string::npos);
  EXPECT_NE(text.find("l3      = None\nr3      = None\n\n"), std::string::npos);
  const std::string tail = "l3      = None\nr3      = None\n\n";
  // Player 2's section comes last, so the end of the file shows that player's r3. The search above
  // could be satisfied by player 1's section alone.
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << "player 2's r3 holds a code without a name";
  EXPECT_NE(text.find("[player2]\na       = X\n"), std::string::npos);
}

TEST_F(KeybindsStore, PlayersButtonsAndMask) {
  EXPECT_EQ(zazuroui_keybinds_button_count(), 16);
  EXPECT_STREQ(zazuroui_keybinds_button_name(0), "a");
  EXPECT_STREQ(zazuroui_keybinds_button_name(15), "r3");
  EXPECT_STREQ(zazuroui_keybinds_button_name(16), "?");
  zazuroui_keybinds_set_button(0, 0, 100);
  EXPECT_EQ(zazuroui_keybinds_get_button(1, 0), 100u) << "player 0 addresses player 1";
  zazuroui_keybinds_set_button(3, 1, 101);
  EXPECT_EQ(zazuroui_keybinds_get_button(1, 1), 101u) << "player 3 addresses player 1";
  EXPECT_EQ(zazuroui_keybinds_get_button(2, 0), 27u);
  // Buttons run from 0 to 15. A write to 16 is dropped, and a read of it gives 0 rather than 5.
  zazuroui_keybinds_set_button(1, 16, 5);
  EXPECT_EQ(zazuroui_keybinds_get_button(1, 16), 0u);
  // Also undoes the 101 put on b above; the mask check below needs b back on Z.
  zazuroui_keybinds_reset_player(1);
  EXPECT_EQ(zazuroui_keybinds_get()[0].keys[0], 27u);

  uint8_t keys[512] = {};
  keys[29] = 1;  // Z: b
  keys[79] = 1;  // Right
  // b is bit 11 and right is bit 4: 2048 + 16 = 2064.
  EXPECT_EQ(zazuroui_keybinds_read_player(keys, 1), 2064u);
  EXPECT_EQ(zazuroui_keybinds_read_player(nullptr, 1), 0u);
  zazuroui_keybinds_set_button(2, 1, 0);
  keys[0] = 1;  // a code of 0 never counts
  // Right is still held from above and gives 16. If the unbound b matched keys[0], 2048 would be
  // added.
  EXPECT_EQ(zazuroui_keybinds_read_player(keys, 2), 16u);
  // Each button alone, to its bit.
  const int bit_of_button[12] = {3, 11, 2, 10, 1, 0, 8, 9, 7, 6, 5, 4};
  // Only the first twelve buttons are checked against mask bits; l2 to r3 are not in the table. A
  // fresh key array each time keeps one key down, so b, on code 29, must give exactly 1 << 11.
  for (int b = 0; b < 12; ++b) {
    uint8_t one[512] = {};
    one[zazuroui_keybinds_get_button(1, b)] = 1;
    EXPECT_EQ(zazuroui_keybinds_read_player(one, 1), 1u << bit_of_button[b]) << zazuroui_keybinds_button_name(b);
  }
}

TEST_F(KeybindsStore, PathComesFromTheFolderOfTheArgument) {
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // Arguments without a usable folder put the file in the current directory, so the test moves
  // into its scratch folder first.
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  testing::internal::CaptureStdout();
  const std::string deep(600, 'd');
  const std::string too_long = deep + "/x.exe";
  // The cast gives the list a single element type; a bare nullptr beside strings would not
  // compile. The null, empty, bare and over-long arguments must all fall back to the current
  // directory.
  for (const char *arg : {static_cast<const char *>(nullptr), "", "plain.exe", too_long.c_str()}) {
    // Without this, the file from the previous argument would make the check pass.
    std::remove("keybinds.ini");
    EXPECT_EQ(zazuroui_keybinds_init(arg), 1);
    EXPECT_NE(slurp("keybinds.ini"), "<missing>") << (arg ? arg : "(null)");
  }
  // A backslash ends the folder too (here it is part of a file name).
  EXPECT_EQ(zazuroui_keybinds_init("sub\\game.exe"), 1);
  EXPECT_NE(slurp("sub\\keybinds.ini"), "<missing>");
  testing::internal::GetCapturedStdout();
  // The working directory belongs to the whole process, so it is put back for later tests.
  ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(KeybindsStore, CannotBeCreatedGivesZero) {
  // A regular file stands where a folder is needed, so nothing can be opened beneath it.
  spit(at("plain"), "x");
  const std::string inside = at("plain") + "/game.exe";
  testing::internal::CaptureStdout();
  EXPECT_EQ(zazuroui_keybinds_init(inside.c_str()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// The host reads the file the launcher wrote: the same twelve SNES buttons
// for players 1 and 2.
TEST_F(KeybindsStore, HostReaderTakesWhatTheStoreWrote) {
  testing::internal::CaptureStdout();
  // Saving takes no path, so init has to come first to settle where the file goes.
  ASSERT_EQ(zazuroui_keybinds_init(anchor_.c_str()), 1);
  const uint32_t p1[12] = {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 229};
  // The 0 on b checks that an unbound button, written as None, comes back from the host's reader
  // as 0.
  const uint32_t p2[12] = {30, 0, 44, 42, 41, 43, 40, 225, 82, 81, 80, 79};
  for (int b = 0; b < 12; ++b) {
    zazuroui_keybinds_set_button(1, b, p1[b]);
    zazuroui_keybinds_set_button(2, b, p2[b]);
  }
  zazuroui_keybinds_save();
  keybinds_load(path_.c_str());
  testing::internal::GetCapturedStdout();
  for (int b = 0; b < 12; ++b) {
    SCOPED_TRACE(zazuroui_keybinds_button_name(b));
    // Both sides must number the buttons alike, or the code comparisons below would pair different
    // buttons.
    EXPECT_STREQ(keybinds_button_name(b), zazuroui_keybinds_button_name(b));
    EXPECT_EQ(keybinds_get_button(1, b), p1[b]);
    EXPECT_EQ(keybinds_get_button(2, b), p2[b]);
  }
}

}  // namespace
