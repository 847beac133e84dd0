// The in-game strip through which the player switches between the variants
// of the active variant's group and picks a save profile. A frame driver runs
// the input filter on the pads before the game reads them, takes the switch
// the player asked for, and draws the strip over its picture. Static state,
// main thread only.
#pragma once
#include <cstdint>

struct SnesVariant;

// The host's text drawing: the built-in 8 x 8 font at an integer scale into
// a canvas whose width is its row stride in pixels.
using SnesVariantTextDrawFn = void (*)(uint32_t *px, int cw, int ch, int x, int y, const char *text, uint32_t colour,
                                       int scale);
// Until one is set the strip is drawn without its texts.
void snes_variant_selector_set_text_draw(SnesVariantTextDrawFn draw);

// After a variant was prepared: the group again, the highlight on the active
// variant, nothing pending.
void snes_variant_selector_sync();
// Pad 1 in bits 0-11 (B, Y, Select, Start, Up, Down, Left, Right, A, X, L,
// R); `wram` is the 128 KiB work RAM or null. Returns the word the game may
// see: buttons the selector took stay away until released, and while the
// player browses another variant the game sees none of the browsing keys.
uint32_t snes_variant_selector_filter_input(uint32_t input, const uint8_t *wram);
// 1 once per request, with the variant and profile through the given outs.
int snes_variant_selector_take_switch(SnesVariant **variant, int *profile);
int snes_variant_selector_visible();
int snes_variant_selector_highlight_index();
int snes_variant_selector_highlight_profile();
// `pitch` in bytes; draws nothing while the strip is hidden.
void snes_variant_selector_draw(uint32_t *pixels, int pitch, int width, int height);

// Tests only: back to the state of a fresh process (the text drawer stays).
void snes_variant_selector_test_reset();
