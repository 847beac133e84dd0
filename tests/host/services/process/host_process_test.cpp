// The host's process services: switch look-up with the game's prefix, the
// executable-path functions (through the override, which stands for any
// install location), absolute paths, directory creation, the clock, the
// fatal exit and the working-directory anchoring.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/crash/host_report.h"
#include "host/services/process/host_process.h"
#include "host/services/state/host_state.h"
#include "platform/posix/platform.h"
#include "runtime/rtl/game_host_descriptor.h"
#include "support/test_support.h"

namespace {

// Checks the host's process functions against real folders, the process's own working directory
// and its own environment. Several cases walk a table: a row sets up the state it needs, calls the
// function and compares the result with the row. The HostProcess fixture supplies a scratch folder
// and remembers the state that cases overwrite, so a case may change directory, point g_game at a
// local descriptor or replace the executable path and leave the clean-up to TearDown. Output
// buffers start with marker text, which tells a buffer emptied on failure from one left alone.
bool file_exists(const std::string &p) {
  struct stat st {};
  // A folder counts as existing too, which the directory and anchoring cases rely on.
  return stat(p.c_str(), &st) == 0;
}

// A failed ASSERT_NE returns from this helper alone: the failure is recorded, but the calling test
// goes on.
void touch(const std::string &p) {
  FILE *f = std::fopen(p.c_str(), "wb");
  ASSERT_NE(f, nullptr) << p;
  std::fclose(f);
}

std::string cwd() {
  char buf[4096];
  EXPECT_NE(getcwd(buf, sizeof buf), nullptr);
  return buf;
}

// Scratch folder, working directory, executable override, descriptor and
// environment all put back after each test.
class HostProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::make_temp_dir();
    ASSERT_FALSE(dir_.empty());
    char real[4096];
    // Resolved because the temporary folder may lie behind a symbolic link; getcwd reports the
    // resolved path, and comparisons of cwd() with at() would then fail.
    ASSERT_NE(realpath(dir_.c_str(), real), nullptr);
    dir_ = real;
    old_cwd_ = cwd();
    old_game_ = g_game;
  }
  void TearDown() override {
    // Leaves the scratch folder before it is deleted: the next SetUp calls cwd(), and getcwd fails
    // in a deleted directory.
    ASSERT_EQ(chdir(old_cwd_.c_str()), 0);
    // An empty override sends the path functions back to the process's own path.
    g_exe_path_override[0] = 0;
    g_game = old_game_;
    for (const std::string &n : env_) unsetenv(n.c_str());
    // Write permission comes back first, since rm cannot delete entries inside a folder left at
    // mode 0555.
    std::system(("chmod -R u+w '" + dir_ + "' && rm -rf '" + dir_ + "'").c_str());
  }
  // Notes the name so that TearDown unsets it; a name noted twice does no harm.
  void set_env(const char *name, const char *value) {
    env_.push_back(name);
    setenv(name, value, 1);
  }
  // An empty name would give the folder with a trailing slash, so callers that mean the scratch
  // folder itself use dir_.
  std::string at(const std::string &name) const { return dir_ + "/" + name; }
  std::string dir_, old_cwd_;
  // Putting this back also drops a pointer to a test's local descriptor, which is gone once the
  // test body returns.
  const GameHostDescriptor *old_game_ = nullptr;
  std::vector<std::string> env_;
};

TEST_F(HostProcess, HostSwitchesTryTheHostNameThenTheGamePrefix) {
  set_env("KESTRUNE_HPT_BOTH", "host");
  set_env("QELT_HPT_BOTH", "game");
  set_env("QELT_HPT_GAME", "game");
  // An empty value counts as not set: the host name is skipped here and the game's value is found.
  set_env("KESTRUNE_HPT_EMPTY", "");
  set_env("QELT_HPT_EMPTY", "game");
  set_env("QELT_HPT_GAME_EMPTY", "");
  GameHostDescriptor d{};
  d.env_prefix = "QELT";
  struct Case {
    const char *prefix;  // the descriptor's, or null for no descriptor prefix
    const char *name;
    const char *want;
  };
  // A null or empty prefix leaves just the host name to try, so HPT_GAME is not found while
  // HPT_BOTH still gives "host".
  const Case kCases[] = {
      {"QELT", "HPT_BOTH", "host"},  {"QELT", "HPT_GAME", "game"},   {"QELT", "HPT_EMPTY", "game"},
      {"QELT", "HPT_GAME_EMPTY", nullptr}, {"QELT", "HPT_NONE", nullptr}, {"", "HPT_GAME", nullptr},
      {nullptr, "HPT_GAME", nullptr}, {nullptr, "HPT_BOTH", "host"},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(std::string(c.prefix ? c.prefix : "(null)") + " " + c.name);
    d.env_prefix = c.prefix;
    g_game = &d;
    const char *v = HostGetenv(c.name);
    if (c.want) {
      ASSERT_NE(v, nullptr);
      EXPECT_STREQ(v, c.want);
    } else {
      // The value is streamed only when the check fails, and then it is not null.
      EXPECT_EQ(v, nullptr) << v;
    }
  }
  // Each joined name is cut to 95 characters.
  const std::string tail(95 - 9, 'N');
  set_env(("KESTRUNE_" + tail).c_str(), "cut");
  // "KESTRUNE_" takes 9 characters and the tail 86, which makes 95. With "XYZ" the joined name has
  // 98, the last three are cut, and the look-up lands on the variable set above.
  EXPECT_STREQ(HostGetenv((tail + "XYZ").c_str()), "cut");
  g_game = nullptr;
  EXPECT_STREQ(HostGetenv("HPT_BOTH"), "host") << "no descriptor: only the host name";
  EXPECT_EQ(HostGetenv("HPT_GAME"), nullptr);
  EXPECT_EQ(HostGetenv(nullptr), nullptr);
}

