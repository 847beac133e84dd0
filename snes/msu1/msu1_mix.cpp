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

int16_t (*s_mix_buf)[2];
int s_mix_buf_cap;

bool stats_on() {
  return switch_on(SwitchId::MsuStats);
}

bool grow(int frames) {
  if (frames <= s_mix_buf_cap) return true;
  void *p = std::realloc(s_mix_buf, size_t(frames) * sizeof *s_mix_buf);
  if (!p) return false;
  s_mix_buf = static_cast<int16_t (*)[2]>(p);
  s_mix_buf_cap = frames;
  return true;
}

inline int16_t sat16(int v) { return int16_t(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }

}  // namespace

}  // namespace msu1

using namespace msu1;

int msu1_mix(int16_t *out, int count) {
  if (g.mixReset.exchange(0)) {
    s_mix_phase = 0.0;
    s_mix_carry_count = 0;
    s_mix_consumed = 0;
  }
  // A track opened since the last call: skip what was buffered before it.
  if (const uint64_t to = s_flush_to.exchange(0)) {
    if (to - 1 > s_rd.load(std::memory_order_relaxed)) s_rd.store(to - 1, std::memory_order_release);
  }
  if (count <= 0 || !out || !msu1_enabled() || !g.playing.load() || !g.trackFile.load()) return 0;

  const double rate = RtlAudioOutputRate();
  const double ratio = rate < 1.0 ? 1.0 : double(kMsuSampleRate) / rate;
  const double phase = s_mix_phase;
  int last = int(double(count - 1) * ratio + phase);
  if (last < 0) last = 0;
  const int need = last + 2;
  if (!grow(need)) return 0;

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
  if (ended && waiting == uint64_t(take)) g.playing = 0;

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
