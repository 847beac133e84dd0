// Per-sample S-DSP model: one whole output frame per call, voice by voice.
#include <bit>
#include <cstddef>
#include <cstring>

#include "snes/dsp/dsp_internal.h"
#include "snes/dsp/dsp_shadow.h"

namespace {

constexpr uint8_t kAttack = 0, kDecay = 1, kSustain = 2, kRelease = 4;
static_assert(offsetof(DspVoice, decayPeriod) == offsetof(DspVoice, attackPeriod) + 2 * kDecay &&
                  offsetof(DspVoice, sustainPeriod) == offsetof(DspVoice, attackPeriod) + 2 * kSustain,
              "envelope periods by state");

uint16_t start_address(const Dsp *dsp, const DspVoice *v) {
  return dsp_aram_word(dsp, uint16_t(dsp->dir + v->srcn * 4));
}

void step_noise(Dsp *dsp) {
  const int n = dsp->noise;
  const int next = int16_t(uint16_t(((n ^ (n >> 1)) & 1) << 15 | (n & 0x7FFE))) >> 1;
  dsp->noise = int16_t(next);
  dsp->noiseCounter = 0;
}

// dsp_rateFires within a frame, with fires the frame's mask: a period that
// some rate has fires with that rate.
inline bool rate_fires(Dsp *dsp, uint16_t period, uint32_t fires) {
  if (__builtin_expect(period > kDspLongestPeriod, 0)) return dsp_rateFires(dsp, period);
  return (fires >> kDspPeriodRate[period]) & 1;
}

// What every voice of a frame reads and none of them writes, read once for
// the frame rather than again at each voice (past the voice's own stores).
struct FrameShared {
  const DspSwitches *sw;
  uint32_t fires;  // the rates that fire this frame, one bit per rate
  bool globalCounter;
  bool softReset;
  uint16_t keys;   // on even samples (when keys are taken) all ones, else 0
};
static_assert(offsetof(DspVoice, keyOff) == offsetof(DspVoice, keyOn) + 1, "both keys in one word");

// The envelope part of a frame: which step applies and whether its rate fires.
void run_envelope(Dsp *dsp, int i, const FrameShared &f) {
  DspVoice *v = &dsp->voice[i];
  if (f.softReset) {
    v->state = kRelease;
    v->envelope = 0;
    dsp_handleGain(dsp, i, false);
    return;
  }
  if (v->state == kRelease) {
    dsp_handleGain(dsp, i, false);
    return;
  }
  // A sustained note that has died away without a key-off stays silent: the
  // decay step of 0 is 0 whatever the rate (which only the per-voice
  // counters must still count).
  if (v->envelope == 0 && v->state == kSustain && !v->gainMode && f.globalCounter) return;
  uint16_t period;
  if (__builtin_expect(v->gainMode, 0)) {
    if (v->directGain) {
      v->envelope = v->directValue;
      return;
    }
    period = v->gainPeriod;
  } else {
    // The attack, decay and sustain periods lie side by side in that order:
    // the state picks one by position, any state past decay the sustain's.
    const unsigned slot = v->state < kSustain ? v->state : kSustain;
    std::memcpy(&period, reinterpret_cast<const uint8_t *>(v) + offsetof(DspVoice, attackPeriod) + 2 * slot,
                sizeof period);
  }
  if (__builtin_expect(f.globalCounter, 1)) {
    if (rate_fires(dsp, period, f.fires)) dsp_handleGain(dsp, i, v->gainMode != 0);
    return;
  }
  if (period == 0) return;
  if (++v->rateCounter >= period) {
    v->rateCounter = 0;
    dsp_handleGain(dsp, i, v->gainMode != 0);
  }
}

// Keys a voice on; false when a start delay holds it silent this frame.
bool key_on(Dsp *dsp, int i, const DspSwitches *sw) {
  DspVoice *v = &dsp->voice[i];
  v->keyOn = 0;
  v->headerFlags = 0;
  v->brrAddress = start_address(dsp, v);
  std::memset(v->buffer, 0, sizeof v->buffer);
  v->envelope = 0;
  v->state = kAttack;
  const int delay = sw->konDelay;
  if (delay <= 0) return true;
  dsp->startDelay[i] = uint8_t(delay > 255 ? 255 : delay);
  dsp->regs[0x7C] &= uint8_t(~(1u << i));
  dsp->endPending[i] = 0;
  v->output = 0;
  return false;
}

// dsp_decodeBrr for voice i (0..7), with the switch's ENDX sample given: the
// frame has the switches at hand already.
void decode_block(Dsp *dsp, int i, int32_t endxAt) {
  DspVoice *v = &dsp->voice[i];
  std::memmove(v->buffer, v->buffer + 16, 3 * sizeof v->buffer[0]);
  if (v->headerFlags & 1) {
    v->brrAddress = dsp_aram_word(dsp, uint16_t(dsp->dir + v->srcn * 4 + 2));
    if (v->headerFlags == 1) {
      v->state = kRelease;
      v->envelope = 0;
    }
    if (endxAt < 0) dsp->regs[0x7C] |= uint8_t(1u << i);
  }
  const uint8_t header = dsp->aram[v->brrAddress];
  v->headerFlags = header & 3;
  if ((header & 1) && endxAt >= 0) dsp->endPending[i] = 1;
  // Each byte's nibbles, high first, index the shift's row of scaled values.
  const int16_t *scaled = kDspBrrScaled.v[header >> 4];
  int p1 = v->old, p2 = v->older;
  dsp_brr_with_filter(header >> 2, [&](auto f) {
    for (int k = 0; k < 8; k++) {
      const uint8_t byte = dsp->aram[uint16_t(v->brrAddress + 1 + k)];
      const int high = dsp_brr_filter_with<decltype(f)::value>(scaled[byte >> 4], p1, p2);
      const int low = dsp_brr_filter_with<decltype(f)::value>(scaled[byte & 15], high, p1);
      v->buffer[3 + k * 2] = int16_t(high);
      v->buffer[4 + k * 2] = int16_t(low);
      p2 = high;
      p1 = low;
    }
  });
  v->old = int16_t(p1);
  v->older = int16_t(p2);
  v->brrAddress = uint16_t(v->brrAddress + 9);
}

// One voice's frame; returns with the voice's output set.
void run_voice(Dsp *dsp, int i, const FrameShared &f) {
  const DspSwitches *sw = f.sw;
  DspVoice *v = &dsp->voice[i];
  // The hints keep a playing voice's usual outcomes on the straight path:
  // on the host a taken branch costs more than a straight run.
  if (__builtin_expect(dsp->startDelay[i] > 0, 0)) {
    v->output = 0;
    v->envelope = 0;
    if (--dsp->startDelay[i] == 0) {
      v->pitchCounter = 0;
      decode_block(dsp, i, sw->endxAt);
    }
    return;
  }
  uint32_t pitch = v->pitch;
  if (__builtin_expect(i > 0 && v->pitchModulation, 0)) {
    const uint32_t q = uint32_t((dsp->voice[i - 1].output >> 4) + 1024) * pitch;
    pitch = (q & (3u << 24)) ? 0x3FFF : q >> 10;
  }
  if (v->pitchCounter + pitch > 0xFFFF) decode_block(dsp, i, sw->endxAt);
  v->pitchCounter = uint16_t(v->pitchCounter + pitch);
  if (__builtin_expect(dsp->endPending[i] && (v->pitchCounter >> 12) >= sw->endxAt, 0)) {
    dsp->endPending[i] = 0;
    dsp->regs[0x7C] |= uint8_t(1u << i);
  }
  // The sample is taken from the buffer as it stands before a key-on clears
  // it; nothing else below touches the buffer, the pitch counter or the noise,
  // so otherwise it can wait for the envelope, and under a silent envelope
  // (a product of 0 whatever the sample) it is not needed at all.
  auto take_sample = [&] {
    return v->noiseOn ? dsp->noise : dsp_gauss15(&v->buffer[v->pitchCounter >> 12], (v->pitchCounter >> 4) & 0xFF);
  };
  int sample = 0;
  bool taken = false;
  // Key-on and key-off side by side: one load tests both.
  if (__builtin_expect(le_load16(&v->keyOn) & f.keys, 0)) {
    if (v->keyOff) {
      v->state = kRelease;
    } else if (v->keyOn) {
      sample = take_sample();
      taken = true;
      if (!key_on(dsp, i, sw)) return;
    }
  }
  run_envelope(dsp, i, f);
  if (__builtin_expect(!taken && v->envelope != 0, 1)) sample = take_sample();
  const int level = sample * v->envelope;
  // ENVX and OUTX sit side by side: one store for both.
  le_store16(dsp->regs + (i << 4 | 8), uint16_t(uint8_t(v->envelope >> 4) | uint8_t(level >> 18) << 8));
  v->output = int16_t(level >> 11);
}

}  // namespace

