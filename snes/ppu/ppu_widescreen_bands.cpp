// The reading side of the widescreen bands: which band applies to a layer on
// a line, the world-clip bounds that cut a layer's spans, the remaps that
// turn a staged native line into the wide picture, the margin gap, and the
// copy of a staged layer line to its overlay surface.
#include <algorithm>
#include <cstring>

#include "snes/ppu/ppu_internal.h"
#include "snes/ppu/ppu_widescreen.h"

namespace {

// The write rule of the layer merges: the staged pixel replaces the entry
// only when it is greater (higher depth, layer and palette).
inline void merge_at(uint16_t *dst, const uint16_t *staged, int x, int source) {
  // A staged 0 can't be greater than any entry, so empty pixels leave the screen line as it was.
  // Neither column is checked here; callers keep both inside the buffer.
  const uint16_t v = staged[source + kPpuLineOrigin];
  uint16_t &d = dst[x + kPpuLineOrigin];
  if (v > d) d = v;
}

inline bool in_buffer(int x) { return x >= -kPpuLineOrigin && x < kPpuLineEntries - kPpuLineOrigin; }

// The tests every band lookup makes for a BG layer before looking at bands.
bool band_excluded(const Ppu *ppu, int layer, int y) {
  // Without side space there is nothing for a band to fill, so every lookup fails.
  if (!ppu->side_left && !ppu->side_right) return true;
  // Sprites skip the remaining tests, which use masks and line bands set for the four backgrounds.
  if (layer >= 4) return false;
  const uint8_t bit = uint8_t(1u << layer);
  if (ppu->ws_layer_mask && !(ppu->ws_layer_mask & bit)) return true;
  // The whole-layer fill modes and the clamp, repeat and stretch line bands take precedence over
  // world and elastic bands.
  if ((ppu->ws_mirror_mask | ppu->ws_clamp_mask | ppu->ws_repeat_mask) & bit) return true;
  if (ppu_in_band(ppu->clamp_band_top[layer], ppu->clamp_band_bottom[layer], y)) return true;
  if (ppu_in_band(ppu->repeat_band_top[layer], ppu->repeat_band_bottom[layer], y)) return true;
  if (ppu_in_band(ppu->stretch_band_top[layer], ppu->stretch_band_bottom[layer], y)) return true;
  if (layer == 2 && (ppu->bg3_widen == 0 || y < ppu->bg3_widen)) return true;
  return false;
}

// Checks both slots; x0 is tested against 0 because an erased band is stored as zeros.
bool in_anchor_lines(const Ppu *ppu, int layer, int y) {
  for (int slot = 0; slot < 2; slot++) {
    const int x0 = ppu->anchor_band_x0[slot][layer], x1 = ppu->anchor_band_x1[slot][layer];
    if (0 < x0 && x0 < x1 && y >= ppu->anchor_band_top[slot][layer] && y < ppu->anchor_band_bottom[slot][layer])
      return true;
  }
  return false;
}

// Horizontal scroll of the layer a world band's columns refer to.
int reference_scroll(const Ppu *ppu, int slot, int layer) {
  // Stored modes 1 to 4 name BG1 to BG4, and 0 falls back to the layer itself.
  const int mode = ppu->world_band_mode[slot][layer];
  const int ref = (mode >= 1 && mode <= 4) ? mode - 1 : layer;
  // Indexes onwards from bg1h, so the four horizontal scroll registers must stay adjacent in the
  // register block. Scroll values have 10 bits.
  return (&ppu->r.bg1h)[ref & 3] & 0x3FF;
}

inline int mod_pos(int a, int p) {
  // The C++ remainder takes the sign of a, so -3 % 8 is -3 and is raised to 5.
  const int m = a % p;
  return m < 0 ? m + p : m;
}

// Splits the span holding column `at` in two (same masked bit and offset).
void split_span(PpuWindowSpans *s, int k, int at) {
  // A full list is left unsplit, so callers can't count on the new edge being there.
  if (s->count >= 7) return;  // no room for another edge
  // Edges after k and offsets from k on move up one place, which leaves the old offset in both
  // halves.
  std::memmove(&s->edge[k + 2], &s->edge[k + 1], size_t(s->count - k) * sizeof s->edge[0]);
  std::memmove(&s->offset[k + 1], &s->offset[k], size_t(s->count - k) * sizeof s->offset[0]);
  s->edge[k + 1] = int16_t(at);
  // Bits up to k stay and bits from k on move up, which duplicates bit k. With masked 101 in
  // binary and k = 1, the result is 1001: both halves of span 1 are clear and old span 2 is now
  // span 3.
  const uint8_t low = uint8_t(s->masked & ((1u << (k + 1)) - 1));
  const uint8_t high = uint8_t((s->masked >> k) << (k + 1));
  s->masked = uint8_t(low | high);
  s->count++;
}

}  // namespace

