/*
 * Finds the program's own path and derives its base name and neighbouring file paths from it. A
 * non-empty override comes before the platform's answer, and the name and directory functions
 * build on kestrune_exe_path, so it reaches them too. The functions return 1 with terminated text,
 * or 0 with an emptied buffer if one with room was given.
 */
#include "host/services/paths/exe_paths.h"

#include <cstring>

#include "platform/posix/platform_paths.h"

// Replaces the module file name everywhere when non-empty.
char g_exe_path_override[1024];

namespace {

int fail(char *buffer, size_t size) {
  if (buffer && size) buffer[0] = 0;
  return 0;
}

int copy_out(const char *text, size_t len, char *buffer, size_t size) {
  // The terminator needs a byte as well. A result that doesn't fit fails as a whole; it is not
  // shortened.
  if (len + 1 > size) return fail(buffer, size);
  std::memcpy(buffer, text, len);
  buffer[len] = 0;
  return 1;
}

// Accepts both slash styles and takes the later one.
const char *last_separator(const char *path) {
  const char *slash = std::strrchr(path, '/');
  const char *back = std::strrchr(path, '\\');
  return back > slash ? back : slash;
}

}  // namespace

// Null or empty input keeps the current override; longer paths are cut to 1023 characters.
void kestrune_set_exe_path(const char *path) {
  if (!path || !*path) return;
  std::strncpy(g_exe_path_override, path, sizeof g_exe_path_override - 1);
  g_exe_path_override[sizeof g_exe_path_override - 1] = 0;
}

int kestrune_exe_path(char *buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  if (g_exe_path_override[0])
    return copy_out(g_exe_path_override, std::strlen(g_exe_path_override), buffer, size);
  char path[4096];
  if (!platform_exe_path(path, sizeof path) || !path[0]) return fail(buffer, size);
  return copy_out(path, std::strlen(path), buffer, size);
}

int kestrune_exe_basename(char *buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  char path[4096];
  if (!kestrune_exe_path(path, sizeof path)) return fail(buffer, size);
  const char *sep = last_separator(path);
  const char *name = sep ? sep + 1 : path;
  size_t len = std::strlen(name);
  // Drops the suffix in any letter case, so "Game.EXE" gives "Game". The length test keeps a file
  // named just ".exe" from ending up empty.
  if (len > 4 && strcasecmp(name + len - 4, ".exe") == 0) len -= 4;
  if (len == 0) return fail(buffer, size);
  return copy_out(name, len, buffer, size);
}

// Swaps the file name for the given one: "/opt/app/run" with "a.ini" gives "/opt/app/a.ini". A
// path without a separator has no known directory and fails.
int kestrune_exe_dir_path(const char *name, char *buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  if (!name) return fail(buffer, size);
  char path[4096];
  if (!kestrune_exe_path(path, sizeof path)) return fail(buffer, size);
  const char *sep = last_separator(path);
  if (!sep) return fail(buffer, size);
  const size_t dir_len = size_t(sep - path) + 1;  // with its separator
  // A directory relative to "." would move with the working directory.
  if ((dir_len == 2 && path[0] == '.') || (path[0] == '.' && (path[1] == '/' || path[1] == '\\')))
    return fail(buffer, size);
  const size_t name_len = std::strlen(name);
  if (dir_len + name_len + 1 > size) return fail(buffer, size);
  std::memcpy(buffer, path, dir_len);
  // Copies the name's terminator along with it, which the size check above has counted.
  std::memcpy(buffer + dir_len, name, name_len + 1);
  return 1;
}

int kestrune_abspath(const char *path, char *buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  if (!path || !*path) return fail(buffer, size);
  char work[1024];
  // The full path must also fit the 1024-byte work buffer, however large the caller's buffer is.
  if (!platform_full_path(path, work, sizeof work)) return fail(buffer, size);
  return copy_out(work, std::strlen(work), buffer, size);
}
