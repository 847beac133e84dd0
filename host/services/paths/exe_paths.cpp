#include "host/services/paths/exe_paths.h"

#include <cstring>

#include "platform/posix/platform.h"

int kestrune_exe_dir_path(const char *name, char *buffer, size_t size) {
  if (!name || !buffer || size == 0) return 0;
  char dir[4096];
  if (!platform_exe_dir(dir, sizeof dir)) return 0;
  if (std::strcmp(dir, "./") == 0 || std::strcmp(dir, ".") == 0) return 0;
  size_t dl = std::strlen(dir), nl = std::strlen(name);
  if (dl + nl + 1 > size) return 0;
  std::memcpy(buffer, dir, dl);
  std::memcpy(buffer + dl, name, nl + 1);
  return 1;
}
