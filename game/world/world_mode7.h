// The world map's mode-7 plane redrawn wide: the plane sampled in software
// for every pixel of the wide picture, from each captured line's registers,
// or, once the frame's matrices are known to be the game's own perspective,
// from that perspective continued past the captured lines with sky above
// the horizon and haze along it. With the GPU's HD path asked for, the rows
// are described for it instead of drawn.
#pragma once
#include <array>
#include <cstdint>

#include "game/world/world_state.h"

struct PpuRegisterBlock;

// The sky above the map's horizon: 84 rows of indices into the sky palette,
// 768 columns each; the sky is 1,536 columns around, its second half the
// first mirrored. The haze along the horizon is its last row.
constexpr int kQelWorldSkyRows = 84, kQelWorldSkyColumns = 768;
extern const std::array<uint8_t, kQelWorldSkyRows * kQelWorldSkyColumns> kWorldSky;
extern const std::array<uint32_t, 128> kWorldSkyPalette;

// The sky's colour at column c (any value; taken modulo 1,536, mirrored at
// 768) of sky row `row` (0..83).
uint32_t QelWorldSkyColour(int32_t row, int32_t column);

// The 8-bit colour number of the plane at wide column x (-2048..2047) of
// line `line` (-512..511), from sample_ppu's registers and VRAM; 0 outside
// the plane when M7SEL says so, out of range, or under forced blank.
uint8_t QelMode7PlaneIndex(int32_t x, int32_t line);

// Whether the first `count` (1..224) matrices, four words a line (M7A, M7B,
// M7C, M7D), are the game's perspective for rows 0..count-1 computed from
// the record's perspective words.
bool QelMode7PerspectiveMatchesPrefix(const int16_t *matrices, int32_t count);

// The game's perspective matrix for row n (0..511) from `p`: M7A, M7B,
// M7C, M7D.
void QelMode7PerspectiveRow(const QelMode7Perspective &p, int32_t n, int16_t out[4]);

// The wide redraw of a frame classified as the mode-7 plane; true when the
// picture (or, for the GPU, the HD rows) holds it. Sets the reason word.
bool QelRenderMode7();

// The renderer's own colour of every pixel of native row `row` (0..223) as
// its plain path draws it (the line's palette at the line's plane index);
// false when the frame has no such row.
bool QelMode7NativeRow(int32_t row, uint32_t out[256]);

// ---- shared by the mode-7 files ----

// What the redraw worked out for a mode-7 frame before drawing its rows.
struct QelMode7Frame {
  int32_t width, height, mx, my;
  // Native rows 0..lines-1 show the plane (fewer than 224 above a
  // destination menu).
  int32_t lines;
  bool menu, uniform, perspective, filter;
  // The game's divisor at rows 0 and 1 and row 0's |cos| and |sin| as the
  // loop left them: the perspective continued above the picture.
  double divisor0, divisor_slope, cosine0, sine0;
};

// The colour number of map pixel (px, py) in a mode-7 VRAM, with M7SEL's
// rules for a position off the 1,024 x 1,024 map: wrap, `transparent`, or
// character 0.
uint8_t QelMode7Texel(const uint16_t *vram, int64_t px, int64_t py, uint8_t m7sel, uint8_t transparent);

// Samples per axis of a supersampled pixel whose step is `step` map pixels.
int32_t QelMode7SamplesPerAxis(double step);

// The row's palette worked out from CGRAM in software (fixed-colour math
// and brightness), for comparison with the probed one.
void QelMode7SoftwarePalette(const PpuRegisterBlock &r, const uint16_t *cgram, uint32_t out[256]);

// The row's colour math is the fixed colour alone: no direct colour, no
// sub screen, no clipping.
bool QelMode7FixedColourMath(const PpuRegisterBlock &r);

// Points sample_ppu at line l (1..224) of the capture, its registers and
// its epoch's VRAM, and probes the line's palette into rendered_palette
// when the line's registers or epoch differ from the last probe's.
void QelMode7LoadLine(int32_t l);

// Fills one HD row record; false (record untouched) when the row's colour
// math is more than a plain fixed-colour add or subtract on the whole
// palette or a position is not finite. `pos`: start x, y, step x, y, then
// their changes to the next row.
bool QelMode7FillHdRow(QelWorldHdRow *row, const PpuRegisterBlock &r, int32_t source_line, int32_t haze,
                       const double pos[8]);

// The matrix (M7A, M7B, M7C, M7D) of output row i of the frame, doubles;
// false for a row at or above the horizon that no finite matrix reaches.
bool QelMode7RowMatrix(const QelMode7Frame &f, int32_t i, const PpuRegisterBlock &line, double m[4]);

// Draws every row of the frame (or fills the HD rows).
void QelMode7DrawRows(const QelMode7Frame &f);
