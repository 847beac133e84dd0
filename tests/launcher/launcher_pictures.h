// Screenshots of the launcher window against reviewed reference pictures in
// tests/launcher/pictures/. A shot that does not match is kept for review
// when KESTRUNE_TEST_SHOTS names a folder: a changed look is re-taken by
// looking at the kept shots and copying them over the references.
#pragma once
#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/picture_compare.h"
#include "support/test_support.h"

#ifndef KESTRUNE_SOURCE_DIR
#define KESTRUNE_SOURCE_DIR "."
#endif

struct LauncherShot {
  int w = 0, h = 0, channels = 0;
  std::vector<uint8_t> rgb;
};

inline LauncherShot read_shot(const std::string &path) {
  LauncherShot s;
  uint8_t *px = stbi_load(path.c_str(), &s.w, &s.h, &s.channels, 3);
  if (px) s.rgb.assign(px, px + size_t(s.w) * s.h * 3);
  stbi_image_free(px);
  return s;
}

inline void expect_matches_reference(const LauncherShot &shot, const std::string &reference, const std::string &name) {
  const LauncherShot ref = read_shot(std::string(KESTRUNE_SOURCE_DIR) + "/tests/launcher/pictures/" + reference);
  bool matches = !ref.rgb.empty() && ref.w == shot.w && ref.h == shot.h;
  size_t differing = 0;
  const size_t pixels = size_t(shot.w) * shot.h;
  if (matches) {
    differing = testsupport::differing_pixels(shot.rgb.data(), ref.rgb.data(), pixels);
    matches = testsupport::few_enough_differ(differing, pixels);
  }
  EXPECT_TRUE(matches) << name << ": " << shot.w << "x" << shot.h << " against " << reference << " (" << ref.w
                       << "x" << ref.h << "), " << differing << " of " << pixels << " pixels differ";
  const char *keep = std::getenv("KESTRUNE_TEST_SHOTS");
  if (!matches && keep && *keep && !shot.rgb.empty())
    stbi_write_png((std::string(keep) + "/" + reference).c_str(), shot.w, shot.h, 3, shot.rgb.data(), shot.w * 3);
}

// The part of a shot inside the rectangle; empty when it does not fit.
inline LauncherShot crop_shot(const LauncherShot &s, int x0, int y0, int w, int h) {
  LauncherShot out;
  if (s.rgb.empty() || x0 < 0 || y0 < 0 || x0 + w > s.w || y0 + h > s.h) return out;
  out.w = w;
  out.h = h;
  out.channels = 3;
  for (int y = y0; y < y0 + h; ++y) {
    const auto row = s.rgb.begin() + (size_t(y) * s.w + x0) * 3;
    out.rgb.insert(out.rgb.end(), row, row + size_t(w) * 3);
  }
  return out;
}

// Whether a shot's pixel is within 12 of colour `c` on every channel.
inline bool near_color(const uint8_t *px, const float c[4]) {
  for (int ch = 0; ch < 3; ++ch)
    if (std::abs(int(px[ch]) - int(c[ch] * 255.0f + 0.5f)) > 12) return false;
  return true;
}

// Pixels of `s` close to colour `c` inside the rectangle.
inline int count_near(const LauncherShot &s, const float c[4], int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = std::max(0, y0); y < std::min(s.h, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(s.w, x1); ++x) n += near_color(&s.rgb[(size_t(y) * s.w + x) * 3], c);
  return n;
}

// Clicks leave the X pointer where they aimed; the next test's pictures
// expect it where the server starts it, in the middle of the screen.
inline void park_x_pointer() {
  testsupport::run_command(
      "command -v xdotool >/dev/null && xdotool mousemove $(xdotool getdisplaygeometry | "
      "awk '{print int($1/2), int($2/2)}')",
      nullptr);
}
