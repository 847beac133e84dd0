// A mode-7 plane for the hi-res and HD capture tests, built through the
// register ports, with a reference of its own: characters are solid (tile k
// is colour 16 + k everywhere), the map holds 4 x 4-tile blocks, and CGRAM
// entry i holds the 15-bit colour i, so every colour index has a distinct
// frame-buffer colour and the index behind a pixel can be read back.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "snes/ppu/ppu.h"
#include "snes/ppu/ppu_test_support.h"

namespace hiresscene {

// Tile of map cell (cx, cy), 1..15.
inline uint8_t map_tile(int cx, int cy) { return uint8_t(1 + ((cx / 4) * 3 + (cy / 4) * 5) % 15); }
inline uint8_t tile_colour(uint8_t tile) { return uint8_t(16 + tile); }
// Colour index of plane texel (x, y), both wrapped to the 1024 x 1024 plane.
inline uint8_t plane_colour(int64_t x, int64_t y) {
  return tile_colour(map_tile(int((x & 1023) >> 3), int((y & 1023) >> 3)));
}

// XRGB of CGRAM entry i at full brightness (entry i holds colour i).
inline uint32_t xrgb_of_index(unsigned i) {
  const unsigned r = i & 31, g = (i >> 5) & 31;
  return uint32_t(ppu_bright_channel(r, 15)) << 16 | uint32_t(ppu_bright_channel(g, 15)) << 8;
}

struct Mode7Setup {
  int16_t a = 256, b = 0, c = 0, d = 256;
  int16_t x0 = 128, y0 = 112;  // 13-bit centre
  int16_t hofs = 0, vofs = 0;  // 13-bit scroll
  uint8_t m7sel = 0;
};

inline void build_plane(Ppu *ppu) {
  ppuscene::Builder b{ppu};
  for (int i = 0; i < 256; i++) b.color(uint8_t(i), uint16_t(i));
  // Map: low bytes of words 0..16383, stepping after the low byte.
  b.w(0x15, 0x00);
  b.w(0x16, 0);
  b.w(0x17, 0);
  for (int cy = 0; cy < 128; cy++)
    for (int cx = 0; cx < 128; cx++) b.w(0x18, map_tile(cx, cy));
  // Characters 0..15: high bytes, tile 0 is colour 9 (used when filling outside the plane).
  for (int t = 0; t < 16; t++) {
    uint8_t px[64];
    std::memset(px, t ? tile_colour(uint8_t(t)) : 9, sizeof px);
    b.mode7_char(uint8_t(t), px);
  }
}

inline void set_mode7(Ppu *ppu, const Mode7Setup &s) {
  ppuscene::Builder b{ppu};
  b.w(0x00, 0x0F);
  b.w(0x05, 0x07);
  b.w(0x2C, 0x01);  // BG1 on the main screen
  b.w(0x1A, s.m7sel);
  b.w2(0x1B, uint16_t(s.a));
  b.w2(0x1C, uint16_t(s.b));
  b.w2(0x1D, uint16_t(s.c));
  b.w2(0x1E, uint16_t(s.d));
  b.w2(0x1F, uint16_t(s.x0) & 0x1FFF);
  b.w2(0x20, uint16_t(s.y0) & 0x1FFF);
  b.w2(0x0D, uint16_t(s.hofs) & 0x1FFF);
  b.w2(0x0E, uint16_t(s.vofs) & 0x1FFF);
}

// The layer pixels the background drawer leaves in main_line for a finished
// row: BG1 with the index behind each pixel, the backdrop where it is black.
inline void fill_main_line(Ppu *ppu, const uint32_t *row, int width, int side) {
  for (int i = 0; i < kPpuLineEntries; i++) ppu->main_line[i] = kPpuEmptyPixel;
  for (int j = 0; j < width; j++) {
    const uint32_t px = row[j];
    for (unsigned i = 1; i < 256; i++)
      if (xrgb_of_index(i) == px) {
        ppu->main_line[kPpuLineOrigin + j - side] = uint16_t(0x1000 | i);
        break;
      }
  }
}

}  // namespace hiresscene
