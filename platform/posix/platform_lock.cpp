#include "platform/posix/platform_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

// flock, not fcntl record locks: a record lock belongs to the process and
// vanishes when any descriptor of the file is closed (reading the log to copy
// it would drop it), while a flock lock belongs to the one open file.
PlatformLock platform_try_lock_file(const char *path, int *handle) {
  *handle = -1;
  const int fd = ::open(path, O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return PlatformLock::Unavailable;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const bool held = errno == EWOULDBLOCK;
    ::close(fd);
    return held ? PlatformLock::Held : PlatformLock::Unavailable;
  }
  *handle = fd;
  return PlatformLock::Taken;
}

void platform_unlock_file(int handle) {
  if (handle < 0) return;
  ::flock(handle, LOCK_UN);
  ::close(handle);
}

bool platform_fd_is_file(int fd, const char *path) {
  struct stat open_file {}, named {};
  if (fd < 0 || !path || ::fstat(fd, &open_file) != 0 || ::stat(path, &named) != 0) return false;
  return open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}