bool dsp_rateFires(Dsp *dsp, uint16_t period) {
  // The counter phase of a period: powers of two fire at 0, three times a
  // power of two at 1,040, five times a power of two at 536; nothing else
  // ever fires.
  if (period == 0) return false;
  const int shift = std::countr_zero(period);
  const int odd = period >> shift;
  if (odd != 1 && odd != 3 && odd != 5) return false;
  const int32_t phase = odd == 1 ? 0 : (odd == 3 ? 1040 : 536);
  return dsp_multiple_of(dsp->rateCounter + phase, shift, odd);
}

void dsp_handleGain(Dsp *dsp, int i, bool gainCurve) {
  DspVoice *v = &dsp->voice[i & 7];
  int e = v->envelope;
  if (v->state == kRelease) {
    e -= 8;
  } else if (gainCurve) {
    switch (v->gainCurve) {
      case 0: e -= 32; break;
      case 1: e -= ((e - 1) >> 8) + 1; break;
      case 2: e += 32; break;
      default: e += e < 0x600 ? 32 : 8; break;
    }
  } else if (v->state == kAttack) {
    e += v->attackPeriod == 1 ? 1024 : 32;
    if (e > 2047) v->state = kDecay;
  } else if (v->state == kDecay || v->state == kSustain) {
    e -= ((e - 1) >> 8) + 1;
    if (v->state == kDecay && e < v->sustainLevel) v->state = kSustain;
  }
  v->envelope = uint16_t(e < 0 ? 0 : (e > 2047 ? 2047 : e));
}

