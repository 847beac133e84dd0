// The moderation list: the file it writes byte for byte, how it reads
// sections and lines back, the 512-entry limit, the removal order, the
// blocked-id text, and that no value can add a line or a section.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "launcher/netplay/netplay_moderation.h"
#include "support/scratch_dir.h"

namespace {

using Entry = std::tuple<std::string, std::string, int>;

// Kept as a separate copy of the text, so a change to the header the launcher writes fails here
// until both agree. As an array it also carries its terminating null, which length checks must
// take off.
const char kHeader[] =
    "# Players you have chosen not to hear from, or not to meet.\n"
    "#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n"
    "#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
    "#              pair you\n"
    "#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";

// Walks the store by index and returns (id, label, level) in store order, so comparing the result
// checks positions as well as contents. A level the getter left unset would show as -1.
std::vector<Entry> listed() {
  std::vector<Entry> out;
  for (int i = 0; i < zazuro_moderation_count(); ++i) {
    char id[kModerationIdSize], label[kModerationLabelSize];
    int level = -1;
    EXPECT_EQ(zazuro_moderation_get(i, id, sizeof id, label, sizeof label, &level), 1);
    out.emplace_back(id, label, level);
  }
  return out;
}

// Gives 0 when the path cannot be examined, so a caller comparing two results should know that the
// file exists.
ino_t inode_of(const std::string &path) {
  struct stat st = {};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The moderation calls take no handle: they share one list per process, together with the folder
// last loaded. Loading a scratch folder in SetUp drops what an earlier test left in memory and
// points later saves at this test's file.
class NetplayModeration : public testsupport::ScratchDir {
 protected:
  // The base has to run first, because it provides the folder that at() and dir_ refer to.
  void SetUp() override {
    ScratchDir::SetUp();
    file_ = at("moderation.ini");
    // A folder that holds no list yet still loads with 0 and leaves the list empty.
    ASSERT_EQ(zazuro_moderation_load(dir_.c_str()), 0);
  }
  // Loads `text` as the file and returns what was listed.
  std::vector<Entry> read_back(const std::string &text) {
    // EXPECT and not ASSERT, since a fatal assertion returns without a value and cannot be used in
    // a function that returns one. The load that follows replaces the list, so calls in a row do
    // not add up.
    EXPECT_TRUE(testsupport::write_text(file_, text));
    zazuro_moderation_load(dir_.c_str());
    return listed();
  }
  // Used after deleting the file: if it is there again, some call has saved.
  bool exists() const { return access(file_.c_str(), F_OK) == 0; }
  std::string file_;
};

TEST_F(NetplayModeration, WritesTheHeaderAndOneSectionPerLevel) {
  // Pins the length of the expected text itself, so a slip while editing kHeader is reported
  // before the comparisons that depend on it. The 1 taken off is the terminating null.
  ASSERT_EQ(sizeof kHeader - 1, 561u);
  // With no entries the save still makes the file, but writes no section heading.
  ASSERT_EQ(zazuro_moderation_save(), 0);
  EXPECT_EQ(testsupport::read_text(file_), kHeader);

  // No save call follows: set writes the file itself when it changes the list.
  zazuro_moderation_set("b1", "Bea", kModerationBlocked);
  EXPECT_EQ(testsupport::read_text(file_), std::string(kHeader) + "\n[blocked]\nb1 = Bea\n");

  // Levels are added in mixed order, b1, i1, b2, i2, to show that the file groups them: ignored
  // first, then blocked, each in the order of adding. A new entry with a null label is written
  // with nothing after the "= ".
  zazuro_moderation_set("i1", "Ian", kModerationIgnored);
  zazuro_moderation_set("b2", nullptr, kModerationBlocked);
  zazuro_moderation_set("i2", "Ivy", kModerationIgnored);
  EXPECT_EQ(testsupport::read_text(file_),
            std::string(kHeader) + "\n[ignored]\ni1 = Ian\ni2 = Ivy\n\n[blocked]\nb1 = Bea\nb2 = \n");
}

TEST_F(NetplayModeration, ReadsSectionsAndLinesByTheirRules) {
  // One id at the limit, one just past it, and a label longer than the 63 characters that are
  // kept.
  const std::string id39(39, 'k'), id40(40, 'k'), label70(70, 'n');
  // Lines are read 511 characters at a time: what follows is a line of its own.
  const std::string long_piece(511, 'x');
  // In the expected entries level 1 is ignored and 2 is blocked. The long-line case reads 511 x's
  // as one line, which is dropped as an id of more than 39 characters; the rest, "y = Z", then
  // counts as an entry of its own. An over-long id is dropped here, while an over-long label is
  // cut.
  struct Case {
    const char *what;
    std::string text;
    std::vector<Entry> expected;
  } cases[] = {
      {"with '='", "[ignored]\nabc=Some Name\n", {{"abc", "Some Name", 1}}},
      {"spaces around '='", "[ignored]\nabc = Some Name\n", {{"abc", "Some Name", 1}}},
      {"no '=': empty label", "[blocked]\nabc\n", {{"abc", "", 2}}},
      {"empty id", "[ignored]\n= Some Name\n", {}},
      {"header in other case", "[Ignored]\nabc\n[BLOCKED]\ndef\n", {}},
      {"header with a further word", "[ignored] list\nabc\n", {}},
      {"header with trailing spaces", "[ignored]   \nabc\n", {{"abc", "", 1}}},
      {"lines before any section", "abc = A\n[blocked]\ndef = D\n", {{"def", "D", 2}}},
      {"unknown section", "[friends]\nabc\n[blocked]\ndef\n", {{"def", "", 2}}},
      {"comments", "[ignored]\n# abc\n  ; def\n\nghi\n", {{"ghi", "", 1}}},
      {"CRLF, tabs and spaces", "\t [blocked]\r\n  abc\t=\t A  B \t\r\n", {{"abc", "A  B", 2}}},
      {"39-character id", "[ignored]\n" + id39 + " = x\n", {{id39, "x", 1}}},
      {"40-character id", "[ignored]\n" + id40 + " = x\n", {}},
      {"label cut to 63", "[ignored]\na = " + label70 + "\n", {{"a", std::string(63, 'n'), 1}}},
      {"duplicates kept", "[ignored]\na = 1\n[blocked]\na = 2\n", {{"a", "1", 1}, {"a", "2", 2}}},
      {"long line read in pieces", "[ignored]\n" + long_piece + "y = Z\n", {{"y", "Z", 1}}},
      {"no final line feed", "[blocked]\nabc = A", {{"abc", "A", 2}}},
  };
  // Every case reloads the store from its own text, so none depends on the one before.
  for (const Case &c : cases) EXPECT_EQ(read_back(c.text), c.expected) << c.what;
}

TEST_F(NetplayModeration, KeepsAtMost512Entries) {
  // Fills the list up to the constant, with ids id0 to id511; the literal 512 checked next makes a
  // changed constant fail the test.
  for (int i = 0; i < kModerationMaxEntries; ++i)
    zazuro_moderation_set(("id" + std::to_string(i)).c_str(), "x", kModerationIgnored);
  ASSERT_EQ(zazuro_moderation_count(), 512);
  // With the file gone, a save caused by the refused entry would bring it back and be seen.
  ASSERT_EQ(std::remove(file_.c_str()), 0);
  zazuro_moderation_set("one-more", "x", kModerationBlocked);
  EXPECT_EQ(zazuro_moderation_count(), 512);
  // Level 0 is the answer for an id that is not listed, so the entry was not kept in memory
  // either.
  EXPECT_EQ(zazuro_moderation_level("one-more"), 0);
  EXPECT_FALSE(exists()) << "a refused entry wrote the file";
  // A listed id still changes.
  zazuro_moderation_set("id7", nullptr, kModerationBlocked);
  // The limit applies to new ids, not to changes: id7 moves from ignored to blocked while the list
  // is full.
  EXPECT_EQ(zazuro_moderation_level("id7"), 2);

  // The reader stops at 512 too.
  std::string text = "[ignored]\n";
  // Writes r0 to r519, eight more than fit. The first 512 are kept, so the last one listed is r511
  // and r512 is unknown.
  for (int i = 0; i < 520; ++i) text += "r" + std::to_string(i) + "\n";
  const std::vector<Entry> read = read_back(text);
  // Fatal, because back() on an empty vector would be undefined.
  ASSERT_EQ(read.size(), 512u);
  EXPECT_EQ(std::get<0>(read.back()), "r511");
  EXPECT_EQ(zazuro_moderation_level("r512"), 0);
}

TEST_F(NetplayModeration, SetAddsChangesAndRemoves) {
  zazuro_moderation_set("A", "Ann", kModerationIgnored);
  zazuro_moderation_set("B", "Bob", kModerationIgnored);
  zazuro_moderation_set("C", "Cyd", kModerationBlocked);
  // A new level with an empty or null label keeps the old label; a label
  // replaces it.
  zazuro_moderation_set("A", "", kModerationBlocked);
  zazuro_moderation_set("B", nullptr, kModerationBlocked);
  // The changed entries stay where they were: a new level does not move an entry in memory, though
  // it moves it to another section of the file.
  EXPECT_EQ(listed(), (std::vector<Entry>{{"A", "Ann", 2}, {"B", "Bob", 2}, {"C", "Cyd", 2}}));
  zazuro_moderation_set("B", "Bert", kModerationIgnored);
  EXPECT_EQ(std::get<1>(listed()[1]), "Bert");

  // Removing the first moves the last into its place.
  zazuro_moderation_set("A", nullptr, kModerationNone);
  // A, B, C becomes C, B: removal does not keep the order, so an index held across a removal may
  // point to another entry.
  EXPECT_EQ(listed(), (std::vector<Entry>{{"C", "Cyd", 2}, {"B", "Bert", 1}}));
  // C now comes first in memory, yet B is written first, because the file goes by section before
  // position.
  EXPECT_EQ(testsupport::read_text(file_), std::string(kHeader) + "\n[ignored]\nB = Bert\n\n[blocked]\nC = Cyd\n");

  // Nothing to remove, or no id: nothing written.
  ASSERT_EQ(std::remove(file_.c_str()), 0);
  // Three calls that must change nothing: removing an id that is not listed, then adding with an
  // empty and with a null id. The file was just deleted, so a save by any of them would recreate
  // it.
  zazuro_moderation_set("unknown", "x", kModerationNone);
  zazuro_moderation_set("", "x", kModerationBlocked);
  zazuro_moderation_set(nullptr, "x", kModerationBlocked);
  EXPECT_FALSE(exists());
  EXPECT_EQ(zazuro_moderation_count(), 2);

  // A longer id is kept to 39 characters.
  const std::string long_id(45, 'q');
  // Set cuts 45 characters to 39 and keeps the entry, whereas the file reader drops an id of 40 or
  // more. Two long ids with the same first 39 characters would therefore be one entry.
  zazuro_moderation_set(long_id.c_str(), "Q", kModerationIgnored);
  EXPECT_EQ(std::get<0>(listed().back()), std::string(39, 'q'));
}

TEST_F(NetplayModeration, LevelQueries) {
  zazuro_moderation_set("ign", "I", kModerationIgnored);
  zazuro_moderation_set("blk", "B", kModerationBlocked);
  // Blocked includes ignored, so "blk" answers 1 to both questions while "ign" answers 1 to one.
  // Ids match by exact case, which is why "IGN" is unknown, and an empty or null id counts as not
  // listed.
  struct Case {
    const char *id;
    int level, ignored, blocked;
  } cases[] = {{"ign", 1, 1, 0}, {"blk", 2, 1, 1}, {"other", 0, 0, 0}, {"", 0, 0, 0}, {nullptr, 0, 0, 0},
               {"IGN", 0, 0, 0}};
  for (const Case &c : cases) {
    const char *name = c.id ? c.id : "(null)";
    EXPECT_EQ(zazuro_moderation_level(c.id), c.level) << name;
    EXPECT_EQ(zazuro_moderation_is_ignored(c.id), c.ignored) << name;
    EXPECT_EQ(zazuro_moderation_is_blocked(c.id), c.blocked) << name;
  }
}

TEST_F(NetplayModeration, GetFillsOnlyWhatItIsGiven) {
  zazuro_moderation_set("abcdef", "Label", kModerationBlocked);
  // The id buffer is too small for "abcdef" on purpose, and the "zz" and -1 values show whether a
  // call wrote to an output.
  char id[4] = "zz", label[8] = "zz";
  int level = -1;
  // The single entry has index 0, so -1 and 1 are the nearest indexes out of range. Both return 0
  // and leave all outputs as they were.
  EXPECT_EQ(zazuro_moderation_get(-1, id, sizeof id, label, sizeof label, &level), 0);
  EXPECT_EQ(zazuro_moderation_get(1, id, sizeof id, label, sizeof label, &level), 0);
  EXPECT_STREQ(id, "zz");
  EXPECT_EQ(level, -1);
  // Each output is optional: a valid index returns 1 even when nothing is asked for.
  EXPECT_EQ(zazuro_moderation_get(0, nullptr, 0, nullptr, 0, nullptr), 1);
  // A size of 0 means no write even with a real pointer, since there is no room for the
  // terminating null; the label beside it is still filled.
  EXPECT_EQ(zazuro_moderation_get(0, id, 0, label, sizeof label, nullptr), 1);
  EXPECT_STREQ(id, "zz");
  EXPECT_STREQ(label, "Label");
  // Four bytes hold three characters and the null, so "abcdef" is cut to "abc" and the call still
  // succeeds.
  EXPECT_EQ(zazuro_moderation_get(0, id, sizeof id, nullptr, 0, &level), 1);
  EXPECT_STREQ(id, "abc");
  EXPECT_EQ(level, 2);
}

TEST_F(NetplayModeration, BlockedListCountsEveryIdWhateverFits) {
  zazuro_moderation_set("aa", "", kModerationBlocked);
  zazuro_moderation_set("ign", "", kModerationIgnored);
  zazuro_moderation_set("bbb", "", kModerationBlocked);
  // The whole text "aa;bbb" is 6 characters and needs 7 bytes. With 6 bytes "bbb" no longer fits,
  // so it is left out together with its separator instead of being cut. "aa" needs 3 bytes, so
  // with 2 the text is empty.
  struct Case {
    size_t size;
    const char *text;
  } cases[] = {{64, "aa;bbb"}, {7, "aa;bbb"}, {6, "aa"}, {4, "aa"}, {3, "aa"}, {2, ""}, {1, ""}};
  for (const Case &c : cases) {
    char buffer[64];
    // Filled with a non-null byte, so the text ends in the right place only if the call writes the
    // terminator itself.
    std::memset(buffer, 'z', sizeof buffer);
    // The result is the length of the full text without its null, 2 + 1 + 3, whatever the buffer
    // holds. A caller can compare it with its buffer size to see that ids were left out. The
    // ignored entry is not counted.
    EXPECT_EQ(zazuro_moderation_blocked_list(buffer, c.size), 6) << c.size;
    EXPECT_STREQ(buffer, c.text) << c.size;
  }
  // Null with size 0 is the way to ask for the length alone.
  EXPECT_EQ(zazuro_moderation_blocked_list(nullptr, 0), 6);
  char untouched = 'z';
  EXPECT_EQ(zazuro_moderation_blocked_list(&untouched, 0), 6);
  EXPECT_EQ(untouched, 'z');

  // A full list of the longest ids, as the lobby list asks for it.
  zazuro_moderation_load(at("empty").c_str());
  for (int i = 0; i < kModerationMaxEntries; ++i) {
    // Room for 39 digits and the null; the zero padding gives each id the greatest length allowed.
    char id[40];
    std::snprintf(id, sizeof id, "%039d", i);
    zazuro_moderation_set(id, "", kModerationBlocked);
  }
  // Too small for the full list on purpose: 262 ids with 261 separators take 10479 characters, and
  // one more id would need 10519 and a null, over the 10496 available.
  std::vector<char> buffer(10496, 'z');
  // 512 ids of 39 characters and the 511 separators between them, 20479 in all, though about half
  // of it fits.
  EXPECT_EQ(zazuro_moderation_blocked_list(buffer.data(), buffer.size()), 512 * 39 + 511);
  const std::string written(buffer.data());
  EXPECT_EQ(written.size(), 262u * 40 - 1) << "whole ids only";
  // Numbering starts at 0, so the 262nd id is 261, padded with 36 zeros to 39 characters.
  EXPECT_EQ(written.substr(written.size() - 39), std::string(36, '0') + "261");
}

TEST_F(NetplayModeration, LoadSaveLoadKeepsTheList) {
  zazuro_moderation_set("p1", "Player One", kModerationBlocked);
  // The label contains the separator itself: the reader has to split at the first '=' and leave
  // the second in the label.
  zazuro_moderation_set("p2", "Player = Two", kModerationIgnored);
  zazuro_moderation_set("p3", "", kModerationIgnored);
  // Loading changes the order in memory from p1, p2, p3 to p2, p3, p1, but saving that list gives
  // the same bytes, because the order within a section is kept.
  const std::string saved = testsupport::read_text(file_);
  ASSERT_EQ(zazuro_moderation_load(dir_.c_str()), 0);
  // The file holds the ignored section first.
  EXPECT_EQ(listed(), (std::vector<Entry>{{"p2", "Player = Two", 1}, {"p3", "", 1}, {"p1", "Player One", 2}}));
  ASSERT_EQ(zazuro_moderation_save(), 0);
  EXPECT_EQ(testsupport::read_text(file_), saved);
}

TEST_F(NetplayModeration, ValuesCannotAddLinesOrSections) {
  zazuro_moderation_set("victim", "V", kModerationBlocked);
  // Control characters are taken out of both the id and the label. If the line breaks stayed, this
  // label would end its line, open an [ignored] section and list "victim" there a second time.
  zazuro_moderation_set("ev\r\nil", "Bob\r\n[ignored]\nvictim = x\x01\x1f\x7f!", kModerationIgnored);
  EXPECT_EQ(testsupport::read_text(file_),
            std::string(kHeader) + "\n[ignored]\nevil = Bob[ignored]victim = x!\n\n[blocked]\nvictim = V\n");
  // Reading the file back shows that the bracketed text is only part of a label and that "victim"
  // is still blocked.
  zazuro_moderation_load(dir_.c_str());
  EXPECT_EQ(listed(), (std::vector<Entry>{{"evil", "Bob[ignored]victim = x!", 1}, {"victim", "V", 2}}));
}

// An id that would read back as a section, a comment or a split line is
// refused: written, a "[" line would hide every entry after it.
TEST_F(NetplayModeration, IdsThatCannotReadBackAreRefused) {
  // An ordinary entry goes in before the refused ids and another after them, so a stray line in
  // the file would show in what is read back.
  zazuro_moderation_set("first", "F", kModerationIgnored);
  // "\x01[x" turns into "[x" and "\r\n" into nothing once control characters are removed, so the
  // check has to look at the cleaned id. "a=b" would read back as the id "a" with the label "b".
  for (const char *id : {"[blocked]", "#x", ";x", "a=b", "\x01[x", "\r\n"}) {
    zazuro_moderation_set(id, "L", kModerationIgnored);
    EXPECT_EQ(zazuro_moderation_level(id), kModerationNone) << id;
  }
  zazuro_moderation_set("last", "Z", kModerationIgnored);
  ASSERT_EQ(zazuro_moderation_load(dir_.c_str()), 0);
  EXPECT_EQ(listed(), (std::vector<Entry>{{"first", "F", 1}, {"last", "Z", 1}}));
}

TEST_F(NetplayModeration, ReplacesTheFileWhole) {
  zazuro_moderation_set("a", "A", kModerationIgnored);
  // A file renamed over the old one brings its own inode, while writing in place keeps the number.
  // The new file exists beside the old one before the rename, so the two cannot share a number.
  const ino_t before = inode_of(file_);
  zazuro_moderation_set("b", "B", kModerationIgnored);
  EXPECT_NE(inode_of(file_), before) << "rewritten in place, not through a new file";

  // When the new file cannot be made the old one stays whole, and so does
  // the list in memory.
  const std::string old = testsupport::read_text(file_);
  // Must follow the name that the save gives its temporary file, process id included; otherwise
  // the directory made next blocks nothing.
  const std::string temp = file_ + ".tmp" + std::to_string(long(getpid()));
  // A directory under that name stops the file from being created, and does so even for root, whom
  // file permissions would not stop.
  ASSERT_EQ(mkdir(temp.c_str(), 0700), 0);
  zazuro_moderation_set("c", "C", kModerationIgnored);
  EXPECT_EQ(zazuro_moderation_save(), -1);
  EXPECT_EQ(testsupport::read_text(file_), old);
  // Memory is changed even though the save failed, so the list and the file differ until a later
  // save succeeds.
  EXPECT_EQ(zazuro_moderation_level("c"), 1);
  // Removes the test's own obstacle, so that whatever the listing below finds besides the list was
  // left by a save.
  rmdir(temp.c_str());

  std::vector<std::string> left;
  for (const auto &e : std::filesystem::directory_iterator(dir_)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"moderation.ini"}) << "a temporary file was left behind";
}

TEST_F(NetplayModeration, PathAndLoadState) {
  // A folder that does not exist: loaded, empty, and the save fails.
  zazuro_moderation_set("a", "A", kModerationIgnored);
  // Loading another folder also drops the entry set for the former one. The folder is not created,
  // neither here nor by the save that then fails.
  EXPECT_EQ(zazuro_moderation_load(at("missing").c_str()), 0);
  EXPECT_EQ(zazuro_moderation_count(), 0);
  EXPECT_EQ(zazuro_moderation_save(), -1);

  // Null and empty mean the working folder.
  char cwd[4096];
  // The working folder belongs to the whole process, so it is remembered and put back at the end.
  // Between the two changes of folder the checks are non-fatal, so that a failure does not skip
  // the return.
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  // The cast gives the list one element type; a bare nullptr beside a string literal would not
  // compile here.
  for (const char *dir : {static_cast<const char *>(nullptr), ""}) {
    // Without this the second pass could be satisfied by the file from the first.
    std::remove(file_.c_str());
    zazuro_moderation_load(dir);
    zazuro_moderation_set("w", "W", kModerationBlocked);
    EXPECT_TRUE(exists()) << (dir ? "empty" : "null");
  }
  ASSERT_EQ(chdir(cwd), 0);
}

// Before any load nothing is saved: checked in a process of its own, whose
// store no other test has loaded.
TEST(NetplayModerationUnloaded, SavesNothing) {
  // This style runs the test program again for the child and executes just this test there,
  // whereas a plain fork would inherit a store that earlier tests had loaded.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit code tells which check failed: 11 means the save did not report -1, 12 that the entry
  // was not kept in memory, and 13 that a file appeared in the working folder.
  EXPECT_EXIT(
      {
        if (zazuro_moderation_save() != -1) std::exit(11);
        zazuro_moderation_set("x", "X", kModerationBlocked);
        if (zazuro_moderation_level("x") != 2) std::exit(12);
        std::exit(access("moderation.ini", F_OK) == 0 ? 13 : 0);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
