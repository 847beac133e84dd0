// The country flag sheet: 26 x 26 cells of flag artwork, looked up by the
// two letters of a regional-indicator pair, so flags draw the same on every
// system whatever its emoji font does with them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "launcher/emoji/emoji_internal.h"
#include "launcher/zazuro_emoji.h"

// Only PNG is accepted, so the decoder is built for PNG alone and kept to
// this file; the rest of the program's stb_image stays out of reach.
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STB_IMAGE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace {

// The sheet is decoded whole into memory; its size is checked from the
// header first, so a hostile file cannot make the decoder allocate more.
constexpr int kMaxSide = 1024 * 26;
constexpr uint64_t kMaxPixels = 8388607;
// Pictures beyond this in either direction are not glyph-sized: refused
// rather than allocated.
constexpr int kMaxRender = 1024;

uint8_t *g_sheet = nullptr;
int g_sheet_w = 0;
int g_cell_w = 0;
int g_cell_h = 0;
uint8_t g_present[26][26];
const char *g_error = "";

uint32_t be32(const unsigned char *p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

int letter_index(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a';
  return -1;
}

// Debian's stb_image trusts chunk lengths: it grows its buffer to what an
// image-data chunk claims before reading it, and copies an empty first one
// into a buffer not yet allocated. So every chunk up to IEND must lie within
// the file, and the first image-data chunk must hold something; the decoder
// would fail on a file cut short or without IEND all the same.
bool chunks_sane(const unsigned char *data, size_t size) {
  bool seen_idat = false;
  for (size_t at = 8; size - at >= 12;) {
    const uint32_t len = be32(data + at);
    if (len > size - at - 12) return false;
    const unsigned char *type = data + at + 4;
    if (std::memcmp(type, "IEND", 4) == 0) return true;
    if (std::memcmp(type, "IDAT", 4) == 0) {
      if (!seen_idat && len == 0) return false;
      seen_idat = true;
    }
    at += 12 + size_t(len);
  }
  return false;
}

int fail(const char *why) {
  g_error = why;
  return 0;
}

}  // namespace

const char *emoji_flags_last_error() { return g_error; }

int emoji_flags_load_bytes(const unsigned char *data, size_t size) {
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // Signature, then the IHDR chunk: length 13, type, width, height.
  if (!data || size < 24 || std::memcmp(data, kSignature, 8) != 0 || be32(data + 8) != 13 ||
      std::memcmp(data + 12, "IHDR", 4) != 0)
    return fail("not a PNG file");
  const uint32_t w = be32(data + 16), h = be32(data + 20);
  if (w < 26 || h < 26 || w % 26 || h % 26) return fail("sides are not multiples of 26");
  if (w > uint32_t(kMaxSide) || h > uint32_t(kMaxSide) || uint64_t(w) * h > kMaxPixels)
    return fail("sheet too large");
  if (size > size_t(0x7FFFFFFF)) return fail("file too large");
  if (!chunks_sane(data, size)) return fail("PNG decode failed");
  int dw = 0, dh = 0, channels = 0;
  stbi_uc *pixels = stbi_load_from_memory(data, int(size), &dw, &dh, &channels, 4);
  if (!pixels) return fail("PNG decode failed");
  if (dw != int(w) || dh != int(h)) {
    stbi_image_free(pixels);
    return fail("PNG decode failed");
  }
  std::free(g_sheet);
  // stb's allocator is malloc, so the sheet is released with free.
  g_sheet = pixels;
  g_sheet_w = dw;
  g_cell_w = dw / 26;
  g_cell_h = dh / 26;
  for (int r = 0; r < 26; r++)
    for (int c = 0; c < 26; c++) {
      bool ink = false;
      for (int y = 0; y < g_cell_h && !ink; y++) {
        const uint8_t *row = g_sheet + (size_t(r * g_cell_h + y) * g_sheet_w + size_t(c) * g_cell_w) * 4;
        for (int x = 0; x < g_cell_w && !ink; x++) ink = row[x * 4 + 3] != 0;
      }
      g_present[r][c] = ink;
    }
  g_error = "";
  return 1;
}

int zazuro_emoji_flags_load(const char *path) {
  if (!path || !path[0]) return fail("no path");
  FILE *f = std::fopen(path, "rb");
  if (!f) return fail("unreadable file");
  std::vector<unsigned char> bytes;
  long n = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) n = std::ftell(f);
  bool ok = n > 0 && std::fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    bytes.resize(size_t(n));
    ok = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
  }
  std::fclose(f);
  if (!ok) return fail("unreadable file");
  return emoji_flags_load_bytes(bytes.data(), bytes.size());
}

