// Child programs started from an argument vector: what they print, how they
// exit, where they run, and that every argument arrives as given.
#include "platform/posix/platform_spawn.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch_dir.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Each case hands an argument vector and PlatformSpawnOptions to platform_spawn and checks the
// PlatformSpawnResult, often row by row from a table. Waited runs are judged by their captured
// output and exit code, unwaited ones by a file that wait_for_text polls for. Those children write
// out.part and rename it, so the poll never meets a half-written file. The waitpid(-1) checks
// cover every child of this process, so a case must reap what it starts.
class PlatformSpawn : public testsupport::ScratchDir {
 protected:
  // pwd -P prints a path with its links resolved, so the expected folder has to be resolved too.
  std::string real_dir() const { return fs::canonical(dir_).string(); }
  // Waits up to five seconds for a file a child writes.
  std::string wait_for_text(const std::string &path) const {
    for (int i = 0; i < 500 && !fs::exists(path); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return testsupport::read_text(path);
  }
};

// The child echoes its arguments one per line; the shell only reads them,
// it never builds the command.
const char *const kEcho = "printf '%s\\n' \"$@\"";

TEST_F(PlatformSpawn, WaitedRuns) {
  // Several of these would create a file named pwned if a shell evaluated them, which the end of
  // the test looks for. The empty string would vanish and "two words" would split if the arguments
  // were joined into one command line.
  const std::string tricky[] = {
      "two words", "'single'", "\"double\"", "$(touch pwned)", "`touch pwned`", "a;touch pwned",
      "*",         "",         "-n",         "line\nbreak"};
  std::string echoed;
  // After -c and the script, sh takes the next word as $0, so the extra "sh" fills that place and
  // the tricky arguments start at $1.
  std::vector<std::string> echo = {"sh", "-c", kEcho, "sh"};
  for (const std::string &a : tricky) {
    echo.push_back(a);
    echoed += a + "\n";
  }
  const std::string not_executable = at("plain.txt");
  // Written as a script but not made executable; its row expects the same report as for a missing
  // program.
  ASSERT_TRUE(testsupport::write_text(not_executable, "#!/bin/sh\necho hi\n"));

  // A child killed by a signal still counts as started, with exit code -1. Exit code 127 is what
  // shells use for a command not found, so that row expects not_found and not started even though
  // /bin/sh itself ran, and the code is still reported.
  struct Row {
    const char *what;
    std::vector<std::string> argv;
    bool search_path;
    bool in_dir;  // run in the scratch folder
    bool started, not_found;
    int exit_code;
    std::string output;  // "@dir" stands for the scratch folder's real path and a line end
  } rows[] = {
      {"output captured", {"/bin/sh", "-c", "printf 'hello\\nworld'"}, false, false, true, false, 0, "hello\nworld"},
      {"found on PATH", {"sh", "-c", "printf found"}, true, false, true, false, 0, "found"},
      {"exit code", {"/bin/sh", "-c", "printf partial; exit 3"}, false, false, true, false, 3, "partial"},
      {"killed by a signal", {"/bin/sh", "-c", "kill -9 $$"}, false, false, true, false, -1, ""},
      {"working folder", {"/bin/sh", "-c", "pwd -P"}, false, true, true, false, 0, "@dir"},
      {"arguments arrive one each", echo, true, false, true, false, 0, echoed},
      {"missing program on PATH", {"no-such-program-here"}, true, false, false, true, -1, ""},
      {"missing program by path", {"/no/such/program"}, false, false, false, true, -1, ""},
      {"not executable", {not_executable}, false, false, false, true, -1, ""},
      {"exit code 127 from the child", {"/bin/sh", "-c", "exit 127"}, false, false, false, true, 127, ""},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    PlatformSpawnOptions options;
    options.search_path = r.search_path;
    options.capture_output = true;
    if (r.in_dir) options.working_dir = dir_.c_str();
    PlatformSpawnResult result;
    EXPECT_EQ(platform_spawn(r.argv, options, &result), r.started);
    EXPECT_EQ(result.started, r.started);
    EXPECT_EQ(result.not_found, r.not_found);
    EXPECT_EQ(result.exit_code, r.exit_code);
    EXPECT_EQ(result.output, r.output == "@dir" ? real_dir() + "\n" : r.output);
  }
  // Both folders are checked because the child ran in the current one, while other rows use the
  // scratch folder.
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(fs::exists(at("pwned")));
}

TEST_F(PlatformSpawn, AFailedStartTellsWhy) {
  PlatformSpawnResult result;
  PlatformSpawnOptions by_path;
  by_path.search_path = false;
  EXPECT_FALSE(platform_spawn({"/no/such/program"}, by_path, &result));
  EXPECT_EQ(result.error, ENOENT);
  // An empty vector names no program and is reported as not found.
  EXPECT_FALSE(platform_spawn({}, PlatformSpawnOptions(), &result));
  EXPECT_TRUE(result.not_found);
  // A working folder that does not exist stops the program before it runs.
  PlatformSpawnOptions nowhere;
  // /bin/true can run, so the failure comes from the folder.
  nowhere.working_dir = "/no/such/folder";
  EXPECT_FALSE(platform_spawn({"/bin/true"}, nowhere, &result));
  EXPECT_FALSE(result.started);
}

TEST_F(PlatformSpawn, NotWaitedLeavesTheChildToTheCaller) {
  PlatformSpawnOptions options;
  options.wait = false;
  options.working_dir = dir_.c_str();
  PlatformSpawnResult result;
  ASSERT_TRUE(platform_spawn({"/bin/sh", "-c", "pwd -P > out.part && mv out.part out"}, options, &result));
  // Nobody has waited for the child yet, so there is no exit code to report.
  EXPECT_EQ(result.exit_code, -1);
  EXPECT_EQ(wait_for_text(at("out")), real_dir() + "\n");
  // Not detached: the child is ours to reap.
  int status = 0;
  // This also reaps the child, which would otherwise be found by the detached case's check for
  // leftover children.
  EXPECT_GT(waitpid(-1, &status, 0), 0);
}

TEST_F(PlatformSpawn, DetachedProgramsAreNotOurChildren) {
  struct Row {
    const char *what;
    std::vector<std::string> argv;
    bool started, not_found;
  } rows[] = {
      {"runs in the working folder", {"sh", "-c", "pwd -P > out.part && mv out.part out"}, true, false},
      {"missing on PATH", {"no-such-program-here"}, false, true},
      {"missing by path", {"/no/such/program"}, false, true},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    PlatformSpawnOptions options;
    options.wait = false;
    options.detach = true;
    options.working_dir = dir_.c_str();
    PlatformSpawnResult result;
    EXPECT_EQ(platform_spawn(r.argv, options, &result), r.started);
    EXPECT_EQ(result.not_found, r.not_found);
    if (r.started) {
      EXPECT_EQ(wait_for_text(at("out")), real_dir() + "\n");
    }
    // Neither the intermediate child nor the program is left for us.
    int status = 0;
    // Cleared so that ECHILD can only come from the call below. With WNOHANG a child still running
    // would give 0 and an ended one its id; -1 with ECHILD means there are none.
    errno = 0;
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
  }
}

TEST_F(PlatformSpawn, ProgramsOnPathAndPathArguments) {
  const std::string tool = at("tool"), plain = at("plain");
  ASSERT_TRUE(testsupport::write_text(tool, "#!/bin/sh\n"));
  ASSERT_TRUE(testsupport::write_text(plain, "#!/bin/sh\n"));
  ASSERT_EQ(chmod(tool.c_str(), 0755), 0);
  ASSERT_EQ(fs::create_directory(at("folder")), true);
  ASSERT_EQ(chmod(at("folder").c_str(), 0755), 0);
  const std::string saved = getenv("PATH") ? getenv("PATH") : "";
  // The first entry does not exist, so the search has to go on to the second.
  setenv("PATH", ("/no/such:" + dir_).c_str(), 1);
  // "folder" has its execute bits set, but on a directory they allow entry, not running. A name
  // with a slash is not looked up along PATH: "./tool" is not found although the scratch folder is
  // listed, while full paths are.
  struct Row {
    const char *program;
    bool found;
  } rows[] = {{"tool", true}, {"plain", false},     {"folder", false}, {"missing", false},
              {"", false},    {tool.c_str(), true}, {"./tool", false}, {"/bin/sh", true}};
  for (const Row &r : rows) EXPECT_EQ(platform_program_on_path(r.program), r.found) << r.program;
  EXPECT_FALSE(platform_program_on_path(nullptr));
  // The checks since PATH was changed are EXPECTs, which do not leave the test early, so this line
  // is reached when one fails.
  setenv("PATH", saved.c_str(), 1);

  // A leading '-' gets "./" in front, so a program cannot take the file name for an option. A dash
  // further in, or after a slash, needs nothing, and an empty path stays empty.
  struct Arg {
    const char *path, *argument;
  } args[] = {{"-rf", "./-rf"}, {"--help", "./--help"}, {"-", "./-"}, {"a-b", "a-b"},
              {"/-x", "/-x"},   {"./-x", "./-x"},       {"", ""},     {"games/x.sfc", "games/x.sfc"}};
  for (const Arg &a : args) EXPECT_EQ(platform_path_argument(a.path), a.argument) << a.path;
}

}  // namespace

