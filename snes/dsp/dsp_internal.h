// Pieces shared by the S-DSP's two models, its ring and its output filter.
#pragma once
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <type_traits>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "runtime/common/le.h"
#include "snes/dsp/dsp.h"

// Envelope and noise rates: period in samples and the counter phase at which
// each one fires. Rate 0 has period 0 and never fires.
struct DspRateDue {
  uint16_t period[32];
  uint16_t phase[32];
};
extern const DspRateDue rate_due;
// The periods again, known at compile time.
inline constexpr uint16_t kDspRatePeriods[32] = {
    0,  2048, 1536, 1280, 1024, 768, 640, 512, 384, 320, 256, 192, 160, 128, 96, 80,
    64, 48,   40,   32,   24,   20,  16,  12,  10,  8,   6,   5,   4,   3,   2,  1};

// Every period is 1, 3 or 5 times a power of two, so "x is a multiple of the
// period" is a mask test and a divisibility test by 1, 3 or 5, the latter a
// multiplication by the odd number's inverse modulo 2^32 compared with a
// limit: no divide, and no switch on the odd factor. The mask test stays a
// branch: rates seldom fire, so it is well predicted. Rate 0 gets a phase bit
// that its mask always sees set (for counters below 2^20), so it never fires.
struct DspRateTest {
  uint32_t phase;
  uint32_t mask;
  uint32_t inverse;
  uint32_t limit;
  uint32_t shift;
};
inline constexpr std::array<DspRateTest, 32> kDspRateTests = [] {
  constexpr uint32_t kNever = 1u << 20;
  std::array<DspRateTest, 32> t{};
  for (int i = 0; i < 32; i++) {
    uint32_t p = kDspRatePeriods[i];
    if (p == 0) {
      t[i] = {kNever, kNever, 1, 0xFFFFFFFFu, 0};
      continue;
    }
    uint32_t k = 0;
    while ((p & 1) == 0) {
      p >>= 1;
      k++;
    }
    const uint32_t phase = p == 1 ? 0 : (p == 3 ? 1040 : 536);
    const uint32_t inverse = p == 1 ? 1 : (p == 3 ? 0xAAAAAAABu : 0xCCCCCCCDu);
    t[i] = {phase, (1u << k) - 1, inverse, 0xFFFFFFFFu / p, k};
  }
  return t;
}();

constexpr int32_t kDspRateCounterTop = 30719;

// Whether a rate fires at this counter value (0..30,719).
inline bool dsp_rate_test(uint32_t counter, const DspRateTest &t) {
  const uint32_t x = counter + t.phase;
  if (x & t.mask) return false;
  return (x >> t.shift) * t.inverse <= t.limit;
}

// Every rate that fires at one counter value, as a mask over the 32 rates:
// the counter is the same for every envelope and the noise of a sample, so
// one mask serves them all, each then a bit test. A period odd << k divides
// x + phase when odd divides it and k is at most its trailing zeros: per odd
// factor, the rates with k up to that count. The longest period's k is 11.
struct DspRateFireRows {
  uint32_t odd1[12], odd3[12], odd5[12];
};
inline constexpr DspRateFireRows kDspRateFireRows = [] {
  DspRateFireRows t{};
  for (int r = 1; r < 32; r++) {
    uint32_t p = kDspRatePeriods[r];
    int k = 0;
    while ((p & 1) == 0) {
      p >>= 1;
      k++;
    }
    uint32_t *row = p == 1 ? t.odd1 : (p == 3 ? t.odd3 : t.odd5);
    for (int z = k; z < 12; z++) row[z] |= 1u << r;
  }
  return t;
}();

