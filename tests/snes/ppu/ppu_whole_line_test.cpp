// Whole-line renderer: brightness, colour math corners, direct colour,
// priorities and the double-width surface, checked on single pixels.
#include <gtest/gtest.h>

#include "ppu_test_support.h"
#include "snes/ppu/ppu_hires_m7.h"
#include "snes/ppu/ppu_internal.h"

namespace ppuscene {
namespace {

// One line drawn into a 256-pixel row; returns the row.
std::vector<uint32_t> draw_line(Ppu *ppu, int n) {
  std::vector<uint32_t> rows(256 * 2, 0xDEADBEEF);
  PpuBeginDrawing(ppu, rows.data() - size_t(n - 1) * 256, 256 * 4, 0);
  ppu_runLine(ppu, n);
  PpuBeginDrawing(ppu, nullptr, 0, 0);
  rows.resize(256);
  return rows;
}

uint32_t rgb8(int r, int g, int b) { return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }

// Full brightness: the 5-bit channel c spread to 8 bits.
uint32_t full(int r, int g, int b) {
  auto e = [](int c) { return c * 8 + c / 4; };
  return rgb8(e(r), e(g), e(b));
}

TEST(PpuWholeLine, BrightnessFormulaEqualsTheTables) {
  PpuHolder h;
  for (unsigned b = 0; b < 16; b++) {
    h.ppu->r.inidisp = uint8_t(b);
    ppu_updateBrightnessTables(h.ppu);
    for (unsigned c = 0; c < 32; c++) {
      SCOPED_TRACE(testing::Message() << "b=" << b << " c=" << c);
      EXPECT_EQ(ppu_bright_channel(c, b), h.ppu->bright_full[c]);
    }
    for (unsigned c = 32; c < 63; c++) EXPECT_EQ(h.ppu->bright_full[c], h.ppu->bright_full[31]);
    for (unsigned j = 0; j < 64; j++) EXPECT_EQ(h.ppu->bright_half[j], h.ppu->bright_full[j >> 1]);
  }
  // Anchors: full brightness spreads c to c * 8 + c / 4, level 0 is black.
  for (unsigned c = 0; c < 32; c++) {
    EXPECT_EQ(ppu_bright_channel(c, 15), c * 8 + c / 4);
    EXPECT_EQ(ppu_bright_channel(c, 0), 0);
  }
}

TEST(PpuWholeLine, DrawnPixelsFollowTheBrightnessFormula) {
  PpuHolder h;
  Builder b{h.ppu};
  for (unsigned level = 0; level < 16; level++) {
    b.w(0x00, uint8_t(level));
    for (int c = 0; c < 32; c++) {
      b.color(0, bgr(c, 31 - c, c / 2));
      const auto row = draw_line(h.ppu, 10);
      EXPECT_EQ(row[77], uint32_t(ppu_bright_channel(unsigned(c), level)) << 16 |
                             uint32_t(ppu_bright_channel(unsigned(31 - c), level)) << 8 |
                             ppu_bright_channel(unsigned(c / 2), level));
    }
  }
}

TEST(PpuWholeLine, DirectColourInMode3) {
  PpuHolder h;
  Builder b{h.ppu};
  b.w(0x05, 0x03);
  b.w(0x0B, 0x02);
  uint8_t px[64];
  for (int i = 0; i < 64; i++) px[i] = 0xFF;
  b.tile(0x2000 + 32, 8, px);
  b.vram_word(0x0000, uint16_t(1 | 7 << 10));  // tile 1, palette 7
  b.w(0x30, 0x01);
  b.w(0x2C, 0x01);
  b.w(0x00, 0x0F);
  draw_line(h.ppu, 1);
  uint8_t red, green, blue;
  EXPECT_EQ(ppu_resolve_pixel(h.ppu, 3, 1, 0, &red, &green, &blue), 0);
  EXPECT_EQ(red, 30);
  EXPECT_EQ(green, 30);
  EXPECT_EQ(blue, 28);
}

TEST(PpuWholeLine, TilePriorityDecidesWhichCandidateTakesThePixel) {
  PpuHolder h;
  Builder b{h.ppu};
  b.w(0x05, 0x01);
  b.w(0x07, 0x04);
  b.w(0x08, 0x08);
  b.w(0x0B, 0x22);
  uint8_t px[64];
  boxed(1, 1, px);
  b.tile(0x2010, 4, px);
  b.color(1, bgr(31, 0, 0));
  b.color(17, bgr(0, 31, 0));
  b.vram_word(0x0400, 1);                     // BG1 tile, priority 0
  b.vram_word(0x0800, uint16_t(1 | 1 << 10 | 1 << 13));  // BG2 tile, palette 1, priority 1
  b.w(0x2C, 0x03);
  b.w(0x00, 0x0F);
  const auto row = draw_line(h.ppu, 1);
  uint8_t red, green, blue;
  EXPECT_EQ(ppu_resolve_pixel(h.ppu, 2, 1, 0, &red, &green, &blue), 1);  // BG2 high beats BG1 low
  EXPECT_EQ(row[2], full(0, 31, 0));
  b.vram_word(0x0400, uint16_t(1 | 1 << 13));
  EXPECT_EQ(draw_line(h.ppu, 1)[2], full(31, 0, 0));
}

TEST(PpuWholeLine, Mode0LayersHaveTheirOwnPaletteSections) {
  PpuHolder h;
  Builder b{h.ppu};
  b.w(0x05, 0x00);
  b.w(0x09, 0x0C);
  b.w(0x0C, 0x03);
  uint8_t px[64];
  for (int i = 0; i < 64; i++) px[i] = 2;
  b.tile(0x3008, 2, px);
  b.vram_word(0x0C00, uint16_t(1 | 1 << 10));  // BG3 tile 1, palette 1
  b.color(70, bgr(5, 10, 20));
  b.w(0x2C, 0x04);
  b.w(0x00, 0x0F);
  EXPECT_EQ(draw_line(h.ppu, 1)[0], full(5, 10, 20));
}

// Main screen: BG1 solid colour (10, 20, 30); sub screen: BG2 either solid
// (4, 4, 4) or absent; fixed colour (2, 2, 2).
class PpuMath : public ::testing::Test {
 protected:
  void SetUp() override {
    b.w(0x05, 0x01);
    b.w(0x07, 0x04);
    b.w(0x08, 0x08);
    b.w(0x0B, 0x22);
    uint8_t px[64];
    boxed(1, 1, px);
    b.tile(0x2010, 4, px);
    b.color(0, bgr(31, 31, 31));
    b.color(1, bgr(10, 20, 30));
    b.color(17, bgr(4, 4, 4));
    for (int i = 0; i < 1024; i++) b.vram_word(uint16_t(0x0400 + i), 1);
    b.w(0x32, 0xE2);
    b.w(0x2C, 0x01);
    b.w(0x00, 0x0F);
  }
  void sub_layer(bool on) {
    for (int i = 0; i < 32; i++) b.vram_word(uint16_t(0x0800 + i), on ? uint16_t(1 | 1 << 10) : 0);
    b.w(0x2D, 0x02);
  }
  uint32_t pixel(int x) { return draw_line(h.ppu, 1)[size_t(x)]; }
  PpuHolder h;
  Builder b{h.ppu};
};

TEST_F(PpuMath, ClipInsideWindowShowsOperandUnhalved) {
  sub_layer(true);
  b.w(0x25, 0x20);
  b.w(0x26, 100);
  b.w(0x27, 150);
  b.w(0x30, 0x82);  // clip to black inside the colour window, add the sub screen
  b.w(0x31, 0x41);  // add, half, BG1
  EXPECT_EQ(pixel(120), full(4, 4, 4));    // black + sub, not halved
  EXPECT_EQ(pixel(50), full(7, 12, 17));   // (main + sub) / 2 outside
  b.w(0x31, 0xC1);                         // subtract, half
  EXPECT_EQ(pixel(120), full(0, 0, 0));
  EXPECT_EQ(pixel(50), full(3, 8, 13));
}

TEST_F(PpuMath, EmptySubScreenUsesFixedColourWithoutHalving) {
  sub_layer(false);
  b.w(0x30, 0x02);
  b.w(0x31, 0x41);
  EXPECT_EQ(pixel(10), full(12, 22, 31));  // 10+2, 20+2, 30+2 clamped
  b.w(0x31, 0xC1);
  EXPECT_EQ(pixel(10), full(8, 18, 28));
  // Without the sub screen bit the fixed colour is halved with the main colour.
  b.w(0x30, 0x00);
  b.w(0x31, 0x41);
  EXPECT_EQ(pixel(10), full(6, 11, 16));
}

TEST_F(PpuMath, MathWindowAndLayerSelection) {
  sub_layer(true);
  b.w(0x30, 0x32);  // math never
  b.w(0x31, 0x01);
  EXPECT_EQ(pixel(10), full(10, 20, 30));
  b.w(0x30, 0x02);
  b.w(0x31, 0x02);  // only BG2 takes part: BG1 pixels unchanged
  EXPECT_EQ(pixel(10), full(10, 20, 30));
  b.w(0x31, 0x01);
  EXPECT_EQ(pixel(10), full(14, 24, 31));
}

// On a double-width line the sub screen's pixel takes colour math too: its
// operand is the main screen's pixel one column to the left, under that
// pixel's math settings; the first column has no neighbour and keeps its
// pixel as it is.
TEST_F(PpuMath, DoubleWidthSubPixelsTakeMathFromTheMainPixelToTheirLeft) {
  sub_layer(true);
  b.w(0x23, 0x02);  // BG1 window 1 on: columns 100-255
  b.w(0x26, 100);
  b.w(0x27, 255);
  b.w(0x2E, 0x01);  // ... masks BG1 on the main screen: the backdrop shows, without math
  b.w(0x33, 0x08);  // pseudo-hi-res
  b.w(0x30, 0x02);  // math with the sub screen
  b.w(0x31, 0x41);  // add, half, BG1
  std::vector<uint32_t> surface(256 * 4, 0), frame(256 * 4, 0);
  ASSERT_TRUE(PpuBindHiresSurface(h.ppu, surface.data(), 256 * 4));
  PpuBeginDrawing(h.ppu, frame.data(), 256 * 4, 0);
  ppu_runLine(h.ppu, 0);
  ppu_runLine(h.ppu, 1);
  EXPECT_EQ(frame[0], full(7, 12, 17));       // (main + sub) / 2
  EXPECT_EQ(frame[100], full(31, 31, 31));    // the backdrop takes no math
  EXPECT_EQ(surface[0], full(4, 4, 4));       // first column: as it is
  EXPECT_EQ(surface[1], full(7, 12, 17));     // (sub + main of column 0) / 2
  EXPECT_EQ(surface[100], full(7, 12, 17));   // left neighbour 99 is BG1
  EXPECT_EQ(surface[101], full(4, 4, 4));     // left neighbour 100 is the backdrop
  b.w(0x30, 0x00);                            // math with the fixed colour (2, 2, 2)
  ppu_runLine(h.ppu, 1);
  EXPECT_EQ(surface[1], full(3, 3, 3));
  EXPECT_EQ(surface[101], full(4, 4, 4));
  PpuBindHiresSurface(h.ppu, nullptr, 0);
}

TEST(PpuWholeLine, Mode5SendsSubScreenToTheDoubleWidthSurface) {
  PpuHolder h;
  Builder b{h.ppu};
  b.w(0x05, 0x05);
  b.w(0x0B, 0x02);
  // Character 1: columns alternate colours 1 and 2, so even and odd BG
  // pixels differ; the map's 16-wide tile uses characters 1 and 2.
  uint8_t px[64];
  for (int i = 0; i < 64; i++) px[i] = uint8_t(1 + (i & 1));
  b.tile(0x2010, 4, px);
  b.tile(0x2020, 4, px);
  b.vram_word(0x0000, 1);
  b.color(1, bgr(31, 0, 0));
  b.color(2, bgr(0, 0, 31));
  b.w(0x2C, 0x01);
  b.w(0x2D, 0x01);
  b.w(0x00, 0x0F);
  std::vector<uint32_t> surface(256 * 8, 0xDEADBEEF);
  h.ppu->hires_surface = surface.data();
  h.ppu->hires_surface_pitch = 256 * 4;
  std::vector<uint32_t> frame(256 * 8, 0);
  PpuBeginDrawing(h.ppu, frame.data(), 256 * 4, 0);
  ppu_runLine(h.ppu, 0);
  ppu_runLine(h.ppu, 1);
  ppu_runLine(h.ppu, 2);
  EXPECT_EQ(frame[256 + 0], full(0, 0, 31));    // main: odd BG pixel
  EXPECT_EQ(surface[256 + 0], full(31, 0, 0));  // sub: even BG pixel
  EXPECT_EQ(h.ppu->hires_lines[2], 1);
  EXPECT_EQ(h.ppu->hires_frame, 1);
  EXPECT_EQ(surface[256 * 3], 0xDEADBEEFu);  // lines not drawn stay untouched
}

TEST(PpuWholeLine, ForcedBlankIsBlackButStillEvaluatesNothing) {
  PpuHolder h;
  Builder b{h.ppu};
  b.color(0, bgr(31, 31, 31));
  b.w(0x00, 0x8F);
  EXPECT_EQ(draw_line(h.ppu, 3)[100], 0u);
  EXPECT_EQ(h.ppu->line_has_objects, 0);
}

// Side space: BG1 of solid tiles whose colour follows the tile column.
class PpuSideSpace : public ::testing::Test {
 protected:
  void SetUp() override {
    b.w(0x05, 0x01);
    b.w(0x07, 0x04);
    b.w(0x0B, 0x02);
    uint8_t px[64];
    for (int t = 0; t < 16; t++) {
      const int k = t % 15 + 1;
      for (int i = 0; i < 64; i++) px[i] = uint8_t(k);
      b.tile(uint16_t(0x2000 + (t + 1) * 16), 4, px);
      b.color(uint8_t(k), bgr(k * 2, 31 - k, k));
    }
    b.color(0, bgr(1, 2, 3));
    for (int c = 0; c < 32; c++) b.vram_word(uint16_t(0x0400 + c), uint16_t(1 + (c & 15)));
    b.w(0x2C, 0x11);
    b.w(0x00, 0x0F);
    Ppu *p = h.ppu;
    p->side_max = 32;
    p->extent_left = p->extent_right = 32;
    p->side_left = p->side_right = 16;
  }
  // BG1's colour at BG x (32-tile map, no scroll).
  uint32_t bg_at(int bx) const {
    const int k = (((bx & 255) >> 3) & 15) % 15 + 1;
    return full(k * 2, 31 - k, k);
  }
  std::vector<uint32_t> line1() {
    std::vector<uint32_t> row(320, 0xDEADBEEF);
    PpuBeginDrawing(h.ppu, row.data(), 320 * 4, 0);
    ppu_runLine(h.ppu, 0);
    ppu_runLine(h.ppu, 1);
    PpuBeginDrawing(h.ppu, nullptr, 0, 0);
    return row;
  }
  PpuHolder h;
  Builder b{h.ppu};
};

TEST_F(PpuSideSpace, LineCoversItsSideSpaceAtTheExtentOffset) {
  const auto row = line1();
  EXPECT_EQ(row[15], 0xDEADBEEFu);  // column -17: outside the line's side space
  EXPECT_EQ(row[16], bg_at(-16));
  EXPECT_EQ(row[32], bg_at(0));
  EXPECT_EQ(row[303], bg_at(271));
  EXPECT_EQ(row[304], 0xDEADBEEFu);
}

TEST_F(PpuSideSpace, SideSpaceBeyondTheExtentsStaysInTheRow) {
  h.ppu->side_left = 40;  // more than extent_left: only the 32 columns of the row are drawn
  h.ppu->side_right = 300;
  std::vector<uint32_t> buf(8 + 320 + 8, 0xDEADBEEF);
  PpuBeginDrawing(h.ppu, buf.data() + 8, 320 * 4, 0);
  ppu_runLine(h.ppu, 0);
  ppu_runLine(h.ppu, 1);
  PpuBeginDrawing(h.ppu, nullptr, 0, 0);
  for (int i = 0; i < 8; i++) {
    EXPECT_EQ(buf[size_t(i)], 0xDEADBEEFu);
    EXPECT_EQ(buf[8 + 320 + size_t(i)], 0xDEADBEEFu);
  }
  EXPECT_EQ(buf[8], bg_at(-32));
  EXPECT_EQ(buf[8 + 319], bg_at(287));
}

TEST_F(PpuSideSpace, SpritesReachIntoTheSideSpace) {
  b.w(0x01, 0x02);
  uint8_t px[64];
  boxed(1, 1, px);
  b.tile(0x4000, 4, px);
  b.color(129, bgr(31, 31, 31));
  for (int i = 0; i < 128; i++) b.sprite(i, 0, 240, 0, 0, false);
  b.sprite(0, 500, 0, 0, 0x30, false);  // 9-bit X 500: column -12
  b.sprite(1, 264, 0, 0, 0x30, false);  // 9-bit X 264 is below 256 + 16: column 264
  b.oam_upload();
  const auto row = line1();
  EXPECT_EQ(row[32 - 12], full(31, 31, 31));
  EXPECT_EQ(row[32 - 13], bg_at(-13));
  EXPECT_EQ(row[32 + 264], full(31, 31, 31));
}

TEST_F(PpuSideSpace, AnchorBandPinsTheOuterParts) {
  Ppu *p = h.ppu;
  p->anchor_band_top[0][0] = 0;
  p->anchor_band_bottom[0][0] = 10;
  p->anchor_band_x0[0][0] = 64;
  p->anchor_band_x1[0][0] = 192;
  const auto row = line1();
  auto at = [&](int x) { return row[size_t(32 + x)]; };
  EXPECT_EQ(at(-16), bg_at(0));   // left of 48 reads x + 16
  EXPECT_EQ(at(47), bg_at(63));
  EXPECT_EQ(at(50), full(1, 2, 3));  // [48, 64) is empty: backdrop
  EXPECT_EQ(at(100), bg_at(100));
  EXPECT_EQ(at(200), full(1, 2, 3));  // [192, 208) is empty
  EXPECT_EQ(at(220), bg_at(204));     // from 208 on reads x - 16
  // With its window enabled on the main screen the layer is not remapped.
  p->r.tmw = 0x01;
  EXPECT_EQ(line1()[32 + 50], bg_at(50));
}

// The per-pixel path (taken under a mosaic enable bit) and the tile-row path
// must agree when the mosaic size is 1.
TEST(PpuWholeLine, PerPixelPathMatchesTileRowPath) {
  PpuHolder h;
  Builder b{h.ppu};
  b.w(0x05, 0x31);  // mode 1, BG1 and BG2 with 16x16 tiles
  b.w(0x07, 0x04 | 3);
  b.w(0x08, 0x08 | 1);
  b.w(0x09, 0x0C);
  b.w(0x0B, 0x22);
  b.w(0x0C, 0x03);
  uint8_t px[64];
  for (int t = 0; t < 48; t++) {
    glyph(char('0' + t % 10), uint8_t(1 + t % 7), uint8_t(t % 3), px);
    b.tile(uint16_t(0x2000 + t * 16), 4, px);
    b.tile(uint16_t(0x3000 + t * 8), 2, px);
  }
  for (int i = 0; i < 256; i++) b.color(uint8_t(i), uint16_t(i * 0x0421 + i * 7));
  for (int i = 0; i < 4096; i++) b.vram_word(uint16_t(0x0400 + i), uint16_t((i * 37) & 0xFFFF));
  b.w2(0x0D, 0x123);
  b.w2(0x0E, 0x2F1);
  b.w2(0x0F, 0x3F7);
  b.w2(0x11, 0x011);
  b.w2(0x12, 0x1FF);
  b.w(0x2C, 0x07);
  b.w(0x00, 0x0F);
  for (int math = 0; math < 2; math++) {
    SCOPED_TRACE(math ? "with the sub screen" : "main screen only");
    if (math) {  // layers on both screens: decoded once, merged twice
      b.w(0x2D, 0x06);
      b.w(0x30, 0x02);
      b.w(0x31, 0x43);
    }
    b.w(0x06, 0x00);
    const auto plain = render(h.ppu);
    b.w(0x06, 0x0F);
    const auto per_pixel = render(h.ppu);
    EXPECT_EQ(plain, per_pixel);
  }
}

}  // namespace
}  // namespace ppuscene