TEST_F(HostProcess, ExecutablePathsFollowTheOverride) {
  struct Case {
    const char *exe;
    const char *basename;  // null: fails
    const char *dir_path;  // of "config.ini"; null: fails
  };
  // The last separator of either kind splits the path and stays with the directory. An ending of
  // ".exe" is dropped in upper or lower case. A path that starts with a dot yields no directory
  // even when it names a folder, as "./bin/orvandel" shows, though its base name still works.
  const Case kCases[] = {
      {"/opt/kestrune/orvandel", "orvandel", "/opt/kestrune/config.ini"},
      {"/opt/kestrune/Orvandel.EXE", "Orvandel", "/opt/kestrune/config.ini"},
      {"C:\\Games\\Qel\\qel.exe", "qel", "C:\\Games\\Qel\\config.ini"},
      {"/mixed\\sep/qel.exe", "qel", "/mixed\\sep/config.ini"},
      {"/x/.exe", ".exe", "/x/config.ini"},  // four characters keep their ".exe"
      {"/x/a.exe.bak", "a.exe.bak", "/x/config.ini"},
      {"orvandel", "orvandel", nullptr},  // no separator
      {"./orvandel", "orvandel", nullptr},
      {".\\orvandel", "orvandel", nullptr},
      {"./bin/orvandel", "orvandel", nullptr},
      {"/x/", nullptr, "/x/config.ini"},  // no file name
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.exe);
    kestrune_set_exe_path(c.exe);
    char buf[256] = "untouched";
    ASSERT_EQ(kestrune_exe_path(buf, sizeof buf), 1);
    EXPECT_STREQ(buf, c.exe);
    std::strcpy(buf, "untouched");
    EXPECT_EQ(kestrune_exe_basename(buf, sizeof buf), c.basename ? 1 : 0);
    EXPECT_STREQ(buf, c.basename ? c.basename : "");
    std::strcpy(buf, "untouched");
    EXPECT_EQ(kestrune_exe_dir_path("config.ini", buf, sizeof buf), c.dir_path ? 1 : 0);
    EXPECT_STREQ(buf, c.dir_path ? c.dir_path : "") << "the buffer is left empty on failure";
  }
  kestrune_set_exe_path("/opt/k/orvandel");
  kestrune_set_exe_path("");
  char buf[64];
  ASSERT_EQ(kestrune_exe_path(buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "/opt/k/orvandel") << "an empty path does not replace the override";
  // The override has 15 characters and needs 16 bytes with its terminator, so 10 bytes fail, and
  // the result is an empty string rather than a cut path.
  char small[10] = "untouched";
  EXPECT_EQ(kestrune_exe_path(small, sizeof small), 0);
  EXPECT_STREQ(small, "");
  std::strcpy(small, "untouched");
  EXPECT_EQ(kestrune_exe_dir_path("config.ini", small, sizeof small), 0);
  EXPECT_STREQ(small, "");
  // sizeof counts the literal's terminator, so these 18 bytes are the smallest buffer that fits;
  // an off-by-one in the size check would show here.
  char exact[sizeof "/opt/k/config.ini"];
  EXPECT_EQ(kestrune_exe_dir_path("config.ini", exact, sizeof exact), 1);
  EXPECT_EQ(kestrune_exe_dir_path(nullptr, buf, sizeof buf), 0);
  // This path has 1,110 characters. The setter shortens what is too long, whereas the getters
  // above fail.
  const std::string long_path = "/" + std::string(1100, 'p') + "/orvandel";
  kestrune_set_exe_path(long_path.c_str());
  EXPECT_EQ(std::strlen(g_exe_path_override), 1023u) << "cut to 1,023 characters";
}

