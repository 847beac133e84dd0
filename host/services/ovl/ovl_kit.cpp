/*
 * Rasterises shapes, text and round badges into pixel arrays, and scales images into frames.
 * Shapes and glyphs end in snes_ovl_fill_rect, which does the clipping for them; the panel blit
 * clips pixel by pixel. Text is decoded one step at a time, turned into a ten-row glyph record and
 * drawn as squares. Three static items are shared between calls: the badge hook, the translator
 * and a single pending frame layer, which is posted by set, read by peek and consumed by take.
 */
#include "host/services/ovl/ovl_kit.h"

#include <algorithm>

#include "host/services/ovl/ovl_font.h"

namespace {

// Accent rows by mark: none, acute, tilde, diaeresis, grave, circumflex.
constexpr uint8_t kMark[6] = {0x00, 0x30, 0x6E, 0x36, 0x0C, 0x1E};
// These values index kMark, so both must keep the same order.
enum { kNone, kAcute, kTilde, kDiaeresis, kGrave, kCircumflex };

struct Accented {
  uint8_t upper, base, mark;
};
// Latin-1 letters as a base glyph and a mark; lower case is upper + 32.
constexpr Accented kAccented[] = {
    {192, 'A', kGrave}, {193, 'A', kAcute},     {194, 'A', kCircumflex}, {196, 'A', kDiaeresis},
    {199, 'C', kNone},  {200, 'E', kGrave},     {201, 'E', kAcute},      {202, 'E', kCircumflex},
    {205, 'I', kAcute}, {209, 'N', kTilde},     {211, 'O', kAcute},      {214, 'O', kDiaeresis},
    {218, 'U', kAcute}, {220, 'U', kDiaeresis},
};

// A glyph record: row 0 the accent, row 1 blank, rows 2..9 the base glyph.
struct Glyph {
  uint8_t rows[10];
};

// The code must lie within FONT8, 32..90; glyph_for makes sure of that before calling.
Glyph base_glyph(int code, int mark) {
  Glyph g{};
  g.rows[0] = kMark[mark];
  for (int i = 0; i < 8; i++) g.rows[2 + i] = FONT8[code - kFont8First][i];
  return g;
}

// Maps a code to a drawable glyph. Lower case is drawn as capitals, and what the font lacks
// becomes '?'. Code 233, for example, matches 201 + 32 and gives E with an acute accent.
Glyph glyph_for(unsigned c) {
  if (c >= 97 && c <= 122) c -= 32;
  if (c == 161 || c == 191) {
    const uint8_t *src = FONT8[(c == 161 ? 33 : 63) - kFont8First];
    Glyph g{};
    // The inverted marks are '!' and '?' with their rows 0..6 flipped top to bottom; the last row
    // stays blank.
    for (int i = 0; i < 7; i++) g.rows[2 + i] = src[6 - i];
    return g;
  }
  for (const Accented &a : kAccented)
    if (c == a.upper || c == a.upper + 32u) return base_glyph(a.base, a.mark);
  if (c >= 32 && c <= 90) return base_glyph(int(c), kNone);
  return base_glyph('?', kNone);
}

void draw_glyph(uint32_t *px, int cw, int ch, int x, int y, const Glyph &g, uint32_t colour, int s) {
  if (s < 1) return;
  for (int i = 0; i < 10; i++)
    for (int k = 0; k < 8; k++)
      if (g.rows[i] >> k & 1) snes_ovl_fill_rect(px, cw, ch, x + k * s, y + i * s, s, s, colour);
}

// One decoding step of the text: the code and the bytes it consumed.
unsigned next_code(const unsigned char *p, int *used) {
  const unsigned b = p[0];
  if (b < 0x80) {
    *used = 1;
    return b;
  }
  // Reading p[1] is fine at the end of the text, because the terminator fails the range test.
  if (b >= 0xC0 && b <= 0xDF && p[1] >= 0x80 && p[1] <= 0xBF) {
    *used = 2;
    // The mask drops the lead byte's marker bits: C3 A9 gives 0xC0 | 0x29 = 0xE9, code 233.
    return ((b * 64) & 0x7FF) | (p[1] & 0x3F);
  }
  // Swallows the continuation bytes that follow, so a three-byte character becomes one '?'. At
  // least one byte is consumed, which keeps the callers' loops moving.
  int n = 1;
  while (p[n] >= 0x80 && p[n] <= 0xBF) n++;
  *used = n;
  return '?';
}

SnesOvlButtonDraw s_button_draw;
SnesUiTranslator s_tr;

struct FrameLayer {
  int enabled;
  const uint32_t *px;
  int iw, ih;
  SnesOvlFrameLayerRect rect;
};
FrameLayer s_layer;

}  // namespace

