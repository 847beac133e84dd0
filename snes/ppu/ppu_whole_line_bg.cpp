// Background fetch of the whole-line renderer. Plain layers are decoded a
// tile row at a time; layers under mosaic, offset per tile, hi-res or an
// anchor band go through a per-pixel path that maps each screen column to
// its BG coordinates first and reuses the last decoded tile row.
#include "snes/ppu/ppu_whole_line_bg.h"

#include <array>
#include <cstring>

namespace {

// Rounds down to a multiple of size for negative x too, which plain % would round towards zero: x
// = -3 with size 8 gives m = -3 and returns -8. Mosaic relies on this for columns left of column
// 0.
inline int floor_to(int x, int size) {
  const int m = x % size;
  return m < 0 ? x - m - size : x - m;
}

// The low five bits of tx and ty index one 32x32 map and bit 5 selects a further map, so
// coordinates wrap at 64 tiles, or at 32 where sc_size has no second map. With sc_size 2 the lower
// map follows directly at 0x400; with 3 the right one takes that place and the lower pair starts
// at 0x800. Masking also keeps negative coordinates in range.
inline uint32_t tile_map_addr(const PpuBgSetup &b, int tx, int ty) {
  uint32_t a = b.map_base + uint32_t((ty & 31) << 5) + uint32_t(tx & 31);
  if ((tx & 32) && (b.sc_size & 1)) a += 0x400;
  if ((ty & 32) && (b.sc_size & 2)) a += (b.sc_size & 1) ? 0x800 : 0x400;
  return a & 0x7FFF;
}

// One decoded tile row of 8 BG pixels starting at BG x (bx & ~7).
struct Group {
  uint64_t colours;  // byte i: colour of pixel i
  uint16_t attr;     // palette and priority bits of the decoded pixel
  uint8_t add;       // palette offset added to the colour
};

// Handles both tile sizes. Of a 16-pixel-wide tile, only the half holding bx is decoded. The
// vertical flip is applied to the whole tile height before py is split into tile and row, so a
// flipped 16-high tile swaps its halves as well.
inline void decode_group(const PpuBgSetup &b, const uint16_t *vram, int bx, int by, Group *g) {
  const uint16_t e = vram[tile_map_addr(b, bx >> b.tw_shift, by >> b.th_shift)];
  const int th_mask = (1 << b.th_shift) - 1;
  int py = by & th_mask;
  if (e & 0x8000) py = th_mask - py;
  const bool hf = (e & 0x4000) != 0;
  unsigned gx = b.tw_shift == 4 ? unsigned((bx >> 3) & 1) : 0;
  // Mirroring a wide tile takes two steps: the halves trade places here, and the mirrored table
  // reverses the eight pixels within the half.
  if (hf) gx ^= (b.tw_shift == 4) ? 1 : 0;
  // The right half is the next tile number and the lower half is 16 further on. For py = 11, the
  // tile number grows by 16 and row 3 of that tile is read. The sum wraps within 10 bits.
  const unsigned tile = ((e & 0x3FF) + gx + (unsigned(py >> 3) << 4)) & 0x3FF;
  const uint32_t addr = b.char_base + tile * b.words_per_tile + unsigned(py & 7);
  const std::array<uint64_t, 256> &tab = hf ? kPpuExpandMirrored : kPpuExpand;
  uint64_t c = 0;
  for (int k = 0; k < b.bpp / 2; k++) {
    const uint16_t w = vram[(addr + 8 * k) & 0x7FFF];
    // Each word carries two bit planes. The tables spread a byte over eight bytes, one bit per
    // pixel, so shifting by the plane number builds all eight colours without crossing byte
    // borders.
    c |= tab[w & 0xFF] << (2 * k) | tab[w >> 8] << (2 * k + 1);
  }
  const unsigned pal = (e >> 10) & 7;
  g->colours = c;
  g->attr = uint16_t(pal << 8 | ((e >> 13) & 1) << 11);
  g->add = uint8_t((pal << b.pal_shift) + b.pal_base);
}

// Transparency is tested on the raw colour, before the palette offset, so colour 0 stays 0 in
// every palette. The sum is cut to eight bits first, so a carry cannot reach the attribute bits.
inline uint16_t pixel_of(const Group &g, unsigned i) {
  const uint8_t c = uint8_t(g.colours >> (8 * i));
  const uint16_t v = uint16_t(uint8_t(c + g.add) | g.attr);
  return c ? v : 0;
}

// All eight pixels of a group, without branches on transparency.
inline void put_group(const Group &g, uint16_t *out) {
  for (unsigned i = 0; i < 8; i++) out[i] = pixel_of(g, i);
}

// Where decoded pixels go: a pixel line, or straight into a screen's
// winners (the larger word wins: rank, layer, pixel).
struct PixelSink {
  // A pixel line must receive its zeros as well, otherwise transparent groups would leave old
  // contents in place.
  static constexpr bool kSkipsEmpty = false;
  uint16_t *out;
  void put(int x, const uint16_t *px, int count) const {
    std::memcpy(out + x, px, size_t(count) * sizeof *px);
  }
  void put8(int x, const uint16_t *px) const { std::memcpy(out + x, px, 8 * sizeof *px); }
};

struct WinnerSink {
  static constexpr bool kSkipsEmpty = true;
  uint32_t *win;
  uint32_t rank0, rank1, tag;
  // A transparent pixel becomes candidate 0 and can never win. On equal words the current winner
  // stays. The priority bit of the pixel picks between the two ranks.
  static uint32_t better(uint32_t current, uint32_t v, uint32_t rank0, uint32_t rank1, uint32_t tag) {
    const uint32_t cand = v ? (((v & kBgPrio) ? rank1 : rank0) | tag | v) : 0;
    return cand > current ? cand : current;
  }
  void put(int x, const uint16_t *px, int count) const {
    for (int i = 0; i < count; i++) win[x + i] = better(win[x + i], px[i], rank0, rank1, tag);
  }
  void put8(int x, const uint16_t *px) const {
#if KESTRUNE_PPU_WL_SSE2
    ppu_wl_merge8(win + x, _mm_loadu_si128(reinterpret_cast<const __m128i *>(px)), rank0, rank1, tag);
#else
    for (int i = 0; i < 8; i++) win[x + i] = better(win[x + i], px[i], rank0, rank1, tag);
#endif
  }
};

// Plain 8x8 layer: the map row is fixed for the line, so each group costs a
// map word, kBpp / 2 character words and eight table-driven pixels.
template <int kBpp, typename Sink>
void plain_row_8x8(const PpuBgSetup &b, const uint16_t *vram, int x0, int x1, int by, const Sink &sink) {
  const int ty = by >> 3;
  // Everything that depends on ty is settled once here; only the column and the right-hand map
  // offset change inside the loop.
  uint32_t row_base = b.map_base + uint32_t((ty & 31) << 5);
  if ((ty & 32) && (b.sc_size & 2)) row_base += (b.sc_size & 1) ? 0x800 : 0x400;
  const uint32_t right = (b.sc_size & 1) ? 0x400 : 0;
  const unsigned fy = unsigned(by & 7);
  const unsigned pal_shift = b.pal_shift, pal_base = b.pal_base;
  int x = x0;
  while (x < x1) {
    const int bx = x + b.hofs;
    const int tx = bx >> 3;
    const uint16_t e = vram[(row_base + ((tx & 32) ? right : 0) + unsigned(tx & 31)) & 0x7FFF];
    const unsigned row = (e & 0x8000) ? 7 - fy : fy;
    const uint32_t addr = b.char_base + (e & 0x3FFu) * (kBpp * 4) + row;
    const std::array<uint64_t, 256> &tab = (e & 0x4000) ? kPpuExpandMirrored : kPpuExpand;
    uint64_t c = 0;
    for (int k = 0; k < kBpp / 2; k++) {
      const uint16_t w = vram[(addr + 8 * k) & 0x7FFF];
      c |= tab[w & 0xFF] << (2 * k) | tab[w >> 8] << (2 * k + 1);
    }
    // A group may start before x. With hofs = 5 and x0 = 0, start is 5, so px[5] to px[7] fill
    // columns 0 to 2, and from column 3 on the groups are aligned.
    const int start = bx & 7;
    if (c == 0 && Sink::kSkipsEmpty) {  // a transparent row changes no winner
      x += (8 - start) < (x1 - x) ? 8 - start : x1 - x;
      continue;
    }
    const unsigned pal = (e >> 10) & 7;
    const uint16_t attr = uint16_t(pal << 8 | ((e >> 13) & 1) << 11);
    // With 8 bits per pixel the colour already spans the whole palette, so the palette bits go
    // into attr but add nothing to the colour.
    const uint8_t add = kBpp == 8 ? 0 : uint8_t((pal << pal_shift) + pal_base);
    uint16_t px[8];
#if KESTRUNE_PPU_WL_SSE2
    {
      // uint8_t(ci + add) | attr where ci is not 0, else 0; eight at once.
      const __m128i zero = _mm_setzero_si128();
      const __m128i c16 = _mm_unpacklo_epi8(_mm_cvtsi64_si128(int64_t(c)), zero);
      // The lanes are 16 bits wide, so the mask reproduces the 8-bit wrap of the scalar version
      // before attr is merged in.
      const __m128i sum = _mm_and_si128(_mm_add_epi16(c16, _mm_set1_epi16(int16_t(add))), _mm_set1_epi16(0xFF));
      const __m128i v = _mm_or_si128(sum, _mm_set1_epi16(int16_t(attr)));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(px), _mm_andnot_si128(_mm_cmpeq_epi16(c16, zero), v));
    }
#else
    for (int i = 0; i < 8; i++) {
      const uint8_t ci = uint8_t(c >> (8 * i));
      const uint16_t v = uint16_t(uint8_t(ci + add) | attr);
      px[i] = ci ? v : 0;
    }
#endif
    // put8 touches eight columns, so it is used only when the whole group lies inside x0 to x1;
    // cut groups at either end go through put.
    if (start == 0 && x + 8 <= x1) {
      sink.put8(x, px);
      x += 8;
      continue;
    }
    const int count = (8 - start) < (x1 - x) ? 8 - start : x1 - x;
    sink.put(x, px + start, count);
    x += count;
  }
}