int16_t dsp_getSample(Dsp *dsp, int voice, int sampleIndex, int phase) {
  return int16_t(dsp_gauss15(&dsp->voice[voice & 7].buffer[sampleIndex & 15], phase & 0xFF));
}

void dsp_decodeBrr(Dsp *dsp, int i) { decode_block(dsp, i & 7, dsp_switches()->endxAt); }

namespace {

// The echo with its input (the echo-enabled voices' sum) already made: the
// frame's mix makes it on the way, voice by voice in the same order.
// Inline in the frame: a call of its own saves and restores more registers
// than its work at the end of the frame needs.
[[gnu::always_inline]] inline void echo_with_input(Dsp *dsp, int *outL, int *outR, int inL, int inR) {
  const uint16_t ptr = uint16_t(dsp->echoIndex * 4 + dsp->echoStart);
  const int pos = dsp->firPos & 7;
  dsp->firHistL[pos] = int16_t(int16_t(dsp_aram_word(dsp, ptr)) >> 1);
  dsp->firHistR[pos] = int16_t(int16_t(dsp_aram_word(dsp, uint16_t(ptr + 2))) >> 1);
  // Tap c reads entry (pos + 1 + c) & 7: with the coefficients rotated by
  // pos + 1 places, every entry meets its own tap's coefficient. Entry pos
  // meets tap 7, the one added after the 16-bit cut: the first seven taps are
  // the whole sum less that one (no int overflow, each product is 16-bit).
  uint64_t coefficients;
  std::memcpy(&coefficients, dsp->fir, sizeof coefficients);
  int sumL, sumR;
  dsp_fir_sums(dsp->firHistL, dsp->firHistR, std::rotl(coefficients, 8 * (pos + 1)), &sumL, &sumR);
  const int lastL = dsp->firHistL[pos] * dsp->fir[7] >> 6;
  const int lastR = dsp->firHistR[pos] * dsp->fir[7] >> 6;
  int fl = int16_t(uint16_t(sumL - lastL)) + lastL;
  int fr = int16_t(uint16_t(sumR - lastR)) + lastR;
  fl = dsp_clamp16(fl) & ~1;
  fr = dsp_clamp16(fr) & ~1;
  *outL = dsp_clamp16(*outL + (dsp->echoVolL * fl >> 7));
  *outR = dsp_clamp16(*outR + (dsp->echoVolR * fr >> 7));
  if (dsp->echoWrites) {
    dsp_aram_put_word(dsp, ptr, dsp_clamp16(inL + (fl * dsp->echoFeedback >> 7)) & ~1);
    dsp_aram_put_word(dsp, uint16_t(ptr + 2), dsp_clamp16(inR + (fr * dsp->echoFeedback >> 7)) & ~1);
  }
  dsp->firPos = uint8_t((pos + 1) & 7);
  if (dsp->echoRemaining <= 1) {
    dsp->echoRemaining = dsp->echoLength;
    dsp->echoIndex = 0;
  } else {
    dsp->echoRemaining--;
    dsp->echoIndex++;
  }
}

}  // namespace

