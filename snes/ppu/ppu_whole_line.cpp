// Whole-line renderer: each column's front layer comes from the per-mode
// priority tables, then the colour window, colour math and brightness give
// the frame-buffer pixel. A line is drawn layer by layer: every candidate
// (layer, priority) gets a rank from its place in the mode's table, each
// layer's decoded pixels raise the column's rank where they are opaque and
// unmasked, and the highest rank is the first candidate the table would
// find. ppu_resolve_pixel walks the table itself, one column at a time.
#include <algorithm>
#include <array>
#include <cstring>

#include "snes/ppu/ppu_whole_line_bg.h"

namespace {

constexpr uint8_t S = 4;  // the sprite layer in the tables below

// The brightness formula for every level and channel, evaluated at compile time.
constexpr std::array<std::array<uint8_t, 32>, 16> make_brightness() {
  std::array<std::array<uint8_t, 32>, 16> t{};
  for (unsigned b = 0; b < 16; b++)
    for (unsigned c = 0; c < 32; c++) t[b][c] = ppu_bright_channel(c, b);
  return t;
}
constexpr std::array<std::array<uint8_t, 32>, 16> kBrightness = make_brightness();

// Candidates from front to back; layers 0-3 are BG1-BG4.
constexpr uint8_t layer_count_per_mode[10] = {12, 10, 8, 8, 8, 8, 6, 5, 10, 7};
constexpr uint8_t layers_per_mode[10][12] = {
    {S, 0, 1, S, 0, 1, S, 2, 3, S, 2, 3},
    {S, 0, 1, S, 0, 1, S, 2, S, 2},
    {S, 0, S, 1, S, 0, S, 1},
    {S, 0, S, 1, S, 0, S, 1},
    {S, 0, S, 1, S, 0, S, 1},
    {S, 0, S, 1, S, 0, S, 1},
    {S, 0, S, S, 0, S},
    {S, S, S, 0, S},
    {2, S, 0, 1, S, 0, 1, S, S, 2},
    {S, S, 1, S, 0, S, 1},
};
constexpr uint8_t priorities_per_mode[10][12] = {
    {3, 1, 1, 2, 0, 0, 1, 1, 1, 0, 0, 0},
    {3, 1, 1, 2, 0, 0, 1, 1, 0, 0},
    {3, 1, 2, 1, 1, 0, 0, 0},
    {3, 1, 2, 1, 1, 0, 0, 0},
    {3, 1, 2, 1, 1, 0, 0, 0},
    {3, 1, 2, 1, 1, 0, 0, 0},
    {3, 1, 2, 1, 0, 0},
    {3, 2, 1, 0, 0},
    {1, 3, 1, 1, 2, 0, 0, 1, 0, 0},
    {3, 2, 1, 1, 0, 0, 0},
};

// A column's winner: rank << 24 | layer << 16 | decoded pixel (BG) or CGRAM index (sprite).
constexpr uint32_t kBackdrop = 5u << 16;

inline uint32_t win_layer(uint32_t w) { return (w >> 16) & 0xF; }

struct Ranks {
  uint8_t bg[4][2];  // 0: the candidate is not in the table
  uint8_t obj[4];
};

void make_ranks(int mode, Ranks *rk) {
  std::memset(rk, 0, sizeof *rk);
  const int count = layer_count_per_mode[mode];
  for (int i = 0; i < count; i++) {
    const uint8_t rank = uint8_t(count - i);
    const uint8_t layer = layers_per_mode[mode][i], prio = priorities_per_mode[mode][i];
    if (layer == S) {
      rk->obj[prio] = rank;
    } else {
      rk->bg[layer][prio] = rank;
    }
  }
}

uint16_t direct_colour(uint16_t pixel) {
  const unsigned c = pixel & 0xFF, pal = (pixel >> 8) & 7;
  const unsigned red = (c & 7) << 2 | (pal & 1) << 1;
  const unsigned green = ((c >> 3) & 7) << 2 | ((pal >> 1) & 1) << 1;
  const unsigned blue = ((c >> 6) & 3) << 3 | ((pal >> 2) & 1) << 2;
  return uint16_t(red | green << 5 | blue << 10);
}

bool layer_on(const Ppu *ppu, int layer, int screen) {
  return (((screen ? ppu->r.ts : ppu->r.tm) & g_snes_ppu_dbg_layer_mask) >> layer) & 1;
}

bool layer_windowed(const Ppu *ppu, int layer, int screen) { return ((screen ? ppu->r.tsw : ppu->r.tmw) >> layer) & 1; }

// Spans in which a layer may be drawn on a screen (its window, or the whole line).
void layer_spans(PpuWindowSpans *s, const Ppu *ppu, int layer, int n, int screen) {
  if (layer_windowed(ppu, layer, screen)) {
    PpuWindows_CalcWithExtra(s, ppu, layer, n, ppu->side_left, ppu->side_right);
    return;
  }
  std::memset(s, 0, sizeof *s);
  s->edge[0] = int16_t(-int(ppu->side_left));
  s->edge[1] = int16_t(256 + ppu->side_right);
  s->count = 1;
}

// Whether column x lies in an unmasked span (columns outside every span are not drawn).
bool span_open(const PpuWindowSpans &s, int x) {
  for (int k = 0; k < s.count; k++)
    if (x >= s.edge[k] && x < s.edge[k + 1]) return !((s.masked >> k) & 1);
  return false;
}

struct Composer {
  const Ppu *ppu;
  bool direct;      // CGWSEL bit 0
  uint8_t bg_bpp[4];
  bool extras;

