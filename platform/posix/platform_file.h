// Whole-file reads of what the user hands the program (ROMs, settings,
// presets, shader sources, HD-pack sheets). Only a regular file is read: a
// FIFO, a device or a folder is refused without waiting on it, and the size
// is checked against the caller's cap before a byte is read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

enum PlatformReadStatus {
  kPlatformReadOk = 0,
  kPlatformReadMissing,     // cannot be opened (absent, no permission)
  kPlatformReadNotRegular,  // a FIFO, device, socket or folder
  kPlatformReadTooLarge,    // more bytes than the caller allows
  kPlatformReadFailed,      // an I/O error or no memory while reading
};

struct PlatformFileRead {
  uint8_t *data;  // malloc'd, followed by one zero byte; null unless ok
  size_t size;
  PlatformReadStatus status;
  int error;        // errno of a failed open or read, else 0
  uint64_t length;  // too large: the size the system reports, 0 when it grew past the cap while read
};

// Reads the regular file at `path` whole when it holds at most `limit`
// bytes. The caller frees `data` with free().
PlatformFileRead platform_read_file(const char *path, size_t limit);

// Opens `path` for reading as a stream only when it is a regular file of at
// most `limit` bytes, without blocking on a FIFO; null otherwise, with the
// reason in `*failure` (optional). For readers that go through a file line
// by line.
FILE *platform_open_regular_file(const char *path, size_t limit, PlatformFileRead *failure);

// Why a read failed, as a short phrase to follow the file's name, e.g. "not
// a regular file" or "1073741824 bytes, over the limit of 16 MiB".
std::string platform_read_failure(const PlatformFileRead &read, size_t limit);

// Whether `path` can be opened for reading, found without reading it and
// without waiting on it (a FIFO with no writer answers at once).
bool platform_can_open_for_reading(const char *path);
