// Composition of a visible line from the layer buffers: the colour window
// splits the line into spans, each span picks its colour-math mode once, and
// the pixels go through the brightness tables into the frame-buffer row.
// Which columns a line may fill beyond the 256-pixel picture (side space,
// HUD split, anchor bands, HUD sprites) is decided here too.
#include "snes/ppu/ppu_compose.h"

#include <algorithm>
#include <array>
#include <cstring>
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "snes/hd/snes_hd_capture.h"
#include "snes/ppu/ppu_bg.h"
#include "snes/ppu/ppu_hires_m7.h"
#include "snes/ppu/ppu_widescreen.h"

namespace {

thread_local int s_detached_line_depth;

// The true layer of a layer pixel's high byte. In mode 0 BG4 carries layer
// nibble 1 (so that it sorts below BG3 at the same depth); its depths 3 and 1
// tell it apart from BG2 (depths 11 and 7).
constexpr std::array<uint8_t, 256> make_layer_of(bool mode0) {
  std::array<uint8_t, 256> t{};
  for (unsigned hb = 0; hb < 256; hb++) {
    t[hb] = uint8_t(hb & 15);
    if (mode0 && (hb == 0x31 || hb == 0x11)) t[hb] = 3;
  }
  return t;
}
constexpr std::array<uint8_t, 256> kLayerOf = make_layer_of(false);
constexpr std::array<uint8_t, 256> kLayerOfMode0 = make_layer_of(true);

constexpr uint8_t kWindowFirst[4] = {0x00, 0xFF, 0xFF, 0x00};
constexpr uint8_t kWindowSecond[4] = {0xFF, 0x00, 0xFF, 0x00};

inline uint32_t *row_of(uint32_t *base, uint32_t pitch, int n) {
  return reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(base) + size_t(n - 1) * pitch);
}

// Colours in spread form: the three 5-bit channels at bits 0, 10 and 20,
// so that one addition or subtraction does all three, with guard bits above
// each channel to catch a borrow.
constexpr uint32_t kChannels = 0x01F07C1Fu;
constexpr uint32_t kGuards = 0x02008020u;

inline uint32_t spread(uint16_t c) { return (c & 0x1Fu) | (c & 0x3E0u) << 5 | (c & 0x7C00u) << 10; }

// What one line's composition needs.
struct LineCtx {
  const Ppu *ppu;
  const uint8_t *layer_of;
  uint8_t math_hb[256];  // per layer-pixel high byte: the pixel's layer takes part in colour math
  // The same as a list: layer nibbles that take part, and mode 0's BG4
  // (nibble 1, depths 3 and 1) when it differs from BG2.
  uint8_t math_layers[6];
  int math_count;
  bool bg4_split, bg4_math;
  bool extras;
  bool linear;  // the brightness tables are those of full brightness
  // Side-space reach beyond [-side_left, 256 + side_right).
  int inner_lo, inner_hi;
  bool hud_bg3, hud_obj;
  int anchor_layer;  // -1 none
};

// Colour of a layer pixel in spread form: an extra object's own colour, else CGRAM.
template <bool kExtras>
inline uint32_t entry_spread(const LineCtx &c, uint16_t e, int i) {
  if (kExtras && (e & 0x0D00) == 0x0400) {
    const uint16_t x = c.ppu->extra_color_line[i];
    if (x & 0x8000) return spread(x);
  }
  return spread(c.ppu->cgram[e & 0xFF]);
}

// Columns outside the line's own side space show only what reaches there.
inline bool reached(const LineCtx &c, uint16_t e) {
  const unsigned layer = c.layer_of[e >> 8];
  return (c.hud_bg3 && layer == 2) || int(layer) == c.anchor_layer || (c.hud_obj && (e & 0x0D00) == 0x0400);
}

inline uint32_t to_xrgb(const uint8_t *t, uint32_t s) {
  return uint32_t(t[s & 63]) << 16 | uint32_t(t[(s >> 10) & 63]) << 8 | t[(s >> 20) & 63];
}

enum MathKind { kNoMath, kAddFixed, kSubFixed, kAddSub, kSubSub };

