// Output sizes of the HD mode-7 renderer: how far a requested raster is cut
// down so that the output, the supersampling source and the coordinate rows
// stay within a memory budget, and how output pixels map back to samples.
// Plain arithmetic, shared by the GL renderer and its CPU reference.
#pragma once
#include <cstdint>

// Bytes of one coordinate-plane row for a frame `width` columns wide.
uint64_t hd_m7_row_cost(uint32_t width);

// The full-target size: requested x frame, halved until it is within the
// maximum texture size and (row cost + 4 w) x h fits the budget.
bool hd_m7_full_target(uint32_t width, uint32_t lines, uint32_t requested, uint32_t max_texture, uint64_t budget,
                       uint32_t *w, uint32_t *h);

// A visible-samples target is taken as it is, or refused when it does not fit.
bool hd_m7_visible_fits(uint32_t width, uint32_t target_w, uint32_t target_h, uint32_t max_texture,
                        uint64_t budget);

// Halves (w, h) further until a sampling of s per axis fits: the s-times
// source must stay within the texture limit, and the output, the source and
// s coordinate rows per output row must fit the budget.
bool hd_m7_sampling_fit(uint32_t width, uint32_t sampling, uint32_t max_texture, uint64_t budget, uint32_t *w,
                        uint32_t *h);

// Render's whole choice: full target, or the visible-samples target when
// `visible` is set, then the sampling cut.
bool hd_m7_output_size(uint32_t width, uint32_t lines, uint32_t sampling, uint32_t requested, bool visible,
                       uint32_t target_w, uint32_t target_h, uint32_t max_texture, uint64_t budget, uint32_t *w,
                       uint32_t *h);

// The size an admission check reports (the full-target search alone).
bool hd_m7_admit(uint32_t width, uint32_t lines, uint32_t scale, uint32_t max_texture, uint64_t budget,
                 uint32_t *w, uint32_t *h);

// Output pixel (or row) i of an output `output` long over a raster
// `requested` long, with s samples per output pixel: the sample index.
uint32_t hd_m7_sample_of(uint32_t i, uint32_t sampling, uint32_t requested, uint32_t output);