  uint16_t colour(uint32_t w, int x) const {
    const uint32_t layer = win_layer(w);
    if (layer < 4) {
      if (direct && bg_bpp[layer] == 8) return direct_colour(uint16_t(w));
      return ppu->cgram[w & 0xFF];
    }
    if (layer == 5) return ppu->cgram[0];
    if (extras) {
      const uint16_t e = ppu->extra_color_line[x + kPpuLineOrigin];
      if (e & 0x8000) return e & 0x7FFF;
    }
    return ppu->cgram[w & 0xFF];
  }
};

// Colour math on three 5-bit channels spread to one byte each, in the
// frame buffer's order (red in byte 2, blue in byte 0), so that bit 5 of
// each byte guards its channel and a full-brightness pixel is a shift away.
constexpr uint32_t kChannels = 0x001F1F1Fu;
constexpr uint32_t kGuards = 0x00202020u;

inline uint32_t spread(uint16_t c) { return (c & 0x1Fu) << 16 | (c & 0x3E0u) << 3 | (c >> 10 & 0x1Fu); }

// Both results are computed and one is selected, so that random layer
// content costs no mispredicted branches.
template <bool kSubtract>
inline uint32_t blend(uint32_t main, uint32_t op, bool half) {
  uint32_t s;
  if (kSubtract) {
    s = (main | kGuards) - op;
    const uint32_t non_negative = s & kGuards;
    s &= non_negative - (non_negative >> 5);
    const uint32_t halved = (s >> 1) & kChannels;
    return half ? halved : s;
  }
  s = main + op;
  const uint32_t halved = (s >> 1) & kChannels;
  const uint32_t over = s & kGuards;
  const uint32_t saturated = (s | (over - (over >> 5))) & kChannels;
  return half ? halved : saturated;
}

inline uint32_t spread_to_xrgb(uint32_t s, const uint8_t *bright) {
  return uint32_t(bright[(s >> 16) & 31]) << 16 | uint32_t(bright[(s >> 8) & 31]) << 8 | bright[s & 31];
}

// A winner's colour in spread form: through the per-line spread CGRAM when
// every colour comes from CGRAM, else through the composer.
template <bool kSimple>
inline uint32_t spread_colour(const Composer &comp, const uint32_t *spread_cgram, uint32_t w, int x) {
  return kSimple ? spread_cgram[w & 0xFF] : spread(comp.colour(w, x));
}

#if KESTRUNE_PPU_WL_SSE2
// Four-column forms of the per-column steps below, each channel a byte
// lane: the saturating byte operations give per channel what the guard-bit
// arithmetic of `blend` gives (a sum clamped to 31, a difference clamped to
// 0, halved after), so that the vector and scalar columns cannot differ.
inline __m128i select4(__m128i take, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(take, a), _mm_andnot_si128(take, b));
}

inline __m128i gather_spread4(const uint32_t *spread_cgram, const uint32_t *w) {
  return _mm_set_epi32(int32_t(spread_cgram[w[3] & 0xFF]), int32_t(spread_cgram[w[2] & 0xFF]),
                       int32_t(spread_cgram[w[1] & 0xFF]), int32_t(spread_cgram[w[0] & 0xFF]));
}

inline __m128i layer4(__m128i w) { return _mm_and_si128(_mm_srli_epi32(w, 16), _mm_set1_epi32(15)); }

