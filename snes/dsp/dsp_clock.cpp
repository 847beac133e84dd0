// Per-clock S-DSP model: the chip's work spread over 32 SPC cycles per
// sample, with the register latching and voice pipelining of the real part.
#include <array>
#include <cstring>
#include <type_traits>
#include <utility>

#include "snes/dsp/dsp_internal.h"

namespace {

constexpr uint8_t kRelease = 0, kAttack = 1, kDecay = 2, kSustain = 3;

// The mask is remade wherever the counter changes: at clock 30, and by
// dsp_clock_refresh after a reset or a load.
inline bool rate_fires(const Dsp *dsp, int rate) { return (dsp->clkRateFires >> (rate & 31)) & 1; }

// Index i mod 12 for i up to 23: the decode buffer's ring without a divide
// or a branch on where the read or the write falls.
constexpr std::array<uint8_t, 24> kMod12 = [] {
  std::array<uint8_t, 24> m{};
  for (int i = 0; i < 24; i++) m[i] = uint8_t(i % 12);
  return m;
}();
// The four ring indices that follow i (i, i + 1, i + 2, i + 3, each mod 12),
// one per byte: one load instead of a chain of them. Only i up to 18 occurs;
// the table runs to 31 so that a masked index stays inside it whatever a
// loaded state holds.
constexpr std::array<uint32_t, 32> kRun4 = [] {
  std::array<uint32_t, 32> r{};
  for (int i = 0; i < 32; i++) {
    for (int k = 0; k < 4; k++) r[i] |= uint32_t((i + k) % 12) << (8 * k);
  }
  return r;
}();

inline uint8_t vreg(const DspClockState *c, int v, int r) { return c->regs[v << 4 | r]; }

// The voices whose key latches are taken at their V3 this sample: one byte
// for the voices' test instead of the parity and both latches.
inline uint8_t keys_due(const DspClockState *c) { return c->everyOther ? uint8_t(c->konLatch | c->koffLatch) : 0; }

// The decode buffer is read modulo its 12 entries. In play the interpolation
// position stays within 0..$7FFF and the buffer position within 0..11, so
// the first index is below 19.
inline int interpolate(const DspClockVoice *v) {
  const int p = v->interpPos;
  const int16_t *g = dsp_gauss_rows.row[(p >> 4) & 0xFF].w;
  const uint32_t run = kRun4[((p >> 12) + v->bufferPos) & 31];
  const int16_t *b = v->buffer;
  int s = (g[0] * b[run & 0xFF] >> 11) + (g[1] * b[(run >> 8) & 0xFF] >> 11) + (g[2] * b[(run >> 16) & 0xFF] >> 11);
  s = int16_t(uint16_t(s));
  s += g[3] * b[run >> 24] >> 11;
  return dsp_clamp16(s) & ~1;
}

// Inline at each voice's step: a call in the middle of the straight sample
// run costs more in saved and reloaded registers than the step itself.
[[gnu::always_inline]] inline void run_envelope(Dsp *dsp, DspClockVoice *v, int vi) {
  DspClockState *c = &dsp->clk;
  if (v->envMode == kRelease) {
    v->envelope = v->envelope > 8 ? v->envelope - 8 : 0;
    return;
  }
  int e = v->envelope;
  const uint8_t adsr1 = c->adsr1Latch;
  // A sustained note that has died away without a key-off stays silent: the
  // decay step of 0 is 0 whatever the rate. Idle voices are often left so.
  if (e == 0 && v->envMode == kSustain && (adsr1 & 0x80)) {
    v->hiddenEnvelope = 0;
    return;
  }
  int rate;
  uint8_t level;  // decay ends at this level's top
  // The hints and selects here and in the steps keep the usual outcomes on
  // the straight path: on the host a taken branch costs more than the few
  // instructions a select adds.
  if (__builtin_expect(adsr1 & 0x80, 1)) {
    level = vreg(c, vi, 6);
    if (v->envMode == kAttack) {
      rate = (adsr1 & 15) * 2 + 1;
      e += (adsr1 & 15) == 15 ? 1024 : 32;
    } else if (v->envMode == kDecay) {
      // Bit 7 of ADSR1 lands on bit 4: decay rates are 16 + 2 x DR.
      rate = (adsr1 >> 3) & 0x1E;
      e -= ((e - 1) >> 8) + 1;
    } else {
      rate = level & 31;
      e -= ((e - 1) >> 8) + 1;
    }
  } else {
    const uint8_t gain = vreg(c, vi, 7);
    level = gain;
    if (gain & 0x80) {
      rate = gain & 31;
      switch (gain >> 5) {
        case 4: e -= 32; break;
        case 5: e -= ((e - 1) >> 8) + 1; break;
        case 6: e += 32; break;
        default: e += v->hiddenEnvelope >= 0x600 ? 8 : 32; break;
      }
    } else {
      e = gain * 16;
      rate = 31;
    }
  }
  if (v->envMode == kDecay && (e >> 8) == (level >> 5)) v->envMode = kSustain;
  v->hiddenEnvelope = e;
  if (__builtin_expect(e < 0 || e > 0x7FF, 0)) {
    e = e < 0 ? 0 : 0x7FF;
    if (v->envMode == kAttack) v->envMode = kDecay;
  }
  v->envelope = rate_fires(dsp, rate) ? e : v->envelope;
}

// V4's decode of the next four samples into the buffer at pos, the block's
// byte pair's second byte at byteAddress. Apart and called last in its
// clock, so that the clock's usual path (no decode due) saves no registers.
[[gnu::noinline]] void decode_four(Dsp *dsp, DspClockVoice *v, int pos, uint16_t byteAddress) {
  const DspClockState *c = &dsp->clk;
  const uint8_t header = c->brrHeader;
  const int16_t *scaled = kDspBrrScaled.v[header >> 4];
  const uint32_t bytes = uint32_t(c->brrByte) << 8 | dsp->aram[byteAddress];
  int p1 = v->buffer[kMod12[pos + 11]] >> 1;
  int p2 = v->buffer[kMod12[pos + 10]] >> 1;
  // The filter's coefficients as data, not a branch per filter: blocks
  // change filters often, and four samples are too few to repay a missed
  // prediction; constant shifts keep the run-time filter cheap.
  const DspBrrFilter64 filter = kDspBrrFilters64[(header >> 2) & 3];
  auto decode = [&](auto &&store) {
    for (int k = 0; k < 4; k++) {
      const int s = dsp_brr_filter_by64(filter, scaled[(bytes >> (12 - 4 * k)) & 15], p1, p2);
      store(k, int16_t(s * 2));
      p2 = p1;
      p1 = s;
    }
  };
  // In play the position is 0, 4 or 8 and the four entries run on without
  // wrapping; any other position (a loaded state's) goes round the ring.
  if (__builtin_expect(pos <= 8, 1)) {
    int16_t *out = v->buffer + pos;
    decode([&](int k, int16_t x) { out[k] = x; });
  } else {
    const uint32_t run = kRun4[pos & 31];
    decode([&](int k, int16_t x) { v->buffer[(run >> (8 * k)) & 0xFF] = x; });
  }
}

// A silent voice adds 0, and every sum it would add to lies in 16 bits (each
// is only ever set to 0, a clamped sum or a clamped volume product), which
// the clamp leaves as it is: idle voices, the common case, skip the sums.
inline void mix_side(DspClockState *c, Dsp *filter, uint8_t mask, int vi, int right) {
  if (c->voiceOutput == 0) return;
  const int o = int8_t(vreg(c, vi, right)) * c->voiceOutput >> 7;
  const uint8_t m = uint8_t(1u << vi);
  int32_t *main = right ? &c->mainR : &c->mainL;
  int32_t *echo = right ? &c->echoOutR : &c->echoOutL;
  *main = dsp_clamp16(*main + o);
  if (c->eonLatch & m) *echo = dsp_clamp16(*echo + o);
  if (filter && (mask & m)) {
    DspClockState *f = &filter->clk;
    int32_t *fm = right ? &f->mainR : &f->mainL;
    int32_t *fe = right ? &f->echoOutR : &f->echoOutL;
    *fm = dsp_clamp16(*fm + o);
    if (f->eonLatch & m) *fe = dsp_clamp16(*fe + o);
  }
}

// The steps below pass latches to each other through `l`: the clock state
// itself, or a quiet sample's locals (QuietLatches), whose fields go by the
// same names. With the latter every voice is quiet (sample_is_quiet): no
// key-on under way and no output, which the steps then need not read.
struct QuietLatches;
template <class L>
constexpr bool kQuietVoices = std::is_same_v<L, QuietLatches>;

template <class L>
inline void v1(const DspClockState *c, L *l, int vi) {
  l->dirAddress = uint16_t(c->dirLatch * 256 + l->srcnLatch * 4);
  l->srcnLatch = vreg(c, vi, 4);
}

template <class L>
inline void v2(const Dsp *dsp, L *l, int vi) {
  const DspClockState *c = &dsp->clk;
  // The start address while a key-on is under way, else the loop address.
  uint16_t adr = l->dirAddress;
  if (kQuietVoices<L> || __builtin_expect(c->voice[vi].konDelay == 0, 1)) adr = uint16_t(adr + 2);
  l->brrNext = dsp_aram_word(dsp, adr);
  l->adsr1Latch = vreg(c, vi, 5);
  l->pitch = vreg(c, vi, 2);
}

template <class L>
inline void v3a(const DspClockState *c, L *l, int vi) {
  l->pitch |= uint32_t(vreg(c, vi, 3) & 0x3F) << 8;
}

template <class L>
inline void v3b(const Dsp *dsp, L *l, int vi) {
  const DspClockVoice *v = &dsp->clk.voice[vi];
  l->brrByte = dsp->aram[uint16_t(v->brrAddress + v->brrOffset)];
  l->brrHeader = dsp->aram[v->brrAddress];
}

// V4's move of the interpolation position by the pitch.
inline void advance_position(DspClockVoice *v, uint32_t pitch) {
  const int next = (v->interpPos & 0x3FFF) + int(pitch);
  v->interpPos = next > 0x7FFF ? 0x7FFF : next;
}

// The decode, when due, takes the buffer position and the byte's address
// before the move through the block changes them, and touches nothing that
// the position update or the mix read or write: it comes last, as the
// clock's last call.
inline void v4(Dsp *dsp, Dsp *filter, uint8_t mask, int vi) {
  DspClockState *c = &dsp->clk;
  DspClockVoice *v = &c->voice[vi];
  c->looped = 0;
  const bool due = v->interpPos >= 0x4000;
  advance_position(v, c->pitch);
  mix_side(c, filter, mask, vi, 0);
  if (__builtin_expect(!due, 1)) return;
  const int pos = v->bufferPos;
  const uint16_t byteAddress = uint16_t(v->brrAddress + v->brrOffset + 1);
  v->bufferPos = kMod12[pos + 4];
  if (v->brrOffset < 7) {
    v->brrOffset = uint8_t(v->brrOffset + 2);
  } else {
    if (c->brrHeader & 1) {
      v->brrAddress = c->brrNext;
      c->looped = uint8_t(1u << vi);
    } else {
      v->brrAddress = uint16_t(v->brrAddress + 9);
    }
    v->brrOffset = 1;
  }
  decode_four(dsp, v, pos, byteAddress);
}

// V5 after its mix.
template <class L>
inline void v5_endx(const DspClockState *c, L *l, int vi) {
  uint8_t endx = uint8_t(l->looped | c->regs[0x7C]);
  if (!kQuietVoices<L> && __builtin_expect(c->voice[vi].konDelay == 5, 0)) endx &= uint8_t(~(1u << vi));
  l->endxLatch = endx;
}

inline void v5(Dsp *dsp, Dsp *filter, uint8_t mask, int vi) {
  DspClockState *c = &dsp->clk;
  mix_side(c, filter, mask, vi, 1);
  v5_endx(c, c, vi);
}

template <class L>
inline void v6(const DspClockState *c, L *l) {
  l->outxLatch = kQuietVoices<L> ? 0 : uint8_t(c->voiceOutput >> 8);
}

template <class L>
inline void v7(Dsp *dsp, L *l, int vi) {
  dsp->clk.regs[0x7C] = dsp->regs[0x7C] = l->endxLatch;
  l->envxLatch = dsp->clk.voice[vi].envxOut;
}

template <class L>
inline void v8(Dsp *dsp, const L *l, int vi) {
  dsp->clk.regs[vi << 4 | 9] = dsp->regs[vi << 4 | 9] = l->outxLatch;
}

template <class L>
inline void v9(Dsp *dsp, const L *l, int vi) {
  dsp->clk.regs[vi << 4 | 8] = dsp->regs[vi << 4 | 8] = l->envxLatch;
}

// Main and echo volume products are kept to 16 bits each before they are
// summed: -128 x -32,768 wraps to -32,768 rather than saturating.
inline int out_side(const DspClockState *c, int main, int echo, int side) {
  const int m = int16_t(uint16_t(int8_t(c->regs[0x0C | side << 4]) * main >> 7));
  const int e = int16_t(uint16_t(int8_t(c->regs[0x2C | side << 4]) * echo >> 7));
  return dsp_clamp16(m + e);
}

inline int fir_tap(const DspClockState *c, int side, int tap) {
  const int h = (c->echoHistPos + 1 + tap) & 7;
  return c->echoHist[h][side] * int8_t(c->regs[tap << 4 | 0x0F]) >> 6;
}

// Inline in each of its clocks too, voice 0's in the heavy clock 30 included:
// the voice's fields then sit at offsets known at compile time.
[[gnu::always_inline]] inline void v3c(Dsp *dsp, int vi) {
  DspClockState *c = &dsp->clk;
  DspClockVoice *v = &c->voice[vi];
  const uint8_t m = uint8_t(1u << vi);
  if (__builtin_expect(c->pmonLatch & m, 0)) c->pitch = uint32_t(int(c->pitch) + ((c->voiceOutput >> 5) * int(c->pitch) >> 10));
  if (__builtin_expect(v->konDelay != 0, 0)) {
    if (v->konDelay == 5) {
      v->brrAddress = c->brrNext;
      v->brrOffset = 1;
      v->bufferPos = 0;
      c->brrHeader = 0;
    }
    v->envelope = v->hiddenEnvelope = 0;
    v->konDelay--;
    v->interpPos = (v->konDelay & 3) ? 0x4000 : 0;
    c->pitch = 0;
  }
  // A silent envelope makes the output 0 whatever the sample: a keyed-off or
  // unused voice skips the interpolation.
  int out = 0;
  if (v->envelope != 0) {
    const int s = (c->nonLatch & m) ? int16_t(uint16_t(c->noise * 2)) : interpolate(v);
    out = (s * v->envelope >> 11) & ~1;
  }
  c->voiceOutput = out;
  v->envxOut = uint8_t(v->envelope >> 4);
  if ((c->regs[0x6C] & 0x80) || (c->brrHeader & 3) == 1) {
    v->envMode = kRelease;
    v->envelope = 0;
  }
  // Keys are taken every other sample; seldom is one set for this voice.
  if (__builtin_expect(dsp->clkKeysDue & m, 0)) {
    if (c->koffLatch & m) v->envMode = kRelease;
    if (c->konLatch & m) {
      v->konDelay = 5;
      v->envMode = kAttack;
      return;
    }
  }
  // The envelope runs unless a key-on delay is still counting down (it was
  // counted above; only the key-on just returned sets it again).
  if (v->konDelay == 0) run_envelope(dsp, v, vi);
}

template <int A>
inline void echo_at(Dsp *dsp) {
  DspClockState *c = &dsp->clk;
  switch (A) {
    case 22: {
      c->echoHistPos = (c->echoHistPos + 1) & 7;
      c->echoPointer = uint16_t(c->esaLatch * 256 + c->echoOffset);
      const int16_t l = int16_t(int16_t(dsp_aram_word(dsp, c->echoPointer)) >> 1);
      c->echoHist[c->echoHistPos][0] = l;
      c->echoInL = fir_tap(c, 0, 0);
      c->echoInR = fir_tap(c, 1, 0);
      break;
    }
    case 23:
      c->echoHist[c->echoHistPos][1] = int16_t(int16_t(dsp_aram_word(dsp, uint16_t(c->echoPointer + 2))) >> 1);
      c->echoInL += fir_tap(c, 0, 1) + fir_tap(c, 0, 2);
      c->echoInR += fir_tap(c, 1, 1) + fir_tap(c, 1, 2);
      break;
    case 24:
      c->echoInL += fir_tap(c, 0, 3) + fir_tap(c, 0, 4) + fir_tap(c, 0, 5);
      c->echoInR += fir_tap(c, 1, 3) + fir_tap(c, 1, 4) + fir_tap(c, 1, 5);
      break;
    case 25:
      c->echoInL = dsp_clamp16(int16_t(uint16_t(c->echoInL + fir_tap(c, 0, 6))) + fir_tap(c, 0, 7)) & ~1;
      c->echoInR = dsp_clamp16(int16_t(uint16_t(c->echoInR + fir_tap(c, 1, 6))) + fir_tap(c, 1, 7)) & ~1;
      break;
    case 26: {
      const int efb = int8_t(c->regs[0x0D]);
      c->mainL = out_side(c, c->mainL, c->echoInL, 0);
      // The feedback product is cut to 16 bits too before it is added.
      c->echoOutL = dsp_clamp16(c->echoOutL + int16_t(uint16_t(c->echoInL * efb >> 7))) & ~1;
      c->echoOutR = dsp_clamp16(c->echoOutR + int16_t(uint16_t(c->echoInR * efb >> 7))) & ~1;
      break;
    }
    case 27:
      c->mainR = out_side(c, c->mainR, c->echoInR, 1);
      break;
    case 28: c->echoEnabled = (c->regs[0x6C] & 0x20) ? 0 : 1; break;
    case 29:
      if (c->echoOffset == 0) c->echoLength = uint16_t((c->regs[0x7D] & 15) * 2048);
      c->echoOffset = uint16_t(c->echoOffset + 4);
      if (c->echoOffset >= c->echoLength) c->echoOffset = 0;
      if (c->echoEnabled) dsp_aram_put_word(dsp, c->echoPointer, c->echoOutL);
      c->echoOutL = 0;
      c->esaLatch = c->regs[0x6D];
      c->echoEnabled = (c->regs[0x6C] & 0x20) ? 0 : 1;
      break;
    case 30:
      if (c->echoEnabled) dsp_aram_put_word(dsp, uint16_t(c->echoPointer + 2), c->echoOutR);
      c->echoOutR = 0;
      break;
    default: break;
  }
}

template <int Step>
inline void run_step(Dsp *dsp, Dsp *filter, uint8_t mask, int vi) {
  DspClockState *c = &dsp->clk;
  if constexpr (Step == 1) v1(c, c, vi);
  else if constexpr (Step == 2) v2(dsp, c, vi);
  else if constexpr (Step == 3) {
    v3a(c, c, vi);
    v3b(dsp, c, vi);
    v3c(dsp, vi);
  } else if constexpr (Step == 4) {
    v4(dsp, filter, mask, vi);
  } else if constexpr (Step == 5) {
    v5(dsp, filter, mask, vi);
  } else if constexpr (Step == 6) {
    v6(c, c);
  }
  else if constexpr (Step == 7) v7(dsp, c, vi);
  else if constexpr (Step == 8) v8(dsp, c, vi);
  else if constexpr (Step == 9) v9(dsp, c, vi);
  else if constexpr (Step == kDspStepV3a) v3a(c, c, vi);
  else if constexpr (Step == kDspStepV3b) v3b(dsp, c, vi);
  else if constexpr (Step == kDspStepV3c) v3c(dsp, vi);
}

// The plan's entries of one clock, up to the first empty one, with voice and
// step known at compile time: first every step but V4, then V4 (a clock has
// at most one), whose decode call then ends the clock. The only steps that
// share a clock with a V4 and follow it in the plan are V1s, which touch
// nothing of V4's.
template <int A, int K, bool V4Pass = false>
inline void run_plan(Dsp *dsp, Dsp *filter, uint8_t mask) {
  if constexpr (K < 3 && kSchedule[A][K].voice < 8) {
    if constexpr ((kSchedule[A][K].step == 4) == V4Pass)
      run_step<kSchedule[A][K].step>(dsp, filter, mask, kSchedule[A][K].voice);
    run_plan<A, K + 1, V4Pass>(dsp, filter, mask);
  } else if constexpr (!V4Pass) {
    run_plan<A, 0, true>(dsp, filter, mask);
  }
}
// Every step that follows a V4 in its clock's plan is a V1.
static_assert([] {
  for (const auto &clock : kSchedule) {
    bool afterV4 = false;
    for (const DspScheduleEntry &e : clock) {
      if (e.voice >= 8) break;
      if (afterV4 && e.step != 1) return false;
      afterV4 = afterV4 || e.step == 4;
    }
  }
  return true;
}(), "a V4 is followed in its clock only by V1s");

// One clock of the 32, everything that depends on the clock number resolved
// at compile time; the clock counter has already been advanced. Without an
// output filter object (the usual case) every filter test folds away.
// The clock's own latches and counters, taken before its voice steps.
template <int A>
inline void clock_latches(Dsp *dsp) {
  DspClockState *c = &dsp->clk;
  if constexpr (A == 27) c->pmonLatch = c->regs[0x2D] & 0xFE;
  if constexpr (A == 28) {
    c->dirLatch = c->regs[0x5D];
    c->nonLatch = c->regs[0x3D];
    c->eonLatch = c->regs[0x4D];
  }
  if constexpr (A == 29) {
    c->everyOther ^= 1;
    if (c->everyOther) c->newKon &= uint8_t(~c->konLatch);
  }
  if constexpr (A == 30) {
    if (c->everyOther) {
      c->konLatch = c->newKon;
      c->koffLatch = c->regs[0x5C];
    }
    // The latches and the sample's parity hold until the next clock 29.
    dsp->clkKeysDue = keys_due(c);
    c->rateCounter = c->rateCounter == 0 ? kDspRateCounterTop : c->rateCounter - 1;
    dsp->clkRateFires = dsp_rate_fire_mask_any(c->rateCounter);
    if (rate_fires(dsp, c->regs[0x6C] & 31)) {
      const int n = c->noise;
      c->noise = (n >> 1) ^ (((n << 14) ^ (n << 13)) & 0x4000);
    }
  }
}

// Clock 27's output frame, after its echo step.
inline void clock_output(Dsp *dsp, Dsp *filter) {
  DspClockState *c = &dsp->clk;
  DspClockState *out = filter ? &filter->clk : c;
  int16_t left = int16_t(out->mainL), right = int16_t(out->mainR);
  c->mainL = c->mainR = 0;
  if (filter) filter->clk.mainL = filter->clk.mainR = 0;
  if (c->regs[0x6C] & 0x40) left = right = 0;
  dsp_ring_push(dsp, left, right);
}

template <int A, bool MayFilter>
inline void clock_body(Dsp *dsp) {
  uint8_t mask = 0xFF;
  Dsp *filter = nullptr;
  if constexpr (MayFilter) filter = dsp_clock_output_filter(dsp, &mask);
  clock_latches<A>(dsp);
  run_plan<A, 0>(dsp, filter, mask);
  if constexpr (A >= 22 && A <= 30) {
    echo_at<A>(dsp);
    if (filter) echo_at<A>(filter);
  }
  if constexpr (A == 27) clock_output(dsp, filter);
}

// A quiet sample: every voice silent in release (envelope 0, no key-on under
// way or latched, no output left from the last voice) and none with a decode
// due. Its voice steps then change nothing but the shared latches, the
// voices' interpolation positions and the ENVX, OUTX and ENDX copies; the
// echo and the clock's own latches run as in any sample. A sound unit left
// idle after reset spends whole fields so.
// A voice that plays ends the test at once: playing samples pay little.
bool sample_is_quiet(const DspClockState *c) {
  if (c->voiceOutput | c->konLatch | c->newKon) return false;
  for (const DspClockVoice &v : c->voice) {
    if (uint32_t(v.envelope) | v.envMode | v.konDelay | uint32_t(v.interpPos >> 14)) return false;
  }
  return true;
}

// The latches one voice step leaves for the next, in locals for a quiet
// sample so that only the last value of each is stored; named as the clock
// state's, so that the steps take either.
struct QuietLatches {
  uint32_t pitch;
  uint16_t dirAddress, brrNext;
  uint8_t srcnLatch, adsr1Latch, brrByte, brrHeader, looped, endxLatch, outxLatch, envxLatch;
  uint32_t due;            // non-zero once a voice has a decode due next sample
  uint32_t stepPitch[8];   // the pitch each voice's V4 moved its position by
  bool operator==(const QuietLatches &o) const {
    return pitch == o.pitch && dirAddress == o.dirAddress && brrNext == o.brrNext && srcnLatch == o.srcnLatch &&
           adsr1Latch == o.adsr1Latch && brrByte == o.brrByte && brrHeader == o.brrHeader && looped == o.looped &&
           endxLatch == o.endxLatch && outxLatch == o.outxLatch && envxLatch == o.envxLatch;
  }
};

// The steps on a quiet voice: the usual ones but for V3c, V4 and V5. V3c's
// pitch modulation adds nothing (the previous voice's output is 0), its
// key-off finds the voice released already and the release keeps the
// envelope at 0, so it leaves only ENVX's copy; V4 and V5 mix nothing and
// V4 decodes nothing.
template <int Step>
inline void quiet_step(Dsp *dsp, QuietLatches &q, int vi) {
  DspClockState *c = &dsp->clk;
  DspClockVoice *v = &c->voice[vi];
  if constexpr (Step == 1) {
    v1(c, &q, vi);
  } else if constexpr (Step == 2) {
    v2(dsp, &q, vi);
  } else if constexpr (Step == 3) {
    v3a(c, &q, vi);
    v3b(dsp, &q, vi);
    quiet_step<kDspStepV3c>(dsp, q, vi);
  } else if constexpr (Step == kDspStepV3a) {
    v3a(c, &q, vi);
  } else if constexpr (Step == kDspStepV3b) {
    v3b(dsp, &q, vi);
  } else if constexpr (Step == kDspStepV3c) {
    v->envxOut = 0;
  } else if constexpr (Step == 4) {
    q.looped = 0;
    q.stepPitch[vi] = q.pitch;
    advance_position(v, q.pitch);
    q.due |= uint32_t(v->interpPos >> 14);
  } else if constexpr (Step == 5) {
    v5_endx(c, &q, vi);
  } else if constexpr (Step == 6) {
    v6(c, &q);
  } else if constexpr (Step == 7) {
    v7(dsp, &q, vi);
  } else if constexpr (Step == 8) {
    v8(dsp, &q, vi);
  } else if constexpr (Step == 9) {
    v9(dsp, &q, vi);
  }
}

template <int A, int K>
inline void quiet_plan(Dsp *dsp, QuietLatches &q) {
  if constexpr (K < 3 && kSchedule[A][K].voice < 8) {
    quiet_step<kSchedule[A][K].step>(dsp, q, kSchedule[A][K].voice);
    quiet_plan<A, K + 1>(dsp, q);
  }
}

template <int A>
inline void quiet_clock(Dsp *dsp, QuietLatches &q) {
  clock_latches<A>(dsp);
  quiet_plan<A, 0>(dsp, q);
  if constexpr (A >= 22 && A <= 30) echo_at<A>(dsp);
  if constexpr (A == 27) clock_output(dsp, nullptr);
}

template <int... A>
inline void quiet_clocks(Dsp *dsp, QuietLatches &q, std::integer_sequence<int, A...>) {
  (quiet_clock<A>(dsp, q), ...);
}

// What the voice steps of a quiet sample leave besides the latches: the
// ENVX, OUTX and ENDX copies in both register files and the voices' ENVX
// outputs.
struct QuietCopies {
  uint8_t b[2 * 17 + 8] = {};
  QuietCopies() = default;
  explicit QuietCopies(const Dsp *dsp) {
    int k = 0;
    for (int vi = 0; vi < 8; vi++) {
      b[k++] = dsp->clk.regs[vi << 4 | 8];
      b[k++] = dsp->clk.regs[vi << 4 | 9];
      b[k++] = dsp->regs[vi << 4 | 8];
      b[k++] = dsp->regs[vi << 4 | 9];
      b[k++] = dsp->clk.voice[vi].envxOut;
    }
    b[k++] = dsp->clk.regs[0x7C];
    b[k++] = dsp->regs[0x7C];
  }
  bool operator==(const QuietCopies &o) const { return std::memcmp(b, o.b, sizeof b) == 0; }
};

// How a quiet sample ended (run_quiet_sample).
struct QuietOutcome {
  bool nextQuiet;  // the next sample is quiet too
  // Its voice steps left every latch, copy and ENVX output as they found
  // them, with the pitches each voice's V4 moved by: while the registers
  // and the audio RAM stay, the next quiet sample's voice steps do the same
  // (settled_sample).
  bool settled;
  uint32_t stepPitch[8];
};

// One whole quiet sample, clocks 0 to 31, without an output filter object.
// True when the next sample is quiet too: it leaves every voice as it found
// it but for the interpolation positions, and no key latched (none was, and
// none is written in between). With `settle` it also tells whether the
// voice steps settled.
template <bool kSettle>
[[gnu::flatten]] QuietOutcome run_quiet_sample(Dsp *dsp) {
  DspClockState *c = &dsp->clk;
  QuietLatches q{c->pitch,     c->dirAddress, c->brrNext,   c->srcnLatch, c->adsr1Latch, c->brrByte,
                 c->brrHeader, c->looped,     c->endxLatch, c->outxLatch, c->envxLatch,  0,
                 {}};
  const QuietLatches before = q;
  QuietCopies copies_before = kSettle ? QuietCopies(dsp) : QuietCopies{};
  quiet_clocks(dsp, q, std::make_integer_sequence<int, 32>{});
  c->pitch = q.pitch;
  c->dirAddress = q.dirAddress;
  c->brrNext = q.brrNext;
  c->srcnLatch = q.srcnLatch;
  c->adsr1Latch = q.adsr1Latch;
  c->brrByte = q.brrByte;
  c->brrHeader = q.brrHeader;
  c->looped = q.looped;
  c->endxLatch = q.endxLatch;
  c->outxLatch = q.outxLatch;
  c->envxLatch = q.envxLatch;
  c->phase = 0;
  QuietOutcome out{q.due == 0, false, {}};
  if (kSettle) {
    out.settled = q == before && QuietCopies(dsp) == copies_before;
    std::memcpy(out.stepPitch, q.stepPitch, sizeof out.stepPitch);
  }
  return out;
}

template <int... A>
inline void settled_clocks(Dsp *dsp, std::integer_sequence<int, A...>) {
  ((clock_latches<22 + A>(dsp), echo_at<22 + A>(dsp), (22 + A == 27 ? clock_output(dsp, nullptr) : void())), ...);
}

// The positions' move of a sample after a settled one, by the pitches the
// settled sample took; true when the next sample is quiet too. With every
// pitch 0 (a sound unit left idle) no position moves.
inline bool settled_positions(DspClockState *c, const uint32_t *stepPitch, bool anyPitch) {
  if (!anyPitch) return true;
  uint32_t due = 0;
  for (int vi = 0; vi < 8; vi++) {
    advance_position(&c->voice[vi], stepPitch[vi]);
    due |= uint32_t(c->voice[vi].interpPos >> 14);
  }
  return due == 0;
}

// A quiet sample after a settled one, with the registers and the audio RAM
// as they were (no write in between, echo writes off): its voice steps
// would leave everything as they found it but the positions. What remains
// is the clocks' own latches, the echo and the output, clocks 22 to 30 (the
// only ones with any), in their order, and the positions.
[[gnu::flatten]] bool settled_sample(Dsp *dsp, const uint32_t *stepPitch, bool anyPitch) {
  DspClockState *c = &dsp->clk;
  settled_clocks(dsp, std::make_integer_sequence<int, 9>{});
  c->phase = 0;
  return settled_positions(c, stepPitch, anyPitch);
}

// Whether a settled sample's echo would read back what its history holds
// already: no echo length (the offset stays 0, as does the length it takes
// there), the buffer's place staying, and every history entry of each side
// the value the buffer's one frame gives. Echo writes are off (settled
// samples run only so). Its FIR then sums what the last such sample summed.
bool echo_frozen(const Dsp *dsp) {
  const DspClockState *c = &dsp->clk;
  if (c->echoLength != 0 || c->echoOffset != 0 || (c->regs[0x7D] & 15) != 0 || c->esaLatch != c->regs[0x6D] ||
      c->echoPointer != uint16_t(c->esaLatch * 256))
    return false;
  const int16_t l = int16_t(int16_t(dsp_aram_word(dsp, c->echoPointer)) >> 1);
  const int16_t r = int16_t(int16_t(dsp_aram_word(dsp, uint16_t(c->echoPointer + 2))) >> 1);
  for (const auto &h : c->echoHist) {
    if (h[0] != l || h[1] != r) return false;
  }
  return true;
}

// A settled sample after one that found the echo frozen (echo_frozen) and
// left the FIR's sums in echoInL and echoInR: its echo clocks store the
// same history values, sum the same, mix and send the same frame and clear
// what they cleared; only the history's position moves. What is left is the
// clocks' own latches, that frame and the positions.
[[gnu::flatten]] bool frozen_sample(Dsp *dsp, int16_t left, int16_t right, const uint32_t *stepPitch,
                                    bool anyPitch) {
  DspClockState *c = &dsp->clk;
  c->echoHistPos = (c->echoHistPos + 1) & 7;
  clock_latches<27>(dsp);
  dsp_ring_push(dsp, left, right);
  clock_latches<28>(dsp);
  clock_latches<29>(dsp);
  clock_latches<30>(dsp);
  c->phase = 0;
  return settled_positions(c, stepPitch, anyPitch);
}

// The frame a sample with the echo frozen sends: the echo's mix alone (no
// voice adds to it), or nothing while muted.
void frozen_frame(const DspClockState *c, int16_t *left, int16_t *right) {
  *left = *right = 0;
  if (c->regs[0x6C] & 0x40) return;
  *left = int16_t(out_side(c, 0, c->echoInL, 0));
  *right = int16_t(out_side(c, 0, c->echoInR, 1));
}

// Whether an output filter object takes part in a clock: its mix steps (V4
// and V5), the echo clocks and the output. The other clocks run the same with
// or without one.
constexpr bool filter_takes_part(int a) {
  if (a >= 22 && a <= 30) return true;
  for (const DspScheduleEntry &e : kSchedule[a]) {
    if (e.voice < 8 && (e.step == 4 || e.step == 5)) return true;
  }
  return false;
}

// Each clock names the next clock's function itself: a constant store in
// place of arithmetic on a loaded counter in the dispatch. The counter is
// written back from it only when asked for (dsp_clock_phase): stores are
// what a clock spends most on, and it is seldom read.
// Flattened: each clock is one straight body (the decode stays apart).
template <int A, bool WithFilter>
[[gnu::flatten]] void clock_at(Dsp *dsp) {
  dsp->clkNext = clock_at<(A + 1) & 31, WithFilter>;
  clock_body<A, WithFilter && filter_takes_part(A)>(dsp);
}

// Two tables, picked when the filter object comes or goes (dsp_clock_refresh),
// so that no clock tests for it.
template <bool WithFilter, int... A>
constexpr auto make_table(std::integer_sequence<int, A...>) {
  return std::array<void (*)(Dsp *), sizeof...(A)>{clock_at<A, WithFilter>...};
}
constexpr auto kClocks = make_table<false>(std::make_integer_sequence<int, 32>{});
constexpr auto kFilterClocks = make_table<true>(std::make_integer_sequence<int, 32>{});

// Part of a sample, clocks from on, n of them (1 to 32 - from), for batches
// without an output filter object: one jump into the straight run instead of
// one call per clock. The counter is set once at the end (no step reads it).
[[gnu::flatten]] void run_part(Dsp *dsp, int from, uint32_t n) {
  dsp->clk.phase = uint8_t((from + n) & 31);
#define KESTRUNE_DSP_PART_CLOCK(A) \
  case A:                          \
    clock_body<A, false>(dsp);     \
    if (--n == 0) return;          \
    [[fallthrough]];
  switch (from) {
    KESTRUNE_DSP_PART_CLOCK(0)
    KESTRUNE_DSP_PART_CLOCK(1)
    KESTRUNE_DSP_PART_CLOCK(2)
    KESTRUNE_DSP_PART_CLOCK(3)
    KESTRUNE_DSP_PART_CLOCK(4)
    KESTRUNE_DSP_PART_CLOCK(5)
    KESTRUNE_DSP_PART_CLOCK(6)
    KESTRUNE_DSP_PART_CLOCK(7)
    KESTRUNE_DSP_PART_CLOCK(8)
    KESTRUNE_DSP_PART_CLOCK(9)
    KESTRUNE_DSP_PART_CLOCK(10)
    KESTRUNE_DSP_PART_CLOCK(11)
    KESTRUNE_DSP_PART_CLOCK(12)
    KESTRUNE_DSP_PART_CLOCK(13)
    KESTRUNE_DSP_PART_CLOCK(14)
    KESTRUNE_DSP_PART_CLOCK(15)
    KESTRUNE_DSP_PART_CLOCK(16)
    KESTRUNE_DSP_PART_CLOCK(17)
    KESTRUNE_DSP_PART_CLOCK(18)
    KESTRUNE_DSP_PART_CLOCK(19)
    KESTRUNE_DSP_PART_CLOCK(20)
    KESTRUNE_DSP_PART_CLOCK(21)
    KESTRUNE_DSP_PART_CLOCK(22)
    KESTRUNE_DSP_PART_CLOCK(23)
    KESTRUNE_DSP_PART_CLOCK(24)
    KESTRUNE_DSP_PART_CLOCK(25)
    KESTRUNE_DSP_PART_CLOCK(26)
    KESTRUNE_DSP_PART_CLOCK(27)
    KESTRUNE_DSP_PART_CLOCK(28)
    KESTRUNE_DSP_PART_CLOCK(29)
    KESTRUNE_DSP_PART_CLOCK(30)
    KESTRUNE_DSP_PART_CLOCK(31)
    default: break;
  }
#undef KESTRUNE_DSP_PART_CLOCK
}

template <int... A>
constexpr auto make_echo_table(std::integer_sequence<int, A...>) {
  return std::array<void (*)(Dsp *), sizeof...(A)>{echo_at<A>...};
}
constexpr auto kEchoClocks = make_echo_table(std::make_integer_sequence<int, 32>{});

}  // namespace

