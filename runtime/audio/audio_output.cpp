// Audio output: resampling the S-DSP ring to the device rate on the audio
// thread, and the producer's wait on the emulation thread.
#include "runtime/audio/audio_output.h"

#include <algorithm>

#include "host/services/trace/audio_trace.h"
#include "snes/msu1/msu1.h"
#include "runtime/regio/regio.h"
#include "runtime/rtl/rtl.h"
#include "snes/apu/apu.h"
#include "snes/dsp/dsp.h"
#include "snes/machine/snes.h"
#include "snes/modaudio/mod_audio.h"

// The last frame handed to the device, after the mixes and any cross-fade. A recovery cross-fade
// starts from it, so it differs from the held sample below, which is taken before the mixes.
int16_t g_audio_last_output_l, g_audio_last_output_r;
bool g_audio_fast_forward;
uint32_t g_audio_recovery_frames;
uint32_t g_audio_recovery_remaining;
int16_t g_audio_recovery_anchor_l, g_audio_recovery_anchor_r;

namespace {

// The s_render_ state belongs to the resampler and is read and written under the APU lock, because
// the rate is set from another thread.
double s_render_output_rate = kAudioSourceRate;
double s_render_phase = 0;
// Negative means no average yet; the next streamed call then takes the ring's fill as it is.
double s_render_occ_ema = -1;
// True while frames stream from the ring, false while the output waits for the ring to fill.
bool s_render_priming = false;
bool s_render_starved = true;
uint32_t s_render_fade_pos = 0;
uint32_t s_render_fade_out = kAudioFadeFrames;
int16_t s_render_hold_l = 0, s_render_hold_r = 0;

RtlAudioProducerWaitFn s_producer_wait;
// Set while this thread is inside the wait hook, so a hook whose own unlock leads back to
// RtlAudioWaitForConsumer does not recurse.
thread_local bool s_wait_active;

constexpr double kOccupancySmoothing = 0.05;
// The trim reaches its 0.5% limit when the average fill is 10% off target, about 214 frames either
// way.
constexpr double kTrimSpan = 0.05;
constexpr double kTrimMin = 0.995, kTrimMax = 1.005;
constexpr uint32_t kRecoveryTrims = 30;

Dsp *machine_dsp() { return (g_snes && g_snes->apu) ? g_snes->apu->dsp : nullptr; }

inline int16_t clamp16(double v) {
  // Truncated toward zero, then held to 16 bits.
  const long t = long(v);
  return int16_t(t < -32768 ? -32768 : (t > 32767 ? 32767 : t));
}

// Frames [from, n) from the held sample, fading it out over the remaining
// fade-out count and then silence.
void fill_from_hold(int16_t *buf, int from, int n) {
  for (int i = from; i < n; i++) {
    int l = 0, r = 0;
    if (s_render_fade_out > 0) {
      // Counting down before scaling makes the first frame 63/64 of the held sample and the last
      // one 0, after which the hold is cleared.
      s_render_fade_out--;
      l = s_render_hold_l * int(s_render_fade_out) / int(kAudioFadeFrames);
      r = s_render_hold_r * int(s_render_fade_out) / int(kAudioFadeFrames);
      if (s_render_fade_out == 0) s_render_hold_l = s_render_hold_r = 0;
    }
    buf[2 * i] = int16_t(l);
    buf[2 * i + 1] = int16_t(r);
  }
}

// Streams m <= n frames from the ring; returns m.
int stream_frames(Dsp *dsp, int16_t *buf, int n, uint32_t g) {
  if (s_render_occ_ema < 0) s_render_occ_ema = g;
  else s_render_occ_ema += (double(g) - s_render_occ_ema) * kOccupancySmoothing;
  // A ring fuller than the target gives a step above nominal and drains faster; an emptier one
  // drains slower. At 48,000 Hz the untrimmed step is 32040 / 48000 = 0.6675 ring frames.
  const double trim =
      std::clamp(1.0 + kTrimSpan * (s_render_occ_ema - kAudioTargetFill) / kAudioTargetFill, kTrimMin, kTrimMax);
  const double step = kAudioSourceRate / s_render_output_rate * trim;
  const double phase = s_render_phase;

  int m = n;
  // Interpolation reads frames t and t + 1, so the last output position needs two frames from its
  // whole part on. When they are missing, m is cut to what fits: with g = 10, phase 0 and step
  // 0.6675, room is 8 and m is 11 + 1 = 12; frame 11 sits at 7.34 and reads frames 7 and 8.
  if (double(g) < double(uint64_t((n - 1) * step + phase)) + 2) {
    const double room = double(g) - 2 - phase;
    if (g < 2 || room <= 0) m = 0;
    else m = int(std::min<double>(n, double(int64_t(room / step) + 1)));
  }

  for (int i = 0; i < m; i++) {
    const double pos = i * step + phase;
    const uint32_t t = uint32_t(pos);
    const double frac = pos - t;
    int16_t l0, r0, l1, r1;
    dsp_peek(dsp, t, &l0, &r0);
    dsp_peek(dsp, t + 1, &l1, &r1);
    int l = clamp16(l0 + frac * (l1 - l0));
    int r = clamp16(r0 + frac * (r1 - r0));
    // Fade-in after a gap: the scale runs 0 to 63 over 64 frames, across calls if need be, and
    // full level follows.
    if (s_render_starved) {
      const uint32_t k = s_render_fade_pos++;
      const int scale = int(std::min(k, kAudioFadeFrames));
      l = l * scale / int(kAudioFadeFrames);
      r = r * scale / int(kAudioFadeFrames);
      if (k >= kAudioFadeFrames - 1) s_render_starved = false;
    }
    buf[2 * i] = int16_t(l);
    buf[2 * i + 1] = int16_t(r);
  }

  // The hold is taken after the fade-in scaling, so a later fade-out continues from the level
  // really streamed.
  if (m > 0) {
    s_render_hold_l = buf[2 * (m - 1)];
    s_render_hold_r = buf[2 * (m - 1) + 1];
    const double end = m * step + phase;
    // Only whole frames leave the ring; the fraction stays as the next call's phase, which keeps
    // the resampling continuous across buffers.
    const uint32_t consumed = uint32_t(end);
    dsp_advance(dsp, consumed);
    s_render_phase = end - consumed;
  }
  return m;
}

// Blends from the fixed anchor to the live signal. The weights sum to 128, from 127 and 1 on the
// first frame to 0 and 128 on the last, and depend only on the frames remaining, so a fade split
// between two buffers goes on without a step.
void recovery_crossfade(int16_t *buf, int n) {
  const uint32_t r = g_audio_recovery_remaining;
  const uint32_t count = std::min<uint32_t>(uint32_t(n), r);
  for (uint32_t k = 0; k < count; k++) {
    const int wa = int(r - k - 1), wf = int(kAudioRecoveryFrames + 1 - (r - k));
    buf[2 * k] = int16_t((g_audio_recovery_anchor_l * wa + buf[2 * k] * wf) / int(kAudioRecoveryFrames));
    buf[2 * k + 1] = int16_t((g_audio_recovery_anchor_r * wa + buf[2 * k + 1] * wf) / int(kAudioRecoveryFrames));
  }
  g_audio_recovery_remaining -= count;
}

void start_recovery_crossfade() {
  g_audio_recovery_anchor_l = g_audio_last_output_l;
  g_audio_recovery_anchor_r = g_audio_last_output_r;
  g_audio_recovery_remaining = kAudioRecoveryFrames;
  g_audio_recovery_frames = kRecoveryTrims;
}

}  // namespace

