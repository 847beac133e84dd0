// Time to draw one 224-line frame of a busy scene: mode 0 with all four
// layers scrolled, 128 sprites of 16x16 spread over the picture, windows on
// two layers and colour math with the sub screen (so both screens resolve);
// the same sprites over modes 1 and 7 for comparison. Each scene is drawn by
// the whole-line renderer, by the per-layer compositor, and by the per-layer
// compositor with 88 columns of side space on each side (432 pixels). One core.
//   bench_ppu [frames [scene [way]]]   (default 2000 frames, every scene and way;
//   scene and way are indices 0-2 to time only one of them, e.g. under a profiler)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "snes/ppu/ppu.h"
#include "snes/ppu/ppu_widescreen.h"

namespace {

void w(Ppu *p, uint8_t reg, uint8_t v) { ppu_write(p, reg, v); }
void w2(Ppu *p, uint8_t reg, uint16_t v) {
  w(p, reg, uint8_t(v));
  w(p, reg, uint8_t(v >> 8));
}

// Deterministic noise for tile data and maps.
uint32_t s_seed = 12345;
uint32_t next() {
  s_seed = s_seed * 1103515245u + 12345u;
  return s_seed >> 8;
}

void fill_vram(Ppu *p) {
  w(p, 0x15, 0x80);
  w(p, 0x16, 0);
  w(p, 0x17, 0);
  for (int i = 0; i < 0x8000; i++) {
    uint16_t v;
    if (i < 0x2000) {
      // Maps: tiles 0-255, palettes, priorities and flips at random.
      v = uint16_t(next() & 0xFFFF);
      v = uint16_t((v & 0xE0FF) | (next() & 0x1C00));
    } else {
      v = uint16_t(next());  // characters: dense pixels
    }
    w(p, 0x18, uint8_t(v));
    w(p, 0x19, uint8_t(v >> 8));
  }
  w(p, 0x21, 0);
  for (int i = 0; i < 256; i++) {
    const uint16_t c = uint16_t(next() & 0x7FFF);
    w(p, 0x22, uint8_t(c));
    w(p, 0x22, uint8_t(c >> 8));
  }
}

void sprites(Ppu *p) {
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

void mode0(Ppu *p) {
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

void mode1(Ppu *p) {
  mode0(p);
  w(p, 0x05, 0x09);
  w(p, 0x2C, 0x17);
}

void mode7(Ppu *p) {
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

// How a frame is drawn: render flags and side space per side.
struct Way {
  const char *name;
  uint32_t flags;
  int side;
};

double time_frames(Ppu *p, std::vector<uint32_t> &frame, const Way &way, int frames, double *best) {
  *best = 1e9;
  const int width = 256 + 2 * way.side;
  frame.resize(size_t(width) * 224);
  const auto start = std::chrono::steady_clock::now();
  for (int f = 0; f < frames; f++) {
    const auto t0 = std::chrono::steady_clock::now();
    PpuBeginDrawing(p, frame.data(), uint32_t(width * 4), way.flags);
    PpuSetExtraSpace(p, uint16_t(way.side));
    for (int line = 0; line <= 224; line++) ppu_runLine(p, line);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (ms < *best) *best = ms;
  }
  const double total = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return total / frames;
}

// One more frame, line by line, hashing the line buffers each line leaves
// behind (layers, sprite line and its tile columns) besides the picture, so
// that a faster drawer can be checked against the one before it.
uint64_t line_buffers_hash(Ppu *p, std::vector<uint32_t> &frame, const Way &way) {
  const int width = 256 + 2 * way.side;
  frame.resize(size_t(width) * 224);
  PpuBeginDrawing(p, frame.data(), uint32_t(width * 4), way.flags);
  PpuSetExtraSpace(p, uint16_t(way.side));
  uint64_t h = 0;
  auto mix = [&h](const auto *v, size_t n) {
    for (size_t i = 0; i < n; i++) h = h * 1099511628211ull + uint64_t(v[i]);
  };
  for (int line = 0; line <= 224; line++) {
    ppu_runLine(p, line);
    mix(p->main_line, kPpuLineEntries);
    mix(p->sub_line, kPpuLineEntries);
    mix(p->obj_line, kPpuLineEntries);
    mix(p->obj_tile_line, kPpuLineEntries);
  }
  return h;
}

}  // namespace

int main(int argc, char **argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int only_scene = argc > 2 ? std::atoi(argv[2]) : -1;
  const int only_way = argc > 3 ? std::atoi(argv[3]) : -1;
  Ppu *p = ppu_init();
  ppu_reset(p);
  fill_vram(p);
  sprites(p);
  std::vector<uint32_t> frame(256 * 224);
  uint64_t check = 0;
  struct Scene {
    const char *name;
    void (*setup)(Ppu *);
  } scenes[] = {{"mode 0, 4 layers + 128 sprites, windows, sub-screen math", mode0},
                {"mode 1, 3 layers + 128 sprites, windows, sub-screen math", mode1},
                {"mode 7 + 128 sprites", mode7}};
  const Way ways[] = {{"whole-line, 256", 0, 0},
                      {"per-layer, 256", kPpuRenderPerLayer, 0},
                      {"per-layer, 432 (side space 88)", kPpuRenderPerLayer, 88}};
  for (int si = 0; si < 3; si++) {
    const Scene &s = scenes[si];
    s.setup(p);
    w(p, 0x00, 0x0F);
    if (only_scene >= 0 && si != only_scene) continue;
    for (int wi = 0; wi < 3; wi++) {
      const Way &way = ways[wi];
      if (only_way >= 0 && wi != only_way) continue;
      double best;
      time_frames(p, frame, way, frames / 10 + 1, &best);  // warm-up
      const double avg = time_frames(p, frame, way, frames, &best);
      for (uint32_t px : frame) check = check * 31 + px;
      check = check * 31 + line_buffers_hash(p, frame, way);
      std::printf("%-58s %-32s %7.3f ms/frame avg  %7.3f ms best  (%d frames)\n", s.name, way.name, avg, best,
                  frames);
    }
  }
  std::printf("checksum %016llx\n", static_cast<unsigned long long>(check));
  ppu_free(p);
  return 0;
}