// One run of columns with one colour-math mode. Sums index the brightness
// tables directly (entries 32..62 saturate); differences are clamped at 0
// through the guard bits; the halving table does the halving.
template <MathKind kMath, bool kReach, bool kExtras>
void compose_run(const LineCtx &c, int x0, int x1, bool keep, bool half_bit, uint32_t *row) {
  const Ppu *ppu = c.ppu;
  const uint32_t keep_mask = keep ? kChannels : 0;
  const uint8_t *full = ppu->bright_full;
  const uint8_t *half = (keep && half_bit) ? ppu->bright_half : ppu->bright_full;
  const uint32_t fixed = spread(ppu->r.coldata & 0x7FFF);
  constexpr bool kSubScreen = kMath == kAddSub || kMath == kSubSub;
  constexpr bool kAdd = kMath == kAddFixed || kMath == kAddSub;
  for (int x = x0; x < x1; x++) {
    const int i = x + kPpuLineOrigin;
    const uint16_t e = ppu->main_line[i];
    const uint32_t m = entry_spread<kExtras>(c, e, i) & keep_mask;
    uint32_t px;
    if (kMath == kNoMath) {
      px = to_xrgb(full, m);
    } else {
      // Selections by masks and a two-entry table: which way each goes
      // depends on the pixel data, so branches here mispredict.
      uint32_t op = fixed;
      uint32_t halves = 1;
      if (kSubScreen) {
        // The fixed colour standing in for the sub backdrop is never halved.
        const uint16_t se = ppu->sub_line[i];
        const uint32_t drawn = (se & 0xFF) != 0;
        op = fixed ^ ((entry_spread<kExtras>(c, se, i) ^ fixed) & (0u - drawn));
        halves = drawn;
      }
      uint32_t r;
      if (kAdd) {
        r = m + op;
      } else {
        r = (m | kGuards) - op;
        const uint32_t non_negative = r & kGuards;
        r &= non_negative - (non_negative >> 5);
      }
      const uint32_t takes_part = c.math_hb[e >> 8];
      const uint8_t *const tables[2] = {full, half};
      px = to_xrgb(tables[takes_part & halves], m ^ ((r ^ m) & (0u - takes_part)));
    }
    if (kReach && !reached(c, e)) px = 0;
    row[x] = px;
  }
}

#if defined(__SSE2__) || defined(_M_X64)
#define PPU_COMPOSE_SSE2 1
// The full-brightness tables as arithmetic: a 5-bit channel c becomes
// c * 8 + c / 4, sums above 31 saturate, and the half table is the full one
// at j / 2. Lines whose tables hold exactly this take the eight-wide path.
struct LinearBright {
  uint8_t full[63];
  uint8_t half[64];
};
constexpr LinearBright make_linear_bright() {
  LinearBright t{};
  for (unsigned j = 0; j < 63; j++) t.full[j] = ppu_bright_channel(j < 32 ? j : 31, 15);
  for (unsigned j = 0; j < 64; j++) t.half[j] = t.full[j >> 1];
  return t;
}
constexpr LinearBright kLinearBright = make_linear_bright();

inline __m128i set16(unsigned v) { return _mm_set1_epi16(int16_t(v)); }
inline __m128i select(__m128i take, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(take, a), _mm_andnot_si128(take, b));
}
// The CGRAM colours of eight layer pixels (their low bytes).
inline __m128i cgram8(const Ppu *ppu, const uint16_t *e) {
  __m128i v = _mm_cvtsi32_si128(ppu->cgram[e[0] & 0xFF]);
  v = _mm_insert_epi16(v, ppu->cgram[e[1] & 0xFF], 1);
  v = _mm_insert_epi16(v, ppu->cgram[e[2] & 0xFF], 2);
  v = _mm_insert_epi16(v, ppu->cgram[e[3] & 0xFF], 3);
  v = _mm_insert_epi16(v, ppu->cgram[e[4] & 0xFF], 4);
  v = _mm_insert_epi16(v, ppu->cgram[e[5] & 0xFF], 5);
  v = _mm_insert_epi16(v, ppu->cgram[e[6] & 0xFF], 6);
  return _mm_insert_epi16(v, ppu->cgram[e[7] & 0xFF], 7);
}
// One 5-bit channel per 16-bit lane.
struct Rgb8 {
  __m128i r, g, b;
};
inline Rgb8 channels(__m128i c) {
  const __m128i m = set16(0x1F);
  return {_mm_and_si128(c, m), _mm_and_si128(_mm_srli_epi16(c, 5), m), _mm_and_si128(_mm_srli_epi16(c, 10), m)};
}
// Channel values j of 0..62 through the full table (entries 32..62 hold 31's
// value) or, where `half` is set, the half table (the full one at j / 2):
// j * 2 or j * 1, halved, held at 31.
inline __m128i level8(__m128i j, __m128i half) {
  return _mm_min_epi16(_mm_srli_epi16(_mm_mullo_epi16(j, _mm_add_epi16(set16(2), half)), 1), set16(31));
}
// Eight pixels of 5-bit channels to 0x00RRGGBB, each channel c as c * 8 + c / 4;
// green and blue side by side in one lane.
inline void store_xrgb8(uint32_t *row, __m128i r5, __m128i g5, __m128i b5) {
  const __m128i gb = _mm_or_si128(_mm_slli_epi16(g5, 8), b5);
  const __m128i gb8 = _mm_or_si128(_mm_slli_epi16(gb, 3), _mm_and_si128(_mm_srli_epi16(gb, 2), set16(0x0707)));
  const __m128i r8 = _mm_or_si128(_mm_slli_epi16(r5, 3), _mm_srli_epi16(r5, 2));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(row), _mm_unpacklo_epi16(gb8, r8));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(row + 4), _mm_unpackhi_epi16(gb8, r8));
}

