/*
 * Answers what kind of thing a path names and lists a directory through a callback. Listing
 * gathers and sorts the names before the first callback, so a failed open calls nothing.
 */
#include "platform/posix/platform_dir.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

bool platform_is_dir(const char *path) {
  struct stat st;
  return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool platform_is_regular_file(const char *path) {
  struct stat st;
  return path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool platform_list_dir(const char *path, PlatformDirEntryFn fn, void *ctx) {
  if (!path || !fn) return false;
  DIR *d = opendir(path);
  if (!d) return false;
  // readdir's order is the file system's; sorted names make a scan repeatable.
  std::vector<std::string> names;
  while (const dirent *e = readdir(d)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    // The name is copied because the next readdir may overwrite the entry.
    names.emplace_back(e->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string &n : names) fn(n.c_str(), ctx);
  return true;
}
