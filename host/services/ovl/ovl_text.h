// Text for overlays drawn straight into 0xAARRGGBB frame pixels.
#pragma once
#include <cstdint>

// Number of characters (code points) of a UTF-8 text.
int snes_ovl_text_len(const char *utf8);
// Draws text with 8-pixel cells at the given scale; characters outside
// printable ASCII are drawn as '?'.
void snes_ovl_draw_text(uint32_t *pixels, int stride, int height, int x, int y, const char *utf8, uint32_t argb,
                        int scale);