// For counters up to kDspRateCounterTop; bit r is dsp_rate_test of rate r.
// Branch-free: the two divisibility tests hold one sample in three and one in
// five, a pattern too long for the branch predictors across a sample's work.
// The trailing zeros capped at 11 (0 counting as 11) are those of x with bit
// 11 set.
inline uint32_t dsp_rate_fire_mask(uint32_t counter) {
  auto zeros = [](uint32_t x) { return std::countr_zero(x | 0x800u); };
  const uint32_t a = counter + 1040, b = counter + 536;
  const uint32_t by3 = 0u - uint32_t(a % 3 == 0), by5 = 0u - uint32_t(b % 5 == 0);
  return kDspRateFireRows.odd1[zeros(counter)] | (kDspRateFireRows.odd3[zeros(a)] & by3) |
         (kDspRateFireRows.odd5[zeros(b)] & by5);
}

// The same for any counter: beyond the top (only a loaded state puts it
// there) each rate takes its own test.
inline uint32_t dsp_rate_fire_mask_any(uint32_t counter) {
  if (__builtin_expect(counter <= uint32_t(kDspRateCounterTop), 1)) return dsp_rate_fire_mask(counter);
  uint32_t m = 0;
  for (int r = 0; r < 32; r++) m |= uint32_t(dsp_rate_test(counter, kDspRateTests[r])) << r;
  return m;
}

// The rate whose period this is, for every period up to the longest; any
// other value up to it has no rate and maps to rate 0, which never fires.
// Every period up to the longest that is 1, 3 or 5 times a power of two is
// some rate's, so the map agrees with the test on the period's form.
constexpr uint16_t kDspLongestPeriod = 2048;
inline constexpr std::array<uint8_t, kDspLongestPeriod + 1> kDspPeriodRate = [] {
  std::array<uint8_t, kDspLongestPeriod + 1> m{};
  for (int r = 1; r < 32; r++) m[kDspRatePeriods[r]] = uint8_t(r);
  return m;
}();
static_assert([] {
  for (uint32_t p = 1; p <= kDspLongestPeriod; p++) {
    uint32_t odd = p;
    while ((odd & 1) == 0) odd >>= 1;
    if ((odd == 1 || odd == 3 || odd == 5) != (kDspPeriodRate[p] != 0)) return false;
  }
  return true;
}(), "every period of the fired form belongs to a rate");

// Per-clock plan: voice 9 = no entry; steps 1-9 are V1-V9 (3 = V3a, V3b and
// V3c together), 31-33 are V3a, V3b and V3c alone.
struct DspScheduleEntry {
  uint8_t voice;
  uint8_t step;
};
constexpr uint8_t kDspStepV3a = 31, kDspStepV3b = 32, kDspStepV3c = 33;
constexpr uint8_t kDspNoVoice = 9;
// Known at compile time so that each clock's steps are resolved there.
inline constexpr DspScheduleEntry kSchedule[32][3] = {
    {{0, 5}, {1, 2}, {kDspNoVoice, 0}},     // 0
    {{0, 6}, {1, 3}, {kDspNoVoice, 0}},     // 1
    {{0, 7}, {1, 4}, {3, 1}},     // 2
    {{0, 8}, {1, 5}, {2, 2}},     // 3
    {{0, 9}, {1, 6}, {2, 3}},     // 4
    {{1, 7}, {2, 4}, {4, 1}},     // 5
    {{1, 8}, {2, 5}, {3, 2}},     // 6
    {{1, 9}, {2, 6}, {3, 3}},     // 7
    {{2, 7}, {3, 4}, {5, 1}},     // 8
    {{2, 8}, {3, 5}, {4, 2}},     // 9
    {{2, 9}, {3, 6}, {4, 3}},     // 10
    {{3, 7}, {4, 4}, {6, 1}},     // 11
    {{3, 8}, {4, 5}, {5, 2}},     // 12
    {{3, 9}, {4, 6}, {5, 3}},     // 13
    {{4, 7}, {5, 4}, {7, 1}},     // 14
    {{4, 8}, {5, 5}, {6, 2}},     // 15
    {{4, 9}, {5, 6}, {6, 3}},     // 16
    {{0, 1}, {5, 7}, {6, 4}},     // 17
    {{5, 8}, {6, 5}, {7, 2}},     // 18
    {{5, 9}, {6, 6}, {7, 3}},     // 19
    {{1, 1}, {6, 7}, {7, 4}},     // 20
    {{6, 8}, {7, 5}, {0, 2}},     // 21
    {{0, kDspStepV3a}, {6, 9}, {7, 6}},   // 22
    {{7, 7}, {kDspNoVoice, 0}, {kDspNoVoice, 0}},     // 23
    {{7, 8}, {kDspNoVoice, 0}, {kDspNoVoice, 0}},     // 24
    {{0, kDspStepV3b}, {7, 9}, {kDspNoVoice, 0}},   // 25
    {{kDspNoVoice, 0}, {kDspNoVoice, 0}, {kDspNoVoice, 0}},     // 26
    {{kDspNoVoice, 0}, {kDspNoVoice, 0}, {kDspNoVoice, 0}},     // 27
    {{kDspNoVoice, 0}, {kDspNoVoice, 0}, {kDspNoVoice, 0}},     // 28
    {{kDspNoVoice, 0}, {kDspNoVoice, 0}, {kDspNoVoice, 0}},     // 29
    {{0, kDspStepV3c}, {kDspNoVoice, 0}, {kDspNoVoice, 0}},   // 30
    {{0, 4}, {2, 1}, {kDspNoVoice, 0}},     // 31
};