// compose_run without extra objects or reach, eight columns at a time, for
// full-brightness lines: the same sums, clamps and selections per channel.
// Whether a pixel's layer takes part is found by comparing layer nibbles.
// Returns the first column it left to the caller.
template <MathKind kMath>
int compose_run_linear(const LineCtx &c, int x0, int x1, bool keep, bool half_bit, uint32_t *row) {
  const Ppu *ppu = c.ppu;
  const __m128i keep_mask = set16(keep ? 0x7FFF : 0);
  const __m128i fixed = set16(ppu->r.coldata & 0x7FFF);
  const __m128i halving = _mm_set1_epi16(keep && half_bit ? -1 : 0);
  constexpr bool kSubScreen = kMath == kAddSub || kMath == kSubSub;
  constexpr bool kAdd = kMath == kAddFixed || kMath == kAddSub;
  const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi16(-1);
  // Local copies: the vector stores into the row may alias anything, and
  // would have the context read again per eight columns.
  // The layer nibbles that take part, two to a 16-bit lane (one per byte),
  // padded with 0xFF, which no nibble equals: a pixel's nibble, copied into
  // both bytes, matches one of them in some byte of some pair.
  __m128i math_pairs[3];
  for (int k = 0; k < 3; k++) {
    const unsigned lo = 2 * k < c.math_count ? c.math_layers[2 * k] : 0xFF;
    const unsigned hi = 2 * k + 1 < c.math_count ? c.math_layers[2 * k + 1] : 0xFF;
    math_pairs[k] = set16(lo | hi << 8);
  }
  const bool bg4_split = c.bg4_split;
  const __m128i bg4_math = _mm_set1_epi16(c.bg4_math ? -1 : 0);
  int x = x0;
  for (; x + 8 <= x1; x += 8) {
    const uint16_t *me = ppu->main_line + (x + kPpuLineOrigin);
    const Rgb8 m = channels(_mm_and_si128(cgram8(ppu, me), keep_mask));
    if (kMath == kNoMath) {
      store_xrgb8(row + x, m.r, m.g, m.b);
      continue;
    }
    __m128i op = fixed, halves = ones;
    if (kSubScreen) {
      // The fixed colour standing in for the sub backdrop is never halved.
      const uint16_t *se = ppu->sub_line + (x + kPpuLineOrigin);
      const __m128i idx = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(se)), set16(0xFF));
      halves = _mm_xor_si128(_mm_cmpeq_epi16(idx, zero), ones);
      op = select(halves, cgram8(ppu, se), fixed);
    }
    const __m128i hb = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(me)), 8);
    const __m128i nibble = _mm_and_si128(hb, set16(15));
    const __m128i nibble2 = _mm_or_si128(nibble, _mm_slli_epi16(nibble, 8));
    const __m128i matches =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(nibble2, math_pairs[0]), _mm_cmpeq_epi8(nibble2, math_pairs[1])),
                     _mm_cmpeq_epi8(nibble2, math_pairs[2]));
    __m128i takes_part = _mm_xor_si128(_mm_cmpeq_epi16(matches, zero), ones);
    if (bg4_split) {
      const __m128i bg4 = _mm_or_si128(_mm_cmpeq_epi16(hb, set16(0x31)), _mm_cmpeq_epi16(hb, set16(0x11)));
      takes_part = select(bg4, bg4_math, takes_part);
    }
    // A pixel that takes no part adds or subtracts nothing: m + 0 and
    // m -sat 0 are m, the colour it keeps.
    const Rgb8 o = channels(_mm_and_si128(op, takes_part));
    Rgb8 r;
    if (kAdd) {
      r = {_mm_add_epi16(m.r, o.r), _mm_add_epi16(m.g, o.g), _mm_add_epi16(m.b, o.b)};
    } else {
      r = {_mm_subs_epu16(m.r, o.r), _mm_subs_epu16(m.g, o.g), _mm_subs_epu16(m.b, o.b)};
    }
    const __m128i half = _mm_and_si128(_mm_and_si128(takes_part, halves), halving);
    store_xrgb8(row + x, level8(r.r, half), level8(r.g, half), level8(r.b, half));
  }
  return x;
}
#endif

