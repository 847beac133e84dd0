#include "platform/posix/platform_spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char **environ;

namespace {

bool executable_file(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The file execvp would run for `program`; "" when none. An empty PATH
// entry is the current folder, as the shell reads it.
std::string resolve_program(const std::string &program) {
  if (program.find('/') != std::string::npos) return executable_file(program) ? program : std::string();
  const char *env = std::getenv("PATH");
  const std::string path = env ? env : "/bin:/usr/bin";
  size_t start = 0;
  for (;;) {
    const size_t end = path.find(':', start);
    const std::string dir = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
    if (executable_file(candidate)) return candidate;
    if (end == std::string::npos) return std::string();
    start = end + 1;
  }
}

void wait_for(pid_t pid, int *status) {
  while (waitpid(pid, status, 0) < 0) {
    if (errno != EINTR) {
      *status = -1;
      return;
    }
  }
}

int exit_code_of(int status) { return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// Only a failure to run the program itself counts as "not found"; running
// out of processes or memory does not.
bool cannot_run(int err) { return err != EAGAIN && err != ENOMEM; }

// The program is started by a short-lived child that exits right after the
// second fork, so init adopts and reaps it. The grandchild reports a failed
// exec through a close-on-exec pipe: end of file means the program runs.
// Between fork and exec only async-signal-safe calls happen; the program's
// file is found before forking.
bool spawn_detached(const std::vector<char *> &args, const PlatformSpawnOptions &options, PlatformSpawnResult *r) {
  const std::string file = options.search_path ? resolve_program(args[0]) : std::string(args[0]);
  if (file.empty()) {
    r->not_found = true;
    r->error = ENOENT;
    return false;
  }
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    r->error = errno;
    return false;
  }
  const pid_t child = fork();
  if (child < 0) {
    r->error = errno;
    close(report[0]);
    close(report[1]);
    return false;
  }
  if (child == 0) {
    close(report[0]);
    const pid_t program = fork();
    if (program == 0) {
      if (!options.working_dir || chdir(options.working_dir) == 0) execve(file.c_str(), args.data(), environ);
      const int err = errno;
      ssize_t ignored = write(report[1], &err, sizeof err);
      (void)ignored;
      _exit(127);
    }
    _exit(program < 0 ? 1 : 0);
  }
  close(report[1]);
  int status = 0;
  wait_for(child, &status);
  int err = 0;
  ssize_t n;
  do {
    n = read(report[0], &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  if (exit_code_of(status) != 0) {
    r->error = EAGAIN;
    return false;
  }
  if (n == ssize_t(sizeof err)) {
    r->error = err;
    r->not_found = cannot_run(err);
    return false;
  }
  r->started = true;
  return true;
}

}  // namespace

bool platform_spawn(const std::vector<std::string> &argv, const PlatformSpawnOptions &options,
                    PlatformSpawnResult *result) {
  PlatformSpawnResult local;
  PlatformSpawnResult &r = result ? *result : local;
  r = PlatformSpawnResult();
  if (argv.empty() || argv[0].empty()) {
    r.not_found = true;
    r.error = ENOENT;
    return false;
  }
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);

  const bool capture = options.capture_output;
  // Capped output to a file goes through a pipe, copied here.
  const bool capped = !capture && options.stdout_path && options.stdout_max_bytes > 0;
  const bool wait = options.wait || capture || capped;
  if (!wait && options.detach) return spawn_detached(args, options, &r);

  int out[2] = {-1, -1};
  if ((capture || capped) && pipe2(out, O_CLOEXEC) != 0) {
    r.error = errno;
    return false;
  }
  int file = -1;
  if (capped) {
    file = open(options.stdout_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file < 0) {
      r.error = errno;
      close(out[0]);
      close(out[1]);
      return false;
    }
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.working_dir) posix_spawn_file_actions_addchdir_np(&actions, options.working_dir);
  // dup2 clears close-on-exec on the copy: only standard output reaches
  // the program, and no other child started meanwhile keeps the pipe open.
  if (capture || capped)
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  else if (options.stdout_path)
    posix_spawn_file_actions_addopen(&actions, 1, options.stdout_path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int err = options.search_path ? posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ)
                                      : posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (capture || capped) close(out[1]);
  if (err != 0) {
    if (capture || capped) close(out[0]);
    if (file >= 0) close(file);
    r.error = err;
    r.not_found = cannot_run(err);
    return false;
  }
  r.started = true;
  if (options.on_started) options.on_started(int(pid));
  if (capture) {
    char buf[4096];
    for (;;) {
      const ssize_t n = read(out[0], buf, sizeof buf);
      if (n > 0)
        r.output.append(buf, size_t(n));
      else if (n < 0 && errno == EINTR)
        continue;
      else
        break;
    }
    close(out[0]);
  }
  if (capped) {
    char buf[65536];
    unsigned long long total = 0;
    bool write_failed = false;
    for (;;) {
      const ssize_t n = read(out[0], buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      total += (unsigned long long)n;
      if (total > options.stdout_max_bytes) {
        r.output_cut = true;
        kill(pid, SIGKILL);
        break;
      }
      for (ssize_t done = 0; done < n && !write_failed;) {
        const ssize_t w = write(file, buf + done, size_t(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) write_failed = true;
        else done += w;
      }
      if (write_failed) {
        kill(pid, SIGKILL);
        break;
      }
    }
    close(out[0]);
    if (close(file) != 0) write_failed = true;
    if (write_failed) r.output_cut = true;
  }
  if (!wait) return true;
  int status = 0;
  wait_for(pid, &status);
  r.exit_code = exit_code_of(status);
  // The shell's and exec wrappers' "could not run it".
  if (r.exit_code == 127) {
    r.started = false;
    r.not_found = true;
  }
  return r.started;
}

bool platform_program_on_path(const char *program) { return program && *program && !resolve_program(program).empty(); }

std::string platform_path_argument(const std::string &path) {
  return !path.empty() && path[0] == '-' ? "./" + path : path;
}
