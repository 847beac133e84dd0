// Our POSIX stand-ins for the operating-system facilities the host and the
// runtime use (executable path, monotonic time, environment, file replace).
#pragma once
#include <cstddef>
#include <cstdint>

// Directory of the running executable with a trailing '/', or false.
bool platform_exe_dir(char *buf, size_t size);
// Monotonic clock (never steps backwards), in milliseconds and nanoseconds.
uint64_t platform_monotonic_ms();
uint64_t platform_monotonic_ns();
// Environment switch: the value, or null when unset.
const char *platform_getenv(const char *name);
// Replaces `to` by `from` atomically (rename over an existing file).
bool platform_replace_file(const char *from, const char *to);
// Flushes a file's data to stable storage.
bool platform_fsync_path(const char *path);
