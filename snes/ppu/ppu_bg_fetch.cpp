// Tile fetching of the background drawers: the tile walker that draws whole
// 8-pixel tile rows per tile-map fetch, and the pixel-by-pixel path for
// mosaic, 16x16 tiles and offset per tile, which maps each column to its BG
// coordinates first and reuses the last decoded tile row.
#include <algorithm>
#include <cstring>
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "snes/ppu/ppu_bg_fetch.h"
#include "snes/wsmap/wsmap.h"

namespace {

inline int floor_to(int x, int size) {
  const int m = x % size;
  return m < 0 ? x - m - size : x - m;
}

// Columns [*a, *e) of span k that may be drawn, within the line buffer and,
// under the viewport inset rule, within the layer's inset.
bool span_columns(const PpuBgLine &b, const PpuWindowSpans &s, int k, bool inset, int *a, int *e) {
  if ((s.masked >> k) & 1) return false;
  int lo = std::max<int>(s.edge[k], -kPpuLineOrigin);
  int hi = std::min<int>(s.edge[k + 1], kPpuLineEntries - kPpuLineOrigin);
  if (inset && b.ppu->line_enhancer) {
    const int l = b.ppu->viewport_inset_left[b.layer], r = b.ppu->viewport_inset_right[b.layer];
    const int off = s.offset[k];
    if (l || r) {
      lo = std::max(lo, l - off);
      hi = std::min(hi, 256 - r - off);
    } else if (b.layer == 0) {
      lo = std::max(lo, 0);
      hi = std::min(hi, 256);
    }
  }
  *a = lo;
  *e = hi;
  return lo < hi;
}

// The write rule over a whole tile row, the eight columns at once, as an
// unsigned maximum with key + colour (0 where transparent): "replaced when
// below the key" and "replaced when below key + colour" differ only for an
// old entry of the key's own high byte, and the key's high byte names the
// layer and its priority (the low byte holds palette and colour, never
// carrying into it), which draws each column at most once per line buffer.
// key_row holds the key eight times.
#if defined(__SSE2__) || defined(_M_X64)
inline __m128i candidate8(const uint16_t *key_row, uint64_t colours) {
  const __m128i c = _mm_unpacklo_epi8(_mm_cvtsi64_si128(int64_t(colours)), _mm_setzero_si128());
  const __m128i key = _mm_load_si128(reinterpret_cast<const __m128i *>(key_row));
  return _mm_andnot_si128(_mm_cmpeq_epi16(c, _mm_setzero_si128()), _mm_add_epi16(key, c));
}
// Unsigned 16-bit maximum without SSE4.1: (s -sat d) + d.
inline void merge8(uint16_t *d, __m128i candidate) {
  const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm_add_epi16(_mm_subs_epu16(candidate, old), old));
}
#endif

// dst2, when not null, receives the same writes as dst.
inline void put8(uint16_t *d, uint16_t *d2, const uint16_t *key_row, uint64_t colours) {
#if defined(__SSE2__) || defined(_M_X64)
  const __m128i candidate = candidate8(key_row, colours);
  merge8(d, candidate);
  if (d2) merge8(d2, candidate);
#else
  for (int i = 0; i < 8; i++) ppu_bg_put(d - kPpuLineOrigin, i, key_row[0], unsigned(colours >> (8 * i)) & 0xFF);
  if (d2)
    for (int i = 0; i < 8; i++) ppu_bg_put(d2 - kPpuLineOrigin, i, key_row[0], unsigned(colours >> (8 * i)) & 0xFF);
#endif
}

// Row (e >> 10) & 15 of the key rows, as the byte offset (e >> 6) & 0xF0:
// one shift fewer per tile.
inline const uint16_t *key_row(const uint16_t (*key_rows)[8], uint16_t e) {
  static_assert(sizeof key_rows[0] == 16, "key rows are 16 bytes");
  return reinterpret_cast<const uint16_t *>(reinterpret_cast<const uint8_t *>(key_rows) + ((e >> 6) & 0xF0));
}

