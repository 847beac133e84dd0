// A small software drawing kit for menus, prompts, the on-screen display and
// the game's interface pictures. Everything draws into 32-bit 0xAARRGGBB
// pixel arrays in memory and clips to the target, so callers may pass shapes
// partly or wholly outside it. A canvas is (pixels, width, height) with the
// width as row stride; the blits take a row pitch in bytes instead.
#pragma once
#include <cstdint>

void snes_ovl_fill_rect(uint32_t *px, int cw, int ch, int x, int y, int w, int h, uint32_t colour);
void snes_ovl_stroke_rect(uint32_t *px, int cw, int ch, int x, int y, int w, int h, uint32_t colour);
void snes_ovl_fill_disc(uint32_t *px, int cw, int ch, int cx, int cy, int r, uint32_t colour);
// One glyph whose base letter's top row is row y (accents sit above it).
void snes_ovl_draw_char(uint32_t *px, int cw, int ch, int x, int y, uint8_t code, uint32_t colour, int scale);
// A line of UTF-8 text (Latin-1 subset); returns x past the last glyph.
int snes_ovl_draw_text(uint32_t *px, int cw, int ch, int x, int y, const char *utf8, uint32_t colour, int scale);
// Glyphs snes_ovl_draw_text would draw (0 for null).
int snes_ovl_text_len(const char *utf8);
// A 19 x 19 round badge with a letter.
void snes_ovl_draw_button(uint32_t *px, int cw, int ch, int x, int y, char button, uint32_t colour);
// Returns non-zero when it drew the badge itself.
using SnesOvlButtonDraw = int (*)(uint32_t *px, int cw, int ch, int x, int y, char button, uint32_t colour);
void snes_ovl_set_button_draw(SnesOvlButtonDraw fn);

// Scaled alpha blit of the whole source into the rectangle (x, y, w, h).
void snes_ovl_blit_panel_rect(uint32_t *dst, int pitch, int dw, int dh, const uint32_t *src, int sw, int sh, int x,
                              int y, int w, int h);
// The same, fitted and centred keeping the source's aspect.
void snes_ovl_blit_panel(uint32_t *dst, int pitch, int dw, int dh, const uint32_t *src, int sw, int sh);
// Nearest-neighbour scale of the whole source onto the whole destination.
void snes_ovl_upscale_frame(uint32_t *dst, int dpitch, int dw, int dh, const uint32_t *src, int spitch, int sw,
                            int sh);

// Interface-text translation: English text in, translation or null out.
using SnesUiTranslator = const char *(*)(const char *english);
void snes_ui_set_translator(SnesUiTranslator fn);
const char *snes_ui_tr(const char *text);

// One pending overlay image per frame, composed by the presenter over the
// game picture. The poster keeps the pixels alive until the presenter took them.
struct SnesOvlFrameLayerRect {
  int x, y, w, h;
};
int snes_ovl_frame_layer_enable(int on);
int snes_ovl_frame_layer_available();
void snes_ovl_frame_layer_set(const uint32_t *px, int iw, int ih, int x, int y, int w, int h);
bool snes_ovl_frame_layer_peek(const uint32_t **px, int *iw, int *ih, SnesOvlFrameLayerRect *rect);
bool snes_ovl_frame_layer_take(const uint32_t **px, int *iw, int *ih, SnesOvlFrameLayerRect *rect);
