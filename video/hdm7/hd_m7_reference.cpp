/*
 * Turns a sealed frame into output pixels on the CPU. hd_m7_draw_reference checks its input, then
 * picks a native line and sub-line for each output row and, when that line is served by rows,
 * fills the coordinate cells before any pixel reads them. A pixel is copied from the native row,
 * set to black outside the area, or sampled: texel, colour index, layer composition, then overlay.
 * Rounding and step order must stay equal to kHdSampleBody, since the outputs are compared bit for
 * bit. hd_m7_resolve is a separate pass that averages blocks of samples.
 */
#include "video/hdm7/hd_m7_reference.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "video/hdm7/hd_m7_size.h"

namespace {

// C++ division truncates toward zero, so -1 / 256 is 0; the correction makes it -1. Without it,
// positions just left of the map would land on texel 0 and not count as outside.
int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Mode 0 never holds, 1 holds outside the window, 2 inside it, 3 always.
bool window_cond(uint32_t mode, bool inside) { return mode == 3 || (mode == 1 && !inside) || (mode == 2 && inside); }

uint32_t channel(uint16_t c, int k) { return (c >> (5 * k)) & 31; }

// Built once per output row. On native lines vram stays null, which is fine because their pixels
// are copied before colour_index runs. column must be set before compose or word_colour reads it.
struct LineCtx {
  const SnesHdLine *line;
  const uint16_t *vram;
  const SnesHdTilemap *map;  // null: the picture's own map
  uint32_t column;           // native column
};

// Addresses wrap at 32768 words, the 256 x 128 texels the shader uses per picture layer.
uint16_t picture_word(const uint16_t *vram, uint32_t a) { return vram[a & 0x7FFF]; }

uint32_t colour_index(const LineCtx &c, int64_t tx, int64_t ty) {
  const uint8_t ctrl = c.line->m7sel;
  const bool outside = tx < 0 || tx >= 1024 || ty < 0 || ty >= 1024;
  // No outside colour is carried in the line records, so "none" applies.
  if (outside && (ctrl & 0x80) && !(ctrl & 0x40)) return 0;
  // Wrapping has to follow the outside test, which needs the unwrapped values: tx = -1 becomes
  // 1023 here.
  const uint32_t wx = uint32_t(tx) & 1023, wy = uint32_t(ty) & 1023;
  uint32_t tile;
  if (c.map) {
    // The mask wraps correctly only for power-of-two map sizes; cell -1 becomes the last column.
    const int64_t cx = floor_div(tx + c.line->tilemap_origin[0], 8) & (c.map->width - 1);
    const int64_t cy = floor_div(ty + c.line->tilemap_origin[1], 8) & (c.map->height - 1);
    tile = c.map->tiles[uint64_t(cy) * c.map->width + uint64_t(cx)];
  } else if (outside && (ctrl & 0x80)) {
    tile = 0;
  } else {
    tile = picture_word(c.vram, (wy / 8) * 128 + wx / 8) & 0xFF;
  }
  // Tile numbers sit in the low byte of a word and pixels in the high byte, 64 words per tile.
  // Tile 2, row 1, column 3 reads word 128 + 8 + 3 = 139.
  return picture_word(c.vram, tile * 64 + (wy & 7) * 8 + (wx & 7)) >> 8;
}

uint16_t word_colour(const LineCtx &c, uint32_t word) {
  const uint32_t layer = (word >> 8) & 15, i = word & 0xFF;
  // Direct colour spreads the index bits over the three 5-bit channels: 0xFF gives 28 + 896 +
  // 24576 = 0x639C.
  if (layer == 0 && (c.line->mode_flags & 1)) return uint16_t(((i & 7) << 2) | ((i & 56) << 4) | ((i & 192) << 7));
  if (layer == 4 || layer == 6) return c.line->sprite_colors[c.column];
  return c.line->palette[i];
}

uint32_t compose(const LineCtx &c, uint32_t index) {
  const SnesHdLine &l = *c.line;
  const uint8_t mask = l.layer_mask[c.column];
  // A word holds priority in bits 12-15, layer in bits 8-11 and colour index in the low byte, so a
  // plain > picks the front one. Index 0 is transparent and leaves 0x500, the backdrop as layer 5.
  const uint32_t bg = index != 0 ? 0x5000 + index : 0x500;
  uint32_t main = (mask & kSnesHdMaskBg1Main) ? bg : 0x500;
  uint32_t sub = (mask & kSnesHdMaskBg1Sub) ? bg : 0x500;
  if ((l.mode_flags & 2) && (index & 127) != 0) {
    // Bit 7 of the index is a priority here, not colour. Index 0x85 gives 0x9105, which beats the
    // first background's 0x5085; index 0x05 gives 0x1105, which loses to 0x5005.
    const uint32_t b2 = ((index & 128) ? 0x9100u : 0x1100u) + (index & 127);
    if ((mask & kSnesHdMaskBg2Main) && b2 > main) main = b2;
    if ((mask & kSnesHdMaskBg2Sub) && b2 > sub) sub = b2;
  }
  const uint32_t obj = l.sprite_pixels[c.column];
  if ((mask & kSnesHdMaskObjMain) && obj > main) main = obj;
  if ((mask & kSnesHdMaskObjSub) && obj > sub) sub = obj;

  const bool inside = mask & kSnesHdMaskColorWindow;
  const bool clip = window_cond((l.cgwsel >> 6) & 3, inside);
  const uint32_t main_layer = (main >> 8) & 15;
  // Layer 6 shares sprite_colors with layer 4 but is excluded from colour math by the < 6 test.
  const bool math = main_layer < 6 && !window_cond((l.cgwsel >> 4) & 3, inside) && ((l.cgadsub >> main_layer) & 1);
  const uint16_t v = word_colour(c, main);
  uint16_t other = l.fixed_color;
  bool halve = math && (l.cgadsub & 0x40) && !clip;
  if (math && (l.cgwsel & 2)) {
    // A transparent sub screen keeps the fixed colour and also cancels halving.
    if ((sub & 0xFF) != 0)
      other = word_colour(c, sub);
    else
      halve = false;
  }
  uint32_t ch[3];
  for (int k = 0; k < 3; ++k) {
    int32_t x = clip ? 0 : int32_t(channel(v, k));
    if (math) {
      const int32_t o = int32_t(channel(other, k));
      x = (l.cgadsub & 0x80) ? std::max(0, x - o) : x + o;
      // Halving comes before the clamp: 20 + 30 = 50 gives 25, whereas clamping first would give
      // 15.
      if (halve) x >>= 1;
      x = std::min(x, 31);
    }
    ch[k] = uint32_t(x);
  }
  return hd_m7_bright_rgb(ch[0], ch[1], ch[2], l.brightness);
}

uint32_t over(uint32_t rgb, uint32_t overlay) {
  const uint32_t a = overlay >> 24;
  uint32_t out = 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t o = (rgb >> shift) & 0xFF, t = (overlay >> shift) & 0xFF;
    // The overlay colour is added without multiplying by its alpha, so it is expected
    // premultiplied. For o = 200, a = 128, t = 64: (25400 + 16320 + 127) / 255 = 164. The min caps
    // sums beyond 255.
    out |= std::min<uint32_t>(255, (o * (255 - a) + t * 255 + 127) / 255) << shift;
  }
  return out;
}

