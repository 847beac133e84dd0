// One stream through which every machine part saves and loads itself; the
// same saveload function writes or reads as the stream was opened for.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct SaveLoadStream;
using SaveLoadTransferFn = void (*)(SaveLoadStream *s, void *data, size_t size);
using SaveLoadPeekFn = bool (*)(SaveLoadStream *s, size_t offset, void *dst, size_t size);

struct SaveLoadStream {
  SaveLoadTransferFn transfer;
  SaveLoadPeekFn peek;
};

// Runs of zero bytes a writer declared through RtlStateStreamZeros, by their
// position in the stream; adjacent runs merge. A digest over the written bytes
// steps over them without reading them back. Runs beyond the room are still
// written, only not listed.
struct StateZeroRun {
  size_t at, length;
};
struct StateZeroRuns {
  static constexpr size_t kRoom = 8;
  StateZeroRun run[kRoom];
  size_t count;
};

struct MemorySaveLoadStream {
  SaveLoadStream base;
  uint8_t *buffer;      // null with mode 1 measures the size
  size_t capacity;
  size_t position;
  uint8_t mode;         // 1 write into the buffer, 0 read from it
  uint8_t failed;
  const void *watch_data;
  size_t watch_size;
  uint64_t *watch_out;  // receives the position at which the watched block starts
  StateZeroRuns *zero_runs;  // when set, receives the declared zero runs
  // Zeros declared unread only move the position: for a private copy whose
  // only reader is our own loader, so that room may keep what it held.
  uint8_t skip_unread_zeros;
};

struct FileSaveLoadStream {
  SaveLoadStream base;
  FILE *file;
  uint8_t mode;         // 1 write, else read
  uint8_t failed;
};

void memory_sli_func(SaveLoadStream *s, void *data, size_t size);
bool memory_sli_peek(SaveLoadStream *s, size_t offset, void *dst, size_t size);
void file_sli_func(SaveLoadStream *s, void *data, size_t size);

// Opens the two forms; the memory form writes when `write` is set.
void memory_stream_open(MemorySaveLoadStream *s, void *buffer, size_t capacity, bool write);
void file_stream_open(FileSaveLoadStream *s, FILE *file, bool write);

// The next `size` bytes of a memory stream in place, with the position moved
// past them: to fill when writing, to read when reading. Null with the stream
// untouched for a file stream or one that only measures; null with the stream
// failed when the bytes run past its end. Large blocks use it to skip a copy.
uint8_t *RtlStateStreamSpan(SaveLoadStream *s, size_t size);

// Writes `size` zero bytes: for large blocks whose unused room the layout
// fills with zeros. A memory stream lists the run (see StateZeroRuns). Fails
// a stream opened for reading: only writers declare zeros.
void RtlStateStreamZeros(SaveLoadStream *s, size_t size);
// The same for room that no loader ever reads back (slots past a count): a
// memory stream with skip_unread_zeros set only moves past it.
void RtlStateStreamUnreadZeros(SaveLoadStream *s, size_t size);

void RtlStateStreamFail(SaveLoadStream *s);
uint64_t RtlStateBytesRemaining(SaveLoadStream *s);
bool RtlStateStreamFailed(const SaveLoadStream *s);

// Helpers for parts' saveload functions.
inline void sl_bytes(SaveLoadStream *s, void *data, size_t size) { s->transfer(s, data, size); }
template <typename T>
inline void sl_value(SaveLoadStream *s, T &v) { s->transfer(s, &v, sizeof v); }
