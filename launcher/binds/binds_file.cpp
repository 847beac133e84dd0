#include "launcher/binds/binds_file.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

char *read_whole(const char *path, size_t *out_len) {
  if (out_len) *out_len = 0;
  if (!path || !*path) return nullptr;
  FILE *f = std::fopen(path, "rb");
  if (!f) return nullptr;
  // Grown while reading rather than sized by seeking, so pipes and files that
  // change under us still read to their real end.
  size_t cap = 4096, len = 0;
  char *buf = static_cast<char *>(std::malloc(cap + 1));
  while (buf) {
    size_t got = std::fread(buf + len, 1, cap - len, f);
    len += got;
    if (len < cap) break;
    cap *= 2;
    char *grown = static_cast<char *>(std::realloc(buf, cap + 1));
    if (!grown) {
      std::free(buf);
      buf = nullptr;
    } else {
      buf = grown;
    }
  }
  std::fclose(f);
  if (!buf) return nullptr;
  buf[len] = '\0';
  if (out_len) *out_len = len;
  return buf;
}

std::string binds_clean_value(const char *text) {
  std::string out;
  if (!text) return out;
  for (const char *p = text; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F) continue;
    out.push_back(static_cast<char>(c));
  }
  return out;
}

// The temporary file sits in the same folder so the rename cannot cross a
// file system; the process id keeps two writers from sharing one.
std::string binds_temp_path(const std::string &path) {
  return path + ".tmp" + std::to_string(static_cast<long>(getpid()));
}

bool binds_write_file_atomic(const std::string &path, const std::string &text) {
  if (path.empty()) return false;
  const std::string tmp = binds_temp_path(path);
  FILE *f = std::fopen(tmp.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = (std::fflush(f) == 0) && ok;
  ok = (std::fclose(f) == 0) && ok;
  if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) std::remove(tmp.c_str());
  return ok;
}
