/*
 * Reads and replaces whole files for the binding stores and strips control bytes from values. A
 * replacement is written in full to a temporary file and only then renamed over the target, so any
 * failure before the rename leaves the old file alone.
 */
#include "launcher/binds/binds_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

bool binds_write_file_atomic(const std::string &path, const std::string &text) {
  if (path.empty()) return false;
  // The temporary name extends the full path, so both files share a folder and the rename stays
  // within one file system.
  std::string tmp = path + ".XXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) return false;
  // mkstemp makes the file private; the replacement keeps the old file's
  // permissions, or the usual ones for a new file.
  struct stat st;
  mode_t mode = 0644;
  if (stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
  fchmod(fd, mode);
  FILE *f = fdopen(fd, "wb");
  if (!f) {
    close(fd);
    unlink(tmp.c_str());
    return false;
  }
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // The call stands before "&& ok" here and below, so the stream is closed even after a failed
  // write.
  ok = std::fflush(f) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (ok) ok = std::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(tmp.c_str());
  return ok;
}

std::string binds_clean_value(const char *text) {
  std::string out;
  if (!text) return out;
  for (const char *p = text; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 0x20 && c != 0x7F) out.push_back(*p);
  }
  return out;
}

char *read_whole(const char *path, size_t *out_len) {
  if (out_len) *out_len = 0;
  if (!path || !*path) return nullptr;
  FILE *f = std::fopen(path, "rb");
  if (!f) return nullptr;
  size_t cap = 4096, len = 0;
  char *buf = static_cast<char *>(std::malloc(cap + 1));
  while (buf) {
    size_t got = std::fread(buf + len, 1, cap - len, f);
    len += got;
    // A short read means end of file or an error. A file of exactly 4096 bytes fills the buffer,
    // which doubles, and the next read returns 0.
    if (len < cap) break;
    char *bigger = static_cast<char *>(std::realloc(buf, cap * 2 + 1));
    if (!bigger) {
      std::free(buf);
      buf = nullptr;
      break;
    }
    buf = bigger;
    cap *= 2;
  }
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (!buf) return nullptr;
  if (failed) {
    std::free(buf);
    return nullptr;
  }
  buf[len] = '\0';
  if (out_len) *out_len = len;
  return buf;
}
