// Pictures our test ROMs draw, worked out from their registers, tables and
// the console's rules (the same pictures the reference machine showed for
// them at 60 frames); shared by the capture tests and the runner's PNG test.
#pragma once
#include <cstdint>

namespace rompictures {

struct Rgb {
  int r, g, b;
};

// A 5-bit channel at full brightness as an 8-bit one.
inline uint32_t xrgb(Rgb c) {
  auto e = [](int v) { return uint32_t(v << 3 | v >> 2); };
  return e(c.r) << 16 | e(c.g) << 8 | e(c.b);
}

// ppu_hdma_coldata: HDMA line l (the first transfer of the field is l = 0)
// shows on row l: the transfer happens in the horizontal blank after the
// line above.
inline uint32_t hdma_coldata_row(int l) {
  const int red = l < 8 ? 5 : (l >> 3);
  const int green = l == 0 ? 5 : ((l >> 2) & 31);
  const int blue = l < 32 ? 20 : 2 * ((l - 32) >> 4) + 1;
  return xrgb({red, green, blue});
}

// ppu_hires5 and its kin, mode 5: each column shows the sub screen's pixel
// (BG x = 2 x) and then the main screen's (2 x + 1). Line n shows BG row n;
// interlaced, BG row 2 n or 2 n + 1 by field, the field the PPU marks odd
// taking the upper line of each pair, so picture row r shows BG row r + 2.
inline uint32_t mode5_cgram(int i) { return xrgb({(i & 15) * 2, (i >> 4) * 2, 31 - 2 * (i & 15)}); }
inline uint32_t mode5_pixel(int k, int by) {
  const bool main = k & 1;
  const int band = (by & 255) >> 3;  // 32 x 32 maps wrap after 256 rows
  if (main && band >= 10 && band <= 13 && (k & 15) < 8) return mode5_cgram(3);  // BG2, in front
  const int c = ((k & 15) + 2 * (by & 7)) & 15;
  return c ? mode5_cgram((band & 7) * 16 + c) : mode5_cgram(0);
}

}  // namespace rompictures