void step3c(Dsp *dsp, int vi) { v3c(dsp, vi & 7); }

void echo_clock(Dsp *dsp, int clock) {
  if (clock >= 0 && clock < 32) kEchoClocks[clock](dsp);
}

uint8_t dsp_clock_phase(Dsp *dsp) {
  const auto &clocks = dsp->outputFilter ? kFilterClocks : kClocks;
  // The kept phase is still right when no clock ran one by one since it was
  // written (every clock has its own function).
  const uint8_t kept = dsp->clk.phase & 31;
  if (clocks[kept] == dsp->clkNext) return dsp->clk.phase = kept;
  for (uint8_t a = 0; a < 32; a++) {
    if (clocks[a] == dsp->clkNext) {
      dsp->clk.phase = a;
      break;
    }
  }
  return dsp->clk.phase;
}

void dsp_clock_refresh(Dsp *dsp) {
  dsp->clkQuiet = 0;
  dsp->clkRateFires = dsp_rate_fire_mask_any(dsp->clk.rateCounter);
  dsp->clkKeysDue = keys_due(&dsp->clk);
  dsp->clkNext = (dsp->outputFilter ? kFilterClocks : kClocks)[dsp->clk.phase & 31];
}

void dsp_clocks(Dsp *dsp, uint32_t count) {
  DspClockState *c = &dsp->clk;
  // The filter object is made and dropped only between calls, so one test
  // serves the batch; with one present, each clock copies the registers.
  if (dsp->outputFilter) {
    for (; count > 0; count--) dsp_clock(dsp);
    return;
  }
  if (count == 0) return;
  const uint32_t from = dsp_clock_phase(dsp) & 31u;
  c->phase = uint8_t(from);
  // A quiet sample vouches for the next only while nothing else runs or
  // writes in between.
  if (from != 0) {
    const uint32_t n = count < 32u - from ? count : 32u - from;
    run_part(dsp, int(from), n);
    dsp->clkQuiet = 0;
    count -= n;
  }
  // Clock 31 leaves the counter at 0 again. Whole samples take the same
  // straight run as parts do: a second copy of the clocks' code, even one
  // faster for whole samples, would share the host's instruction cache with
  // the first on every catch-up of the sound unit.
  // Within the batch only the echo could write the audio RAM: with its
  // writes off, a quiet sample whose voice steps settled vouches for the
  // voice steps of the quiet samples after it.
  const bool echo_writes_off = (c->regs[0x6C] & 0x20) != 0;
  bool settled = false, anyPitch = false;
  uint32_t stepPitch[8];
  // While settled: whether the echo was frozen as the last sample began (the
  // frame below taken after it).
  bool frozen = false;
  int16_t frozenLeft = 0, frozenRight = 0;
  for (; count >= 32; count -= 32) {
    if (settled && dsp->clkQuiet) {
      if (frozen) {
        dsp->clkQuiet = frozen_sample(dsp, frozenLeft, frozenRight, stepPitch, anyPitch);
        continue;
      }
      const bool frozenNow = echo_frozen(dsp);
      dsp->clkQuiet = settled_sample(dsp, stepPitch, anyPitch);
      if (frozenNow) frozen_frame(c, &frozenLeft, &frozenRight);
      frozen = frozenNow;
    } else if (dsp->clkQuiet || sample_is_quiet(c)) {
      if (echo_writes_off && count >= 64) {
        const bool frozenNow = echo_frozen(dsp);
        const QuietOutcome out = run_quiet_sample<true>(dsp);
        dsp->clkQuiet = out.nextQuiet;
        settled = out.settled;
        frozen = settled && frozenNow;
        if (frozen) frozen_frame(c, &frozenLeft, &frozenRight);
        std::memcpy(stepPitch, out.stepPitch, sizeof stepPitch);
        anyPitch = false;
        for (const uint32_t p : stepPitch) anyPitch = anyPitch || p != 0;
      } else {
        dsp->clkQuiet = run_quiet_sample<false>(dsp).nextQuiet;
      }
    } else {
      run_part(dsp, 0, 32);
      dsp->clkQuiet = 0;
      settled = false;
    }
  }
  if (count > 0) {
    run_part(dsp, 0, count);
    dsp->clkQuiet = 0;
  }
  dsp->clkNext = kClocks[c->phase];
}
