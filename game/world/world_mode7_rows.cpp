// The rows of a mode-7 frame: the GPU's per-row records, the supersampled
// and the plain software rows, the sky above the horizon and the haze
// along it.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/world/world_mode7.h"
#include "snes/ppu/ppu.h"

namespace {

constexpr int32_t kNativeW = 256, kNativeH = 224;
constexpr int32_t kHazeRows = 14;
constexpr int32_t kMaxSamples = 8;

int32_t signed13(uint16_t v) { return int32_t(int16_t(uint16_t(v << 3))) >> 3; }

int32_t haze_weight(int32_t horizon, int32_t row) {
  if (row < horizon || row >= horizon + kHazeRows) return 0;
  return ((horizon - row + kHazeRows) * 208 / 2) / 7;
}

uint32_t blend(uint32_t a, uint32_t b, int32_t w) {
  uint32_t out = 0;
  for (int s = 0; s <= 16; s += 8) {
    const int32_t ca = int32_t(a >> s & 0xFF), cb = int32_t(b >> s & 0xFF);
    out |= uint32_t((ca * (256 - w) + cb * w + 128) >> 8) << s;
  }
  return out;
}

uint32_t dim(uint32_t c, uint32_t brightness) {
  if (brightness >= 15) return c;
  uint32_t out = 0;
  for (int s = 0; s <= 16; s += 8) out |= ((c >> s & 0xFF) * brightness / 15) << s;
  return out;
}

// The plane position (1/256 map pixel) of screen point (sx, sy) under the
// row's matrix, without the console's truncations.
void plane_point(const PpuRegisterBlock &r, const double m[4], double sx, double sy, double out[2]) {
  const double x0 = signed13(r.m7x), y0 = signed13(r.m7y), h = signed13(r.m7h), v = signed13(r.m7v);
  out[0] = m[0] * (h - x0) + m[1] * (v - y0) + m[1] * sy + x0 * 256.0 + m[0] * sx;
  out[1] = m[2] * (h - x0) + m[3] * (v - y0) + m[3] * sy + y0 * 256.0 + m[2] * sx;
}

// Positions beyond this many map pixels are no plane anyone sees; fixed
// point keeps them only while they fit.
constexpr double kFarPosition = 1.0e12;

// One supersampled row: every pixel the rounded mean of S x S samples
// spread evenly over it, in 1/65,536 map pixel fixed point.
bool fast_row(const QelWorldState *w, const QelMode7Frame &f, const PpuRegisterBlock &r, const double m[4],
              int32_t n, uint32_t *dst) {
  const double step = std::max(std::hypot(m[0], m[2]), std::hypot(m[1], m[3])) / 256.0;
  if (!std::isfinite(step)) return false;
  const int32_t s = QelMode7SamplesPerAxis(step);
  double origin[2];
  plane_point(r, m, double(-f.mx), double(n), origin);
  if (!(std::fabs(origin[0]) < kFarPosition && std::fabs(origin[1]) < kFarPosition)) return false;
  int64_t off_x[kMaxSamples * kMaxSamples], off_y[kMaxSamples * kMaxSamples];
  for (int b = 0; b < s; b++)
    for (int a = 0; a < s; a++) {
      const double u = (a + 0.5) / s, v = (b + 0.5) / s;
      off_x[b * s + a] = std::llround((m[0] * u + m[1] * v) * 256.0);
      off_y[b * s + a] = std::llround((m[2] * u + m[3] * v) * 256.0);
    }
  const int64_t dx = std::llround(m[0] * 256.0), dy = std::llround(m[2] * 256.0);
  int64_t bx = std::llround(origin[0] * 256.0), by = std::llround(origin[1] * 256.0);
  const uint16_t *vram = w->sample_ppu.vram;
  const uint32_t *pal = w->rendered_palette;
  const uint8_t transparent = uint8_t(w->plane_colour);
  const int32_t count = s * s;
  const int32_t corners[3] = {s - 1, count - s, count - 1};
  for (int32_t x = 0; x < f.width; x++, bx += dx, by += dy) {
    // Samples lie inside the square of the four corner samples, and a
    // texel is a square too: four corners in one texel are all of them.
    const int64_t tx = (bx + off_x[0]) >> 16, ty = (by + off_y[0]) >> 16;
    bool one = true;
    for (int32_t k : corners) one = one && ((bx + off_x[k]) >> 16) == tx && ((by + off_y[k]) >> 16) == ty;
    if (one) {
      dst[x] = pal[QelMode7Texel(vram, tx, ty, r.m7sel, transparent)];
      continue;
    }
    uint32_t sum_r = 0, sum_g = 0, sum_b = 0;
    for (int32_t k = 0; k < count; k++) {
      const uint32_t c = pal[QelMode7Texel(vram, (bx + off_x[k]) >> 16, (by + off_y[k]) >> 16, r.m7sel, transparent)];
      sum_r += c >> 16 & 0xFF;
      sum_g += c >> 8 & 0xFF;
      sum_b += c & 0xFF;
    }
    const uint32_t half = uint32_t(count) / 2;
    dst[x] = (sum_r + half) / count << 16 | (sum_g + half) / count << 8 | (sum_b + half) / count;
  }
  return true;
}

void plain_row(const QelWorldState *w, const QelMode7Frame &f, int32_t n, uint32_t *dst) {
  for (int32_t x = 0; x < f.width; x++) dst[x] = w->rendered_palette[QelMode7PlaneIndex(x - f.mx, n)];
}

void sky_row(const QelWorldState *w, const QelMode7Frame &f, int32_t i, uint32_t brightness, uint32_t *dst) {
  // Row 83 lies against the horizon; rows further up repeat row 0.
  const int32_t k = std::max(int32_t(kQelWorldSkyRows - 1) - (w->horizon - 1 - i), int32_t(0));
  for (int32_t x = 0; x < f.width; x++) dst[x] = dim(QelWorldSkyColour(k, w->heading + x), brightness);
}

void haze_row(const QelWorldState *w, const QelMode7Frame &f, int32_t weight, uint32_t brightness, uint32_t *dst) {
  for (int32_t x = 0; x < f.width; x++)
    dst[x] = blend(dst[x], dim(QelWorldSkyColour(kQelWorldSkyRows - 1, w->heading + x), brightness), weight);
}

// The matrix of row i with its register-set line as an integer matrix in
// sample_ppu (the plain path reads it there).
void integer_matrix(QelWorldState *w, const double m[4]) {
  int16_t *out[4] = {&w->sample_ppu.r.m7a, &w->sample_ppu.r.m7b, &w->sample_ppu.r.m7c, &w->sample_ppu.r.m7d};
  for (int k = 0; k < 4; k++) {
    const double v = std::isfinite(m[k]) ? std::clamp(std::round(m[k]), -32768.0, 32767.0) : 0.0;
    *out[k] = int16_t(v);
  }
}

// The start and step of row i and their changes to row i + 1.
bool row_positions(const QelMode7Frame &f, int32_t i, const PpuRegisterBlock &r, double pos[8]) {
  double m[4], next[4];
  const bool ok = QelMode7RowMatrix(f, i, r, m);
  QelMode7RowMatrix(f, i + 1, r, next);
  const int32_t n = i - f.my;
  double a[2], b[2];
  // The centre of the row's first pixel, wide column 0.
  plane_point(r, m, -f.mx + 0.5, n + 0.5, a);
  plane_point(r, next, -f.mx + 0.5, n + 1.5, b);
  pos[0] = a[0];
  pos[1] = a[1];
  pos[2] = m[0];
  pos[3] = m[2];
  pos[4] = b[0] - a[0];
  pos[5] = b[1] - a[1];
  pos[6] = next[0] - m[0];
  pos[7] = next[2] - m[2];
  return ok;
}

bool gpu_rows(QelWorldState *w, const QelMode7Frame &f) {
  QelWorldHd *hd = QelWorldHdRecord();
  for (int32_t i = std::max(w->horizon, int32_t(0)); i < f.height && i < kQelWorldHdRows; i++) {
    const int32_t l = std::clamp(i - f.my + 1, int32_t(1), kNativeH);
    const PpuRegisterBlock &r = w->lines[l].regs;
    double pos[8];
    row_positions(f, i, r, pos);
    if (!QelMode7FillHdRow(&hd->rows[i], r, l, haze_weight(w->horizon, i), pos)) return false;
  }
  return true;
}

void software_rows(QelWorldState *w, const QelMode7Frame &f) {
  uint32_t soft[256];
  for (int32_t i = 0; i < f.height; i++) {
    uint32_t *dst = w->picture + size_t(i) * size_t(f.width);
    const int32_t n = i - f.my;
    if (f.menu && (n < 0 || n >= f.lines)) {
      std::memset(dst, 0, size_t(f.width) * 4);
      continue;
    }
    const int32_t l = std::clamp(n + 1, int32_t(1), kNativeH);
    QelMode7LoadLine(l);
    const PpuRegisterBlock r = w->lines[l].regs;
    const uint32_t brightness = r.inidisp & 0x0F;
    if (f.filter && i < w->horizon) {
      sky_row(w, f, i, brightness, dst);
      continue;
    }
    // Without the perspective nothing says what lies below the last line.
    if (!f.perspective && n >= kNativeH) {
      std::fill(dst, dst + f.width, w->rendered_palette[w->plane_colour & 0xFF]);
      continue;
    }
    double m[4];
    const bool finite = QelMode7RowMatrix(f, i, r, m);
    bool drawn = false;
    if (finite && f.filter && QelMode7FixedColourMath(r) && (r.m7sel & 3) == 0) {
      QelMode7SoftwarePalette(r, w->epochs[std::min<int32_t>(w->lines[l].epoch, w->epoch_count - 1)].cgram, soft);
      if (std::memcmp(soft, w->rendered_palette, sizeof soft) == 0 && fast_row(w, f, r, m, n, dst)) {
        drawn = true;
        w->mode7_fast_rows++;
      }
    }
    if (!drawn) {
      if (finite) {
        integer_matrix(w, m);
        plain_row(w, f, n, dst);
      } else {
        std::fill(dst, dst + f.width, w->rendered_palette[w->plane_colour & 0xFF]);
      }
    }
    if (f.filter) {
      const int32_t weight = haze_weight(w->horizon, i);
      if (weight > 0) haze_row(w, f, weight, brightness, dst);
    }
  }
}

}  // namespace

