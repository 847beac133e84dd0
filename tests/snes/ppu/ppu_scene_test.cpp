// The scene corpus: each scene is built through the register ports, drawn
// line by line and compared with a golden picture that was reviewed by eye.
#include <gtest/gtest.h>

#include <cmath>

#include "ppu_test_support.h"

namespace ppuscene {
namespace {

// VRAM layout shared by the scenes (word addresses).
constexpr uint16_t kMap1 = 0x0400, kMap2 = 0x0800, kMap3 = 0x0C00, kMap4 = 0x1000;
constexpr uint16_t kChr12 = 0x2000, kChr34 = 0x3000, kObjBase = 0x4000;

// Map entry: tile, palette, priority, flips.
constexpr uint16_t entry(int tile, int pal = 0, int prio = 0, bool hf = false, bool vf = false) {
  return uint16_t((tile & 0x3FF) | (pal & 7) << 10 | (prio & 1) << 13 | (hf ? 0x4000 : 0) | (vf ? 0x8000 : 0));
}

// Fills a rectangle of a 32x32 map (tile columns x0..x1-1, rows y0..y1-1).
void map_rect(Builder &b, uint16_t map, int x0, int y0, int x1, int y1,
              const std::function<uint16_t(int x, int y)> &e) {
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++) b.vram_word(uint16_t(map + y * 32 + x), e(x, y));
}

// Glyph tiles '0'.. into a character area: tile k shows glyph k in colour fg on bg.
void glyph_tiles(Builder &b, uint16_t chr, int bpp, int first, const char *chars, uint8_t fg, uint8_t bg) {
  uint8_t px[64];
  for (int i = 0; chars[i]; i++) {
    glyph(chars[i], fg, bg, px);
    b.tile(uint16_t(chr + (first + i) * bpp * 4), bpp, px);
  }
}

// A 16x16 sprite made of four 8x8 glyph tiles at tile, tile + 1, tile + 16, tile + 17.
void sprite_tiles_16(Builder &b, int tile, const char *four, uint8_t fg, uint8_t bg) {
  uint8_t px[64];
  const int offs[4] = {0, 1, 16, 17};
  for (int i = 0; i < 4; i++) {
    glyph(four[i], fg, bg, px);
    b.tile(uint16_t(kObjBase + (tile + offs[i]) * 16), 4, px);
  }
}

void sprite_palette(Builder &b, int pal, uint16_t fill, uint16_t ink) {
  b.color(uint8_t(128 + pal * 16 + 1), fill);
  b.color(uint8_t(128 + pal * 16 + 2), ink);
}

// Hides all 128 sprites (Y = 240) in the OAM shadow.
void hide_sprites(Builder &b) {
  for (int i = 0; i < 128; i++) b.sprite(i, 0, 240, 0, 0, false);
}

// Eight vertical colour bars on BG1 (mode 1, 4 bpp), palette 0 colours 1-8.
void colour_bars(Builder &b) {
  const uint16_t bars[8] = {bgr(31, 31, 31), bgr(31, 31, 0), bgr(0, 31, 31), bgr(0, 31, 0),
                            bgr(31, 0, 31), bgr(31, 0, 0),  bgr(0, 0, 31),  bgr(12, 12, 12)};
  uint8_t px[64];
  for (int c = 0; c < 8; c++) {
    b.color(uint8_t(1 + c), bars[c]);
    for (int i = 0; i < 64; i++) px[i] = uint8_t(1 + c);
    b.tile(uint16_t(kChr12 + (1 + c) * 16), 4, px);
  }
  map_rect(b, kMap1, 0, 0, 32, 32, [](int x, int) { return entry(1 + x / 4); });
}

// Pixel probes: colours worked out by hand from a scene's palette and
// registers, where layer priority or colour math decides the pixel. Probes
// sit on glyph background pixels (column 0 of every glyph is clear) so that
// the tile's colour 1 shows. The picture holds 8-bit channels; the probe
// compares their top five bits.
struct Probe {
  int x, row;
  uint16_t want;  // BGR555
  const char *why;
};

void expect_probes(const std::vector<uint32_t> &pic, std::initializer_list<Probe> probes) {
  for (const Probe &p : probes) {
    const uint32_t px = pic[size_t(p.row) * 256 + size_t(p.x)];
    const uint16_t got = bgr(int((px >> 16) & 0xFF) >> 3, int((px >> 8) & 0xFF) >> 3, int(px & 0xFF) >> 3);
    EXPECT_EQ(got, p.want) << p.why << " at (" << p.x << ", " << p.row << "): got " << (got & 31) << ","
                           << (got >> 5 & 31) << "," << (got >> 10) << " want " << (p.want & 31) << ","
                           << (p.want >> 5 & 31) << "," << (p.want >> 10);
  }
}

TEST(PpuScene, Mode0LayerPriorities) {
  PpuHolder h;
  Builder b{h.ppu};
  b.w(0x05, 0x00);
  b.w(0x07, kMap1 >> 8);
  b.w(0x08, kMap2 >> 8);
  b.w(0x09, kMap3 >> 8);
  b.w(0x0A, kMap4 >> 8);
  b.w(0x0B, 0x22);
  b.w(0x0C, 0x33);
  b.w(0x01, 0x02);  // sprites at word 0x4000, 8x8 and 16x16
  b.color(0, bgr(4, 4, 6));
  // Per layer: palette 0 dark, palette 1 (high priority tiles) light.
  const uint16_t base[4][2] = {{bgr(16, 0, 0), bgr(31, 12, 12)},
                               {bgr(0, 14, 0), bgr(12, 31, 12)},
                               {bgr(0, 0, 16), bgr(12, 12, 31)},
                               {bgr(16, 14, 0), bgr(31, 29, 10)}};
  for (int l = 0; l < 4; l++) {
    for (int p = 0; p < 2; p++) {
      b.color(uint8_t(32 * l + p * 4 + 1), base[l][p]);
      b.color(uint8_t(32 * l + p * 4 + 2), bgr(2, 2, 2));
    }
  }
  glyph_tiles(b, kChr12, 2, 1, "1234", 2, 1);
  glyph_tiles(b, kChr34, 2, 1, "1234", 2, 1);
  // BG1: vertical band x 32..127, high priority in rows 14-27.
  map_rect(b, kMap1, 4, 0, 16, 28, [](int, int y) { return entry(1, y >= 14 ? 1 : 0, y >= 14); });
  // BG2: horizontal band y 48..143, high priority in columns 20-31.
  map_rect(b, kMap2, 0, 6, 32, 18, [](int x, int) { return entry(2, x >= 20 ? 1 : 0, x >= 20); });
  // BG3: vertical band x 96..191, high priority in rows 0-6.
  map_rect(b, kMap3, 12, 0, 24, 28, [](int, int y) { return entry(3, y < 7 ? 1 : 0, y < 7); });
  // BG4: horizontal band y 112..207, high priority in columns 0-9.
  map_rect(b, kMap4, 0, 14, 32, 26, [](int x, int) { return entry(4, x < 10 ? 1 : 0, x < 10); });
  b.w2(0x0F, 4);  // BG2 scrolled 4 pixels left
  // Sprites of each priority, 16x16, where layers overlap.
  sprite_tiles_16(b, 0, "0000", 2, 1);
  sprite_tiles_16(b, 2, "1111", 2, 1);
  sprite_tiles_16(b, 4, "2222", 2, 1);
  sprite_tiles_16(b, 6, "3333", 2, 1);
  sprite_palette(b, 0, bgr(31, 31, 31), bgr(0, 0, 0));
  hide_sprites(b);
  const int pos[8][2] = {{40, 60}, {72, 60}, {104, 60}, {136, 60}, {40, 150}, {72, 150}, {104, 150}, {136, 150}};
  for (int i = 0; i < 8; i++) b.sprite(i, pos[i][0], pos[i][1], (i & 3) * 2, ((i & 3) << 4), true);
  b.oam_upload();
  b.w(0x2C, 0x1F);
  b.w(0x00, 0x0F);
  const auto pic = render(h.ppu);
  EXPECT_TRUE(matches_golden("mode0_priorities", pic, 256, 224));
  // Mode 0, front to back: OBJ3 BG1H BG2H OBJ2 BG1L BG2L OBJ1 BG3H BG4H OBJ0
  // BG3L BG4L. Probes sit on column 0 of the front layer's glyph: x = 8k,
  // or 8k + 4 for BG2 with its 4-pixel scroll. Sprites are probed on their
  // own column 0 (their fill).
  const uint16_t bg1l = base[0][0], bg1h = base[0][1], bg2l = base[1][0], bg2h = base[1][1];
  const uint16_t bg3l = base[2][0], bg3h = base[2][1], bg4l = base[3][0], white = bgr(31, 31, 31);
  expect_probes(pic, {
                         {40, 8, bg1l, "BG1 low alone"},
                         {104, 8, bg1l, "BG1 low over BG3 high"},
                         {152, 8, bg3h, "BG3 high alone"},
                         {224, 8, bgr(4, 4, 6), "backdrop"},
                         {140, 50, bg2l, "BG2 low over BG3 high"},
                         {180, 50, bg2h, "BG2 high over BG3 high"},
                         {120, 120, bg1h, "BG1 high over BG2 low and BG4 low"},
                         {204, 120, bg2h, "BG2 high over BG4 low"},
                         {40, 152, bg1h, "BG1 high over BG4 high and a priority-0 sprite"},
                         {152, 200, bg3l, "BG3 low over BG4 low"},
                         {232, 200, bg4l, "BG4 low alone"},
                         {40, 65, bg1l, "BG1 low over a priority-0 sprite"},
                         {72, 65, bg1l, "BG1 low over a priority-1 sprite"},
                         {104, 65, white, "priority-2 sprite over BG1 low"},
                         {136, 65, white, "priority-3 sprite over BG2 low"},
                         {72, 155, bg1h, "BG1 high over a priority-1 sprite"},
                         {104, 155, bg1h, "BG1 high over a priority-2 sprite"},
                         {136, 155, white, "priority-3 sprite over BG3 low"},
                     });
}

// Common mode-1 set-up: BG1/BG2 maps and characters at the shared layout.
void mode1_layout(Builder &b, uint8_t bgmode = 0x01) {
  b.w(0x05, bgmode);
  b.w(0x07, kMap1 >> 8);
  b.w(0x08, kMap2 >> 8);
  b.w(0x09, kMap3 >> 8);
  b.w(0x0B, 0x22);
  b.w(0x0C, 0x33);
  b.w(0x01, 0x02);
}

TEST(PpuScene, Mode1Bg3PriorityBit) {
  PpuHolder h;
  Builder b{h.ppu};
  mode1_layout(b);
  b.color(0, bgr(4, 4, 6));
  b.color(1, bgr(20, 0, 0));
  b.color(2, bgr(4, 0, 0));
  b.color(17, bgr(0, 20, 0));
  b.color(18, bgr(0, 4, 0));
  b.color(1 + 4, bgr(10, 10, 31));  // BG3 palette 1 (2 bpp): high priority tiles
  b.color(2 + 4, bgr(0, 0, 6));
  b.color(1 + 8, bgr(0, 0, 16));  // BG3 palette 2: low priority tiles
  b.color(2 + 8, bgr(0, 0, 6));
  glyph_tiles(b, kChr12, 4, 1, "12", 2, 1);
  glyph_tiles(b, kChr34, 2, 1, "3", 2, 1);
  // BG1 (high priority) left half, BG2 (high priority) right half.
  map_rect(b, kMap1, 0, 0, 16, 28, [](int, int) { return entry(1, 0, 1); });
  map_rect(b, kMap2, 16, 0, 32, 28, [](int, int) { return entry(2, 1, 1); });
  // BG3 across the middle: high priority in tile columns 8-23, low elsewhere.
  map_rect(b, kMap3, 0, 4, 32, 24, [](int x, int) {
    const bool hi = x >= 8 && x < 24;
    return entry(1, hi ? 1 : 2, hi);
  });
  sprite_tiles_16(b, 0, "3333", 2, 1);
  sprite_palette(b, 0, bgr(31, 31, 31), bgr(0, 0, 0));
  hide_sprites(b);
  for (int i = 0; i < 4; i++) b.sprite(i, 24 + i * 64, 40, 0, 0x30, true);   // priority 3, top half
  for (int i = 0; i < 4; i++) b.sprite(4 + i, 24 + i * 64, 150, 0, 0x30, true);  // priority 3, bottom half
  b.oam_upload();
  b.w(0x2C, 0x17);
  b.w(0x00, 0x0F);
  // Top half plain mode 1; bottom half with the BG3 priority bit.
  const auto pic = render(h.ppu, [&](int line) {
    if (line == 0) b.w(0x05, 0x01);
    if (line == 113) b.w(0x05, 0x09);
  });
  EXPECT_TRUE(matches_golden("mode1_bg3_priority", pic, 256, 224));
  // Mode 1: OBJ3 BG1H BG2H OBJ2 BG1L BG2L OBJ1 BG3H OBJ0 BG3L; with the BG3
  // priority bit (from row 112) BG3H goes in front of everything. Sprites
  // cover x 24-39, 88-103, 152-167 and 216-231 of rows 41-56 and 151-166.
  const uint16_t bg1 = bgr(20, 0, 0), bg2 = bgr(0, 20, 0), bg3h = bgr(10, 10, 31), white = bgr(31, 31, 31);
  expect_probes(pic, {
                         {64, 50, bg1, "BG1 high over BG3 high"},
                         {48, 50, bg1, "BG1 high over BG3 low"},
                         {176, 50, bg2, "BG2 high over BG3 high"},
                         {88, 46, white, "priority-3 sprite over BG1 and BG3 high"},
                         {64, 150, bg3h, "BG3 high first with the bit"},
                         {176, 150, bg3h, "BG3 high over BG2 high with the bit"},
                         {48, 150, bg1, "BG3 low stays behind BG1 with the bit"},
                         {200, 150, bg2, "BG3 low stays behind BG2 with the bit"},
                         {88, 156, bg3h, "BG3 high over a priority-3 sprite with the bit"},
                         {24, 156, white, "priority-3 sprite over BG1 where BG3 is low"},
                     });
}

TEST(PpuScene, Mode2OffsetPerTile) {
  PpuHolder h;
  Builder b{h.ppu};
  mode1_layout(b, 0x02);
  b.color(0, bgr(2, 2, 4));
  b.color(1, bgr(24, 20, 4));
  b.color(2, bgr(6, 2, 0));
  b.color(17, bgr(4, 16, 26));
  b.color(18, bgr(0, 2, 6));
  glyph_tiles(b, kChr12, 4, 1, "0123456789ABCDEF", 2, 1);
  // BG1 top part, BG2 bottom part: glyph by column.
  map_rect(b, kMap1, 0, 0, 32, 14, [](int x, int) { return entry(1 + (x & 15)); });
  map_rect(b, kMap2, 0, 14, 32, 28, [](int x, int) { return entry(1 + (x & 15), 1); });
  b.w2(0x0D, 3);  // BG1 fine scroll: columns start 3 pixels into a tile
  // BG3 row 0: horizontal offsets; row 1: vertical offsets. BG1 gets both
  // in the even columns, BG2 gets only the horizontal ones in every column.
  for (int c = 0; c < 32; c++) {
    const uint16_t hofs = uint16_t((c * 8 + 8 * (c & 3)) & 0x3F8);
    const uint16_t vofs = uint16_t(int(6 * std::sin(c * 0.7)) & 0x3FF);
    b.vram_word(uint16_t(kMap3 + c), uint16_t(hofs | (c & 1 ? 0x4000 : 0x6000)));
    b.vram_word(uint16_t(kMap3 + 32 + c), uint16_t(vofs | ((c & 1) ? 0 : 0x2000)));
  }
  b.w(0x2C, 0x03);
  b.w(0x00, 0x0F);
  EXPECT_TRUE(matches_golden("mode2_offset_per_tile", render(h.ppu), 256, 224));
}

// Four 8-bpp tiles holding the 256 colours in order (tile t: colours t*64 ..).
void colour_ramp_tiles(Builder &b, uint16_t chr) {
  uint8_t px[64];
  for (int t = 0; t < 4; t++) {
    for (int i = 0; i < 64; i++) px[i] = uint8_t(t * 64 + i);
    b.tile(uint16_t(chr + (1 + t) * 32), 8, px);
  }
}

TEST(PpuScene, Mode3EightBitsWithBg2) {
  PpuHolder h;
  Builder b{h.ppu};
  mode1_layout(b, 0x03);
  b.w(0x0B, 0x42);  // BG1 characters at 0x2000, BG2 at 0x4000
  for (int i = 0; i < 256; i++) {
    const int r = (i & 7) * 4 + 3, g = ((i >> 3) & 7) * 4 + 3, bl = (i >> 6) * 10 + 1;
    b.color(uint8_t(i), bgr(r, g, bl));
  }
  b.color(0, bgr(0, 0, 0));
  colour_ramp_tiles(b, kChr12);
  map_rect(b, kMap1, 0, 0, 32, 28, [](int x, int y) { return entry(1 + ((x + y) & 3), 0, y >= 14); });
  glyph_tiles(b, 0x4000, 4, 1, "3", 2, 0);
  b.color(0x11, bgr(31, 31, 31));
  b.color(0x12, bgr(31, 31, 31));
  // BG2 glyphs (palette 1) everywhere at high priority: in front of BG1's
  // low priority upper half, behind its high priority lower half.
  map_rect(b, kMap2, 0, 0, 32, 28, [](int x, int y) { return entry((x + y) % 3 ? 0 : 1, 1, 1); });
  b.w(0x2C, 0x03);
  b.w(0x00, 0x0F);
  EXPECT_TRUE(matches_golden("mode3_8bpp", render(h.ppu), 256, 224));
}

TEST(PpuScene, Mode3DirectColour) {
  PpuHolder h;
  Builder b{h.ppu};
  mode1_layout(b, 0x03);
  b.color(0, bgr(31, 0, 31));  // CGRAM would show magenta everywhere
  for (int i = 1; i < 256; i++) b.color(uint8_t(i), bgr(31, 0, 31));
  colour_ramp_tiles(b, kChr12);
  // Each tile row uses the palette number of its row (bits added to the colours).
  map_rect(b, kMap1, 0, 0, 32, 28, [](int x, int y) { return entry(1 + (x & 3), y & 7); });
  b.w(0x30, 0x01);
  b.w(0x2C, 0x01);
  b.w(0x00, 0x0F);
  EXPECT_TRUE(matches_golden("mode3_direct_colour", render(h.ppu), 256, 224));
}

TEST(PpuScene, Mode4EightBitsWithOffsetPerTile) {
  PpuHolder h;
  Builder b{h.ppu};
  mode1_layout(b, 0x04);
  b.w(0x0B, 0x42);
  for (int i = 0; i < 256; i++) b.color(uint8_t(i), bgr((i & 7) * 4, ((i >> 3) & 7) * 4, (i >> 6) * 10));
  colour_ramp_tiles(b, kChr12);
  map_rect(b, kMap1, 0, 0, 32, 32, [](int x, int y) { return entry(1 + ((x ^ y) & 3)); });
  // BG2 at 2 bpp: glyphs with colours 1 and 2 of palette 0.
  glyph_tiles(b, 0x4000, 2, 1, "4", 3, 0);
  map_rect(b, kMap2, 0, 20, 32, 28, [](int, int) { return entry(1, 0, 1); });
  // One offset entry per column: bit 15 chooses vertical.
  for (int c = 0; c < 32; c++) {
    const uint16_t e = (c & 1) ? uint16_t(0x8000 | 0x2000 | ((c * 3) & 0x3FF)) : uint16_t(0x2000 | ((c * 16) & 0x3F8));
    b.vram_word(uint16_t(kMap3 + c), e);
  }
  b.w(0x2C, 0x03);
  b.w(0x00, 0x0F);
  EXPECT_TRUE(matches_golden("mode4_opt", render(h.ppu), 256, 224));
}

TEST(PpuScene, Mode5HiresLayers) {
  PpuHolder h;
  Builder b{h.ppu};
  mode1_layout(b, 0x05);
  b.color(0, bgr(2, 2, 8));
  b.color(1, bgr(28, 28, 10));
  b.color(2, bgr(6, 4, 0));
  glyph_tiles(b, kChr12, 4, 0, "0123456789ABCDEF0123456789ABCDEF", 2, 1);
  // 16-pixel-wide tiles: tile t uses characters t and t + 1 side by side.
  map_rect(b, kMap1, 0, 0, 32, 32, [](int x, int y) { return entry(y < 14 ? (x * 2) & 15 : 40); });
  // BG2 (2 bpp, palette 1): '5' glyphs on cyan, showing below BG1's empty lower half.
  glyph_tiles(b, 0x3000, 2, 0, "55", 2, 1);
  b.w(0x0B, 0x32);
  b.color(5, bgr(0, 24, 24));
  b.color(6, bgr(0, 4, 4));
  map_rect(b, kMap2, 0, 0, 32, 32, [](int, int) { return entry(0, 1); });
  b.w(0x2C, 0x03);
  b.w(0x00, 0x0F);
  EXPECT_TRUE(matches_golden("mode5_hires", render(h.ppu), 256, 224));
}

TEST(PpuScene, Mode6HiresWithOffsetPerTile) {
  PpuHolder h;
  Builder b{h.ppu};
  mode1_layout(b, 0x06);
  b.color(0, bgr(2, 4, 2));
  b.color(1, bgr(30, 16, 4));
  b.color(2, bgr(6, 2, 0));
  glyph_tiles(b, kChr12, 4, 0, "6789ABCD", 2, 1);
  map_rect(b, kMap1, 0, 0, 32, 32, [](int x, int) { return entry((x * 2) & 7); });
  for (int c = 0; c < 32; c++) b.vram_word(uint16_t(kMap3 + 32 + c), uint16_t(0x2000 | ((c * 5) & 0x1F)));
  b.w(0x2C, 0x01);
  b.w(0x00, 0x0F);
  EXPECT_TRUE(matches_golden("mode6_hires_opt", render(h.ppu), 256, 224));
}

// Mode-7 picture: 8 coloured tiles with borders and a glyph, laid out in a
// checkerboard of 4x4-tile blocks; tile 0 is a plain grey tile.
void mode7_picture(Builder &b, bool borders = true) {
  uint8_t px[64];
  for (int t = 0; t < 9; t++) {
    glyph(char(t == 0 ? '0' : '0' + t), uint8_t(16 + t), uint8_t(t == 0 ? 9 : t), px);
    if (!borders) {
      for (int i = 0; i < 64; i++) px[i] = uint8_t(t == 0 ? 9 : t);
    }
    for (int i = 0; borders && i < 8; i++) {
      px[i] = 15;
      px[i * 8] = 15;
    }
    b.mode7_char(uint8_t(t), px);
  }
  const uint16_t cols[10] = {bgr(0, 0, 0),   bgr(28, 4, 4),  bgr(4, 28, 4),  bgr(4, 4, 28),  bgr(28, 28, 4),
                             bgr(4, 28, 28), bgr(28, 4, 28), bgr(20, 12, 4), bgr(12, 4, 20), bgr(12, 12, 12)};
  for (int i = 0; i < 10; i++) b.color(uint8_t(i), cols[i]);
  b.color(15, bgr(31, 31, 31));
  for (int i = 16; i < 25; i++) b.color(uint8_t(i), bgr(2, 2, 2));
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x++) b.mode7_map(x, y, uint8_t(1 + ((x / 4 + y / 4) & 7)));
}