// Second S-DSP state that mixes only some voices, with echo RAM of its own.
struct DspOutputFilter {
  Dsp state;
  uint8_t ram[0x10000];
  uint8_t mask;       // 255 = off
  uint8_t suspended;
};

// Switches, read once per process.
struct DspSwitches {
  int8_t perClock;       // -1 unread
  int8_t globalCounter;
  int32_t konDelay;
  int32_t endxAt;
};
DspSwitches *dsp_switches();

// Whether x is a multiple of odd << shift for odd 1, 3 or 5 (every envelope and
// noise period has that form): a mask test and a division by a constant, no
// hardware divide. Exact for negative x too.
inline bool dsp_multiple_of(int32_t x, int shift, int odd) {
  if (x & ((int32_t(1) << shift) - 1)) return false;
  const int32_t y = x >> shift;
  switch (odd) {
    case 1: return true;
    case 3: return y % 3 == 0;
    default: return y % 5 == 0;
  }
}

// Saturation is rare in real mixes: one predictable range test is cheaper
// than two conditional moves on every sum.
inline int dsp_clamp16(int v) {
  if (__builtin_expect(uint32_t(v) + 32768u <= 0xFFFFu, 1)) return v;
  return v < 0 ? -32768 : 32767;
}

// A word wraps from $FFFF to $0000; every other one is a plain 16-bit access.
inline uint16_t dsp_aram_word(const Dsp *dsp, uint16_t adr) {
  if (__builtin_expect(adr != 0xFFFF, 1)) return le_load16(dsp->aram + adr);
  return uint16_t(dsp->aram[0xFFFF] | dsp->aram[0] << 8);
}

inline void dsp_aram_put_word(Dsp *dsp, uint16_t adr, int value) {
  if (__builtin_expect(adr != 0xFFFF, 1)) {
    le_store16(dsp->aram + adr, uint16_t(value));
    return;
  }
  dsp->aram[0xFFFF] = uint8_t(value);
  dsp->aram[0] = uint8_t(value >> 8);
}

// One BRR nibble (signed 4-bit) through the shift and the filter, with p1 and
// p2 the two previous samples; the result is the 15-bit sample.
// The four filters share one form, a p1 + (b p1 >> sb) + c p2 + (d p2 >> sd),
// so that a block's filter is a table row rather than a branch per sample
// (filter 0 is all zeros: zero shifted is zero).
struct DspBrrFilter {
  int8_t a, b, sb, c, d, sd;
};
inline constexpr DspBrrFilter kDspBrrFilters[4] = {
    {0, 0, 0, 0, 0, 0}, {1, -1, 4, 0, 0, 0}, {2, -3, 5, -1, 1, 4}, {2, -13, 6, -1, 3, 4}};

