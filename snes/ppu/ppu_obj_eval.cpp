// Sprite evaluation and tile fetch of one line into obj_line: the range pass
// with its 32-sprite limit, then the tile fetch with its 34-tile limit, with
// the side-space rules that keep sprites placed beyond the 256-pixel picture.
#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "snes/ppu/ppu_extra.h"
#include "snes/ppu/ppu_internal.h"

namespace {

struct ListedSprite {
  uint8_t sprite;
  uint8_t hud;
  int16_t x;  // before the HUD shift
};

// What both passes of one line share.
struct ObjLine {
  int n, row;
  unsigned first;  // first sprite (priority rotation)
  int half;        // OBJ interlace halves the heights
  bool no_limits;
};

unsigned high_bits(const Ppu *ppu, unsigned sprite) {
  return (ppu->oam_high_table[sprite >> 2] >> ((sprite & 3) * 2)) & 3;
}

unsigned size_index(const Ppu *ppu, unsigned sprite) {
  return (ppu->r.obsel >> 5) + ((high_bits(ppu, sprite) & 2) << 2);
}

bool in_range(unsigned s, uint8_t start, uint8_t count) { return count && s >= start && s < unsigned(start) + count; }

bool history_holds(const Ppu *ppu, unsigned s) { return ppu->oam_history_on && ppu->oam_history_moving[s]; }

bool is_hud_sprite(const Ppu *ppu, unsigned s, int y) {
  return ppu->hud_oam_rows && (y >= 224 || y < ppu->hud_oam_rows) &&
         (in_range(s, ppu->hud_oam_shift_start, ppu->hud_oam_shift_count) ||
          in_range(s, ppu->hud_oam_shift2_start, ppu->hud_oam_shift2_count));
}

// Side-space limits of a sprite: the picture extents for HUD sprites that stay visible.
void sprite_limits(const Ppu *ppu, bool hud, int *left, int *right) {
  const bool wide = hud && (ppu->hud_split & 0x80);
  *left = wide ? ppu->extent_left : ppu->side_left;
  *right = wide ? ppu->extent_right : ppu->side_right;
}

int hud_shift(const Ppu *ppu, int x, int left, int right) {
  if (x < 0 || x >= 256) return x;
  if (x < ppu->hud_left_end) return x - left;
  if (x >= ppu->hud_right_start) return x + right;
  return x + ppu->side_max - ppu->extent_left;
}

// Screen X of a sprite from its 9-bit OAM X and the host's hints.
int sprite_x(const Ppu *ppu, unsigned s, int x9) {
  if (ppu->oam_full_x_on && ppu_bit(ppu->oam_fullx_hint, s) && (ppu->oam_full_x[s] & 0x1FF) == x9)
    return ppu->oam_full_x[s];
  if (x9 >= 256 + ppu->side_right) return x9 - 512;
  if (ppu->oam_right_hints_on && x9 >= 256 && !ppu_bit(ppu->oam_right_hints, s)) return x9 - 512;
  return x9;
}

// Columns the sprites of line n may fill under a world-clip band, or false.
bool sprite_world_clip(const Ppu *ppu, int n, int *lo, int *hi) {
  if (!ppu->side_left && !ppu->side_right) return false;
  for (int slot = 0; slot < 2; slot++) {
    if (!((ppu->world_band_clip[slot] >> 4) & 1)) continue;
    if (!(ppu->world_band_top[slot][4] < n && n <= ppu->world_band_bottom[slot][4])) continue;
    const int left = ppu->world_band_left[slot][4], right = ppu->world_band_right[slot][4];
    if (left >= right) continue;
    const int bg = (ppu->world_band_mode[slot][4] - 1) & 3;
    const int h = (&ppu->r.bg1h)[bg];
    if (left - h <= 256 && right - h >= 0) {
      *lo = left - h < 0 ? left - h : 0;
      *hi = right - h > 256 ? right - h : 256;
      return true;
    }
    return false;
  }
  return false;
}

// Which sprites cover a row, for one OAM, sprite size selection and OBJ
// interlace setting. The lines of a frame mostly see the same OAM: when two
// lines in a row do, the rows of all sprites are set down at once and the
// later lines only look theirs up.
struct RowCoverage {
  uint16_t oam[256];
  uint8_t high[32];
  unsigned small = 0;
  int half = 0;
  bool keyed = false, built = false;
  uint64_t rows[256][2];
};

// Bit s & 63 of on[s >> 6]: sprite s covers the row. The range test runs for
// all 128 sprites without branches.
void coverage_of_row(const Ppu *ppu, int row, uint8_t h_small, uint8_t h_large, uint64_t on[2]) {
#if defined(__SSE2__) || defined(_M_X64)
  // Sixteen sprites at a time in byte lanes: (row - Y) mod 256 below the
  // height, as a saturating height - distance that is non-zero.
  // Heights: each high-table byte spread over its four sprites' lanes, the
  // lane's size bit (bit 2j + 1 for sprite j of the byte) picking the size.
  const __m128i size_bit = _mm_set1_epi32(int32_t(0x80200802u));
  const __m128i large = _mm_set1_epi8(int8_t(h_large)), small_h = _mm_set1_epi8(int8_t(h_small));
  const __m128i row8 = _mm_set1_epi8(int8_t(uint8_t(row)));
  const __m128i zero = _mm_setzero_si128(), byte = _mm_set1_epi32(0xFF);
  const __m128i *oam = reinterpret_cast<const __m128i *>(ppu->oam);
  for (unsigned half = 0; half < 2; half++) {
    uint64_t bits = 0;
    for (unsigned g = 0; g < 4; g++) {
      const unsigned first = half * 16 + g * 4;  // sprite index / 4 of the group's first sprite
      // Y is byte 1 of each sprite's four bytes.
      __m128i y[4];
      for (int k = 0; k < 4; k++) y[k] = _mm_and_si128(_mm_srli_epi32(_mm_loadu_si128(oam + first + k), 8), byte);
      const __m128i ys = _mm_packus_epi16(_mm_packs_epi32(y[0], y[1]), _mm_packs_epi32(y[2], y[3]));
      uint32_t high4;
      std::memcpy(&high4, ppu->oam_high_table + first, 4);
      __m128i hb = _mm_cvtsi32_si128(int32_t(high4));
      hb = _mm_unpacklo_epi8(hb, hb);
      hb = _mm_unpacklo_epi16(hb, hb);  // byte q four times over, q = 0..3
      const __m128i is_large = _mm_cmpeq_epi8(_mm_and_si128(hb, size_bit), size_bit);
      const __m128i h = _mm_or_si128(_mm_and_si128(is_large, large), _mm_andnot_si128(is_large, small_h));
      const __m128i out = _mm_cmpeq_epi8(_mm_subs_epu8(h, _mm_sub_epi8(row8, ys)), zero);
      bits |= uint64_t(~unsigned(_mm_movemask_epi8(out)) & 0xFFFFu) << (16 * g);
    }
    on[half] = bits;
  }
#else
  for (unsigned half = 0; half < 2; half++) {
    uint64_t bits = 0;
    for (unsigned q = 0; q < 16; q++) {
      const unsigned high = ppu->oam_high_table[half * 16 + q];
      for (unsigned j = 0; j < 4; j++) {
        const unsigned s = half * 64 + q * 4 + j;
        const uint8_t h = (high >> (2 * j + 1)) & 1 ? h_large : h_small;
        const uint64_t in = unsigned((row - (ppu->oam[s * 2] >> 8)) & 255) < h;
        bits |= in << (q * 4 + j);
      }
    }
    on[half] = bits;
  }
#endif
}

// Every row of every sprite: the rows (Y + k) mod 256 for k below its height.
void build_coverage(RowCoverage *c, const Ppu *ppu, uint8_t h_small, uint8_t h_large) {
  std::memset(c->rows, 0, sizeof c->rows);
  for (unsigned s = 0; s < 128; s++) {
    const unsigned y = ppu->oam[s * 2] >> 8;
    const uint8_t h = (high_bits(ppu, s) & 2) ? h_large : h_small;
    for (unsigned k = 0; k < h; k++) c->rows[(y + k) & 255][s >> 6] |= uint64_t(1) << (s & 63);
  }
  c->built = true;
}

// Bit i of the result: sprite (first + i) & 127 covers the line.
void sprites_on_line(const Ppu *ppu, const ObjLine &ol, uint64_t order[2]) {
  // Size bit 1 of each sprite's high bits picks the large size.
  const unsigned small = ppu->r.obsel >> 5;
  const uint8_t h_small = uint8_t(ppu_objPosition.h[small] >> ol.half);
  const uint8_t h_large = uint8_t(ppu_objPosition.h[small + 8] >> ol.half);
  static thread_local RowCoverage cov;
  uint64_t on[2];
  if (cov.keyed && cov.small == small && cov.half == ol.half &&
      std::memcmp(cov.oam, ppu->oam, sizeof cov.oam) == 0 &&
      std::memcmp(cov.high, ppu->oam_high_table, sizeof cov.high) == 0) {
    if (!cov.built) build_coverage(&cov, ppu, h_small, h_large);
    on[0] = cov.rows[ol.row & 255][0];
    on[1] = cov.rows[ol.row & 255][1];
  } else {
    std::memcpy(cov.oam, ppu->oam, sizeof cov.oam);
    std::memcpy(cov.high, ppu->oam_high_table, sizeof cov.high);
    cov.small = small;
    cov.half = ol.half;
    cov.keyed = true;
    cov.built = false;
    coverage_of_row(ppu, ol.row, h_small, h_large, on);
  }
  const unsigned f = ol.first & 63;
  const int swap = ol.first >= 64 ? 1 : 0;
  const uint64_t a = on[swap], b = on[swap ^ 1];
  order[0] = f ? (a >> f | b << (64 - f)) : a;
  order[1] = f ? (b >> f | a << (64 - f)) : b;
}

// The range pass: sprites of the line in evaluation order, with the
// 32-sprite limit. Returns the number listed.
int list_sprites(Ppu *ppu, const ObjLine &ol, ListedSprite *listed) {
  uint64_t order[2];
  sprites_on_line(ppu, ol, order);
  if (!(order[0] | order[1])) return 0;
  int count = 0, counted = 0;
  bool skip_counted = false;
  // Local copies: the byte stores into the list may alias the record, and
  // would have its fields read again per sprite. Without the host's hints
  // and HUD sprites a sprite's place needs only the side space.
  const bool plain = !ppu->oam_full_x_on && !ppu->oam_right_hints_on && !ppu->oam_left_hints_on && !ppu->hud_oam_rows;
  const int side_left = ppu->side_left, side_right = ppu->side_right;
  const uint16_t *const oam = ppu->oam;
  const uint8_t *const high_table = ppu->oam_high_table;
  const unsigned small = ppu->r.obsel >> 5;
  const unsigned first = ol.first;
  const bool limits = !ol.no_limits, side = ppu->side_max != 0;
  for (int word = 0; word < 2; word++) {
    for (uint64_t bits = order[word]; bits; bits &= bits - 1) {
      const unsigned s = (first + unsigned(word * 64 + std::countr_zero(bits))) & 127;
      const uint16_t w0 = oam[s * 2];
      const unsigned high = (high_table[s >> 2] >> ((s & 3) * 2)) & 3;
      const int w = ppu_objPosition.w[small + ((high & 2) << 2)];
      const int x9 = int(w0 & 0xFF) | int(high & 1) << 8;
      int x, left, right, xs;
      bool hud = false;
      if (plain) {
        x = x9 >= 256 + side_right ? x9 - 512 : x9;
        left = side_left;
        right = side_right;
        xs = x;
      } else {
        x = sprite_x(ppu, s, x9);
        hud = is_hud_sprite(ppu, s, w0 >> 8);
        sprite_limits(ppu, hud, &left, &right);
        // Sprites ending in the left side space need a hint or recent motion.
        if (x < 0 && x + w > -left && x + w <= 0 && ppu->oam_left_hints_on && !ppu_bit(ppu->oam_left_hints, s) &&
            !history_holds(ppu, s))
          continue;
        xs = hud ? hud_shift(ppu, x, left, right) : x;
      }
      // The console's range check takes a sprite at X = -256 for one on
      // the line: it counts toward the 32 though none of it shows.
      const bool at_minus_256 = x == -256;
      if (xs + w <= -left && !at_minus_256) continue;
      if ((x < 256 && x + w > 0) || at_minus_256) {
        if (counted == 32 && limits) {
          ppu->range_over = 1;
          if (!side) return count;
          skip_counted = true;
        }
        if (skip_counted) continue;
        counted++;
      }
      listed[count++] = {uint8_t(s), uint8_t(hud ? 1 : 0), int16_t(x)};
    }
  }
  return count;
}

#if defined(__SSE2__) || defined(_M_X64)
// Tile columns of a sprite row for its tile-line entries, at bit 15: column i
// of the row is column i of the unflipped tile, or 7 - i.
struct RowColumns {
  __m128i lo, hi;
};
inline RowColumns row_columns(bool hflip) {
  if (hflip) return {_mm_set_epi32(4 << 15, 5 << 15, 6 << 15, 7 << 15), _mm_set_epi32(0, 1 << 15, 2 << 15, 3 << 15)};
  return {_mm_set_epi32(3 << 15, 2 << 15, 1 << 15, 0), _mm_set_epi32(7 << 15, 6 << 15, 5 << 15, 4 << 15)};
}

// A whole sprite tile row into the sprite line: the opaque columns take
// key + colour and their tile column, the transparent ones stay as they were.
inline void put_row8(uint16_t *line, uint32_t *tile_line, __m128i key, uint64_t colours, uint32_t tile_info,
                     const RowColumns &cols) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i c = _mm_unpacklo_epi8(_mm_cvtsi64_si128(int64_t(colours)), zero);
  const __m128i transparent = _mm_cmpeq_epi16(c, zero);
  auto keep_old = [](__m128i keep, __m128i v, __m128i old) {
    return _mm_or_si128(_mm_andnot_si128(keep, v), _mm_and_si128(keep, old));
  };
  __m128i *const l = reinterpret_cast<__m128i *>(line);
  _mm_storeu_si128(l, keep_old(transparent, _mm_add_epi16(key, c), _mm_loadu_si128(l)));
  const __m128i info = _mm_set1_epi32(int32_t(tile_info));
  __m128i *const t = reinterpret_cast<__m128i *>(tile_line);
  _mm_storeu_si128(t, keep_old(_mm_unpacklo_epi16(transparent, transparent), _mm_or_si128(info, cols.lo),
                               _mm_loadu_si128(t)));
  _mm_storeu_si128(t + 1, keep_old(_mm_unpackhi_epi16(transparent, transparent), _mm_or_si128(info, cols.hi),
                                   _mm_loadu_si128(t + 1)));
}
#endif

