// The MSU-1 mixer: takes 44,100 Hz frames from the ring on the audio thread
// and adds them, linearly resampled to the output rate and scaled by the
// volume register, into the host's buffer. Consecutive calls are continuous:
// the fractional position and the frames read past it carry over.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/audio/audio_output.h"
#include "runtime/switches/switches.h"
#include "snes/msu1/msu1_internal.h"

namespace msu1 {

double s_mix_phase;
uint64_t s_mix_consumed;
int16_t s_mix_carry[8][2];
int s_mix_carry_count;

namespace {

// The audio thread never allocates: its source frames go through this fixed
// buffer, and a call whose span would not fit is mixed in stretches that do
// (consecutive stretches join exactly as consecutive calls do).
constexpr int kMixBufFrames = 16384;
int16_t s_mix_buf[kMixBufFrames][2];

bool stats_on() {
  return switch_on(SwitchId::MsuStats);
}

inline int16_t sat16(int v) { return int16_t(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }

// The track is over and everything of it was heard: playing ends, unless a
// track opened meanwhile. The status lock orders this against the reader
// setting playing for a track it has just opened (which clears the end flag
// first) and against register writes.
void stop_if_still_over() {
  msu_status_lock();
  if (msu_track_over() && s_flush_to.load() == 0 &&
      s_wr.load(std::memory_order_acquire) == s_rd.load(std::memory_order_relaxed))
    g.playing = 0;
  msu_status_unlock();
}

// Mixes `count` output frames; returns the track frames used.
int mix_stretch(int16_t *out, int count, double ratio) {
  const double phase = s_mix_phase;
  int last = int(double(count - 1) * ratio + phase);
  if (last < 0) last = 0;
  const int need = last + 2;
  if (need > kMixBufFrames) return 0;

  int have = s_mix_carry_count < need ? s_mix_carry_count : need;
  std::memcpy(s_mix_buf, s_mix_carry, size_t(have) * sizeof *s_mix_buf);
  const uint64_t wr = s_wr.load(std::memory_order_acquire);
  const uint64_t rd = s_rd.load(std::memory_order_relaxed);
  const uint64_t waiting = wr - rd;
  const int take = int(waiting < uint64_t(need - have) ? waiting : uint64_t(need - have));
  for (int i = 0; i < take; i++) {
    const int16_t *slot = s_ring[(rd + uint64_t(i)) % kMsuRingFrames];
    s_mix_buf[have + i][0] = slot[0];
    s_mix_buf[have + i][1] = slot[1];
  }
  if (take > 0) {
    s_rd.store(rd + uint64_t(take), std::memory_order_release);
    msu_wake_reader();
  }
  have += take;
  const bool ended = msu_track_over();
  if (have < need) {
    if (stats_on() && !ended) std::fprintf(stderr, "[MSU-1] underrun: wanted %d, had %d\n", need, have);
    std::memset(s_mix_buf + have, 0, size_t(need - have) * sizeof *s_mix_buf);
  }
  if (ended && waiting == uint64_t(take)) stop_if_still_over();

  const int volume = g.volume.load();
  if (volume != 0) {
    for (int i = 0; i < count; i++) {
      const double p = double(i) * ratio + phase;
      const int j = int(p);
      const int16_t *a = s_mix_buf[j < last + 1 ? j : last + 1];
      const int16_t *b = s_mix_buf[j > last ? last + 1 : j + 1];
      const double f = p - double(j);
      for (int c = 0; c < 2; c++) {
        const int s = int(double(b[c] - a[c]) * f + double(a[c]));
        out[2 * i + c] = sat16(out[2 * i + c] + volume * s / 255);
      }
    }
  }

  const double end = double(count) * ratio + phase;
  const int used = int(end) < need ? int(end) : need;
  s_mix_carry_count = need - used < 8 ? need - used : 8;
  std::memcpy(s_mix_carry, s_mix_buf + used, size_t(s_mix_carry_count) * sizeof *s_mix_buf);
  s_mix_phase = end - double(used);
  s_mix_consumed += uint64_t(used);
  return used;
}

void reset_mix() {
  s_mix_phase = 0.0;
  s_mix_carry_count = 0;
  s_mix_consumed = 0;
}

// A track opened since this was last looked at: skip what was buffered
// before it. The frames carried over and the phase are the previous
// track's too, and so is the reset its selection asked for: done here, it
// cannot come later, when the carry already holds the new track's frames
// (the reader may open the track while a call is under way).
void skip_flushed() {
  if (const uint64_t to = s_flush_to.exchange(0)) {
    if (to - 1 > s_rd.load(std::memory_order_relaxed)) s_rd.store(to - 1, std::memory_order_release);
    g.mixReset.store(0);
    reset_mix();
  }
}

}  // namespace

}  // namespace msu1

using namespace msu1;

int msu1_mix(int16_t *out, int count) {
  if (g.mixReset.exchange(0)) reset_mix();
  skip_flushed();
  if (count <= 0 || !out || !msu1_enabled()) return 0;

  const double rate = RtlAudioOutputRate();
  const double ratio = rate < 1.0 ? 1.0 : double(kMsuSampleRate) / rate;
  int used = 0;
  for (int done = 0; done < count && g.playing.load() && g.trackFile.load();) {
    // The reader may have opened a track since the call began, and it starts
    // it playing only after marking where it begins: looked at once more
    // after seeing it play, nothing of the track before it is mixed.
    skip_flushed();
    // The largest stretch whose source frames, int((n - 1) * ratio + phase) + 2,
    // fit the buffer.
    const double room = (double(kMixBufFrames - 2) - s_mix_phase) / ratio;
    const int fit = room < 1.0 ? 1 : (room >= double(count) ? count : int(room) + 1);
    const int n = fit < count - done ? fit : count - done;
    used += mix_stretch(out + 2 * done, n, ratio);
    done += n;
  }
  return used;
}
