// Busy scenes shared by the PPU benchmark and the test that pins their
// pictures: every layer dense with random tiles, 128 sprites of 16x16,
// windows on two layers and colour math with the sub screen, over modes 0,
// 1 and 7. Built through the data ports, the way the guest builds them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "snes/ppu/ppu.h"
#include "snes/ppu/ppu_widescreen.h"

namespace ppubusy {

inline void w(Ppu *p, uint8_t reg, uint8_t v) { ppu_write(p, reg, v); }
inline void w2(Ppu *p, uint8_t reg, uint16_t v) {
  w(p, reg, uint8_t(v));
  w(p, reg, uint8_t(v >> 8));
}

// Deterministic noise for tile data and maps.
struct Noise {
  uint32_t seed = 12345;
  uint32_t next() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  }
};

inline void fill_vram(Ppu *p, Noise &g) {
  w(p, 0x15, 0x80);
  w(p, 0x16, 0);
  w(p, 0x17, 0);
  for (int i = 0; i < 0x8000; i++) {
    uint16_t v;
    if (i < 0x2000) {
      // Maps: tiles 0-255, palettes, priorities and flips at random.
      v = uint16_t(g.next() & 0xFFFF);
      v = uint16_t((v & 0xE0FF) | (g.next() & 0x1C00));
    } else {
      v = uint16_t(g.next());  // characters: dense pixels
    }
    w(p, 0x18, uint8_t(v));
    w(p, 0x19, uint8_t(v >> 8));
  }
  w(p, 0x21, 0);
  for (int i = 0; i < 256; i++) {
    const uint16_t c = uint16_t(g.next() & 0x7FFF);
    w(p, 0x22, uint8_t(c));
    w(p, 0x22, uint8_t(c >> 8));
  }
}

inline void sprites(Ppu *p) {
  w(p, 0x01, 0x03);  // 8x8 / 16x16, characters at word 0x6000
  w(p, 0x02, 0);
  w(p, 0x03, 0);
  for (int s = 0; s < 128; s++) {
    const int x = (s * 37) % 256, y = (s * 53) % 208;
    w(p, 0x04, uint8_t(x));
    w(p, 0x04, uint8_t(y));
    w(p, 0x04, uint8_t(s * 2));
    w(p, 0x04, uint8_t((s & 3) << 4 | (s & 7) << 1));
  }
  for (int i = 0; i < 32; i++) w(p, 0x04, 0xAA);  // all large
}

inline void mode0(Ppu *p) {
  w(p, 0x05, 0x00);
  w(p, 0x07, 0x00 | 1);
  w(p, 0x08, 0x08 | 2);
  w(p, 0x09, 0x10);
  w(p, 0x0A, 0x14);
  w(p, 0x0B, 0x32);
  w(p, 0x0C, 0x54);
  w2(p, 0x0D, 13);
  w2(p, 0x0E, 7);
  w2(p, 0x0F, 301);
  w2(p, 0x10, 99);
  w2(p, 0x11, 5);
  w2(p, 0x13, 77);
  w(p, 0x2C, 0x1F);
  w(p, 0x2D, 0x0C);
  w(p, 0x2E, 0x03);
  w(p, 0x23, 0x2A);
  w(p, 0x26, 30);
  w(p, 0x27, 200);
  w(p, 0x28, 100);
  w(p, 0x29, 240);
  w(p, 0x30, 0x02);
  w(p, 0x31, 0x53);
}

inline void mode1(Ppu *p) {
  mode0(p);
  w(p, 0x05, 0x09);
  w(p, 0x2C, 0x17);
}

inline void mode7(Ppu *p) {
  w(p, 0x05, 0x07);
  w2(p, 0x1B, 0x00DD);
  w2(p, 0x1C, 0x0080);
  w2(p, 0x1D, 0xFF80);
  w2(p, 0x1E, 0x00DD);
  w2(p, 0x1F, 512);
  w2(p, 0x20, 512);
  w2(p, 0x0D, 384);
  w2(p, 0x0E, 400);
  w(p, 0x2C, 0x11);
  w(p, 0x2D, 0x00);
  w(p, 0x31, 0x00);
}

struct Scene {
  const char *name;
  void (*setup)(Ppu *);
};
// Each scene is set up over the one before it, as the benchmark runs them.
inline constexpr Scene kScenes[] = {{"mode 0, 4 layers + 128 sprites, windows, sub-screen math", mode0},
                                    {"mode 1, 3 layers + 128 sprites, windows, sub-screen math", mode1},
                                    {"mode 7 + 128 sprites", mode7}};

// How a frame is drawn: render flags and side space per side.
struct Way {
  const char *name;
  uint32_t flags;
  int side;
};
inline constexpr Way kWays[] = {{"whole-line, 256", 0, 0},
                                {"per-layer, 256", kPpuRenderPerLayer, 0},
                                {"per-layer, 432 (side space 88)", kPpuRenderPerLayer, 88}};

// Reset, VRAM, CGRAM and sprites, then scenes 0..scene in order.
inline void build_scene(Ppu *p, int scene) {
  ppu_reset(p);
  Noise g;
  fill_vram(p, g);
  sprites(p);
  for (int s = 0; s <= scene; s++) {
    kScenes[s].setup(p);
    w(p, 0x00, 0x0F);
  }
}

inline void begin_frame(Ppu *p, std::vector<uint32_t> &frame, const Way &way) {
  const int width = 256 + 2 * way.side;
  frame.resize(size_t(width) * 224);
  PpuBeginDrawing(p, frame.data(), uint32_t(width * 4), way.flags);
  PpuSetExtraSpace(p, uint16_t(way.side));
}

// One frame, line by line, hashing the line buffers each line leaves
// behind (layers, sprite line and its tile columns) and then the picture.
// Line 0 draws nothing and leaves the buffers of the frame before.
inline uint64_t frame_hash(Ppu *p, std::vector<uint32_t> &frame, const Way &way) {
  begin_frame(p, frame, way);
  uint64_t h = 0;
  auto mix = [&h](const auto *v, size_t n) {
    for (size_t i = 0; i < n; i++) h = h * 1099511628211ull + uint64_t(v[i]);
  };
  ppu_runLine(p, 0);
  for (int line = 1; line <= 224; line++) {
    ppu_runLine(p, line);
    mix(p->main_line, kPpuLineEntries);
    mix(p->sub_line, kPpuLineEntries);
    mix(p->obj_line, kPpuLineEntries);
    mix(p->obj_tile_line, kPpuLineEntries);
  }
  mix(frame.data(), frame.size());
  return h;
}

}  // namespace ppubusy
