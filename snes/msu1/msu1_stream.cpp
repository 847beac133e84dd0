// The track side of the MSU-1: the PCM ring, the reader thread that opens
// tracks and streams them in 4,096-frame chunks, and the emulation thread's
// non-blocking pump.
#include <pthread.h>
#include <time.h>

#include <cstdlib>
#include <cstring>

#include "runtime/common/le.h"
#include "snes/msu1/msu1_internal.h"

namespace msu1 {

int16_t s_ring[kMsuRingFrames][2];
std::atomic<uint64_t> s_wr;
std::atomic<uint64_t> s_rd;
std::atomic<uint8_t> s_eof;
std::atomic<uint8_t> s_end_unlooped;
std::atomic<uint64_t> s_flush_to;
uint64_t s_track_frames;
pthread_mutex_t s_io = PTHREAD_MUTEX_INITIALIZER;
bool s_reader_started;

namespace {

pthread_t s_reader;
// Set under s_io to end the reader, which looks before every step and wait;
// cleared before a reader starts.
bool s_reader_stop;
bool s_exit_hook_registered;

pthread_mutex_t s_status = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t s_io_cv;
pthread_once_t s_io_cv_once = PTHREAD_ONCE_INIT;

// Reader side only (under s_io).
uint8_t s_chunk[kMsuChunkFrames * 4];
// The last read ended the track and the file was sought back to the loop
// frame; a read that then finds nothing means there is nothing to loop.
bool s_just_looped;


// The reader's 4 ms naps must not stretch when the wall clock is set back.
void init_io_cv() {
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&s_io_cv, &attr);
  pthread_condattr_destroy(&attr);
}

pthread_cond_t *io_cv() {
  pthread_once(&s_io_cv_once, init_io_cv);
  return &s_io_cv;
}

void nap_locked() {
  timespec until;
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_nsec += 4 * 1000000;
  if (until.tv_nsec >= 1000000000) {
    until.tv_sec++;
    until.tv_nsec -= 1000000000;
  }
  pthread_cond_timedwait(io_cv(), &s_io, &until);
}

void *msu_reader(void *) {
  pthread_setname_np(pthread_self(), "msu1-reader");
  pthread_mutex_lock(&s_io);
  while (!s_reader_stop) {
    const int32_t track = g.pendingTrack.exchange(-1);
    if (track >= 0) {
      msu_open_locked(uint16_t(track));
      continue;
    }
    if (!g.trackFile.load() || msu_track_over() || msu_waiting() > kMsuFillHigh) {
      nap_locked();
      continue;
    }
    msu_fill_locked();
  }
  pthread_mutex_unlock(&s_io);
  return nullptr;
}

void append_frames(const uint8_t *bytes, uint32_t frames) {
  const uint64_t wr = s_wr.load(std::memory_order_relaxed);
  for (uint32_t i = 0; i < frames; i++) {
    int16_t *slot = s_ring[(wr + i) % kMsuRingFrames];
    const uint8_t *b = bytes + i * 4;
    slot[0] = int16_t(uint16_t(b[0] | b[1] << 8));
    slot[1] = int16_t(uint16_t(b[2] | b[3] << 8));
  }
  s_wr.store(wr + frames, std::memory_order_release);
}

}  // namespace

void msu_status_lock() { pthread_mutex_lock(&s_status); }
void msu_status_unlock() { pthread_mutex_unlock(&s_status); }

void msu_start_reader() {
  if (s_reader_started) return;
  io_cv();
  // No reader runs now (the last one was joined), and the caller may hold
  // s_io: the flag is set without it.
  s_reader_stop = false;
  if (pthread_create(&s_reader, nullptr, msu_reader, nullptr) != 0) return;
  s_reader_started = true;
  // A reader still running while the process tears down would read files
  // and the ring as they go away.
  if (!s_exit_hook_registered) {
    s_exit_hook_registered = true;
    std::atexit(msu_stop_reader);
  }
}

