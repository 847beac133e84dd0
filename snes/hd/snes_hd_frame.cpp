// HD frame building: creation, the deduplicated picture and tilemap stores,
// line validation, sealing with the perspective fit, the transform query and
// the read-only view.
#include "snes/hd/snes_hd_frame.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// The 64-bit FNV-1a constants. The picture hash mixes in 16-bit words instead of bytes, so its
// result differs from a byte-wise FNV-1a of the same memory.
constexpr uint64_t kFnvBasis = 0xCBF29CE484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;

bool is_pow2(uint32_t v) { return v && !(v & (v - 1)); }

bool finite_within(double v, double limit) { return std::isfinite(v) && std::fabs(v) <= limit; }

// The 11-bit signed mode-7 scroll offset of a difference: bit 13 carries the
// sign, the low ten bits are kept; a fractional part rides along.
double reduce_offset(double d) {
  // Flooring leaves a fraction of zero or more, which keeps negative input exact: -0.25 splits
  // into -1 and 0.75 and comes back as -0.25, while 1024.5 wraps to 0.5.
  const double whole = std::floor(d);
  const int64_t i = int64_t(whole);
  const int64_t reduced = (i & 0x3FF) - ((i & 0x2000) ? 1024 : 0);
  return double(reduced) + (d - whole);
}

bool valid_kind3(const SnesHdFrame *frame, const SnesHdLine *line) {
  for (double v : line->affine)
    if (!finite_within(v, 1e9)) return false;
  // The leftmost column and the one past the right end: an offset of -64 and a width of 384 give
  // -64 and 320.
  const double m = line->x_offset, t = double(frame->width) + m;
  // The position is linear in the column and in the line fraction, so its extremes lie at the four
  // corners. Checking those bounds the whole line.
  for (int f = 0; f < 2; f++) {
    const double bx = line->affine[0] + f * line->affine[4], by = line->affine[1] + f * line->affine[5];
    const double dx = line->affine[2] + f * line->affine[6], dy = line->affine[3] + f * line->affine[7];
    for (double col : {m, t})
      if (!finite_within(bx + col * dx, 2.56e8) || !finite_within(by + col * dy, 2.56e8)) return false;
  }
  return true;
}

// Checks one element's fit against every line of the group.
bool fit_holds(const SnesHdFrame *frame, uint32_t s, uint32_t e, uint32_t lo, uint32_t hi, int k, double t,
               double u) {
  constexpr double kMinMagnitude = 1.0 / 65536.0;
  for (uint32_t i = s; i < e; i++) {
    const SnesHdLine &l = frame->lines[i];
    const double value = l.matrix[k];
    // The fit models the reciprocal of the element as a straight line over line numbers, so p is
    // compared with the value through 1 / p.
    const double p = u * double(l.line_number) + t;
    const bool positive = value > 0;
    auto same_sign = [positive](double q) { return positive ? q > 0 : q < 0; };
    if (!std::isfinite(p) || !same_sign(p)) return false;
    // SnesHdFrameTransform samples up to half a line either side of the centre, so the reciprocal
    // must keep its sign and stay clear of zero there as well. The minimum caps the element at
    // 65536.
    for (double q : {p - u / 2, p + u / 2})
      if (!std::isfinite(q) || !same_sign(q) || std::fabs(q) < kMinMagnitude) return false;
    // Trimmed lines at the group's ends need only the right sign. Inner lines must match within
    // 2.5 percent or 2, whichever is larger: 10 for a value of 400, 2 for a value of 40.
    if (i >= lo && i < hi) {
      const double tolerance = std::fmax(0.025 * std::fabs(value), 2.0);
      if (!(std::fabs(1.0 / p - value) <= tolerance)) return false;
    }
  }
  return true;
}

