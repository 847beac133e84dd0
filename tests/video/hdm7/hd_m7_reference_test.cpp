// The CPU reference of the HD mode-7 sample drawing on small hand-built
// frames: where samples land, which texel they take, and how the console's
// layers, colour math, brightness and overlay are put together again.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "snes/hd/snes_hd_frame.h"
#include "video/hdm7/hd_m7_reference.h"

namespace {

// Texel (tx, ty) of the fixture picture has colour index 1 + (ty mod 8) x 8 +
// (tx mod 8) (every map cell names tile 0); tile 1 is all index 100, so a map
// pointing at tile 1 shows.
std::vector<uint16_t> fixture_vram() {
  std::vector<uint16_t> vram(kSnesHdVramWords, 0);
  for (uint32_t i = 0; i < 64; ++i) vram[i] |= uint16_t((1 + i) << 8);
  for (uint32_t i = 64; i < 128; ++i) vram[i] |= uint16_t(100 << 8);
  return vram;
}

// Palette entry i is the 15-bit colour i, so red carries i mod 32, green i / 32.
uint32_t palette_rgb(uint32_t i) { return hd_m7_bright_rgb(i & 31, (i >> 5) & 31, (i >> 10) & 31, 15); }

std::unique_ptr<SnesHdLine> register_line(uint32_t y, int32_t x_step) {
  auto l = std::make_unique<SnesHdLine>();
  *l = SnesHdLine{};
  l->kind = kSnesHdLineFixedAffine;
  l->brightness = 15;
  l->area_start = -1000;
  l->area_end = 1000;
  l->fixed[0] = 0;
  l->fixed[1] = int32_t(y) * 256;
  l->fixed[2] = x_step;
  l->fixed[3] = 0;
  l->fixed[4] = 0;
  l->fixed[5] = 256;
  for (uint32_t i = 0; i < 256; ++i) l->palette[i] = uint16_t(i);
  for (uint32_t x = 0; x < kSnesHdMaxWidth; ++x) {
    l->layer_mask[x] = kSnesHdMaskBg1Main;
    l->native[x] = 0x123456;
  }
  return l;
}

struct FrameOwner {
  SnesHdFrame *f;
  explicit FrameOwner(SnesHdFrame *frame) : f(frame) {}
  ~FrameOwner() { SnesHdFrameDestroy(f); }
};

// A sealed frame of `lines` copies of `proto`, the line number advancing the
// Y origin by one texel per line.
std::unique_ptr<FrameOwner> make_frame(uint32_t width, uint32_t lines, const SnesHdLine &proto,
                                       const std::vector<uint8_t> &map = {}, uint32_t map_w = 0,
                                       uint32_t map_h = 0) {
  auto owner = std::make_unique<FrameOwner>(SnesHdFrameCreate(width, lines));
  const std::vector<uint16_t> vram = fixture_vram();
  EXPECT_EQ(SnesHdFrameAddPicture(owner->f, vram.data()), 0);
  if (!map.empty()) EXPECT_EQ(SnesHdFrameAddTilemap(owner->f, map.data(), map_w, map_h), 0);
  auto line = std::make_unique<SnesHdLine>(proto);
  for (uint32_t y = 0; y < lines; ++y) {
    line->fixed[1] = proto.fixed[1] + int32_t(y) * 256;
    EXPECT_TRUE(SnesHdFrameSetLine(owner->f, y, line.get()));
  }
  EXPECT_TRUE(SnesHdFrameSeal(owner->f));
  return owner;
}

std::vector<uint32_t> draw(const SnesHdFrame *f, uint32_t scale, uint32_t w, uint32_t h,
                           const HdM7Planes &planes = {}) {
  std::vector<uint32_t> px(size_t(w) * h, 0xDEADBEEF);
  EXPECT_TRUE(hd_m7_draw_reference(f, scale, 1, planes, HdM7Target{px.data(), w, w, h}));
  return px;
}

TEST(HdM7Reference, ScaleOneIsTheNativePicture) {
  auto proto = register_line(0, 256);
  auto fr = make_frame(8, 4, *proto);
  std::vector<uint32_t> native(8 * 4);
  for (uint32_t i = 0; i < native.size(); ++i) native[i] = 0xAB000000u | (i * 0x010203u);
  HdM7Planes planes;
  planes.native = native.data();
  planes.native_pitch = 8 * 4;
  const auto px = draw(fr->f, 1, 8, 4, planes);
  for (uint32_t i = 0; i < native.size(); ++i) EXPECT_EQ(px[i], 0xFF000000u | (native[i] & 0xFFFFFF)) << i;
  // Without caller planes the line records' pixels are shown.
  const auto own = draw(fr->f, 1, 8, 4);
  for (uint32_t v : own) EXPECT_EQ(v, 0xFF123456u);
}

TEST(HdM7Reference, SamplesTakeTheirOwnTexels) {
  // One texel per native pixel (step 256) and a zoom of two (step 128): at
  // scale s, sample p across lies at texel p x step / (256 s); down, every
  // line adds one texel, split over its s sample rows.
  struct Case {
    int32_t step;
    uint32_t scale;
  };
  for (const Case c : {Case{256, 2}, Case{256, 3}, Case{128, 2}, Case{128, 4}, Case{512, 2}}) {
    auto proto = register_line(0, c.step);
    auto fr = make_frame(4, 3, *proto);
    const uint32_t w = 4 * c.scale, h = 3 * c.scale;
    const auto px = draw(fr->f, c.scale, w, h);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const uint32_t tx = x * uint32_t(c.step) / (256 * c.scale), ty = y / c.scale;
        EXPECT_EQ(px[y * w + x], palette_rgb(1 + (ty % 8) * 8 + tx % 8))
            << "step " << c.step << " scale " << c.scale << " at " << x << "," << y;
      }
  }
}