bool QelMode7FillHdRow(QelWorldHdRow *row, const PpuRegisterBlock &r, int32_t source_line, int32_t haze,
                       const double pos[8]) {
  const bool math = (r.cgadsub & 0x21) != 0;
  const bool plain = (r.cgwsel & 0xC3) == 0 &&
                     (!math || ((r.cgadsub & 0x21) == 0x21 && !(r.cgadsub & 0x40) && (r.cgwsel & 0x30) == 0));
  if (!row || !plain) return false;
  for (int k = 0; k < 8; k++)
    if (!std::isfinite(pos[k])) return false;
  const QelWorldState *w = QelWorldStateRecord();
  std::memset(row, 0, sizeof *row);
  row->used = 1;
  row->haze = uint8_t(std::clamp(haze, int32_t(0), int32_t(255)));
  row->brightness = r.inidisp & 0x0F;
  row->source_line = uint8_t(std::clamp(source_line, int32_t(0), int32_t(kQelWorldLines - 1)));
  row->m7sel = r.m7sel;
  row->outside_transparent = ((r.m7sel & 0xC0) == 0x80 && w->plane_colour != 0) ? 1 : 0;
  row->cgwsel = r.cgwsel;
  row->cgadsub = r.cgadsub;
  row->coldata = r.coldata;
  for (int k = 0; k < 2; k++) {
    row->start[k] = pos[k];
    row->step[k] = pos[2 + k];
    row->start_delta[k] = pos[4 + k];
    row->step_delta[k] = pos[6 + k];
  }
  return true;
}

void QelMode7DrawRows(const QelMode7Frame &f) {
  QelWorldState *w = QelWorldStateRecord();
  if (w->map_gpu_in_use) {
    if (gpu_rows(w, f)) {
      // The GPU draws the plane; the sky above it is ours, and the rows it
      // covers hold nothing stale for a presenter that falls back.
      for (int32_t i = 0; i < f.height; i++) {
        uint32_t *dst = w->picture + size_t(i) * size_t(f.width);
        if (i < w->horizon) {
          const int32_t l = std::clamp(i - f.my + 1, int32_t(1), kNativeH);
          sky_row(w, f, i, w->lines[l].regs.inidisp & 0x0F, dst);
        } else {
          std::memset(dst, 0, size_t(f.width) * 4);
        }
      }
      return;
    }
    // Given up for the whole frame: no row of it goes to the GPU.
    w->map_gpu_in_use = 0;
    std::memset(QelWorldHdRecord()->rows, 0, sizeof QelWorldHdRecord()->rows);
  }
  software_rows(w, f);
}