template <typename Sink>
void plain_row(const PpuBgSetup &b, const PpuWlLine &line, int x0, int x1, const Sink &sink) {
  const int by = line.n + b.vofs;
  switch (b.bpp) {
    case 2: plain_row_8x8<2>(b, line.vram, x0, x1, by, sink); return;
    case 4: plain_row_8x8<4>(b, line.vram, x0, x1, by, sink); return;
    default: plain_row_8x8<8>(b, line.vram, x0, x1, by, sink); return;
  }
}

// Only the map base and size are filled in, because tile_map_addr reads nothing else from the
// setup.
uint16_t bg3_entry(const PpuWlLine &line, int px, int py) {
  const PpuRegisterBlock &r = line.ppu->r;
  PpuBgSetup b3{};
  b3.map_base = uint16_t((r.bg3sc & 0xFC) << 8);
  b3.sc_size = r.bg3sc & 3;
  return line.vram[tile_map_addr(b3, px >> 3, py >> 3)];
}

// BG coordinates of screen column x, or false where the column is transparent.
bool source_coords(const PpuBgSetup &b, const PpuWlLine &line, int x, int screen, int *bx, int *by) {
  const Ppu *ppu = line.ppu;
  // Columns outside the band are moved apart by the side widths and the gaps are transparent. With
  // anchor_x0 = 40 and side_left = 8, columns up to 31 read from x + 8, columns 32 to 39 are
  // empty, and 40 onwards is unchanged.
  if (b.anchor) {
    const int sl = ppu->side_left, sr = ppu->side_right;
    if (x < b.anchor_x0 - sl) {
      x += sl;
    } else if (x < b.anchor_x0) {
      return false;
    } else if (x >= b.anchor_x1 + sr) {
      x -= sr;
    } else if (x >= b.anchor_x1) {
      return false;
    }
  }
  int row = line.n;
  if (b.mosaic) {
    x = floor_to(x, line.mosaic_size);
    row = line.mosaic_line;
  }
  int hofs = b.hofs, vofs = b.vofs;
  if (b.opt && x >= 0) {
    // Columns are counted in tiles as they appear after fine scroll. With hofs & 7 = 3, x = 0 to 4
    // is column 0, which keeps the normal scroll, and x = 5 starts column 1, which uses the first
    // BG3 entry.
    const int col = (x + (hofs & 7)) >> 3;
    if (col >= 1) {
      const PpuRegisterBlock &r = ppu->r;
      const int px = (r.bg3h & 0x3FF) + 8 * col - 8, py = r.bg3v & 0x3FF;
      const uint16_t bit = uint16_t(0x2000 << b.layer);
      const uint16_t h_entry = bg3_entry(line, px, py);
      // Mode 4 has one entry per column, and its bit 15 says whether it replaces the vertical or
      // horizontal scroll. The other modes read a second entry one tile row lower and can replace
      // both.
      if (line.mode == 4) {
        if (h_entry & bit) {
          if (h_entry & 0x8000) {
            vofs = h_entry & 0x3FF;
          } else {
            // The fine three bits stay those of the layer, so tile borders remain aligned with the
            // columns computed above.
            hofs = (h_entry & 0x3F8) | (hofs & 7);
          }
        }
      } else {
        const uint16_t v_entry = bg3_entry(line, px, py + 8);
        if (h_entry & bit) hofs = (h_entry & 0x3F8) | (hofs & 7);
        if (v_entry & bit) vofs = v_entry & 0x3FF;
      }
    }
  }
  // Each screen column covers two BG pixels: screen 0 takes the odd one and the other screen the
  // even one, while mosaic gives both the even one. With SETINI bit 0 set, rows are doubled too,
  // before vofs is added.
  if (b.hires) {
    *bx = 2 * (x + hofs) + ((screen == 0 && !b.mosaic) ? 1 : 0);
    if (ppu->r.setini & 1) row = 2 * row + ((ppu->odd_field || b.mosaic) ? 0 : 1);
  } else {
    *bx = x + hofs;
  }
  *by = row + vofs;
  return true;
}

