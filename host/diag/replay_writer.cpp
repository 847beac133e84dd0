/*
 * Carries replay records from the calling thread to a worker thread, so that file writing does not
 * hold up the caller. The public functions check their arguments and enqueue copies each record
 * into a ring buffer, after which the caller may reuse its memory. run_worker takes the records
 * out in order and do_record turns them into file operations. The first error is kept and stops
 * both sides: later records are refused and the worker ends. Create comes first, a begin record
 * must precede snapshots, lines and frames, and Destroy drains the ring before it frees the
 * writer.
 */
#include "host/diag/replay_writer.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "runtime/common/le.h"

namespace {

enum ReplayType : uint32_t { kBegin = 0, kSnapshot = 1, kLine = 2, kFrame = 3, kRemove = 4, kEnd = 5 };
enum ReplayError : int32_t { kReplayOk = 0, kReplayFull = 1, kReplayBad = 2, kReplayFile = 3 };

// Seven little-endian 32-bit fields: type, payload size, value and four block lengths.
constexpr size_t kHeaderBytes = 28;
constexpr size_t kBlockMax = 16777215;
// Offsets and limits of the five texts of a begin record.
constexpr size_t kPathAt = 0, kHeaderAt = 1280, kConfigAt = 1792, kModsPathAt = 2992, kModsTextAt = 4192;
// Each limit is one less than the room up to the next offset, which leaves a terminator: the path
// fills at most 0 to 1278 and its zero sits by 1279, before the header at 1280.
constexpr size_t kPathMax = 1279, kHeaderMax = 511, kConfigMax = 1199, kModsPathMax = 1199, kModsTextMax = 16383;
constexpr size_t kRemovePathLimit = 1400;

const char *error_text(int32_t code) {
  switch (code) {
    case kReplayFull: return "replay disk writer fell behind; bounded queue full";
    case kReplayBad: return "invalid or oversized replay write";
    case kReplayFile: return "replay file write failed";
    default: return nullptr;
  }
}

struct Block {
  const void *data;
  size_t length;
};

}  // namespace

// A ring with one producer and one consumer: the queueing calls advance write, the worker advances
// read, and equal positions mean empty. The queueing calls must not overlap, because
// producer_write is a plain field.
struct SnesReplayWriter {
  std::thread thread;
  std::atomic<int32_t> stop{0};
  std::atomic<int32_t> error{0};
  std::atomic<uint32_t> read{0}, write{0};
  uint32_t producer_write = 0;
  uint8_t *ring = nullptr;

  void fail(int32_t code) {
    int32_t none = 0;
    // Succeeds only while no error is set, so the first cause is the one reported.
    error.compare_exchange_strong(none, code);
  }
  void put(uint32_t at, const void *src, size_t n) {
    if (n == 0) return;  // an empty block may come without data
    // Splits a copy that runs past the end. In a ring of 100 bytes, 28 bytes at 90 go as 10 at the
    // end and 18 at the start. The position must be inside the ring and n no larger than it.
    const size_t first = n < kReplayRingBytes - at ? n : kReplayRingBytes - at;
    std::memcpy(ring + at, src, first);
    std::memcpy(ring, static_cast<const uint8_t *>(src) + first, n - first);
  }
  void get(uint32_t at, void *dst, size_t n) const {
    if (n == 0) return;
    const size_t first = n < kReplayRingBytes - at ? n : kReplayRingBytes - at;
    std::memcpy(dst, ring + at, first);
    std::memcpy(static_cast<uint8_t *>(dst) + first, ring, n - first);
  }
};

uint32_t ReplayFnv1a(const void *data, size_t length) {
  uint32_t h = 0x811c9dc5u;
  const uint8_t *p = static_cast<const uint8_t *>(data);
  for (size_t i = 0; i < length; i++) h = (h ^ p[i]) * 16777619u;
  return h;
}

bool copy_optional(const char *source, const char *destination) {
  FILE *in = std::fopen(source, "rb");
  // A missing source counts as success and leaves the destination untouched; other open failures
  // do not.
  if (!in) return errno == ENOENT;
  FILE *out = std::fopen(destination, "wb");
  if (!out) {
    std::fclose(in);
    return false;
  }
  char buf[8192];
  bool ok = true;
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
    if (std::fwrite(buf, 1, n, out) != n) {
      ok = false;
      break;
    }
  if (std::ferror(in)) ok = false;
  ok = std::fclose(in) == 0 && ok;
  // Closing comes before the test of ok so that it happens on every path; buffered bytes may fail
  // to reach the disk only here.
  ok = std::fclose(out) == 0 && ok;
  return ok;
}

