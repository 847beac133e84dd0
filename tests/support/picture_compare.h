// Comparing a screenshot with a reviewed reference picture. Rasterisers may
// round edges differently: a pixel counts as different when a channel is
// off by more than 24, and at most 0.2 % of the pixels may differ.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace testsupport {

constexpr int kPictureChannelTolerance = 24;

// Pixels of two RGB pictures of `pixels` pixels each that differ.
inline size_t differing_pixels(const uint8_t *a, const uint8_t *b, size_t pixels) {
  size_t differing = 0;
  for (size_t i = 0; i < pixels * 3; i += 3) {
    bool off = false;
    for (int c = 0; c < 3; c++) off |= std::abs(int(a[i + c]) - int(b[i + c])) > kPictureChannelTolerance;
    differing += off;
  }
  return differing;
}

inline bool few_enough_differ(size_t differing, size_t pixels) { return differing * 500 <= pixels; }

}  // namespace testsupport
