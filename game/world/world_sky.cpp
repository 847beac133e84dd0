// The sky over the wide world map: a gradient from the warm haze at the
// horizon up to the dusk at the top, with a few soft bands of cloud in the
// middle rows. Drawn here in integer arithmetic at compile time, so that it
// is the same on every compiler and costs nothing at start.
#include <array>

#include "game/world/world_mode7.h"

namespace {

constexpr int kRows = kQelWorldSkyRows, kCols = kQelWorldSkyColumns;
constexpr uint32_t kHorizon = 0xDABB6F, kTop = 0x3C4114;

constexpr std::array<uint32_t, 128> make_palette() {
  std::array<uint32_t, 128> p{};
  for (int i = 0; i < 128; i++) {
    uint32_t c = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
      const int a = int(kHorizon >> shift & 0xFF), b = int(kTop >> shift & 0xFF);
      c |= uint32_t(a + ((b - a) * i + 63) / 127) << shift;
    }
    p[size_t(i)] = c;
  }
  return p;
}

constexpr uint32_t lattice(int i, int j) {
  uint32_t h = uint32_t(i) * 0x9E3779B1u ^ uint32_t(j) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0xC2B2AE3Du;
  h ^= h >> 13;
  return h & 0xFF;
}

// Value noise over a lattice of 48 columns by 6 rows, 0..255.
constexpr int noise(int r, int c) {
  const int i = c / 48, j = r / 6, fx = c % 48, fy = r % 6;
  const int top = int(lattice(i, j)) * (48 - fx) + int(lattice(i + 1, j)) * fx;
  const int bottom = int(lattice(i, j + 1)) * (48 - fx) + int(lattice(i + 1, j + 1)) * fx;
  return (top * (6 - fy) + bottom * fy) / (48 * 6);
}

constexpr std::array<uint8_t, kRows * kCols> make_sky() {
  std::array<uint8_t, kRows * kCols> s{};
  for (int r = 0; r < kRows; r++) {
    const int d = kRows - 1 - r;  // rows above the horizon row
    // A gentle curve: the colour changes faster near the horizon.
    const int base = 127 * d * (d + kRows - 1) / (2 * (kRows - 1) * (kRows - 1));
    // Clouds only in the middle rows, fading in and out.
    const int weight = r < 12 || r > 66 ? 0 : r < 24 ? r - 12 : r > 54 ? 66 - r : 12;
    for (int c = 0; c < kCols; c++) {
      const int amount = noise(r, c) - 140;
      int v = base;
      if (amount > 0 && weight > 0) v -= amount * weight * 20 / (115 * 12);
      s[size_t(r * kCols + c)] = uint8_t(v < 0 ? 0 : v > 127 ? 127 : v);
    }
  }
  return s;
}

}  // namespace

// Constant-initialised where the compiler evaluates the whole drawing, else
// filled once before main; either way never written again.
extern const std::array<uint32_t, 128> kWorldSkyPalette = make_palette();
extern const std::array<uint8_t, kQelWorldSkyRows * kQelWorldSkyColumns> kWorldSky = make_sky();

uint32_t QelWorldSkyColour(int32_t row, int32_t column) {
  if (row < 0) row = 0;
  if (row >= kRows) row = kRows - 1;
  int32_t c = column % 1536;
  if (c < 0) c += 1536;
  if (c >= kCols) c = 1535 - c;
  return kWorldSkyPalette[kWorldSky[size_t(row * kCols + c)] & 0x7F];
}
