/*
 * Works out window sizes, scales and positions from plain numbers, and makes a picture's
 * background transparent. The functions keep no state and do not call each other; a caller passes
 * the results along, such as a fitted request into the placement. Sizes are cut to whole pixels,
 * and unusable input falls back to the request, a scale of 1 or no change.
 */
#include "launcher/window/platform/launcher_fit.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {
// This margin is the total for both sides, while kPlaceMargin below counts once per side.
constexpr int kScreenMargin = 64;
constexpr int kMinWidth = 820, kMinHeight = 600;
constexpr int kPlaceMargin = 16;
}  // namespace

// For 1100 x 880 on a 1280 x 720 area the room is 1216 x 656; height limits, so the result is 820
// x 656.
LauncherSize launcher_fit_request(int req_w, int req_h, int area_w, int area_h, bool area_known) {
  LauncherSize size{req_w, req_h};
  if (req_w <= 0 || req_h <= 0) return size;
  if (!area_known || area_w <= kScreenMargin || area_h <= kScreenMargin) return size;
  const int room_w = area_w - kScreenMargin, room_h = area_h - kScreenMargin;
  if (req_w <= room_w && req_h <= room_h) return size;
  // The factor stays a fraction num/den so that the limiting side lands on
  // the room exactly instead of one short after a float round-trip.
  const bool by_width = int64_t(room_w) * req_h <= int64_t(room_h) * req_w;
  const int64_t num = by_width ? room_w : room_h, den = by_width ? req_w : req_h;
  int w = int(int64_t(req_w) * num / den), h = int(int64_t(req_h) * num / den);
  // A floor only where the screen holds it together with the margin.
  if (w < kMinWidth && area_w >= kMinWidth + kScreenMargin) w = kMinWidth;
  // A floor can bend the aspect: 1100 x 880 on 1000 x 700 scales to 795 x 636, then widens to 820
  // x 636.
  if (h < kMinHeight && area_h >= kMinHeight + kScreenMargin) h = kMinHeight;
  size.width = std::min(w, room_w);
  size.height = std::min(h, room_h);
  return size;
}

bool launcher_parse_bounds(const char *text, int *w, int *h) {
  int bw = 0, bh = 0;
  if (!text || std::sscanf(text, "%dx%d", &bw, &bh) != 2) return false;
  *w = bw;
  *h = bh;
  return true;
}

float launcher_forced_scale(const char *env, float display_scale) {
  const float base = display_scale > 0.0f ? display_scale : 1.0f;
  if (!env || !*env) return base;
  const float forced = std::strtof(env, nullptr);
  // Text without a number reads as 0 and so keeps the base.
  return forced > 1.0f && forced <= 4.0f ? forced : base;
}

LauncherLogicalSize launcher_logical_size(int point_w, int point_h, int pixel_w, int pixel_h, float ui_scale) {
  if (ui_scale > 1.0f && point_w > 0 && pixel_w == point_w) {
    const int w = std::max(1, int(float(pixel_w) / ui_scale));
    const int h = std::max(1, int(float(pixel_h) / ui_scale));
    // Taken from the truncated width, not from ui_scale, so pointer positions span the layout
    // exactly: 1001 pixels at 1.5 give 667 and a density of about 1.5007.
    return {w, h, float(pixel_w) / float(w)};
  }
  return {point_w, point_h, 1.0f};
}

LauncherPlacement launcher_place_window(int want_w, int want_h, float density, LauncherArea area,
                                        LauncherBorders borders) {
  const float d = density > 0.0f ? density : 1.0f;
  const int margin = 2 * int(kPlaceMargin * d);
  const int room_w = area.width - borders.left - borders.right - margin;
  const int room_h = area.height - borders.top - borders.bottom - margin;
  const int wanted_w = int(want_w * d), wanted_h = int(want_h * d);
  LauncherPlacement place{0, 0, wanted_w, wanted_h, false};
  if (room_w > 0 && room_h > 0 && (room_w < wanted_w || room_h < wanted_h)) {
    place.width = std::min(room_w, wanted_w);
    place.height = std::min(room_h, wanted_h);
    place.maximise = true;
  }
  // Centring ignores the borders, so the position is pushed in to keep the frame inside. With a
  // height of 1000 and only a top border of 40 at density 1, the centred y of 36 becomes 40.
  place.x = std::max(area.x + (area.width - place.width) / 2, area.x + borders.left);
  place.y = std::max(area.y + (area.height - place.height) / 2, area.y + borders.top);
  return place;
}

void launcher_colorkey(uint8_t *rgba, int w, int h, int tolerance) {
  if (!rgba || w <= 0 || h <= 0) return;
  const int tol = std::max(tolerance, 0);
  const int kr = rgba[0], kg = rgba[1], kb = rgba[2];
  const size_t count = size_t(w) * size_t(h);
  for (size_t i = 0; i < count; ++i) {
    uint8_t *p = rgba + i * 4;
    // Each channel is tested alone: with a key red of 200 and tolerance 8, 192 matches and 191
    // does not.
    if (std::abs(p[0] - kr) <= tol && std::abs(p[1] - kg) <= tol && std::abs(p[2] - kb) <= tol) p[3] = 0;
  }
}
