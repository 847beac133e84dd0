/*
 * Works out where pictures land, with no drawing calls of its own. One part fits a frame into an
 * output by its pixel aspect and centres what is left over. Another arranges a picture and a
 * canvas together: LiveLayoutCompute fills a LiveLayout, and LiveLayoutCompose then walks the
 * surface and maps each pixel back through LiveLayoutPoint. The window hit regions and the filter
 * setting stand apart from both, and the filter value is the only state kept here.
 */
#include "host/video/present_geometry.h"

#include <algorithm>
#include <cmath>

namespace {
// Pixel aspect per display aspect: 4:3 stretches each pixel to 7/6, 8:7 keeps
// it square, 1:1 narrows the picture to a square.
const int kNumerators[3] = {7, 1, 7};
const int kDenominators[3] = {6, 1, 8};

int g_filter = 0;
}  // namespace

// The frame gets the largest size that fits at its aspect. A 256 x 224 frame at 4:3 in a 1920 x
// 1080 output is 298.67 wide after the 7/6 stretch, scales by 4.82 and lands at 1440 x 1080 with x
// at 240.
PresentRect PresentFitRect(int ow, int oh, int width, int height, int horizontal_scale, int square_pixels,
                           bool ignore_aspect_ratio, int display_aspect) {
  PresentRect r = {0, 0, std::max(ow, 1), std::max(oh, 1)};
  const int sw = horizontal_scale > 0 ? width / horizontal_scale : width;
  // Unusable sizes and the stretch modes take the whole output, which r holds as at least 1 x 1.
  if (ow <= 0 || oh <= 0 || height <= 0 || sw <= 0 || square_pixels == 2 ||
      (square_pixels == 0 && ignore_aspect_ratio))
    return r;
  int num = 1, den = 1;
  if (square_pixels != 1) {
    const int a = display_aspect >= 0 && display_aspect <= 2 ? display_aspect : 0;
    num = kNumerators[a];
    den = kDenominators[a];
  }
  const double dw = double(sw) * num / den;
  const double scale = std::min(ow / dw, double(oh) / height);
  int w = int(std::trunc(scale * dw + 0.5));
  int h = int(std::trunc(scale * height + 0.5));
  // A leftover of at most one source pixel is not worth a border.
  if (ow - w > 0 && ow - w <= int(std::ceil(double(ow) / sw))) w = ow;
  // With 224 lines over 1080 the limit is ceil(4.82) = 5, so a gap of up to 5 output lines is
  // filled.
  if (oh - h > 0 && oh - h <= int(std::ceil(double(oh) / height))) h = oh;
  r.x = (ow - w) / 2;
  r.y = (oh - h) / 2;
  r.w = w;
  r.h = h;
  return r;
}

bool LiveLayoutCompute(int layout, int g, int h, int cw, int ch, LiveLayout *out) {
  if (layout < 1 || layout > 3 || cw < 1 || cw > 1344 || ch < 1 || ch > 240) return false;
  LiveLayout l = {};
  if (layout == 1) {
    l.square_pixels = 1;
    l.lw = g + cw;
    l.lh = std::max(h, ch);
    l.canvas = {g, (l.lh - ch) / 2, cw, ch};
    l.picture_x = 0;
    l.picture_y = (l.lh - h) / 2;
    l.rotation = 0;
    l.surface_w = l.lw;
    l.surface_h = l.lh;
  } else {
    l.square_pixels = 2;
    l.lw = std::max(g, cw);
    l.lh = h + ch;
    l.canvas = {(l.lw - cw) / 2, h, cw, ch};
    l.picture_x = (l.lw - g) / 2;
    l.picture_y = 0;
    l.rotation = layout == 2 ? 1 : -1;
    // A quarter turn swaps the sides, so the layout's height becomes the surface's width.
    l.surface_w = l.lh;
    l.surface_h = l.lw;
  }
  *out = l;
  return true;
}

// With rotation 1, surface pixel (0, 0) reads the layout's bottom-left corner, a clockwise turn;
// with -1 it reads the top-right corner.
void LiveLayoutPoint(const LiveLayout &l, int x, int y, int *lx, int *ly) {
  if (l.rotation == 1) {
    *lx = y;
    *ly = l.lh - 1 - x;
  } else if (l.rotation == -1) {
    *lx = l.lw - 1 - y;
    *ly = x;
  } else {
    *lx = x;
    *ly = y;
  }
}

void LiveLayoutCompose(const LiveLayout &l, const uint32_t *picture, int g, int h, const uint32_t *canvas,
                       uint32_t *surface, int surface_pitch) {
  for (int y = 0; y < l.surface_h; y++) {
    uint32_t *row = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(surface) + size_t(surface_pitch) * y);
    for (int x = 0; x < l.surface_w; x++) {
      int lx, ly;
      LiveLayoutPoint(l, x, y, &lx, &ly);
      const int px = lx - l.picture_x, py = ly - l.picture_y;
      const int cx = lx - l.canvas.x, cy = ly - l.canvas.y;
      if (px >= 0 && px < g && py >= 0 && py < h)
        row[x] = picture[size_t(py) * g + px];
      else if (cx >= 0 && cx < l.canvas.w && cy >= 0 && cy < l.canvas.h)
        row[x] = canvas[size_t(cy) * l.canvas.w + cx] | 0xFF000000u;
      else
        row[x] = 0xFF000000u;
    }
  }
}

HitRegion HitTestRegion(bool fullscreen, bool ctrl_held, int x, int y, int window_w, int window_h) {
  if (fullscreen) return kHitNormal;
  if (ctrl_held) return kHitDraggable;
  const int m = 20;
  // The top band is tested before the bottom one, so it wins where a very low window makes them
  // overlap.
  if (y < m) return x < m ? kHitTopLeft : x < window_w - m ? kHitTop : kHitTopRight;
  if (y >= window_h - m) return x < m ? kHitBottomLeft : x < window_w - m ? kHitBottom : kHitBottomRight;
  if (x < m) return kHitLeft;
  if (x >= window_w - m) return kHitRight;
  return kHitNormal;
}

int PresentFilter_Set(unsigned value) {
  // A negative argument arrives as a large unsigned value and so stores 0.
  g_filter = value < 3 ? int(value) : 0;
  return g_filter;
}

int PresentFilter_Get() { return g_filter; }
