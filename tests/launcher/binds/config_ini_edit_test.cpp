// The single-key editor of "config.ini": every case of its rewrite rules,
// byte for byte, and the fault mends around it (control bytes in values,
// writes that cannot complete).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "launcher/binds/binds_file.h"
#include "launcher/binds/config_ini.h"
#include "tests/launcher/binds/binds_fixture.h"

namespace {

using bindstest::slurp;
using bindstest::spit;

// Checks the "config.ini" editor by comparing whole files, and the file helpers under it. Most
// rewrite rules are rows of one table: the loop writes a row's `before`, makes a single
// launcher_ini_kv_write call and expects exactly `after`. The remaining tests cover what a row
// cannot show: the cut of a long line, writes that fail, the cleaning of values and the reader
// that loads a whole file. The editor's result is not returned to the tests, so the file is the
// evidence for it.
struct EditCase {
  const char *name;
  const char *before;  // null: no file
  const char *section;
  const char *key;
  const char *value;
  const char *after;
};

// Two rows need a closer look. In the carriage return row the final `last\r` has no newline behind
// it, so its `\r` is kept and a newline is added. In the first-section row the indented `[keymap]`
// is the match, so Reset is inserted after `A = 1` and `Reset = old` in the later section stays.
const EditCase kEdits[] = {
    {"lower-case key with blanks is replaced in the caller's spelling",
     "[GamepadMap]\ncontrols   =\tDpadUp, DpadDown # old\nOther = 1\n", "GamepadMap", "Controls", "A, B",
     "[GamepadMap]\nControls = A, B\nOther = 1\n"},
    {"commented key is uncommented", "[KeyMap]\n#  Reset = Ctrl+R\nPause = Shift+P\n", "KeyMap", "Reset", "Ctrl+T",
     "[KeyMap]\nReset = Ctrl+T\nPause = Shift+P\n"},
    {"an active line wins over an earlier comment", "[KeyMap]\n# Reset = A\nReset = B\n", "KeyMap", "Reset", "C",
     "[KeyMap]\n# Reset = A\nReset = C\n"},
    {"insert after the last non-blank line keeps both blank lines",
     "[KeyMap]\nPause = P\n\n\n[Graphics]\nFullscreen = 0\n", "KeyMap", "Reset", "Ctrl+R",
     "[KeyMap]\nPause = P\nReset = Ctrl+R\n\n\n[Graphics]\nFullscreen = 0\n"},
    {"a section of blank lines gets the key right after its header", "[KeyMap]\n\n[Sound]\n", "KeyMap", "Reset", "X",
     "[KeyMap]\nReset = X\n\n[Sound]\n"},
    {"missing section appended after one empty line", "[General]\nAutosave = 1\n", "KeyMap", "Reset", "Ctrl+R",
     "[General]\nAutosave = 1\n\n[KeyMap]\nReset = Ctrl+R\n"},
    {"no second empty line when the file ends in one", "[General]\nAutosave = 1\n\n", "KeyMap", "Reset", "Ctrl+R",
     "[General]\nAutosave = 1\n\n[KeyMap]\nReset = Ctrl+R\n"},
    {"missing file holds the header and the key only", nullptr, "GamepadMap", "Controls", "A",
     "[GamepadMap]\nControls = A\n"},
    {"ControlsP2 does not match Controls", "[GamepadMap]\nControlsP2 = A\n", "GamepadMap", "Controls", "B",
     "[GamepadMap]\nControlsP2 = A\nControls = B\n"},
    {"carriage returns go, lines stay", "[General]\r\nAutosave = 1 \r\n[KeyMap]\r\nReset = A\r\nlast\r", "KeyMap",
     "Reset", "B", "[General]\nAutosave = 1 \n[KeyMap]\nReset = B\nlast\r\n"},
    {"semicolon lines never match", "[KeyMap]\n; Reset = A\n", "KeyMap", "Reset", "B",
     "[KeyMap]\n; Reset = A\nReset = B\n"},
    {"only the first section of that name, matched in any case",
     "  [keymap]\nA = 1\n[Graphics]\n[KeyMap]\nReset = old\n", "KeyMap", "Reset", "new",
     "  [keymap]\nA = 1\nReset = new\n[Graphics]\n[KeyMap]\nReset = old\n"},
    {"the key of another section is not touched", "[Sound]\nReset = 1\n[KeyMap]\n", "KeyMap", "Reset", "2",
     "[Sound]\nReset = 1\n[KeyMap]\nReset = 2\n"},
    {"a key that only starts the same does not match", "[KeyMap]\nResetAll = 1\n", "KeyMap", "Reset", "2",
     "[KeyMap]\nResetAll = 1\nReset = 2\n"},
    {"null value writes an empty one", "[KeyMap]\nReset = A\n", "KeyMap", "Reset", nullptr, "[KeyMap]\nReset = \n"},
    {"duplicates after the first match stay", "[KeyMap]\nReset = A\nReset = B\n", "KeyMap", "Reset", "C",
     "[KeyMap]\nReset = C\nReset = B\n"},
    {"control bytes in a value cannot start a line",
     "[Controller.0300]\nName = Pad\n", "Controller.0300", "Name", "Evil\r\n[KeyMap]\nReset=Ctrl+Q\x7f",
     "[Controller.0300]\nName = Evil[KeyMap]Reset=Ctrl+Q\n"},
};

class IniEdit : public bindstest::ConfigDir {};

TEST_F(IniEdit, RewritesByTheRules) {
  for (const EditCase &c : kEdits) {
    SCOPED_TRACE(c.name);
    // Rows share one path, so the previous row's result must go first; a row with a null `before`
    // relies on this to start with no file.
    std::remove(config_.c_str());
    if (c.before) spit(config_, c.before);
    launcher_ini_kv_write(config_.c_str(), c.section, c.key, c.value);
    EXPECT_EQ(slurp(config_), c.after);
  }
}

TEST_F(IniEdit, LongLineIsCutTo767Characters) {
  const std::string value(2000, 'v');
  launcher_ini_kv_write(config_.c_str(), "KeyMap", "Reset", value.c_str());
  // The limit counts the whole line: "Reset = " takes 8 of the 767 characters, which leaves 759 of
  // the 2000 letters. The newline is added after the cut.
  EXPECT_EQ(slurp(config_), "[KeyMap]\nReset = " + std::string(767 - 8, 'v') + "\n");
}

TEST_F(IniEdit, FolderThatIsAFileWritesNothing) {
  spit(at("plain"), "x");
  // "plain" is a regular file, so nothing can be opened below it. The editor has to give up
  // quietly, while the atomic writer reports the failure with false.
  const std::string path = at("plain") + "/config.ini";
  launcher_ini_kv_write(path.c_str(), "KeyMap", "Reset", "A");
  EXPECT_EQ(slurp(at("plain")), "x");
  EXPECT_FALSE(binds_write_file_atomic(path, "y\n"));
}

// The temporary name taken by a folder: the write cannot start, so the old
// file must come out of it whole.
TEST_F(IniEdit, FailedWriteLeavesTheOldFileWhole) {
  const std::string old_text = "[KeyMap]\nReset = Ctrl+R\n";
  spit(config_, old_text);
  // A folder cannot be opened as a file for writing, so this blocks the writer at its first step,
  // before the rename that would replace config.ini.
  ASSERT_EQ(mkdir(binds_temp_path(config_).c_str(), 0700), 0);
  launcher_ini_kv_write(config_.c_str(), "KeyMap", "Reset", "Ctrl+T");
  EXPECT_EQ(slurp(config_), old_text);
  EXPECT_FALSE(binds_write_file_atomic(config_, "gone\n"));
  EXPECT_EQ(slurp(config_), old_text);
  // With the name free again the same call succeeds, which shows that the folder alone caused the
  // failures above.
  rmdir(binds_temp_path(config_).c_str());
  EXPECT_TRUE(binds_write_file_atomic(config_, "new\n"));
  EXPECT_EQ(slurp(config_), "new\n");
  struct stat st;
  EXPECT_NE(stat(binds_temp_path(config_).c_str(), &st), 0) << "the temporary file is renamed away";
}

TEST(BindsFile, CleanValueDropsControlBytesOnly) {
  // Bytes below 0x20 and the byte 0x7f go, the tab included. The space stays, and so do the two
  // bytes of the UTF-8 letter, which lie above 0x7f.
  EXPECT_EQ(binds_clean_value("a\tb\r\nc\x01\x1f\x7f d\xc3\xa9"), "abc d\xc3\xa9");
  EXPECT_EQ(binds_clean_value(nullptr), "");
}

TEST_F(IniEdit, ReadWholeGivesTheBytesAndTheirLength) {
  // The length is given because a string built from the bare literal would end at the zero byte in
  // the middle.
  spit(config_, std::string("a\0b\n", 4));
  size_t len = 99;
  char *text = read_whole(config_.c_str(), &len);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(len, 4u);
  EXPECT_EQ(std::string(text, len), std::string("a\0b\n", 4));
  // One zero follows the counted bytes, so the buffer also works as a C string; the caller frees
  // it.
  EXPECT_EQ(text[4], '\0');
  std::free(text);
  EXPECT_EQ(read_whole(at("none").c_str(), &len), nullptr);
  // A failed read sets the length to 0 rather than leaving the 4 from the read before.
  EXPECT_EQ(len, 0u);
}

}  // namespace
