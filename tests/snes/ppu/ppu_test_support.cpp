/*
 * Turns scene descriptions into PPU register writes, draws the scene and judges the picture.
 * Builder methods write to the PPU at once, except that sprites collect in a shadow table until
 * oam_upload() sends it, so that call must follow the last sprite and precede drawing. render()
 * checks each line against a second renderer and, where possible, a per-pixel resolver, reports
 * differences as test failures and still returns the picture. matches_golden() then compares that
 * picture with a stored PNG or rewrites the PNG.
 */
#include "ppu_test_support.h"

#include <cstdlib>
#include <cstring>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

namespace ppuscene {
namespace {

constexpr uint8_t kGlyphs[16][8] = {
    {0x3C, 0x66, 0x6E, 0x76, 0x66, 0x66, 0x3C, 0x00}, {0x18, 0x38, 0x18, 0x18, 0x18, 0x18, 0x7E, 0x00},
    {0x3C, 0x66, 0x06, 0x0C, 0x30, 0x60, 0x7E, 0x00}, {0x3C, 0x66, 0x06, 0x1C, 0x06, 0x66, 0x3C, 0x00},
    {0x0C, 0x1C, 0x3C, 0x6C, 0x7E, 0x0C, 0x0C, 0x00}, {0x7E, 0x60, 0x7C, 0x06, 0x06, 0x66, 0x3C, 0x00},
    {0x3C, 0x66, 0x60, 0x7C, 0x66, 0x66, 0x3C, 0x00}, {0x7E, 0x66, 0x0C, 0x18, 0x18, 0x18, 0x18, 0x00},
    {0x3C, 0x66, 0x66, 0x3C, 0x66, 0x66, 0x3C, 0x00}, {0x3C, 0x66, 0x66, 0x3E, 0x06, 0x66, 0x3C, 0x00},
    {0x18, 0x3C, 0x66, 0x7E, 0x66, 0x66, 0x66, 0x00}, {0x7C, 0x66, 0x66, 0x7C, 0x66, 0x66, 0x7C, 0x00},
    {0x3C, 0x66, 0x60, 0x60, 0x60, 0x66, 0x3C, 0x00}, {0x78, 0x6C, 0x66, 0x66, 0x66, 0x6C, 0x78, 0x00},
    {0x7E, 0x60, 0x60, 0x78, 0x60, 0x60, 0x7E, 0x00}, {0x7E, 0x60, 0x60, 0x78, 0x60, 0x60, 0x60, 0x00},
};

std::string golden_path(const std::string &name) {
  return std::string(KESTRUNE_SOURCE_DIR) + "/tests/snes/ppu/golden/" + name + ".png";
}

std::vector<uint8_t> to_rgb(const std::vector<uint32_t> &px) {
  std::vector<uint8_t> rgb(px.size() * 3);
  for (size_t i = 0; i < px.size(); i++) {
    rgb[i * 3] = uint8_t(px[i] >> 16);
    rgb[i * 3 + 1] = uint8_t(px[i] >> 8);
    rgb[i * 3 + 2] = uint8_t(px[i]);
  }
  return rgb;
}

}  // namespace

// 0x80 in register 0x15 advances the address after the high byte, so each word must go out low
// byte first.
void Builder::vram_words(uint16_t word_addr, const uint16_t *words, size_t count) {
  w(0x15, 0x80);
  w(0x16, uint8_t(word_addr));
  w(0x17, uint8_t(word_addr >> 8));
  for (size_t i = 0; i < count; i++) {
    w(0x18, uint8_t(words[i]));
    w(0x19, uint8_t(words[i] >> 8));
  }
}

void Builder::color(uint8_t index, uint16_t bgr555) {
  w(0x21, index);
  w(0x22, uint8_t(bgr555));
  w(0x22, uint8_t(bgr555 >> 8));
}

// Splits colour numbers into bit planes, with the leftmost pixel in bit 7. Each pair of planes
// shares eight words, the even plane in the low byte. At 4 bpp, colour 5 in the first pixel has
// planes 0 and 2 set, giving 0x0080 in words[0] and words[8].
void Builder::tile(uint16_t word_addr, int bpp, const uint8_t pixels[64]) {
  uint16_t words[32] = {};
  for (int y = 0; y < 8; y++) {
    for (int plane = 0; plane < bpp; plane++) {
      uint8_t bits = 0;
      for (int x = 0; x < 8; x++) bits = uint8_t(bits | ((pixels[y * 8 + x] >> plane) & 1) << (7 - x));
      words[(plane / 2) * 8 + y] |= uint16_t((plane & 1) ? bits << 8 : bits);
    }
  }
  vram_words(word_addr, words, size_t(bpp * 4));
}

// Only high bytes are written and the address advances after each, so map entries in the low bytes
// of the same words survive.
void Builder::mode7_char(uint8_t tile, const uint8_t pixels[64]) {
  w(0x15, 0x80);
  w(0x16, uint8_t(tile * 64));
  w(0x17, uint8_t((tile * 64) >> 8));
  for (int i = 0; i < 64; i++) w(0x19, pixels[i]);
}

// The map is 128 entries wide: x = 3, y = 2 gives word 259. Writing the low byte alone leaves the
// character data there intact.
void Builder::mode7_map(int x, int y, uint8_t tile) {
  const uint16_t addr = uint16_t(y * 128 + x);
  w(0x15, 0x00);
  w(0x16, uint8_t(addr));
  w(0x17, uint8_t(addr >> 8));
  w(0x18, tile);
}

// The tile's ninth bit takes bit 0 of the attribute byte, hence the 0xFE mask. X bit 8 and the
// size bit go to the high table, four sprites to a byte: sprite 5 at X 500 stores 0xF4 and sets
// bit 2 of oam_high[1].
void Builder::sprite(int index, int x, int y, int tile, int attr, bool large) {
  oam_low[index * 2] = uint16_t((y & 0xFF) << 8 | (x & 0xFF));
  oam_low[index * 2 + 1] = uint16_t((attr & 0xFE) << 8 | (tile & 0x1FF));
  const int shift = (index & 3) * 2;
  uint8_t &hb = oam_high[index >> 2];
  hb = uint8_t((hb & ~(3 << shift)) | (((x >> 8) & 1) | (large ? 2 : 0)) << shift);
}

// The address runs on from the 512 low-table bytes into the high table, so one start address
// serves both and the order must stay.
void Builder::oam_upload() {
  w(0x02, 0);
  w(0x03, 0);
  for (int i = 0; i < 256; i++) {
    w(0x04, uint8_t(oam_low[i]));
    w(0x04, uint8_t(oam_low[i] >> 8));
  }
  for (int i = 0; i < 32; i++) w(0x04, oam_high[i]);
}

// A character outside both ranges, lower case included, draws as 0.
void glyph(char ch, uint8_t fg, uint8_t bg, uint8_t out[64]) {
  const int g = (ch >= '0' && ch <= '9') ? ch - '0' : (ch >= 'A' && ch <= 'F') ? ch - 'A' + 10 : 0;
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) out[y * 8 + x] = ((kGlyphs[g][y] >> (7 - x)) & 1) ? fg : bg;
}

