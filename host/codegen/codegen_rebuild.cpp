// The deferred rebuild: the script written into the build folder, and the
// relaunch that starts it (or the program the launcher named) and ends this
// process so that the build can replace the executable.
//
// The script is one fixed text. Every value (paths, the target, the game's
// name) reaches it as a positional argument, so no path or name is ever
// read as shell syntax.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/codegen/codegen_host.h"
#include "host/codegen/codegen_state.h"
#include "host/services/paths/exe_paths.h"
#include "launcher/toolchain/toolchain_pack.h"
#include "platform/posix/platform_dir.h"
#include "platform/posix/platform_paths.h"

extern char **environ;

namespace kestrune_codegen {
namespace {

const char *const kHelperName = "zazuro_deferred_rebuild.sh";
// The descriptor the script waits on: the read end of a pipe whose write end
// only the exiting program holds.
constexpr int kWaitFd = 3;

const char kScript[] =
    "#!/bin/sh\n"
    "# Written by the launcher just before it exits to be rebuilt; started by it\n"
    "# with every value as an argument, so nothing below depends on a path or a name:\n"
    "#   $1 cmake  $2 build folder  $3 new program  $4 project root\n"
    "#   $5 build target  $6 game name  $7 tool-chain pack (may be empty)\n"
    "# Descriptor 3 is a pipe whose other end only the launcher holds: reading it\n"
    "# ends once the launcher has exited.\n"
    "CMAKE=$1\n"
    "BUILD_DIR=$2\n"
    "EXE=$3\n"
    "ROOT=$4\n"
    "TARGET=$5\n"
    "GAME_NAME=$6\n"
    "PACK=$7\n"
    "LOG=$BUILD_DIR/kestrune_rebuild.log\n"
    "\n"
    "if [ -t 1 ]; then printf '\\033]0;%s - rebuilding\\007' \"$GAME_NAME\"; fi\n"
    "printf 'Waiting for %s to exit...\\n' \"$GAME_NAME\"\n"
    "{ while read -r _; do :; done <&3; } 2>/dev/null\n"
    "exec 3<&-\n"
    "\n"
    "if [ -n \"$PACK\" ] && [ -f \"$PACK/env.sh\" ]; then . \"$PACK/env.sh\"; fi\n"
    "cd \"$ROOT\" || exit 1\n"
    "\n"
    "if [ ! -f \"$BUILD_DIR/CMakeCache.txt\" ]; then\n"
    "  echo \"Configuring...\"\n"
    "  if ! \"$CMAKE\" -S \"$ROOT\" -B \"$BUILD_DIR\" -G Ninja -DCMAKE_BUILD_TYPE=Release; then\n"
    "    echo \"Configure failed. Fix the errors above, then retry.\"\n"
    "    exit 1\n"
    "  fi\n"
    "fi\n"
    "\n"
    "echo \"Building...\"\n"
    "# The build's output goes through tee into the log; its exit status comes\n"
    "# back on descriptor 5, since a pipeline reports only tee's.\n"
    "exec 4>&1\n"
    "status=$( { { \"$CMAKE\" --build \"$BUILD_DIR\" --target \"$TARGET\" --parallel 2>&1 5>&- 4>&-; "
    "echo $? >&5; } | tee -a \"$LOG\" >&4 5>&-; } 5>&1 )\n"
    "exec 4>&-\n"
    "if [ \"$status\" != 0 ]; then\n"
    "  echo \"Build failed. Fix the errors above, then rebuild manually.\"\n"
    "  exit 1\n"
    "fi\n"
    "\n"
    "printf 'Starting %s...\\n' \"$GAME_NAME\"\n"
    "cd \"$ROOT\" && exec \"$EXE\" --launcher\n";

void set_error(char *error, size_t size, const char *text) {
  if (error && size) std::snprintf(error, size, "%s", text);
}

void report(ZazuroLauncherCProgressFn progress, void *user, float fraction, const char *text) {
  if (progress) progress(user, fraction, text);
}

[[noreturn]] void end_process(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(status);
}

// Files dated in the future (an archive unpacked from another time zone)
// make Ninja rebuild for ever; before the first configure they are dated
// now. The build folder is left alone, and links are neither followed nor
// touched.
void touch_future_files(const std::string &root, const std::string &build_dir) {
  namespace fs = std::filesystem;
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  const fs::path build = fs::path(build_dir).lexically_normal();
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
  for (fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
    const fs::path path = it->path();
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (path.lexically_normal() == build) it.disable_recursion_pending();
      continue;
    }
    if (!S_ISREG(st.st_mode)) continue;
    const bool future = st.st_mtim.tv_sec > now.tv_sec ||
                        (st.st_mtim.tv_sec == now.tv_sec && st.st_mtim.tv_nsec > now.tv_nsec);
    if (future) utimensat(AT_FDCWD, path.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
  }
}

// Starts the program in a session of its own, so that the end of this
// process (or a hang-up of its terminal) does not take it along. With
// `wait_read` >= 0 that descriptor becomes the child's descriptor 3.
bool start_detached(const std::vector<std::string> &argv, const char *cwd, int wait_read) {
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (cwd && cwd[0]) posix_spawn_file_actions_addchdir_np(&actions, cwd);
  if (wait_read >= 0) posix_spawn_file_actions_adddup2(&actions, wait_read, kWaitFd);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = 0;
  const int err = posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return err == 0;
}

// The wait pipe, its read end moved above the standard descriptors and the
// one the child is given, so that the copy onto descriptor 3 is a real copy
// (which clears close-on-exec) and never a no-op on the same number.
bool make_wait_pipe(int *read_end, int *write_end) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  const int moved = fcntl(fds[0], F_DUPFD_CLOEXEC, 10);
  close(fds[0]);
  if (moved < 0) {
    close(fds[1]);
    return false;
  }
  *read_end = moved;
  *write_end = fds[1];
  return true;
}

void write_rom_cfg(const char *rom) {
  FILE *f = std::fopen("rom.cfg", "wb");
  if (!f) return;
  std::fprintf(f, "%s\n", rom);
  std::fclose(f);
}

}  // namespace
}  // namespace kestrune_codegen