// One element moved towards its neighbour for a fraction x of the line's height.
double interpolate(const SnesHdFrame *frame, uint32_t index, int k, double x) {
  const SnesHdLine &l = frame->lines[index];
  const double own = l.matrix[k];
  // x = 0.5 is the line's centre. At 0.75 the element has moved a quarter of the way to the next
  // line, and both neighbours meet halfway at the shared edge. With no neighbour of the same
  // camera the line keeps its own value.
  if (x >= 0.5) {
    if (index + 1 < frame->line_count && hd_same_camera(&l, &frame->lines[index + 1]))
      return own + (frame->lines[index + 1].matrix[k] - own) * (x - 0.5);
  } else if (index > 0 && hd_same_camera(&frame->lines[index - 1], &l)) {
    return own + (frame->lines[index - 1].matrix[k] - own) * (0.5 - x);
  }
  return own;
}

}  // namespace

uint64_t snes_hd_picture_hash(const uint16_t *vram) {
  uint64_t h = kFnvBasis;
  for (uint32_t i = 0; i < kSnesHdVramWords; i++) {
    h ^= vram[i];
    h *= kFnvPrime;
  }
  return h;
}

uint64_t snes_hd_tilemap_hash(const uint8_t *bytes, uint32_t width, uint32_t height) {
  // The dimensions go into the seed, so the same bytes laid out as 64 by 128 and as 128 by 64
  // start from different values.
  uint64_t h = kFnvBasis ^ (uint64_t(height) << 32 | width);
  const size_t n = size_t(width) * height;
  for (size_t i = 0; i < n; i++) {
    h ^= bytes[i];
    h *= kFnvPrime;
  }
  return h;
}

SnesHdFrame *SnesHdFrameCreate(uint32_t width, uint32_t lines) {
  if (width < 1 || width > kSnesHdMaxWidth || lines < 1 || lines > kSnesHdMaxLines) return nullptr;
  SnesHdFrame *frame = static_cast<SnesHdFrame *>(std::calloc(1, sizeof(SnesHdFrame)));
  if (!frame) return nullptr;
  // Zeroed records have kind 0, which marks a line as not yet written; SnesHdFrameSeal relies on
  // that.
  frame->lines = static_cast<SnesHdLine *>(std::calloc(lines, sizeof(SnesHdLine)));
  if (!frame->lines) {
    std::free(frame);
    return nullptr;
  }
  frame->width = width;
  frame->line_count = lines;
  frame->sampling = 1;
  // Index 0 is a real picture, so "none yet" has to be -1.
  frame->last_picture = -1;
  return frame;
}

bool SnesHdFrameSetSampling(SnesHdFrame *frame, uint32_t sampling) {
  if (!frame || frame->sealed || sampling < 1 || sampling > 4) return false;
  frame->sampling = sampling;
  return true;
}

// The frame owns its lines, pictures and tilemaps. Any view taken from it is invalid afterwards.
void SnesHdFrameDestroy(SnesHdFrame *frame) {
  if (!frame) return;
  for (uint32_t i = 0; i < frame->picture_count; i++) std::free(frame->pictures[i]);
  for (uint32_t i = 0; i < frame->tilemap_count; i++) std::free(frame->tilemaps[i]);
  std::free(frame->lines);
  std::free(frame);
}

// Returns the index of an equal picture if there is one, else stores a copy. Indices stay valid
// for the frame's life, since pictures are only appended.
int SnesHdFrameAddPicture(SnesHdFrame *frame, const uint16_t *vram) {
  if (!frame || frame->sealed || frame->overflowed || !vram) return -1;
  const uint64_t hash = snes_hd_picture_hash(vram);
  for (uint32_t i = 0; i < frame->picture_count; i++) {
    const SnesHdPicture *p = frame->pictures[i];
    // The hash only narrows the search; the full comparison keeps two different pictures with
    // equal hashes apart.
    if (p->hash == hash && std::memcmp(p->vram, vram, sizeof p->vram) == 0) return int(i);
  }
  if (frame->picture_count >= kSnesHdMaxPictures) {
    // Overflow is permanent: from here on the frame refuses pictures, tilemaps and lines, and it
    // can be neither sealed nor viewed.
    frame->overflowed = 1;
    return -1;
  }
  SnesHdPicture *p = static_cast<SnesHdPicture *>(std::malloc(sizeof(SnesHdPicture)));
  if (!p) {
    frame->overflowed = 1;
    return -1;
  }
  p->hash = hash;
  std::memcpy(p->vram, vram, sizeof p->vram);
  frame->pictures[frame->picture_count] = p;
  return int(frame->picture_count++);
}