TEST(HdM7Reference, ZeroStepKeepsOneColumn) {
  auto proto = register_line(0, 0);
  proto->fixed[0] = 3 * 256 + 200;
  auto fr = make_frame(6, 1, *proto);
  const auto px = draw(fr->f, 4, 24, 4);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 24; ++x) EXPECT_EQ(px[y * 24 + x], palette_rgb(1 + 3 + (y / 4) * 8)) << x << "," << y;
}

TEST(HdM7Reference, RegisterTexelRoundsTowardMinusInfinity) {
  struct Case {
    int64_t origin, step, line_step, x;
    uint32_t sx, sy, scale;
    int64_t texel;
  };
  const Case cases[] = {
      {0, 256, 0, 5, 0, 0, 1, 5},
      {0, 256, 0, 5, 1, 0, 2, 5},     // half a texel further
      {128, 256, 0, 5, 1, 0, 2, 6},   // crosses into the next texel
      {-1, 256, 0, 0, 0, 0, 2, -1},   // just left of 0
      {0, -256, 0, 1, 0, 0, 2, -1},   // negative step
      {0, -256, 0, 1, 1, 0, 2, -2},   // further left at the sub-sample
      {0, 0, 256, 7, 0, 1, 2, 0},     // half a line down stays
      {0, 0, 256, 7, 0, 3, 4, 0},
      {128, 0, 256, 7, 0, 1, 2, 1},
      {-300, 100, -256, 2, 1, 1, 2, -1},   // q = -100: -1 + floor((156*2 + 100 - 256) / 512)
      {-300, 100, -1024, 2, 1, 1, 2, -3},  // -1 + floor((312 + 100 - 1024) / 512)
  };
  for (const Case &c : cases)
    EXPECT_EQ(hd_m7_register_texel(c.origin, c.step, c.line_step, c.x, c.sx, c.sy, c.scale), c.texel)
        << c.origin << " " << c.step << " " << c.x << " " << c.sx << "/" << c.scale;
}

