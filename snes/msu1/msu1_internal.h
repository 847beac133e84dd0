// What the MSU-1's files share: the state record, the PCM ring and the
// reader thread's lock. Ring discipline: the reader (or the pump, or a
// restore, each holding s_io) is the only writer of s_wr; the mixer (or a
// restore, each holding the APU lock) is the only writer of s_rd. Frames are
// stored before s_wr is published and taken before s_rd is published.
#pragma once
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "snes/msu1/msu1.h"

namespace msu1 {

extern Msu1State g;

// The PCM ring: 2 seconds of L, R frames. The counters run free (64-bit, so
// the slot of a frame never jumps when a counter wraps).
extern int16_t s_ring[kMsuRingFrames][2];
extern std::atomic<uint64_t> s_wr;
extern std::atomic<uint64_t> s_rd;
// The track ended and will not refill.
extern std::atomic<uint8_t> s_eof;
// The end was reached while repeat was off. The reader runs up to two
// seconds ahead of playback, so a short track ends before the game's play
// write with the repeat bit has landed: turning repeat on while the track is
// still open resumes it from its loop frame.
extern std::atomic<uint8_t> s_end_unlooped;
inline bool msu_track_over() { return s_eof.load() && !(s_end_unlooped.load() && g.repeat.load()); }
// A track opened on the reader thread empties the ring by naming the first
// frame that belongs to it (stored + 1; 0 = none); the mixer moves its read
// counter there, so each counter keeps a single writer.
extern std::atomic<uint64_t> s_flush_to;
// Frames in the open track after its header (reader side, under s_io).
extern uint64_t s_track_frames;

extern pthread_mutex_t s_io;
extern bool s_reader_started;  // emulation thread only

extern Msu1TrackResolver s_track_resolver;  // under s_io
extern void *s_track_context;
extern bool s_unavailable;

// Mixer state (APU lock).
extern double s_mix_phase;
extern uint64_t s_mix_consumed;
extern int16_t s_mix_carry[8][2];
extern int s_mix_carry_count;

constexpr uint32_t kMsuFillHigh = kMsuRingFrames - kMsuChunkFrames;  // 84,104
constexpr uint32_t kMsuPumpBelow = 44100;                           // pump while fewer wait

// ASCII case-insensitive equality.
bool ci_eq(const char *a, const char *b);
// Replaces the base with the most common "PREFIX-N.pcm" pack of a directory.
void msu_resolve_base_if_dir(const char *dir);

// Reader side, with s_io held.
void msu_close_track_locked();
void msu_open_locked(uint16_t track);
// One chunk (up to 4,096 frames) into the ring; false when nothing could be
// read (the end flag tells whether the track is over).
bool msu_fill_locked();
// Frames the producer must treat as waiting.
inline uint64_t msu_waiting() {
  return s_wr.load(std::memory_order_relaxed) - s_rd.load(std::memory_order_acquire);
}
// Guards the hand-over of the status bytes between a register write and the
// reader finishing a track open (never held across file input).
void msu_status_lock();
void msu_status_unlock();
// Starts the reader on first use (emulation thread); it runs until
// msu_stop_reader, which process exit runs too.
void msu_start_reader();
// Ends the reader and joins it; nothing when it is not running.
void msu_stop_reader();
void msu_wake_reader();
// Empties the ring at once; only with both s_io and the APU lock held.
void msu_ring_clear_locked();

}  // namespace msu1
