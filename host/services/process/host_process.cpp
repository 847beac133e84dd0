#include "host/services/process/host_process.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/crash/host_report.h"
#include "platform/posix/platform.h"
#include "platform/posix/platform_file.h"
#include "platform/posix/platform_paths.h"

void Die(const char *format, ...) {
  char message[512];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(message, sizeof message, format ? format : "(null)", ap);
  va_end(ap);
  // Recorded first, so that the exit-time report says why the run ended and
  // is kept as a crash copy.
  host_report_fatal(message);
  std::fprintf(stderr, "Error: %s\n", message);
  std::fflush(stderr);
  std::exit(1);
}

int MkDir(const char *path) {
  if (!path || !*path) return -1;
  return mkdir(path, 0777);
}

int MkDirs(const char *path) { return platform_make_dirs(path) ? 0 : -1; }

double MonotonicSeconds() { return double(platform_monotonic_ns()) / 1e9; }

int kestrune_anchor_to_exe_dir() {
  char dir[1024];
  if (!kestrune_exe_dir_path("", dir, sizeof dir)) return 0;
  // A probe file shows whether config and saves could live there at all;
  // a read-only install keeps them in the current directory instead.
  const std::string probe = std::string(dir) + ".kestrune_write_probe";
  FILE *f = std::fopen(probe.c_str(), "wb");
  if (!f) {
    std::printf("[Launcher] Executable directory '%s' is not writable; config and saves stay in the current directory.\n",
                dir);
    return 0;
  }
  std::fclose(f);
  std::remove(probe.c_str());
  if (!platform_change_dir(dir)) {
    std::printf("[Launcher] Could not change directory to '%s'.\n", dir);
    return 0;
  }
  std::printf("[Launcher] Config/saves anchored to '%s'.\n", dir);
  return 1;
}

namespace {
bool has_config_ini(const std::string &dir) { return platform_can_open_for_reading((dir + "/config.ini").c_str()); }

// The directory above `dir`, or empty at the root.
std::string parent_of(const std::string &dir) {
  const size_t slash = dir.find_last_of('/');
  if (slash == std::string::npos || dir.size() <= 1) return {};
  return slash == 0 ? std::string("/") : dir.substr(0, slash);
}
}  // namespace

void SwitchDirectory() {
  char cwd[4064];
  if (!platform_current_dir(cwd, sizeof cwd) || !cwd[0]) return;
  if (has_config_ini(cwd)) return;
  std::string dir = cwd;
  for (int up = 0; up < 2; up++) {
    dir = parent_of(dir);
    if (dir.empty()) return;
    if (has_config_ini(dir == "/" ? std::string() : dir)) {
      if (platform_change_dir(dir.c_str())) std::printf("Found config.ini in %s\n", dir.c_str());
      return;
    }
  }
}