TEST(HdM7Reference, OutsideTheMapAndTheArea) {
  // The camera starts 2 texels left of the map: columns 0 and 1 lie outside.
  struct Case {
    uint8_t m7sel;
    uint32_t column0, column1;  // texels -2 and -1
  };
  const Case cases[] = {
      {0x00, palette_rgb(100), palette_rgb(100)},      // wrapped to map cell 127: tile 1
      {0x80, palette_rgb(0), palette_rgb(0)},          // transparent: the backdrop
      {0xC0, palette_rgb(1 + 6), palette_rgb(1 + 7)},  // tile 0 instead of the map's tile 1
  };
  for (const Case &c : cases) {
    auto proto = register_line(0, 256);
    proto->fixed[0] = -2 * 256;
    proto->m7sel = c.m7sel;
    // Map cell 127 (where texels -2 and -1 wrap to) names tile 1.
    auto fr = make_frame(4, 1, *proto);
    fr->f->pictures[0]->vram[127] = uint16_t((fr->f->pictures[0]->vram[127] & 0xFF00) | 1);
    const auto px = draw(fr->f, 2, 8, 2);
    EXPECT_EQ(px[0], c.column0) << int(c.m7sel);
    EXPECT_EQ(px[3], c.column1) << int(c.m7sel);
    EXPECT_EQ(px[4], palette_rgb(1)) << int(c.m7sel);  // texel 0: cell 0, tile 0
  }
  // Columns beyond the layer's limits are black.
  auto proto = register_line(0, 256);
  proto->area_start = 1;
  proto->area_end = 3;
  auto fr = make_frame(4, 1, *proto);
  const auto px = draw(fr->f, 2, 8, 2);
  EXPECT_EQ(px[0], 0xFF000000u);
  EXPECT_EQ(px[2], palette_rgb(1 + 1));
  EXPECT_EQ(px[5], palette_rgb(1 + 2));
  EXPECT_EQ(px[6], 0xFF000000u);
}

TEST(HdM7Reference, LargeTileMapReplacesThePicturesMap) {
  // A 2 x 2 cell map shifted by one cell: texels 0..7 read cell 1 (tile 1),
  // 8..15 cell 0 (tile 0), then the map repeats.
  const std::vector<uint8_t> map = {0, 1, 1, 0};
  for (uint8_t m7sel : {uint8_t(0x00), uint8_t(0x80)}) {
    auto proto = register_line(0, 256);
    proto->tilemap = 1;
    proto->tilemap_origin[0] = 8;
    proto->fixed[0] = -8 * 256;
    proto->m7sel = m7sel;
    auto fr = make_frame(32, 1, *proto, map, 2, 2);
    const auto px = draw(fr->f, 2, 64, 2);
    for (uint32_t x = 0; x < 32; ++x) {
      const int t = int(x) - 8;
      uint32_t want;
      if (t < 0 && m7sel == 0x80)
        want = palette_rgb(0);  // outside, transparent: the map does not apply
      else
        want = (((t + 8) >> 3) & 1) ? palette_rgb(100) : palette_rgb(1 + (t & 7));
      EXPECT_EQ(px[2 * x], want) << "m7sel " << int(m7sel) << " column " << x;
    }
  }
}

TEST(HdM7Reference, NativeFlagAndOverlay) {
  auto proto = register_line(0, 256);
  proto->native_flags[1] = 1;
  proto->overlay[2] = 0x80204060;  // premultiplied, half cover
  auto fr = make_frame(4, 1, *proto);
  const auto px = draw(fr->f, 2, 8, 2);
  EXPECT_EQ(px[2], 0xFF123456u);
  EXPECT_EQ(px[3], 0xFF123456u);
  const uint32_t under = palette_rgb(1 + 2);
  auto blend = [](uint32_t o, uint32_t t) { return std::min<uint32_t>(255, (o * 127 + t * 255 + 127) / 255); };
  const uint32_t want = 0xFF000000u | blend((under >> 16) & 255, 0x20) << 16 | blend((under >> 8) & 255, 0x40) << 8 |
                        blend(under & 255, 0x60);
  EXPECT_EQ(px[4], want);
  EXPECT_EQ(px[6], palette_rgb(1 + 3));
}