// The shifted nibble before the filter, by shift (the header's top four
// bits) and the nibble's four bits as they sit in the byte: one load in place
// of the sign extension, the shift and the test for the shifts above 12.
struct DspBrrScaled {
  int16_t v[16][16];
};
inline constexpr DspBrrScaled kDspBrrScaled = [] {
  DspBrrScaled t{};
  for (int shift = 0; shift < 16; shift++) {
    for (int bits = 0; bits < 16; bits++) {
      const int nibble = bits < 8 ? bits : bits - 16;
      t.v[shift][bits] = int16_t(shift <= 12 ? (nibble * (1 << shift)) >> 1 : (nibble < 0 ? -2048 : 0));
    }
  }
  return t;
}();

// A filtered sum clamped to 16 bits, then wrapped to 15.
inline int dsp_brr_wrap15(int s) { return int16_t(uint16_t(dsp_clamp16(s) << 1)) >> 1; }

// The filter step over an already shifted nibble, with the filter's
// coefficients as data.
inline int dsp_brr_filter_by(DspBrrFilter k, int scaled, int p1, int p2) {
  return dsp_brr_wrap15(scaled + k.a * p1 + ((k.b * p1) >> k.sb) + k.c * p2 + ((k.d * p2) >> k.sd));
}

// A filter at run time as two products over 64: a p1 + (b p1 >> sb) is
// (64 a + b 2^(6 - sb)) p1 >> 6 exactly (a p1 is whole, so it passes through
// the floor), and the same for p2. Two multiplications and no variable shift,
// and the newest sample's product is the last addend, the only one on the
// chain from one sample to the next.
struct DspBrrFilter64 {
  int p1x64, p2x64;
};
inline constexpr std::array<DspBrrFilter64, 4> kDspBrrFilters64 = [] {
  std::array<DspBrrFilter64, 4> t{};
  for (int f = 0; f < 4; f++) {
    const DspBrrFilter &k = kDspBrrFilters[f];
    t[f] = {64 * k.a + k.b * (1 << (6 - k.sb)), 64 * k.c + k.d * (1 << (6 - k.sd))};
  }
  return t;
}();

inline int dsp_brr_sum64(const DspBrrFilter64 &k, int scaled, int p1, int p2) {
  return scaled + ((k.p2x64 * p2) >> 6) + ((k.p1x64 * p1) >> 6);
}

// The per-clock decode's step: its clamp as two selects rather than the
// range test, as one sample in twenty or so of loud material clamps, and a
// missed prediction there costs more than the selects on every sample.
inline int dsp_brr_filter_by64(const DspBrrFilter64 &k, int scaled, int p1, int p2) {
  const int s = std::clamp(dsp_brr_sum64(k, scaled, p1, p2), -32768, 32767);
  return int16_t(uint16_t(s << 1)) >> 1;
}

// The same with the filter known at compile time.
template <int F>
inline int dsp_brr_filter_with(int scaled, int p1, int p2) {
  return dsp_brr_wrap15(dsp_brr_sum64(kDspBrrFilters64[F], scaled, p1, p2));
}

inline int dsp_brr_sample(int nibble, int shift, int filter, int p1, int p2) {
  const int scaled = shift <= 12 ? (nibble * (1 << shift)) >> 1 : (nibble < 0 ? -2048 : 0);
  return dsp_brr_filter_by(kDspBrrFilters[filter & 3], scaled, p1, p2);
}

// Runs body(std::integral_constant<int, filter>) so that a block's samples
// are decoded with the filter known at compile time: one branch per block.
template <typename Body>
inline void dsp_brr_with_filter(int filter, Body &&body) {
  switch (filter & 3) {
    case 0: body(std::integral_constant<int, 0>{}); break;
    case 1: body(std::integral_constant<int, 1>{}); break;
    case 2: body(std::integral_constant<int, 2>{}); break;
    default: body(std::integral_constant<int, 3>{}); break;
  }
}

// The four kernel weights of one phase side by side: g[255 - f], g[511 - f],
// g[256 + f] and g[f] (g = gaussValues), in one 8-byte row.
struct DspGaussRows {
  struct Row {
    int16_t w[4];
  } row[256];
};
extern const DspGaussRows dsp_gauss_rows;