int SnesHdFrameAddTilemap(SnesHdFrame *frame, const uint8_t *bytes, uint32_t width, uint32_t height) {
  if (!frame || frame->sealed || frame->overflowed || !bytes) return -1;
  // The limits are checked before the size is computed, which bounds both the multiplication and
  // the copy into the tile array.
  if (!is_pow2(width) || !is_pow2(height) || width > kSnesHdMaxWidth || height > 512) return -1;
  const size_t size = size_t(width) * height;
  const uint64_t hash = snes_hd_tilemap_hash(bytes, width, height);
  for (uint32_t i = 0; i < frame->tilemap_count; i++) {
    const SnesHdTilemap *m = frame->tilemaps[i];
    if (m->hash == hash && m->width == width && m->height == height && std::memcmp(m->tiles, bytes, size) == 0)
      return int(i);
  }
  // A full tilemap store, unlike a full picture store, does not spoil the frame; the caller just
  // gets -1 and can go on.
  if (frame->tilemap_count >= kSnesHdMaxTilemaps) return -1;
  SnesHdTilemap *m = static_cast<SnesHdTilemap *>(std::calloc(1, sizeof(SnesHdTilemap)));
  if (!m) return -1;
  m->hash = hash;
  m->width = width;
  m->height = height;
  std::memcpy(m->tiles, bytes, size);
  frame->tilemaps[frame->tilemap_count] = m;
  return int(frame->tilemap_count++);
}

// Pictures and tilemaps must be added before the lines that refer to them, because the indices are
// checked against the current counts. A rejected line leaves the stored record untouched.
bool SnesHdFrameSetLine(SnesHdFrame *frame, uint32_t index, const SnesHdLine *line) {
  if (!frame || !line || frame->sealed || frame->overflowed || index >= frame->line_count) return false;
  if (line->kind < kSnesHdLineNative || line->kind > kSnesHdLineMode7) return false;
  if (line->kind != kSnesHdLineNative && line->picture >= frame->picture_count) return false;
  // The value may equal the count, so 0 passes even in a frame without tilemaps.
  if (line->tilemap > frame->tilemap_count) return false;
  if (line->brightness > 15) return false;
  if (line->kind == kSnesHdLineMode7) {
    for (double v : line->matrix)
      if (!finite_within(v, 32768.0)) return false;
    if (line->line_number > 512) return false;
  }
  if (line->kind == kSnesHdLineAffine && !valid_kind3(frame, line)) return false;
  SnesHdLine *dst = &frame->lines[index];
  // The caller may pass the frame's own record to have it checked in place; copying it onto itself
  // is avoided.
  if (dst != line) std::memcpy(dst, line, sizeof *dst);
  // Only sealing may set a fit, so whatever the caller passed in is discarded.
  dst->fit_flags = 0;
  return true;
}

// Tells whether line b continues line a's perspective. Both must be mode-7 lines with equal tag,
// flags, centre and scroll, and b's number must follow a's directly.
bool hd_same_camera(const SnesHdLine *a, const SnesHdLine *b) {
  if (a->kind != kSnesHdLineMode7 || b->kind != kSnesHdLineMode7) return false;
  if (a->camera_tag != b->camera_tag || a->m7sel != b->m7sel || a->mode_flags != b->mode_flags) return false;
  if (uint32_t(b->line_number) != uint32_t(a->line_number) + 1) return false;
  for (int k = 4; k < 8; k++)
    if (a->matrix[k] != b->matrix[k]) return false;
  for (int k = 0; k < 4; k++) {
    const double va = a->matrix[k], vb = b->matrix[k];
    // An element may change by half the larger magnitude, or by 64 if that is more. From 400 to
    // 250 passes, since 150 is within 200; from 400 to 150 does not.
    const double limit = std::fmax(0.5 * std::fmax(std::fabs(va), std::fabs(vb)), 64.0);
    if (!(std::fabs(va - vb) <= limit)) return false;
  }
  return true;
}

