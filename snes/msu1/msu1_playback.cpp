// Playback position records: capture the player's status and position,
// check a record, and put the player back where a record says (reopening
// the track synchronously and seeking inside it).
#include <cmath>
#include <cstring>

#include "runtime/regio/regio.h"
#include "snes/msu1/msu1_internal.h"

using namespace msu1;

namespace {

constexpr uint8_t kFlagSelected = 1, kFlagPlaying = 2, kFlagRepeat = 4, kFlagMissing = 8;

// The current status as a record at `frame` with `phase`; APU lock held.
MsuPlaybackState status_record(uint64_t frame, double phase) {
  MsuPlaybackState s;
  std::memset(&s, 0, sizeof s);
  s.magic = kMsuPlaybackMagic;
  s.version = 1;
  s.flags = uint8_t((g.trackSelected ? kFlagSelected : 0) | (g.playing ? kFlagPlaying : 0) |
                    (g.repeat ? kFlagRepeat : 0) | (g.trackMissing ? kFlagMissing : 0));
  s.volume = g.volume;
  s.trackLowByte = uint8_t(g.trackLowByte);
  s.track = g.trackNumber;
  s.frame = frame;
  s.phase = phase;
  return s;
}

// Opens the record's track and moves to its position; s_io and the APU lock
// held. False when the track cannot be opened or sought.
bool reopen_at(const MsuPlaybackState *s) {
  msu_open_locked(s->track);
  // The ring was emptied first: nothing of another track is left to skip,
  // and the mixer must not take the open's flush point for a switch that
  // drops the position set below.
  s_flush_to.store(0);
  FILE *f = g.trackFile.load();
  if (!f) return false;
  uint64_t frame = s->frame;
  const uint64_t frames = s_track_frames;
  bool inside = frame < frames;
  if (!inside) {
    if (g.repeat && g.loopFrame < frames) {
      frame = g.loopFrame + (frame - g.loopFrame) % (frames - g.loopFrame);
      inside = true;
    } else {
      frame = frames;  // left at the end
    }
  }
  if (std::fseek(f, long(g.dataOffset + frame * 4), SEEK_SET) != 0) return false;
  if (!inside) s_eof.store(1);
  s_mix_phase = s->phase;
  s_mix_consumed = frame;
  const bool play = (s->flags & kFlagPlaying) && inside;
  g.playRequested = play ? 1 : 0;
  g.playing = play ? 1 : 0;
  return true;
}

}  // namespace

void msu1_capture_playback(MsuPlaybackState *out) {
  if (!out) return;
  RtlApuLock();
  // A phase of a whole frame or more (output rates below 44,100 Hz) moves
  // into the position, so that every capture is a valid record.
  const double whole = std::floor(s_mix_phase);
  *out = status_record(s_mix_consumed + uint64_t(whole), s_mix_phase - whole);
  RtlApuUnlock();
}

bool msu1_playback_state_valid(const MsuPlaybackState *s) {
  if (!s || s->magic != kMsuPlaybackMagic || s->version != 1 || s->flags > 15) return false;
  for (uint8_t b : s->reserved)
    if (b) return false;
  if (!std::isfinite(s->phase) || s->phase < 0.0 || s->phase >= 1.0) return false;
  const bool selected = s->flags & kFlagSelected, playing = s->flags & kFlagPlaying, missing = s->flags & kFlagMissing;
  if (playing && (!selected || missing)) return false;
  if (missing && !selected) return false;
  return true;
}

bool msu1_restore_playback(const MsuPlaybackState *s) {
  if (!msu1_playback_state_valid(s)) return false;
  RtlApuLock();
  if (!msu1_enabled()) {
    RtlApuUnlock();
    return false;
  }
  pthread_mutex_lock(&s_io);
  g.pendingTrack = -1;
  msu_close_track_locked();
  msu_ring_clear_locked();
  msu_status_lock();
  g.playing = 0;
  g.trackMissing = 0;
  g.busy = 0;
  g.playRequested = 0;
  msu_status_unlock();
  g.mixReset = 0;
  s_mix_phase = 0.0;
  s_mix_consumed = 0;
  s_mix_carry_count = 0;
  g.repeat = (s->flags & kFlagRepeat) ? 1 : 0;
  g.volume = s->volume;
  g.trackLowByte = s->trackLowByte;
  g.trackNumber = s->track;
  g.trackSelected = (s->flags & kFlagSelected) ? 1 : 0;
  bool ok = true;
  if (g.trackSelected) {
    if (s->flags & kFlagMissing) {
      g.trackMissing = 1;
    } else if (!reopen_at(s)) {
      msu_close_track_locked();
      g.playing = 0;
      g.playRequested = 0;
      g.trackMissing = 1;
      ok = false;
    }
  }
  pthread_mutex_unlock(&s_io);
  RtlApuUnlock();
  msu_wake_reader();
  return ok;
}

bool msu1_seek_playback(uint64_t frame) {
  RtlApuLock();
  const bool selected = g.trackSelected != 0;
  const MsuPlaybackState s = status_record(frame, 0.0);
  RtlApuUnlock();
  return selected && msu1_restore_playback(&s);
}