// Stores the colour as it is, alpha included, without blending. The far edges are computed in 64
// bits so that x + w cannot overflow before it is clamped.
void snes_ovl_fill_rect(uint32_t *px, int cw, int ch, int x, int y, int w, int h, uint32_t colour) {
  if (!px || w <= 0 || h <= 0) return;
  const int x0 = std::max(x, 0), x1 = int(std::min<int64_t>(int64_t(x) + w, cw));
  const int y0 = std::max(y, 0), y1 = int(std::min<int64_t>(int64_t(y) + h, ch));
  // For a rectangle wholly left or right of the canvas x1 ends up below x0; taking the larger
  // makes the range empty instead of reversed.
  for (int r = y0; r < y1; r++) std::fill(px + int64_t(r) * cw + x0, px + int64_t(r) * cw + std::max(x0, x1), colour);
}

// The one-pixel edges lie inside the w x h area. Corners are painted twice, which doesn't show
// because filling overwrites.
void snes_ovl_stroke_rect(uint32_t *px, int cw, int ch, int x, int y, int w, int h, uint32_t colour) {
  if (w > 0) {
    snes_ovl_fill_rect(px, cw, ch, x, y, w, 1, colour);
    snes_ovl_fill_rect(px, cw, ch, x, y + h - 1, w, 1, colour);
  }
  if (h > 0) {
    snes_ovl_fill_rect(px, cw, ch, x, y, 1, h, colour);
    snes_ovl_fill_rect(px, cw, ch, x + w - 1, y, 1, h, colour);
  }
}

// Draws one centred span per row, as wide as dx * dx + dy * dy <= r * r allows. With r = 9 the
// middle row is 19 pixels wide, the row at dy = 5 is 15, and the top row is one pixel.
void snes_ovl_fill_disc(uint32_t *px, int cw, int ch, int cx, int cy, int r, uint32_t colour) {
  if (!px || r < 0) return;
  for (int dy = -r; dy <= r; dy++) {
    int dx = 0;
    while (dx < r && (dx + 1) * (dx + 1) + dy * dy <= r * r) dx++;
    snes_ovl_fill_rect(px, cw, ch, cx - dx, cy + dy, 2 * dx + 1, 1, colour);
  }
}

void snes_ovl_draw_char(uint32_t *px, int cw, int ch, int x, int y, uint8_t code, uint32_t colour, int scale) {
  // Moves up by the record's accent and blank rows, so that y is the top of the base letter.
  draw_glyph(px, cw, ch, x, y - 2 * scale, glyph_for(code), colour, scale);
}

int snes_ovl_draw_text(uint32_t *px, int cw, int ch, int x, int y, const char *utf8, uint32_t colour, int scale) {
  if (!utf8 || scale < 1) return x;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(utf8); *p;) {
    int used = 1;
    const unsigned c = next_code(p, &used);
    p += used;
    draw_glyph(px, cw, ch, x, y - 2 * scale, glyph_for(c > 255 ? '?' : c), colour, scale);
    x += 8 * scale;
  }
  return x;
}

// Uses the same decoder as snes_ovl_draw_text, so the drawn width is this count times 8 * scale.
int snes_ovl_text_len(const char *utf8) {
  if (!utf8) return 0;
  int n = 0;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(utf8); *p; n++) {
    int used = 1;
    next_code(p, &used);
    p += used;
  }
  return n;
}

void snes_ovl_draw_button(uint32_t *px, int cw, int ch, int x, int y, char button, uint32_t colour) {
  // The hook gets the first chance; when it returns 0 the plain badge below is drawn, a one-pixel
  // ring left by two discs of radius 9 and 8.
  if (s_button_draw && s_button_draw(px, cw, ch, x, y, button, colour)) return;
  snes_ovl_fill_disc(px, cw, ch, x + 9, y + 9, 9, colour);
  snes_ovl_fill_disc(px, cw, ch, x + 9, y + 9, 8, 0xFF171B25u);
  draw_glyph(px, cw, ch, x + 5, y + 3, glyph_for(uint8_t(button)), colour, 1);
}

void snes_ovl_set_button_draw(SnesOvlButtonDraw fn) { s_button_draw = fn; }