namespace {

// Queues one record: its header, then the blocks back to back.
bool enqueue(SnesReplayWriter *w, uint32_t type, uint32_t value, const Block *blocks, int count) {
  if (!w || w->stop.load() || w->error.load()) return false;
  uint64_t total = 0;
  for (int i = 0; i < count; i++) {
    // A length without data sets the lasting error, so it ends the whole writer and not just this
    // record.
    if (blocks[i].length && !blocks[i].data) {
      w->fail(kReplayBad);
      return false;
    }
    total += blocks[i].length;
  }
  // A record this large would not fit even in an empty ring, so it is reported as invalid and not
  // as a full queue.
  if (total >= kReplayRingBytes - kHeaderBytes) {
    w->fail(kReplayBad);
    return false;
  }
  const uint32_t wr = w->producer_write;
  // Pairs with the worker's release store: space counted as free has already been copied out.
  const uint32_t r = w->read.load(std::memory_order_acquire);
  // Adding the ring size keeps the difference positive after a wrap: with 100 bytes, write 10 and
  // read 90, 20 are in use.
  const size_t used = (wr + kReplayRingBytes - r) % kReplayRingBytes;
  // One byte stays unused, as a completely full ring would look empty. A full ring fails at once
  // and does not make the caller wait.
  if (kReplayRingBytes - used < total + kHeaderBytes + 1) {
    w->fail(kReplayFull);
    return false;
  }
  uint8_t header[kHeaderBytes] = {};
  le_store32(header, type);
  le_store32(header + 4, uint32_t(total));
  le_store32(header + 8, value);
  for (int i = 0; i < count && i < 4; i++) le_store32(header + 12 + 4 * i, uint32_t(blocks[i].length));
  uint32_t at = wr;
  w->put(at, header, kHeaderBytes);
  at = uint32_t((at + kHeaderBytes) % kReplayRingBytes);
  for (int i = 0; i < count; i++) {
    w->put(at, blocks[i].data, blocks[i].length);
    at = uint32_t((at + blocks[i].length) % kReplayRingBytes);
  }
  w->producer_write = at;
  // Published after the header and all blocks are in place, so the worker does not see part of a
  // record.
  w->write.store(at, std::memory_order_release);
  return true;
}

bool one(SnesReplayWriter *w, uint32_t type, const void *data, size_t length) {
  const Block b = {data, length};
  return enqueue(w, type, 0, &b, 1);
}

// The worker's open replay.
struct Files {
  FILE *text = nullptr, *sav = nullptr;
  size_t offset = 0;
  // These become the stdio buffers of the two files, so they must outlive the open streams;
  // run_worker closes the files before this object goes away.
  std::vector<char> text_buffer = std::vector<char>(65536), sav_buffer = std::vector<char>(65536);

