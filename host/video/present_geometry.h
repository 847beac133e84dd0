// The arithmetic of presentation, apart from SDL: where a frame lands in the
// output, how a live canvas sits beside or under the picture, the window's
// drag and resize regions, and the presentation scaling filter.
#pragma once
#include <cstdint>

struct PresentRect {
  int32_t x, y, w, h;
};

// Destination rectangle for a width x height frame (width counts double-width
// pixels when horizontal_scale is 2) in an ow x oh output. square_pixels:
// 0 normal, 1 square pixels, 2 stretch; display_aspect: 0 4:3, 1 8:7, 2 1:1.
PresentRect PresentFitRect(int ow, int oh, int width, int height, int horizontal_scale, int square_pixels,
                           bool ignore_aspect_ratio, int display_aspect);

// A live layout: the picture (G x H) and a canvas (cw x ch) composed on one
// surface. layout 1 "dual" (side by side), 2 "flip", 3 "flip_r" (stacked and
// turned a quarter either way).
struct LiveLayout {
  int lw, lh;                   // layout size before rotation
  PresentRect canvas;           // in layout coordinates
  int picture_x, picture_y;     // in layout coordinates
  int rotation;                 // 0, +1 ("flip"), -1 ("flip_r")
  int surface_w, surface_h;     // the presented surface
  int square_pixels;            // what presentation uses for this layout
};
// False when the canvas is out of range (1..1344 x 1..240) or the layout is
// not 1..3: the normal frame is drawn instead.
bool LiveLayoutCompute(int layout, int g, int h, int cw, int ch, LiveLayout *out);
// The layout point shown at surface pixel (x, y).
void LiveLayoutPoint(const LiveLayout &l, int x, int y, int *lx, int *ly);
// Composes the surface: picture pixels from `picture` (G x H, pitch G x 4),
// canvas pixels with alpha forced opaque, opaque black elsewhere.
void LiveLayoutCompose(const LiveLayout &l, const uint32_t *picture, int g, int h, const uint32_t *canvas,
                       uint32_t *surface, int surface_pitch);

// Window regions, numbered as SDL's hit-test results.
enum HitRegion {
  kHitNormal = 0,
  kHitDraggable = 1,
  kHitTopLeft = 2,
  kHitTop = 3,
  kHitTopRight = 4,
  kHitRight = 5,
  kHitBottomRight = 6,
  kHitBottom = 7,
  kHitBottomLeft = 8,
  kHitLeft = 9,
};
HitRegion HitTestRegion(bool fullscreen, bool ctrl_held, int x, int y, int window_w, int window_h);

// 0 none (exact nearest), 1 sharp, 2 smooth; other values store 0.
int PresentFilter_Set(unsigned value);
int PresentFilter_Get();