// Anchor band of layer L on line n (slot 0, else slot 1).
bool anchor_band(const Ppu *ppu, int layer, int n, int *x0, int *x1) {
  for (int slot = 0; slot < 2; slot++) {
    // The bottom line is exclusive. The first slot that covers n decides, even if its x range is
    // then rejected, and x0 and x1 have been written by that time, so they mean something only
    // when the result is true.
    if (n >= ppu->anchor_band_top[slot][layer] && n < ppu->anchor_band_bottom[slot][layer]) {
      *x0 = ppu->anchor_band_x0[slot][layer];
      *x1 = ppu->anchor_band_x1[slot][layer];
      return *x0 > 0 && *x0 < *x1;
    }
  }
  return false;
}

// Shifting left by 3 moves bit 12 into the sign bit, and the arithmetic shift back extends it:
// 0x1FFF becomes -1.
inline int32_t sign13(uint16_t v) { return int32_t(int16_t(uint16_t(v << 3))) >> 3; }

// Keeps the low ten bits and takes the sign from bit 13, giving -1024 to 1023: -1 stays -1, but
// 1500 wraps to 476.
inline int32_t clip11(int32_t d) { return (d & 0x3FF) - ((d & 0x2000) ? 1024 : 0); }

}  // namespace

// Rows are indexed by ppu_wl_effective_mode, columns by layer.
const uint8_t bit_depths_per_mode[10][4] = {
    {2, 2, 2, 2}, {4, 4, 2, 5}, {4, 4, 5, 5}, {8, 4, 5, 5}, {8, 2, 5, 5},
    {4, 2, 5, 5}, {4, 5, 5, 5}, {8, 5, 5, 5}, {4, 4, 2, 5}, {8, 7, 5, 5},
};