void boxed(uint8_t fill, uint8_t border, uint8_t out[64]) {
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) out[y * 8 + x] = (x == 0 || y == 0 || x == 7 || y == 7) ? border : fill;
}

// Where neither colour math nor clipping changes the main-screen colour,
// each pixel of the drawn row must be what the one-column resolver finds.
int cross_check_row(Ppu *ppu, int line, const uint32_t *row) {
  const PpuRegisterBlock &r = ppu->r;
  const bool math = (r.cgadsub & 0x3F) && (r.cgwsel & 0x30) != 0x30;
  // Returning 0 here means the row was not compared. With cgadsub 0x41, cgwsel 0x02 skips the row,
  // while 0x32 turns math off everywhere and lets it be checked.
  if (math || (r.cgwsel & 0xC0) || (r.inidisp & 0x80)) return 0;
  int bad = 0;
  for (int x = 0; x < 256; x++) {
    uint8_t red, green, blue;
    ppu_resolve_pixel(ppu, x, line, 0, &red, &green, &blue);
    const unsigned b = r.inidisp & 15;
    const uint32_t want = uint32_t(ppu_bright_channel(red, b)) << 16 | uint32_t(ppu_bright_channel(green, b)) << 8 |
                          ppu_bright_channel(blue, b);
    if (row[x] != want) bad++;
  }
  return bad;
}