void dsp_handleEcho(Dsp *dsp, int *outL, int *outR) {
  int inL = 0, inR = 0;
  if (dsp->echoWrites) {
    for (const DspVoice &v : dsp->voice) {
      if (!v.echoOn) continue;
      inL = dsp_clamp16(inL + (v.output * v.volumeL >> 6));
      inR = dsp_clamp16(inR + (v.output * v.volumeR >> 6));
    }
  }
  echo_with_input(dsp, outL, outR, inL, inR);
}

namespace {

// The main and echo sums of a frame's voice outputs.
struct Mix {
  int mainL, mainR, echoL, echoR;
};

// Voice by voice in order, each sum clamped after each addition; a sum that
// is already in range stays unchanged when a voice without echo adds 0.
Mix mix_voices(const Dsp *dsp) {
  Mix m{0, 0, 0, 0};
  for (const DspVoice &v : dsp->voice) {
    const int l = v.output * v.volumeL >> 6, r = v.output * v.volumeR >> 6;
    m.mainL = dsp_clamp16(m.mainL + l);
    m.mainR = dsp_clamp16(m.mainR + r);
    m.echoL = dsp_clamp16(m.echoL + (v.echoOn ? l : 0));
    m.echoR = dsp_clamp16(m.echoR + (v.echoOn ? r : 0));
  }
  return m;
}

#if defined(__SSE2__) && defined(__x86_64__)
// The same sums as four saturating 16-bit lanes, all eight voices' products
// at once. Exact while every product fits 16 bits, which outputs within
// +-16,383 guarantee (every output in play: a 15-bit sample times an envelope
// below 2,048, over 2,048); a loaded state outside that takes the scalar sums.
Mix mix_voices_sse2(const Dsp *dsp) {
  // Gathered in registers: eight narrow stores read back as one vector would
  // wait for the stores to retire.
  const DspVoice *v = dsp->voice;
  const __m128i o = _mm_setr_epi16(v[0].output, v[1].output, v[2].output, v[3].output, v[4].output, v[5].output,
                                   v[6].output, v[7].output);
  const __m128i limit = _mm_set1_epi16(16383);
  const __m128i outside = _mm_or_si128(_mm_cmpgt_epi16(o, limit), _mm_cmplt_epi16(o, _mm_sub_epi16(_mm_setzero_si128(), limit)));
  if (__builtin_expect(_mm_movemask_epi8(outside) != 0, 0)) return mix_voices(dsp);
  auto volumes = [&](int k) { return int16_t(le_load16(reinterpret_cast<const uint8_t *>(&v[k].volumeL))); };
  const __m128i w = _mm_setr_epi16(volumes(0), volumes(1), volumes(2), volumes(3), volumes(4), volumes(5), volumes(6),
                                   volumes(7));
  // (o * w) >> 6 from the product's halves: its high half times 1,024 plus
  // its unsigned low half over 64, which fit side by side in 16 bits.
  auto scaled = [&](__m128i w) {
    return _mm_or_si128(_mm_slli_epi16(_mm_mulhi_epi16(o, w), 10), _mm_srli_epi16(_mm_mullo_epi16(o, w), 6));
  };
  const __m128i l = scaled(_mm_srai_epi16(_mm_slli_epi16(w, 8), 8));
  const __m128i r = scaled(_mm_srai_epi16(w, 8));
  const __m128i on = _mm_setr_epi16(v[0].echoOn, v[1].echoOn, v[2].echoOn, v[3].echoOn, v[4].echoOn, v[5].echoOn,
                                    v[6].echoOn, v[7].echoOn);
  const __m128i off = _mm_cmpeq_epi16(on, _mm_setzero_si128());
  const __m128i el = _mm_andnot_si128(off, l), er = _mm_andnot_si128(off, r);
  // Each voice's four addends side by side, two voices per vector.
  const __m128i lr0 = _mm_unpacklo_epi16(l, r), lr1 = _mm_unpackhi_epi16(l, r);
  const __m128i e0 = _mm_unpacklo_epi16(el, er), e1 = _mm_unpackhi_epi16(el, er);
  const __m128i pairs[4] = {_mm_unpacklo_epi32(lr0, e0), _mm_unpackhi_epi32(lr0, e0), _mm_unpacklo_epi32(lr1, e1),
                            _mm_unpackhi_epi32(lr1, e1)};
  // The low four lanes carry the sums; voices are added one at a time in order.
  __m128i acc = _mm_setzero_si128();
  for (const __m128i &p : pairs) {
    acc = _mm_adds_epi16(acc, p);
    acc = _mm_adds_epi16(acc, _mm_srli_si128(p, 8));
  }
  const uint64_t sums = uint64_t(_mm_cvtsi128_si64(acc));
  return {int16_t(sums), int16_t(sums >> 16), int16_t(sums >> 32), int16_t(sums >> 48)};
}
#endif

}  // namespace

