// The CPU reference of the HD mode-7 sample drawing: the same integer rules
// the sample program follows, one output pixel at a time, so that the GPU
// output can be compared bit for bit.
#pragma once
#include <cstdint>

#include "snes/hd/snes_hd_frame.h"

struct HdM7Target {
  uint32_t *pixels;  // 0xFFRRGGBB
  uint32_t pitch;    // in pixels
  uint32_t width, height;
};

// Caller planes: null takes the frame's own line records. Pitches in bytes.
struct HdM7Planes {
  const uint32_t *native = nullptr;
  uint32_t native_pitch = 0;
  const uint32_t *overlay = nullptr;
  uint32_t overlay_pitch = 0;
};

// Draws a sealed frame at `scale` (samples per native pixel, per axis) with
// `sampling` samples per output pixel into `out`. Lines with an affine camera
// take their texels as the double-precision program does: from coordinate
// rows, with samples near a texel edge evaluated again in double precision.
bool hd_m7_draw_reference(const SnesHdFrame *frame, uint32_t scale, uint32_t sampling, const HdM7Planes &planes,
                          const HdM7Target &out);

// Whether the line's texels come from coordinate rows at this scale.
bool hd_m7_served_by_rows(const SnesHdLine &line, uint32_t scale);

// One coordinate-row cell of an axis: the texel's integer part and its
// fraction in 1/65536, with bit 16 set when the axis does not move (step 0).
struct HdM7AxisCell {
  int64_t whole;
  uint32_t frac;
};
HdM7AxisCell hd_m7_axis_cell(double origin, double step, double x);

// A coordinate within rounding distance of an integer, taken as that integer.
double hd_m7_canonical(double v);

// One 15-bit colour through brightness 0..15 to an 8-bit channel triple.
uint32_t hd_m7_bright_rgb(uint32_t r5, uint32_t g5, uint32_t b5, uint32_t brightness);

// The mode-7 texel of native column x (mode-7 columns) at sub-sample
// (sx, sy) of a line drawn by registers: one axis.
int64_t hd_m7_register_texel(int64_t origin, int64_t step, int64_t line_step, int64_t x, uint32_t sx, uint32_t sy,
                             uint32_t scale);

// Supersampling resolve: each output pixel is the rounded mean of its
// s x s source pixels, per 8-bit channel; alpha is opaque. The source holds
// dst.width x s by dst.height x s pixels.
bool hd_m7_resolve(const HdM7Target &src, uint32_t sampling, const HdM7Target &dst);
