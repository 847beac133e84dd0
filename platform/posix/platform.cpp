/*
 * Thin wrappers over POSIX and Linux calls that give clock readings as plain numbers and file
 * operations as true or false. They keep no state between calls. On a false result from a system
 * call, the reason is left in errno for callers such as the atomic writer.
 */
#include "platform/posix/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

bool platform_exe_dir(char *buf, size_t size) {
  if (!buf || size == 0) return false;
  char path[4096];
  // readlink writes no terminator and cuts a long target silently, so one byte is held back for
  // the zero added below.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = 0;
  char *slash = std::strrchr(path, '/');
  if (!slash) return false;
  // Cutting after the slash keeps it: "/opt/app/game" becomes "/opt/app/".
  slash[1] = 0;
  size_t len = std::strlen(path);
  if (len + 1 > size) return false;
  std::memcpy(buf, path, len + 1);
  return true;
}

uint64_t platform_monotonic_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

double platform_process_cpu_seconds() {
  timespec ts;
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0) return -1;
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

uint64_t platform_monotonic_ms() { return platform_monotonic_ns() / 1000000ull; }

// The coarse clock skips the hardware counter read: a few nanoseconds instead
// of tens, for callers that ask on every audio sample and only need to know
// when a second has gone by.
uint64_t platform_monotonic_coarse_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return uint64_t(ts.tv_sec) * 1000ull + uint64_t(ts.tv_nsec) / 1000000ull;
}

bool platform_replace_file(const char *from, const char *to) { return std::rename(from, to) == 0; }

bool platform_fsync_path(const char *path) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

bool platform_fsync_file(FILE *file) {
  // fsync sees only what the kernel holds, so the stream's own buffer must be pushed out first.
  if (!file || std::fflush(file) != 0) return false;
  return fsync(fileno(file)) == 0;
}

bool platform_link_file(const char *from, const char *to) { return link(from, to) == 0; }

bool platform_remove_file(const char *path) { return unlink(path) == 0; }

bool platform_file_exists(const char *path) {
  struct stat st;
  return stat(path, &st) == 0;
}

bool platform_make_dir(const char *path) {
  // Trying mkdir before looking means a directory that another process creates at the same moment
  // still counts as success.
  if (mkdir(path, 0777) == 0) return true;
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}
