// HD capture: per drawn frame the PPU's mode-7 lines become an SnesHdFrame
// (matrix, VRAM picture, palette, per-pixel layer masks) that a renderer can
// redraw at any resolution. The frame is published only after the last line.
#pragma once
#include <cstdint>

#include "snes/hd/snes_hd_frame.h"
#include "snes/ppu/ppu.h"

struct PpuWindowSpans;

struct SnesHdCapture {
  Ppu *ppu;              // bound record
  SnesHdFrame *frame;    // in progress
  SnesHdFrame *last;     // last sealed
  uint32_t line_count;   // 1..240
  uint32_t width;
  uint32_t last_line;
  uint32_t sampling;     // 0 means 1
  uint8_t failed;
};

// One line's mode-7 mapping in texels: start of pixel 0, step per pixel and
// per line; flags = M7SEL.
struct SnesMode7HdTransform {
  double start_x, start_y;
  double step_x, step_y;
  double line_x, line_y;
  uint8_t flags;
};

SnesHdCapture *SnesHdCaptureCreate();
void SnesHdCaptureSetSampling(SnesHdCapture *capture, uint32_t sampling);
bool SnesHdCaptureBind(SnesHdCapture *capture, Ppu *ppu, uint32_t lines);
void SnesHdCaptureDestroy(SnesHdCapture *capture);
const SnesHdFrame *SnesHdCaptureFrame(const SnesHdCapture *capture);
void SnesHdCaptureReset(SnesHdCapture *capture);
// Feeds line n of the bound record; the line renderer calls it after each live line.
void SnesHdCaptureLine(SnesHdCapture *capture, Ppu *ppu, int n);
bool PpuSetHdFrameCapture(Ppu *ppu, SnesHdFrame *frame);
// Writes line record `index` of the frame from line n, the row read from
// column x of the frame buffer.
bool SnesHdFrameCaptureLine(SnesHdFrame *frame, uint32_t index, Ppu *ppu, int n, int x, int rectangle_mode);
void PpuHdMarkWindow(uint8_t *mask, const PpuWindowSpans *spans, uint8_t bit, bool wanted);
void SnesMode7HdMakeTransform(SnesMode7HdTransform *out, const PpuRegisterBlock *regs, uint8_t m7sel, int n);

// The line renderer's capture step after a drawn line (HD frame, then the
// bound capture when live); detached lines feed neither.
void PpuHdCaptureAfterLine(Ppu *ppu, int n, bool live, bool detached);
// The record's reset and free: the bound capture drops its frames (and, on
// free, its binding) when it is bound to this very record.
void SnesHdCaptureOnPpuReset(Ppu *ppu);
void SnesHdCaptureOnPpuFree(Ppu *ppu);