void msu_stop_reader() {
  if (!s_reader_started) return;
  pthread_mutex_lock(&s_io);
  s_reader_stop = true;
  pthread_cond_broadcast(io_cv());
  pthread_mutex_unlock(&s_io);
  pthread_join(s_reader, nullptr);
  s_reader_started = false;
}

void msu_wake_reader() { pthread_cond_signal(io_cv()); }

void msu_ring_clear_locked() {
  s_flush_to.store(0);
  s_rd.store(s_wr.load());
  s_eof.store(0);
}

void msu_close_track_locked() {
  if (FILE *f = g.trackFile.exchange(nullptr)) std::fclose(f);
  s_track_frames = 0;
  s_just_looped = false;
  s_end_unlooped.store(0);
}

void msu_open_locked(uint16_t track) {
  msu_close_track_locked();
  // Everything buffered so far belongs to the previous track.
  s_flush_to.store(s_wr.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  s_eof.store(0);
  char path[kMsuResolvedPathMax];
  if (s_track_resolver) {
    path[0] = 0;
    if (!s_track_resolver(s_track_context, g.basePath, track, path, sizeof path) || !path[0]) {
      msu_status_lock();
      if (g.pendingTrack.load() < 0) {
        g.trackMissing = 1;
        g.busy = 0;
      }
      msu_status_unlock();
      return;
    }
    path[sizeof path - 1] = 0;
  } else {
    std::snprintf(path, sizeof path, "%s-%u.pcm", g.basePath, unsigned(track));
  }
  FILE *f = std::fopen(path, "rb");
  g.loopFrame = 0;
  g.dataOffset = 0;
  if (f) {
    uint8_t header[8];
    if (std::fread(header, 1, 8, f) == 8 && !std::memcmp(header, "MSU1", 4)) {
      g.loopFrame = le_load32(header + 4);
      g.dataOffset = 8;
    }
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    s_track_frames = size > long(g.dataOffset) ? uint64_t(size - long(g.dataOffset)) / 4 : 0;
    std::fseek(f, long(g.dataOffset), SEEK_SET);
  }
  msu_status_lock();
  if (g.pendingTrack.load() >= 0) {  // a newer request overrides this one
    msu_status_unlock();
    if (f) std::fclose(f);
    s_track_frames = 0;
    return;
  }
  g.trackFile.store(f);
  g.trackMissing = f ? 0 : 1;
  g.busy = 0;
  if (g.playRequested) g.playing = f ? 1 : 0;
  msu_status_unlock();
}

bool msu_fill_locked() {
  FILE *f = g.trackFile.load();
  if (!f) return false;
  const uint32_t frames = uint32_t(std::fread(s_chunk, 4, kMsuChunkFrames, f));
  if (frames < kMsuChunkFrames) {
    if (g.repeat) {
      // A loop frame at or past the end (or an unreadable file) would have
      // the reader seek and read nothing forever: that ends the track.
      const bool nothing_to_loop = frames == 0 && (s_just_looped || std::ferror(f));
      const bool sought =
          !nothing_to_loop && std::fseek(f, long(g.dataOffset) + long(g.loopFrame) * 4, SEEK_SET) == 0;
      if (frames == 0 && !sought) {
        s_eof.store(1);
      } else if (sought && s_end_unlooped.load()) {
        s_eof.store(0);  // resumed: repeat came on before playback ended
      }
      s_end_unlooped.store(0);
      s_just_looped = sought;
    } else if (frames == 0) {
      s_eof.store(1);
      s_end_unlooped.store(1);
    }
  } else {
    s_just_looped = false;
  }
  if (frames) append_frames(s_chunk, frames);
  return frames > 0;
}

}  // namespace msu1

using namespace msu1;

void msu1_pump() {
  if (!msu1_enabled() || !g.trackFile.load() || msu_waiting() >= kMsuPumpBelow) return;
  if (pthread_mutex_trylock(&s_io) != 0) return;  // the reader is busy: never wait for file input
  for (int i = 0; i < 4; i++)
    if (!msu_fill_locked()) break;
  pthread_mutex_unlock(&s_io);
}