void RtlRenderAudio(int16_t *buffer, int n, int channels) {
  RtlApuLock();
  if (n <= 0 || !buffer) {
    RtlApuUnlock();
    return;
  }
  Dsp *dsp = machine_dsp();
  const uint32_t g = dsp_available(dsp);
  bool streaming = s_render_priming;
  if (!streaming) {
    // Streaming starts only at a buffer boundary, once the previous fade-out has run out and the
    // target fill is waiting.
    if (s_render_fade_out > 0 || g < kAudioTargetFill) {
      fill_from_hold(buffer, 0, n);
      audio_trace_on_output_priming(g);
    } else {
      s_render_priming = true;
      s_render_starved = true;
      s_render_fade_pos = 0;
      s_render_occ_ema = g;
      streaming = true;
    }
  }
  if (streaming) {
    const int m = stream_frames(dsp, buffer, n, g);
    // The ring ran short: the rest of the buffer fades out from the last streamed frame, and later
    // calls stay off the ring until it refills. The fade-out count must be renewed before
    // fill_from_hold uses it.
    if (m < n) {
      s_render_starved = true;
      s_render_fade_pos = 0;
      s_render_priming = false;
      s_render_phase = 0;
      s_render_fade_out = kAudioFadeFrames;
      audio_trace_on_output_underflow(g, uint32_t(n - m));
      fill_from_hold(buffer, m, n);
    }
  }
  msu1_mix(buffer, n);
  snes_mod_audio_mix(buffer, n, int(s_render_output_rate + 0.5), channels);
  // Done after the mixes because the anchor is a mixed frame too.
  if (g_audio_recovery_remaining > 0) recovery_crossfade(buffer, n);
  g_audio_last_output_l = buffer[2 * (n - 1)];
  g_audio_last_output_r = buffer[2 * (n - 1) + 1];
  RtlApuUnlock();
}

