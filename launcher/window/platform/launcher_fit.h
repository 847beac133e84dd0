// The arithmetic behind the launcher window's size and place: fitting the
// requested size to the usable screen area, the logical size when the
// launcher scales itself, and the colour key of its pictures. No SDL here.
#pragma once
#include <cstdint>

struct LauncherSize {
  int32_t width, height;
};

// The request shrunk to the usable area less a margin of 64, keeping its
// aspect, with floors of 820 x 600 on screens that have room for them. An
// unknown area, a side below 65 or a non-positive request leaves it alone.
LauncherSize launcher_fit_request(int req_w, int req_h, int area_w, int area_h, bool area_known);

// "WxH" as "%dx%d" reads it; false (and the outputs untouched) otherwise.
bool launcher_parse_bounds(const char *text, int *w, int *h);

// The display scale (1 when not positive), replaced by the number in `env`
// when that lies above 1 and at most 4.
float launcher_forced_scale(const char *env, float display_scale);

// The layout size and pointer density for a window of `point_*` points and
// `pixel_*` pixels: a scale above 1 on a platform without high-density
// coordinates of its own shrinks the logical size by it.
struct LauncherLogicalSize {
  int32_t width, height;
  float input_density;
};
LauncherLogicalSize launcher_logical_size(int point_w, int point_h, int pixel_w, int pixel_h, float ui_scale);

// Where the freshly opened window goes inside the usable area: the wanted
// size (the fitted request times the density) when the room left by the
// borders and a margin of 16 x density holds it, else the room, maximised.
struct LauncherPlacement {
  int32_t x, y, width, height;
  bool maximise;
};
struct LauncherArea {
  int32_t x, y, width, height;
};
struct LauncherBorders {
  int32_t top, left, bottom, right;
};
LauncherPlacement launcher_place_window(int want_w, int want_h, float density, LauncherArea area,
                                        LauncherBorders borders);

// Makes every pixel whose red, green and blue each lie within `tolerance`
// (0 when negative) of the top-left pixel's transparent; the others keep
// their alpha.
void launcher_colorkey(uint8_t *rgba, int w, int h, int tolerance);
