/*
 * Moves state between live objects and a memory block or a file through the function pointers in a
 * stream's base, so one walk over the fields can save, load or, with no buffer, measure. The open
 * functions set the pointers and the mode, 1 to write and 0 to read. The helpers tell the kinds
 * apart by comparing base->transfer and then cast to the outer struct, whose first member must
 * therefore be the base. A failure sticks: later transfers do nothing, so a caller can run a whole
 * walk and ask once at the end.
 */
#include "runtime/state/state_stream.h"

#include <cstdint>
#include <cstring>

// A refused transfer moves neither the position nor any data, so a field being loaded keeps its
// old value. Writing without a buffer only advances the position, whatever the capacity.
void memory_sli_func(SaveLoadStream *base, void *data, size_t size) {
  auto *s = reinterpret_cast<MemorySaveLoadStream *>(base);
  if (s->failed) return;
  // Reports where the watched field starts in the stream. Address and size must both match, since
  // a struct and its first member share an address.
  if (data == s->watch_data && size == s->watch_size && s->watch_out) *s->watch_out = s->position;
  size_t end = s->position + size;
  if (end < s->position) {  // position overflow
    s->failed = 1;
    return;
  }
  if (s->mode == 1) {
    if (s->buffer) {
      if (end > s->capacity) {
        s->failed = 1;
        return;
      }
      if (size) std::memcpy(s->buffer + s->position, data, size);
    }
  } else {
    if (!s->buffer || end > s->capacity) {
      s->failed = 1;
      return;
    }
    if (size) std::memcpy(data, s->buffer + s->position, size);
  }
  s->position = end;
}

// Looks `offset` bytes past the position without moving it. A range outside the data returns false
// but does not fail the stream, so a loader can probe for something optional.
bool memory_sli_peek(SaveLoadStream *base, size_t offset, void *dst, size_t size) {
  auto *s = reinterpret_cast<MemorySaveLoadStream *>(base);
  if (s->mode != 0 || s->failed || !s->buffer) return false;
  size_t start = s->position + offset;
  if (start < s->position) return false;
  size_t end = start + size;
  if (end < start || end > s->capacity) return false;
  if (size) std::memcpy(dst, s->buffer + start, size);
  return true;
}

// A short read may already have changed part of `data`, unlike in the memory version.
void file_sli_func(SaveLoadStream *base, void *data, size_t size) {
  auto *s = reinterpret_cast<FileSaveLoadStream *>(base);
  if (s->failed || size == 0) return;
  size_t done = s->mode == 1 ? std::fwrite(data, 1, size, s->file) : std::fread(data, 1, size, s->file);
  if (done != size) s->failed = 1;
}

// Resets the whole struct, so the watch, zero_runs and skip_unread_zeros must be set after
// opening.
void memory_stream_open(MemorySaveLoadStream *s, void *buffer, size_t capacity, bool write) {
  *s = MemorySaveLoadStream{};
  s->base.transfer = memory_sli_func;
  s->base.peek = memory_sli_peek;
  s->buffer = static_cast<uint8_t *>(buffer);
  s->capacity = capacity;
  s->mode = write ? 1 : 0;
}

void file_stream_open(FileSaveLoadStream *s, FILE *file, bool write) {
  *s = FileSaveLoadStream{};
  s->base.transfer = file_sli_func;
  // Files offer no peek, so callers have to test the pointer before using it.
  s->base.peek = nullptr;
  s->file = file;
  s->mode = write ? 1 : 0;
  // With no file the stream starts out failed, which keeps file_sli_func from using the null
  // pointer.
  s->failed = file ? 0 : 1;
}

// Hands out the next `size` bytes of the buffer itself and steps over them. Null for a file or a
// measuring stream does not mark a failure and counts nothing, so the caller must then use an
// ordinary transfer.
uint8_t *RtlStateStreamSpan(SaveLoadStream *base, size_t size) {
  if (!base || base->transfer != memory_sli_func) return nullptr;
  auto *s = reinterpret_cast<MemorySaveLoadStream *>(base);
  if (s->failed || !s->buffer) return nullptr;
  // The first test keeps capacity - size from wrapping in the second.
  if (size > s->capacity || s->position > s->capacity - size) {
    s->failed = 1;
    return nullptr;
  }
  uint8_t *at = s->buffer + s->position;
  s->position += size;
  return at;
}

