// File locks against real processes: taken, refused while another handle or
// process holds them, free again once the holder lets go or ends in any way,
// and never kept by a program the holder starts.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>

#include "platform/posix/platform_lock.h"
#include "support/scratch_dir.h"
#include "support/test_support.h"

// The cases ask platform_try_lock_file for a lock from this process and from forked children, and
// tell Taken, Held and Unavailable apart. Children report through their exit status or a pipe and
// leave with _exit, so they never run the parent's test cleanup. A parent waits for the holder to
// end before it expects the lock to be free. The environment is declared here for posix_spawnp,
// which takes it as an argument.
extern char **environ;

// Failure messages name the result instead of dumping its bytes.
void PrintTo(PlatformLock result, std::ostream *os) {
  *os << (result == PlatformLock::Taken ? "Taken" : result == PlatformLock::Held ? "Held" : "Unavailable");
}

namespace {

using Locks = testsupport::ScratchDir;

// What a second process finds when it asks for the lock.
PlatformLock probe_from_another_process(const std::string &path) {
  const pid_t pid = fork();
  if (pid == 0) {
    int handle = -1;
    // The result travels as the exit status, which carries values from 0 to 255, and is cast back
    // below. A lock taken here is not released explicitly; it ends with the process.
    _exit(int(platform_try_lock_file(path.c_str(), &handle)));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child that died from a signal counts as Unavailable, which matches none of the results the
  // callers expect.
  return WIFEXITED(status) ? PlatformLock(WEXITSTATUS(status)) : PlatformLock::Unavailable;
}

TEST_F(Locks, TakenOnceUntilReleased) {
  const std::string path = at("run.log");
  // The 7 is no result of a refused call, so finding -1 later shows that the call wrote it.
  int first = -1, second = 7;
  ASSERT_EQ(platform_try_lock_file(path.c_str(), &first), PlatformLock::Taken);
  EXPECT_GE(first, 0);
  EXPECT_TRUE(platform_fd_is_file(first, path.c_str())) << "the file is created for the lock";
  EXPECT_EQ(platform_try_lock_file(path.c_str(), &second), PlatformLock::Held) << "a second handle of the same process";
  EXPECT_EQ(second, -1);
  EXPECT_EQ(probe_from_another_process(path), PlatformLock::Held);

  platform_unlock_file(first);
  EXPECT_EQ(probe_from_another_process(path), PlatformLock::Taken);
  // The probe above took the lock and exited, so this also shows that it left nothing behind.
  ASSERT_EQ(platform_try_lock_file(path.c_str(), &second), PlatformLock::Taken);
  platform_unlock_file(second);
  platform_unlock_file(-1);
}

TEST_F(Locks, FreeAgainOnceTheHoldingProcessEnds) {
  struct Case {
    const char *how;
    bool killed;
  } cases[] = {{"exits", false}, {"is killed", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.how);
    const std::string path = at(std::string("held-") + (c.killed ? "k" : "e"));
    // "ready" tells the parent whether the child has the lock, and "go" tells the child to exit.
    // They fix the order without sleeping.
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    const pid_t holder = fork();
    if (holder == 0) {
      int handle = -1;
      const char took = platform_try_lock_file(path.c_str(), &handle) == PlatformLock::Taken ? 'y' : 'n';
      if (write(ready[1], &took, 1) != 1) _exit(2);
      char byte;
      // Holds the lock until told to exit; it never unlocks by itself.
      if (read(go[0], &byte, 1) != 1) _exit(3);
      _exit(0);
    }
    // With the parent's copy of the write end closed, a child that dies early makes the read below
    // return 0 instead of blocking.
    close(ready[1]);
    close(go[0]);
    char took = 0;
    ASSERT_EQ(read(ready[0], &took, 1), 1);
    ASSERT_EQ(took, 'y');
    int handle = -1;
    EXPECT_EQ(platform_try_lock_file(path.c_str(), &handle), PlatformLock::Held);
    if (c.killed) {
      kill(holder, SIGKILL);
    } else {
      ASSERT_EQ(write(go[1], "x", 1), 1);
    }
    int status = 0;
    // Once this returns, the holder has ended and its descriptors are closed, so the next attempt
    // does not race with its exit.
    waitpid(holder, &status, 0);
    EXPECT_EQ(c.killed, WIFSIGNALED(status));
    EXPECT_EQ(platform_try_lock_file(path.c_str(), &handle), PlatformLock::Taken);
    platform_unlock_file(handle);
    close(ready[0]);
    close(go[1]);
  }
}

TEST_F(Locks, AProgramTheHolderStartsDoesNotKeepIt) {
  const std::string path = at("run.log");
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    int handle = -1;
    if (platform_try_lock_file(path.c_str(), &handle) != PlatformLock::Taken) _exit(2);
    pid_t started = -1;
    char sleep_name[] = "sleep", seconds[] = "30";
    char *argv[] = {sleep_name, seconds, nullptr};
    // A descriptor not marked close-on-exec would pass into sleep, which outlives the holder and
    // could keep the lock.
    if (posix_spawnp(&started, "sleep", nullptr, nullptr, argv, environ) != 0) _exit(3);
    // The parent did not start sleep itself, so it needs the process id to check on it and to end
    // it.
    if (write(report[1], &started, sizeof started) != sizeof started) _exit(4);
    // Ends holding the lock; the program it started runs on.
    _exit(0);
  }
  close(report[1]);
  pid_t started = -1;
  ASSERT_EQ(read(report[0], &started, sizeof started), ssize_t(sizeof started));
  close(report[0]);
  int status = 0;
  waitpid(holder, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Signal 0 only tests that the process exists. If sleep had already ended, a free lock would
  // prove nothing.
  ASSERT_EQ(kill(started, 0), 0) << "the started program is still running";
  int handle = -1;
  EXPECT_EQ(platform_try_lock_file(path.c_str(), &handle), PlatformLock::Taken);
  platform_unlock_file(handle);
  kill(started, SIGKILL);
}

TEST_F(Locks, AFileThatCannotBeOpenedIsUnavailable) {
  int handle = 5;
  EXPECT_EQ(platform_try_lock_file(at("missing/run.log").c_str(), &handle), PlatformLock::Unavailable);
  EXPECT_EQ(handle, -1);
}

TEST_F(Locks, SameFileComparesTheFileNotTheName) {
  const std::string path = at("a");
  std::fclose(std::fopen(path.c_str(), "w"));
  std::fclose(std::fopen(at("b").c_str(), "w"));
  ASSERT_EQ(symlink(path.c_str(), at("link").c_str()), 0);
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  struct Case {
    std::string name;
    bool same;
  } cases[] = {{path, true}, {at("link"), true}, {dir_ + "/./a", true}, {at("b"), false}, {at("none"), false}};
  for (const Case &c : cases) EXPECT_EQ(platform_fd_is_file(fd, c.name.c_str()), c.same) << c.name;
  close(fd);
  EXPECT_FALSE(platform_fd_is_file(-1, path.c_str()));
  // fd still holds the old number, and nothing has been opened since, so it refers to no file.
  EXPECT_FALSE(platform_fd_is_file(fd, path.c_str())) << "a closed descriptor";
}

}  // namespace
