// Scene building and golden-image comparison for the PPU tests. Scenes are
// built the way the guest builds them: registers through ppu_write, VRAM,
// CGRAM and OAM through their data ports.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "snes/ppu/ppu.h"

namespace ppuscene {

// A fresh, reset PPU owned by the test.
struct PpuHolder {
  PpuHolder() {
    ppu = ppu_init();
    ppu_reset(ppu);
  }
  ~PpuHolder() { ppu_free(ppu); }
  PpuHolder(const PpuHolder &) = delete;
  PpuHolder &operator=(const PpuHolder &) = delete;
  Ppu *ppu;
};

// 5-bit channels to BGR555.
constexpr uint16_t bgr(int r, int g, int b) { return uint16_t((r & 31) | (g & 31) << 5 | (b & 31) << 10); }

struct Builder {
  Ppu *ppu;

  void w(uint8_t reg, uint8_t value) { ppu_write(ppu, reg, value); }
  // Two writes of one 16-bit value to a write-twice register (scroll, mode 7).
  void w2(uint8_t reg, uint16_t value) {
    w(reg, uint8_t(value));
    w(reg, uint8_t(value >> 8));
  }
  void vram_words(uint16_t word_addr, const uint16_t *words, size_t count);
  void vram_word(uint16_t word_addr, uint16_t value) { vram_words(word_addr, &value, 1); }
  void color(uint8_t index, uint16_t bgr555);
  // Planar tile of 8x8 pixels (colour numbers) at `bpp` bits per pixel.
  void tile(uint16_t word_addr, int bpp, const uint8_t pixels[64]);
  // Mode-7 character: 64 pixel bytes into the high bytes from tile * 64.
  void mode7_char(uint8_t tile, const uint8_t pixels[64]);
  // Mode-7 map entry (low bytes).
  void mode7_map(int x, int y, uint8_t tile);
  // Sprite into the OAM shadow; oam_upload() writes the whole table through $2104.
  void sprite(int index, int x, int y, int tile, int attr, bool large);
  void oam_upload();

  uint16_t oam_low[256] = {};
  uint8_t oam_high[32] = {};
};

// 8x8 glyph of '0'-'9' or 'A'-'F' as colour numbers: fg where set, bg elsewhere.
void glyph(char ch, uint8_t fg, uint8_t bg, uint8_t out[64]);
// Solid tile with a one-pixel border of another colour.
void boxed(uint8_t fill, uint8_t border, uint8_t out[64]);

// Draws lines 0..224 into a 256 x 224 XRGB picture; per_line (optional) runs
// before each line is drawn, like HDMA.
std::vector<uint32_t> render(Ppu *ppu, const std::function<void(int line)> &per_line = {},
                             uint32_t flags = 0);

// Compares with tests/snes/ppu/golden/NAME.png. With KESTRUNE_PPU_GOLDEN_UPDATE
// set the golden is (re)written instead and the comparison passes.
::testing::AssertionResult matches_golden(const std::string &name, const std::vector<uint32_t> &pixels, int width,
                                          int height);

}  // namespace ppuscene
