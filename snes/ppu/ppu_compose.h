// The per-layer renderer's line composition and the entry points that draw
// a line of a PPU record other than the machine's own.
#pragma once
#include <cstdint>

#include "snes/ppu/ppu.h"

// Whether line drawing goes to the whole-line renderer: the per-layer render
// flag is clear, or the line uses what only that renderer draws (BG modes
// 4-6, mode 7 with EXTBG or direct colour, mode 3 with direct colour,
// pseudo-hires with a double-width surface bound).
bool PpuComposeUsesWholeLine(const Ppu *ppu);

// Draws visible line n (1..240) of the per-layer renderer into row n - 1 of
// the bound frame buffer: the layer buffers, the colour window, colour math
// and brightness, then the sprite overlay line to its surface.
void PpuComposeVisibleLine(Ppu *ppu, int n);

// The HD tile replacement of a composed row (only while a lookup hook is set).
void PpuComposeHdLookupPass(Ppu *ppu, int n);

// A record that is not the machine's own (the world renderer's copies):
// line 0 is the frame-start step for mosaic, lines 1..240 are drawn without
// the line enhancer and without touching the sprite overflow flags.
void PpuDrawDetachedLine(Ppu *ppu, int line);
void ppu_drawCapturedLine(Ppu *ppu, int line, uint8_t draw);
// A line of a replayed field (beam-exact frame driver): drawn, not live,
// then handed to a bound HD capture outside guest scope.
void ppu_renderRasterLine(Ppu *ppu, int line);
void ppu_drawInspectionLine(Ppu *ppu, int line, uint8_t draw);

// Non-zero while the calling thread draws a detached line.
int ppu_detached_line_depth();