// Fits lines s up to but not including e. One varying element that cannot be fitted rejects the
// whole group, and out is then left cleared.
bool hd_fit(const SnesHdFrame *frame, uint32_t s, uint32_t e, bool endpoint_mode, SnesHdFit *out) {
  SnesHdFit fit{};
  if (out) *out = fit;
  if (!frame || !out || e <= s || e > frame->line_count) return false;
  // An eighth is left out at each end, where a group often departs from the curve. Of 40 lines the
  // middle 30 shape the fit, and at least 4 must remain.
  const uint32_t trim = (e - s) / 8;
  const uint32_t lo = s + trim, hi = e - trim;
  if (hi - lo < 4) return false;
  for (int k = 0; k < 4; k++) {
    const double first = frame->lines[lo].matrix[k];
    bool constant = true, has_positive = false, has_negative = false, has_zero = false;
    for (uint32_t i = lo; i < hi; i++) {
      const double v = frame->lines[i].matrix[k];
      constant = constant && v == first;
      has_positive = has_positive || v > 0;
      has_negative = has_negative || v < 0;
      has_zero = has_zero || v == 0;
    }
    // A constant element gets no flag, and its t holds the value itself rather than a reciprocal.
    // If all four are constant the function returns false, though out is filled.
    if (constant) {
      fit.t[k] = first;
      continue;
    }
    // 1 / value cannot cross or touch zero.
    if (has_zero || (has_positive && has_negative)) return false;
    double t, u;
    if (endpoint_mode) {
      const double l0 = frame->lines[lo].line_number, l1 = frame->lines[hi - 1].line_number;
      const double r0 = 1.0 / frame->lines[lo].matrix[k], r1 = 1.0 / frame->lines[hi - 1].matrix[k];
      u = (r1 - r0) / (l1 - l0);
      t = r0 - u * l0;
    } else {
      // Otherwise a least-squares line is used. Line numbers in a group are consecutive, so the
      // midpoint v is their mean and the distances d sum to zero, which leaves these short
      // formulas.
      const double v = 0.5 * (double(frame->lines[lo].line_number) + double(frame->lines[hi - 1].line_number));
      double num = 0, den = 0, mean = 0;
      for (uint32_t i = lo; i < hi; i++) {
        const double d = double(frame->lines[i].line_number) - v;
        num += d / frame->lines[i].matrix[k];
        den += d * d;
        mean += 1.0 / frame->lines[i].matrix[k];
      }
      u = num / den;
      t = mean / double(hi - lo) - v * u;
    }
    if (!fit_holds(frame, s, e, lo, hi, k, t, u)) return false;
    fit.flags |= uint8_t(1u << k);
    fit.t[k] = t;
    fit.u[k] = u;
  }
  *out = fit;
  return fit.flags != 0;
}

