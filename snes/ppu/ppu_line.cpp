// The line job: the frame-start step at line 0 and, for the visible lines,
// sprite evaluation followed by drawing, by the per-layer compositor or,
// for what only it draws, the whole-line renderer.
#include <cstring>

#include "runtime/rtl/rtl.h"
#include "snes/hd/snes_hd_capture.h"
#include "snes/ppu/ppu_compose.h"
#include "snes/ppu/ppu_hires_m7.h"
#include "snes/ppu/ppu_internal.h"
#include "snes/ppu/ppu_raster.h"

namespace {

// Buffer indices a line clears and may fill: the picture extents, in groups of four.
void drawn_range(const Ppu *ppu, int *i0, int *i1) {
  const int el = ppu->extent_left, er = ppu->extent_right;
  *i0 = el > kPpuLineOrigin ? 0 : ((kPpuLineOrigin - el) & ~3);
  const int hi = ((er < kPpuLineOrigin ? er : kPpuLineOrigin) + 803) & ~3;
  *i1 = hi < kPpuLineEntries ? hi : kPpuLineEntries;
}

void frame_start(Ppu *ppu) {
  ppu_updateMosaicTable(ppu);
  ppu->mosaic_start_line = 1;
  ppu->time_over = 0;
  ppu->range_over = 0;
  ppu->odd_field ^= 1;
}

}  // namespace

void PpuDrawVisibleLine(Ppu *ppu, int n, uint8_t draw, uint8_t live) {
  ppu_updateMosaicTable(ppu);
  ppu_updateBrightnessTables(ppu);
  // A line nobody will see needs of its sprites only the flags the game can
  // read; the sprite line buffers are for drawing (and for the sprite
  // overlay surface and extra objects, which keep the full evaluation).
  const bool drawn = draw && ppu->pixels;
  const bool sprite_overlay = ppu->overlay_pixels[4] && ppu->overlay_pitch[4];
  const bool flags_only = !drawn && !ppu->extra_objects && !sprite_overlay;
  if (!flags_only) {
    int i0, i1;
    drawn_range(ppu, &i0, &i1);
    for (int i = i0; i < i1; i++) ppu->obj_line[i] = kPpuEmptyPixel;
    if (sprite_overlay) std::memset(ppu->overlay_lines[4], 0, sizeof ppu->overlay_lines[4]);
  }
  if (ppu->r.inidisp & 0x80) {
    ppu->line_has_objects = 0;
  } else if (flags_only) {
    ppu_evaluateSpriteFlags(ppu, n);
  } else {
    ppu_evaluateSprites(ppu, n);
  }
  if (!drawn) return;
  if (PpuComposeUsesWholeLine(ppu)) {
    ppu_draw_whole_line_legacy(ppu, n);
  } else {
    PpuComposeVisibleLine(ppu, n);
  }
  PpuHdCaptureAfterLine(ppu, n, live != 0, ppu_detached_line_depth() != 0);
}

void PpuRunLineJob(Ppu *ppu, int line, uint8_t draw, uint8_t live) {
  if (!ppu || line < 0 || line > 240) return;
  if (live) ppu_wlog_set_line(snes_frame_counter, line + 1);
  PpuUpdateWidescreenOamHistory(ppu, line);
  if (line == 0) {
    PpuHiresFlush();
    if (live) ppu_rasterNoteFrameStart(ppu);
    frame_start(ppu);
    return;
  }
  if (line == 1) {
    std::memset(ppu->hires_lines, 0, sizeof ppu->hires_lines);
    ppu->hires_frame = 0;
  }
  PpuDrawVisibleLine(ppu, line, draw, live);
}

void ppu_runLine(Ppu *ppu, int line) { PpuRunLineJob(ppu, line, 1, 1); }

void ppu_runLineState(Ppu *ppu, int line) { PpuRunLineJob(ppu, line, 0, 1); }
