// Higher-resolution outputs beside the 1:1 frame buffer: the 4x mode-7
// buffer that two worker threads fill from per-line jobs, the emissive
// buffer, the double-width surface and the HD tile lookup contract.
#pragma once
#include <cstdint>

#include "snes/ppu/ppu.h"

// What the HD lookup pass asks about one pixel of a tile.
struct PpuHdQuery {
  uint16_t tile_word;     // VRAM word address of the tile's first character word
  uint8_t bpp;            // 2 or 4
  uint8_t col, row;       // inside the unflipped tile, 0..7
  uint8_t hflip, vflip;
  uint8_t palette_base;   // CGRAM index of the palette's colour 0
  uint32_t line_serial;   // hd_line_serial
  uint32_t frame_serial;  // hd_frame_serial
};

// The hook's answer: texels are 0xAARRGGBB, bit 31 set = opaque.
struct PpuHdAnswer {
  const uint32_t *texels4x;  // 32 x 32 per tile
  uint32_t stride4x;         // row stride of texels4x, in texels
  const uint32_t *texels1x;  // 8 x 8, rows of 8
  const uint32_t *emissive4x;  // same stride as texels4x, or null
};

constexpr int kPpuHiresM7MaxJobs = 240;
constexpr int kPpuHiresM7MaxSide = 64;

// ---- bindings ----
void PpuSetHiresMode7Buffer(Ppu *ppu, uint32_t *buffer, uint32_t row_pixels);
void PpuSetHdEmissiveBuffer(Ppu *ppu, uint32_t *buffer);
bool PpuFrameHasHiresMode7(const Ppu *ppu, int n);
bool PpuBindHiresSurface(Ppu *ppu, uint32_t *surface, uint32_t pitch_bytes);
bool PpuHiresLine(const Ppu *ppu, int n);
bool PpuHiresFrame(const Ppu *ppu);
void PpuSetHdLookup(Ppu *ppu, PpuHdLookupFn hook, void *ctx);

// ---- mode-7 jobs ----
// Queues line n (1..240) of a finished mode-7 row for 4x rendering (the
// compositor's step after the row is written); false when nothing was
// queued (no 4x buffer, full queue, side space above 64, bad line).
bool PpuQueueHiresMode7Line(Ppu *ppu, int n);
// Renders every queued job and returns when all are done.
void PpuHiresFlush();
// Drops the queued jobs of a PPU that is going away (ppu_free calls it).
void PpuHiresForget(const Ppu *ppu);
// Renders jobs taken from the queue until none is left; returns how many.
int M7Drain();
// Body of the worker threads.
void M7WorkerP();
// With inline set the flushing thread renders every job itself and the
// workers are left asleep (comparisons, hosts that want no extra threads).
void ppu_hires_m7_set_inline(bool on);
// Jobs queued and not yet flushed.
int ppu_hires_m7_queued();
