// Colour emoji from the system's colour font through FreeType. On Linux this
// takes the place of a DirectWrite renderer: Debian's Noto Color Emoji is a
// bitmap font (CBDT) with one fixed strike of premultiplied BGRA glyphs,
// which are scaled to the wanted height here.
//
// FreeType maps code points to glyphs but does not shape: ZWJ sequences,
// flags, keycaps and skin tones are ligatures the font's GSUB table forms.
// Only a single code point (optionally with U+FE0F) is rendered; anything
// longer fails, and the text shows as it is.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>

#include "launcher/emoji/emoji_internal.h"
#include "launcher/zazuro_emoji.h"

namespace {

constexpr const char *kFontPaths[] = {
    "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf",
    "/usr/share/fonts/noto/NotoColorEmoji.ttf",
    "/usr/local/share/fonts/NotoColorEmoji.ttf",
};
constexpr int kMaxSide = 1024;

FT_Library g_library = nullptr;
FT_Face g_face = nullptr;
bool g_tried = false;

// The face is opened once and kept for the process, at its largest strike
// so that scaling only ever goes down.
FT_Face face() {
  if (g_tried) return g_face;
  g_tried = true;
  if (FT_Init_FreeType(&g_library) != 0) return nullptr;
  for (const char *path : kFontPaths) {
    FT_Face f = nullptr;
    if (FT_New_Face(g_library, path, 0, &f) != 0) continue;
    int best = -1;
    for (int i = 0; i < f->num_fixed_sizes; i++)
      if (best < 0 || f->available_sizes[i].height > f->available_sizes[best].height) best = i;
    if (FT_HAS_COLOR(f) && best >= 0 && FT_Select_Size(f, best) == 0) {
      g_face = f;
      break;
    }
    FT_Done_Face(f);
  }
  return g_face;
}

// The single code point the text holds (with an optional U+FE0F), or 0.
uint32_t single_code_point(const char *utf8, size_t len) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(utf8);
  size_t n = 0;
  const uint32_t cp = emoji_utf8_decode(p, len, &n);
  if (n == 0 || cp == 0xFFFD) return 0;
  if (n == len) return cp;
  size_t m = 0;
  return emoji_utf8_decode(p + n, len - n, &m) == 0xFE0F && n + m == len ? cp : 0;
}

// Box-filters premultiplied BGRA of bw x bh down (or up) to W x H, then
// straightens the alpha into RGBA.
void scale(const FT_Bitmap &bm, int W, int H, uint8_t *dst) {
  const int bw = int(bm.width), bh = int(bm.rows);
  const int stride = bm.pitch < 0 ? -bm.pitch : bm.pitch;
  for (int y = 0; y < H; y++) {
    const int y0 = int(int64_t(y) * bh / H);
    int y1 = int(int64_t(y + 1) * bh / H);
    if (y1 < y0 + 1) y1 = y0 + 1;
    if (y1 > bh) y1 = bh;
    for (int x = 0; x < W; x++) {
      const int x0 = int(int64_t(x) * bw / W);
      int x1 = int(int64_t(x + 1) * bw / W);
      if (x1 < x0 + 1) x1 = x0 + 1;
      if (x1 > bw) x1 = bw;
      uint32_t sum[4] = {0, 0, 0, 0}, n = 0;
      for (int sy = y0; sy < y1; sy++) {
        const int row = bm.pitch < 0 ? bh - 1 - sy : sy;
        const unsigned char *s = bm.buffer + size_t(row) * stride + size_t(x0) * 4;
        for (int sx = x0; sx < x1; sx++, s += 4, n++)
          for (int k = 0; k < 4; k++) sum[k] += s[k];
      }
      uint8_t *d = dst + (size_t(y) * W + x) * 4;
      if (n == 0) continue;
      uint32_t b = (sum[0] + n / 2) / n, g = (sum[1] + n / 2) / n, r = (sum[2] + n / 2) / n;
      const uint32_t a = (sum[3] + n / 2) / n;
      if (a > 0 && a < 255) {
        b = b * 255 / a;
        g = g * 255 / a;
        r = r * 255 / a;
      }
      d[0] = uint8_t(r > 255 ? 255 : r);
      d[1] = uint8_t(g > 255 ? 255 : g);
      d[2] = uint8_t(b > 255 ? 255 : b);
      d[3] = uint8_t(a);
    }
  }
}

}  // namespace

int zazuro_emoji_render_freetype(const char *utf8, size_t len, int height, ZazuroEmojiImage *out) {
  if (out) *out = ZazuroEmojiImage{0, 0, nullptr};
  if (!utf8 || !out || len == 0 || height <= 0 || height > kMaxSide) return 0;
  const uint32_t cp = single_code_point(utf8, len);
  FT_Face f = cp ? face() : nullptr;
  if (!f) return 0;
  const FT_UInt glyph = FT_Get_Char_Index(f, cp);
  if (glyph == 0 || FT_Load_Glyph(f, glyph, FT_LOAD_COLOR) != 0) return 0;
  FT_GlyphSlot slot = f->glyph;
  if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return 0;
  const FT_Bitmap &bm = slot->bitmap;
  if (bm.pixel_mode != FT_PIXEL_MODE_BGRA || bm.width == 0 || bm.rows == 0 || !bm.buffer) return 0;
  const int W = int((int64_t(bm.width) * height + bm.rows / 2) / bm.rows);
  if (W < 1 || W > kMaxSide) return 0;
  uint8_t *dst = static_cast<uint8_t *>(std::calloc(size_t(W) * height, 4));
  if (!dst) return 0;
  scale(bm, W, height, dst);
  *out = ZazuroEmojiImage{W, height, dst};
  return 1;
}