std::vector<uint32_t> render(Ppu *ppu, const std::function<void(int)> &per_line, uint32_t flags) {
  std::vector<uint32_t> px(256 * 224, 0xDEADBEEF);
  PpuBeginDrawing(ppu, px.data(), 256 * 4, flags);
  int bad = 0, first_bad_line = 0;
  // Differential check: each line is also drawn by the per-layer compositor
  // from a copy of the record taken just before the line.
  const bool twin_check = !(flags & kPpuRenderPerLayer);
  Ppu *twin = twin_check ? static_cast<Ppu *>(std::malloc(sizeof(Ppu))) : nullptr;
  std::vector<uint32_t> twin_px(twin ? 256 * 224 : 0);
  int twin_bad = 0, twin_first_line = 0, twin_first_col = 0;
  for (int line = 0; line <= 224; line++) {
    if (per_line) per_line(line);
    if (twin && line >= 1) {
      // The copy must come after per_line and before the real line, so that both renderers start
      // from the same state; only its output binding and flags differ.
      std::memcpy(twin, ppu, sizeof(Ppu));
      twin->pixels = twin_px.data();
      twin->pitch = 256 * 4;
      twin->render_flags = flags | kPpuRenderPerLayer;
      ppu_runLine(twin, line);
    }
    ppu_runLine(ppu, line);
    if (twin && line >= 1) {
      for (int x = 0; x < 256; x++) {
        const size_t i = size_t(line - 1) * 256 + size_t(x);
        if (twin_px[i] == px[i]) continue;
        if (!twin_bad) {
          twin_first_line = line;
          twin_first_col = x;
        }
        twin_bad++;
      }
    }
    if (line >= 1) {
      // Reads the live registers, so it has to run before per_line changes them for the next line.
      const int b = cross_check_row(ppu, line, &px[size_t(line - 1) * 256]);
      if (b && !bad) first_bad_line = line;
      bad += b;
    }
  }
  if (bad) ADD_FAILURE() << bad << " pixels differ from ppu_resolve_pixel, first on line " << first_bad_line;
  if (twin_bad)
    ADD_FAILURE() << twin_bad << " pixels of the per-layer compositor differ from the whole-line renderer, first at ("
                  << twin_first_col << ", line " << twin_first_line << ")";
  std::free(twin);
  // The picture now belongs to the caller, so the PPU must not keep a pointer into it.
  PpuBeginDrawing(ppu, nullptr, 0, 0);
  return px;
}

::testing::AssertionResult matches_golden(const std::string &name, const std::vector<uint32_t> &pixels, int width,
                                          int height) {
  const std::string path = golden_path(name);
  const std::vector<uint8_t> rgb = to_rgb(pixels);
  const char *update = std::getenv("KESTRUNE_PPU_GOLDEN_UPDATE");
  // Unset, empty or starting with 0 means compare; any other value rewrites the golden.
  if (update && *update && *update != '0') {
    if (!stbi_write_png(path.c_str(), width, height, 3, rgb.data(), width * 3))
      return ::testing::AssertionFailure() << "cannot write " << path;
    return ::testing::AssertionSuccess();
  }
  int w = 0, h = 0, c = 0;
  uint8_t *golden = stbi_load(path.c_str(), &w, &h, &c, 3);
  if (!golden) return ::testing::AssertionFailure() << "no golden " << path << " (set KESTRUNE_PPU_GOLDEN_UPDATE=1)";
  ::testing::AssertionResult result = ::testing::AssertionSuccess();
  // Sizes are checked first because the loop below indexes the golden with the caller's width and
  // height.
  if (w != width || h != height) {
    result = ::testing::AssertionFailure() << name << ": golden is " << w << "x" << h;
  } else {
    int diffs = 0, first = -1;
    for (int i = 0; i < width * height; i++) {
      if (std::memcmp(&golden[i * 3], &rgb[i * 3], 3) != 0) {
        if (first < 0) first = i;
        diffs++;
      }
    }
    if (diffs) {
      const std::string actual = ::testing::TempDir() + name + "_actual.png";
      stbi_write_png(actual.c_str(), width, height, 3, rgb.data(), width * 3);
      result = ::testing::AssertionFailure()
               << name << ": " << diffs << " pixels differ, first at (" << first % width << ", " << first / width
               << "); picture written to " << actual;
    }
  }
  stbi_image_free(golden);
  return result;
}

}  // namespace ppuscene