namespace {

// A run that starts where the last one ends extends it: {100, 20} followed by 8 bytes at 120
// becomes {100, 28}. Once the array is full, further separate runs are dropped, so a range that is
// not listed may still be zero.
void note_zero_run(StateZeroRuns *runs, size_t at, size_t size) {
  if (!runs || size == 0) return;
  if (runs->count > 0) {
    StateZeroRun &last = runs->run[runs->count - 1];
    if (last.at + last.length == at) {
      last.length += size;
      return;
    }
  }
  if (runs->count < StateZeroRuns::kRoom) runs->run[runs->count++] = {at, size};
}

// For writing only: a memory or file stream that is being read is failed.
void stream_zeros(SaveLoadStream *base, size_t size, bool unread) {
  if (!base) return;
  if (base->transfer == memory_sli_func) {
    auto *s = reinterpret_cast<MemorySaveLoadStream *>(base);
    if (s->failed) return;
    const size_t room = s->buffer ? s->capacity : SIZE_MAX;
    if (s->mode != 1 || size > room || s->position > room - size) {
      s->failed = 1;
      return;
    }
    if (s->buffer) {
      // When skipped, the bytes keep what the buffer held before, yet the run is still noted as
      // zeros.
      if (!(unread && s->skip_unread_zeros)) std::memset(s->buffer + s->position, 0, size);
      note_zero_run(s->zero_runs, s->position, size);
    }
    s->position += size;
    return;
  }
  if (base->transfer == file_sli_func && reinterpret_cast<FileSaveLoadStream *>(base)->mode != 1) {
    RtlStateStreamFail(base);
    return;
  }
  static const uint8_t kZeros[4096] = {};
  // Goes out in pieces of up to 4096 bytes: 10,000 become 4096, 4096 and 1808. The cast is sound
  // because writing only reads from the array.
  while (size > 0 && !RtlStateStreamFailed(base)) {
    const size_t n = size < sizeof kZeros ? size : sizeof kZeros;
    sl_bytes(base, const_cast<uint8_t *>(kZeros), n);
    size -= n;
  }
}

}  // namespace

void RtlStateStreamZeros(SaveLoadStream *s, size_t size) { stream_zeros(s, size, false); }
void RtlStateStreamUnreadZeros(SaveLoadStream *s, size_t size) { stream_zeros(s, size, true); }

void RtlStateStreamFail(SaveLoadStream *s) {
  if (!s) return;
  if (s->transfer == memory_sli_func) reinterpret_cast<MemorySaveLoadStream *>(s)->failed = 1;
  else if (s->transfer == file_sli_func) reinterpret_cast<FileSaveLoadStream *>(s)->failed = 1;
}

// No stream counts as failed; a stream of a kind not known here never does, as RtlStateStreamFail
// cannot mark it either.
bool RtlStateStreamFailed(const SaveLoadStream *s) {
  if (!s) return true;
  if (s->transfer == memory_sli_func) return reinterpret_cast<const MemorySaveLoadStream *>(s)->failed != 0;
  if (s->transfer == file_sli_func) return reinterpret_cast<const FileSaveLoadStream *>(s)->failed != 0;
  return false;
}

// What is left to read, for example 70 at position 30 of 100. All ones means that no limit is
// known, as when writing or after a failure, and must not be taken as a length.
uint64_t RtlStateBytesRemaining(SaveLoadStream *base) {
  constexpr uint64_t kAll = ~uint64_t{0};
  if (!base) return kAll;
  if (base->transfer == memory_sli_func) {
    auto *s = reinterpret_cast<MemorySaveLoadStream *>(base);
    if (s->failed || s->mode == 1 || s->position > s->capacity) return kAll;
    return s->capacity - s->position;
  }
  if (base->transfer == file_sli_func) {
    auto *s = reinterpret_cast<FileSaveLoadStream *>(base);
    if (s->failed || s->mode == 1 || !s->file) return kAll;
    long here = std::ftell(s->file);
    if (here < 0 || std::fseek(s->file, 0, SEEK_END) != 0) return kAll;
    long end = std::ftell(s->file);
    // Goes back to the old position before `end` is judged, so that a normal return leaves the
    // file where the next read expects it.
    if (std::fseek(s->file, here, SEEK_SET) != 0 || end < here) return kAll;
    return static_cast<uint64_t>(end - here);
  }
  return kAll;
}