namespace {

// Standard output into a file, whole or held to a cap, and the child's
// process id handed over while it runs.
TEST_F(PlatformSpawn, OutputIntoAFileWithOrWithoutACap) {
  struct Row {
    const char *what;
    unsigned long long cap;  // 0: none
    bool cut;
    size_t kept;  // bytes in the file afterwards, at most
  } rows[] = {
      {"no cap: all 200000 bytes", 0, false, 200000},
      {"a cap above the output", 300000, false, 200000},
      {"a cap below it ends the child", 1000, true, 1000},
  };
  for (const Row &r : rows) {
    // The cap is part of the name, so each row writes a file of its own.
    const std::string out = at(std::string("out_") + std::to_string(r.cap));
    PlatformSpawnOptions options;
    options.stdout_path = out.c_str();
    options.stdout_max_bytes = r.cap;
    // Process ids are positive, so a 0 left here means the callback never ran.
    int seen_pid = 0;
    options.on_started = [&](int pid) { seen_pid = pid; };
    PlatformSpawnResult result;
    platform_spawn({"/bin/sh", "-c", "head -c 200000 /dev/zero"}, options, &result);
    EXPECT_TRUE(result.started) << r.what;
    EXPECT_GT(seen_pid, 0) << r.what;
    EXPECT_EQ(result.output_cut, r.cut) << r.what;
    const auto size = fs::file_size(out);
    // A cut file may end short of the cap, so only the upper bound is checked; an uncut one must
    // have every byte.
    if (r.cut)
      EXPECT_LE(size, r.kept) << r.what;
    else
      EXPECT_EQ(size, r.kept) << r.what;
    struct stat st;
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    // The mask drops the file type bits. 0600 lets only the owner read and write the output.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << r.what;
  }
}

}  // namespace