// The band tests come before the exclusions: most lines hold no band, and
// the answer is the same either way round.
int PpuWidescreenLayerWorldBandAt(const Ppu *ppu, int layer, int y) {
  // The lowest slot covering the line wins. An excluded layer ends the search at once, since the
  // exclusion depends on layer and line, not on the slot.
  if (layer < 0 || layer > 4) return -1;
  for (int slot = 0; slot < 2; slot++) {
    if (y >= ppu->world_band_top[slot][layer] && y < ppu->world_band_bottom[slot][layer] &&
        ppu->world_band_right[slot][layer] > ppu->world_band_left[slot][layer])
      return band_excluded(ppu, layer, y) ? -1 : slot;
  }
  return -1;
}

int PpuWidescreenLayerElasticBandAt(const Ppu *ppu, int layer, int y) {
  if (layer < 0 || layer > 3) return -1;
  for (int slot = 0; slot < 6; slot++) {
    // A count of 0 marks an empty slot; bottom is the first line past the band.
    if (ppu->elastic_count[slot][layer] && y >= ppu->elastic_top[slot][layer] && y < ppu->elastic_bottom[slot][layer])
      return band_excluded(ppu, layer, y) ? -1 : slot;
  }
  return -1;
}

// On false the outputs are not written and the caller has no bounds to apply. The early clip-bit
// test spares most calls the band search.
bool PpuWorldClipBounds(const Ppu *ppu, int layer, int y, int *left, int *right) {
  if (layer < 0 || layer > 4) return false;
  const uint8_t bit = uint8_t(1u << layer);
  if (!((ppu->world_band_clip[0] | ppu->world_band_clip[1]) & bit)) return false;
  if (layer < 4) {
    // Backgrounds are clipped in BG mode 1 only, and not while mosaic with a block size above 1 is
    // enabled for the layer.
    if ((ppu->r.bgmode & 7) != 1) return false;
    if (ppu->r.mosaic >= 16 && (ppu->r.mosaic & bit)) return false;
  }
  const int slot = PpuWidescreenLayerWorldBandAt(ppu, layer, y);
  // The clip bit is tested again for the slot found, as the earlier test may have matched the
  // other slot while a mirror or repeat band covers this line.
  if (slot < 0 || !(ppu->world_band_clip[slot] & bit)) return false;
  // Elastic and anchor bands remap columns themselves, so they override the clip.
  if (layer < 4 && PpuWidescreenLayerElasticBandAt(ppu, layer, y) >= 0) return false;
  if (layer < 4 && in_anchor_lines(ppu, layer, y)) return false;
  const int h = reference_scroll(ppu, slot, layer);
  // World columns become screen columns by subtracting the scroll: a range of 300 to 900 at scroll
  // 400 gives -100 to 500. The native 256 columns are then always included, whatever the range.
  const int l = ppu->world_band_left[slot][layer] - h, r = ppu->world_band_right[slot][layer] - h;
  // A range wholly off the native picture gives no bounds.
  if (l > 256 || r < 0) return false;
  *left = std::min(l, 0);
  *right = std::max(r, 256);
  return true;
}