void mode7_matrix(Builder &b, double angle, double scale, int cx, int cy, int hofs, int vofs) {
  const double c = std::cos(angle) / scale, s = std::sin(angle) / scale;
  b.w2(0x1B, uint16_t(int16_t(std::lround(c * 256))));
  b.w2(0x1C, uint16_t(int16_t(std::lround(s * 256))));
  b.w2(0x1D, uint16_t(int16_t(std::lround(-s * 256))));
  b.w2(0x1E, uint16_t(int16_t(std::lround(c * 256))));
  b.w2(0x1F, uint16_t(cx));
  b.w2(0x20, uint16_t(cy));
  b.w2(0x0D, uint16_t(hofs));
  b.w2(0x0E, uint16_t(vofs));
}

TEST(PpuScene, Mode7Rotation) {
  PpuHolder h;
  Builder b{h.ppu};
  b.w(0x05, 0x07);
  mode7_picture(b);
  mode7_matrix(b, 0.5236, 1.25, 128, 112, 0, 0);
  b.w(0x2C, 0x01);
  b.w(0x00, 0x0F);
  EXPECT_TRUE(matches_golden("mode7_rotation", render(h.ppu), 256, 224));
}

TEST(PpuScene, Mode7OutsideFieldAndFlips) {
  PpuHolder h;
  Builder b{h.ppu};
  b.w(0x05, 0x07);
  mode7_picture(b, false);
  b.color(0, bgr(0, 6, 12));
  // Zoomed out so that the 1024-pixel field shows its edges; scrolled so the
  // field's origin is on screen.
  mode7_matrix(b, 0.0, 0.5, 0, 0, -100, -40);
  b.w(0x2C, 0x01);
  b.w(0x00, 0x0F);
  // Bands: wrap, transparent outside, tile 0 outside, wrap with both flips.
  const auto pic = render(h.ppu, [&](int line) {
    if (line == 0) b.w(0x1A, 0x00);
    if (line == 57) b.w(0x1A, 0x80);
    if (line == 113) b.w(0x1A, 0xC0);
    if (line == 169) b.w(0x1A, 0x03);
  });
  EXPECT_TRUE(matches_golden("mode7_outside_flips", pic, 256, 224));
}