void dsp_cycle(Dsp *dsp) {
  // The switches are read once per process; one look-up serves the frame.
  const DspSwitches *sw = dsp_switches();
  dsp->rateCounter = dsp->rateCounter <= 0 ? kDspRateCounterTop : dsp->rateCounter - 1;
  // The rates that fire this frame, one bit per rate (the counter does not
  // change within the frame).
  const uint32_t fires = dsp_rate_fire_mask_any(uint32_t(dsp->rateCounter));
  const FrameShared shared = {sw, fires, sw->globalCounter != 0, dsp->softReset != 0,
                              uint16_t(dsp->evenSample ? 0xFFFF : 0)};
  // Unrolled, each voice's fields and registers are at offsets known at
  // compile time, and the first voice's pitch-modulation test folds away.
#pragma GCC unroll 8
  for (int i = 0; i < 8; i++) run_voice(dsp, i, shared);
  // The echo input is summed with the main mix: no voice's output changes
  // after its own turn in this frame. Silence is common (between sounds, or
  // nothing keyed on): with every output 0 each addend is 0, and sums that
  // start at 0 stay there.
  const DspVoice *v = dsp->voice;
  const bool silent = (v[0].output | v[1].output | v[2].output | v[3].output | v[4].output | v[5].output |
                       v[6].output | v[7].output) == 0;
#if defined(__SSE2__) && defined(__x86_64__)
  const Mix m = silent ? Mix{0, 0, 0, 0} : mix_voices_sse2(dsp);
#else
  const Mix m = silent ? Mix{0, 0, 0, 0} : mix_voices(dsp);
#endif
  const int sumL = m.mainL, sumR = m.mainR, echoL = m.echoL, echoR = m.echoR;
  int left = sumL * dsp->masterVolL >> 7;
  int right = sumR * dsp->masterVolR >> 7;
  if (left > 32767) left = 32767;
  if (right > 32767) right = 32767;
  if (dsp->shadow) dsp_shadow_process(dsp->shadow, dsp, left, right, &left, &right);
  int filteredL = 0, filteredR = 0;
  const bool filtered = dsp_filter_active(dsp);
  if (filtered) dsp_filter_sample_frame(dsp, &filteredL, &filteredR);
  echo_with_input(dsp, &left, &right, echoL, echoR);
  if (filtered) {
    left = filteredL;
    right = filteredR;
  }
  if (dsp->mute) left = right = 0;
  if (sw->globalCounter) {
    if (rate_fires(dsp, dsp->noiseRate, fires)) step_noise(dsp);
  } else if (dsp->noiseRate != 0 && ++dsp->noiseCounter >= dsp->noiseRate) {
    step_noise(dsp);
  }
  dsp_ring_push(dsp, int16_t(left), int16_t(right));
  dsp->evenSample ^= 1;
}