// The tile fetch, from the last listed sprite back to the first, so that the
// first wins; with the 34-tile limit. Returns whether a 35th tile was counted
// (the time-over flag).
bool fetch_sprites(Ppu *ppu, const ObjLine &ol, const ListedSprite *listed, int count) {
  const PpuRegisterBlock &r = ppu->r;
  int clip_lo = -kPpuLineOrigin, clip_hi = kPpuLineEntries - kPpuLineOrigin;
  int wc_lo, wc_hi;
  if (sprite_world_clip(ppu, ol.n, &wc_lo, &wc_hi)) {
    if (wc_lo > clip_lo) clip_lo = wc_lo;
    if (wc_hi < clip_hi) clip_hi = wc_hi;
  }
  const bool edge_clip = ppu_sw_obj_edge_clip() && ppu->oam_left_hints_on;
  const bool extras = ppu->extra_objects != nullptr;
  // The sprite overlay surface's rectangle covers the line.
  const bool overlay = ppu_overlay_covers(ppu, 4, ol.n);
  // Local copies: the stores into the sprite line may alias the record, and
  // would have its fields read again per tile.
  const uint16_t *const vram = ppu_vram_of(ppu);
  uint16_t *const obj_line = ppu->obj_line;
  uint32_t *const obj_tile_line = ppu->obj_tile_line;
  const bool limits = !ol.no_limits, side = ppu->side_max != 0;
  const int row = ol.row, half = ol.half, odd_field = ppu->odd_field;
  const unsigned first = ol.first;
  const unsigned obsel = r.obsel;
  const unsigned base_lo = (obsel & 7) << 13, base_hi = base_lo + (((obsel >> 3) & 3) << 12) + 4096;
  int tiles_counted = 0;
  bool skip_tiles = false, over = false;
  // Counts one tile toward the 34; false when it is not fetched. The 35th
  // ends the line (without side space) through `line_done`.
  bool line_done = false;
  auto counts = [&]() {
    if (!skip_tiles && ++tiles_counted == 35 && limits) {
      over = true;
      if (!side) {
        line_done = true;
        return false;
      }
      skip_tiles = true;
    }
    return !skip_tiles;
  };
  for (int k = count - 1; k >= 0; k--) {
    const unsigned s = listed[k].sprite;
    const uint16_t w0 = ppu->oam[s * 2], attr = ppu->oam[s * 2 + 1];
    const unsigned si = size_index(ppu, s);
    const int w = ppu_objPosition.w[si], h = ppu_objPosition.h[si];
    const int tiles_across = w / 8;
    const int x = listed[k].x;
    if (x == -256) {
      // Taken for a sprite on the line by the range check, it has every
      // tile fetched, though none of them shows.
      for (int c = 0; c < tiles_across && !line_done; c++) counts();
      if (line_done) return over;
      continue;
    }
    int left, right;
    sprite_limits(ppu, listed[k].hud, &left, &right);
    const int xs = listed[k].hud ? hud_shift(ppu, x, left, right) : x;
    int rr = (row - (w0 >> 8)) & 255;
    if (half) rr = (((rr * 2) | odd_field) ^ 1) & 255;
    const bool hflip = (attr & 0x4000) != 0, vflip = (attr & 0x8000) != 0;
    if (vflip) rr = h - 1 - rr;
    const unsigned tnum = attr & 0xFF;
    const unsigned base = (attr & 0x100) ? base_hi : base_lo;
    // Priority key and CGRAM base by attribute bits 9-13 (palette, priority).
    static constexpr std::array<uint16_t, 32> kKeys = [] {
      std::array<uint16_t, 32> t{};
      for (unsigned i = 0; i < 32; i++) {
        const unsigned pal = i & 7, priority = i >> 3;
        t[i] = uint16_t((priority * 4 + 2) << 12 | (pal >= 4 ? 4 : 6) << 8 | (128 + pal * 16));
      }
      return t;
    }();
    const uint16_t sprite_key = kKeys[(attr >> 9) & 31];
    int lo = clip_lo;
    if (edge_clip && !ppu_bit(ppu->oam_left_hints, s) && !history_holds(ppu, s) && lo < 0) lo = 0;
    int cap_x0 = 0, cap_x1 = 0;
    bool cap_only = false;
    const bool captured = overlay && ppu_overlay_sprite_capture(ppu, ol.n, s, &cap_x0, &cap_x1, &cap_only);
    // The row wraps inside the 256-tile name table.
    const unsigned tile_row = ((tnum & 0xF0) + unsigned(rr >> 3) * 16) & 0xF0;
    const uint32_t info_bits = uint32_t(rr & 7) << 18 | uint32_t(hflip) << 21 | uint32_t(vflip) << 22 | 1u << 23;
    const std::array<uint64_t, 256> &tab = hflip ? kPpuExpandMirrored : kPpuExpand;
    // Columns whose eight-wide write stays inside the clip and the line
    // buffer; the write loads and stores all eight entries, transparent
    // ones included.
    const bool wide = !captured && !extras;
    const int wide_lo = std::max(lo, -kPpuLineOrigin), wide_hi = std::min(clip_hi, kPpuLineEntries - kPpuLineOrigin);
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i wide_key = _mm_set1_epi16(int16_t(sprite_key));
    const RowColumns cols = row_columns(hflip);
#endif
    for (int c = 0; c < tiles_across; c++) {
      const int col = xs + 8 * c;
      if (!(col > -8 - left && col < 256 + right)) continue;
      const int rel = x + 8 * c + 7;
      if (rel >= 0 && rel < 263 && !counts()) {
        if (line_done) return over;
        continue;
      }
      const unsigned sc = hflip ? unsigned(tiles_across - 1 - c) : unsigned(c);
      const unsigned tile = ((tnum + sc) & 0x0F) | tile_row;
      const unsigned word = ((tile * 16 + base) & 0x7FF0) + unsigned(rr & 7);
      const uint16_t p01 = vram[word & 0x7FFF], p23 = vram[(word + 8) & 0x7FFF];
      if (!(p01 | p23)) continue;
      const uint32_t tile_info = (word & 0x7FF0) | info_bits;
      const uint64_t colours = tab[p01 & 0xFF] | tab[p01 >> 8] << 1 | tab[p23 & 0xFF] << 2 | tab[p23 >> 8] << 3;
#if defined(__SSE2__) || defined(_M_X64)
      if (wide && col >= wide_lo && col + 8 <= wide_hi) {
        put_row8(obj_line + (col + kPpuLineOrigin), obj_tile_line + (col + kPpuLineOrigin), wide_key, colours,
                 tile_info, cols);
        continue;
      }
#endif
      const int i0 = col < lo ? lo - col : 0;
      const int i1 = col + 8 > clip_hi ? clip_hi - col : 8;
      for (int i = i0; i < i1; i++) {
        const unsigned colour = unsigned(colours >> (8 * i)) & 15;
        if (!colour) continue;
        const int idx = col + i + kPpuLineOrigin;
        if (captured && col + i >= cap_x0 && col + i < cap_x1) {
          // The sprite overlay surface takes this pixel (and maybe only it).
          ppu->overlay_lines[4][idx] = uint16_t(sprite_key + colour);
          if (cap_only) continue;
        }
        obj_line[idx] = uint16_t(sprite_key + colour);
        // The column inside the unflipped tile.
        obj_tile_line[idx] = tile_info | uint32_t(hflip ? 7 - i : i) << 15;
        if (extras) ppu->extra_key_line[idx] = uint64_t((s - first) & 127) << 32;
      }
    }
  }
  return over;
}