TEST(PpuScene, Mode7ExtbgAndDirectColour) {
  PpuHolder h;
  Builder b{h.ppu};
  b.w(0x05, 0x07);
  b.w(0x01, 0x02);
  // Characters whose colours carry bit 7 in a diagonal stripe: BG2 sees those
  // pixels at priority 1 (in front of sprites of priority 1).
  uint8_t px[64];
  for (int t = 0; t < 4; t++) {
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++) px[y * 8 + x] = uint8_t(1 + t * 8 + x / 2 + (((x + y) & 7) < 3 ? 0x80 : 0));
    b.mode7_char(uint8_t(t), px);
  }
  for (int i = 0; i < 256; i++) b.color(uint8_t(i), bgr((i & 7) * 4, (i >> 3 & 3) * 8, (i & 0x80) ? 31 : 4));
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 32; x++) b.mode7_map(x, y, uint8_t((x + y) & 3));
  mode7_matrix(b, 0.0, 2.0, 0, 0, 0, 0);
  sprite_tiles_16(b, 0, "7777", 2, 1);
  sprite_palette(b, 0, bgr(31, 31, 31), bgr(0, 0, 0));
  hide_sprites(b);
  for (int i = 0; i < 8; i++) b.sprite(i, 16 + i * 30, 20, 0, (i & 1) ? 0x10 : 0x20, true);      // prio 1 / 2
  for (int i = 0; i < 8; i++) b.sprite(8 + i, 16 + i * 30, 130, 0, (i & 1) ? 0x10 : 0x20, true);  // prio 1 / 2
  b.oam_upload();
  b.w(0x2C, 0x13);
  b.w(0x00, 0x0F);
  // Top half EXTBG with CGRAM colours; bottom half direct colour without EXTBG.
  const auto pic = render(h.ppu, [&](int line) {
    if (line == 0) {
      b.w(0x33, 0x40);
      b.w(0x30, 0x00);
    }
    if (line == 113) {
      b.w(0x33, 0x00);
      b.w(0x30, 0x01);
    }
  });
  EXPECT_TRUE(matches_golden("mode7_extbg_direct", pic, 256, 224));
}

