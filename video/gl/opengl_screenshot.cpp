#include "video/gl/opengl_screenshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/common/le.h"

namespace {

bool WriteAll(int fd, const uint8_t *p, size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

// Opens `path` for a new file, resolving its folder without following a
// link in the last folder step or in the file name itself.
int OpenNew(const char *path, bool exclusive) {
  const char *slash = strrchr(path, '/');
  int dir = AT_FDCWD;
  const char *name = path;
  if (slash) {
    const std::string folder = slash == path ? std::string("/") : std::string(path, size_t(slash - path));
    dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return -1;
    name = slash + 1;
  }
  const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
  const int fd = openat(dir, name, flags, 0644);
  if (dir != AT_FDCWD) close(dir);
  return fd;
}

}  // namespace

void ScreenshotBmpName(const struct tm *t, char *out, size_t size) {
  const struct tm zero = {};
  const struct tm *u = t ? t : &zero;
  snprintf(out, size, "screenshots/screenshot_%04d%02d%02d_%02d%02d%02d.bmp", u->tm_year + 1900, u->tm_mon + 1,
           u->tm_mday, u->tm_hour, u->tm_min, u->tm_sec);
}

size_t ScreenshotBmpSize(int w, int h) { return 54 + size_t(w) * size_t(h) * 4; }

void ScreenshotBmpHeader(int w, int h, uint8_t out[54]) {
  memset(out, 0, 54);
  out[0] = 'B';
  out[1] = 'M';
  le_store32(out + 2, uint32_t(ScreenshotBmpSize(w, h)));
  le_store32(out + 10, 54);
  le_store32(out + 14, 40);
  le_store32(out + 18, uint32_t(w));
  le_store32(out + 22, uint32_t(h));
  le_store16(out + 26, 1);
  le_store16(out + 28, 32);
  le_store32(out + 34, uint32_t(size_t(w) * size_t(h) * 4));
}

bool ScreenshotWriteBmp(const char *path, const uint8_t *bgra, int w, int h) {
  const char *slash = strrchr(path, '/');
  if (slash && slash != path) mkdir(std::string(path, size_t(slash - path)).c_str(), 0755);
  const int fd = OpenNew(path, true);
  if (fd < 0) return false;
  uint8_t header[54];
  ScreenshotBmpHeader(w, h, header);
  const bool ok = WriteAll(fd, header, sizeof header) && WriteAll(fd, bgra, size_t(w) * size_t(h) * 4);
  return close(fd) == 0 && ok;
}

bool ScreenshotWritePpmFromGl(const char *path, uint8_t *rgba, int w, int h) {
  const size_t count = size_t(w) * size_t(h);
  for (size_t i = 0; i < count; i++) memmove(rgba + 3 * i, rgba + 4 * i, 3);
  const int fd = OpenNew(path, false);
  if (fd < 0) return false;
  char header[64];
  const int n = snprintf(header, sizeof header, "P6\n%d %d\n255\n", w, h);
  bool ok = WriteAll(fd, reinterpret_cast<const uint8_t *>(header), size_t(n));
  for (int y = h - 1; ok && y >= 0; y--) ok = WriteAll(fd, rgba + size_t(y) * size_t(w) * 3, size_t(w) * 3);
  return close(fd) == 0 && ok;
}