// What the tile fetch does to the time-over flag, without fetching: the
// 35th tile it would count sets the flag. Which tiles count depends only on
// the sprites' places, never on VRAM, and no tile counts after the 35th.
void count_sprite_tiles(Ppu *ppu, const ObjLine &ol, const ListedSprite *listed, int count) {
  if (ol.no_limits) return;
  int tiles = 0;
  for (int k = count - 1; k >= 0; k--) {
    const unsigned s = listed[k].sprite;
    const int tiles_across = ppu_objPosition.w[size_index(ppu, s)] / 8;
    const int x = listed[k].x;
    if (x == -256) {
      tiles += tiles_across;
    } else {
      int left, right;
      sprite_limits(ppu, listed[k].hud, &left, &right);
      const int xs = listed[k].hud ? hud_shift(ppu, x, left, right) : x;
      for (int c = 0; c < tiles_across; c++) {
        const int col = xs + 8 * c, rel = x + 8 * c + 7;
        if (col > -8 - left && col < 256 + right && rel >= 0 && rel < 263) tiles++;
      }
    }
    if (tiles >= 35) {
      ppu->time_over = 1;
      return;
    }
  }
}

ObjLine obj_line_of(const Ppu *ppu, int n) {
  const PpuRegisterBlock &r = ppu->r;
  ObjLine ol;
  ol.n = n;
  ol.row = n - 1;
  ol.first = (r.oamaddh & 0x80) ? (r.oamaddl >> 1) : 0;
  ol.half = (r.setini & 2) ? 1 : 0;
  ol.no_limits = (ppu->render_flags & kPpuRenderNoSpriteLimits) != 0;
  return ol;
}

}  // namespace

void ppu_evaluateSprites(Ppu *ppu, int n) {
  if (ppu->extra_objects) {
    std::memset(ppu->extra_color_line, 0, sizeof ppu->extra_color_line);
    std::memset(ppu->extra_key_line, 0xFF, sizeof ppu->extra_key_line);
  }
  const ObjLine ol = obj_line_of(ppu, n);
  ListedSprite listed[128];
  const int count = list_sprites(ppu, ol, listed);
  if (fetch_sprites(ppu, ol, listed, count)) ppu->time_over = 1;
  const bool extra = ppu_compose_line_extra_objects(ppu, n, ol.first);
  ppu->line_has_objects = (count > 0 || extra) ? 1 : 0;
}

void ppu_evaluateSpriteFlags(Ppu *ppu, int n) {
  const ObjLine ol = obj_line_of(ppu, n);
  ListedSprite listed[128];
  const int count = list_sprites(ppu, ol, listed);
  count_sprite_tiles(ppu, ol, listed, count);
  ppu->line_has_objects = count > 0 ? 1 : 0;
}
