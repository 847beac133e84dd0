/*
 * Passes rows from one producing thread to one writer thread through a ring, without locks.
 * SnesTraceWriterOpen starts the thread, SnesTraceWriterWrite stores each row behind a 4-byte
 * length, and run_writer takes rows out and appends them to the current segment. Either side can
 * record an error; the first one stays and makes later writes fail. SnesTraceWriterClose frees the
 * writer, so it must be the last call, after the producer has finished.
 */
#include "host/diag/trace_writer.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <thread>

#include "runtime/common/le.h"

namespace {

enum TraceError : int32_t { kTraceOk = 0, kTraceFull = 1, kTraceBadRow = 2, kTraceFile = 3 };

// The texts are literals, so the one SnesTraceWriterClose returns outlives the deleted writer.
const char *error_text(int32_t code) {
  switch (code) {
    case kTraceFull: return "disk writer fell behind; bounded queue full";
    case kTraceBadRow: return "diagnostic row exceeds its bounded buffer";
    case kTraceFile: return "cannot write diagnostic file";
    default: return nullptr;
  }
}

}  // namespace

// `read` is advanced only by the writer thread and `write` only by the producer, whose private
// copy is `producer_write`. Both are offsets below kTraceRingBytes, and equal offsets mean an
// empty ring.
struct SnesTraceWriter {
  std::thread thread;
  std::atomic<int32_t> stop{0};
  std::atomic<int32_t> error{0};
  std::atomic<uint32_t> read{0}, write{0};
  uint32_t producer_write = 0;
  std::string base;
  std::string header;
  uint64_t segment_bytes = 0;
  uint32_t segments_kept = 0;
  uint8_t ring[kTraceRingBytes];

  void fail(int32_t code) {
    int32_t none = 0;
    error.compare_exchange_strong(none, code);
  }
  // Copies `n` bytes into the ring at `at`, wrapping at its end.
  void put(uint32_t at, const void *src, size_t n) {
    // At offset 4,194,300 a 10-byte copy puts 4 bytes at the end and 6 at the start.
    const size_t first = n < kTraceRingBytes - at ? n : kTraceRingBytes - at;
    std::memcpy(ring + at, src, first);
    std::memcpy(ring, static_cast<const uint8_t *>(src) + first, n - first);
  }
  void get(uint32_t at, void *dst, size_t n) const {
    const size_t first = n < kTraceRingBytes - at ? n : kTraceRingBytes - at;
    std::memcpy(dst, ring + at, first);
    std::memcpy(static_cast<uint8_t *>(dst) + first, ring, n - first);
  }
};

namespace {

std::string segment_name(const SnesTraceWriter *w, uint32_t k) {
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, "-%03u.csv", k);
  return w->base + suffix;
}

// Opens segment `k` (removing the one that falls out of the kept window),
// with a 64 KiB buffer and the header written; its byte count goes to *bytes.
FILE *open_segment(SnesTraceWriter *w, uint32_t k, char *buffer, uint64_t *bytes) {
  // With 3 segments kept, opening segment 4 removes segment 1. A file that is already gone is no
  // error.
  if (k > w->segments_kept) {
    const std::string old = segment_name(w, k - w->segments_kept);
    if (std::remove(old.c_str()) != 0 && errno != ENOENT) return nullptr;
  }
  FILE *f = std::fopen(segment_name(w, k).c_str(), "wb");
  if (!f) return nullptr;
  std::setvbuf(f, buffer, _IOFBF, 65536);
  if (std::fwrite(w->header.data(), 1, w->header.size(), f) != w->header.size()) {
    std::fclose(f);
    return nullptr;
  }
  *bytes = w->header.size();
  return f;
}