bool is_affine(uint8_t kind) { return kind == kSnesHdLineAffine || kind == kSnesHdLineMode7; }

using AxisCell = HdM7AxisCell;

// The texel of sub-sample sx between two neighbouring coordinate cells; false
// when the result lies too close to a texel edge to trust the 16-bit fractions.
bool axis_texel(const AxisCell &a, const AxisCell &b, uint32_t sx, uint32_t scale, int64_t *t) {
  if (a.frac & 65536u) {
    *t = a.whole;
    return true;
  }
  const int64_t f = a.frac, s = scale;
  // From 12.75 to 13.25, delta is 65536 + 16384 - 49152 = 32768. At scale 4, sx = 2, num equals
  // den, so q = 1 and rem = 0: exactly on an edge, hence rejected.
  const int64_t delta = (b.whole - a.whole) * 65536 + int64_t(b.frac & 0xFFFF) - f;
  const int64_t num = f * s + int64_t(sx) * delta, den = s * 65536;
  const int64_t q = floor_div(num, den);
  const int64_t rem = num - q * den;
  *t = a.whole + q;
  // Truncating both fractions can make num too low by less than s, so a margin of 2 * s on either
  // side keeps the floor certain.
  return rem > 2 * s && den - rem > 2 * s;
}

int64_t exact_texel(double origin, double step, double x) {
  return int64_t(std::floor(hd_m7_canonical((origin + x * step) / 256.0)));
}

} // namespace

