// The HD post effects on small frames: untouched frames when nothing is
// active, each parameter against answers worked out by hand or by the
// float64 reference in hd_fx_reference.py (which also checks that none of
// them sits on a rounding edge), and the banded worker threads against the
// single-thread run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "video/hd/hd_fx.h"

namespace {

using Pattern = std::function<uint32_t(int, int)>;

uint32_t rgb(int r, int g, int b) { return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }

std::vector<uint32_t> make(int w, int h, const Pattern &fn) {
  std::vector<uint32_t> px(size_t(w) * h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) px[size_t(y) * w + x] = fn(x, y);
  return px;
}

// The fixtures of hd_fx_reference.py.
uint32_t scene(int x, int y) {
  return rgb((x / 4) % 2 == 0 ? 255 : 0, (x * 7 + y * 3) % 256, 10 <= x && x < 20 && 8 <= y && y < 24 ? 200 : 16);
}
uint32_t bright_square(int x, int y) { return 12 <= x && x < 20 && 12 <= y && y < 20 ? 0xFFFFFF : 0; }
uint32_t red_patch(int x, int y) { return 4 <= x && x < 8 && 4 <= y && y < 8 ? 0xFF0000 : 0; }

class HdFxApply : public ::testing::Test {
 protected:
  void SetUp() override { HdFx_Defaults(HdFx_Params()); }
  void TearDown() override { HdFx_Defaults(HdFx_Params()); }
  static void set(const char *name, float value) { ASSERT_TRUE(HdFx_Set(HdFx_Params(), name, value)) << name; }
};

TEST_F(HdFxApply, DefaultsAndTinyFramesLeaveThePictureAlone) {
  std::mt19937 rng(7);
  std::vector<uint32_t> px(64 * 48);
  for (uint32_t &p : px) p = rng();
  const std::vector<uint32_t> before = px;
  EXPECT_FALSE(HdFx_Active());
  HdFx_Apply(px.data(), 64, 48, 64, nullptr, 0);
  EXPECT_EQ(px, before);  // even the top bytes survive

  set("vignette", 1);
  set("saturation", 0);
  ASSERT_TRUE(HdFx_Active());
  HdFx_Apply(px.data(), 15, 48, 64, nullptr, 0);
  EXPECT_EQ(px, before) << "15 columns";
  HdFx_Apply(px.data(), 64, 15, 64, nullptr, 0);
  EXPECT_EQ(px, before) << "15 rows";
}

// Colour-only effects on the flat colour (200, 100, 50); every expected
// value is worked out by hand from the integer steps (the 0.5 saturation
// rows need the shifts to floor negative values).
TEST_F(HdFxApply, SaturationAndContrastPerPixel) {
  struct Case {
    const char *name;
    float value;
    uint32_t want;
  } const cases[] = {
      {"saturation", 0, 0x757575},    // l = (100*183 + 50*19 + 200*54) >> 8 = 117
      {"saturation", 2, 0xFF5300},    // 117 + 2*(c - 117): 283, 83, -17, clamped
      {"saturation", 0.5f, 0x9E6C53}, // 117 + 41, 117 + (-2176 >> 8 = -9), 117 + (-8576 >> 8 = -34)
      {"contrast", 2, 0xFF4800},      // 2*(c - 128) + 128: 272, 72, -28, clamped
      {"contrast", 0.5f, 0xA47259},   // 128 + 36, 128 + (-3584 >> 8 = -14), 128 + (-9984 >> 8 = -39)
  };
  for (const Case &c : cases) {
    HdFx_Defaults(HdFx_Params());
    set(c.name, c.value);
    std::vector<uint32_t> px = make(32, 32, [](int, int) { return 0xAAC86432u; });
    HdFx_Apply(px.data(), 32, 32, 32, nullptr, 0);
    for (size_t i = 0; i < px.size(); i++)
      ASSERT_EQ(px[i], c.want) << c.name << " " << c.value << " at pixel " << i;
  }
}

// Vignette 1 on a 64x32 flat frame: R^2 = 32^2 + 16^2 = 1280, so the factor
// is 1.2 * 2^32 / 1280 and a pixel at squared distance r2 keeps
// 65536 - (factor * r2 >> 16) of 65536.
TEST_F(HdFxApply, VignetteDarkensTowardsTheCorners) {
  set("vignette", 1);
  std::vector<uint32_t> px = make(64, 32, [](int, int) { return rgb(200, 100, 50); });
  HdFx_Apply(px.data(), 64, 32, 64, nullptr, 0);
  struct Probe {
    int x, y;
    uint32_t want;
  } const probes[] = {
      {32, 16, 0xC86432},  // the centre keeps everything
      {32, 0, 0x984C26},   // r2 = 256: keeps 49808/65536
      {0, 16, 0x080402},   // r2 = 1024: keeps 2622/65536
      {0, 0, 0x000000},    // r2 = R^2: 1 - 1.2 clamps to black
      {63, 31, 0x000000},
  };
  for (const Probe &p : probes) EXPECT_EQ(px[size_t(p.y) * 64 + p.x], p.want) << p.x << "," << p.y;
}

struct RowWant {
  int y;
  uint32_t px[32];
};

void expect_rows(const std::vector<uint32_t> &px, const std::vector<RowWant> &rows, const char *what) {
  for (const RowWant &r : rows)
    for (int x = 0; x < 32; x++)
      ASSERT_EQ(px[size_t(r.y) * 32 + x], r.px[x]) << what << " row " << r.y << " column " << x;
}

// Answers from hd_fx_reference.py.
TEST_F(HdFxApply, TiltShiftBlursOutsideTheFocusBand) {
  set("tiltshift", 1);
  set("focus_center", 0.5f);
  set("focus_width", 0.125f);
  const std::vector<uint32_t> before = make(32, 32, scene);
  std::vector<uint32_t> px = before;
  HdFx_Apply(px.data(), 32, 32, 32, nullptr, 0);
  // Rows 12..20 lie within focus_width of focus_center.
  for (int y = 12; y <= 20; y++)
    for (int x = 0; x < 32; x++) ASSERT_EQ(px[size_t(y) * 32 + x], before[size_t(y) * 32 + x]) << x << "," << y;
  // Row 0 is the blur itself, row 6 a quarter of the way to it.
  expect_rows(px, {
      {0, {0x953215, 0x933215, 0x8F3416, 0x8B3717, 0x883A19, 0x873D1A, 0x88401C, 0x89441E, 0x8A4A20, 0x894F22, 0x865524, 0x825C26, 0x7E6228, 0x7C6929, 0x7C7029, 0x7D7729, 0x807E29, 0x828528, 0x828C26, 0x7F9325, 0x7B9923, 0x779F20, 0x74A51E, 0x73AB1C, 0x74B11A, 0x75B518, 0x76B816, 0x75BB15, 0x72BD13, 0x6FC012, 0x6BC211, 0x69C311}},
      {6, {0xE41B12, 0xE42012, 0xE32612, 0xE22C13, 0x223214, 0x213814, 0x223E15, 0x224416, 0xE14B17, 0xE15218, 0xE05819, 0xDF5F1A, 0x1F661A, 0x1F6D1B, 0x1F741B, 0x1F7B1B, 0xDF821B, 0xDF891A, 0xDF901A, 0xDF9719, 0x1E9E18, 0x1DA417, 0x1DAB16, 0x1CB215, 0xDCB814, 0xDCBE13, 0xDCC412, 0xDCCA12, 0x1CD011, 0x1BD611, 0x1ADC10, 0x1AE110}},
      {31, {0xA56D14, 0xA46E14, 0xA07115, 0x9D7515, 0x727917, 0x717C18, 0x72801A, 0x73841B, 0x9C8A1D, 0x9B901F, 0x999620, 0x969C22, 0x69A224, 0x68A824, 0x68AC24, 0x68B024, 0x94B224, 0x96B424, 0x96B422, 0x93B321, 0x67B21F, 0x63B01D, 0x61AD1B, 0x60A81A, 0x8A7918, 0x8B7416, 0x8B7215, 0x8B6F14, 0x5F6C12, 0x5D6911, 0x596610, 0x586510}},
  }, "tiltshift 1");

  set("tiltshift", 0.5f);
  px = before;
  HdFx_Apply(px.data(), 32, 32, 32, nullptr, 0);
  expect_rows(px, {
      {0, {0xCA1912, 0xC91C12, 0xC72113, 0xC52613, 0x442B14, 0x433015, 0x443516, 0x443A17, 0xC44118, 0xC44719, 0xC24D1A, 0xC0541B, 0x3F5B1C, 0x3E621C, 0x3E691C, 0x3E701C, 0xBF771C, 0xC07E1C, 0xC0851B, 0xBF8C1A, 0x3D9219, 0x3B9918, 0x3A9F17, 0x39A616, 0xB9AC15, 0xBAB214, 0xBAB713, 0xBABC12, 0x39C011, 0x37C511, 0x35CA10, 0x34CE10}},
  }, "tiltshift 0.5");
}

TEST_F(HdFxApply, BloomGlowsAroundBrightAndEmissivePixels) {
  set("bloom", 1);
  set("bloom_threshold", 0.5f);
  std::vector<uint32_t> px = make(32, 32, bright_square);
  HdFx_Apply(px.data(), 32, 32, 32, nullptr, 0);
  expect_rows(px, {
      {10, {0x0B0B0B, 0x0B0B0B, 0x0D0D0D, 0x0F0F0F, 0x111111, 0x121212, 0x131313, 0x141414, 0x151515, 0x161616, 0x181818, 0x1A1A1A, 0x1C1C1C, 0x1D1D1D, 0x1E1E1E, 0x1F1F1F, 0x1F1F1F, 0x1E1E1E, 0x1D1D1D, 0x1C1C1C, 0x1A1A1A, 0x191919, 0x171717, 0x151515, 0x141414, 0x131313, 0x121212, 0x111111, 0x0F0F0F, 0x0E0E0E, 0x0C0C0C, 0x0B0B0B}},
      {16, {0x0E0E0E, 0x0F0F0F, 0x111111, 0x131313, 0x151515, 0x171717, 0x191919, 0x1A1A1A, 0x1B1B1B, 0x1D1D1D, 0x1F1F1F, 0x222222, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0x222222, 0x1F1F1F, 0x1D1D1D, 0x1B1B1B, 0x1A1A1A, 0x191919, 0x171717, 0x161616, 0x141414, 0x111111, 0x0F0F0F, 0x0E0E0E}},
  }, "bloom 1");

  // A black frame glows only from its emissive map.
  set("bloom", 2);
  px = make(32, 32, [](int, int) { return 0u; });
  const std::vector<uint32_t> emissive = make(32, 32, red_patch);
  HdFx_Apply(px.data(), 32, 32, 32, emissive.data(), 32);
  expect_rows(px, {
      {5, {0x280000, 0x260000, 0x260000, 0x240000, 0x240000, 0x220000, 0x220000, 0x200000, 0x1E0000, 0x1C0000, 0x180000, 0x140000, 0x120000, 0x100000, 0x0E0000, 0x0C0000, 0x0A0000, 0x080000, 0x080000, 0x060000, 0x040000, 0x020000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000}},
      {12, {0x160000, 0x140000, 0x140000, 0x140000, 0x140000, 0x120000, 0x120000, 0x100000, 0x100000, 0x0E0000, 0x0C0000, 0x0A0000, 0x0A0000, 0x080000, 0x080000, 0x060000, 0x060000, 0x040000, 0x040000, 0x020000, 0x020000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000}},
  }, "bloom 2 emissive");
}

// Columns in pairs of black and white: shrinking by 4 averages every block
// to an even 0.5 grey (127 once packed), shrinking by 2 keeps the stripes.
TEST_F(HdFxApply, WideFramesShrinkByFourNarrowerOnesByTwo) {
  set("tiltshift", 1);
  for (int width : {1024, 1023}) {
    std::vector<uint32_t> px = make(width, 16, [](int x, int) { return (x / 2) % 2 ? 0xFFFFFFu : 0u; });
    HdFx_Apply(px.data(), width, 16, width, nullptr, 0);
    int grey = 0;
    for (int x = 0; x < width; x++) grey += px[x] == rgb(127, 127, 127);
    if (width == 1024) EXPECT_EQ(grey, width);
    else EXPECT_LT(grey, width / 2);
  }
}

// Every effect at once, with an emissive map and a padded pitch, both at the
// factor-2 and factor-4 sizes: the seven worker threads write exactly what
// one thread does, and nothing past each row's width.
TEST_F(HdFxApply, WorkerBandsMatchTheSingleThreadRun) {
  set("tiltshift", 0.8f);
  set("bloom", 1.5f);
  set("bloom_threshold", 0.4f);
  set("vignette", 0.6f);
  set("contrast", 1.3f);
  set("saturation", 1.4f);
  std::mt19937 rng(11);
  for (int w : {256, 1024}) {
    const int h = w * 7 / 8, pitch = w + 5;
    std::vector<uint32_t> src(size_t(pitch) * h), em(size_t(w) * h);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < pitch; x++)
        src[size_t(y) * pitch + x] = x < w ? rgb((x * 3 + y) & 255, (y * 5) & 255, rng() & 255) : 0xDEADBEEF;
    for (uint32_t &p : em) p = (rng() & 7) == 0 ? 0x00FF8000 : 0;
    std::vector<uint32_t> threaded = src, inline_run = src;
    HdFx_Apply(threaded.data(), w, h, pitch, em.data(), w);
    hdfx_detail::ApplyInline(inline_run.data(), w, h, pitch, em.data(), w);
    ASSERT_EQ(threaded, inline_run) << w;
    EXPECT_NE(threaded, src);
    for (int y = 0; y < h; y++)
      for (int x = w; x < pitch; x++) ASSERT_EQ(threaded[size_t(y) * pitch + x], 0xDEADBEEFu);
  }
}

}  // namespace
