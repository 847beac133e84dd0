/*
 * Chooses output sizes that respect the texture limit and a memory budget. hd_m7_output_size
 * validates its input, finds the full target, lets a visible target replace it and finally shrinks
 * the result for sampling; hd_m7_admit stops after the full target. Both axes are halved together
 * until the size fits, and the out parameters are written only on success. hd_m7_sample_of maps an
 * output sample back to the requested grid.
 */
#include "video/hdm7/hd_m7_size.h"

namespace {

// Never returns 0, so the shrinking loops always reach 1 x 1 and end.
uint32_t halve(uint32_t v) { return v < 3 ? 1u : v / 2; }

bool fits_target(uint32_t width, uint32_t w, uint32_t h, uint32_t max_texture, uint64_t budget) {
  if (w > max_texture || h > max_texture) return false;
  // Width 256 with a 1024 x 896 target costs (4112 + 4096) * 896 = 7354368.
  return (hd_m7_row_cost(width) + 4ull * w) * h <= budget;
}

bool frame_ok(uint32_t width, uint32_t lines, uint32_t scale, uint64_t budget) {
  return width >= 1 && width <= 1024 && lines >= 1 && lines <= 512 && scale >= 1 && scale <= 64 && budget > 3;
}

} // namespace

uint64_t hd_m7_row_cost(uint32_t width) { return 16ull * width + 16; }

bool hd_m7_full_target(uint32_t width, uint32_t lines, uint32_t requested, uint32_t max_texture, uint64_t budget,
                       uint32_t *w, uint32_t *h) {
  uint32_t cw = requested * width, ch = requested * lines;
  while (!fits_target(width, cw, ch, max_texture, budget)) {
    if (cw == 1 && ch == 1) return false;
    cw = halve(cw);
    ch = halve(ch);
  }
  *w = cw;
  *h = ch;
  return true;
}

bool hd_m7_visible_fits(uint32_t width, uint32_t target_w, uint32_t target_h, uint32_t max_texture,
                        uint64_t budget) {
  return target_w != 0 && target_h != 0 && fits_target(width, target_w, target_h, max_texture, budget);
}

bool hd_m7_sampling_fit(uint32_t width, uint32_t sampling, uint32_t max_texture, uint64_t budget, uint32_t *w,
                        uint32_t *h) {
  const uint64_t s = sampling;
  // With supersampling a pixel costs its s * s samples plus the resolved one: 20 at s = 2.
  const uint64_t per_pixel = 4ull * (s == 1 ? 1 : s * s + 1);
  const uint64_t row = hd_m7_row_cost(width) * s;
  uint32_t cw = *w, ch = *h;
  for (;;) {
    // Dividing the limit avoids overflow from multiplying cw or ch by sampling.
    const uint32_t limit = max_texture / sampling;
    const bool within = limit >= cw && limit >= ch;
    if (within && uint64_t(cw) * ch * per_pixel + ch * row <= budget) break;
    if (cw == 1 && ch == 1) return false;
    cw = halve(cw);
    ch = halve(ch);
  }
  *w = cw;
  *h = ch;
  return true;
}

bool hd_m7_output_size(uint32_t width, uint32_t lines, uint32_t sampling, uint32_t requested, bool visible,
                       uint32_t target_w, uint32_t target_h, uint32_t max_texture, uint64_t budget, uint32_t *w,
                       uint32_t *h) {
  if (!frame_ok(width, lines, requested, budget) || sampling < 1 || sampling > 4) return false;
  uint32_t cw = 0, ch = 0;
  // Must succeed even when a visible target then replaces its size.
  if (!hd_m7_full_target(width, lines, requested, max_texture, budget, &cw, &ch)) return false;
  if (visible) {
    if (!hd_m7_visible_fits(width, target_w, target_h, max_texture, budget)) return false;
    cw = target_w;
    ch = target_h;
  }
  if (!hd_m7_sampling_fit(width, sampling, max_texture, budget, &cw, &ch)) return false;
  *w = cw;
  *h = ch;
  return true;
}

bool hd_m7_admit(uint32_t width, uint32_t lines, uint32_t scale, uint32_t max_texture, uint64_t budget,
                 uint32_t *w, uint32_t *h) {
  if (!frame_ok(width, lines, scale, budget)) return false;
  return hd_m7_full_target(width, lines, scale, max_texture, budget, w, h);
}

uint32_t hd_m7_sample_of(uint32_t i, uint32_t sampling, uint32_t requested, uint32_t output) {
  const uint64_t s = sampling;
  const uint64_t cells = uint64_t(output / s) * 2;
  // Output smaller than one sampling block would otherwise divide by zero.
  if (cells == 0) return i;
  // Maps cell centres and keeps the position inside the block: i = 3, sampling 2, requested 8,
  // output 4 gives 3 * 4 / 4 * 2 + 1 = 7.
  return uint32_t((uint64_t(i / s) * 2 + 1) * (requested / s) / cells * s + i % s);
}
