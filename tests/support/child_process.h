// Runs a piece of a test in a child process, for calls that may block or
// eat memory when they go wrong: the test ends the child after a deadline
// instead of hanging with it.
#pragma once
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <string>

#include "support/test_support.h"

namespace testsupport {

struct ChildResult {
  bool finished;    // false: still running at the deadline, killed
  int exit_status;  // the value `body` returned, when it finished
  std::string err;  // what it wrote to standard error
};

// `body` runs in a fresh child whose standard error goes to `err_path`; its
// address space is held to `memory_mb` (not under a sanitizer) so that a
// runaway read fails there instead of in the machine.
inline ChildResult run_in_child(const std::function<int()> &body, int seconds, const std::string &err_path,
                                long memory_mb = 2048) {
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (!std::freopen(err_path.c_str(), "w", stderr)) _exit(120);
    // Sanitizers reserve terabytes of address space for their shadow memory,
    // so a cap on the child's address space would stop the sanitizer itself;
    // under them only the deadline bounds the child.
    if (!KESTRUNE_SANITIZED) {
      const rlimit as = {rlim_t(memory_mb) << 20, rlim_t(memory_mb) << 20};
      setrlimit(RLIMIT_AS, &as);
    }
    const int rc = body();
    std::fflush(stderr);
    _exit(rc);
  }
  ChildResult r = {false, -1, {}};
  if (pid < 0) return r;
  int status = 0;
  const timespec tick = {0, 10 * 1000 * 1000};
  for (long waited = 0; waited < long(seconds) * 100; waited++) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      r.finished = true;
      break;
    }
    nanosleep(&tick, nullptr);
  }
  if (!r.finished) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  } else if (WIFEXITED(status)) {
    r.exit_status = WEXITSTATUS(status);
  }
  r.err = read_text(err_path);
  return r;
}

}  // namespace testsupport