TEST(HdM7Reference, Brightness) {
  EXPECT_EQ(hd_m7_bright_rgb(31, 31, 31, 15), 0xFFFFFFFFu);
  EXPECT_EQ(hd_m7_bright_rgb(31, 31, 31, 0), 0xFF000000u);
  EXPECT_EQ(hd_m7_bright_rgb(16, 1, 0, 15), 0xFF840800u);
  // l = (2 x 31 x 7 + 15) / 30 = 14 -> 0x73
  EXPECT_EQ(hd_m7_bright_rgb(31, 0, 0, 7), 0xFF730000u);
}

// One mode-7 pixel of texel index 1 + 2 = 3 (palette colour 3: red 3) over
// colour-math settings; the object, where shown, has colour red 20.
TEST(HdM7Reference, ColourMathTable) {
  constexpr uint16_t kFixed = 5 | (7 << 5);
  struct Case {
    const char *what;
    uint8_t mask, cgwsel, cgadsub;
    uint32_t obj;
    uint32_t r, g;  // 5-bit result
  };
  const Case cases[] = {
      {"plain main", kSnesHdMaskBg1Main, 0x00, 0x00, 0, 3, 0},
      {"add fixed", kSnesHdMaskBg1Main, 0x00, 0x01, 0, 8, 7},
      {"add fixed, halved", kSnesHdMaskBg1Main, 0x00, 0x41, 0, 4, 3},
      {"subtract fixed clamps at 0", kSnesHdMaskBg1Main, 0x00, 0x81, 0, 0, 0},
      {"add sub screen, sub index 0: fixed, not halved", kSnesHdMaskBg1Main, 0x02, 0x41, 0, 8, 7},
      {"add sub screen of the same layer, halved", kSnesHdMaskBg1Main | kSnesHdMaskBg1Sub, 0x02, 0x41, 0, 3, 0},
      {"clip everywhere, no math", kSnesHdMaskBg1Main, 0xC0, 0x00, 0, 0, 0},
      {"clip everywhere, add fixed, not halved", kSnesHdMaskBg1Main, 0xC0, 0x41, 0, 5, 7},
      {"prevent math everywhere", kSnesHdMaskBg1Main, 0x30, 0x01, 0, 3, 0},
      {"prevent outside the window, outside", kSnesHdMaskBg1Main, 0x10, 0x01, 0, 3, 0},
      {"prevent outside the window, inside", kSnesHdMaskBg1Main | kSnesHdMaskColorWindow, 0x10, 0x01, 0, 8, 7},
      {"layer bit of another layer", kSnesHdMaskBg1Main, 0x00, 0x02, 0, 3, 0},
      {"backdrop math", 0, 0x00, 0x20, 0, 5, 7},
      {"object above the plane", kSnesHdMaskBg1Main | kSnesHdMaskObjMain, 0x00, 0x00, 0x6400 + 9, 20, 0},
      {"object below the plane", kSnesHdMaskBg1Main | kSnesHdMaskObjMain, 0x00, 0x00, 0x4400 + 9, 3, 0},
      {"object math by its own layer bit", kSnesHdMaskBg1Main | kSnesHdMaskObjMain, 0x00, 0x10, 0x6400 + 9, 25, 7},
      {"layer-6 object never blends", kSnesHdMaskBg1Main | kSnesHdMaskObjMain, 0x00, 0x7F, 0x6600 + 9, 20, 0},
  };
  for (const Case &c : cases) {
    auto proto = register_line(0, 256);
    proto->fixed[0] = 2 * 256;
    proto->fixed_color = kFixed;
    proto->cgwsel = c.cgwsel;
    proto->cgadsub = c.cgadsub;
    proto->layer_mask[0] = c.mask;
    proto->sprite_pixels[0] = uint16_t(c.obj);
    proto->sprite_colors[0] = 20;
    auto fr = make_frame(1, 1, *proto);
    const auto px = draw(fr->f, 2, 2, 2);
    EXPECT_EQ(px[0], hd_m7_bright_rgb(c.r, c.g, 0, 15)) << c.what;
  }
}