// dst2, when not null, receives the same writes as dst (the other screen
// line, whose spans are the same): each tile is fetched once for both.
template <int kBpp>
void walk_span(const PpuBgLine &b, uint16_t *dst, uint16_t *dst2, int x0, int x1, int off, int y) {
  const int by = y + b.vscroll;
  const int ty = by >> 3;
  uint32_t row_base = b.map_base + uint32_t((ty & 31) << 5);
  if ((ty & 32) && (b.sc_size & 2)) row_base += (b.sc_size & 1) ? 0x800 : 0x400;
  const uint32_t right = (b.sc_size & 1) ? 0x400 : 0;
  // Map rows of the left and right screens: multiples of 32, so wrapping the
  // row start wraps every entry of the row.
  const uint32_t rows[2] = {row_base & 0x7FFF, (row_base + right) & 0x7FFF};
  const unsigned fy = unsigned(by & 7);
  // The walker's own copies: the vector stores into the line buffers may
  // alias anything, and would have every field of b read again per tile.
  const uint16_t *const vram = b.vram;
  const uint32_t char_base = b.char_base;
  const bool shadow = kBpp == 4 && b.shadow;
  const uint16_t(*const key_rows)[8] = b.key_rows;
  // By the entry's flip bits (bit 15 vertical, bit 14 horizontal): the
  // character row's word offset and the decoding table.
  const uint32_t char_row[4] = {char_base + fy, char_base + fy, char_base + (fy ^ 7u), char_base + (fy ^ 7u)};
  const uint64_t *const tabs[4] = {kPpuExpand.data(), kPpuExpandMirrored.data(), kPpuExpand.data(),
                                   kPpuExpandMirrored.data()};
  // The tile-map entry and colours of the tile holding BG column u; x is the
  // screen column of the tile's first drawn column.
  auto map_addr = [&](int u) {
    const int tx = u >> 3;
    return rows[(tx >> 5) & 1] + unsigned(tx & 31);
  };
  auto fetch = [&](uint32_t addr, int x, int start, uint16_t *entry) {
    uint16_t e = vram[addr];
    // The shadow map is asked with the tile's place in the unshifted
    // picture, so that a span offset shows the world beside it.
    if (shadow) e = WsShadowTile(b.layer, x + off - start, by, b.hscroll, uint16_t(addr), e);
    const uint32_t caddr = char_row[e >> 14] + (e & 0x3FFu) * (kBpp * 4);
    const uint64_t *tab = tabs[e >> 14];
    uint64_t c = 0;
    for (int k = 0; k < kBpp / 2; k++) {
      const uint16_t w = vram[(caddr + 8 * k) & 0x7FFF];
      c |= tab[w & 0xFF] << (2 * k) | tab[w >> 8] << (2 * k + 1);
    }
    *entry = e;
    return c;
  };
  // Part of a tile: `count` columns from column `start` of the tile.
  auto partial = [&](int x, int u, int count) {
    const int start = u & 7;
    uint16_t e;
    uint64_t c = fetch(map_addr(u), x, start, &e);
    if (!c) return;
    const uint16_t kp = ppu_bg_key(b, e);
    if (x + 8 <= kPpuLineEntries - kPpuLineOrigin) {
      // A partial row as a whole one whose columns past `count` are
      // transparent: put8 leaves transparent columns as they were.
      c = (c >> (8 * start)) & (~uint64_t(0) >> (64 - 8 * count));
      put8(dst + x + kPpuLineOrigin, dst2 ? dst2 + x + kPpuLineOrigin : nullptr, key_row(key_rows, e), c);
    } else {
      c >>= 8 * start;
      for (int i = 0; i < count; i++) ppu_bg_put(dst, x + i, kp, unsigned(c >> (8 * i)) & 0xFF);
      if (dst2)
        for (int i = 0; i < count; i++) ppu_bg_put(dst2, x + i, kp, unsigned(c >> (8 * i)) & 0xFF);
    }
  };
  int x = x0;
  int u = b.hscroll + x0 + off;
  if (x < x1 && (u & 7)) {
    const int count = std::min(8 - (u & 7), x1 - x);
    partial(x, u, count);
    x += count;
    u += count;
  }
  // Whole tiles: the row lies inside the line buffer, as [x0, x1) does.
  // They go by runs inside one 32-tile map screen, whose entries follow
  // each other.
  while (x + 8 <= x1) {
    uint32_t addr = map_addr(u);
    const int run = std::min(32 - ((u >> 3) & 31), (x1 - x) >> 3);
    const int end = x + 8 * run;
    // A copy of the loop for each kind of second buffer: with none, its test
    // leaves the loop.
    const auto tiles = [&](auto second) {
      for (; x < end; x += 8, addr++) {
        uint16_t e;
        const uint64_t c = fetch(addr, x, 0, &e);
        if (c) put8(dst + x + kPpuLineOrigin, second(x), key_row(key_rows, e), c);
      }
    };
    if (dst2)
      tiles([&](int at) { return dst2 + at + kPpuLineOrigin; });
    else
      tiles([](int) -> uint16_t * { return nullptr; });
    u += 8 * run;
  }
  if (x < x1) partial(x, u, x1 - x);
}

