// Wide pictures for the side-space tests: a frame of 256 + 2 x side pixels
// drawn by the per-layer renderer, and a mode-1 scene whose BG1 columns are
// numbered so that every tile column of the 64-wide map looks different.
#pragma once
#include <functional>
#include <vector>

#include "ppu_test_support.h"
#include "snes/ppu/ppu_widescreen.h"

namespace ppuscene {

constexpr uint16_t kWideMap1 = 0x0400, kWideMap2 = 0x0C00, kWideMap3 = 0x1000;
constexpr uint16_t kWideChr12 = 0x2000, kWideChr3 = 0x3000, kWideObj = 0x4000;

struct WideFrame {
  int side = 0;
  int width = 256;
  std::vector<uint32_t> px;
  // Pixel at screen column x (-side..255 + side) of frame row `row`.
  uint32_t at(int x, int row) const { return px[size_t(row) * size_t(width) + size_t(x + side)]; }
};

// Draws lines 0..224 with side space `side` on every line; `before_line`
// (optional) runs before each line, after the frame's side space is set.
inline WideFrame render_wide(Ppu *ppu, int side, const std::function<void(int line)> &before_line = {},
                             const std::function<void()> &before_frame = {},
                             uint32_t flags = kPpuRenderPerLayer) {
  WideFrame f;
  f.side = side;
  f.width = 256 + 2 * side;
  f.px.assign(size_t(f.width) * 224, 0xDEADBEEF);
  PpuBeginDrawing(ppu, f.px.data(), uint32_t(f.width * 4), flags);
  PpuSetExtraSpace(ppu, uint16_t(side));
  if (before_frame) before_frame();
  for (int line = 0; line <= 224; line++) {
    if (before_line) before_line(line);
    ppu_runLine(ppu, line);
  }
  PpuBeginDrawing(ppu, nullptr, 0, 0);
  return f;
}

// Mode 1 with BG3 priority: BG1 (4 bpp) on a 64 x 32 map, tile column c showing hex digit
// c mod 16 in a colour chosen by c / 16 and the row band; BG2 off; BG3
// (2 bpp, 32 x 32) holds a HUD strip in tile rows 0-3: its columns show
// digits on a dark blue strip. Backdrop dark grey.
void build_numbered_scene(Builder &b);

// Sets the numbered scene's sprites: four 16x16 sprites at the given 9-bit
// X positions on rows 150 and 180 (hidden sprites for the rest).
void numbered_sprites(Builder &b, const int x9[4]);

}  // namespace ppuscene