void RtlSetAudioOutputRate(int rate) {
  if (rate < 8000 || rate > 192000) return;
  RtlApuLock();
  s_render_output_rate = rate;
  RtlApuUnlock();
}

double RtlAudioOutputRate() {
  // Set on the emulation thread while the audio thread resamples with it.
  RtlApuLock();
  const double rate = s_render_output_rate;
  RtlApuUnlock();
  return rate;
}

void RtlAudioSetProducerWait(RtlAudioProducerWaitFn hook) { s_producer_wait = hook; }

void RtlAudioWaitForConsumer() {
  if (!s_producer_wait || g_audio_fast_forward || RtlSpeculativeFrame() || s_wait_active) return;
  s_wait_active = true;
  s_producer_wait();
  s_wait_active = false;
}

// Must keep being called with false after fast-forward ends, since each such call does one trim. A
// trim that drops frames restarts the cross-fade and the count of 30; one that drops nothing
// lowers the count, so trimming stops after 30 calls in a row without a drop.
void RtlAudioSetFastForward(bool on) {
  // The audio thread counts the cross-fade down under the lock: the test for
  // "nothing to do" reads it there too.
  RtlApuLock();
  if (!on && !g_audio_fast_forward && g_audio_recovery_frames == 0 && g_audio_recovery_remaining == 0) {
    RtlApuUnlock();
    return;
  }
  if (on && !g_audio_fast_forward) {
    g_audio_recovery_frames = 0;
    g_audio_recovery_remaining = 0;
  } else if (!on && g_audio_fast_forward) {
    start_recovery_crossfade();
  }
  if (!on && g_audio_recovery_frames > 0) {
    Dsp *dsp = machine_dsp();
    const uint32_t dropped = dsp_trimSamples(dsp, kAudioTargetFill);
    if (dropped > 0) {
      audio_trace_on_fast_forward_discard(dropped, dsp_available(dsp));
      start_recovery_crossfade();
    } else {
      g_audio_recovery_frames--;
    }
  }
  g_audio_fast_forward = on;
  RtlApuUnlock();
}

uint32_t RtlAudioProducerCursor() {
  RtlApuLock();
  const uint32_t cursor = dsp_output_ring_write(machine_dsp());
  RtlApuUnlock();
  return cursor;
}

void RtlAudioRewindProducer(uint32_t cursor) {
  RtlApuLock();
  dsp_output_ring_set_write(machine_dsp(), cursor);
  RtlApuUnlock();
}

// The device rate and the producer's wait hook are kept.
void rtl_audio_output_reset() {
  RtlApuLock();
  g_audio_fast_forward = false;
  s_render_phase = 0;
  s_render_occ_ema = -1;
  s_render_priming = false;
  s_render_starved = true;
  s_render_fade_pos = 0;
  s_render_fade_out = kAudioFadeFrames;
  s_render_hold_l = s_render_hold_r = 0;
  g_audio_recovery_frames = 0;
  g_audio_recovery_remaining = 0;
  g_audio_recovery_anchor_l = g_audio_recovery_anchor_r = 0;
  g_audio_last_output_l = g_audio_last_output_r = 0;
  RtlApuUnlock();
}

uint64_t rtl_dsp_ring_read_counter() {
  const Dsp *dsp = machine_dsp();
  return dsp ? dsp->ringRead : 0;
}

RtlAudioRenderState rtl_audio_render_state() {
  RtlApuLock();
  // The values are positional and must follow the field order of RtlAudioRenderState.
  const RtlAudioRenderState st = {s_render_output_rate, s_render_phase,     s_render_occ_ema,
                                  s_render_priming,     s_render_starved,   s_render_fade_pos,
                                  s_render_fade_out,    s_render_hold_l,    s_render_hold_r};
  RtlApuUnlock();
  return st;
}
