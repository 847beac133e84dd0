// Our POSIX stand-ins for the operating-system facilities the host and the
// runtime use (executable path, monotonic time, environment, file replace).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Directory of the running executable with a trailing '/', or false.
bool platform_exe_dir(char *buf, size_t size);
// Monotonic clock (never steps backwards), in milliseconds and nanoseconds.
uint64_t platform_monotonic_ms();
uint64_t platform_monotonic_coarse_ms();
uint64_t platform_monotonic_ns();
// CPU time of the whole process (every thread) in seconds; -1 when unknown.
double platform_process_cpu_seconds();
// Replaces `to` by `from` atomically (rename over an existing file).
bool platform_replace_file(const char *from, const char *to);
// Flushes a file's data to stable storage.
bool platform_fsync_path(const char *path);
// Flushes a stream's buffers and its file's data to stable storage.
bool platform_fsync_file(FILE *file);
// A second name for an existing file (hard link); false where links are not had.
bool platform_link_file(const char *from, const char *to);
bool platform_remove_file(const char *path);
bool platform_file_exists(const char *path);
// Creates one directory level; an existing directory counts as success.
bool platform_make_dir(const char *path);
