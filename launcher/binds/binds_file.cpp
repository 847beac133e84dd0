#include "launcher/binds/binds_file.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

bool binds_write_file_atomic(const std::string &path, const std::string &text) {
  // The temporary name carries the process id, so two launchers writing the
  // same store never share one half-written file.
  const std::string tmp = path + ".tmp" + std::to_string(static_cast<long>(getpid()));
  FILE *f = std::fopen(tmp.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = std::fflush(f) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (ok) ok = std::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(tmp.c_str());
  return ok;
}

std::string binds_clean_value(const char *text) {
  std::string out;
  if (!text) return out;
  for (const char *p = text; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 0x20 && c != 0x7F) out.push_back(*p);
  }
  return out;
}

char *read_whole(const char *path, size_t *out_len) {
  if (out_len) *out_len = 0;
  if (!path) return nullptr;
  FILE *f = std::fopen(path, "rb");
  if (!f) return nullptr;
  size_t cap = 4096, len = 0;
  char *buf = static_cast<char *>(std::malloc(cap + 1));
  while (buf) {
    const size_t got = std::fread(buf + len, 1, cap - len, f);
    len += got;
    if (len < cap) break;
    char *grown = static_cast<char *>(std::realloc(buf, cap * 2 + 1));
    if (!grown) {
      std::free(buf);
      buf = nullptr;
      break;
    }
    buf = grown;
    cap *= 2;
  }
  const bool failed = std::ferror(f) != 0;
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
