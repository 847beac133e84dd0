// The two built-in 8 x 8 bitmap fonts: one byte a pixel row, top row first,
// bit 0 the leftmost pixel.
#pragma once
#include <cstdint>

// Codes 32..126 (space through tilde): the panel font of the on-screen display.
constexpr int kFont8x8First = 32;
constexpr int kFont8x8Count = 95;
extern const uint8_t FONT8X8[kFont8x8Count][8];

// Codes 32..90 (space through upper-case Z): the overlay kit's font. Its
// glyphs are the first 59 of the panel font, so it is a view of that table.
constexpr int kFont8First = 32;
constexpr int kFont8Count = 59;
inline const uint8_t (*const FONT8)[8] = FONT8X8;