// Splits the frame into runs of lines with the same camera and gives each run its fit. A failed
// call changes nothing; after success the line, picture and tilemap setters refuse the frame.
bool SnesHdFrameSeal(SnesHdFrame *frame) {
  if (!frame || frame->sealed || frame->overflowed) return false;
  for (uint32_t i = 0; i < frame->line_count; i++)
    if (frame->lines[i].kind == 0) return false;
  for (uint32_t i = 0; i < frame->line_count; i++) frame->lines[i].fit_flags = 0;
  uint32_t s = 0;
  while (s < frame->line_count) {
    uint32_t e = s + 1;
    while (e < frame->line_count && hd_same_camera(&frame->lines[e - 1], &frame->lines[e])) e++;
    SnesHdFit fit;
    // The endpoint fit is tried first and least squares only if it fails. Each call clears fit on
    // entry, so no flags leak from the first attempt into the second.
    if (!hd_fit(frame, s, e, true, &fit)) hd_fit(frame, s, e, false, &fit);
    if (fit.flags) {
      for (uint32_t i = s; i < e; i++) {
        SnesHdLine &l = frame->lines[i];
        for (int k = 0; k < 4; k++) {
          l.fit[k] = fit.t[k];
          l.fit[4 + k] = fit.u[k];
        }
        l.fit_flags = fit.flags;
      }
    }
    s = e;
  }
  frame->sealed = 1;
  return true;
}

bool SnesHdFrameTransform(const SnesHdFrame *frame, uint32_t index, double x, SnesHdTransform *out) {
  if (!frame || !out || !frame->sealed || index >= frame->line_count) return false;
  // Written so that NaN fails as well.
  if (!(x >= 0.0 && x < 1.0)) return false;
  const SnesHdLine &l = frame->lines[index];
  if (l.kind == kSnesHdLineAffine) {
    for (int i = 0; i < 4; i++) out->v[i] = l.affine[i] + l.affine[4 + i] * x;
    return true;
  }
  if (l.kind != kSnesHdLineMode7) return false;
  const double y = double(l.line_number) + x - 0.5;
  double m[4];
  for (int k = 0; k < 4; k++) {
    if (l.fit_flags & (1u << k)) {
      m[k] = 1.0 / (l.fit[4 + k] * y + l.fit[k]);
    } else if (l.fit_flags) {
      m[k] = l.matrix[k];
    } else {
      m[k] = interpolate(frame, index, k, x);
    }
  }
  const double a = m[0], b = m[1], c = m[2], d = m[3];
  const double x0 = l.matrix[4], y0 = l.matrix[5];
  const double hs = reduce_offset(l.matrix[6] - x0);
  double vs = reduce_offset(l.matrix[7] - y0);
  vs += (l.m7sel & 2) ? 255.0 - y : y;
  // Results are in 1/256 texel: the centre is scaled by 256 and the matrix products are left
  // undivided, unlike in SnesMode7HdMakeTransform.
  double sx = 256.0 * x0 + hs * a + vs * b, sy = 256.0 * y0 + hs * c + vs * d;
  double stepx = a, stepy = c;
  if (l.m7sel & 1) {
    sx += 255.0 * a;
    sy += 255.0 * c;
    stepx = -a;
    stepy = -c;
  }
  // Moves the start from the centre of pixel 0 to its left edge, so column 0.5 gives the centre
  // again.
  out->v[0] = sx - stepx / 2;
  out->v[1] = sy - stepy / 2;
  out->v[2] = stepx;
  out->v[3] = stepy;
  return true;
}

// The view borrows the frame's arrays and copies nothing, so it must not outlive the frame.
// Requiring a sealed frame means the lines behind it are complete.
bool SnesHdFrameView(const SnesHdFrame *frame, SnesHdView *out) {
  if (!frame || !out || !frame->sealed || frame->overflowed) return false;
  std::memset(out, 0, sizeof *out);
  out->width = frame->width;
  out->line_count = frame->line_count;
  out->picture_count = frame->picture_count;
  out->lines = frame->lines;
  out->pictures = frame->pictures;
  out->total_bytes = sizeof(SnesHdFrame) + uint64_t(frame->line_count) * sizeof(SnesHdLine) +
                     uint64_t(frame->picture_count) * sizeof(SnesHdPicture) +
                     uint64_t(frame->tilemap_count) * sizeof(SnesHdTilemap);
  out->tilemap_count = frame->tilemap_count;
  out->tilemaps = frame->tilemaps;
  out->sampling = frame->sampling;
  return true;
}