void run_writer(SnesTraceWriter *w) {
  using Clock = std::chrono::steady_clock;
  static thread_local char buffer[65536];
  const size_t slash = w->base.find_last_of("/\\");
  // Creates only the last folder level. The result is ignored because a folder that is really
  // missing shows up when the segment is opened.
  if (slash != std::string::npos && slash > 0) mkdir(w->base.substr(0, slash).c_str(), 0777);
  uint32_t segment = 1;
  uint64_t bytes = 0;
  FILE *f = open_segment(w, segment, buffer, &bytes);
  if (!f) {
    w->fail(kTraceFile);
    return;
  }
  static thread_local uint8_t row[kTraceRowMax];
  Clock::time_point last_flush = Clock::now();
  bool wrote_since_flush = false;
  for (;;) {
    const uint32_t r = w->read.load(std::memory_order_relaxed);
    // Pairs with the release store in SnesTraceWriterWrite, so the row's bytes are visible once
    // the new offset is.
    const uint32_t wr = w->write.load(std::memory_order_acquire);
    if (r != wr) {
      uint8_t len_bytes[4];
      w->get(r, len_bytes, 4);
      const uint32_t n = le_load32(len_bytes);
      if (n < 1 || n > kTraceRowMax) {
        w->fail(kTraceBadRow);
        break;
      }
      w->get((r + 4) % kTraceRingBytes, row, n);
      // Hands the space back to the producer, so the row must have been copied out first.
      w->read.store(uint32_t((r + 4 + n) % kTraceRingBytes), std::memory_order_release);
      // The size is checked before a row is added, so rows are never split and a segment may run
      // over: with a limit of 1,000 and 990 bytes written, a 50-byte row still goes in and the
      // next one opens a new segment.
      if (bytes >= w->segment_bytes) {
        if (std::fclose(f) != 0) {
          // Keeps the close after the loop from closing the file twice.
          f = nullptr;
          w->fail(kTraceFile);
          break;
        }
        f = open_segment(w, ++segment, buffer, &bytes);
        if (!f) {
          w->fail(kTraceFile);
          break;
        }
      }
      if (std::fwrite(row, 1, n, f) != n) {
        w->fail(kTraceFile);
        break;
      }
      bytes += n;
      wrote_since_flush = true;
    } else {
      if (w->stop.load() || w->error.load()) {
        // Looks at `write` again after seeing the stop, so rows queued before it are still
        // drained.
        if (w->write.load(std::memory_order_acquire) == r) break;
        continue;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (wrote_since_flush && Clock::now() - last_flush >= std::chrono::milliseconds(1000)) {
      if (std::fflush(f) != 0) {
        w->fail(kTraceFile);
        break;
      }
      last_flush = Clock::now();
      wrote_since_flush = false;
    }
  }
  if (f && std::fclose(f) != 0) w->fail(kTraceFile);
}

}  // namespace

// Success means only that the thread started; a segment that cannot be opened shows up later
// through SnesTraceWriterError.
SnesTraceWriter *SnesTraceWriterOpen(const char *base_path, const char *header, uint64_t segment_bytes,
                                     uint32_t segments_kept) {
  if (!base_path || !*base_path || !header || !segment_bytes || !segments_kept) return nullptr;
  if (std::strlen(base_path) >= 2048) return nullptr;
  SnesTraceWriter *w = new (std::nothrow) SnesTraceWriter;
  if (!w) return nullptr;
  w->base = base_path;
  w->header = header;
  w->segment_bytes = segment_bytes;
  w->segments_kept = segments_kept;
  try {
    w->thread = std::thread([w] {
#ifdef __linux__
      pthread_setname_np(pthread_self(), "snes-trace-writer");
#endif
      run_writer(w);
    });
  } catch (...) {
    delete w;
    return nullptr;
  }
  return w;
}

bool SnesTraceWriterWrite(SnesTraceWriter *w, const void *row, size_t length) {
  if (!w || w->error.load() || w->stop.load()) return false;
  if (!row || length == 0 || length > kTraceRowMax) {
    w->fail(kTraceBadRow);
    return false;
  }
  const uint32_t wr = w->producer_write;
  const uint32_t r = w->read.load(std::memory_order_acquire);
  const size_t used = (wr + kTraceRingBytes - r) % kTraceRingBytes;
  // Needs 4 bytes for the length and 1 that stays free, since a completely full ring would look
  // empty. A 100-byte row therefore needs 105 free bytes.
  if (kTraceRingBytes - used < length + 5) {
    w->fail(kTraceFull);
    return false;
  }
  uint8_t len_bytes[4];
  le_store32(len_bytes, uint32_t(length));
  w->put(wr, len_bytes, 4);
  w->put(uint32_t((wr + 4) % kTraceRingBytes), row, length);
  w->producer_write = uint32_t((wr + 4 + length) % kTraceRingBytes);
  // Published once, after both copies, so the writer thread never sees half a row.
  w->write.store(w->producer_write, std::memory_order_release);
  return true;
}

const char *SnesTraceWriterError(SnesTraceWriter *w) { return w ? error_text(w->error.load()) : nullptr; }

const char *SnesTraceWriterClose(SnesTraceWriter *w) {
  if (!w) return nullptr;
  w->stop.store(1);
  if (w->thread.joinable()) w->thread.join();
  // Read after the join, so errors from the final drain and close are included.
  const char *text = error_text(w->error.load());
  delete w;
  return text;
}
