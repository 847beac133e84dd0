// Colour look-up table: console colours through a screen model (gamma, gain,
// black lift and display primaries) to sRGB.
#include "snes/ppu/color_lut.h"
#include "runtime/switches/switches.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Builds a table with one sRGB value for each 15-bit colour and runs finished pixels through it.
// Set-up picks a screen model by kind, derives its display matrix and fills the table; mapping
// then reduces a pixel to a table index and looks it up. Both sides share the table pointer and
// the active flag without a lock, so set-up must not run while another thread maps. While the flag
// is clear, mapping passes pixels through unchanged.
constexpr int kLutEntries = 32768;

uint32_t *g_lut;
// Set only after the table is fully computed, so a set flag means g_lut is non-null and filled.
uint8_t g_active;

struct ScreenModel {
  double gamma, gain, lift;
  double rx, ry, gx, gy;
};
// Indexed by kind, in the same order as the two name tables below. Row 0 only fills the slot: its
// zero ry and gy would be divisors in display_matrix, so it must not reach compute.
constexpr ScreenModel kModels[4] = {
    {1.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0},  // raw: no table
    {2.4, 0.92, 0.004, 0.63, 0.34, 0.31, 0.595},
    {2.5, 0.90, 0.012, 0.63, 0.34, 0.31, 0.595},
    {2.35, 0.95, 0.002, 0.625, 0.34, 0.28, 0.595},
};
constexpr double kBlueX = 0.155, kBlueY = 0.070;
constexpr double kWhiteX = 0.3127, kWhiteY = 0.329;
// XYZ to linear sRGB (IEC 61966-2-1).
constexpr double kXyzToSrgb[3][3] = {
    {3.2409699419045217, -1.5373831775700935, -0.49861076029300333},
    {-0.96924363628087983, 1.8759675015077207, 0.041555057407175613},
    {0.055630079696993609, -0.20397695888897657, 1.0569715142428786},
};

const char *const kParseNames[4] = {"raw", "crt", "composite", "trinitron"};
const char *const kDisplayNames[4] = {"Raw", "CRT", "Composite", "Trinitron"};

void invert3(const double m[3][3], double out[3][3]) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  out[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
  out[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
  out[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
  out[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
  out[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
  out[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
  out[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
  out[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
  out[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
}

// Display RGB to linear sRGB for a model's primaries and the D65 white.
void display_matrix(const ScreenModel &s, double out[3][3]) {
  const double px[3] = {s.rx, s.gx, kBlueX}, py[3] = {s.ry, s.gy, kBlueY};
  double prim[3][3];  // columns: each primary's XYZ with Y = 1
  for (int c = 0; c < 3; c++) {
    prim[0][c] = px[c] / py[c];
    prim[1][c] = 1.0;
    prim[2][c] = (1.0 - px[c] - py[c]) / py[c];
  }
  const double white[3] = {kWhiteX / kWhiteY, 1.0, (1.0 - kWhiteX - kWhiteY) / kWhiteY};
  double inv[3][3];
  invert3(prim, inv);
  double scale[3];
  // Solves for the weight of each primary that makes red, green and blue at full level add up to
  // the white point with Y = 1; without these weights equal inputs would come out tinted.
  for (int i = 0; i < 3; i++) scale[i] = inv[i][0] * white[0] + inv[i][1] * white[1] + inv[i][2] * white[2];
  double to_xyz[3][3];
  for (int rr = 0; rr < 3; rr++)
    for (int c = 0; c < 3; c++) to_xyz[rr][c] = prim[rr][c] * scale[c];
  for (int rr = 0; rr < 3; rr++)
    for (int c = 0; c < 3; c++)
      out[rr][c] = kXyzToSrgb[rr][0] * to_xyz[0][c] + kXyzToSrgb[rr][1] * to_xyz[1][c] + kXyzToSrgb[rr][2] * to_xyz[2][c];
}

double clamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

uint32_t encode(double y) {
  double v;
  if (y <= 0.0) {
    v = 0.0;
  } else if (y <= 0.0031308) {
    v = 12.92 * y;
  } else {
    v = 1.055 * std::pow(y, 1.0 / 2.4) - 0.055;
  }
  return uint32_t(clamp01(v) * 255.0 + 0.5);
}

void compute(const ScreenModel &s) {
  double m[3][3];
  display_matrix(s, m);
  double level[32];
  for (int v = 0; v < 32; v++) {
    const double c = std::pow(v / 31.0, s.gamma) * s.gain;
    level[v] = c < 1.0 ? c : 1.0;
  }
  for (int i = 0; i < kLutEntries; i++) {
    // Red sits in the low five bits of the index and blue in the high five, the reverse of the
    // packed result; snes_color_lut_map must build its index the same way.
    const double in[3] = {level[i & 31], level[(i >> 5) & 31], level[i >> 10]};
    uint32_t out[3];
    for (int ch = 0; ch < 3; ch++) {
      const double lin = clamp01(m[ch][0] * in[0] + m[ch][1] * in[1] + m[ch][2] * in[2]);
      // The lift raises black without pushing white past 1: with a lift of 0.004, black encodes to
      // 13 while a linear 1 stays 1.
      out[ch] = encode(lin * (1.0 - s.lift) + s.lift);
    }
    g_lut[i] = out[0] << 16 | out[1] << 8 | out[2];
  }
}

}  // namespace

bool snes_color_lut_kind_from_name(const char *text, int *kind) {
  if (!text || !kind) return false;
  for (int k = 0; k < 4; k++) {
    if (std::strcmp(text, kParseNames[k]) == 0) {
      *kind = k;
      return true;
    }
  }
  return false;
}

const char *snes_color_lut_kind_name(int kind) { return (kind >= 0 && kind <= 3) ? kDisplayNames[kind] : "Raw"; }

int snes_color_lut_setup_kind(int kind) {
  // Cleared first, so that raw, an unknown kind or a failed allocation leaves mapping as a plain
  // copy.
  g_active = 0;
  if (kind == 0) return 0;
  if (kind < 0 || kind > 3) return -1;
  // Allocated once; later kinds overwrite the same table.
  if (!g_lut) g_lut = static_cast<uint32_t *>(std::malloc(kLutEntries * sizeof(uint32_t)));
  if (!g_lut) return -1;
  compute(kModels[kind]);
  g_active = 1;
  return 1;
}

bool snes_color_lut_setup() {
  const char *v = switch_text(SwitchId::Screen);
  if (!v || std::strcmp(v, "raw") == 0) return false;
  int kind;
  if (!snes_color_lut_kind_from_name(v, &kind)) return false;
  return snes_color_lut_setup_kind(kind) == 1;
}

bool snes_color_lut_active() { return g_active != 0; }

void snes_color_lut_map(const uint32_t *src, uint32_t *dst, int count) {
  if (!src || !dst || count <= 0) return;
  if (!g_active) {
    if (src != dst) std::memmove(dst, src, size_t(count) * sizeof *dst);
    return;
  }
  for (int i = 0; i < count; i++) {
    const uint32_t p = src[i];
    // Keeps the top five bits of each channel, so 0xF8 and 0xFF share an entry; 0x00FF0000 gives
    // index 31.
    const uint32_t index = ((p >> 19) & 31) | ((p >> 11) & 31) << 5 | ((p >> 3) & 31) << 10;
    dst[i] = (p & 0xFF000000u) | g_lut[index];
  }
}