int zazuro_emoji_flags_available() { return g_sheet ? 1 : 0; }

int zazuro_emoji_flags_has(char first, char second) {
  const int r = letter_index(first), c = letter_index(second);
  return g_sheet && r >= 0 && c >= 0 && g_present[r][c] ? 1 : 0;
}

int zazuro_emoji_flags_code(const char *utf8, size_t len, char *first, char *second) {
  if (!utf8 || len != 8) return 0;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(utf8);
  for (int i = 0; i < 8; i += 4)
    if (p[i] != 0xF0 || p[i + 1] != 0x9F || p[i + 2] != 0x87 || p[i + 3] < 0xA6 || p[i + 3] > 0xBF) return 0;
  if (first) *first = char('A' + (p[3] - 0xA6));
  if (second) *second = char('A' + (p[7] - 0xA6));
  return 1;
}

int zazuro_emoji_flags_render(char first, char second, int height, ZazuroEmojiImage *out) {
  if (!out) return 0;
  *out = ZazuroEmojiImage{0, 0, nullptr};
  const int r = letter_index(first), c = letter_index(second);
  if (!g_sheet || r < 0 || c < 0 || height <= 0 || height > kMaxRender || !g_present[r][c]) return 0;
  const double wd = double(height) * g_cell_w / g_cell_h + 0.5;
  if (wd < 1.0 || wd > kMaxRender + 0.5) return 0;
  const int W = int(wd), H = height;
  uint8_t *dst = static_cast<uint8_t *>(std::calloc(size_t(W) * H, 4));
  if (!dst) return 0;
  const uint8_t *cell = g_sheet + (size_t(r) * g_cell_h * g_sheet_w + size_t(c) * g_cell_w) * 4;
  for (int y = 0; y < H; y++) {
    const int y0 = int(int64_t(y) * g_cell_h / H);
    int y1 = int(int64_t(y + 1) * g_cell_h / H);
    if (y1 < y0 + 1) y1 = y0 + 1;
    if (y1 > g_cell_h) y1 = g_cell_h;
    for (int x = 0; x < W; x++) {
      const int x0 = int(int64_t(x) * g_cell_w / W);
      int x1 = int(int64_t(x + 1) * g_cell_w / W);
      if (x1 < x0 + 1) x1 = x0 + 1;
      if (x1 > g_cell_w) x1 = g_cell_w;
      double sum_a = 0, sum[3] = {0, 0, 0};
      int n = 0;
      for (int sy = y0; sy < y1; sy++)
        for (int sx = x0; sx < x1; sx++) {
          const uint8_t *s = cell + (size_t(sy) * g_sheet_w + sx) * 4;
          const double a = s[3] / 255.0;
          for (int k = 0; k < 3; k++) sum[k] += s[k] * a;
          sum_a += a;
          n++;
        }
      uint8_t *d = dst + (size_t(y) * W + x) * 4;
      if (n == 0 || sum_a <= 0) continue;  // transparent black, as calloc left it
      auto clamp = [](double v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
      for (int k = 0; k < 3; k++) d[k] = clamp(sum[k] / sum_a + 0.5);
      d[3] = clamp(sum_a / n * 255 + 0.5);
    }
  }
  *out = ZazuroEmojiImage{W, H, dst};
  return 1;
}