void snes_ovl_blit_panel_rect(uint32_t *dst, int pitch, int dw, int dh, const uint32_t *src, int sw, int sh, int x,
                              int y, int w, int h) {
  if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0 || pitch <= 0 || !dst || !src) return;
  for (int i = 0; i < h; i++) {
    const int row = y + i;
    if (row < 0 || row >= dh) continue;
    uint32_t *out = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(dst) + int64_t(row) * pitch);
    // Picks the nearest source row by truncation: 24 rows shown in 12 read rows 0, 2, 4 and so on.
    // The source is packed at sw pixels per row.
    const uint32_t *in = src + int64_t(int64_t(sh) * i / h) * sw;
    for (int j = 0; j < w; j++) {
      const int col = x + j;
      if (col < 0 || col >= dw) continue;
      const uint32_t s = in[int64_t(j) * sw / w];
      const uint32_t a = s >> 24;
      if (a == 0) continue;
      if (a == 255) {
        out[col] = s;
        continue;
      }
      const uint32_t d = out[col];
      // Blends colour that is not premultiplied and leaves the result opaque: 200 at alpha 128
      // over 100 gives 38300 / 255 = 150.
      uint32_t mixed = 0xFF000000u;
      for (int sh8 = 0; sh8 < 24; sh8 += 8)
        mixed |= (((s >> sh8 & 0xFF) * a + (d >> sh8 & 0xFF) * (255 - a)) / 255) << sh8;
      out[col] = mixed;
    }
  }
}

void snes_ovl_blit_panel(uint32_t *dst, int pitch, int dw, int dh, const uint32_t *src, int sw, int sh) {
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
  int64_t fw = dw, fh = int64_t(dw) * sh / sw;
  // True when height is the limit. A 256 x 224 image in 1280 x 720 becomes 822 x 719 at (229, 0).
  // The products are 64-bit to avoid overflow.
  if (int64_t(dw) * sh >= int64_t(dh) * sw) {
    fw = int64_t(dh) * sw / sh;
    fh = sh * fw / sw;
  }
  if (fh > dh) {
    fh = dh;
    fw = int64_t(dh) * sw / sh;
  }
  snes_ovl_blit_panel_rect(dst, pitch, dw, dh, src, sw, sh, int((dw - fw) / 2), int((dh - fh) / 2), int(fw), int(fh));
}

// Copies pixels unblended, alpha included. The source row number is truncated before it is
// multiplied by the pitch, so reads start on a row boundary.
void snes_ovl_upscale_frame(uint32_t *dst, int dpitch, int dw, int dh, const uint32_t *src, int spitch, int sw,
                            int sh) {
  if (!dst || !src || dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0 || dpitch <= 0 || spitch <= 0) return;
  for (int i = 0; i < dh; i++) {
    uint32_t *out = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(dst) + int64_t(i) * dpitch);
    const uint32_t *in = reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(src) +
                                                            int64_t(i) * sh / dh * spitch);
    for (int j = 0; j < dw; j++) out[j] = in[int64_t(j) * sw / dw];
  }
}

void snes_ui_set_translator(SnesUiTranslator fn) { s_tr = fn; }

// Falls back to the given text when no translator is set or it has no translation; null comes back
// as null.
const char *snes_ui_tr(const char *text) {
  if (text && s_tr) {
    if (const char *t = s_tr(text)) return t;
  }
  return text;
}

// Switching off only blocks new posts; a layer already pending can still be peeked and taken.
int snes_ovl_frame_layer_enable(int on) {
  s_layer.enabled = on ? 1 : 0;
  return s_layer.enabled;
}

int snes_ovl_frame_layer_available() { return s_layer.enabled; }

// Stores the pointer, not the pixels. A new post replaces the pending one, while a rejected call
// leaves it in place.
void snes_ovl_frame_layer_set(const uint32_t *px, int iw, int ih, int x, int y, int w, int h) {
  if (!s_layer.enabled || !px || iw <= 0 || ih <= 0 || w <= 0 || h <= 0) return;
  s_layer.px = px;
  s_layer.iw = iw;
  s_layer.ih = ih;
  s_layer.rect = {x, y, w, h};
}

bool snes_ovl_frame_layer_peek(const uint32_t **px, int *iw, int *ih, SnesOvlFrameLayerRect *rect) {
  if (!s_layer.px) return false;
  if (px) *px = s_layer.px;
  if (iw) *iw = s_layer.iw;
  if (ih) *ih = s_layer.ih;
  if (rect) *rect = s_layer.rect;
  return true;
}

// Clearing the pointer alone marks the layer as consumed, so a second take fails until the next
// post. On failure the out parameters are left untouched.
bool snes_ovl_frame_layer_take(const uint32_t **px, int *iw, int *ih, SnesOvlFrameLayerRect *rect) {
  if (!snes_ovl_frame_layer_peek(px, iw, ih, rect)) return false;
  s_layer.px = nullptr;
  return true;
}