// The offset-per-tile scrolls of the tile column holding native column p.
void opt_scroll(const PpuBgLine &b, int p, int *hofs, int *vofs) {
  if (p < 0) return;
  const int col = (p + (*hofs & 7)) >> 3;
  if (col < 1) return;
  const PpuRegisterBlock &r = b.ppu->r;
  PpuBgLine b3{};
  b3.map_base = uint32_t((r.bg3sc & 0xFC) << 8);
  b3.sc_size = r.bg3sc & 3;
  const int px = (r.bg3h & 0x3FF) + 8 * col - 8, py = r.bg3v & 0x3FF;
  const uint16_t h = b.vram[ppu_bg_map_addr(b3, px >> 3, py >> 3)];
  const uint16_t v = b.vram[ppu_bg_map_addr(b3, px >> 3, (py + 8) >> 3)];
  const uint16_t bit = uint16_t(0x2000u << b.layer);
  if (h & bit) *hofs = (h & 0x3F8) | (*hofs & 7);
  if (v & bit) *vofs = v & 0x3FF;
}

// BG coordinates of native column p on line `row`.
inline void bg_coords(const PpuBgLine &b, int p, int row, bool opt, int *bx, int *by) {
  int hofs = b.hscroll, vofs = b.vscroll;
  if (opt) opt_scroll(b, p, &hofs, &vofs);
  *bx = p + hofs;
  *by = row + vofs;
}

}  // namespace

void ppu_bg_line_init(PpuBgLine *b, Ppu *ppu, int layer, int bpp, bool big, uint16_t hi, uint16_t lo) {
  const PpuRegisterBlock &r = ppu->r;
  b->ppu = ppu;
  b->vram = ppu_vram_of(ppu);
  b->layer = layer;
  b->bpp = bpp;
  const uint8_t sc = (&r.bg1sc)[layer];
  b->map_base = uint32_t((sc & 0xFC) << 8);
  b->sc_size = sc & 3;
  const uint8_t nba = layer < 2 ? r.bg12nba : r.bg34nba;
  b->char_base = uint32_t(((nba >> ((layer & 1) * 4)) & 15) << 12);
  b->hscroll = (&r.bg1h)[layer] & 0x3FF;
  b->vscroll = (&r.bg1v)[layer] & 0x3FF;
  b->tile_shift = big ? 4 : 3;
  b->pal_shift = bpp == 2 ? 2 : 4;
  b->shadow = layer < 2 && ppu_detached_line_depth() == 0 && WsShadowLayerActive(layer);
  // Palette offsets by bits per pixel (none at 8), each eight times over.
  struct PaletteRows {
    alignas(16) uint16_t v[3][8][8];
  };
  static constexpr PaletteRows kPalette = [] {
    PaletteRows t{};
    for (int p = 0; p < 8; p++)
      for (int i = 0; i < 8; i++) {
        t.v[0][p][i] = uint16_t(p << 2);
        t.v[1][p][i] = uint16_t(p << 4);
      }
    return t;
  }();
  const uint16_t(*pal)[8] = kPalette.v[bpp == 2 ? 0 : bpp == 4 ? 1 : 2];
#if defined(__SSE2__) || defined(_M_X64)
  const __m128i key_lo = _mm_set1_epi16(int16_t(lo)), key_hi = _mm_set1_epi16(int16_t(hi));
  for (unsigned k = 0; k < 8; k++) {
    const __m128i p = _mm_load_si128(reinterpret_cast<const __m128i *>(pal[k]));
    _mm_store_si128(reinterpret_cast<__m128i *>(b->key_rows[k]), _mm_add_epi16(key_lo, p));
    _mm_store_si128(reinterpret_cast<__m128i *>(b->key_rows[k + 8]), _mm_add_epi16(key_hi, p));
  }
#else
  for (unsigned k = 0; k < 16; k++)
    for (unsigned i = 0; i < 8; i++) b->key_rows[k][i] = uint16_t((k & 8 ? hi : lo) + pal[k & 7][i]);
#endif
}

void ppu_bg_spans(const Ppu *ppu, int layer, int y, int sub, PpuWindowSpans *spans) {
  const uint8_t windowed = sub ? ppu->r.tsw : ppu->r.tmw;
  if ((windowed >> layer) & 1) {
    PpuWindows_CalcWithExtra(spans, ppu, layer, y, ppu->side_left, ppu->side_right);
  } else {
    PpuWindows_Clear(spans, ppu, layer, y);
  }
}

bool ppu_same_spans(const PpuWindowSpans &a, const PpuWindowSpans &b) {
  if (a.count != b.count) return false;
  const unsigned used = (1u << a.count) - 1;
  if ((a.masked & used) != (b.masked & used)) return false;
  for (int k = 0; k <= a.count; k++)
    if (a.edge[k] != b.edge[k]) return false;
  for (int k = 0; k < a.count; k++)
    if (a.offset[k] != b.offset[k]) return false;
  return true;
}