TEST(PpuScene, BigTilesAndFlips) {
  PpuHolder h;
  Builder b{h.ppu};
  mode1_layout(b, 0x11);  // BG1 16x16 tiles
  b.color(0, bgr(3, 3, 3));
  b.color(1, bgr(26, 22, 8));
  b.color(2, bgr(4, 2, 0));
  b.color(17, bgr(8, 22, 26));
  b.color(18, bgr(0, 2, 4));
  // Characters 2, 3, 18, 19 show 1, 2, 3, 4: one 16x16 tile (tile 0 stays empty).
  uint8_t px[64];
  const char four[4] = {'1', '2', '3', '4'};
  const int at[4] = {2, 3, 18, 19};
  for (int i = 0; i < 4; i++) {
    glyph(four[i], 2, 1, px);
    b.tile(uint16_t(kChr12 + at[i] * 16), 4, px);
  }
  // BG1 upper half: four orientations of the 16x16 tile by quadrant.
  map_rect(b, kMap1, 0, 0, 16, 7, [](int x, int y) { return entry(2, 0, 0, x >= 8, y >= 4); });
  // BG2 lower half: 8x8 'F' in four orientations by column.
  glyph('F', 2, 1, px);
  b.tile(uint16_t(kChr12 + 32 * 16), 4, px);
  map_rect(b, kMap2, 0, 14, 32, 28, [](int x, int) { return entry(32, 1, 0, x & 1, x & 2); });
  b.w(0x2C, 0x03);
  b.w(0x00, 0x0F);
  EXPECT_TRUE(matches_golden("big_tiles_flips", render(h.ppu), 256, 224));
}

