// Exclusive advisory locks on files, held for as long as the process keeps
// them: the kernel drops a lock when its holder ends in any way, so a process
// that crashed or was killed never leaves a stale lock for the next one.
#pragma once

enum class PlatformLock {
  Taken,        // this process holds the lock now
  Held,         // another holder has it
  Unavailable,  // the file cannot be opened, or its file system has no locks
};

// Opens `path` (creating it when missing) and takes an exclusive lock on it
// without waiting. On Taken, *handle holds the lock until
// platform_unlock_file (or the process ends); otherwise it is -1. The
// handle is not inherited by programs this process starts, and a second
// handle taken in the same process is refused like any other holder.
PlatformLock platform_try_lock_file(const char *path, int *handle);
// Releases a lock taken above; -1 is ignored.
void platform_unlock_file(int handle);
// True when the open descriptor `fd` is the file that `path` names (the same
// file, whatever name it was opened under).
bool platform_fd_is_file(int fd, const char *path);