using SpanFn = void (*)(const LineCtx &, int, int, bool, bool, uint32_t *);

template <MathKind kMath, bool kExtras>
void compose_span(const LineCtx &c, int a, int e, bool keep, bool half_bit, uint32_t *row) {
  const int lo = std::max(a, c.inner_lo), hi = std::min(e, c.inner_hi);
  if (lo >= hi) {
    compose_run<kMath, true, kExtras>(c, a, e, keep, half_bit, row);
    return;
  }
  if (a < lo) compose_run<kMath, true, kExtras>(c, a, lo, keep, half_bit, row);
  int x = lo;
#ifdef PPU_COMPOSE_SSE2
  if (!kExtras && c.linear) x = compose_run_linear<kMath>(c, lo, hi, keep, half_bit, row);
#endif
  compose_run<kMath, false, kExtras>(c, x, hi, keep, half_bit, row);
  if (hi < e) compose_run<kMath, true, kExtras>(c, hi, e, keep, half_bit, row);
}

template <bool kExtras>
SpanFn pick_span(MathKind kind) {
  switch (kind) {
    case kAddFixed: return compose_span<kAddFixed, kExtras>;
    case kSubFixed: return compose_span<kSubFixed, kExtras>;
    case kAddSub: return compose_span<kAddSub, kExtras>;
    case kSubSub: return compose_span<kSubSub, kExtras>;
    default: return compose_span<kNoMath, kExtras>;
  }
}

// First BG that holds an anchor band on line n (for the column reach).
int anchor_layer_of(const Ppu *ppu, int n) {
  for (int layer = 0; layer < 4; layer++) {
    for (int slot = 0; slot < 2; slot++) {
      const int x0 = ppu->anchor_band_x0[slot][layer], x1 = ppu->anchor_band_x1[slot][layer];
      if (n >= ppu->anchor_band_top[slot][layer] && n < ppu->anchor_band_bottom[slot][layer] && x0 != 0 && x0 < x1)
        return layer;
    }
  }
  return -1;
}

bool in_any_repeat_or_stretch(const Ppu *ppu, int n) {
  for (int l = 0; l < 4; l++) {
    if (ppu_in_band(ppu->repeat_band_top[l], ppu->repeat_band_bottom[l], n)) return true;
    if (ppu_in_band(ppu->stretch_band_top[l], ppu->stretch_band_bottom[l], n)) return true;
  }
  return false;
}

void clear_rows(Ppu *ppu, int n) {
  for (int s = 0; s < 5; s++) {
    if (ppu->overlay_pixels[s] && ppu->overlay_pitch[s])
      std::memset(row_of(ppu->overlay_pixels[s], ppu->overlay_pitch[s], n), 0, ppu->overlay_pitch[s]);
  }
  if (n - 1 < 240) {
    ppu->hires_m7_lines[n - 1] = 0;
    if (ppu->hd_emissive)
      std::memset(ppu->hd_emissive + size_t(4 * (n - 1)) * ppu->hires_m7_pitch, 0,
                  size_t(4) * ppu->hires_m7_pitch * sizeof(uint32_t));
  }
}

}  // namespace

int ppu_detached_line_depth() { return s_detached_line_depth; }

bool PpuComposeUsesWholeLine(const Ppu *ppu) {
  const PpuRegisterBlock &r = ppu->r;
  const int mode = r.bgmode & 7;
  if (!(ppu->render_flags & kPpuRenderPerLayer)) return true;
  if (mode >= 4 && mode <= 6) return true;
  if (mode == 7 && ((r.setini & 0x40) || (r.cgwsel & 1))) return true;
  // Direct colour also turns mode 3's 8-bit BG1 into colours the layer
  // buffers cannot carry.
  if (mode == 3 && (r.cgwsel & 1)) return true;
  return ppu->hires_surface && (r.setini & 8);
}

