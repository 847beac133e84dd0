/*
 * Finds per-user and executable paths, creates directory trees, resolves paths by their text and
 * replaces files so that the result survives a crash. The atomic writer fills a temporary file,
 * flushes it and hands it to the durable replace, which flushes the file again, renames it and
 * then flushes the parent directory. Paths are returned in buffers the caller owns, and a result
 * that does not fit is reported as false.
 */
#include "platform/posix/platform_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/platform.h"

namespace {

// All or nothing: n + 1 counts the terminator, and a text that does not fit leaves buf untouched.
bool copy_text(char *buf, size_t size, const char *text) {
  const size_t n = std::strlen(text);
  if (n + 1 > size) return false;
  std::memcpy(buf, text, n + 1);
  return true;
}

// Flushes the directory that holds `path` so a rename into it survives a
// crash.
bool fsync_parent_dir(const char *path) {
  char dir[4096];
  // The three cases are "a.dat", which gives ".", "/a.dat", which gives "/", and "/d/a.dat", which
  // gives "/d".
  const char *slash = std::strrchr(path, '/');
  if (!slash) {
    std::strcpy(dir, ".");
  } else if (slash == path) {
    std::strcpy(dir, "/");
  } else {
    const size_t n = size_t(slash - path);
    if (n + 1 > sizeof dir) return false;
    std::memcpy(dir, path, n);
    dir[n] = 0;
  }
  const int fd = open(dir, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

}  // namespace

bool platform_user_data_dir(char *buf, size_t size) {
  if (!buf || size == 0) return false;
  // The base-directory rules ignore a relative XDG_DATA_HOME.
  const char *xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') {
    if (!copy_text(buf, size, xdg)) return false;
    // A trailing slash would double up when callers append "/name".
    size_t n = std::strlen(buf);
    while (n > 1 && buf[n - 1] == '/') buf[--n] = 0;
    return true;
  }
  const char *home = std::getenv("HOME");
  if (!home || !*home) return false;
  // snprintf returns the length it wanted to write, so a value of size or more means the text was
  // cut.
  const int n = std::snprintf(buf, size, "%s%s.local/share", home, home[std::strlen(home) - 1] == '/' ? "" : "/");
  return n > 0 && size_t(n) < size;
}

bool platform_exe_path(char *buf, size_t size) {
  if (!buf || size == 0) return false;
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = 0;
  return copy_text(buf, size, path);
}

bool platform_make_dirs(const char *path) {
  if (!path || !*path) return false;
  char buf[4096];
  if (!copy_text(buf, sizeof buf, path)) return false;
  // Starting at the second character keeps a leading '/' from producing an empty name. For
  // "/a/b/c" the loop makes "/a" and "/a/b", and the call after it makes "/a/b/c".
  for (char *p = buf + 1; *p; p++) {
    if (*p != '/') continue;
    *p = 0;
    const bool ok = platform_make_dir(buf);
    *p = '/';
    if (!ok) return false;
  }
  return platform_make_dir(buf);
}

bool platform_replace_file_durable(const char *from, const char *to) {
  if (!from || !to) return false;
  // The data must be on disk before the rename; otherwise a crash could leave the new name
  // pointing at contents that were not yet written.
  if (!platform_fsync_path(from)) return false;
  if (!platform_replace_file(from, to)) return false;
  return fsync_parent_dir(to);
}

bool platform_write_file_atomic(const char *path, const void *data, size_t size) {
  if (!path || !*path) return false;
  // The temporary file sits beside the target because rename cannot cross file systems.
  const std::string tmp = std::string(path) + ".tmp";
  errno = 0;
  FILE *f = std::fopen(tmp.c_str(), "wb");
  if (!f) return false;
  bool ok = (size == 0 || std::fwrite(data, 1, size, f) == size) && platform_fsync_file(f);
  // The reason is saved now, since fclose and the later calls may overwrite errno.
  int err = ok ? 0 : errno;
  // The stream is closed even after a failed write, but an earlier error keeps precedence over one
  // from closing.
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && !platform_replace_file_durable(tmp.c_str(), path)) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    platform_remove_file(tmp.c_str());
    errno = err;  // the removal must not hide why the write failed
  }
  return ok;
}

bool platform_current_dir(char *buf, size_t size) {
  if (!buf || size == 0) return false;
  return getcwd(buf, size) != nullptr;
}

bool platform_change_dir(const char *path) { return path && *path && chdir(path) == 0; }

bool platform_full_path(const char *path, char *buf, size_t size) {
  if (!path || !*path || !buf || size == 0) return false;
  std::string joined;
  if (path[0] != '/') {
    char cwd[4096];
    if (!platform_current_dir(cwd, sizeof cwd)) return false;
    joined = cwd;
    joined += '/';
  }
  joined += path;
  // Segments are kept as offsets into `joined`; ".." drops the last kept one
  // and never climbs above the root.
  std::vector<std::pair<size_t, size_t>> kept;
  // For "/a/./b//../c" the loop keeps "a" and "b", drops "b" at "..", then keeps "c", giving
  // "/a/c".
  for (size_t i = 0; i < joined.size();) {
    size_t j = joined.find('/', i);
    if (j == std::string::npos) j = joined.size();
    const size_t len = j - i;
    if (len == 0 || (len == 1 && joined[i] == '.')) {
      // empty or "." segment
    } else if (len == 2 && joined[i] == '.' && joined[i + 1] == '.') {
      if (!kept.empty()) kept.pop_back();
    } else {
      kept.emplace_back(i, len);
    }
    i = j + 1;
  }
  std::string out;
  for (const auto &seg : kept) {
    out += '/';
    out.append(joined, seg.first, seg.second);
  }
  // With no segment left, as for "/" or "/..", the result is the root.
  if (out.empty()) out = "/";
  return copy_text(buf, size, out.c_str());
}
