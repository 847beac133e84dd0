// The GPU HD mode-7 renderer: redraws a sealed HD frame on the GPU at a
// multiple of the console's resolution. Every output pixel samples mode 7 at
// its own sub-pixel position and the console's priorities, colour math and
// brightness are applied again; everything else comes from the console
// picture. Main thread only, with the presenter's GL context current; every
// step leaves the caller's GL state as it found it.
#pragma once
#include <cstdint>

struct SnesHdFrame;
struct SnesHdGpu;

struct SnesHdGpuStats {
  uint64_t frames_drawn;
  uint64_t bytes_uploaded;    // last frame
  uint64_t upload_ns, draw_ns;  // last measured frame
  uint32_t raster_width, raster_height;
  uint32_t output_width, output_height;
  uint64_t texture_memory;
  uint64_t output_bytes;
  uint8_t timing_available;
  uint64_t timing_frame;      // frame the timings belong to
};

struct SnesHdGpuOutput {
  uint32_t texture;
  uint32_t width, height;
  bool visible_samples;
};

// Null when the context lacks what the renderer needs (logged).
SnesHdGpu *SnesHdGpuCreate();
void SnesHdGpuDestroy(SnesHdGpu *gpu);
// Forgets the cached pictures and tile maps: the next frame uploads them all.
void SnesHdGpuReset(SnesHdGpu *gpu);

// Draws `frame` into the renderer's output texture: the full target of
// `requested` times the frame's size, or exactly target_width x
// target_height when `visible_samples`, cut down to fit `budget` bytes.
// Caller planes may be null (the frame's own line records are used then);
// pitches are in bytes. False refuses the frame: the caller shows the
// native picture.
bool SnesHdGpuRender(SnesHdGpu *gpu, const SnesHdFrame *frame, uint32_t requested, uint32_t target_width,
                     uint32_t target_height, bool visible_samples, uint64_t budget, const uint32_t *native,
                     uint32_t native_pitch, const uint32_t *overlay, uint32_t overlay_pitch, SnesHdGpuOutput *out);
// Draws width x height pixels into the bound draw framebuffer.
bool SnesHdGpuDrawLayers(SnesHdGpu *gpu, const SnesHdFrame *frame, uint32_t requested, uint32_t width,
                         uint32_t height, const uint32_t *native, uint32_t native_pitch, const uint32_t *overlay,
                         uint32_t overlay_pitch);
bool SnesHdGpuDraw(SnesHdGpu *gpu, const SnesHdFrame *frame, uint32_t requested, uint32_t width, uint32_t height);
bool SnesHdGpuAdmit(SnesHdGpu *gpu, uint32_t width, uint32_t lines, uint32_t scale, uint64_t budget, uint32_t *w,
                    uint32_t *h);
bool SnesHdGpuSupportsAffine(const SnesHdGpu *gpu);
bool SnesHdGpuAffineExact(const SnesHdGpu *gpu);
// Collects finished timer results (waiting for them when `wait`).
bool SnesHdGpuReadStats(SnesHdGpu *gpu, bool wait, SnesHdGpuStats *stats);