TEST(HdM7Reference, SecondLayerAndDirectColour) {
  // Texel index with bit 7: the second layer at priority 9 beats the plane.
  auto proto = register_line(0, 256);
  proto->fixed[0] = 2 * 256;
  proto->mode_flags = 2;
  proto->layer_mask[0] = kSnesHdMaskBg2Main;
  auto fr = make_frame(1, 1, *proto);
  fr->f->pictures[0]->vram[2] = uint16_t((0x80 | 5) << 8);
  auto px = draw(fr->f, 2, 2, 2);
  EXPECT_EQ(px[0], palette_rgb(5));
  // Direct colour: index 0xFF gives red 7 << 2, green 7 << 2, blue 3 << 3.
  proto->mode_flags = 1;
  proto->layer_mask[0] = kSnesHdMaskBg1Main;
  auto fr2 = make_frame(1, 1, *proto);
  fr2->f->pictures[0]->vram[2] = 0xFF00;
  px = draw(fr2->f, 2, 2, 2);
  EXPECT_EQ(px[0], hd_m7_bright_rgb(28, 28, 24, 15));
}

// The same camera as register_line, given as a free affine line per frame
// line: origin Y moves one texel down across each line.
std::unique_ptr<FrameOwner> make_affine_frame(uint32_t width, uint32_t lines, double x_origin, double x_step) {
  auto owner = std::make_unique<FrameOwner>(SnesHdFrameCreate(width, lines));
  const std::vector<uint16_t> vram = fixture_vram();
  EXPECT_EQ(SnesHdFrameAddPicture(owner->f, vram.data()), 0);
  auto line = register_line(0, 0);
  line->kind = kSnesHdLineAffine;
  for (uint32_t y = 0; y < lines; ++y) {
    const double a[8] = {x_origin, 256.0 * y, x_step, 0, 0, 256.0, 0, 0};
    for (int k = 0; k < 8; ++k) line->affine[k] = a[k];
    EXPECT_TRUE(SnesHdFrameSetLine(owner->f, y, line.get()));
  }
  EXPECT_TRUE(SnesHdFrameSeal(owner->f));
  return owner;
}

TEST(HdM7Reference, AffineLinesMatchTheRegisterPath) {
  // Cameras that both paths state exactly must give the same samples.
  struct Case {
    int32_t origin, step;
    uint32_t scale;
  };
  for (const Case c : {Case{0, 256, 2}, Case{0, 128, 3}, Case{-640, 96, 4}, Case{300, -200, 2}, Case{0, 0, 4}}) {
    auto reg = register_line(0, c.step);
    reg->fixed[0] = c.origin;
    auto rf = make_frame(6, 3, *reg);
    auto af = make_affine_frame(6, 3, c.origin, c.step);
    const uint32_t w = 6 * c.scale, h = 3 * c.scale;
    const auto want = draw(rf->f, c.scale, w, h);
    const auto got = draw(af->f, c.scale, w, h);
    for (uint32_t i = 0; i < want.size(); ++i)
      ASSERT_EQ(got[i], want[i]) << "origin " << c.origin << " step " << c.step << " scale " << c.scale << " pixel "
                                 << i;
  }
}