void PpuComposeVisibleLine(Ppu *ppu, int n) {
  if (!ppu->pixels || n < 1 || n > 240) return;
  const PpuRegisterBlock &r = ppu->r;
  clear_rows(ppu, n);
  uint32_t *row = row_of(ppu->pixels, ppu->pitch, n);
  // A row never reaches beyond the bound row's pitch, whatever the side space says.
  const int width = std::min<int>(256 + 2 * ppu->side_max, int(ppu->pitch / 4));
  if (r.inidisp & 0x80) {
    std::memset(row, 0, size_t(width) * sizeof *row);
    return;
  }
  int i0, i1;
  ppu_drawn_range(ppu, &i0, &i1);
  const bool side = ppu->side_left || ppu->side_right;
  std::fill(ppu->main_line + i0, ppu->main_line + i1, kPpuEmptyPixel);
  const bool sub_drawn = (r.cgwsel & 0x30) != 0x30 && (r.cgwsel & 2) && (r.cgadsub & 0x3F);
  // With no enhancer between the two screens, layers on both are fetched once.
  bool both = sub_drawn && r.ts && !(ppu->line_enhancer && side);
  if (both) {
    std::fill(ppu->sub_line + i0, ppu->sub_line + i1, kPpuEmptyPixel);
    both = PpuDrawBackgroundsBoth(ppu, n);
  }
  if (!both) {
    PpuDrawBackgrounds(ppu, n, 0);
    if (ppu->line_enhancer && side) ppu->line_enhancer(ppu, n, 0, ppu->line_enhancer_ctx);
    if (sub_drawn) {
      std::fill(ppu->sub_line + i0, ppu->sub_line + i1, kPpuEmptyPixel);
      if (r.ts) {
        PpuDrawBackgrounds(ppu, n, 1);
        if (ppu->line_enhancer && side) ppu->line_enhancer(ppu, n, 1, ppu->line_enhancer_ctx);
      }
    }
  }

  LineCtx c;
  c.ppu = ppu;
  c.layer_of = (r.bgmode & 7) == 0 ? kLayerOfMode0.data() : kLayerOf.data();
  // The table repeats every 16 high bytes but for mode 0's BG4 entries.
  uint8_t math_of_layer[16];
  for (unsigned l = 0; l < 16; l++) math_of_layer[l] = l < 6 ? uint8_t((r.cgadsub >> l) & 1) : 0;
  for (int hb = 0; hb < 256; hb += 16) std::memcpy(c.math_hb + hb, math_of_layer, 16);
  if ((r.bgmode & 7) == 0) c.math_hb[0x31] = c.math_hb[0x11] = math_of_layer[3];
  c.math_count = 0;
  for (unsigned l = 0; l < 6; l++)
    if (math_of_layer[l]) c.math_layers[c.math_count++] = uint8_t(l);
  c.bg4_split = (r.bgmode & 7) == 0 && math_of_layer[1] != math_of_layer[3];
  c.bg4_math = math_of_layer[3] != 0;
#ifdef PPU_COMPOSE_SSE2
  c.linear = std::memcmp(ppu->bright_full, kLinearBright.full, sizeof kLinearBright.full) == 0 &&
             std::memcmp(ppu->bright_half, kLinearBright.half, sizeof kLinearBright.half) == 0;
#else
  c.linear = false;
#endif
  c.extras = ppu->extra_objects != nullptr;
  const bool always = (ppu->hud_split & 0x80) && ppu->side_max;
  const int rows = ppu->hud_split & 0x7F;
  c.hud_bg3 = always && rows && n < rows;
  c.hud_obj = always && ppu->hud_oam_rows && (n < ppu->hud_oam_rows || n >= 224) &&
              (ppu->hud_oam_shift_count || ppu->hud_oam_shift2_count);
  c.anchor_layer = always ? anchor_layer_of(ppu, n) : -1;
  c.inner_lo = -int(ppu->side_left);
  c.inner_hi = 256 + ppu->side_right;

  // The colour window over the line's side space, or over the whole picture
  // when something reaches beyond it.
  PpuWindowSpans cw;
  PpuWindows_CalcWithExtra(&cw, ppu, 5, n, ppu->side_left, ppu->side_right);
  const bool single = cw.count == 1 && !(cw.masked & 1);
  if (c.hud_bg3 || c.hud_obj || c.anchor_layer >= 0) {
    PpuWindows_CalcWithExtra(&cw, ppu, 5, n, ppu->extent_left, ppu->extent_right);
  } else if (single && ppu->side_max && ((rows && n < rows) || in_any_repeat_or_stretch(ppu, n))) {
    cw.edge[0] = int16_t(-int(ppu->extent_left));
    cw.edge[1] = int16_t(256 + ppu->extent_right);
  }

  // Row index = screen column + extent_left, kept inside the row and the buffers.
  const int el = ppu->extent_left;
  const int lo = std::max(-el, -kPpuLineOrigin);
  const int hi = std::min({width - el, kPpuLineEntries - kPpuLineOrigin});
  uint32_t *out = row + el;
  const bool math_layers = (r.cgadsub & 0x3F) != 0;
  const bool math_effect = sub_drawn || (r.cgadsub & 0x40) || (r.coldata & 0x7FFF);
  const bool subtract = r.cgadsub & 0x80, use_sub = r.cgwsel & 2;
  const MathKind kind = use_sub ? (subtract ? kSubSub : kAddSub) : (subtract ? kSubFixed : kAddFixed);
  const SpanFn math = c.extras ? pick_span<true>(kind) : pick_span<false>(kind);
  const SpanFn plain = c.extras ? pick_span<true>(kNoMath) : pick_span<false>(kNoMath);
  for (int k = 0; k < cw.count; k++) {
    const uint8_t w = ((cw.masked >> k) & 1) ? 0xFF : 0x00;
    const unsigned clip = (r.cgwsel >> 6) & 3, prevent = (r.cgwsel >> 4) & 3;
    const bool keep = ((w & kWindowFirst[clip]) ^ kWindowSecond[clip]) != 0;
    const bool allowed = ((w & kWindowFirst[prevent]) ^ kWindowSecond[prevent]) != 0;
    const int a = std::max<int>(cw.edge[k], lo), e = std::min<int>(cw.edge[k + 1], hi);
    if (a >= e) continue;
    const SpanFn fn = (allowed && math_layers && math_effect) ? math : plain;
    fn(c, a, e, keep, (r.cgadsub & 0x40) != 0, out);
  }
  PpuWriteOverlayRenderLine(ppu, 4, n);
  if ((ppu->render_flags & kPpuRenderHiresMode7) && ppu->hires_m7_buffer && n - 1 < 240 && (r.bgmode & 7) == 7)
    PpuQueueHiresMode7Line(ppu, n);
  if (ppu->hd_lookup) PpuComposeHdLookupPass(ppu, n);
}