template <bool kSubtract>
inline __m128i blend4(__m128i main, __m128i op, __m128i half) {
  const __m128i channels = _mm_set1_epi32(int32_t(kChannels));
  if (kSubtract) {
    const __m128i s = _mm_subs_epu8(main, op);
    return select4(half, _mm_and_si128(_mm_srli_epi32(s, 1), channels), s);
  }
  const __m128i s = _mm_add_epi8(main, op);
  return select4(half, _mm_and_si128(_mm_srli_epi32(s, 1), channels), _mm_min_epu8(s, channels));
}

// All-ones where the winner's layer (bits 16-19) is not in the 8-bit set.
// SSE2 has no per-lane shift: 1 << layer comes from the float 2^layer, its
// exponent the layer + 127 moved straight from bit 16 to bit 23.
inline __m128i layer_not_in4(__m128i w, __m128i set) {
  const __m128i exponent = _mm_slli_epi32(_mm_and_si128(w, _mm_set1_epi32(0xF0000)), 7);
  const __m128i power = _mm_add_epi32(exponent, _mm_set1_epi32(127 << 23));
  const __m128i bit = _mm_cvttps_epi32(_mm_castsi128_ps(power));
  return _mm_cmpeq_epi32(_mm_and_si128(bit, set), _mm_setzero_si128());
}

// Frame-buffer pixels of four spread colours. At full brightness a channel
// c becomes c * 8 + c / 4, which needs no table.
inline void store_xrgb4(__m128i s, const uint8_t *bright, bool linear, uint32_t *out) {
  if (linear) {
    const __m128i low = _mm_and_si128(_mm_srli_epi32(s, 2), _mm_set1_epi32(0x070707));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_or_si128(_mm_slli_epi32(s, 3), low));
    return;
  }
  alignas(16) uint32_t v[4];
  _mm_store_si128(reinterpret_cast<__m128i *>(v), s);
  for (int i = 0; i < 4; i++) out[i] = spread_to_xrgb(v[i], bright);
}
#endif

// One colour-window span of the row with colour math applied where the main
// layer takes part.
template <bool kSubtract, bool kSubScreen, bool kSimple>
void math_span(const Composer &comp, const uint32_t *spread_cgram, const uint32_t *wm, const uint32_t *ws, int a,
               int e, bool keep, bool half_bit, uint8_t math_layers, uint16_t fixed, const uint8_t *bright,
               uint32_t *row) {
  const uint32_t fixed_s = spread(fixed);
  const bool half_kept = half_bit && keep;
  const uint32_t keep_mask = keep ? ~0u : 0u;
  int x = a;
#if KESTRUNE_PPU_WL_SSE2
  if (kSimple) {
    const bool linear = bright == kBrightness[15].data();
    const __m128i keep4 = _mm_set1_epi32(int32_t(keep_mask)), fixed4 = _mm_set1_epi32(int32_t(fixed_s));
    const __m128i half4 = _mm_set1_epi32(half_kept ? -1 : 0), set4 = _mm_set1_epi32(math_layers);
    for (; x + 4 <= e; x += 4) {
      const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i *>(wm + x));
      const __m128i c = _mm_and_si128(gather_spread4(spread_cgram, wm + x), keep4);
      __m128i op = fixed4, half = half4;
      if (kSubScreen) {
        const __m128i sw = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ws + x));
        const __m128i backdrop = _mm_cmpeq_epi32(layer4(sw), _mm_set1_epi32(5));
        op = select4(backdrop, fixed4, gather_spread4(spread_cgram, ws + x));
        half = _mm_andnot_si128(backdrop, half4);
      }
      const __m128i blended = blend4<kSubtract>(c, op, half);
      store_xrgb4(select4(layer_not_in4(m, set4), c, blended), bright, linear, row + x);
    }
  }
#endif
  for (; x < e; x++) {
    const uint32_t m = wm[x];
    const uint32_t c = spread_colour<kSimple>(comp, spread_cgram, m, x) & keep_mask;
    uint32_t op = fixed_s;
    bool half = half_kept;
    if (kSubScreen) {
      // The sub screen's backdrop stands for the fixed colour, never halved.
      const uint32_t sw = ws[x];
      const bool backdrop = win_layer(sw) == 5;
      const uint32_t sub = spread_colour<kSimple>(comp, spread_cgram, sw, x);
      op = backdrop ? fixed_s : sub;
      half = half && !backdrop;
    }
    const uint32_t blended = blend<kSubtract>(c, op, half);
    row[x] = spread_to_xrgb(((math_layers >> win_layer(m)) & 1) ? blended : c, bright);
  }
}