void ppu_bg_clip_spans(PpuWindowSpans *spans, int left, int right) {
  // The spans are contiguous, so their parts inside one range are too.
  PpuWindowSpans out;
  std::memset(&out, 0, sizeof out);
  int n = 0;
  for (int k = 0; k < spans->count; k++) {
    const int a = std::max<int>(spans->edge[k], left), e = std::min<int>(spans->edge[k + 1], right);
    if (a >= e) continue;
    out.edge[n] = int16_t(a);
    out.edge[n + 1] = int16_t(e);
    out.offset[n] = spans->offset[k];
    if ((spans->masked >> k) & 1) out.masked |= uint8_t(1u << n);
    n++;
  }
  if (n == 0) out.edge[0] = out.edge[1] = int16_t(left);
  out.count = uint8_t(n);
  *spans = out;
}

void ppu_bg_walk(const PpuBgLine &b, uint16_t *dst, const PpuWindowSpans &spans, int y, bool inset) {
  ppu_bg_walk2(b, dst, nullptr, spans, y, inset);
}

void ppu_bg_walk2(const PpuBgLine &b, uint16_t *dst, uint16_t *dst2, const PpuWindowSpans &spans, int y,
                  bool inset) {
  for (int k = 0; k < spans.count; k++) {
    int a, e;
    if (!span_columns(b, spans, k, inset, &a, &e)) continue;
    switch (b.bpp) {
      case 2: walk_span<2>(b, dst, dst2, a, e, spans.offset[k], y); break;
      case 4: walk_span<4>(b, dst, dst2, a, e, spans.offset[k], y); break;
      default: walk_span<8>(b, dst, dst2, a, e, spans.offset[k], y); break;
    }
  }
}

void ppu_bg_general(const PpuBgLine &b, uint16_t *dst, const PpuWindowSpans &spans, int y, const PpuBgDrawOpts &o) {
  const int size = (b.ppu->r.mosaic >> 4) + 1;
  const int row = o.mosaic ? ppu_mosaic_line(b.ppu, y) : y;
  const int tmask = (1 << b.tile_shift) - 1;
  for (int k = 0; k < spans.count; k++) {
    int a, e;
    if (!span_columns(b, spans, k, o.inset, &a, &e)) continue;
    const int off = spans.offset[k];
    int cached_group = 0x7FFFFFFF, cached_row = 0x7FFFFFFF;
    uint64_t colours = 0;
    uint16_t kp = 0;
    for (int x = a; x < e; x++) {
      int p = x + off;
      if (o.mosaic) p = floor_to(p, size);
      int bx, by;
      bg_coords(b, p, row, o.opt, &bx, &by);
      const bool shadow = b.shadow && (o.shadow_all || p < 0 || p > 255);
      unsigned pixel;
      if (!shadow) {
        if ((bx >> 3) != cached_group || by != cached_row) {
          const uint16_t entry = b.vram[ppu_bg_map_addr(b, bx >> b.tile_shift, by >> b.tile_shift)];
          colours = ppu_bg_decode(b, entry, bx, by);
          kp = ppu_bg_key(b, entry);
          cached_group = bx >> 3;
          cached_row = by;
        }
        pixel = unsigned(bx & 7);
      } else {
        cached_group = cached_row = 0x7FFFFFFF;
        const uint32_t addr = ppu_bg_map_addr(b, bx >> b.tile_shift, by >> b.tile_shift);
        int tile_x, fx = bx, fy = by;
        if (b.tile_shift == 4) {
          // Large shadow tiles are placed on the world grid.
          const int wx = WsShadowWorldX(b.layer) + p;
          fx = wx & tmask;
          fy = (WsShadowPresentWorldY(b.layer) + ((by - WsShadowScrollY(b.layer)) & 0x3FF)) & tmask;
          tile_x = p - fx;
        } else {
          tile_x = p - (bx & 7);
        }
        const uint16_t entry = WsShadowTile(b.layer, tile_x, by, b.hscroll, uint16_t(addr), b.vram[addr]);
        colours = ppu_bg_decode(b, entry, fx, fy);
        kp = ppu_bg_key(b, entry);
        pixel = unsigned(fx & 7);
      }
      ppu_bg_put(dst, x, kp, unsigned(colours >> (8 * pixel)) & 0xFF);
    }
  }
}

unsigned ppu_bg_sample(const PpuBgLine &b, int x, int y, const PpuBgDrawOpts &o, unsigned *palette) {
  const int size = (b.ppu->r.mosaic >> 4) + 1;
  const int row = o.mosaic ? ppu_mosaic_line(b.ppu, y) : y;
  const int p = o.mosaic ? floor_to(x, size) : x;
  int bx, by;
  bg_coords(b, p, row, o.opt, &bx, &by);
  const uint16_t entry = b.vram[ppu_bg_map_addr(b, bx >> b.tile_shift, by >> b.tile_shift)];
  *palette = (entry >> 10) & 7;
  return unsigned(ppu_bg_decode(b, entry, bx, by) >> (8 * (bx & 7))) & 0xFF;
}