TEST_F(HostProcess, ExecutablePathsOfTheProcessItself) {
  // Cleared directly, because kestrune_set_exe_path ignores an empty path.
  g_exe_path_override[0] = 0;
  char path[4096], base[256], dir[4096];
  ASSERT_EQ(kestrune_exe_path(path, sizeof path), 1);
  char link[4096];
  // readlink writes no terminator, so one byte is held back for the zero stored below.
  const ssize_t n = readlink("/proc/self/exe", link, sizeof link - 1);
  ASSERT_GT(n, 0);
  link[n] = 0;
  EXPECT_STREQ(path, link);
  ASSERT_EQ(kestrune_exe_basename(base, sizeof base), 1);
  // The name of the test program itself; renaming its build target means changing this case.
  EXPECT_STREQ(base, "test_host");
  // Joining the program's own name to its directory must give the full path back.
  ASSERT_EQ(kestrune_exe_dir_path("test_host", dir, sizeof dir), 1);
  EXPECT_STREQ(dir, path);
}

TEST_F(HostProcess, AbsolutePathsAreLexical) {
  // Relative inputs are joined to the working directory, so at() can state the expected results.
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  struct Case {
    const char *in;
    std::string want;  // empty: fails
  };
  // Nothing named "not" exists in the scratch folder, so the ".." can be resolved from the text
  // alone, without asking the file system.
  const Case kCases[] = {
      {"rom.sfc", at("rom.sfc")},
      {"not/yet/../there.sav", at("not/there.sav")},
      {"/abs/./x", "/abs/x"},
      {"", ""},
  };
  for (const Case &c : kCases) {
    char buf[1024] = "untouched";
    EXPECT_EQ(kestrune_abspath(c.in, buf, sizeof buf), c.want.empty() ? 0 : 1) << c.in;
    EXPECT_EQ(std::string(buf), c.want) << c.in;
  }
  char buf[8] = "untouch";
  EXPECT_EQ(kestrune_abspath(nullptr, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  std::strcpy(buf, "untouch");
  // Nine characters need 10 bytes, and the buffer has 8.
  EXPECT_EQ(kestrune_abspath("/abcdefgh", buf, sizeof buf), 0) << "does not fit";
  EXPECT_STREQ(buf, "");
  const std::string huge = "/" + std::string(1030, 'h');
  // Larger than the 1,031-character input, so the failure cannot come from the caller's buffer.
  char big[2048];
  EXPECT_EQ(kestrune_abspath(huge.c_str(), big, sizeof big), 0) << "over the 1,024-character work buffer";
}

TEST_F(HostProcess, DirectoriesOneLevelOrAll) {
  EXPECT_EQ(MkDir(at("one").c_str()), 0);
  EXPECT_NE(MkDir(at("one").c_str()), 0) << "one level: an existing directory is the platform's failure";
  // The parent "a" does not exist yet, and MkDir does not create it.
  EXPECT_NE(MkDir(at("a/b").c_str()), 0);
  EXPECT_NE(MkDir(""), 0);
  EXPECT_EQ(MkDirs(at("a/b/c").c_str()), 0);
  EXPECT_TRUE(file_exists(at("a/b/c")));
  EXPECT_EQ(MkDirs(at("a/b/c").c_str()), 0) << "all levels: existing is fine";
  touch(at("file"));
  // A plain file stands where a folder is needed, so the path cannot be completed.
  EXPECT_NE(MkDirs(at("file/sub").c_str()), 0);
  EXPECT_NE(MkDirs(nullptr), 0);
}

TEST_F(HostProcess, MonotonicSecondsAdvanceWithTheClock) {
  const double s0 = MonotonicSeconds();
  // The readings are taken in the order s0, ns0, s1, ns1. On one shared clock s0 cannot exceed
  // ns1, nor ns0 exceed s1; a clock with another starting point would break one of the two checks
  // below.
  const uint64_t ns0 = platform_monotonic_ns();
  usleep(30000);
  const double s1 = MonotonicSeconds();
  const uint64_t ns1 = platform_monotonic_ns();
  EXPECT_GE(s1 - s0, 0.030);
  // A loose limit, so that a busy machine does not fail the test.
  EXPECT_LT(s1 - s0, 5.0);
  EXPECT_LE(s0, double(ns1) / 1e9) << "the same clock as the platform's";
  EXPECT_GE(s1, double(ns0) / 1e9 - 1e-6);
}

// EXPECT_EXIT runs its statement in a child process, so the exit handler registered there does not
// reach the test program. The pattern also fixes the order: breadcrumb, printed error, exit
// handler.
TEST_F(HostProcess, DieEndsTheProcessWithStatusOne) {
  // The crash report holds the message (and shows it as a breadcrumb) before
  // it is printed, and still holds it when the exit handlers run.
  EXPECT_EXIT(
      {
        std::atexit([] { std::fprintf(stderr, "has_fatal=%d\n", host_report_has_fatal()); });
        Die("unable to %s", "load rom");
      },
      ::testing::ExitedWithCode(1), "FATAL: unable to load rom\n.*Error: unable to load rom\nhas_fatal=1\n$");
  const std::string long_text(600, 'z');
  // The message is cut to 511 characters: the pattern wants the line to end right after the 511th
  // of the 600.
  EXPECT_EXIT(Die("%s", long_text.c_str()), ::testing::ExitedWithCode(1), "Error: z{511}\n$");
}

TEST_F(HostProcess, AnchoringMovesToAWritableExecutableDirectory) {
  ASSERT_EQ(MkDirs(at("install").c_str()), 0);
  ASSERT_EQ(MkDirs(at("elsewhere").c_str()), 0);
  ASSERT_EQ(chdir(at("elsewhere").c_str()), 0);
  // No file of this name is created; the directory part is what counts.
  kestrune_set_exe_path(at("install/orvandel").c_str());
  testing::internal::CaptureStdout();
  EXPECT_EQ(kestrune_anchor_to_exe_dir(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Launcher] Config/saves anchored to '" + at("install/") + "'.\n");
  EXPECT_EQ(cwd(), at("install"));
  EXPECT_FALSE(file_exists(at("install/.kestrune_write_probe"))) << "the probe is removed";

  // Relative or separator-less executable paths are declined silently.
  ASSERT_EQ(chdir(at("elsewhere").c_str()), 0);
  for (const char *exe : {"./orvandel", "orvandel"}) {
    kestrune_set_exe_path(exe);
    testing::internal::CaptureStdout();
    EXPECT_EQ(kestrune_anchor_to_exe_dir(), 0) << exe;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << exe;
    EXPECT_EQ(cwd(), at("elsewhere"));
  }

  // A folder that does not exist gets the same notice as one that refuses writes, unlike the
  // silent cases above.
  kestrune_set_exe_path(at("missing/orvandel").c_str());
  testing::internal::CaptureStdout();
  EXPECT_EQ(kestrune_anchor_to_exe_dir(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[Launcher] Executable directory '" + at("missing/") +
                "' is not writable; config and saves stay in the current directory.\n");
  EXPECT_EQ(cwd(), at("elsewhere"));
}

TEST_F(HostProcess, AReadOnlyExecutableDirectoryIsDeclined) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  ASSERT_EQ(MkDirs(at("ro").c_str()), 0);
  // Mode 0555 still allows entering the folder, so a chdir would succeed; it is the write probe
  // that has to decline it.
  ASSERT_EQ(chmod(at("ro").c_str(), 0555), 0);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  kestrune_set_exe_path(at("ro/orvandel").c_str());
  testing::internal::CaptureStdout();
  EXPECT_EQ(kestrune_anchor_to_exe_dir(), 0);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("is not writable"), std::string::npos);
  EXPECT_EQ(cwd(), dir_);
}

TEST_F(HostProcess, SwitchDirectorySearchesTwoLevelsUpForConfig) {
  ASSERT_EQ(MkDirs(at("a/b/c").c_str()), 0);
  struct Case {
    const char *config_in;  // folder (below the scratch folder) holding config.ini
    const char *start;
    const char *end;
    bool announced;
  };
  const Case kCases[] = {
      {"a/b/c", "a/b/c", "a/b/c", false},  // already here
      {"a/b", "a/b/c", "a/b", true},        // parent
      {"a", "a/b/c", "a", true},            // grandparent
      {"", "a/b/c", "a/b/c", false},        // three levels up: not searched
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.config_in);
    const std::string config = std::string(*c.config_in ? at(c.config_in) : dir_) + "/config.ini";
    touch(config);
    // Needed for each row, since SwitchDirectory may have moved the process in the row before.
    ASSERT_EQ(chdir(at(c.start).c_str()), 0);
    testing::internal::CaptureStdout();
    SwitchDirectory();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(cwd(), at(c.end));
    EXPECT_EQ(out, c.announced ? "Found config.ini in " + at(c.end) + "\n" : "");
    // A config.ini left behind would be found first by the later rows, whose own file lies higher
    // up.
    std::remove(config.c_str());
  }
}

}  // namespace