template <bool kSimple>
void plain_span(const Composer &comp, const uint32_t *spread_cgram, const uint32_t *wm, int a, int e, bool keep,
                const uint8_t *bright, uint32_t *row) {
  int x = a;
#if KESTRUNE_PPU_WL_SSE2
  if (kSimple) {
    const bool linear = bright == kBrightness[15].data();
    const __m128i keep4 = _mm_set1_epi32(keep ? -1 : 0);
    for (; x + 4 <= e; x += 4)
      store_xrgb4(_mm_and_si128(gather_spread4(spread_cgram, wm + x), keep4), bright, linear, row + x);
  }
#endif
  for (; x < e; x++) {
    const uint32_t c = keep ? spread_colour<kSimple>(comp, spread_cgram, wm[x], x) : 0;
    row[x] = spread_to_xrgb(c, bright);
  }
}

using MathSpanFn = void (*)(const Composer &, const uint32_t *, const uint32_t *, const uint32_t *, int, int, bool,
                            bool, uint8_t, uint16_t, const uint8_t *, uint32_t *);

MathSpanFn pick_math_span(bool subtract, bool sub_screen, bool simple) {
  static const MathSpanFn table[8] = {
      math_span<false, false, false>, math_span<false, false, true>, math_span<false, true, false>,
      math_span<false, true, true>,   math_span<true, false, false>, math_span<true, false, true>,
      math_span<true, true, false>,   math_span<true, true, true>,
  };
  return table[(subtract ? 4 : 0) | (sub_screen ? 2 : 0) | (simple ? 1 : 0)];
}

// The sub screen's pixels of a double-width line, shown before the main
// screen's pixel of their column. Each is composed as if it followed the
// main screen's pixel one column to the left: that column's colour window
// decides clipping to black and whether math may apply, that pixel's layer
// whether it does (sprites of palettes 0-3 never), and its operand is that
// pixel, or the fixed colour (not halved) where the sub screen of that
// column was the backdrop. The first column follows the backdrop with the
// fixed colour as its operand, at a place outside every colour window
// (`edge_math`).
void sub_pixels_of_wide_line(const Composer &comp, const PpuRegisterBlock &r, const uint32_t *wm, const uint32_t *ws,
                             const uint8_t *column_math, uint8_t edge_math, int x0, int x1, const uint8_t *bright,
                             uint32_t *wide_row) {
  const bool subtract = (r.cgadsub & 0x80) != 0, half_bit = (r.cgadsub & 0x40) != 0;
  const uint32_t fixed = spread(r.coldata & 0x7FFF);
  for (int x = x0; x < x1; x++) {
    const bool first = x == x0;
    const uint8_t flags = first ? edge_math : column_math[x - 1];
    const bool keep = (flags & 1) != 0;
    uint32_t c = keep ? spread(comp.colour(ws[x], x)) : 0;
    const uint32_t left = first ? kBackdrop : wm[x - 1];
    const uint32_t left_layer = win_layer(left);
    if ((flags & 2) && left_layer != 6 && ((r.cgadsub >> left_layer) & 1)) {
      uint32_t op = fixed;
      bool half = half_bit && keep;
      if (r.cgwsel & 2) {
        const bool fixed_operand = first || win_layer(ws[x - 1]) == 5;
        if (!fixed_operand) op = spread(comp.colour(left, x - 1));
        half = half && !fixed_operand;
      }
      c = subtract ? blend<true>(c, op, half) : blend<false>(c, op, half);
    }
    wide_row[x] = spread_to_xrgb(c, bright);
  }
}

// Merges one decoded pixel line into a screen's winners over the open spans.
void merge_pixels(const PpuWindowSpans &spans, int x0, int x1, const uint16_t *px, uint32_t r0, uint32_t r1,
                  uint32_t tag, uint32_t *win) {
  for (int k = 0; k < spans.count; k++) {
    if ((spans.masked >> k) & 1) continue;
    const int a = spans.edge[k] > x0 ? spans.edge[k] : x0;
    const int e = spans.edge[k + 1] < x1 ? spans.edge[k + 1] : x1;
    const uint16_t *src = px + kPpuLineOrigin;
    uint32_t *dst = win + kPpuLineOrigin;
    // Ranks are unique, so the larger word is the front candidate; a
    // transparent pixel (0) or a candidate missing from the table (rank 0,
    // layer below 5) never beats the backdrop.
    int x = a;
#if KESTRUNE_PPU_WL_SSE2
    for (; x + 8 <= e; x += 8)
      ppu_wl_merge8(dst + x, _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + x)), r0, r1, tag);
