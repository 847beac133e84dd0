// The host's frame buffers bound to the picture unit before each emulated
// frame's picture, the picture composed from them (the game's hooks, hi-res
// lines, the geometry copy), and one presentation pass through the renderer
// table, with its four-times path for hi-res mode 7 and the frozen copy the
// menus show.
#pragma once
#include <cstddef>
#include <cstdint>

extern int g_raster_width, g_raster_height;
extern int g_last_drawable_width, g_last_drawable_height;
extern bool g_custom_frame;  // a game hook or the geometry copy produced the frame
// The last presented picture without the on-screen display.
extern uint32_t *g_frozen_frame;
extern int g_frozen_w, g_frozen_h;

// Output size, picture size, side space, render flags and the buffers bound
// to the PPU for the next picture.
void PreparePpuFrame();
// The simulated frame drawn into the host frame buffer, with the game's
// begin/end hooks around the PPU's drawing.
void CaptureSimulationFrame(uint32_t frame);
// Composes the raster picture into `dst` (null does nothing).
void RtlDrawPpuFrame(uint8_t *dst, size_t pitch);
// The double-width picture into `dst`; 1 when composed.
int ComposeHiresFrame(uint8_t *dst, size_t pitch);
// The save-state thumbnail picture (W x H, the host's picture size) into
// `out`: the double-width frame averaged back to single width, or the game's
// own scene view; 0 when neither applies or `capacity` is short.
int ComposeStateThumbnail(uint32_t *out, size_t capacity, int *w, int *h);
// One presentation pass.
void DrawPpuFrameWithPerf();
// The host frame buffer the PPU draws into (800 x 240).
uint32_t *HostFramePixels();
// Blends an on-screen-display image, scaled into the rectangle (x, y, w, h)
// of a frame_w x frame_h frame, over the overlay rows of the HD frame this
// presentation hands to the OpenGL presenter (premultiplied ARGB); nothing
// while no HD frame is being handed over.
void HdOsdRect(const uint32_t *image, int iw, int ih, int x, int y, int w, int h, int frame_w, int frame_h);
// Forgets the lines the HD capture holds (emulated time jumped).
void FrameDrawHdCaptureReset();
// Releases the four-times buffers' bindings (the machine is going away).
void FrameDrawUnbind();

// The presented size for a picture: the output's frame in pixels for
// resolution factor f and horizontal scale s.
struct FrameScale {
  int s;  // 1, or 2 for double-width lines
  int f;  // 1, or 4 for the hi-res mode-7 path
};
// f = 4 only for a single-width frame whose render flags bound the hi-res
// mode-7 buffer, with no shader, when a mode-7 line was drawn that way (or
// HD effects are active); a presentation geometry that differs from the
// raster always presents at f = 1.
int FrameResolutionFactor(int s, uint32_t frame_flags, bool shader_set, bool has_hires_m7_line, bool hd_fx_active,
                          bool geometry_differs);
