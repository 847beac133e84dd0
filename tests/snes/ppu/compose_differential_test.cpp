// The per-layer compositor against the whole-line renderer: with no side
// space both must draw every line of any register, VRAM, OAM and CGRAM state
// pixel for pixel. States are random but seeded, so a failure names a state
// that can be drawn again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "ppu_test_support.h"
#include "snes/ppu/ppu_compose.h"
#include "snes/ppu/ppu_extra.h"

namespace ppuscene {
namespace {

struct Rng {
  uint64_t s;
  uint32_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return uint32_t(s >> 11);
  }
  unsigned below(unsigned n) { return next() % n; }
  bool chance(unsigned percent) { return below(100) < percent; }
};

// A word of tile or map data: often empty, often sparse, sometimes dense.
uint16_t vram_word(Rng &g) {
  switch (g.below(4)) {
    case 0: return 0;
    case 1: return uint16_t(g.next() & g.next());
    default: return uint16_t(g.next());
  }
}

struct RandomScene {
  std::vector<uint16_t> extra_pixels;
  std::vector<PpuExtraObject> extras;
};

void random_state(Ppu *p, Rng &g, RandomScene *scene) {
  ppu_reset(p);
  for (uint16_t &w : p->vram) w = vram_word(g);
  for (uint16_t &c : p->cgram) c = uint16_t(g.next());
  for (uint16_t &o : p->oam) o = uint16_t(g.next());
  for (uint8_t &h : p->oam_high_table) h = uint8_t(g.next());
  // Sprites mostly on the picture so that lines carry many of them.
  for (int s = 0; s < 128; s++) {
    if (g.chance(70)) p->oam[s * 2] = uint16_t((p->oam[s * 2] & 0x00FF) | (g.below(224) << 8));
  }
  PpuRegisterBlock &r = p->r;
  uint8_t *raw = reinterpret_cast<uint8_t *>(&r);
  for (size_t i = 0; i < sizeof r; i++) raw[i] = uint8_t(g.next());
  r.reserved = 0;
  static const uint8_t kModes[] = {0, 0, 1, 1, 1, 2, 2, 3, 3, 7, 7, 4, 5, 6};
  r.bgmode = uint8_t((r.bgmode & 0xF8) | kModes[g.below(sizeof kModes)]);
  if (g.chance(70)) r.bgmode &= 0x0F;  // mostly 8x8 tiles
  // Full brightness often: the compositor has a path of its own for it.
  r.inidisp = uint8_t(g.chance(5) ? 0x80 : g.chance(40) ? 15 : g.below(16));
  if (g.chance(50)) r.mosaic = 0;
  if (g.chance(60)) r.setini &= 0x07;
  if (g.chance(50)) r.cgwsel &= 0xFE;  // direct colour sends mode 3 and 7 lines to one renderer
  if (g.chance(40)) r.w12sel = r.w34sel = r.wobjsel = 0;
  if (g.chance(30)) r.tmw = r.tsw = 0;
  for (uint16_t *h = &r.bg1h; h <= &r.bg4v; h++) *h &= 0x3FF;
  r.m7x &= 0x1FFF;
  r.m7y &= 0x1FFF;
  r.m7h &= 0x1FFF;
  r.m7v &= 0x1FFF;
  r.coldata &= 0x7FFF;
  if (g.chance(30)) {
    // Small matrices keep mode-7 texels varied across the line.
    r.m7a = int16_t(int(g.below(512)) - 256);
    r.m7b = int16_t(int(g.below(512)) - 256);
    r.m7c = int16_t(int(g.below(512)) - 256);
    r.m7d = int16_t(int(g.below(512)) - 256);
  }
  p->mosaic_start_line = uint8_t(g.below(2));
  p->odd_field = uint8_t(g.below(2));
  p->oam_addr = uint8_t(g.next());
  p->oam_high = uint8_t(g.below(2));
  p->oam_second = uint8_t(g.below(2));
  if (g.chance(10)) p->render_flags |= kPpuRenderNoSpriteLimits;
  if (g.chance(15)) {
    const int count = 1 + int(g.below(4));
    scene->extra_pixels.assign(size_t(count) * 40 * 40, 0);
    for (uint16_t &px : scene->extra_pixels) px = uint16_t(g.chance(60) ? (0x8000 | g.next()) : g.next() & 0x7FFF);
    scene->extras.clear();
    for (int k = 0; k < count; k++) {
      PpuExtraObject o{};
      o.x = int(g.below(300)) - 30;
      o.y = int(g.below(240)) - 20;
      o.width = uint16_t(1 + g.below(40));
      o.height = uint16_t(1 + g.below(40));
      o.stride = 40;
      o.priority = uint8_t(g.below(4));
      o.math = uint8_t(g.below(2));
      o.depth_key = int8_t(g.below(128));
      o.order_key = 1 + g.below(3);
      o.pixels = &scene->extra_pixels[size_t(k) * 40 * 40];
      scene->extras.push_back(o);
    }
    PpuSetExtraObjects(p, scene->extras.data(), uint32_t(scene->extras.size()));
  }
}

TEST(ComposeDifferential, RandomStatesDrawTheSameRows) {
  constexpr int kStates = 3000;
  constexpr int kLinesPerState = 12;
  Ppu *state = ppu_init();
  Ppu *a = static_cast<Ppu *>(std::malloc(sizeof(Ppu)));
  Ppu *b = static_cast<Ppu *>(std::malloc(sizeof(Ppu)));
  std::vector<uint32_t> fa(256 * 240), fb(256 * 240);
  Rng g{0x9E3779B97F4A7C15ull};
  int failures = 0;
  int per_layer_lines = 0;
  for (int st = 0; st < kStates && failures < 5; st++) {
    RandomScene scene;
    random_state(state, g, &scene);
    for (int k = 0; k < kLinesPerState; k++) {
      const int line = 1 + int(g.below(239));
      std::memcpy(a, state, sizeof(Ppu));
      std::memcpy(b, state, sizeof(Ppu));
      a->pixels = fa.data();
      b->pixels = fb.data();
      a->pitch = b->pitch = 256 * 4;
      a->render_flags &= ~kPpuRenderPerLayer;
      b->render_flags |= kPpuRenderPerLayer;
      PpuDrawVisibleLine(a, line, 1, 0);
      PpuDrawVisibleLine(b, line, 1, 0);
      if (!(b->r.inidisp & 0x80) && !PpuComposeUsesWholeLine(b)) per_layer_lines++;
      const uint32_t *ra = &fa[size_t(line - 1) * 256], *rb = &fb[size_t(line - 1) * 256];
      for (int x = 0; x < 256; x++) {
        if (ra[x] == rb[x]) continue;
        ADD_FAILURE() << "state " << st << " line " << line << " column " << x << ": whole-line " << std::hex
                      << ra[x] << ", per-layer " << rb[x] << std::dec << " (bgmode " << int(state->r.bgmode)
                      << ", cgwsel " << int(state->r.cgwsel) << ", cgadsub " << int(state->r.cgadsub)
                      << ", mosaic " << int(state->r.mosaic) << ")";
        failures++;
        break;
      }
    }
  }
  // Most lines must really have been composed from the layer buffers.
  EXPECT_GT(per_layer_lines, kStates * kLinesPerState / 2);
  std::free(a);
  std::free(b);
  ppu_free(state);
}

}  // namespace
}  // namespace ppuscene