// A mode-7 camera always; a free affine line only while its steps stay small
// enough for the 16-bit fractions across one native column.
bool hd_m7_served_by_rows(const SnesHdLine &l, uint32_t scale) {
  if (!is_affine(l.kind) || scale > 64) return false;
  if (l.kind == kSnesHdLineMode7) return true;
  // Steps are in 1/256 texel, so one below 65536 moves less than 256 texels per column. With scale
  // at most 64, sx * delta then stays below 2^30 and fits the shader's 32-bit ints.
  return std::fabs(l.affine[2]) + std::fabs(l.affine[6]) < 65536.0 &&
         std::fabs(l.affine[3]) + std::fabs(l.affine[7]) < 65536.0;
}

HdM7AxisCell hd_m7_axis_cell(double origin, double step, double x) {
  const double v = hd_m7_canonical((origin + x * step) / 256.0);
  const double f = std::floor(v);
  // v - f is below 1, so the fraction fits 16 bits and bit 16 is free for the flag.
  uint32_t frac = uint32_t(std::floor((v - f) * 65536.0));
  if (step == 0.0) frac |= 65536u;
  return HdM7AxisCell{int64_t(f), frac};
}

double hd_m7_canonical(double v) {
  // The callers floor the result, so a value a hair under 8 would otherwise drop to 7. The
  // tolerance is about 1.9e-9 up to 2^20 and grows with the value beyond that.
  const double m = std::floor(v + 0.5);
  return std::fabs(v - m) <= std::max(1048576.0, std::fabs(v)) * 1.7763568394002505e-15 ? m : v;
}

uint32_t hd_m7_bright_rgb(uint32_t r5, uint32_t g5, uint32_t b5, uint32_t brightness) {
  auto expand = [brightness](uint32_t c) {
    const uint32_t l = (2 * c * brightness + 15) / 30;
    return (l << 3) | (l >> 2);
  };
  return 0xFF000000u | expand(r5) << 16 | expand(g5) << 8 | expand(b5);
}

int64_t hd_m7_register_texel(int64_t origin, int64_t step, int64_t line_step, int64_t x, uint32_t sx, uint32_t sy,
                             uint32_t scale) {
  const int64_t q = origin + x * step;
  // Taking the whole texel out first keeps the scaled remainder small. For origin 100, step 300, x
  // = 1, scale 4, sx = 2 and line_step 0: q = 400, b = 1, then (576 + 600) / 1024 = 1, giving
  // texel 2.
  const int64_t b = floor_div(q, 256);
  const int64_t s = scale;
  return b + floor_div((q - 256 * b) * s + int64_t(sx) * step + int64_t(sy) * line_step, 256 * s);
}