using namespace kestrune_codegen;

const char *kestrune_codegen_helper_script() { return kScript; }

std::vector<std::string> kestrune_codegen_helper_argv(const char *script) {
  return {"/bin/sh",       script ? script : "", g_cmake, g_build_dir, g_exe_path, g_project_root,
          g_cmake_target, g_display,            g_toolchain_root};
}

int host_rebuild_game(const char *, char *out, size_t out_size, char *error, size_t error_size,
                      ZazuroLauncherCProgressFn progress, void *user) {
  g_relaunch_is_helper = false;
  if (error && error_size) error[0] = '\0';
  if (out && out_size) out[0] = '\0';
  if (!g_ready || !g_build_dir[0]) {
    set_error(error, error_size, "Project tree is not available.");
    return 0;
  }
  char tools[256];
  if (!resolve_tools(tools, sizeof tools)) {
    report(progress, user, 0.02f, "Toolchain missing \u2014 fetching\u2026");
    if (!host_ensure_toolchain_with_progress(1, nullptr, error, error_size, progress, user)) return 0;
  }
  if (!g_cmake[0]) {
    set_error(error, error_size, "CMake build environment is not available.");
    return 0;
  }
  report(progress, user, 0.40f, "Scheduling rebuild after exit\u2026");
  const std::string path = std::string(g_build_dir) + "/" + kHelperName;
  if (!copy_fitting(g_helper_path, sizeof g_helper_path, path) || !out || path.size() >= out_size) {
    set_error(error, error_size, "Failed to form helper path.");
    return 0;
  }
  // Written whole under a temporary name and moved into place: a reader
  // never sees half a script, and a link left at the name is replaced, not
  // followed.
  if (!platform_make_dirs(g_build_dir) || !platform_write_file_atomic(g_helper_path, kScript, sizeof kScript - 1) ||
      chmod(g_helper_path, 0755) != 0) {
    if (error && error_size) std::snprintf(error, error_size, "Failed to write rebuild helper: %s", g_helper_path);
    return 0;
  }
  g_relaunch_is_helper = true;
  std::snprintf(out, out_size, "%s", g_helper_path);
  report(progress, user, 1.0f, "Exiting so the rebuild can replace the program\u2026");
  return 1;
}

void kestrune_codegen_host_relaunch_or_exit(const char *rom_path) {
  char target[kPathSize];
  if (!zazuro_launcher_relaunch_exe(target, sizeof target) || !target[0]) {
    std::fprintf(stderr, "kestrune-codegen: relaunch requested but no path\n");
    end_process(1);
  }
  if (rom_path && rom_path[0]) write_rom_cfg(rom_path);
  const char *cwd = g_project_root[0] ? g_project_root : nullptr;
  if (g_relaunch_is_helper) {
    std::fprintf(stderr, "kestrune-codegen: starting deferred rebuild helper\n");
    const std::string cache = std::string(g_build_dir) + "/CMakeCache.txt";
    if (g_project_root[0] && !platform_is_regular_file(cache.c_str()))
      touch_future_files(g_project_root, g_build_dir);
    int read_end = -1, write_end = -1;
    if (!make_wait_pipe(&read_end, &write_end)) {
      std::fprintf(stderr, "kestrune-codegen: %s\n", "Could not create a pipe.");
      end_process(1);
    }
    if (!start_detached(kestrune_codegen_helper_argv(target), cwd, read_end)) {
      std::fprintf(stderr, "kestrune-codegen: could not start %s\n", target);
      end_process(1);
    }
    close(read_end);
    // The write end stays open until this process is gone: that is what the
    // script waits for.
    (void)write_end;
  } else {
    std::fprintf(stderr, "kestrune-codegen: relaunching %s\n", target);
    char program[kPathSize];
    if (!kestrune_abspath(target, program, sizeof program)) std::snprintf(program, sizeof program, "%s", target);
    if (!start_detached({program, "--launcher"}, cwd, -1)) {
      std::fprintf(stderr, "kestrune-codegen: could not start %s\n", target);
      end_process(1);
    }
  }
  end_process(0);
}
