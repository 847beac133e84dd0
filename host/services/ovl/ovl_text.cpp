/*
 * Draws text into frame pixels by asking stb_easy_font for each character's quads and filling them
 * as scaled, clipped rectangles in fixed cells.
 */
#include "host/services/ovl/ovl_text.h"

#define STB_EASY_FONT_IMPLEMENTATION
#include <stb/stb_easy_font.h>

int snes_ovl_text_len(const char *utf8) {
  if (!utf8) return 0;
  int n = 0;
  // Counts the bytes that are not UTF-8 continuation bytes.
  for (const unsigned char *p = (const unsigned char *)utf8; *p; p++)
    if ((*p & 0xC0) != 0x80) n++;
  return n;
}

void snes_ovl_draw_text(uint32_t *pixels, int stride, int height, int x, int y, const char *utf8, uint32_t argb,
                        int scale) {
  if (!pixels || !utf8 || stride <= 0 || height <= 0) return;
  if (scale < 1) scale = 1;
  int cell = 0;
  for (const unsigned char *p = (const unsigned char *)utf8; *p;) {
    unsigned char c = *p;
    // The lead byte gives the sequence length, so a multi-byte character takes one '?' cell. The
    // loop below shortens a sequence cut off by the terminator, so p never steps past it.
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
    for (int i = 1; i < len; i++)
      if (!p[i]) len = i;
    char glyph[2] = {char((c >= 0x20 && c < 0x7F) ? c : '?'), 0};
    p += len;
    // The glyph's quads are filled as solid rectangles in its 8-pixel cell.
    static float quads[4 * 4 * 64];
    int nq = stb_easy_font_print(0, 0, glyph, nullptr, quads, sizeof quads);
    for (int q = 0; q < nq; q++) {
      // A quad is four vertices of four floats each; vertices 0 and 2 are opposite corners, hence
      // indexes 0, 1 and 8, 9.
      const float *v = quads + q * 16;
      int x0 = int(v[0]), y0 = int(v[1]), x1 = int(v[8]), y1 = int(v[9]);
      for (int yy = y0 * scale; yy < y1 * scale; yy++) {
        int py = y + yy;
        if (py < 0 || py >= height) continue;
        for (int xx = x0 * scale; xx < x1 * scale; xx++) {
          int px = x + cell * 8 * scale + xx;
          if (px < 0 || px >= stride) continue;
          pixels[py * stride + px] = argb;
        }
      }
    }
    cell++;
  }
}
