// The deferred rebuild: the script run against a fake cmake (configure and
// build failures, a build that starts the new program), and the real
// relaunch from a forked "launcher" that the script must outlive: it may
// build only once that process has ended.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/codegen/codegen_host.h"
#include "launcher/entry/launcher_entry.h"
#include "support/child_process.h"
#include "tests/host/codegen/codegen_fixture.h"

namespace codegen_test {
namespace {

// Runs argv with descriptor 3 on /dev/null (nothing to wait for) and both
// output streams into `output`; the exit status, -1 when it did not exit.
int run_script(const std::vector<std::string> &argv, const std::string &output) {
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDONLY);
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Status 120 means the streams could not be set up and 121 that the exec failed. Both differ
    // from the 0 and 1 the table expects of the script, so a broken run is not taken for a script
    // result.
    if (null < 0 || out < 0 || dup2(null, 3) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(120);
    std::vector<char *> args;
    // execv wants pointers to non-const char but does not write through them, so the cast is
    // harmless. The list must end with a null pointer.
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(121);
  }
  int status = 0;
  // A failed fork, a failed wait and a death by signal all come back as -1, which no row expects.
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> lines(const std::string &path) { return testsupport::lines_of(testsupport::read_text(path)); }

// A file that cannot be examined counts as dated 0, so a check that it is newer than some moment
// fails when it is missing.
time_t mtime(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

// 86400 seconds are one day. Entry 0 is the access time and entry 1 the modification time; both
// are set to the same moment.
void date_in_a_day(const std::string &path) {
  timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec += 86400;
  times[1] = times[0];
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

class CodegenRebuild : public CodegenTest {
 protected:
  void SetUp() override {
    CodegenTest::SetUp();
    // Without a complete base fixture there is no tree to apply, so a fatal failure there ends the
    // set-up here.
    if (HasFatalFailure()) return;
    ZazuroLauncherCSpec spec;
    ASSERT_TRUE(apply(&spec));
    char err[256] = {};
    testing::internal::CaptureStderr();
    // The rebuild step only schedules: it writes the script, returns its path in script_ and
    // leaves the build to a later run of that script. The tests below start from this state.
    ASSERT_EQ(host_rebuild_game("ignored", script_, sizeof script_, err, sizeof err, nullptr, nullptr), 1) << err;
    testing::internal::GetCapturedStderr();
  }
  void TearDown() override {
    // The stored path is a global that the tests overwrite, so it is emptied to keep one test's
    // relaunch target out of the next.
    g_last_relaunch_exe[0] = '\0';
    CodegenTest::TearDown();
  }
  // What the fake cmake was called with.
  std::vector<std::string> calls() const { return lines(tools_ + "/calls"); }
  // The recorded arguments are compared as one string joined by blanks, so a changed order of
  // options breaks the tests just as a changed value does.
  std::string configure_call() const {
    return "-S " + root_ + " -B " + build_dir() + " -G Ninja -DCMAKE_BUILD_TYPE=Release";
  }
  std::string build_call() const { return "--build " + build_dir() + " --target fakegame_target --parallel"; }
  // The display name contains $(touch pwned). If a shell ever evaluated it, the file would appear
  // in that shell's working folder, hence the look into each folder a step might run in.
  void no_command_ran_from_a_name() const {
    for (const std::string &folder : {dir_, root_, tools_, build_dir()})
      EXPECT_FALSE(fs::exists(folder + "/pwned")) << folder;
  }

  char script_[512] = {};
};

TEST_F(CodegenRebuild, TheScriptIsWrittenWholeAndReceivesEveryValueAsAnArgument) {
  EXPECT_EQ(std::string(script_), build_dir() + "/zazuro_deferred_rebuild.sh");
  EXPECT_EQ(testsupport::read_text(script_), kestrune_codegen_helper_script());
  struct stat st;
  ASSERT_EQ(stat(script_, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  // The positions matter, because the script receives these as numbered arguments: from index 2 on
  // cmake, build folder, program, project root, target and display name. The last element is empty
  // here but still has to be passed.
  const std::vector<std::string> want = {"/bin/sh",         script_, tools_ + "/cmake", build_dir(),
                                         build_dir() + "/fakegame", root_,   "fakegame_target",
                                         "Orvandel $(touch pwned) \"q\" 'p' %s", ""};
  EXPECT_EQ(kestrune_codegen_helper_argv(script_), want);
  // Nothing of this project reaches the fixed text.
  EXPECT_EQ(std::string(kestrune_codegen_helper_script()).find(root_), std::string::npos);
  // The project's values may come in as arguments only; a name pasted into the text would become
  // shell code.
  EXPECT_EQ(std::string(kestrune_codegen_helper_script()).find("fakegame"), std::string::npos);
}

TEST_F(CodegenRebuild, ScriptOutcomesByTable) {
  const struct Row {
    const char *what;
    // An existing cache makes the script skip the configure step, which is how the build-failure
    // row reaches the build without a configure call.
    bool cache;  // CMakeCache.txt there before the run
    const char *fail;  // a file that makes the fake cmake fail, or null
    int status;
    const char *says;  // in the output
    bool configured, built, started;
  } rows[] = {
      {"configure fails", false, "fail_configure", 1, "Configure failed. Fix the errors above, then retry.", true,
       false, false},
      {"build fails", true, "fail_build", 1, "Build failed. Fix the errors above, then rebuild manually.", false,
       true, false},
      {"configures, builds and starts the program", false, nullptr, 0, "Building...", true, true, true},
      {"a configured tree only builds", true, nullptr, 0, "Building...", false, true, true},
  };
  // The fake cmake insists on this file as proof that the launcher has ended. No launcher takes
  // part in this test, so it is there from the start.
  ASSERT_TRUE(testsupport::write_text(tools_ + "/parent_gone", ""));
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    // The rows share these folders, so traces of the row before must go. Removing a file that does
    // not exist is no error.
    for (const char *name : {"calls", "started", "fail_configure", "fail_build"}) fs::remove(tools_ + "/" + name);
    fs::remove(build_dir() + "/CMakeCache.txt");
    // A program left over from an earlier row could otherwise be started without having been
    // built.
    fs::remove(build_dir() + "/fakegame");
    fs::remove(log_path());
    if (row.cache) {
      ASSERT_TRUE(testsupport::write_text(build_dir() + "/CMakeCache.txt", ""));
    }
    if (row.fail) {
      ASSERT_TRUE(testsupport::write_text(tools_ + "/" + row.fail, ""));
    }
    const std::string output = at("script.out");
    EXPECT_EQ(run_script(kestrune_codegen_helper_argv(script_), output), row.status);
    const std::string said = testsupport::read_text(output);
    EXPECT_NE(said.find(row.says), std::string::npos) << said;
    // The whole list is compared, so a failed configure also has to prevent the build call.
    std::vector<std::string> want_calls;
    if (row.configured) want_calls.push_back(configure_call());
    if (row.built) want_calls.push_back(build_call());
    EXPECT_EQ(calls(), want_calls);
    // The build's output, failing or not, is kept in the log and shown.
    if (row.built) {
      const std::string build_says = row.fail ? "error: boom" : "linked";
      EXPECT_NE(testsupport::read_text(log_path()).find(build_says), std::string::npos);
      EXPECT_NE(said.find(build_says), std::string::npos);
    } else {
      // The log belongs to the build step; a run that stops at the configure step leaves none.
      EXPECT_FALSE(fs::exists(log_path()));
    }
    EXPECT_EQ(fs::exists(tools_ + "/started"), row.started);
    if (row.started) {
      // The program records its working folder first and then its argument, so this checks that it
      // starts in the project root with --launcher.
      EXPECT_EQ(lines(tools_ + "/started"), (std::vector<std::string>{root_, "--launcher"}));
    }
  }
  // One look after the loop is enough, since no row removes such a file.
  no_command_ran_from_a_name();
}

// Global because an atexit handler takes no arguments. It is constructed before the handler is
// registered, so the handler runs before the string is destroyed.
std::string s_parent_gone;

// The last thing the "launcher" does before it ends, after a pause: if the
// script did not wait for the end, the fake cmake finds no such file.
void mark_parent_gone() {
  const timespec pause = {0, 300 * 1000 * 1000};
  nanosleep(&pause, nullptr);
  testsupport::write_text(s_parent_gone, "");
}

TEST_F(CodegenRebuild, RelaunchStartsTheScriptWhichWaitsForTheLauncherToEnd) {
  // Dated in the future: touched before the first configure, except in the
  // build folder.
  put("zazuro/future.cfg", "x");
  date_in_a_day(root_ + "/zazuro/future.cfg");
  ASSERT_TRUE(testsupport::write_text(build_dir() + "/future.o", "x"));
  date_in_a_day(build_dir() + "/future.o");
  // One hour ahead separates the two cases: a file touched now lies below it, one still dated a
  // day ahead lies 23 hours above.
  const time_t later = time(nullptr) + 3600;

  s_parent_gone = tools_ + "/parent_gone";
  const std::string script = script_;
  const testsupport::ChildResult child = testsupport::run_in_child(
      [&]() -> int {
        // The working folder decides where rom.cfg lands, and the script inherits the reopened
        // stdout, so its messages end up in launcher.out. Status 100 marks a failed set-up.
        if (chdir(dir_.c_str()) != 0 || !std::freopen(at("launcher.out").c_str(), "w", stdout)) return 100;
        // The handler runs only on a normal exit, so the relaunch has to end the process through
        // exit() for the fake cmake to find its file.
        std::atexit(mark_parent_gone);
        // The stored path equals the scheduled script's, which selects the deferred rebuild;
        // another path is started as a program, as the next test shows.
        std::snprintf(g_last_relaunch_exe, sizeof g_last_relaunch_exe, "%s", script.c_str());
        kestrune_codegen_host_relaunch_or_exit("/roms/my game.sfc");
      },
      30, at("launcher.err"));
  ASSERT_TRUE(child.finished);
  EXPECT_EQ(child.exit_status, 0) << child.err;
  EXPECT_NE(child.err.find("kestrune-codegen: starting deferred rebuild helper\n"), std::string::npos) << child.err;
  EXPECT_EQ(testsupport::read_text(at("rom.cfg")), "/roms/my game.sfc\n");
  // Read once the launcher has ended and without waiting for the script, so the dates must be put
  // right before the launcher exits.
  EXPECT_LT(mtime(root_ + "/zazuro/future.cfg"), later);
  EXPECT_GT(mtime(build_dir() + "/future.o"), later);

  // The script outlives the child, so its end has to be waited for. Starting the program is its
  // last step, after which the calls and the log are complete.
  ASSERT_TRUE(wait_for_file(tools_ + "/started", 30)) << testsupport::read_text(at("launcher.out"));
  EXPECT_EQ(lines(tools_ + "/started"), (std::vector<std::string>{root_, "--launcher"}));
  // No CMakeCache.txt was placed in the build folder, so both steps are expected, each once.
  EXPECT_EQ(calls(), (std::vector<std::string>{configure_call(), build_call()}));
  EXPECT_NE(testsupport::read_text(log_path()).find("linked\n"), std::string::npos);
  const std::string shown = testsupport::read_text(at("launcher.out"));
  // The display name must appear literally, with its %s and $(...) unchanged, which fails if it is
  // used as a format or evaluated by the shell.
  for (const char *line : {"Waiting for Orvandel $(touch pwned) \"q\" 'p' %s to exit...\n", "Configuring...\n",
                           "Building...\n", "linked\n", "Starting Orvandel $(touch pwned) \"q\" 'p' %s...\n"})
    EXPECT_NE(shown.find(line), std::string::npos) << line << "\n" << shown;
  no_command_ran_from_a_name();
}

TEST_F(CodegenRebuild, RelaunchOfANamedProgramStartsItWithLauncherInTheRoot) {
  // SetUp has already scheduled a script; the reset drops it so that the stored path is treated as
  // an ordinary program.
  kestrune_codegen_host_reset();
  ZazuroLauncherCSpec spec;
  ASSERT_TRUE(apply(&spec));  // a fresh apply: no script scheduled
  const std::string program = tools_ + "/fakegame";
  const testsupport::ChildResult child = testsupport::run_in_child(
      [&]() -> int {
        if (chdir(dir_.c_str()) != 0) return 100;
        std::snprintf(g_last_relaunch_exe, sizeof g_last_relaunch_exe, "%s", program.c_str());
        kestrune_codegen_host_relaunch_or_exit("");
      },
      30, at("launcher.err"));
  ASSERT_TRUE(child.finished);
  EXPECT_EQ(child.exit_status, 0) << child.err;
  EXPECT_NE(child.err.find("kestrune-codegen: relaunching " + program + "\n"), std::string::npos) << child.err;
  ASSERT_TRUE(wait_for_file(tools_ + "/started", 30));
  EXPECT_EQ(lines(tools_ + "/started"), (std::vector<std::string>{root_, "--launcher"}));
  EXPECT_FALSE(fs::exists(at("rom.cfg")));  // no ROM, no "rom.cfg"
}

TEST_F(CodegenRebuild, RelaunchFailuresEndWithStatusOne) {
  // In this style googletest starts the test binary again for each death test and runs this test
  // from its beginning, so SetUp and the lines before EXPECT_EXIT are executed in that child as
  // well.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  kestrune_codegen_host_reset();
  ZazuroLauncherCSpec spec;
  ASSERT_TRUE(apply(&spec));
  const struct Row {
    const char *what;
    std::string stored;
    // Matched as a regular expression: [^\n]* stands for the folder, which differs from run to
    // run.
    const char *says;
  } rows[] = {
      {"no stored path", "", "kestrune-codegen: relaunch requested but no path\n"},
      {"a program that is not there", at("nope"), "kestrune-codegen: could not start [^\n]*/nope\n"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    std::snprintf(g_last_relaunch_exe, sizeof g_last_relaunch_exe, "%s", row.stored.c_str());
    EXPECT_EXIT(kestrune_codegen_host_relaunch_or_exit(""), testing::ExitedWithCode(1), row.says);
  }
}

}  // namespace
}  // namespace codegen_test
