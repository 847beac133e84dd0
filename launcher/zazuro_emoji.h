// Colour emoji for the launcher's texts: the scanner that finds emoji
// sequences in UTF-8, the colour renderer behind its probe, and the country
// flag sheet. Plain functions, all called on the launcher's UI thread.
#pragma once
#include <cstddef>
#include <cstdint>

// A rendered picture: width x height pixels, 4 bytes each, R, G, B, A with
// straight alpha. Released with zazuro_emoji_free.
struct ZazuroEmojiImage {
  int32_t width;
  int32_t height;
  uint8_t *pixels;
};

// 1 and the first emoji sequence at or after `start` (its offset and byte
// length); 0 when there is none, or `data` or an output is null.
int zazuro_emoji_scan(const char *data, size_t len, size_t start, size_t *out_start, size_t *out_len);

// The colour back end, probed once per process by rendering U+1F600:
// "freetype" when that worked, else "none".
const char *zazuro_emoji_backend_name();
int zazuro_emoji_backend_available();

// One sequence as a picture `height` pixels high: a flag the sheet has comes
// from the sheet, anything else from the back end. 1 with a filled image,
// else 0 and an empty image.
int zazuro_emoji_render(const char *utf8, size_t len, int height, ZazuroEmojiImage *out);
// Releases the pixels and zeroes the record; null does nothing.
void zazuro_emoji_free(ZazuroEmojiImage *img);

// The FreeType renderer itself: a single code point, optionally followed by
// U+FE0F, from the system's colour emoji font. Longer sequences need
// shaping this renderer does not do, and fail.
int zazuro_emoji_render_freetype(const char *utf8, size_t len, int height, ZazuroEmojiImage *out);
// "freetype" when the colour font opened and renders, else "none".
const char *zazuro_emoji_freetype_name();

// The flag sheet: a PNG of 26 x 26 cells, rows the first letter, columns
// the second. A refused sheet leaves the previous one in use.
int zazuro_emoji_flags_load(const char *path);
int zazuro_emoji_flags_available();
// Letters in either case; 1 when a sheet is loaded and that cell has ink.
int zazuro_emoji_flags_has(char first, char second);
// 1 when the text is exactly one regional-indicator pair (8 bytes); the
// letters "A".."Z" go to the outputs that are not null.
int zazuro_emoji_flags_code(const char *utf8, size_t len, char *first, char *second);
int zazuro_emoji_flags_render(char first, char second, int height, ZazuroEmojiImage *out);