TEST(HdM7Reference, AffineSampleOnATexelEdgeIsExact) {
  // Step 0.4 texel: at scale 2 sample 5 lies at 2.5 x 0.4 = 1.0 exactly. The
  // 16-bit fractions of columns 2 (0.8) and 3 (1.2) put it just short of 1;
  // the double-precision evaluation lands on texel 1.
  auto fr = make_affine_frame(4, 1, 0.0, 102.4);
  const auto px = draw(fr->f, 2, 8, 2);
  const uint32_t texel[8] = {0, 0, 0, 0, 0, 1, 1, 1};
  for (uint32_t x = 0; x < 8; ++x) EXPECT_EQ(px[x], palette_rgb(1 + texel[x])) << x;
  EXPECT_EQ(hd_m7_canonical(2.5 * 102.4 / 256.0), 1.0);
  EXPECT_EQ(hd_m7_canonical(0.75), 0.75);
  EXPECT_EQ(hd_m7_canonical(-3.0000000000000004), -3.0);
}

TEST(HdM7Reference, ResolveRoundsTheMeanOfEachBlock) {
  const uint32_t src[8] = {0x000300, 0x00000A, 0x010000, 0x0300FF, 0x000003, 0x010000, 0x01FF00, 0x0003FF};
  // Row 0: pixels (0,0) (1,0) | (2,0) (3,0); row 1 likewise.
  uint32_t dst[2] = {0, 0};
  ASSERT_TRUE(hd_m7_resolve(HdM7Target{const_cast<uint32_t *>(src), 4, 4, 2}, 2, HdM7Target{dst, 2, 2, 1}));
  // Block 0: 0x000300 0x00000A 0x000003 0x010000: sums r 1, g 3, b 13 give
  // 0 (0.25 rounds down), 1 (0.75 up), 3.
  EXPECT_EQ(dst[0], 0xFF000103u);
  // Block 1: 0x010000 0x0300FF 0x01FF00 0x0003FF: sums r 5, g 258, b 510
  // give 1, 65 (64.5 rounds up), 128 (127.5 up).
  EXPECT_EQ(dst[1], 0xFF014180u);
  EXPECT_FALSE(hd_m7_resolve(HdM7Target{const_cast<uint32_t *>(src), 4, 4, 2}, 3, HdM7Target{dst, 2, 2, 1}));
}

TEST(HdM7Reference, SampledOutputIsTheMeanOfItsSamples) {
  // Sampling 2 of a zoomed camera: the samples of the 2x raster, averaged.
  auto proto = register_line(0, 128);
  auto fr = make_frame(4, 2, *proto);
  std::vector<uint32_t> samples(16 * 4), sampled(8 * 2);
  ASSERT_TRUE(hd_m7_draw_reference(fr->f, 4, 2, {}, HdM7Target{samples.data(), 16, 16, 4}));
  ASSERT_TRUE(hd_m7_resolve(HdM7Target{samples.data(), 16, 16, 4}, 2, HdM7Target{sampled.data(), 8, 8, 2}));
  // The sample rows of a 16 x 4 output over the 16 x 8 raster are 2, 3, 6, 7
  // (lines 0, 0, 1, 1); across, sample p shows texel p / 8.
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 8; ++x) EXPECT_EQ(sampled[y * 8 + x], palette_rgb(1 + y * 8 + x / 4)) << x << "," << y;
}

TEST(HdM7Reference, RefusesBadInputs) {
  auto proto = register_line(0, 256);
  auto fr = make_frame(2, 1, *proto);
  std::vector<uint32_t> px(16);
  EXPECT_FALSE(hd_m7_draw_reference(fr->f, 0, 1, {}, HdM7Target{px.data(), 4, 4, 2}));
  EXPECT_FALSE(hd_m7_draw_reference(fr->f, 2, 1, {}, HdM7Target{px.data(), 4, 0, 2}));
  HdM7Planes narrow;
  narrow.native = px.data();
  narrow.native_pitch = 4;
  EXPECT_FALSE(hd_m7_draw_reference(fr->f, 2, 1, narrow, HdM7Target{px.data(), 4, 4, 2}));
  SnesHdFrame *unsealed = SnesHdFrameCreate(2, 1);
  EXPECT_FALSE(hd_m7_draw_reference(unsealed, 2, 1, {}, HdM7Target{px.data(), 4, 4, 2}));
  SnesHdFrameDestroy(unsealed);
}

} // namespace
