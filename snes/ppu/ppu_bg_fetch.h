// Tile fetching shared by the background drawers: one layer's settings for
// a line, tile-map addressing, tile-row decoding and the write rule.
#pragma once
#include <array>
#include <cstdint>

#include "snes/ppu/ppu_bg.h"

struct PpuBgLine {
  Ppu *ppu;
  const uint16_t *vram;
  int layer;
  int bpp;              // 2, 4 or 8
  uint32_t map_base;    // word address
  uint8_t sc_size;      // BGnSC bits 0-1
  uint32_t char_base;   // word address
  int hscroll, vscroll; // 10 bits each
  uint8_t tile_shift;   // 3 for 8x8 tiles, 4 for 16x16
  uint8_t pal_shift;    // palette to CGRAM offset: 2 (2 bpp), 4 (4 bpp), none at 8 bpp
  bool shadow;          // widescreen shadow tiles answer the tile-map fetches
  // Priority key plus palette offset by tile-map entry bits 10-13 (palette
  // and priority): the key of tiles without or with the priority bit, plus
  // the palette's CGRAM offset below 8 bits per pixel; eight times over, for
  // the eight-column writes.
  alignas(16) uint16_t key_rows[16][8];
};

void ppu_bg_line_init(PpuBgLine *b, Ppu *ppu, int layer, int bpp, bool big, uint16_t hi, uint16_t lo);

// Word address of tile (tx, ty) of the layer's map, in tile units.
inline uint32_t ppu_bg_map_addr(const PpuBgLine &b, int tx, int ty) {
  uint32_t a = b.map_base + uint32_t((ty & 31) << 5) + uint32_t(tx & 31);
  if ((tx & 32) && (b.sc_size & 1)) a += 0x400;
  if ((ty & 32) && (b.sc_size & 2)) a += (b.sc_size & 1) ? 0x800 : 0x400;
  return a & 0x7FFF;
}

// The eight colours (byte i = pixel i) of the 8-pixel group of tile-map
// entry e that holds BG pixel (bx, by), flips applied.
inline uint64_t ppu_bg_decode(const PpuBgLine &b, uint16_t e, int bx, int by) {
  const int th_mask = (1 << b.tile_shift) - 1;
  int py = by & th_mask;
  if (e & 0x8000) py = th_mask - py;
  const bool hf = (e & 0x4000) != 0;
  const unsigned gx = b.tile_shift == 4 ? (unsigned((bx >> 3) & 1) ^ (hf ? 1u : 0u)) : 0u;
  const unsigned tile = ((e & 0x3FFu) + gx + (unsigned(py >> 3) << 4)) & 0x3FF;
  const uint32_t addr = b.char_base + tile * uint32_t(b.bpp * 4) + unsigned(py & 7);
  const std::array<uint64_t, 256> &tab = hf ? kPpuExpandMirrored : kPpuExpand;
  uint64_t c = 0;
  for (int k = 0; k < b.bpp / 2; k++) {
    const uint16_t w = b.vram[(addr + 8 * k) & 0x7FFF];
    c |= tab[w & 0xFF] << (2 * k) | tab[w >> 8] << (2 * k + 1);
  }
  return c;
}

// Priority key plus palette offset of a tile-map entry.
inline uint16_t ppu_bg_key(const PpuBgLine &b, uint16_t e) { return b.key_rows[(e >> 10) & 15][0]; }

// The write rule: an entry is replaced when it is below the key plus palette
// offset; the colour is not compared, so at equal keys the first writer stays.
inline void ppu_bg_put(uint16_t *dst, int x, uint16_t kp, unsigned colour) {
  uint16_t &d = dst[x + kPpuLineOrigin];
  if (colour && d < kp) d = uint16_t(kp + colour);
}

// The spans a layer may be drawn in on a screen: its window, or the
// unwindowed span.
void ppu_bg_spans(const Ppu *ppu, int layer, int y, int sub, PpuWindowSpans *spans);
// Keeps only the parts of the spans inside [left, right).
void ppu_bg_clip_spans(PpuWindowSpans *spans, int left, int right);
inline bool ppu_single_plain_span(const PpuWindowSpans &s) { return s.count == 1 && !(s.masked & 1); }

// Drawing options of the general (pixel by pixel) path.
struct PpuBgDrawOpts {
  bool mosaic;        // horizontal and vertical mosaic
  bool opt;           // mode-2 offset per tile
  bool shadow_all;    // shadow tiles for every fetch (else only outside 0..255)
  bool inset;         // the viewport inset rule applies
};

// Tile walker of 8x8 layers: whole tile rows per fetch.
void ppu_bg_walk(const PpuBgLine &b, uint16_t *dst, const PpuWindowSpans &spans, int y, bool inset);
// The same into two line buffers at once, dst2 receiving the writes dst does.
void ppu_bg_walk2(const PpuBgLine &b, uint16_t *dst, uint16_t *dst2, const PpuWindowSpans &spans, int y,
                  bool inset);
// Whether two span lists draw the same columns with the same offsets.
bool ppu_same_spans(const PpuWindowSpans &a, const PpuWindowSpans &b);
// Pixel-by-pixel path: mosaic, 16x16 tiles, offset per tile.
void ppu_bg_general(const PpuBgLine &b, uint16_t *dst, const PpuWindowSpans &spans, int y, const PpuBgDrawOpts &o);
// Colour number (0 transparent) and palette of native screen column x.
unsigned ppu_bg_sample(const PpuBgLine &b, int x, int y, const PpuBgDrawOpts &o, unsigned *palette);