#endif
    for (; x < e; x++) {
      const uint32_t v = src[x];
      const uint32_t rank = (v & kBgPrio) ? r1 : r0;
      const uint32_t cand = v ? (rank | tag | v) : 0;
      dst[x] = cand > dst[x] ? cand : dst[x];
    }
  }
}

void merge_sprites(const Ppu *ppu, const PpuWindowSpans &spans, int x0, int x1, const Ranks &rk, uint32_t *win) {
  uint32_t obj_rank[4];
  for (int p = 0; p < 4; p++) obj_rank[p] = uint32_t(rk.obj[p]) << 24;
  for (int k = 0; k < spans.count; k++) {
    if ((spans.masked >> k) & 1) continue;
    const int a = spans.edge[k] > x0 ? spans.edge[k] : x0;
    const int e = spans.edge[k + 1] < x1 ? spans.edge[k + 1] : x1;
    const uint16_t *src = ppu->obj_line + kPpuLineOrigin;
    uint32_t *dst = win + kPpuLineOrigin;
    int x = a;
#if KESTRUNE_PPU_WL_SSE2
    // The same candidate as below, four columns per step; the rank table
    // has four entries, so it is read by compare and select.
    const __m128i zero = _mm_setzero_si128(), sign = _mm_set1_epi32(int32_t(0x80000000u));
    const __m128i two = _mm_set1_epi32(2), fifteen = _mm_set1_epi32(15), three = _mm_set1_epi32(3);
    __m128i rank_of[4];
    for (int p = 0; p < 4; p++) rank_of[p] = _mm_set1_epi32(int32_t(obj_rank[p]));
    // Columns without a sprite pixel hold the empty entry, which never
    // takes a column: runs of eight of them are passed over.
    const __m128i empty8 = _mm_set1_epi16(int16_t(kPpuEmptyPixel));
    for (; x + 4 <= e; x += 4) {
      if (x + 8 <= e) {
        const __m128i v8 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + x));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(v8, empty8)) == 0xFFFF) {
          x += 4;
          continue;
        }
      }
      const __m128i v = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(src + x)), zero);
      const __m128i layer = _mm_and_si128(_mm_srli_epi32(v, 8), fifteen);
      const __m128i sprite = _mm_and_si128(_mm_cmpeq_epi32(_mm_or_si128(layer, two), _mm_set1_epi32(6)),
                                           _mm_cmpeq_epi32(_mm_and_si128(_mm_srli_epi32(v, 12), three), two));
      const __m128i idx = _mm_srli_epi32(v, 14);
      __m128i rank = zero;
      for (int p = 0; p < 4; p++)
        rank = _mm_or_si128(rank, _mm_and_si128(_mm_cmpeq_epi32(idx, _mm_set1_epi32(p)), rank_of[p]));
      const __m128i cand = _mm_and_si128(
          sprite, _mm_or_si128(rank, _mm_or_si128(_mm_slli_epi32(layer, 16), _mm_and_si128(v, _mm_set1_epi32(0xFF)))));
      __m128i *const w = reinterpret_cast<__m128i *>(dst + x);
      const __m128i cur = _mm_loadu_si128(w);
      const __m128i gt = _mm_cmpgt_epi32(_mm_xor_si128(cand, sign), _mm_xor_si128(cur, sign));
      _mm_storeu_si128(w, _mm_or_si128(_mm_and_si128(gt, cand), _mm_andnot_si128(gt, cur)));
    }
#endif
    for (; x < e; x++) {
      const uint32_t v = src[x];
      const uint32_t layer = (v >> 8) & 0xF;
      // Layer 4 or 6 at a sprite depth (priority x 4 + 2), without branches.
      const uint32_t sprite = uint32_t((layer | 2) == 6) & uint32_t(((v >> 12) & 3) == 2);
      const uint32_t cand = (obj_rank[v >> 14] | layer << 16 | (v & 0xFF)) & (0u - sprite);
      dst[x] = cand > dst[x] ? cand : dst[x];
    }
  }
}