  bool close() {
    bool ok = true;
    if (text) ok = std::fclose(text) == 0 && ok;
    if (sav) ok = std::fclose(sav) == 0 && ok;
    // Clearing the pointers makes a second close harmless, such as the worker's final one after an
    // end record.
    text = sav = nullptr;
    return ok;
  }
};

bool write_all(FILE *f, const void *data, size_t n) { return n == 0 || std::fwrite(data, 1, n, f) == n; }

bool do_begin(Files *files, const uint8_t *payload) {
  // A begin record without an end before it closes the previous replay first.
  if (!files->close()) return false;
  const char *text = reinterpret_cast<const char *>(payload);
  const std::string path = text + kPathAt;
  files->text = std::fopen(path.c_str(), "wb");
  files->sav = std::fopen((path + ".sav").c_str(), "wb");
  // If just one file opened, it stays in files and the worker's final close releases it.
  if (!files->text || !files->sav) return false;
  // setvbuf has to come before any other operation on the stream.
  std::setvbuf(files->text, files->text_buffer.data(), _IOFBF, files->text_buffer.size());
  std::setvbuf(files->sav, files->sav_buffer.data(), _IOFBF, files->sav_buffer.size());
  files->offset = 0;
  const char *header = text + kHeaderAt;
  if (!write_all(files->text, header, std::strlen(header))) return false;
  if (!copy_optional(text + kConfigAt, (path + ".config.ini").c_str())) return false;
  if (!copy_optional(text + kModsPathAt, (path + ".mods.toml").c_str())) return false;
  FILE *mods = std::fopen((path + ".mods.txt").c_str(), "wb");
  if (!mods) return false;
  const char *list = text + kModsTextAt;
  const bool ok = write_all(mods, list, std::strlen(list));
  return std::fclose(mods) == 0 && ok;
}

bool do_record(Files *files, uint32_t type, uint32_t value, const uint32_t *lengths, const uint8_t *payload,
               size_t total) {
  char line[128];
  switch (type) {
    case kBegin:
      return total == kReplayBeginBytes && do_begin(files, payload);
    case kSnapshot: {
      if (!files->text || !files->sav) return false;
      if (!write_all(files->sav, payload, total)) return false;
      // Records where the snapshot starts in the .sav file, its size and its hash. After a first
      // snapshot of 1000 bytes at offset 0, the next line says 1000.
      const int n = std::snprintf(line, sizeof line, "S %zu %u %08x\n", files->offset, unsigned(total),
                                  ReplayFnv1a(payload, total));
      files->offset += total;
      return write_all(files->text, line, size_t(n));
    }
    case kLine:
      return files->text && write_all(files->text, payload, total);
    case kFrame: {
      if (!files->text) return false;
      uint32_t h[4];
      size_t at = 0;
      // Cuts the payload back into its blocks by the header's lengths: 4, 0, 2, 0 hash bytes 0 to
      // 3, nothing, bytes 4 to 5, nothing. An empty block yields the starting value 811c9dc5.
      for (int i = 0; i < 4; i++) {
        h[i] = ReplayFnv1a(payload + at, lengths[i]);
        at += lengths[i];
      }
      const int n = std::snprintf(line, sizeof line, "H %u %08x %08x %08x %08x\n", value, h[0], h[1], h[2], h[3]);
      return write_all(files->text, line, size_t(n));
    }
    case kRemove: {
      const std::string path(reinterpret_cast<const char *>(payload), strnlen(reinterpret_cast<const char *>(payload), total));
      // A file that is already gone counts as removed; any other failure stops the writer.
      return std::remove(path.c_str()) == 0 || errno == ENOENT;
    }
    case kEnd:
      return files->close();
    default:
      return false;
  }
}

void run_worker(SnesReplayWriter *w) {
  using Clock = std::chrono::steady_clock;
  Files files;
  std::vector<uint8_t> payload;
  Clock::time_point last_flush = Clock::now();
  while (!w->error.load()) {
    const uint32_t r = w->read.load(std::memory_order_relaxed);
    if (r == w->write.load(std::memory_order_acquire)) {
      if (w->stop.load()) {
        // A record may have been queued between the empty check and the stop flag, so the position
        // is read again. The loop ends only if it has not moved; otherwise the rest is drained.
        if (w->write.load(std::memory_order_acquire) == r) break;
        continue;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } else {
      uint8_t header[kHeaderBytes];
      w->get(r, header, kHeaderBytes);
      const uint32_t type = le_load32(header), total = le_load32(header + 4), value = le_load32(header + 8);
      uint32_t lengths[4];
      for (int i = 0; i < 4; i++) lengths[i] = le_load32(header + 12 + 4 * i);
      payload.resize(total);
      w->get(uint32_t((r + kHeaderBytes) % kReplayRingBytes), payload.data(), total);
      // The payload has been copied out, so its space goes back to the producer before the slow
      // file work starts.
      w->read.store(uint32_t((r + kHeaderBytes + total) % kReplayRingBytes), std::memory_order_release);
      if (!do_record(&files, type, value, lengths, payload.data(), total)) {
        w->fail(kReplayFile);
        break;
      }
    }
    // Checked on idle passes too, so buffered lines reach the file even when no new records
    // arrive.
    if (files.text && Clock::now() - last_flush >= std::chrono::milliseconds(100)) {
      if (std::fflush(files.text) != 0 || (files.sav && std::fflush(files.sav) != 0)) {
        w->fail(kReplayFile);
        break;
      }
      last_flush = Clock::now();
    }
  }
  // Runs after an error as well, to release the files; fail keeps the earlier cause if there is
  // one.
  if (!files.close()) w->fail(kReplayFile);
}

}  // namespace

SnesReplayWriter *SnesReplayWriterCreate() {
  SnesReplayWriter *w = new (std::nothrow) SnesReplayWriter;
  if (!w) return nullptr;
  w->ring = new (std::nothrow) uint8_t[kReplayRingBytes];
  if (!w->ring) {
    delete w;
    return nullptr;
  }
  try {
    // Starts only once the ring exists, because the worker uses it. If the thread cannot start,
    // the constructor throws and both allocations are released.
    w->thread = std::thread([w] {
#ifdef __linux__
      pthread_setname_np(pthread_self(), "snes-replay-writer");
#endif
      run_worker(w);
    });
  } catch (...) {
    delete[] w->ring;
    delete w;
    return nullptr;
  }
  return w;
}

bool SnesReplayWriterBegin(SnesReplayWriter *w, const char *path, const char *header, const char *config_path,
                           const char *mods_path, const char *mods_text) {
  if (!w || w->stop.load() || w->error.load()) return false;
  const struct {
    const char *text;
    size_t at, max;
  } fields[] = {{path, kPathAt, kPathMax},
                {header, kHeaderAt, kHeaderMax},
                {config_path, kConfigAt, kConfigMax},
                {mods_path, kModsPathAt, kModsPathMax},
                {mods_text, kModsTextAt, kModsTextMax}};
  // Static, so the large block stays off the stack, and per thread. Clearing it on each call
  // terminates every text and removes what an earlier call left.
  static thread_local uint8_t block[kReplayBeginBytes];
  std::memset(block, 0, sizeof block);
  for (const auto &f : fields) {
    if (!f.text || std::strlen(f.text) > f.max) {
      w->fail(kReplayBad);
      return false;
    }
    std::memcpy(block + f.at, f.text, std::strlen(f.text));
  }
  return one(w, kBegin, block, sizeof block);
}

bool SnesReplayWriterSnapshot(SnesReplayWriter *w, const void *data, size_t length) {
  if (w && length > kBlockMax) {
    w->fail(kReplayBad);
    return false;
  }
  return one(w, kSnapshot, data, length);
}

bool SnesReplayWriterLine(SnesReplayWriter *w, const char *text) {
  // Refused without setting the error, so the writer stays usable.
  if (!text) return false;
  const size_t n = std::strlen(text);
  if (w && n >= kReplayRingBytes) {
    w->fail(kReplayBad);
    return false;
  }
  // Neither a terminator nor a line break is added, so the caller's text must bring its own
  // newline.
  return one(w, kLine, text, n);
}

bool SnesReplayWriterFrame(SnesReplayWriter *w, uint32_t frame, const void *b1, size_t n1, const void *b2, size_t n2,
                           const void *b3, size_t n3, const void *b4, size_t n4) {
  const Block blocks[4] = {{b1, n1}, {b2, n2}, {b3, n3}, {b4, n4}};
  for (const Block &b : blocks)
    if (w && b.length > kBlockMax) {
      w->fail(kReplayBad);
      return false;
    }
  return enqueue(w, kFrame, frame, blocks, 4);
}

bool SnesReplayWriterRemove(SnesReplayWriter *w, const char *path) {
  if (!w) return false;
  if (!path || std::strlen(path) + 1 >= kRemovePathLimit) {
    w->fail(kReplayBad);
    return false;
  }
  // The terminator travels with the path; do_record stops at it. Going through the queue places
  // the removal after the writes queued earlier.
  return one(w, kRemove, path, std::strlen(path) + 1);
}

// True means queued, not closed: the worker closes the files later, and a failure then shows up in
// SnesReplayWriterError.
bool SnesReplayWriterEnd(SnesReplayWriter *w) { return enqueue(w, kEnd, 0, nullptr, 0); }

const char *SnesReplayWriterError(SnesReplayWriter *w) { return w ? error_text(w->error.load()) : nullptr; }

const char *SnesReplayWriterDestroy(SnesReplayWriter *w) {
  if (!w) return nullptr;
  // Stop is set first so the worker finishes the queue, and the join must precede freeing the ring
  // it reads. The error is read after the join because the final close can still set it; the text
  // is a literal and outlives the writer.
  w->stop.store(1);
  if (w->thread.joinable()) w->thread.join();
  const char *text = error_text(w->error.load());
  delete[] w->ring;
  delete w;
  return text;
}