// Two register combinations get table rows of their own: 8 is mode 1 with BGMODE bit 3 set, 9 is
// mode 7 with SETINI bit 6 set.
int ppu_wl_effective_mode(const PpuRegisterBlock &r) {
  const int mode = r.bgmode & 7;
  if (mode == 7 && (r.setini & 0x40)) return 9;
  if (mode == 1 && (r.bgmode & 8)) return 8;
  return mode;
}

// Has to run before ppu_wl_bg_setup, which takes the mode and line number from here.
void ppu_wl_line_init(PpuWlLine *line, const Ppu *ppu, int n) {
  line->ppu = ppu;
  line->vram = ppu_vram_of(ppu);
  line->n = n;
  line->mode = ppu_wl_effective_mode(ppu->r);
  line->mosaic_size = (ppu->r.mosaic >> 4) + 1;
  // First line of the current mosaic block, counted from mosaic_start_line: with start 1, size 4
  // and n = 7, the result is 5.
  line->mosaic_line = n - (n - ppu->mosaic_start_line) % line->mosaic_size;
}

void ppu_wl_bg_setup(PpuBgSetup *b, const PpuWlLine &line, int layer, int screen) {
  const Ppu *ppu = line.ppu;
  const PpuRegisterBlock &r = ppu->r;
  const int mode = line.mode;
  *b = PpuBgSetup{};
  b->layer = layer;
  b->bpp = bit_depths_per_mode[mode][layer];
  // The layer's registers are reached by indexing from the first one, so the register block must
  // keep these fields adjacent and in layer order. The scroll registers below depend on the same
  // layout.
  const uint8_t sc = (&r.bg1sc)[layer];
  b->map_base = uint16_t((sc & 0xFC) << 8);
  b->sc_size = sc & 3;
  const uint8_t nba = layer < 2 ? r.bg12nba : r.bg34nba;
  b->char_base = uint16_t(((nba >> ((layer & 1) * 4)) & 15) << 12);
  b->hires = mode == 5 || mode == 6;
  const bool big = (r.bgmode >> (4 + layer)) & 1;
  b->tw_shift = (big || b->hires) ? 4 : 3;
  b->th_shift = big ? 4 : 3;
  b->words_per_tile = uint16_t(b->bpp * 4);
  b->pal_shift = b->bpp == 2 ? 2 : b->bpp == 4 ? 4 : 0;
  // Mode 0 gives each layer its own 32 colours: on layer 2, palette 3 adds 12 + 64 = 76 to the
  // colour.
  b->pal_base = (mode == 0) ? uint8_t(32 * layer) : 0;
  if (b->bpp == 8) b->pal_shift = 0;
  b->hofs = (&r.bg1h)[layer] & 0x3FF;
  b->vofs = (&r.bg1v)[layer] & 0x3FF;
  b->mosaic = (r.mosaic >> layer) & 1;
  b->opt = (mode == 2 || mode == 4 || mode == 6) && layer < 2;
  const uint8_t windowed = screen ? r.tsw : r.tmw;
  // A layer windowed on this screen gets no anchor band. The setup therefore depends on both line
  // and screen and must be rebuilt when either changes it.
  b->anchor = (ppu->side_left || ppu->side_right) && !((windowed >> layer) & 1) &&
              anchor_band(ppu, layer, line.n, &b->anchor_x0, &b->anchor_x1);
}

