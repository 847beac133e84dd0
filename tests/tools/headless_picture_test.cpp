// The capture at the console's resolution under both frame drivers: our test
// ROMs draw pictures whose every pixel follows from their registers, tables
// and the console's rules, so each capture is compared with the picture
// derived here (the same pictures the reference machine showed for these
// ROMs at 60 frames).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/driver/beam_frame_driver.h"
#include "runtime/driver/beam_test_machine.h"
#include "runtime/driver/generic_frame_driver.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"
#include "rom_pictures.h"
#include "tools/snes_headless/headless_picture.h"

namespace {

enum class Driver { kGeneric, kBeam };

std::string driver_name(const ::testing::TestParamInfo<Driver> &p) {
  return p.param == Driver::kGeneric ? "Generic" : "Beam";
}

using rompictures::Rgb;
using rompictures::xrgb;

Rgb bgr15(uint16_t c) { return {c & 31, (c >> 5) & 31, (c >> 10) & 31}; }

// Colour math on 5-bit channels: add (saturating) or subtract (floor 0),
// optionally halved.
Rgb math(Rgb a, Rgb b, bool subtract, bool half) {
  auto one = [&](int x, int y) {
    int v = subtract ? x - y : x + y;
    if (v < 0) v = 0;
    if (half) v >>= 1;
    return v > 31 ? 31 : v;
  };
  return {one(a.r, b.r), one(a.g, b.g), one(a.b, b.b)};
}

class Capture : public beamtest::BeamMachine, public ::testing::WithParamInterface<Driver> {
 protected:
  void TearDown() override {
    snes_generic_frame_driver_reset();
    BeamMachine::TearDown();
  }

  // Runs the ROM for `frames` frames and captures the last `kept` drawn.
  void run(const char *rom, int frames, int kept = 2) {
    if (GetParam() == Driver::kBeam) {
      info_ = beamtest::game_info();
    } else {
      info_ = *snes_generic_frame_driver_game_info("capture");
      snes_generic_frame_driver_reset();
    }
    boot(rom, &info_);
    for (int f = 0; f < frames; f++) {
      const bool keep = f + kept >= frames;
      if (keep) picture_.field_begins(g_ppu);
      RtlRunFrame(0);
      if (keep) picture_.bind(g_ppu);
      g_rtl_game_info->draw_ppu_frame();
      if (keep) picture_.take(g_ppu);
    }
  }

  // Pixels that differ from `expect`(x, y), with the first few reported.
  int mismatches(const std::function<uint32_t(int, int)> &expect) {
    int bad = 0;
    for (int y = 0; y < picture_.height(); y++) {
      for (int x = 0; x < picture_.width(); x++) {
        const uint32_t got = picture_.pixels()[size_t(y) * picture_.width() + x] & 0xFFFFFF;
        const uint32_t want = expect(x, y);
        if (got != want && bad++ < 5) ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex << got
                                                    << " wanted " << want;
      }
    }
    return bad;
  }

