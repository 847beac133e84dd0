// Background layer drawing of the per-layer renderer: for one line and one
// screen the BG layers of modes 0-3 and 7 are written into that screen's
// line buffer as layer pixels, by priority key, together with the sprite
// merge. Policy drawers decide how a layer fills the widescreen side space.
#pragma once
#include <cstdint>

#include "snes/ppu/ppu_internal.h"

// Draws the backgrounds (and merges the sprite line) of screen line y (1..239)
// into main_line (sub 0) or sub_line (sub 1).
void PpuDrawBackgrounds(Ppu *ppu, int y, int sub);

// Both screens of line y (1..239) at once, for modes 0 and 1 when nothing runs
// between the main and the sub screen: each line buffer gets the writes, in
// the order, that PpuDrawBackgrounds gives it. False (nothing drawn) for
// other modes.
bool PpuDrawBackgroundsBoth(Ppu *ppu, int y);

// The drawer family. `dst` is indexed like the line buffers (entry x + 544);
// hi and lo are the priority keys of tiles with and without the priority bit.
void PpuDrawBackground_2bpp(Ppu *ppu, uint16_t *dst, int y, int sub, int layer, uint16_t hi, uint16_t lo);
void PpuDrawBackground_4bpp(Ppu *ppu, uint16_t *dst, int y, int sub, int layer, uint16_t hi, uint16_t lo);
// The plain drawer of a layer for both screens, each tile fetched once when
// the two screens' spans are the same.
void PpuDrawBackgroundPlainBoth(Ppu *ppu, int y, int layer, int bpp, uint16_t hi, uint16_t lo);
void PpuDrawBackground_2bpp_mosaic(Ppu *ppu, uint16_t *dst, int y, int sub, int layer, uint16_t hi, uint16_t lo);
void PpuDrawBackground_4bpp_mosaic(Ppu *ppu, uint16_t *dst, int y, int sub, int layer, uint16_t hi, uint16_t lo);
void PpuDrawBackgroundBig(Ppu *ppu, uint16_t *dst, int y, int sub, int layer, int bpp, uint16_t hi, uint16_t lo,
                          bool mosaic);
void PpuDrawBackground_2bpp_policy(Ppu *ppu, uint16_t *dst, int y, int sub, int layer, uint16_t hi, uint16_t lo,
                                   bool mosaic);
void PpuDrawBackground_4bpp_policy(Ppu *ppu, uint16_t *dst, int y, int sub, int layer, uint16_t hi, uint16_t lo,
                                   bool mosaic);
void PpuDrawBackground_4bpp_opt(Ppu *ppu, int y, int sub, int layer, uint16_t hi, uint16_t lo);
void PpuCaptureBackground_4bpp(Ppu *ppu, int y, int sub, int layer);

// ---- shared by the drawer files ----

// Whether a BG layer is drawn on a screen (TM/TS and the debug mask).
inline bool ppu_bg_enabled(const Ppu *ppu, int layer, int sub) {
  return (((sub ? ppu->r.ts : ppu->r.tm) & g_snes_ppu_dbg_layer_mask) >> layer) & 1;
}

// Buffer indices [i0, i1) a line clears and may fill (the picture extents, in
// groups of four).
void ppu_drawn_range(const Ppu *ppu, int *i0, int *i1);

// The line from which a layer under vertical mosaic takes its pixels.
inline int ppu_mosaic_line(const Ppu *ppu, int y) {
  const int size = (ppu->r.mosaic >> 4) + 1;
  return y - (y - ppu->mosaic_start_line) % size;
}
inline bool ppu_bg_mosaic(const Ppu *ppu, int layer) { return ppu->r.mosaic >= 16 && ((ppu->r.mosaic >> layer) & 1); }

// Depth of the calling thread's detached drawing (world renderer copies): no
// shadow tiles and no HD capture while it is non-zero.
int ppu_detached_line_depth();