void PpuMergeWorldBoundedBackground(int side_left, int side_right, uint16_t *dst, const uint16_t *staged,
                                    int world_left, int world_right, int ref_scroll, bool clip, int period) {
  // The range in screen columns. It can start or end anywhere, inside the native picture as well.
  const int sl = world_left - ref_scroll, sr = world_right - ref_scroll;
  const int x0 = std::max(-side_left, -kPpuLineOrigin);
  const int x1 = std::min(256 + side_right, kPpuLineEntries - kPpuLineOrigin);
  for (int x = x0; x < x1; x++) {
    const bool native = x >= 0 && x < 256;
    if (clip) {
      // Clipping limits the side space alone; native columns pass even outside the range.
      if (native || (x >= sl && x < sr)) merge_at(dst, staged, x, x);
      continue;
    }
    int source;
    if (period > 0) {
      if (native || (x >= sl && x < sr)) {
        source = x;
      } else if (x < sl) {
        // With sl = -20 and period 64, column -21 takes -20 + 63 = 43, one period to its right.
        source = sl + mod_pos(x - sl, period);
      } else {
        // The right side repeats the last period of the range: with sr = 300 and period 64, column
        // 300 takes 236.
        source = sr - period + mod_pos(x - sr, period);
      }
      // Sources beyond the drawn columns are skipped, leaving the screen entry as it was.
      if (source < x0 || source >= x1) continue;
    } else {
      // Mirror at both ends of the world range, native columns included.
      source = x < sl ? 2 * sl - 1 - x : (x < sr ? x : 2 * sr - 1 - x);
      // There is one reflection per end, so columns further out than the range is wide stay
      // unfilled. The edge column is doubled: with sl = -20, column -21 takes -20.
      if (source < sl || source >= sr || source < x0 || source >= x1) continue;
    }
    merge_at(dst, staged, x, source);
  }
}

void PpuMergeElasticBackground(const Ppu *ppu, int layer, int slot, uint16_t *dst, const uint16_t *staged) {
  const int count = std::min<int>(ppu->elastic_count[slot][layer], 8);
  const int lo = std::max(-int(ppu->side_left), -kPpuLineOrigin);
  const int hi = std::min(256 + int(ppu->side_right), kPpuLineEntries - kPpuLineOrigin);
  for (int i = 0; i < count; i++) {
    const int16_t *s = ppu->elastic_segments[slot][layer][i];
    const int s0 = s[0], s1 = s[1], d0 = s[2], d1 = s[3];
    // Skips empty pieces, which also keeps the divisor below above zero.
    if (s1 <= s0 || d1 <= d0) continue;
    // Numerator and divisor are doubled to express half a pixel in integers. For 48 columns over
    // 88, the first pixel takes 1 * 48 / 176 = 0 and the last 175 * 48 / 176 = 47.
    const int64_t num = int64_t(s1 - s0), den = 2 * int64_t(d1 - d0);
    // Cropping changes the loop limits but not d0, so a partly visible piece keeps its scale and
    // position.
    for (int x = std::max(d0, lo); x < std::min(d1, hi); x++) {
      // Each destination pixel takes the source pixel under its centre.
      const int source = s0 + int((2 * int64_t(x - d0) + 1) * num / den);
      if (source >= 0 && source < 256) merge_at(dst, staged, x, source);
    }
  }
}

void PpuMergeStretchedBackground(const Ppu *ppu, uint16_t *dst, const uint16_t *staged) {
  const int el = std::min<int>(ppu->extent_left, kPpuLineOrigin);
  const int er = std::min<int>(ppu->extent_right, kPpuLineEntries - kPpuLineOrigin - 256);
  const int w = el + 256 + er;
  // Spreads the native columns over the full extents, not just the drawn sides. With extents of
  // 100, w is 456 and column 128 takes 228 * 256 / 456 = 128.
  for (int i = 0; i < w; i++) merge_at(dst, staged, i - el, std::min(i * 256 / w, 255));
}

