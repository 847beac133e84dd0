// Presentation of one frame through the active renderer table: the stage
// copy, frame blending, the present log, and the live layouts.
#pragma once
#include <cstddef>
#include <cstdint>

struct ZazuroFrameBlend;

extern int g_snes_width, g_snes_height;  // the picture's size
extern double g_simulation_hz;
// Widescreen side space per side in pixels, and whether any is in use.
extern int g_ws_extra;
extern bool g_ws_active;
// PPU render flags the host keeps: 0x1 the optimized (per-layer) renderer,
// 0x8 no sprite limits. Each frame adds 0x1 while side space is in use.
extern uint32_t g_ppu_render_flags;
extern uint32_t g_present_frame;  // emulated frame being presented
extern float g_present_alpha;
extern ZazuroFrameBlend *g_blend;
extern uint32_t g_blend_frame;

// Presents a width x height picture (pitch in bytes) at resolution factor 1;
// horizontal_scale 2 marks a picture of double-width lines.
void PresentPicture(const uint32_t *picture, int width, int height, int pitch, int horizontal_scale = 1);

// The pieces of a presentation pass that the frame drawing shares.
// The staging surface, grown to at least `pixels`.
uint32_t *PresentStage(size_t pixels);
void CopyRows(uint32_t *dst, int dst_pitch, const uint32_t *src, int src_pitch, int w, int h);
// Frame blending applies to a frame of `bytes` (blend object, FrameBlend on,
// at most 8 MiB).
bool PresentBlendApplies(size_t bytes);
// A frame is drawn on the staging surface when blending applies or it is
// small enough (1,966,080 bytes; 8 MiB under a presentation geometry).
bool PresentUsesStage(size_t bytes, bool blend, bool geometry);
// The blend (the holding blend when the same frame is presented again).
void PresentBlend(uint32_t *target, int pitch, int w, int h);
// The single screenshot and the present log of a finished frame.
void PresentRecord(const uint32_t *target, int pitch, int w, int h);
// A binary PPM of the picture; `announce` leaves a breadcrumb.
void WritePpm(const char *path, const uint32_t *pixels, int pitch, int w, int h, uint32_t frame, bool announce);

// Interleaves a double-width picture: each of the e lines of dst (pitch >=
// snes_width x 8) is cleared, then from pixel snes_width - d on gets 2d
// pixels, the second half-pixel of each pair from the raster line and the
// first from the hi-res surface's line where line_flags[y] is set (from the
// raster line otherwise). 0 when a size or pitch is out of range.
int ComposeHiresFrame(uint32_t *dst, int pitch, const uint32_t *raster, int raster_pitch, const uint32_t *hires,
                      int hires_pitch, const bool *line_flags, int snes_width, int d, int e);
// Presents the picture (G x H, packed) beside or under a live canvas (cw x ch,
// packed); false when the canvas is unusable and nothing was presented.
bool PresentLiveLayout(int layout, const uint32_t *picture, int g, int h, const uint32_t *canvas, int cw, int ch);