// Winners of the main screen and, when wanted, the sub screen over columns
// [x0, x1) (index x + 544). `on` holds each screen's enabled layers.
void resolve_screens(const Ppu *ppu, const PpuWlLine &line, int x0, int x1, const Ranks &rk, const uint8_t on[2],
                     int screens, uint16_t (*scratch)[kPpuLineEntries], uint32_t (*win)[kPpuLineEntries]) {
  for (int s = 0; s < screens; s++) {
    uint32_t *w = win[s] + kPpuLineOrigin;
    int x = x0;
#if KESTRUNE_PPU_WL_SSE2
    // Sixteen columns per step: the plain loop is not unrolled.
    const __m128i backdrop = _mm_set1_epi32(int32_t(kBackdrop));
    for (; x + 16 <= x1; x += 16)
      for (int k = 0; k < 4; k++) _mm_storeu_si128(reinterpret_cast<__m128i *>(w + x + 4 * k), backdrop);
#endif
    for (; x < x1; x++) w[x] = kBackdrop;
  }
  PpuWindowSpans spans;
  const int mode = line.mode;
  if (mode == 7 || mode == 9) {
    // Mode-7 texels do not depend on the screen: fetch them once.
    const PpuRegisterBlock &r = ppu->r;
    const uint8_t layers = uint8_t(on[0] | (screens > 1 ? on[1] : 0));
    const bool m1 = (r.mosaic & 1) != 0, m2 = (r.mosaic & 2) != 0;
    uint16_t *bg1 = scratch[0] + kPpuLineOrigin, *bg2 = scratch[1] + kPpuLineOrigin;
    static thread_local uint8_t texels[2][kPpuLineEntries];
    uint8_t *t1 = texels[0] + kPpuLineOrigin, *t2 = texels[1] + kPpuLineOrigin;
    const bool want_bg2 = mode == 9 && (layers & 2);
    ppu_wl_mode7_row(ppu, line.vram, x0, x1, m1, line.mosaic_size, t1);
    if (want_bg2 && m1 != m2) ppu_wl_mode7_row(ppu, line.vram, x0, x1, m2, line.mosaic_size, t2);
    const uint8_t *c2 = (m1 == m2) ? t1 : t2;
    if (layers & 1)
      for (int x = x0; x < x1; x++) bg1[x] = t1[x];
    if (want_bg2)
      for (int x = x0; x < x1; x++)
        bg2[x] = (c2[x] & 0x7F) ? uint16_t((c2[x] & 0x7F) | ((c2[x] >> 7) ? kBgPrio : 0)) : 0;
    for (int s = 0; s < screens; s++) {
      for (int layer = 0; layer < 2; layer++) {
        if (!((on[s] >> layer) & 1)) continue;
        layer_spans(&spans, ppu, layer, line.n, s);
        merge_pixels(spans, x0, x1, scratch[layer], uint32_t(rk.bg[layer][0]) << 24, uint32_t(rk.bg[layer][1]) << 24,
                     uint32_t(layer) << 16, win[s]);
      }
    }
  } else {
    for (int layer = 0; layer < 4; layer++) {
      const uint32_t r0 = uint32_t(rk.bg[layer][0]) << 24, r1 = uint32_t(rk.bg[layer][1]) << 24;
      // A layer on both screens is decoded once when its pixels do not
      // depend on the screen (no hi-res, the same anchor mapping).
      if (screens == 2 && ((on[0] & on[1]) >> layer) & 1) {
        PpuBgSetup b0, b1;
        ppu_wl_bg_setup(&b0, line, layer, 0);
        ppu_wl_bg_setup(&b1, line, layer, 1);
        if (!b0.hires && b0.anchor == b1.anchor) {
          ppu_wl_bg_row(b0, line, x0, x1, 0, scratch[layer]);
          for (int s = 0; s < 2; s++) {
            layer_spans(&spans, ppu, layer, line.n, s);
            merge_pixels(spans, x0, x1, scratch[layer], r0, r1, uint32_t(layer) << 16, win[s]);
          }
          continue;
        }
      }
      for (int s = 0; s < screens; s++) {
        if (!((on[s] >> layer) & 1)) continue;
        PpuBgSetup b;
        ppu_wl_bg_setup(&b, line, layer, s);
        layer_spans(&spans, ppu, layer, line.n, s);
        if (ppu_wl_bg_plain(b)) {
          for (int k = 0; k < spans.count; k++) {
            if ((spans.masked >> k) & 1) continue;
            const int a = spans.edge[k] > x0 ? spans.edge[k] : x0;
            const int e = spans.edge[k + 1] < x1 ? spans.edge[k + 1] : x1;
            if (a < e) ppu_wl_bg_merge_row(b, line, a, e, r0, r1, win[s]);
          }
        } else {
          ppu_wl_bg_row(b, line, x0, x1, s, scratch[layer]);
          merge_pixels(spans, x0, x1, scratch[layer], r0, r1, uint32_t(layer) << 16, win[s]);
        }
      }
    }
  }
  if (!ppu->line_has_objects) return;
  for (int s = 0; s < screens; s++) {
    if (!layer_on(ppu, 4, s)) continue;
    layer_spans(&spans, ppu, 4, line.n, s);
    merge_sprites(ppu, spans, x0, x1, rk, win[s]);
  }
}