uint16_t ppu_wl_bg_pixel(const PpuBgSetup &b, const PpuWlLine &line, int x, int screen) {
  int bx, by;
  if (!source_coords(b, line, x, screen, &bx, &by)) return 0;
  Group g{};
  decode_group(b, line.vram, bx, by, &g);
  // decode_group adds the palette number even at 8 bits per pixel, where pal_shift is 0, so each
  // caller clears the offset.
  if (b.bpp == 8) g.add = 0;
  return pixel_of(g, unsigned(bx & 7));
}

void ppu_wl_bg_row(const PpuBgSetup &b, const PpuWlLine &line, int x0, int x1, int screen, uint16_t *out) {
  // Moves the pointer to screen column 0, so that negative columns can index the margin before it.
  out += kPpuLineOrigin;
  Group g{};
  if (ppu_wl_bg_plain(b)) {
    plain_row(b, line, x0, x1, PixelSink{out});
    return;
  }
  if (!b.mosaic && !b.opt && !b.hires && !b.anchor) {
    // Plain layer of 16x16 tiles: consecutive BG pixels, one tile row per eight columns.
    const int by = line.n + b.vofs;
    int x = x0;
    while (x < x1) {
      const int bx = x + b.hofs;
      decode_group(b, line.vram, bx, by, &g);
      if (b.bpp == 8) g.add = 0;
      const int start = bx & 7;
      if (start == 0 && x + 8 <= x1) {
        put_group(g, out + x);
        x += 8;
        continue;
      }
      const int count = (8 - start) < (x1 - x) ? 8 - start : x1 - x;
      for (int k = 0; k < count; k++) out[x + k] = pixel_of(g, unsigned(start + k));
      x += count;
    }
    return;
  }
  // Start values that no real column produces, so the first visible pixel always decodes. The row
  // is part of the key because offset per tile can change by between neighbouring columns.
  int cached_group = 0x7FFFFFFF, cached_row = 0x7FFFFFFF;
  for (int x = x0; x < x1; x++) {
    int bx, by;
    if (!source_coords(b, line, x, screen, &bx, &by)) {
      out[x] = 0;
      continue;
    }
    if ((bx >> 3) != cached_group || by != cached_row) {
      decode_group(b, line.vram, bx, by, &g);
      if (b.bpp == 8) g.add = 0;
      cached_group = bx >> 3;
      cached_row = by;
    }
    out[x] = pixel_of(g, unsigned(bx & 7));
  }
}