  HeadlessPicture picture_;
};

TEST_P(Capture, HdmaFixedColourGradientLandsOnItsLines) {
  run("ppu_hdma_coldata", 60);
  ASSERT_EQ(picture_.width(), 256);
  ASSERT_EQ(picture_.height(), 224);
  EXPECT_EQ(mismatches([&](int, int y) { return rompictures::hdma_coldata_row(y); }), 0);
}

// The 8-bpp background at the scroll its frame counter gives, on a 32 x 32
// map (wrapping at 256 lines) and a 32 x 64 one.
TEST_P(Capture, EightBppBackgroundScrollsWithItsFrameCounter) {
  for (const int rows : {32, 64}) {
    SCOPED_TRACE(rows);
    run(rows == 32 ? "ppu_fade8_map32" : "ppu_fade8_map64", 60);
    ASSERT_EQ(picture_.width(), 256);
    ASSERT_EQ(picture_.height(), 224);
    const int f = int(g_ram[0x20] | g_ram[0x21] << 8);
    ASSERT_GE(f, 30) << "brightness reaches 15 at 30 frames";
    const int hofs = 3 * f, vofs = 5 * f;
    auto colour = [](int i) { return xrgb({i & 31, (i >> 3) & 31, 31 - (i & 31)}); };
    EXPECT_EQ(mismatches([&](int x, int y) {
                // Line y + 1 shows BG row y + 1 + VOFS.
                const int bx = (x + hofs) & 255, by = (y + 1 + vofs) & (8 * rows - 1);
                const int tr = by >> 3, tc = bx >> 3;
                int tile = (tr + 3 * tc) & 15;
                if (tr >= 32) tile = (tile + 8) & 15;
                return colour(16 * tile + (((bx & 7) + 2 * (by & 7)) & 15));
              }),
              0);
  }
}

using rompictures::mode5_pixel;

TEST_P(Capture, ModeFiveIsFiveHundredTwelveWide) {
  run("ppu_hires5", 60);
  ASSERT_EQ(picture_.width(), 512);
  ASSERT_EQ(picture_.height(), 224);
  EXPECT_EQ(mismatches([&](int k, int y) { return mode5_pixel(k, y + 1); }), 0);
}

TEST_P(Capture, InterlacedModeFiveWeavesBothFieldsIntoFourHundredFortyEightLines) {
  run("ppu_hires5_interlace", 60);
  ASSERT_EQ(picture_.width(), 512);
  ASSERT_EQ(picture_.height(), 448);
  EXPECT_EQ(mismatches([&](int k, int r) { return mode5_pixel(k, r + 2); }), 0);
}

// With no earlier field of the other parity the field's own lines stand in
// for the missing ones: each line shows twice, at its own row and the other.
TEST_P(Capture, ALoneInterlacedFieldFillsTheOtherFieldsRowsWithItsOwn) {
  run("ppu_hires5_interlace", 60, 1);
  ASSERT_EQ(picture_.width(), 512);
  ASSERT_EQ(picture_.height(), 448);
  auto at = [&](int x, int y) { return picture_.pixels()[size_t(y) * 512 + x] & 0xFFFFFF; };
  int upper = 0, lower = 0, unpaired = 0;
  for (int y = 0; y < 224; y++) {
    for (int k = 0; k < 512; k++) {
      unpaired += at(k, 2 * y) != at(k, 2 * y + 1);
      upper += at(k, 2 * y) != mode5_pixel(k, 2 * y + 2);  // the field the PPU marks odd
      lower += at(k, 2 * y) != mode5_pixel(k, 2 * y + 3);
    }
  }
  EXPECT_EQ(unpaired, 0);
  EXPECT_TRUE(upper == 0 || lower == 0) << upper << " " << lower;
}

// The program turns interlace on near the bottom of a field (the set-up
// ends there): that field was drawn as a progressive one and keeps 224
// lines; the next begins interlaced and weaves it in as its other field
// (what the reference shows on those two frames).
TEST_P(Capture, TheFieldThatTurnsInterlaceOnStaysProgressiveAndPairsWithTheNext) {
  run("ppu_hires5_interlace", 0);
  std::vector<uint32_t> switched;
  int f = 0;
  for (; f < 10 && switched.empty(); f++) {
    picture_.field_begins(g_ppu);
    RtlRunFrame(0);
    picture_.bind(g_ppu);
    g_rtl_game_info->draw_ppu_frame();
    picture_.take(g_ppu);
    if (g_ppu->r.setini & 1) {
      ASSERT_EQ(picture_.height(), 224) << "frame " << f;
      switched.assign(picture_.pixels(), picture_.pixels() + size_t(picture_.width()) * 224);
    }
  }
  ASSERT_FALSE(switched.empty()) << "interlace never came on";
  const int w = picture_.width();
  picture_.field_begins(g_ppu);
  RtlRunFrame(0);
  picture_.bind(g_ppu);
  g_rtl_game_info->draw_ppu_frame();
  picture_.take(g_ppu);
  ASSERT_EQ(picture_.height(), 448);
  ASSERT_EQ(picture_.width(), w);
  // The earlier field holds one row of each pair, the new one the other.
  int same_even = 0, same_odd = 0;
  for (int y = 0; y < 224; y++) {
    for (int x = 0; x < w; x++) {
      const uint32_t was = switched[size_t(y) * w + x];
      same_even += picture_.pixels()[size_t(2 * y) * w + x] == was;
      same_odd += picture_.pixels()[size_t(2 * y + 1) * w + x] == was;
    }
  }
  EXPECT_TRUE(same_even == 224 * w || same_odd == 224 * w) << same_even << " " << same_odd;
}

// HDMA switches BGMODE to 1 for rows 100-199: those lines have one pixel per
// column, shown twice in the 512-wide picture. In mode 1 BG2 has 4 bpp, so
// its tile 0 shows the 2-bpp rows stored there as planes 2-3 (colour 12).
TEST_P(Capture, SingleWidthLinesOfAWidePictureShowEachPixelTwice) {
  run("ppu_hires5_mixed", 60);
  ASSERT_EQ(picture_.width(), 512);
  ASSERT_EQ(picture_.height(), 224);
  const auto cgram = rompictures::mode5_cgram;
  EXPECT_EQ(mismatches([&](int k, int y) {
              const int by = y + 1;
              if (y < 100 || y >= 200) return mode5_pixel(k, by);
              const int band = (by & 255) >> 3;
              const int c = (((k >> 1) & 7) + 2 * (by & 7)) & 15;
              if (c) return cgram((band & 7) * 16 + c);
              return cgram(band >= 10 && band <= 13 ? 0 : 12);
            }),
            0);
}

// Pseudo-hi-res: the main screen's pixel takes colour math with the sub
// screen's (or the fixed colour); the sub screen's pixel takes it with the
// main screen's pixel one column to the left under that pixel's settings,
// except in the first column. CGWSEL, CGADSUB and COLDATA change by HDMA.
TEST_P(Capture, PseudoHiresSubPixelsTakeColourMathFromTheirLeftNeighbour) {
  run("ppu_pseudo_hires", 60);
  ASSERT_EQ(picture_.width(), 512);
  ASSERT_EQ(picture_.height(), 224);
  static const uint16_t kBg1[8] = {0x001F, 0x0017, 0x000F, 0x03E0, 0x02E0, 0x01E0, 0x7C00, 0x5C00};
  static const uint16_t kBg2[8] = {0x7FFF, 0x6318, 0x4A52, 0x318C, 0x03FF, 0x7FE0, 0x7C1F, 0x2108};
  EXPECT_EQ(mismatches([&](int k, int y) {
              const bool sub_operand = ((y >> 4) & 1) == 0;
              const bool subtract = y >= 112;
              const bool half = !subtract;
              const int block = y >> 2;
              const Rgb fixed{block & 31, 0, (block & ~7) & 31};
              const int x = k >> 1;
              const Rgb main = bgr15(kBg1[x & 7]);
              const Rgb sub = bgr15(kBg2[(y + 1) & 7]);
              if (k & 1) return xrgb(math(main, sub_operand ? sub : fixed, subtract, half));
              if (x == 0) return xrgb(sub);
              const Rgb left = bgr15(kBg1[(x - 1) & 7]);
              return xrgb(math(sub, sub_operand ? left : fixed, subtract, half));
            }),
            0);
}

// Sub-screen pixels of a pseudo-hi-res picture under colour math
// (ppu_hires_math.s): each follows the main screen's pixel one column to
// the left, whose column's colour window clips it and whose layer enables
// the math; the operand is that main pixel, or the fixed colour (not
// halved) where the sub screen of that column is the backdrop; the first
// column follows the backdrop outside every colour window. Colours: red R
// (BG1), blue B (BG2), grey K (backdrop), fixed F = (2, 6, 10), sprite
// green G; halved add; columns 0 and 160-220 clip to black.
TEST_P(Capture, SubPixelsOfAPseudoHiresLineFollowTheMainPixelToTheirLeft) {
  run("ppu_hires_math", 60);
  ASSERT_EQ(picture_.width(), 512);
  ASSERT_EQ(picture_.height(), 224);
  const struct {
    int row, x;
    bool sub;
    Rgb want;
    const char *why;
  } probes[] = {
      {10, 0, true, {2, 6, 31}, "first column, not clipped: B + F"},
      {10, 0, false, {0, 0, 24}, "main pixel clipped: 0 + B"},
      {10, 1, true, {20, 0, 0}, "column 0 clipped: 0 + R, not halved"},
      {10, 2, true, {10, 0, 12}, "(B + R) / 2"},
      {10, 5, true, {6, 10, 14}, "sub screen at x 4 is the backdrop: K + F, not halved"},
      {10, 9, true, {2, 2, 14}, "main at x 8 is the backdrop: (B + K) / 2"},
      {10, 105, true, {2, 2, 14}, "(B + K) / 2"},
      {52, 105, true, {0, 0, 24}, "main at x 104 is a palette-0 sprite: no math"},
      {52, 104, false, {0, 16, 0}, "the sprite itself"},
      {10, 162, true, {20, 0, 0}, "x 161 inside the clip window: 0 + R, not halved"},
      {10, 165, true, {2, 6, 10}, "clipped, sub screen at x 164 the backdrop: 0 + F"},
      {10, 162, false, {0, 0, 24}, "main pixel clipped: 0 + B"},
  };
  for (const auto &p : probes) {
    const uint32_t got = picture_.pixels()[size_t(p.row) * 512 + 2 * p.x + (p.sub ? 0 : 1)] & 0xFFFFFF;
    EXPECT_EQ(got, xrgb(p.want)) << std::hex << got << " at row " << std::dec << p.row << ", x " << p.x
                                 << (p.sub ? " (sub)" : " (main)") << ": " << p.why;
  }
}

// The sprite limits count a sprite at X = -256 (ppu_obj_range.s): after 30
// of them only two of the eight visible sprites of rows 40-47 are drawn;
// sprites at X = -200 do not count, so rows 100-107 show all eight; on rows
// 160-167 fifteen 16 x 16 ones listed after the eight visible ones take 30
// of the 34 tiles, fetched first, leaving the last four visible ones.
TEST_P(Capture, ASpriteAtMinus256CountsTowardTheSpriteAndTileLimits) {
  run("ppu_obj_range", 60);
  ASSERT_EQ(picture_.width(), 256);
  ASSERT_EQ(picture_.height(), 224);
  const uint32_t white = xrgb({31, 31, 31});
  auto at = [&](int x, int y) { return picture_.pixels()[size_t(y) * 256 + x] & 0xFFFFFF; };
  for (int k = 0; k < 8; k++) {
    const int x = 10 + 20 * k;
    for (int y : {40, 47}) EXPECT_EQ(at(x + 3, y), k < 2 ? white : 0u) << "row " << y << ", sprite " << 30 + k;
    for (int y : {100, 107}) EXPECT_EQ(at(x + 3, y), white) << "row " << y << ", sprite " << 68 + k;
    for (int y : {160, 167}) EXPECT_EQ(at(x + 3, y), k >= 4 ? white : 0u) << "row " << y << ", sprite " << 76 + k;
  }
  EXPECT_EQ(at(13, 39), 0u);
  EXPECT_EQ(at(13, 48), 0u);
}

INSTANTIATE_TEST_SUITE_P(BothDrivers, Capture, ::testing::Values(Driver::kGeneric, Driver::kBeam), driver_name);

}  // namespace