inline uint32_t *row_of(uint32_t *base, uint32_t pitch, int n) {
  return reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(base) + size_t(n - 1) * pitch);
}

Composer make_composer(const Ppu *ppu, int mode) {
  Composer c{ppu, (ppu->r.cgwsel & 1) != 0, {}, ppu->extra_objects != nullptr};
  for (int l = 0; l < 4; l++) c.bg_bpp[l] = bit_depths_per_mode[mode][l];
  return c;
}

// Keep (not clipped to black) and math-allowed flags for a colour-window bit.
inline bool keep_colour(uint8_t cgwsel, bool inside) {
  switch ((cgwsel >> 6) & 3) {
    case 0: return true;
    case 1: return inside;
    case 2: return !inside;
    default: return false;
  }
}

inline bool math_allowed(uint8_t cgwsel, bool inside) {
  switch ((cgwsel >> 4) & 3) {
    case 0: return true;
    case 1: return inside;
    case 2: return !inside;
    default: return false;
  }
}

}  // namespace

void ppu_draw_whole_line_legacy(Ppu *ppu, int n) {
  if (!ppu->pixels || n < 1 || n > 240) return;
  const PpuRegisterBlock &r = ppu->r;
  const int bgmode = r.bgmode & 7;
  if (bgmode == 7) ppu_wl_mode7_line_start(ppu, n);
  // The line's side space within the picture extents and the line buffers,
  // so that inconsistent settings cannot write outside the row.
  const int left = std::min<int>(std::min<int>(ppu->side_left, ppu->extent_left), kPpuLineOrigin);
  const int right = std::min<int>(std::min<int>(ppu->side_right, ppu->extent_right), kPpuLineOrigin);
  const int x0 = -left, x1 = 256 + right;
  uint32_t *row = row_of(ppu->pixels, ppu->pitch, n) + ppu->extent_left;
  const bool hires_line = bgmode == 5 || bgmode == 6 || (r.setini & 8);
  uint32_t *wide_row = nullptr;
  if (ppu->hires_surface && n >= 1 && n <= 240 && hires_line) {
    ppu->hires_lines[n % 240] = 1;
    ppu->hires_frame = 1;
    wide_row = row_of(ppu->hires_surface, ppu->hires_surface_pitch, n) + ppu->extent_left;
  }
  if (r.inidisp & 0x80) {
    for (int x = x0; x < x1; x++) row[x] = 0;
    if (wide_row)
      for (int x = x0; x < x1; x++) wide_row[x] = 0;
    return;
  }
  const uint8_t *bright = kBrightness[r.inidisp & 15].data();

  PpuWlLine line;
  ppu_wl_line_init(&line, ppu, n);
  Ranks rk;
  make_ranks(line.mode, &rk);
  const bool math_sub = (r.cgwsel & 2) && (r.cgadsub & 0x3F) && ((r.cgwsel & 0x30) != 0x30);
  const bool want_sub = math_sub || wide_row != nullptr;

  uint8_t present = 0;
  for (int l = 0; l < 4; l++)
    if (bit_depths_per_mode[line.mode][l] != 5) present |= uint8_t(1u << l);
  const uint8_t on[2] = {uint8_t(present & r.tm & g_snes_ppu_dbg_layer_mask),
                         uint8_t(present & r.ts & g_snes_ppu_dbg_layer_mask)};
  static thread_local uint16_t scratch[4][kPpuLineEntries];
  static thread_local uint32_t win[2][kPpuLineEntries];
  resolve_screens(ppu, line, x0, x1, rk, on, want_sub ? 2 : 1, scratch, win);

  const Composer comp = make_composer(ppu, line.mode);
  PpuWindowSpans cw;
  PpuWindows_CalcWithExtra(&cw, ppu, 5, n, ppu->side_left, ppu->side_right);
  const uint32_t *wm = win[0] + kPpuLineOrigin, *ws = win[1] + kPpuLineOrigin;
  const uint8_t math_layers = r.cgadsub & 0x3F;
  bool has_8bpp = false;
  for (int l = 0; l < 4; l++) has_8bpp = has_8bpp || comp.bg_bpp[l] == 8;
  const bool simple = !(comp.direct && has_8bpp) && !comp.extras;
  const MathSpanFn math = pick_math_span((r.cgadsub & 0x80) != 0, (r.cgwsel & 2) != 0, simple);
  // CGRAM rarely changes between lines: the spread copy is remade only when
  // the palette it was made from differs.
  static thread_local uint32_t spread_cgram[256];
  static thread_local uint16_t spread_source[256];
  static thread_local bool spread_made = false;
  if (simple && (!spread_made || std::memcmp(spread_source, ppu->cgram, sizeof spread_source) != 0)) {
    std::memcpy(spread_source, ppu->cgram, sizeof spread_source);
    for (int i = 0; i < 256; i++) spread_cgram[i] = spread(ppu->cgram[i]);
    spread_made = true;
  }
  // Per column of a double-width line: bit 0 keep, bit 1 math allowed.
  static thread_local uint8_t column_math[kPpuLineEntries];
  for (int k = 0; k < cw.count; k++) {
    const bool inside = (cw.masked >> k) & 1;
    const bool keep = keep_colour(r.cgwsel, inside);
    const bool allowed = math_allowed(r.cgwsel, inside) && math_layers;
    const int a = cw.edge[k] > x0 ? cw.edge[k] : x0;
    const int e = cw.edge[k + 1] < x1 ? cw.edge[k + 1] : x1;
    if (wide_row)
      for (int x = a; x < e; x++) column_math[x + kPpuLineOrigin] = uint8_t((keep ? 1 : 0) | (allowed ? 2 : 0));
    if (allowed) {
      math(comp, spread_cgram, wm, ws, a, e, keep, (r.cgadsub & 0x40) != 0, math_layers, r.coldata & 0x7FFF, bright,
           row);
    } else if (simple) {
      plain_span<true>(comp, spread_cgram, wm, a, e, keep, bright, row);
    } else {
      plain_span<false>(comp, spread_cgram, wm, a, e, keep, bright, row);
    }
  }
  if (wide_row) {
    const uint8_t edge_math =
        uint8_t((keep_colour(r.cgwsel, false) ? 1 : 0) | (math_allowed(r.cgwsel, false) && math_layers ? 2 : 0));
    sub_pixels_of_wide_line(comp, r, wm, ws, column_math + kPpuLineOrigin, edge_math, x0, x1, bright, wide_row);
  }
}