bool ppu_wl_bg_plain(const PpuBgSetup &b) {
  return !b.mosaic && !b.opt && !b.hires && !b.anchor && b.tw_shift == 3 && b.th_shift == 3;
}

// Makes no check of its own: call it only when ppu_wl_bg_plain holds, since plain_row ignores
// mosaic, 16-pixel tiles and the other special cases.
void ppu_wl_bg_merge_row(const PpuBgSetup &b, const PpuWlLine &line, int x0, int x1, uint32_t rank0, uint32_t rank1,
                         uint32_t *win) {
  plain_row(b, line, x0, x1, WinnerSink{win + kPpuLineOrigin, rank0, rank1, uint32_t(b.layer) << 16});
}

// Stores the texel position of column 0 for line n, with 8 fraction bits. Both mode 7 fetchers
// below start from it, so it must run first, after the registers for the line are set.
void ppu_wl_mode7_line_start(Ppu *ppu, int n) {
  const PpuRegisterBlock &r = ppu->r;
  const int32_t x0 = sign13(r.m7x), y0 = sign13(r.m7y);
  const int32_t hs = clip11(sign13(r.m7h) - x0), vs = clip11(sign13(r.m7v) - y0);
  int32_t y = n;
  if (r.mosaic & 1) {
    const int size = (r.mosaic >> 4) + 1;
    y = n - (n - ppu->mosaic_start_line) % size;
  }
  if (r.m7sel & 2) y ^= 0xFF;
  const int32_t a = r.m7a, b = r.m7b, c = r.m7c, d = r.m7d;
  // The low six bits are dropped from each product separately; masking the sum instead could give
  // a different position.
  ppu->m7_line_x = ((hs * a) & ~63) + 256 * x0 + ((vs * b) & ~63) + ((y * b) & ~63);
  ppu->m7_line_y = ((y * d) & ~63) + 256 * y0 + ((hs * c) & ~63) + ((vs * d) & ~63);
}