// A field of glyph tiles on BG1 (mode 1): glyph by column, palette 0.
void glyph_field(Builder &b) {
  mode1_layout(b);
  b.color(0, bgr(3, 3, 5));
  b.color(1, bgr(26, 20, 6));
  b.color(2, bgr(5, 3, 0));
  glyph_tiles(b, kChr12, 4, 1, "0123456789ABCDEF", 2, 1);
  map_rect(b, kMap1, 0, 0, 32, 32, [](int x, int) { return entry(1 + (x & 15)); });
}

TEST(PpuScene, WindowLogicModes) {
  PpuHolder h;
  Builder b{h.ppu};
  glyph_field(b);
  b.w(0x2C, 0x11);
  b.w(0x2E, 0x11);  // BG1 and sprites windowed on the main screen
  b.w(0x26, 40);
  b.w(0x27, 140);
  b.w(0x28, 100);
  b.w(0x29, 200);
  // Sprites masked by window 1 only: a row of 16x16 sprites in the first band.
  sprite_tiles_16(b, 0, "5555", 2, 1);
  sprite_palette(b, 0, bgr(31, 31, 31), bgr(0, 0, 0));
  hide_sprites(b);
  for (int i = 0; i < 14; i++) b.sprite(i, i * 18, 4, 0, 0x30, true);
  b.oam_upload();
  b.w(0x25, 0x02);
  b.w(0x00, 0x0F);
  // Bands of 32 lines: OR, AND, XOR, XNOR of both windows; window 1
  // inverted alone; invert bit without enable (no mask); an empty window 1
  // enabled and inverted (masks the whole line).
  const auto pic = render(h.ppu, [&](int line) {
    const int band = (line - 1) / 32;
    if (line == 0 || (line - 1) % 32) return;
    static const uint8_t sel[7] = {0x0A, 0x0A, 0x0A, 0x0A, 0x03, 0x01, 0x03};
    b.w(0x23, sel[band]);
    b.w(0x2A, uint8_t(band < 4 ? band : 0));
    if (band == 6) {
      b.w(0x26, 200);
      b.w(0x27, 100);
    }
  });
  EXPECT_TRUE(matches_golden("window_logic", pic, 256, 224));
}