void PpuMergeRepeatedBackground(const Ppu *ppu, int layer, int y, uint16_t *dst, const uint16_t *staged) {
  for (int x = 0; x < 256; x++) merge_at(dst, staged, x, x);
  int lw, rw;
  bool repeat;
  // A repeat band goes before the layer mask and fills out to the extents; otherwise the drawn
  // sides are filled, mirrored unless the mask bit is set.
  if (ppu_in_band(ppu->repeat_band_top[layer], ppu->repeat_band_bottom[layer], y)) {
    lw = ppu->extent_left;
    rw = ppu->extent_right;
    repeat = true;
  } else {
    lw = ppu->side_left;
    rw = ppu->side_right;
    repeat = (ppu->ws_repeat_mask >> layer) & 1;
  }
  lw = std::min(lw, kPpuLineOrigin);
  rw = std::min(rw, kPpuLineEntries - kPpuLineOrigin - 256);
  for (int x = -lw; x < 0; x++) {
    // Repetition takes column -1 from 255. Mirroring takes it from 1, so edge column 0 is not
    // doubled.
    const int source = repeat ? x + 256 : -x;
    if (in_buffer(source)) merge_at(dst, staged, x, source);
  }
  for (int x = 256; x < 256 + rw; x++) {
    // Column 256 comes from 0 when repeating and from 254 when mirroring, leaving 255 undoubled.
    const int source = repeat ? x - 256 : 510 - x;
    if (in_buffer(source)) merge_at(dst, staged, x, source);
  }
}

void PpuApplyMarginGap(const Ppu *ppu, int layer, PpuWindowSpans *spans) {
  if (layer < 0 || layer > 3) return;
  const int a = ppu->margin_gap_a[layer], b = ppu->margin_gap_b[layer];
  if ((!a && !b) || (!ppu->side_left && !ppu->side_right)) return;
  // Spans are cut at 0 and 256 first so that the shift touches the side space alone: edges -40 and
  // 296 become -40, 0, 256, 296.
  for (int k = 0; k < spans->count; k++) {
    if (spans->edge[k] < 0 && spans->edge[k + 1] > 0) {
      split_span(spans, k, 0);
      break;
    }
  }
  for (int k = 0; k < spans->count; k++) {
    if (spans->edge[k] <= 255 && spans->edge[k + 1] > 256) {
      split_span(spans, k, 256);
      break;
    }
  }
  for (int k = 0; k < spans->count; k++) {
    if (spans->edge[k + 1] <= 0) {
      // Spans ending by column 0 belong to the left side, those starting from 256 to the right;
      // native spans keep their offset.
      spans->offset[k] = int16_t(spans->offset[k] - a);
    } else if (spans->edge[k] > 255) {
      spans->offset[k] = int16_t(spans->offset[k] + b);
    }
  }
}

// Lines count from 1 and land in surface row y - 1. The capture rectangle uses the same shift, so
// line y0 is outside it and y1 inside.
void PpuWriteOverlayRenderLine(Ppu *ppu, int n, int y) {
  if (n < 0 || n > 4 || y <= 0) return;
  uint32_t *surface = ppu->overlay_pixels[n];
  const uint32_t pitch = ppu->overlay_pitch[n];
  const PpuOverlayCapture &cap = ppu->overlay_captures[n];
  if (!surface || !pitch || cap.x0 >= cap.x1 || !(cap.y0 < y && y <= cap.y1)) return;
  // Pitch is in bytes at 4 bytes per pixel. Width beyond 256 is split evenly, so a 352-pixel row
  // has m = 48 and holds columns -48 to 303.
  const int w = int(pitch / 4);
  const int m = std::max(0, (w - 256) / 2);
  const int x0 = std::max<int>(cap.x0, -m), x1 = std::min<int>(cap.x1, w - m);
  // A span past these limits drops the line instead of being cropped.
  if (x1 > 800 || x0 < -kPpuLineOrigin || x0 >= x1) return;
  // The row offset is taken in bytes because of the pitch; adding m then puts native column 0 at
  // row[0], which makes negative x valid.
  uint32_t *row = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(surface) + size_t(y - 1) * pitch) + m;
  const uint16_t *line = ppu->overlay_lines[n] + kPpuLineOrigin;
  for (int x = x0; x < x1; x++) {
    const uint8_t i = uint8_t(line[x]);
    if (!i) {
      // Transparent pixels are written too, so nothing from an earlier frame remains in the
      // captured span.
      row[x] = 0;
      continue;
    }
    const uint16_t c = ppu->cgram[i];
    // CGRAM holds red in the low five bits, and it goes to bits 16 to 23 here, below an opaque
    // alpha byte.
    row[x] = 0xFF000000u | uint32_t(ppu->bright_full[c & 31]) << 16 | uint32_t(ppu->bright_full[(c >> 5) & 31]) << 8 |
             ppu->bright_full[(c >> 10) & 31];
  }
}