// Gaussian interpolation over four consecutive samples, as the per-sample
// model computes it (15-bit samples, 15-bit result).
inline int dsp_gauss15(const int16_t *b, int f) {
  const int16_t *g = dsp_gauss_rows.row[f & 0xFF].w;
  int s = (b[0] * g[0] >> 10) + (b[1] * g[1] >> 10) + (b[2] * g[2] >> 10);
  s = int16_t(uint16_t(s));
  s += b[3] * g[3] >> 10;
  // -32,767 to 32,766 halve as they are; below, -32,768 halved; above, 0x3FFF.
  if (__builtin_expect(uint32_t(s + 32767) > 65533u, 0)) return s < -32767 ? -16384 : 0x3FFF;
  return s >> 1;
}

// The sums over the eight entries of (hist[h] * c[h] >> 6), left and right,
// with c[h] the signed byte h of coefficients. With SSE2, the products' floors
// over 64 come out exact from whole sums: the sum of p >> 6 is the sum of p
// less the sum of p & 63, over 64.
#if defined(__SSE2__) && defined(__x86_64__)
inline void dsp_fir_sums_of(__m128i histL, __m128i histR, uint64_t coefficients, int *sumL, int *sumR) {
  const __m128i bytes = _mm_cvtsi64_si128(int64_t(coefficients));
  const __m128i c = _mm_srai_epi16(_mm_unpacklo_epi8(bytes, bytes), 8);
  const __m128i ones = _mm_set1_epi16(1), low6 = _mm_set1_epi16(63);
  auto floors = [&](__m128i h) {
    const __m128i below = _mm_madd_epi16(_mm_and_si128(_mm_mullo_epi16(h, c), low6), ones);
    return _mm_srai_epi32(_mm_sub_epi32(_mm_madd_epi16(h, c), below), 6);
  };
  const __m128i l = floors(histL), r = floors(histR);
  __m128i t = _mm_add_epi32(_mm_unpacklo_epi32(l, r), _mm_unpackhi_epi32(l, r));
  t = _mm_add_epi32(t, _mm_shuffle_epi32(t, _MM_SHUFFLE(1, 0, 3, 2)));
  *sumL = _mm_cvtsi128_si32(t);
  *sumR = _mm_cvtsi128_si32(_mm_shuffle_epi32(t, _MM_SHUFFLE(1, 1, 1, 1)));
}
#endif

// Left and right histories apart (the per-sample model's).
inline void dsp_fir_sums(const int16_t *histL, const int16_t *histR, uint64_t coefficients, int *sumL, int *sumR) {
#if defined(__SSE2__) && defined(__x86_64__)
  dsp_fir_sums_of(_mm_loadu_si128(reinterpret_cast<const __m128i *>(histL)),
                  _mm_loadu_si128(reinterpret_cast<const __m128i *>(histR)), coefficients, sumL, sumR);
#else
  int l = 0, r = 0;
  for (int h = 0; h < 8; h++) {
    const int c = int8_t(uint8_t(coefficients >> (8 * h)));
    l += histL[h] * c >> 6;
    r += histR[h] * c >> 6;
  }
  *sumL = l;
  *sumR = r;
#endif
}

// Per-clock: remakes what the clocks keep beside the state (the fire mask of
// the rate counter, the voices keyed this sample, the clock functions for
// the output filter or none) after the state, the counter or the filter
// changed other than by a clock.
void dsp_clock_refresh(Dsp *dsp);

// Pushes one frame into the ring unless output is suppressed.
void dsp_ring_push(Dsp *dsp, int16_t left, int16_t right);

// Output filter steps.
// Inline: asked once per frame.
inline bool dsp_filter_active(const Dsp *dsp) {
  const DspOutputFilter *f = dsp->outputFilter;
  return f && f->mask != 0xFF && !f->suspended;
}
void dsp_filter_clear(DspOutputFilter *filter);
// Per-sample: the filter's frame from its copy of the voices.
void dsp_filter_sample_frame(Dsp *dsp, int *outL, int *outR);