// Colour math over the colour bars; `setup` picks the sub screen, `bands`
// sets each 28-line band's math registers.
TEST(PpuScene, ColourMathWithFixedColour) {
  PpuHolder h;
  Builder b{h.ppu};
  mode1_layout(b);
  colour_bars(b);
  b.color(0, bgr(8, 0, 8));
  b.w(0x2C, 0x01);
  b.w(0x32, 0x20 | 12);  // fixed colour (12, 12, 12)
  b.w(0x32, 0x40 | 12);
  b.w(0x32, 0x80 | 12);
  b.w(0x00, 0x0F);
  // Bands: none, add, add half, subtract, subtract half, backdrop only,
  // math outside the colour window only, clip to black inside the window.
  const auto pic = render(h.ppu, [&](int line) {
    if (line == 0 || (line - 1) % 28) return;
    static const uint8_t adsub[8] = {0x00, 0x01, 0x41, 0x81, 0xC1, 0x20, 0x01, 0x41};
    static const uint8_t wsel[8] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x80};
    const int band = (line - 1) / 28;
    b.w(0x31, adsub[band]);
    b.w(0x30, wsel[band]);
    b.w(0x25, 0x20);  // colour window = window 1
    b.w(0x26, 64);
    b.w(0x27, 191);
  });
  EXPECT_TRUE(matches_golden("math_fixed_colour", pic, 256, 224));
  // Bars of 32 pixels: white, yellow, ..., grey (12,12,12); fixed colour
  // (12,12,12); the colour window covers x 64-191. Row 28k+10 is in band k.
  expect_probes(pic, {
                         {16, 10, bgr(31, 31, 31), "no math"},
                         {48, 38, bgr(31, 31, 12), "yellow + 12, clamped"},
                         {240, 38, bgr(24, 24, 24), "grey + 12"},
                         {80, 66, bgr(6, 21, 21), "cyan + 12, halved"},
                         {176, 66, bgr(21, 6, 6), "red + 12, halved"},
                         {16, 94, bgr(19, 19, 19), "white - 12"},
                         {240, 94, bgr(0, 0, 0), "grey - 12"},
                         {144, 94, bgr(19, 0, 19), "magenta - 12, clamped at 0"},
                         {48, 122, bgr(9, 9, 0), "yellow - 12, halved"},
                         {208, 122, bgr(0, 0, 9), "blue - 12, halved"},
                         {112, 150, bgr(0, 31, 0), "backdrop-only math leaves BG1"},
                         {48, 178, bgr(31, 31, 0), "outside the window: no math"},
                         {80, 178, bgr(12, 31, 31), "inside the window: cyan + 12"},
                         {200, 178, bgr(0, 0, 31), "past the window's right edge: no math"},
                         {16, 206, bgr(21, 21, 21), "outside the clip window: white + 12, halved"},
                     });
}

