/*
 * Loads registers, colours, characters and tile maps through a Builder to make a picture whose
 * columns can be told apart, then places four sprites over it. The sprites draw on the characters
 * and the four sprite palettes that the scene function stores. Glyph pixels use colour 1 for the
 * ground and 2 for the digit, so one pixel buffer serves both tile depths.
 */
#include "widescreen_scene_support.h"

namespace ppuscene {
namespace {

// Eight hues: a bright foreground and a darker background per palette.
constexpr uint16_t kFg[8] = {bgr(31, 31, 31), bgr(31, 28, 6), bgr(8, 31, 8),  bgr(8, 28, 31),
                             bgr(31, 10, 10), bgr(31, 12, 31), bgr(12, 31, 28), bgr(31, 20, 8)};
constexpr uint16_t kBg[8] = {bgr(10, 10, 12), bgr(14, 10, 2), bgr(2, 12, 4), bgr(2, 8, 16),
                             bgr(14, 3, 3),   bgr(12, 3, 14), bgr(3, 12, 11), bgr(14, 8, 2)};

// A 64 x 32 map is two 32 x 32 screens, the right one 0x400 words on: column 33, row 2 gives map +
// 0x400 + 64 + 1.
uint16_t map_word(uint16_t map, int col, int row) {
  return uint16_t(map + (col >= 32 ? 0x400 : 0) + row * 32 + (col & 31));
}

}  // namespace

void build_numbered_scene(Builder &b) {
  // Forced blank stays on until the last write, because VRAM takes no writes during active
  // display.
  b.w(0x00, 0x80);
  b.w(0x05, 0x09);  // BG3 priority: the HUD's high-priority tiles in front
  b.w(0x07, uint8_t((kWideMap1 >> 8) | 1));  // 64 x 32
  b.w(0x09, uint8_t(kWideMap3 >> 8));
  b.w(0x0B, uint8_t(kWideChr12 >> 12));
  b.w(0x0C, uint8_t(kWideChr3 >> 12));
  b.w(0x01, uint8_t(kWideObj >> 13));
  b.color(0, bgr(4, 4, 5));
  for (int p = 0; p < 8; p++) {
    b.color(uint8_t(p * 16 + 1), kBg[p]);
    b.color(uint8_t(p * 16 + 2), kFg[p]);
  }
  // BG3 palette 7 (CGRAM 28-31) for the HUD strip.
  b.color(29, bgr(2, 2, 10));
  b.color(30, bgr(28, 28, 31));
  const char *digits = "0123456789ABCDEF";
  uint8_t px[64];
  for (int d = 0; d < 16; d++) {
    glyph(digits[d], 2, 1, px);
    b.tile(uint16_t(kWideChr12 + (1 + d) * 16), 4, px);
    b.tile(uint16_t(kWideChr3 + (1 + d) * 8), 2, px);
  }
  for (int row = 0; row < 32; row++) {
    for (int col = 0; col < 64; col++) {
      // Column 20, row 9 gives (1 + 1) & 7, palette 2.
      const int pal = ((col >> 4) + (row >> 3)) & 7;
      b.vram_word(map_word(kWideMap1, col, row), uint16_t((1 + (col & 15)) | pal << 10));
    }
  }
  for (int row = 0; row < 4; row++)
    for (int col = 0; col < 32; col++)
      b.vram_word(uint16_t(kWideMap3 + row * 32 + col), uint16_t((1 + (col & 15)) | 7 << 10 | 0x2000));
  // Sprite characters: a boxed 16x16 square (tiles 0, 1, 16, 17).
  boxed(2, 1, px);
  for (int t : {0, 1, 16, 17}) b.tile(uint16_t(kWideObj + t * 16), 4, px);
  for (int p = 0; p < 4; p++) {
    b.color(uint8_t(128 + p * 16 + 1), kFg[4 + p]);
    b.color(uint8_t(128 + p * 16 + 2), kBg[4 + p]);
  }
  b.w(0x2C, 0x15);
  b.w(0x00, 0x0F);
}

void numbered_sprites(Builder &b, const int x9[4]) {
  for (int i = 0; i < 128; i++) b.sprite(i, 0, 240, 0, 0, false);
  // i << 1 puts i in the attribute's palette bits; 0x30 is the highest priority.
  for (int i = 0; i < 4; i++) b.sprite(i, x9[i], i < 2 ? 150 : 180, 0, (i << 1) | 0x30, true);
  b.oam_upload();
}

}  // namespace ppuscene
