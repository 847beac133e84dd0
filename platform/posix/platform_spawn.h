// Starting a helper program (file dialogs, the file manager, the desktop's
// URL opener, a new copy of this program) the one safe way: the arguments
// go to the program as a vector, never through a shell, so nothing in a
// title or a path can become a command.
#pragma once
#include <functional>
#include <string>
#include <vector>

struct PlatformSpawnOptions {
  const char *working_dir = nullptr;  // null: the caller's
  bool search_path = true;            // look the program up on PATH
  bool capture_output = false;        // collect standard output (implies wait)
  bool wait = true;                   // wait for the exit code
  // Not waited for and not left as a zombie: the program is started from
  // an intermediate child that exits at once (ignored when waiting).
  bool detach = false;
  // Standard output written to this file (created or truncated, mode 0600)
  // instead of inherited; ignored with capture_output.
  const char *stdout_path = nullptr;
  // With stdout_path: the most bytes written there. The output then passes
  // through this process, and a child that writes more is killed (the
  // result's output_cut is set), so a decompressor cannot fill the disk.
  unsigned long long stdout_max_bytes = 0;
  // Called with the child's process id once it runs, before it is waited
  // for, so that another thread can end it (not for detached starts).
  std::function<void(int pid)> on_started;
};

struct PlatformSpawnResult {
  bool started = false;   // the process was created and the program ran
  bool not_found = false;  // the program could not be run (missing, not executable)
  int exit_code = -1;     // when waited: the exit status, -1 when killed by a signal
  int error = 0;          // the errno of a start that failed (0 otherwise)
  std::string output;     // with capture_output
  bool output_cut = false;  // stdout_max_bytes was reached and the child killed
};

// argv[0] is the program. Returns result.started.
bool platform_spawn(const std::vector<std::string> &argv, const PlatformSpawnOptions &options,
                    PlatformSpawnResult *result);

// Whether `program` is an executable file on PATH (or, with a '/', itself).
bool platform_program_on_path(const char *program);

// An argument safe to pass where a program expects a path: a relative path
// that starts with '-' gets "./" in front, so it never reads as an option.
std::string platform_path_argument(const std::string &path);