TEST(PpuScene, ColourMathWithSubScreen) {
  PpuHolder h;
  Builder b{h.ppu};
  mode1_layout(b);
  colour_bars(b);
  b.color(0, bgr(0, 0, 0));
  // BG2 on the sub screen: blue glyph tiles with transparent gaps (colour 0).
  b.color(17, bgr(0, 8, 24));
  glyph_tiles(b, kChr12, 4, 16, "8", 1, 0);
  map_rect(b, kMap2, 0, 0, 32, 32, [](int x, int y) { return entry((x + y) & 1 ? 16 : 0, 1); });
  b.w(0x2C, 0x01);
  b.w(0x2D, 0x02);
  b.w(0x32, 0x20 | 16);  // fixed colour red 16 where the sub screen is empty
  b.w(0x00, 0x0F);
  const auto pic = render(h.ppu, [&](int line) {
    if (line == 0 || (line - 1) % 28) return;
    static const uint8_t adsub[8] = {0x01, 0x41, 0x81, 0xC1, 0x41, 0x41, 0x01, 0x00};
    static const uint8_t wsel[8] = {0x02, 0x02, 0x02, 0x02, 0x42, 0x82, 0x22, 0x02};
    const int band = (line - 1) / 28;
    b.w(0x31, adsub[band]);
    b.w(0x30, wsel[band]);
    b.w(0x25, 0x20);
    b.w(0x26, 64);
    b.w(0x27, 191);
  });
  EXPECT_TRUE(matches_golden("math_sub_screen", pic, 256, 224));
  // The sub screen is BG2: glyph '8' tiles where tile column + row is odd
  // (column 2 of the glyph is set in rows 0-6), nothing in between, where the
  // fixed colour (16,0,0) stands in and is never halved. Rows 8k+3 keep the
  // probe inside the glyph's rows; red is tile columns 20-23, grey 28-31.
  // Band k is rows 28k to 28k + 27.
  const auto col = [](int tx) { return tx * 8 + 2; };
  expect_probes(pic, {
                         {col(20), 11, bgr(31, 8, 24), "red + sub"},
                         {col(28), 11, bgr(12, 20, 31), "grey + sub, clamped"},
                         {col(21), 11, bgr(31, 0, 0), "red + fixed where the sub screen is empty"},
                         {col(29), 11, bgr(28, 12, 12), "grey + fixed"},
                         {col(21), 35, bgr(15, 4, 12), "red + sub, halved"},
                         {col(29), 35, bgr(6, 10, 18), "grey + sub, halved"},
                         {col(28), 35, bgr(28, 12, 12), "grey + fixed: no halving over an empty sub screen"},
                         {col(20), 59, bgr(31, 0, 0), "red - sub"},
                         {col(28), 59, bgr(12, 4, 0), "grey - sub"},
                         {col(29), 59, bgr(0, 12, 12), "grey - fixed"},
                         {col(28), 91, bgr(6, 2, 0), "grey - sub, halved"},
                         {col(29), 91, bgr(0, 12, 12), "grey - fixed, not halved"},
                         {col(21), 115, bgr(15, 4, 12), "inside the window, band clipped outside: red + sub, halved"},
                         {col(29), 147, bgr(6, 10, 18), "outside the window, band clipped inside: grey + sub, halved"},
                         {col(20), 171, bgr(31, 0, 0), "math prevented inside the window"},
                         {col(28), 171, bgr(12, 20, 31), "math outside the window: grey + sub"},
                         {col(28), 203, bgr(12, 12, 12), "no math"},
                     });
}

TEST(PpuScene, Mosaic) {
  PpuHolder h;
  Builder b{h.ppu};
  glyph_field(b);
  b.w(0x2C, 0x01);
  b.w(0x00, 0x0F);
  // Bands of 28 lines with mosaic sizes 1, 2, 3, 4, 6, 8, 12 and 16 on BG1.
  const auto pic = render(h.ppu, [&](int line) {
    if (line == 0 || (line - 1) % 28) return;
    static const uint8_t size[8] = {1, 2, 3, 4, 6, 8, 12, 16};
    b.w(0x06, uint8_t((size[(line - 1) / 28] - 1) << 4 | 0x01));
  });
  EXPECT_TRUE(matches_golden("mosaic", pic, 256, 224));
}

// Every OBSEL size pair: 4 x 2 panels of 128 x 112, each the top-left
// corner of a frame with one small and one large sprite.
TEST(PpuScene, SpriteSizes) {
  std::vector<uint32_t> sheet(512 * 224);
  for (int obsel = 0; obsel < 8; obsel++) {
    PpuHolder h;
    Builder b{h.ppu};
    b.w(0x05, 0x01);
    b.w(0x01, uint8_t(obsel << 5 | 0x02));
    b.color(0, bgr(4, 6, 4));
    sprite_palette(b, 0, bgr(28, 28, 8), bgr(4, 4, 0));
    sprite_palette(b, 1, bgr(8, 24, 28), bgr(0, 4, 4));
    // Characters: glyph of the 8x8 column/row position so each size shows its grid.
    uint8_t px[64];
    for (int row = 0; row < 8; row++) {
      for (int col = 0; col < 8; col++) {
        glyph(char((row * 8 + col) % 16 < 10 ? '0' + (row * 8 + col) % 16 : 'A' + (row * 8 + col) % 16 - 10), 2,
              1, px);
        b.tile(uint16_t(kObjBase + (row * 16 + col) * 16), 4, px);
      }
    }
    hide_sprites(b);
    b.sprite(0, 4, 4, 0, 0x00, false);
    b.sprite(1, 44, 8, 0, 0x02, true);
    b.oam_upload();
    b.w(0x2C, 0x10);
    b.w(0x00, 0x0F);
    const auto pic = render(h.ppu);
    const int ox = (obsel & 3) * 128, oy = (obsel >> 2) * 112;
    for (int y = 0; y < 112; y++)
      for (int x = 0; x < 128; x++) sheet[(oy + y) * 512 + ox + x] = pic[y * 256 + x];
  }
  EXPECT_TRUE(matches_golden("sprite_sizes", sheet, 512, 224));
}