namespace {

// The colour index at texel position (tx, ty); `bounded` and `tile0` are
// M7SEL bits 7 and 6 (outside the 1024-pixel map: tile 0, or transparent).
[[gnu::always_inline]] inline uint8_t mode7_texel(const uint16_t *vram, int32_t tx, int32_t ty, bool bounded,
                                                  bool tile0) {
  // Bits 8 to 10 of each position select the pixel within the tile and bits 11 to 17 the tile: tx
  // = 0x1234 is pixel 18, so tile column 2, pixel 2.
  const unsigned fine = unsigned(((ty >> 8) & 7) * 8 + ((tx >> 8) & 7));
  // The unsigned casts make negative positions fail the same single comparison as those past 1023.
  if (bounded && (uint32_t(tx) > 0x3FFFF || uint32_t(ty) > 0x3FFFF)) return tile0 ? uint8_t(vram[fine] >> 8) : 0;
  // The two halves of a word serve different purposes: the low byte is the tile number in the
  // 128x128 map, the high byte a pixel colour. Unbounded positions wrap through the masks.
  const unsigned tile = vram[((ty >> 11) & 0x7F) * 128 + ((tx >> 11) & 0x7F)] & 0xFF;
  return uint8_t(vram[(tile * 64 + fine) & 0x7FFF] >> 8);
}

}  // namespace

uint8_t ppu_wl_mode7_colour(const Ppu *ppu, const uint16_t *vram, int x, bool mosaic, int mosaic_size) {
  const PpuRegisterBlock &r = ppu->r;
  // Mosaic is applied before the horizontal flip, so its blocks line up with screen columns in
  // either direction.
  if (mosaic) x = floor_to(x, mosaic_size);
  const int32_t p = (r.m7sel & 1) ? 255 - x : x;
  return mode7_texel(vram, ppu->m7_line_x + p * r.m7a, ppu->m7_line_y + p * r.m7c, (r.m7sel & 0x80) != 0,
                     (r.m7sel & 0x40) != 0);
}

// ppu_wl_mode7_colour with the registers read once (the byte stores could
// alias them, so the compiler would read them again for every column) and,
// without mosaic, the texel position stepped by the matrix column instead
// of multiplied out: line + p * m for consecutive p.
void ppu_wl_mode7_row(const Ppu *ppu, const uint16_t *vram, int x0, int x1, bool mosaic, int mosaic_size,
                      uint8_t *out) {
  const PpuRegisterBlock &r = ppu->r;
  const bool flip = (r.m7sel & 1) != 0, bounded = (r.m7sel & 0x80) != 0, tile0 = (r.m7sel & 0x40) != 0;
  const int32_t a = r.m7a, c = r.m7c, line_x = ppu->m7_line_x, line_y = ppu->m7_line_y;
  auto texel = [&](int32_t tx, int32_t ty) { return mode7_texel(vram, tx, ty, bounded, tile0); };
  if (mosaic) {
    for (int x = x0; x < x1; x++) {
      const int xm = floor_to(x, mosaic_size);
      const int32_t p = flip ? 255 - xm : xm;
      // Unlike ppu_wl_bg_row, no line origin is added, so out must already point at column 0.
      out[x] = texel(line_x + p * a, line_y + p * c);
    }
    return;
  }
  const int32_t p0 = flip ? 255 - x0 : x0;
  // Flipped, p falls by one per column, so the step is negated: from x0 = 0, p runs 255, 254 and
  // so on. Integer stepping gives exactly the multiplied result.
  const int32_t dx = flip ? -a : a, dy = flip ? -c : c;
  int32_t tx = line_x + p0 * a, ty = line_y + p0 * c;
  for (int x = x0; x < x1; x++, tx += dx, ty += dy) out[x] = texel(tx, ty);
}
