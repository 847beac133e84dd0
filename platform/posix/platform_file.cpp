#include "platform/posix/platform_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Opens without waiting for a FIFO's writer and without taking a terminal;
// the descriptor is handed on only for a regular file within the cap.
int open_checked(const char *path, size_t limit, PlatformFileRead *r, struct stat *st) {
  *r = {};
  if (!path || !*path) {
    r->status = kPlatformReadMissing;
    r->error = ENOENT;
    return -1;
  }
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    r->status = kPlatformReadMissing;
    r->error = errno;
    return -1;
  }
  if (fstat(fd, st) != 0) {
    r->status = kPlatformReadFailed;
    r->error = errno;
  } else if (!S_ISREG(st->st_mode)) {
    r->status = kPlatformReadNotRegular;
  } else if (uint64_t(st->st_size) > limit) {
    r->status = kPlatformReadTooLarge;
    r->length = uint64_t(st->st_size);
  } else {
    // Back to ordinary blocking reads for the file itself.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
  }
  close(fd);
  return -1;
}

std::string size_text(uint64_t n) {
  if (n >= (1u << 20) && n % (1u << 20) == 0) return std::to_string(n >> 20) + " MiB";
  if (n >= 1024 && n % 1024 == 0) return std::to_string(n >> 10) + " KiB";
  if (n > (1u << 20))
    return std::to_string(n) + " bytes (" + std::to_string(n >> 20) + " MiB and " + std::to_string(n & 0xFFFFF) +
           " bytes)";
  return std::to_string(n) + " bytes";
}

}  // namespace

PlatformFileRead platform_read_file(const char *path, size_t limit) {
  PlatformFileRead r;
  struct stat st;
  const int fd = open_checked(path, limit, &r, &st);
  if (fd < 0) return r;
  // The reported size is only a first guess (files under /proc report 0, and
  // a file may grow while it is read): the cap holds for what is read.
  size_t cap = size_t(st.st_size) < limit ? size_t(st.st_size) : limit;
  if (cap < 4096) cap = limit < 4096 ? limit : 4096;
  uint8_t *buf = static_cast<uint8_t *>(std::malloc(cap + 1));
  size_t n = 0;
  while (buf) {
    if (n == cap) {
      if (cap >= limit) {
        // One byte past the cap tells a full file from a longer one.
        uint8_t probe;
        ssize_t more;
        do more = read(fd, &probe, 1);
        while (more < 0 && errno == EINTR);
        if (more > 0) {
          r.status = kPlatformReadTooLarge;
          r.length = 0;  // grew past the cap: its size is not known
        } else if (more < 0) {
          r.status = kPlatformReadFailed;
          r.error = errno;
        }
        break;
      }
      const size_t grown_cap = cap > limit / 2 ? limit : cap * 2;
      uint8_t *grown = static_cast<uint8_t *>(std::realloc(buf, grown_cap + 1));
      if (!grown) {
        std::free(buf);
        buf = nullptr;
        break;
      }
      buf = grown;
      cap = grown_cap;
    }
    const ssize_t got = read(fd, buf + n, cap - n);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      r.status = kPlatformReadFailed;
      r.error = errno;
      break;
    }
    if (got == 0) break;
    n += size_t(got);
  }
  close(fd);
  if (!buf && r.status == kPlatformReadOk) {
    r.status = kPlatformReadFailed;
    r.error = ENOMEM;
  }
  if (r.status != kPlatformReadOk) {
    std::free(buf);
    return r;
  }
  buf[n] = 0;
  r.data = buf;
  r.size = n;
  return r;
}

FILE *platform_open_regular_file(const char *path, size_t limit, PlatformFileRead *failure) {
  PlatformFileRead r;
  struct stat st;
  const int fd = open_checked(path, limit, &r, &st);
  FILE *f = fd >= 0 ? fdopen(fd, "rb") : nullptr;
  if (fd >= 0 && !f) {
    r.status = kPlatformReadFailed;
    r.error = errno;
    close(fd);
  }
  if (failure) *failure = r;
  return f;
}

std::string platform_read_failure(const PlatformFileRead &r, size_t limit) {
  switch (r.status) {
    case kPlatformReadOk: return "read";
    case kPlatformReadMissing: return std::strerror(r.error ? r.error : ENOENT);
    case kPlatformReadNotRegular: return "not a regular file (a FIFO, device or folder)";
    case kPlatformReadTooLarge:
      if (!r.length) return "more than the limit of " + size_text(limit);
      return std::to_string(r.length) + " bytes, over the limit of " + size_text(limit);
    case kPlatformReadFailed: return std::string("read error: ") + std::strerror(r.error ? r.error : EIO);
  }
  return "unreadable";
}

bool platform_can_open_for_reading(const char *path) {
  if (!path || !*path) return false;
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}