TEST(PpuScene, SpritePrioritiesFlipsAndMath) {
  PpuHolder h;
  Builder b{h.ppu};
  mode1_layout(b);
  b.color(0, bgr(2, 2, 2));
  b.color(1, bgr(16, 0, 0));
  b.color(2, bgr(4, 0, 0));
  b.color(17, bgr(0, 16, 0));
  b.color(18, bgr(0, 4, 0));
  glyph_tiles(b, kChr12, 4, 1, "12", 2, 1);
  // BG1: columns of high (left half of each 64-pixel block) and low priority.
  map_rect(b, kMap1, 0, 0, 32, 14, [](int x, int) { return entry(1, 0, (x & 7) < 4); });
  map_rect(b, kMap2, 0, 14, 32, 28, [](int x, int) { return entry(2, 1, (x & 7) < 4); });
  // Sprite tiles: an asymmetric 16x16 'F' block, palettes 2 (no math) and 6 (math).
  sprite_tiles_16(b, 0, "FF01", 2, 1);
  sprite_palette(b, 2, bgr(31, 31, 31), bgr(0, 0, 0));
  sprite_palette(b, 6, bgr(31, 31, 31), bgr(0, 0, 0));
  hide_sprites(b);
  int i = 0;
  for (int prio = 0; prio < 4; prio++) {
    // Straddling a high/low priority boundary of BG1 (top) and BG2 (bottom).
    b.sprite(i++, 24 + prio * 64, 20, 0, prio << 4 | 2 << 1, true);
    b.sprite(i++, 24 + prio * 64, 130, 0, prio << 4 | 6 << 1, true);
  }
  // Flips: none, h, v, hv.
  for (int f = 0; f < 4; f++) b.sprite(i++, 24 + f * 64, 70, 0, 0x30 | 2 << 1 | f << 6, true);
  // Overlapping sprites: the lower OAM index wins whatever the priority.
  b.sprite(i++, 100, 180, 0, 0x00 | 2 << 1, true);
  b.sprite(i++, 108, 186, 0, 0x30 | 6 << 1, true);
  b.oam_upload();
  b.w(0x2C, 0x13);
  b.w(0x31, 0x10);  // add the fixed colour to sprites of palettes 4-7
  b.w(0x32, 0x80 | 31);
  b.w(0x00, 0x0F);
  const auto pic = render(h.ppu);
  EXPECT_TRUE(matches_golden("sprite_priorities", pic, 256, 224));
  // Sprites of palettes 4-7 take the fixed blue (0,0,31); 0-3 never do. Where
  // two sprites overlap the lower OAM index is the sprite pixel, even at
  // priority 0 behind BG2's low tiles while the other has priority 3.
  expect_probes(pic, {
                         {26, 75, bgr(0, 0, 0), "palette-2 ink, no math"},
                         {118, 191, bgr(0, 0, 31), "palette-6 ink + fixed blue"},
                         {112, 190, bgr(0, 16, 0), "lower OAM index at priority 0 hides the priority-3 sprite"},
                         {116, 198, bgr(31, 31, 31), "priority-3 palette-6 fill + blue, clamped, past the overlap"},
                     });
}

TEST(PpuScene, SpriteLineLimits) {
  PpuHolder h;
  Builder b{h.ppu};
  b.w(0x05, 0x01);
  b.w(0x01, 0x22);  // 8x8 and 32x32
  b.color(0, bgr(3, 3, 6));
  sprite_palette(b, 0, bgr(28, 28, 8), bgr(4, 4, 0));
  sprite_palette(b, 1, bgr(8, 24, 28), bgr(0, 4, 4));
  uint8_t px[64];
  for (int t = 0; t < 16; t++) {
    glyph(char(t < 10 ? '0' + t : 'A' + t - 10), 2, 1, px);
    for (int r = 0; r < 4; r++) b.tile(uint16_t(kObjBase + (r * 16 + t) * 16), 4, px);
  }
  hide_sprites(b);
  // 40 small sprites across lines 16-23, 6 pixels apart: the first 32 show,
  // so the row ends at x 192.
  for (int s = 0; s < 40; s++) b.sprite(s, s * 6, 16, s & 15, 0, false);
  // 12 large sprites (4 tiles each, 48 tiles) on lines 100-131: 34 tiles show.
  for (int s = 0; s < 12; s++) b.sprite(40 + s, s * 21, 100, s & 3, 1 << 1, true);
  b.oam_upload();
  b.w(0x2C, 0x10);
  b.w(0x00, 0x0F);
  EXPECT_TRUE(matches_golden("sprite_limits", render(h.ppu), 256, 224));
}

TEST(PpuScene, BrightnessAndForcedBlank) {
  PpuHolder h;
  Builder b{h.ppu};
  mode1_layout(b);
  colour_bars(b);
  b.color(0, bgr(31, 31, 31));
  b.w(0x2C, 0x01);
  const auto pic = render(h.ppu, [&](int line) {
    if (line == 0 || (line - 1) % 28) return;
    static const uint8_t inidisp[8] = {0x0F, 0x0D, 0x0A, 0x07, 0x04, 0x02, 0x00, 0x8F};
    b.w(0x00, inidisp[(line - 1) / 28]);
  });
  EXPECT_TRUE(matches_golden("brightness", pic, 256, 224));
}

}  // namespace
}  // namespace ppuscene
