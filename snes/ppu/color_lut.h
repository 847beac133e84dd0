// Optional colour correction of finished XRGB frames through a model of a
// television screen: one entry per 15-bit console colour.
#pragma once
#include <cstdint>

// Kinds: 0 raw (no table), 1 CRT, 2 composite, 3 Trinitron.
bool snes_color_lut_kind_from_name(const char *text, int *kind);
const char *snes_color_lut_kind_name(int kind);
// 0 for raw, 1 when a table was computed, -1 for an unknown kind or no memory.
int snes_color_lut_setup_kind(int kind);
// Sets up the kind named by KESTRUNE_SCREEN; false when unset, raw or unknown.
bool snes_color_lut_setup();
bool snes_color_lut_active();
void snes_color_lut_map(const uint32_t *src, uint32_t *dst, int count);