void PpuDrawDetachedLine(Ppu *ppu, int line) {
  if (!ppu || ppu == g_ppu || line < 0 || line > 240) return;
  if (line == 0) {
    ppu_updateMosaicTable(ppu);
    ppu->mosaic_start_line = 1;
    return;
  }
  if (!ppu->pixels) return;
  const uint8_t time_over = ppu->time_over, range_over = ppu->range_over;
  const PpuLineEnhancerFn enhancer = ppu->line_enhancer;
  void *const ctx = ppu->line_enhancer_ctx;
  ppu->line_enhancer = nullptr;
  s_detached_line_depth++;
  PpuDrawVisibleLine(ppu, line, 1, 0);
  s_detached_line_depth--;
  ppu->time_over = time_over;
  ppu->range_over = range_over;
  ppu->line_enhancer = enhancer;
  ppu->line_enhancer_ctx = ctx;
}

void ppu_renderRasterLine(Ppu *ppu, int line) {
  if (!ppu || line < 1 || line > 240) return;
  PpuDrawVisibleLine(ppu, line, 1, 0);
  if (ppu->hd_capture && !ppu_guestScope()) SnesHdCaptureLine(ppu->hd_capture, ppu, line);
}

void ppu_drawCapturedLine(Ppu *ppu, int line, uint8_t draw) { PpuRunLineJob(ppu, line, draw, 0); }

void ppu_drawInspectionLine(Ppu *ppu, int line, uint8_t draw) {
  if (!ppu || ppu == g_ppu) return;
  s_detached_line_depth++;
  PpuRunLineJob(ppu, line, draw, 0);
  s_detached_line_depth--;
}