bool hd_m7_draw_reference(const SnesHdFrame *frame, uint32_t scale, uint32_t sampling, const HdM7Planes &planes,
                          const HdM7Target &out) {
  SnesHdView view{};
  if (!frame || !SnesHdFrameView(frame, &view) || !out.pixels) return false;
  const uint32_t W = view.width, L = view.line_count;
  if (scale < 1 || scale > 256 || sampling < 1 || out.width == 0 || out.height == 0 || out.pitch < out.width)
    return false;
  if ((planes.native && planes.native_pitch < W * 4) || (planes.overlay && planes.overlay_pitch < W * 4))
    return false;
  for (uint32_t y = 0; y < L; ++y) {
    const uint8_t kind = view.lines[y].kind;
    if (kind < kSnesHdLineNative || kind > kSnesHdLineMode7) return false;
    // pictures[] is indexed later without another test, so a bad index must refuse the frame here.
    // A bad tilemap number only falls back to the picture's own map.
    if (kind != kSnesHdLineNative && view.lines[y].picture >= view.picture_count) return false;
  }
  const uint32_t RW = W * scale, RH = L * scale;
  // The extra cell lets the last native column interpolate toward nx + 1.
  std::vector<AxisCell> cells_x(W + 1), cells_y(W + 1);
  for (uint32_t oy = 0; oy < out.height; ++oy) {
    const uint32_t py = std::min(hd_m7_sample_of(oy, sampling, RH, out.height), RH - 1);
    const uint32_t ny = py / scale, sy = py % scale;
    const SnesHdLine &line = view.lines[ny];
    SnesHdTransform row{};
    const bool affine = is_affine(line.kind);
    if (affine && !SnesHdFrameTransform(frame, ny, double(sy) / double(scale), &row)) return false;
    const bool rows = hd_m7_served_by_rows(line, scale);
    if (rows)
      for (uint32_t c = 0; c <= W; ++c) {
        const double x = double(line.x_offset) + c;
        cells_x[c] = hd_m7_axis_cell(row.v[0], row.v[2], x);
        cells_y[c] = hd_m7_axis_cell(row.v[1], row.v[3], x);
      }
    const uint32_t *native_row =
        planes.native ? reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(planes.native) +
                                                           uint64_t(ny) * planes.native_pitch)
                      : line.native;
    const uint32_t *overlay_row =
        planes.overlay ? reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(planes.overlay) +
                                                            uint64_t(ny) * planes.overlay_pitch)
                       : line.overlay;
    LineCtx c{&line, nullptr, nullptr, 0};
    if (line.kind != kSnesHdLineNative) {
      c.vram = view.pictures[line.picture]->vram;
      if (line.tilemap != 0 && line.tilemap <= view.tilemap_count) c.map = view.tilemaps[line.tilemap - 1];
    }
    uint32_t *dst = out.pixels + uint64_t(oy) * out.pitch;
    for (uint32_t ox = 0; ox < out.width; ++ox) {
      const uint32_t px = std::min(hd_m7_sample_of(ox, sampling, RW, out.width), RW - 1);
      const uint32_t nx = px / scale, sx = px % scale;
      // These pixels bypass composition, so the overlay is not blended onto them.
      if (scale == 1 || line.kind == kSnesHdLineNative || line.native_flags[nx]) {
        dst[ox] = 0xFF000000u | (native_row[nx] & 0xFFFFFF);
        continue;
      }
      const int64_t x = int64_t(line.x_offset) + nx;
      if (x < line.area_start || x >= line.area_end) {
        dst[ox] = 0xFF000000u;
        continue;
      }
      c.column = nx;
      uint32_t index = 0;
      // With no background bit set the texel is irrelevant; index 0 still lets sprites and
      // backdrop compose.
      if (line.layer_mask[nx] & (kSnesHdMaskBg1Main | kSnesHdMaskBg1Sub | kSnesHdMaskBg2Main | kSnesHdMaskBg2Sub)) {
        int64_t tx, ty;
        if (!affine) {
          tx = hd_m7_register_texel(line.fixed[0], line.fixed[2], line.fixed[4], x, sx, sy, scale);
          ty = hd_m7_register_texel(line.fixed[1], line.fixed[3], line.fixed[5], x, sx, sy, scale);
        } else {
          const double at = double(x) + double(sx) / double(scale);
          // !rows must be tested first: on unserved lines the cells are stale from an earlier row
          // or still zero.
          if (!rows || !axis_texel(cells_x[nx], cells_x[nx + 1], sx, scale, &tx))
            tx = exact_texel(row.v[0], row.v[2], at);
          if (!rows || !axis_texel(cells_y[nx], cells_y[nx + 1], sx, scale, &ty))
            ty = exact_texel(row.v[1], row.v[3], at);
        }
        index = colour_index(c, tx, ty);
      }
      dst[ox] = over(compose(c, index), overlay_row[nx]);
    }
  }
  return true;
}

bool hd_m7_resolve(const HdM7Target &src, uint32_t sampling, const HdM7Target &dst) {
  const uint32_t s = sampling;
  if (s < 1 || s > 4 || !src.pixels || !dst.pixels || src.width < dst.width * s || src.height < dst.height * s)
    return false;
  const uint32_t n = s * s;
  for (uint32_t y = 0; y < dst.height; ++y)
    for (uint32_t x = 0; x < dst.width; ++x) {
      uint32_t sum[3] = {0, 0, 0};
      for (uint32_t j = 0; j < s; ++j)
        for (uint32_t i = 0; i < s; ++i) {
          const uint32_t p = src.pixels[uint64_t(y * s + j) * src.pitch + x * s + i];
          for (int k = 0; k < 3; ++k) sum[k] += (p >> (8 * k)) & 0xFF;
        }
      uint32_t out = 0xFF000000u;
      // Adding n / 2 rounds the mean to nearest, halves upward.
      for (int k = 0; k < 3; ++k) out |= ((sum[k] + n / 2) / n) << (8 * k);
      dst.pixels[uint64_t(y) * dst.pitch + x] = out;
    }
  return true;
}
