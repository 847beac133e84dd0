// The POSIX layer against the real file system: replace, links, durable
// writes, listings and the per-user folders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/posix/platform.h"
#include "platform/posix/platform_dir.h"
#include "platform/posix/platform_paths.h"
#include "support/scratch_dir.h"
#include "support/test_support.h"

namespace {

// The ASSERT needs a void function and returns from this helper only, so the calling test goes on
// after a failed open. An empty text still creates the file.
void write_text(const std::string &path, const std::string &text) {
  FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

std::string read_text(const std::string &path) {
  const std::vector<uint8_t> bytes = testsupport::read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

// A failed stat gives 0, so two missing paths would compare equal; compare inodes only where at
// least one name is known to exist.
ino_t inode_of(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// 0 means the stat failed: a file reached through a name has at least one link.
nlink_t links_of(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_nlink : 0;
}

using Scratch = testsupport::ScratchDir;

TEST_F(Scratch, ReplaceMovesOverAnExistingFile) {
  write_text(at("old"), "old contents");
  write_text(at("new"), "new");
  // Read before the replace, because afterwards "new" no longer names the file.
  const ino_t moved = inode_of(at("new"));
  ASSERT_TRUE(platform_replace_file(at("new").c_str(), at("old").c_str()));
  EXPECT_EQ(read_text(at("old")), "new");
  EXPECT_EQ(inode_of(at("old")), moved) << "renamed, not copied";
  EXPECT_FALSE(platform_file_exists(at("new").c_str()));
  // "gone" was never created, so the call must fail on its source without first having removed the
  // target; the next line checks that.
  EXPECT_FALSE(platform_replace_file(at("gone").c_str(), at("old").c_str()));
  EXPECT_EQ(read_text(at("old")), "new") << "a failed replace leaves the target";

  write_text(at("tmp"), "durable");
  // These checks see only the visible move, the same as for the plain replace. Whether the data
  // would survive a power loss cannot be observed here.
  ASSERT_TRUE(platform_replace_file_durable(at("tmp").c_str(), at("old").c_str()));
  EXPECT_EQ(read_text(at("old")), "durable");
  EXPECT_FALSE(platform_file_exists(at("tmp").c_str()));
  EXPECT_FALSE(platform_replace_file_durable(at("tmp").c_str(), at("old").c_str())) << "nothing left to move";
  EXPECT_FALSE(platform_replace_file_durable(nullptr, at("old").c_str()));
  // Into a folder that does not exist: the rename fails and the source stays.
  write_text(at("tmp"), "x");
  EXPECT_FALSE(platform_replace_file_durable(at("tmp").c_str(), at("none/old").c_str()));
  EXPECT_EQ(read_text(at("tmp")), "x");
}

TEST_F(Scratch, LinkGivesASecondNameToTheSameFile) {
  write_text(at("a"), "shared");
  ASSERT_TRUE(platform_link_file(at("a").c_str(), at("b").c_str()));
  EXPECT_EQ(inode_of(at("a")), inode_of(at("b")));
  EXPECT_EQ(links_of(at("a")), 2u);
  // Replacing one name leaves the other holding the old file: the battery
  // save's backup rests on this.
  write_text(at("c"), "fresh");
  ASSERT_TRUE(platform_replace_file(at("c").c_str(), at("a").c_str()));
  EXPECT_EQ(read_text(at("a")), "fresh");
  EXPECT_EQ(read_text(at("b")), "shared");
  // The rename took the name "a" away from the old inode, so its count falls from 2 to 1 while "b"
  // keeps the contents alive.
  EXPECT_EQ(links_of(at("b")), 1u);
  EXPECT_FALSE(platform_link_file(at("a").c_str(), at("b").c_str())) << "an existing name is not replaced";
  EXPECT_EQ(read_text(at("b")), "shared");
  EXPECT_FALSE(platform_link_file(at("missing").c_str(), at("d").c_str()));
  EXPECT_FALSE(platform_file_exists(at("d").c_str()));

  EXPECT_TRUE(platform_remove_file(at("b").c_str()));
  EXPECT_FALSE(platform_file_exists(at("b").c_str()));
  // Removing a name that is already gone is reported as a failure, not as work already done.
  EXPECT_FALSE(platform_remove_file(at("b").c_str()));
}

TEST_F(Scratch, SyncCommitsFilesAndFolders) {
  FILE *f = std::fopen(at("s").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("buffered", f);
  // Still in the stream's buffer: the file is empty on disk until the sync.
  struct stat st {};
  ASSERT_EQ(stat(at("s").c_str(), &st), 0);
  // This holds because eight bytes fit in the buffer stdio gives a regular file. A text larger
  // than that buffer would reach the file early and break the check.
  EXPECT_EQ(st.st_size, 0);
  EXPECT_TRUE(platform_fsync_file(f));
  ASSERT_EQ(stat(at("s").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 8) << "the sync flushes the stream first";
  std::fclose(f);
  EXPECT_FALSE(platform_fsync_file(nullptr));

  EXPECT_TRUE(platform_fsync_path(at("s").c_str()));
  EXPECT_TRUE(platform_fsync_path(dir_.c_str())) << "a folder is committed like a file";
  EXPECT_FALSE(platform_fsync_path(at("missing").c_str()));

  // A read-only stream has nothing to flush but its file still syncs; a
  // stream whose buffer cannot reach the file fails.
  FILE *r = std::fopen(at("s").c_str(), "rb");
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(platform_fsync_file(r));
  std::fclose(r);
  FILE *full = std::fopen("/dev/full", "wb");
  // /dev/full refuses writes with ENOSPC. The fputs still succeeds, since its byte only enters the
  // buffer, and the error appears at the flush. Where the device is missing the check is skipped.
  if (full) {
    std::fputs("x", full);
    EXPECT_FALSE(platform_fsync_file(full)) << "a failed flush is reported";
    std::fclose(full);
  }
}

TEST_F(Scratch, DirectoriesAndPathKinds) {
  EXPECT_TRUE(platform_make_dir(at("d").c_str()));
  EXPECT_TRUE(platform_make_dir(at("d").c_str())) << "an existing folder is success";
  // The empty file serves three checks: an obstacle for make_dir, a parent that is no folder in
  // "f/g", and the regular file in the table below.
  write_text(at("f"), "");
  EXPECT_FALSE(platform_make_dir(at("f").c_str())) << "a file in the way is not a folder";
  // Must run before the make_dirs call below creates "x" and "x/y"; after it, the same call would
  // find an existing folder and succeed.
  EXPECT_FALSE(platform_make_dir(at("x/y").c_str())) << "one level only";
  EXPECT_TRUE(platform_make_dirs(at("x/y/z").c_str()));
  EXPECT_TRUE(platform_is_dir(at("x/y/z").c_str()));
  EXPECT_TRUE(platform_make_dirs(at("x/y/z").c_str()));
  EXPECT_FALSE(platform_make_dirs(at("f/g").c_str()));
  EXPECT_FALSE(platform_make_dirs(""));
  EXPECT_FALSE(platform_make_dirs(nullptr));

  struct Kind {
    std::string path;
    bool dir, file, exists;
  };
  // The /dev/null row exists yet is neither a folder nor a regular file, so existence cannot be
  // worked out from the other two answers.
  const Kind kKinds[] = {
      {at("d"), true, false, true},
      {at("f"), false, true, true},
      {at("missing"), false, false, false},
      {"/dev/null", false, false, true},
  };
  for (const Kind &k : kKinds) {
    EXPECT_EQ(platform_is_dir(k.path.c_str()), k.dir) << k.path;
    EXPECT_EQ(platform_is_regular_file(k.path.c_str()), k.file) << k.path;
    EXPECT_EQ(platform_file_exists(k.path.c_str()), k.exists) << k.path;
  }
  EXPECT_FALSE(platform_is_dir(nullptr));
  EXPECT_FALSE(platform_is_regular_file(nullptr));
}

TEST_F(Scratch, ListingIsSortedAndSkipsDots) {
  for (const char *n : {"b", "a", "B", "a.txt", ".hidden", "z10", "z9"}) write_text(at(n), n);
  ASSERT_TRUE(platform_make_dir(at("sub").c_str()));
  // A listing that descended into folders would report this name or its path as well.
  write_text(at("sub/inner"), "");
  std::vector<std::string> names;
  // Without captures the lambda converts to a plain function pointer, so the vector travels
  // through ctx. Storing std::string copies the name, and the result does not depend on how long
  // the pointer stays valid.
  const auto collect = [](const char *name, void *ctx) { static_cast<std::vector<std::string> *>(ctx)->push_back(name); };
  ASSERT_TRUE(platform_list_dir(dir_.c_str(), collect, &names));
  // Byte values decide: '.' is 0x2E, 'B' 0x42 and 'a' 0x61, so upper case precedes lower case. "a"
  // comes before "a.txt" as its prefix, and "z10" before "z9" because '1' is below '9'.
  const std::vector<std::string> want = {".hidden", "B", "a", "a.txt", "b", "sub", "z10", "z9"};
  EXPECT_EQ(names, want) << "byte order, \".\" and \"..\" left out, not recursive";
  names.clear();
  ASSERT_TRUE(platform_make_dir(at("empty").c_str()));
  // An empty folder is a success without callbacks, which sets it apart from the missing one
  // below. The callback only appends, hence the clear above.
  EXPECT_TRUE(platform_list_dir(at("empty").c_str(), collect, &names));
  EXPECT_TRUE(names.empty());
  EXPECT_FALSE(platform_list_dir(at("missing").c_str(), collect, &names));
  EXPECT_FALSE(platform_list_dir(at("a").c_str(), collect, &names)) << "a file is not listed";
  EXPECT_FALSE(platform_list_dir(nullptr, collect, &names));
  EXPECT_FALSE(platform_list_dir(dir_.c_str(), nullptr, &names));
}

// Sets or clears environment variables for one test and puts them back.
class Env : public ::testing::Test {
 protected:
  // A null value unsets the variable. Every change must go through here, since TearDown restores
  // only what was recorded.
  void set(const char *name, const char *value) {
    const char *old = std::getenv(name);
    // The old value is copied before the change, as setenv may invalidate the pointer from getenv.
    // The flag tells an unset variable from one set to an empty string.
    saved_.push_back({name, old ? old : "", old != nullptr});
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  void TearDown() override {
    // Newest first, because a variable set several times has one entry per call and only the
    // oldest holds the original. Set to A and then B, it has the entries original and A; restoring
    // forwards would leave A behind.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->had) setenv(it->name.c_str(), it->value.c_str(), 1);
      else unsetenv(it->name.c_str());
    }
  }
  struct Saved {
    std::string name, value;
    bool had;
  };
  std::vector<Saved> saved_;
};

TEST_F(Env, UserDataFolderFollowsTheBaseDirectoryRules) {
  struct Case {
    const char *xdg, *home, *want;  // want null: no folder
  };
  // An absolute XDG_DATA_HOME wins and loses its trailing slashes, except that the root stays "/".
  // A relative or empty one counts as unset and HOME decides; with HOME empty or unset too, the
  // call fails.
  const Case kCases[] = {
      {"/data/xdg", "/home/u", "/data/xdg"},
      {"/data/xdg///", "/home/u", "/data/xdg"},
      {"/", "/home/u", "/"},
      {"relative/xdg", "/home/u", "/home/u/.local/share"},
      {"", "/home/u", "/home/u/.local/share"},
      {nullptr, "/home/u", "/home/u/.local/share"},
      {nullptr, "/home/u/", "/home/u/.local/share"},
      {nullptr, "", nullptr},
      {nullptr, nullptr, nullptr},
      {"relative", nullptr, nullptr},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(std::string("XDG_DATA_HOME=") + (c.xdg ? c.xdg : "(unset)") + " HOME=" + (c.home ? c.home : "(unset)"));
    set("XDG_DATA_HOME", c.xdg);
    set("HOME", c.home);
    // The filler makes a call that reports success without writing fail the comparison. After a
    // refusal the buffer is not checked.
    char buf[256] = "untouched";
    const bool ok = platform_user_data_dir(buf, sizeof buf);
    EXPECT_EQ(ok, c.want != nullptr);
    if (c.want) EXPECT_STREQ(buf, c.want);
  }
  set("XDG_DATA_HOME", "/a/long/enough/folder");
  char tiny[8];
  EXPECT_FALSE(platform_user_data_dir(tiny, sizeof tiny)) << "a folder that does not fit is refused";
  // The folder has 21 characters, so 22 bytes hold it and its NUL with none to spare.
  char exact[22];
  EXPECT_TRUE(platform_user_data_dir(exact, sizeof exact));
  EXPECT_STREQ(exact, "/a/long/enough/folder");
  set("XDG_DATA_HOME", nullptr);
  set("HOME", "/home/u");
  // "/home/u/.local/share" has 20 characters and needs 21 bytes, so this buffer is one short. The
  // size rule covers the HOME branch as well.
  char home_tiny[20];
  EXPECT_FALSE(platform_user_data_dir(home_tiny, sizeof home_tiny));
  EXPECT_FALSE(platform_user_data_dir(nullptr, 64));
}

// Restores the working directory after a test that moves it.
class InDir : public Scratch {
 protected:
  void SetUp() override {
    Scratch::SetUp();
    ASSERT_NE(getcwd(old_, sizeof old_), nullptr);
  }
  void TearDown() override {
    // Goes back before the base class tears down, so that step does not run with the process
    // inside the scratch folder. The working directory belongs to the whole process and would
    // otherwise carry over into later tests.
    ASSERT_EQ(chdir(old_), 0);
    Scratch::TearDown();
  }
  char old_[4096];
};

TEST_F(InDir, FullPathIsLexicalAndJoinsTheWorkingDirectory) {
  ASSERT_TRUE(platform_make_dirs(at("w/sub").c_str()));
  ASSERT_TRUE(platform_change_dir(at("w").c_str()));
  char cwd[4096];
  // Expected paths are built from this answer and not from at("w"), because the two can differ
  // when the scratch path passes through a symbolic link.
  ASSERT_TRUE(platform_current_dir(cwd, sizeof cwd));
  const std::string w = cwd;  // the resolved form of the scratch folder
  struct Case {
    const char *in;
    std::string want;
  };
  // Only the text counts: in "/abs/./p/../q" the "." vanishes and ".." cancels "p", leaving
  // "/abs/q". For ".." alone the expected parent is w cut at its last slash.
  const Case kCases[] = {
      {"rom.sfc", w + "/rom.sfc"},
      {"./rom.sfc", w + "/rom.sfc"},
      {"sub/../rom.sfc", w + "/rom.sfc"},
      {"missing/dir/../x.sav", w + "/missing/x.sav"},  // need not exist
      {"sub//a///b/", w + "/sub/a/b"},
      {".", w},
      {"..", w.substr(0, w.rfind('/'))},
      {"/abs/./p/../q", "/abs/q"},
      {"/../../x", "/x"},  // never above the root
      {"/", "/"},
      {"//", "/"},
  };
  for (const Case &c : kCases) {
    char buf[1024] = "untouched";
    ASSERT_TRUE(platform_full_path(c.in, buf, sizeof buf)) << c.in;
    EXPECT_EQ(std::string(buf), c.want) << c.in;
  }
  char buf[16];
  EXPECT_FALSE(platform_full_path("", buf, sizeof buf));
  EXPECT_FALSE(platform_full_path(nullptr, buf, sizeof buf));
  EXPECT_FALSE(platform_full_path("/a/long/path/nam", buf, sizeof buf)) << "16 characters and the NUL do not fit 16";
  // Fifteen characters and the NUL fill the 16 bytes exactly.
  EXPECT_TRUE(platform_full_path("/a/long/path/na", buf, sizeof buf));
  EXPECT_STREQ(buf, "/a/long/path/na");
}

TEST_F(InDir, ChangingAndReadingTheWorkingDirectory) {
  ASSERT_TRUE(platform_make_dir(at("c").c_str()));
  ASSERT_TRUE(platform_change_dir(at("c").c_str()));
  char cwd[4096];
  ASSERT_TRUE(platform_current_dir(cwd, sizeof cwd));
  // Only the last component is compared, since the part before it may come back in resolved form.
  EXPECT_EQ(std::string(cwd).substr(std::string(cwd).rfind('/')), "/c");
  EXPECT_FALSE(platform_change_dir(at("missing").c_str()));
  EXPECT_FALSE(platform_change_dir(""));
  EXPECT_FALSE(platform_change_dir(nullptr));
  // Two bytes could hold only "/" and its NUL, and the process stands in a deeper folder.
  char tiny[2];
  EXPECT_FALSE(platform_current_dir(tiny, sizeof tiny));
}

TEST(Platform, ExecutablePathAndFolderAgree) {
  char path[4096], dir[4096];
  ASSERT_TRUE(platform_exe_path(path, sizeof path));
  ASSERT_TRUE(platform_exe_dir(dir, sizeof dir));
  const std::string p = path, d = dir;
  ASSERT_FALSE(d.empty());
  // The folder ends in its slash, so the path is the folder followed directly by the bare file
  // name; the checks below split it at d.size().
  EXPECT_EQ(d.back(), '/');
  EXPECT_EQ(p.compare(0, d.size(), d), 0) << p << " under " << d;
  // Ties the test to the name of its executable: renaming the build target breaks this line.
  EXPECT_EQ(p.substr(d.size()), "test_platform");
  EXPECT_TRUE(platform_is_regular_file(path));
  // Four bytes leave room for three characters, too few for a path ending in "test_platform". The
  // folder check also needs the test to run from a folder longer than that.
  char small[4];
  EXPECT_FALSE(platform_exe_path(small, sizeof small));
  EXPECT_FALSE(platform_exe_dir(small, sizeof small));
  EXPECT_FALSE(platform_exe_path(nullptr, 10));
  EXPECT_FALSE(platform_exe_dir(dir, 0));
}

TEST(Platform, MonotonicClockAdvances) {
  const uint64_t ns0 = platform_monotonic_ns();
  const uint64_t ms0 = platform_monotonic_ms();
  usleep(20000);
  const uint64_t ns1 = platform_monotonic_ns();
  const uint64_t ms1 = platform_monotonic_ms();
  // usleep takes microseconds and sleeps at least that long: 20,000 of them are 20,000,000 ns.
  EXPECT_GE(ns1 - ns0, 20000000u);
  // Whole milliseconds still differ by 20 or more, as 10.9 to 30.9 reads 10 to 30, so 19 leaves
  // one to spare.
  EXPECT_GE(ms1 - ms0, 19u);
  // The upper bound catches a wrong unit: in microseconds the difference would be at least 20,000.
  EXPECT_LT(ms1 - ms0, 5000u);
  // The two read the same clock: milliseconds are whole nanoseconds / 10^6.
  EXPECT_LE(ms0, ns1 / 1000000u);
  // ns0 was read first and ms1 last, so the order holds although the readings are taken at
  // different moments. A clock with a far-off starting point would break one of the two bounds.
  EXPECT_GE(ms1, ns0 / 1000000u);
}

}  // namespace
