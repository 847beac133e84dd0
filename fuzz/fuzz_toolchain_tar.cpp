// Hostile pack archives through the checker and the extractor into a
// throwaway root: whatever the bytes, nothing may appear outside the
// destination, nothing but plain files and folders inside it, and the root
// is removed again after each input.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/toolchain/toolchain_pack.h"

namespace {

// Counts the entries of a folder; aborts on anything but a file or folder.
int count_checked(const std::string &dir) {
  DIR *d = opendir(dir.c_str());
  if (!d) abort();
  int n = 0;
  while (dirent *e = readdir(d)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    ++n;
    const std::string path = dir + "/" + e->d_name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) abort();
    if (S_ISDIR(st.st_mode))
      count_checked(path);
    else if (!S_ISREG(st.st_mode))
      abort();
  }
  closedir(d);
  return n;
}

bool only_entry(const std::string &dir, const char *name) {
  DIR *d = opendir(dir.c_str());
  if (!d) abort();
  bool ok = true;
  while (dirent *e = readdir(d)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    ok = ok && std::strcmp(e->d_name, name) == 0;
  }
  closedir(d);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  char tmpl[] = "/tmp/fuzz-toolchain-tar-XXXXXX";
  if (!mkdtemp(tmpl)) return 0;
  const std::string top = tmpl;
  // top/in.tar and top/box/dest: an escape from dest lands in box or top.
  const std::string tar = top + "/in.tar", box = top + "/box", dest = box + "/dest";
  FILE *f = std::fopen(tar.c_str(), "wb");
  if (!f) abort();
  if (size && std::fwrite(data, 1, size, f) != size) abort();
  std::fclose(f);
  if (mkdir(box.c_str(), 0755) != 0) abort();
  PackArchiveLimits limits;
  limits.max_entries = 64;
  limits.max_bytes = 1 << 20;
  std::string error;
  const bool checked = pack_tar_check(tar, limits, &error);
  const bool extracted = pack_tar_extract(tar, dest, limits, &error);
  if (extracted && !checked) abort();
  if (!checked && access(dest.c_str(), F_OK) == 0) abort();  // written before the check
  if (!only_entry(box, "dest")) abort();
  if (access(dest.c_str(), F_OK) == 0) count_checked(dest);
  unlink(tar.c_str());
  if (!only_entry(top, "box")) abort();
  if (!toolchain_remove_tree(top, box)) abort();
  if (rmdir(top.c_str()) != 0) abort();
  return 0;
}