int ppu_resolve_pixel(Ppu *ppu, int x, int n, int screen, uint8_t *red, uint8_t *green, uint8_t *blue) {
  PpuWlLine line;
  ppu_wl_line_init(&line, ppu, n);
  const int mode = line.mode;
  const Composer comp = make_composer(ppu, mode);
  uint32_t winner = kBackdrop;
  PpuWindowSpans spans;
  const int count = layer_count_per_mode[mode];
  for (int i = 0; i < count && winner == kBackdrop; i++) {
    const int layer = layers_per_mode[mode][i], prio = priorities_per_mode[mode][i];
    if (!layer_on(ppu, layer, screen)) continue;
    layer_spans(&spans, ppu, layer, n, screen);
    if (!span_open(spans, x)) continue;
    if (layer == S) {
      const uint16_t v = ppu->obj_line[x + kPpuLineOrigin];
      const unsigned l = (v >> 8) & 0xF;
      if ((l == 4 || l == 6) && (v >> 12) == unsigned(prio * 4 + 2)) winner = l << 16 | (v & 0xFF);
      continue;
    }
    uint16_t v;
    if (mode == 7 || mode == 9) {
      const bool m = (ppu->r.mosaic >> layer) & 1;
      const uint8_t c = ppu_wl_mode7_colour(ppu, line.vram, x, m, line.mosaic_size);
      if (layer == 0) {
        v = c;
      } else {
        v = (c & 0x7F) ? uint16_t((c & 0x7F) | ((c >> 7) ? kBgPrio : 0)) : 0;
      }
    } else {
      PpuBgSetup b;
      ppu_wl_bg_setup(&b, line, layer, screen);
      v = ppu_wl_bg_pixel(b, line, x, screen);
    }
    if (v && ((v & kBgPrio) ? 1 : 0) == prio) winner = uint32_t(layer) << 16 | v;
  }
  const uint16_t c = comp.colour(winner, x);
  *red = c & 31;
  *green = (c >> 5) & 31;
  *blue = (c >> 10) & 31;
  return int(win_layer(winner));
}
