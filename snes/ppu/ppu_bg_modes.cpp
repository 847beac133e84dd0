// Per BG mode: which layers a screen line gets, in which order, with which
// priority keys and drawers; the policy drawers that fill the side space
// through a staging line; the inline mode-3 and mode-7 walkers; and the
// diversion of a layer's pixels to its overlay surface.
#include <algorithm>
#include <cstring>
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "snes/ppu/ppu_bg_fetch.h"
#include "snes/ppu/ppu_extra.h"
#include "snes/ppu/ppu_widescreen.h"

namespace {

// Mode 0 keys before the layer's 32-colour CGRAM section is added. BG4 sorts
// below BG3 at the same depth by its layer nibble (1); the compositor knows
// it as BG4 by its depth.
constexpr uint16_t kMode0Hi[4] = {0xC000, 0xB100, 0x3200, 0x3100};
constexpr uint16_t kMode0Lo[4] = {0x8000, 0x7100, 0x1200, 0x1100};

inline int floor_to(int x, int size) {
  const int m = x % size;
  return m < 0 ? x - m - size : x - m;
}

inline int32_t sign13(uint16_t v) { return int32_t(int16_t(uint16_t(v << 3))) >> 3; }
inline int32_t clip10(int32_t d) { return (d & 0x2000) ? (d | ~0x3FF) : (d & 0x3FF); }

void fill(uint16_t *line, int i0, int i1, uint16_t v) { std::fill(line + i0, line + i1, v); }

// The layer's choice of plain drawer: 16x16 tiles, mosaic, or plain.
void draw_member(Ppu *ppu, uint16_t *dst, int y, int sub, int layer, int bpp, uint16_t hi, uint16_t lo,
                 bool mosaic) {
  if ((ppu->r.bgmode >> (4 + layer)) & 1) {
    PpuDrawBackgroundBig(ppu, dst, y, sub, layer, bpp, hi, lo, mosaic);
  } else if (bpp == 2) {
    (mosaic ? PpuDrawBackground_2bpp_mosaic : PpuDrawBackground_2bpp)(ppu, dst, y, sub, layer, hi, lo);
  } else {
    (mosaic ? PpuDrawBackground_4bpp_mosaic : PpuDrawBackground_4bpp)(ppu, dst, y, sub, layer, hi, lo);
  }
}

// Whether the layer goes straight into the line on line y, with no side-space
// rule staging it first.
bool policy_direct(const Ppu *ppu, int y, int layer) {
  const uint8_t bit = uint8_t(1u << layer);
  const bool in_repeat = ppu_in_band(ppu->repeat_band_top[layer], ppu->repeat_band_bottom[layer], y);
  const bool in_stretch = ppu_in_band(ppu->stretch_band_top[layer], ppu->stretch_band_bottom[layer], y);
  // Both band lookups answer none on a line without side space.
  const bool side = ppu->side_left || ppu->side_right;
  const int world = side ? PpuWidescreenLayerWorldBandAt(ppu, layer, y) : -1;
  const int elastic = side ? PpuWidescreenLayerElasticBandAt(ppu, layer, y) : -1;
  const bool masked = ((ppu->ws_mirror_mask | ppu->ws_repeat_mask) & bit) != 0;
  int cl, cr;
  return !masked && !in_repeat && !in_stretch &&
         ((world < 0 && elastic < 0) || PpuWorldClipBounds(ppu, layer, y, &cl, &cr));
}

void draw_policy(Ppu *ppu, uint16_t *dst, int y, int sub, int layer, int bpp, uint16_t hi, uint16_t lo, bool mosaic) {
  if (!ppu_bg_enabled(ppu, layer, sub)) return;
  if (policy_direct(ppu, y, layer)) {
    draw_member(ppu, dst, y, sub, layer, bpp, hi, lo, mosaic);
    return;
  }
  const bool in_stretch = ppu_in_band(ppu->stretch_band_top[layer], ppu->stretch_band_bottom[layer], y);
  const int world = PpuWidescreenLayerWorldBandAt(ppu, layer, y);
  const int elastic = PpuWidescreenLayerElasticBandAt(ppu, layer, y);
  uint16_t staged[kPpuLineEntries];
  fill(staged, 0, kPpuLineEntries, kPpuEmptyPixel);
  draw_member(ppu, staged, y, sub, layer, bpp, hi, lo, mosaic);
  if (elastic >= 0) {
    PpuMergeElasticBackground(ppu, layer, elastic, dst, staged);
  } else if (world >= 0) {
    const int mode = ppu->world_band_mode[world][layer];
    const int ref = (mode >= 1 && mode <= 4) ? mode - 1 : layer;
    PpuMergeWorldBoundedBackground(ppu->side_left, ppu->side_right, dst, staged, ppu->world_band_left[world][layer],
                                   ppu->world_band_right[world][layer], (&ppu->r.bg1h)[ref] & 0x3FF,
                                   (ppu->world_band_clip[world] >> layer) & 1, ppu->world_band_repeat[world][layer]);
  } else if (in_stretch) {
    PpuMergeStretchedBackground(ppu, dst, staged);
  } else {
    PpuMergeRepeatedBackground(ppu, layer, y, dst, staged);
  }
}

// Mode 3 BG1: 8 bits per pixel, the colour is the CGRAM index.
void draw_mode3_bg1(Ppu *ppu, uint16_t *dst, int y, int sub) {
  if (!ppu_bg_enabled(ppu, 0, sub)) return;
  PpuWindowSpans spans;
  ppu_bg_spans(ppu, 0, y, sub, &spans);
  const bool big = ppu->r.bgmode & 0x10;
  PpuBgLine b;
  ppu_bg_line_init(&b, ppu, 0, 8, big, 0xC000, 0x4000);
  b.shadow = false;
  const bool mosaic = ppu_bg_mosaic(ppu, 0);
  if (big || mosaic) {
    ppu_bg_general(b, dst, spans, y, PpuBgDrawOpts{mosaic, false, false, false});
  } else {
    ppu_bg_walk(b, dst, spans, y, false);
  }
}

// Mode 7 BG1: the affine walk, one key, stored over the backdrop.
void draw_mode7(Ppu *ppu, uint16_t *dst, int y, int sub) {
  if (!ppu_bg_enabled(ppu, 0, sub)) return;
  PpuWindowSpans spans;
  ppu_bg_spans(ppu, 0, y, sub, &spans);
  const PpuRegisterBlock &r = ppu->r;
  const uint16_t *vram = ppu_vram_of(ppu);
  const int32_t cx = sign13(r.m7x), cy = sign13(r.m7y);
  const int32_t dx = clip10(sign13(r.m7h) - cx), dy = clip10(sign13(r.m7v) - cy);
  const bool mosaic = r.mosaic & 1;
  const int size = (r.mosaic >> 4) + 1;
  int32_t yy = mosaic ? ppu_mosaic_line(ppu, y) : y;
  if (r.m7sel & 2) yy = 255 - yy;
  const int32_t a = r.m7a, b = r.m7b, c = r.m7c, d = r.m7d;
  const int32_t x_start = ((b * yy) & ~63) + cx * 256 + ((a * dx) & ~63) + ((b * dy) & ~63);
  const int32_t y_start = cy * 256 + ((c * dx) & ~63) + ((d * dy) & ~63) + ((d * yy) & ~63);
  // Local copies: the stores into the line may alias the register block
  // and would have it read again per column.
  const uint8_t m7sel = r.m7sel;
  const bool outside_clip = m7sel & 0x80, outside_tile0 = m7sel & 0x40, flip_x = m7sel & 1;
  uint16_t *const out = dst + kPpuLineOrigin;
  for (int k = 0; k < spans.count; k++) {
    if ((spans.masked >> k) & 1) continue;
    const int lo = std::max<int>(spans.edge[k], -kPpuLineOrigin);
    const int hi = std::min<int>(spans.edge[k + 1], kPpuLineEntries - kPpuLineOrigin);
    if (!mosaic && !outside_clip) {
      // Column by column the texel position steps by (a, c), or back when
      // mirrored: the same sums as the products with the column.
      const int32_t first = flip_x ? 255 - lo : lo;
      const int32_t step_x = flip_x ? -a : a, step_y = flip_x ? -c : c;
      int32_t tx = x_start + a * first, ty = y_start + c * first;
      // Map entry `map` names the tile, `fine` the texel inside it.
      auto put_texel = [&](int x, unsigned map, unsigned fine) {
        const unsigned tile = vram[map] & 0xFF;
        const unsigned colour = vram[tile * 64 + fine] >> 8;
        if (colour) out[x] = uint16_t(0x5000 + colour);
      };
      int x = lo;
#if defined(__SSE2__) || defined(_M_X64)
      // Four columns at a time: the map and texel addresses of all four from
      // their positions in 32-bit lanes (the same sums), then the fetches.
      if (hi - lo >= 4) {
        __m128i vx = _mm_setr_epi32(tx, tx + step_x, tx + 2 * step_x, tx + 3 * step_x);
        __m128i vy = _mm_setr_epi32(ty, ty + step_y, ty + 2 * step_y, ty + 3 * step_y);
        const __m128i step4_x = _mm_set1_epi32(4 * step_x), step4_y = _mm_set1_epi32(4 * step_y);
        const __m128i map_row = _mm_set1_epi32(0x3F80), map_col = _mm_set1_epi32(0x7F);
        const __m128i fine_row = _mm_set1_epi32(0x38), fine_col = _mm_set1_epi32(7);
        for (; x + 4 <= hi; x += 4) {
          const __m128i map = _mm_or_si128(_mm_and_si128(_mm_srai_epi32(vy, 4), map_row),
                                           _mm_and_si128(_mm_srai_epi32(vx, 11), map_col));
          const __m128i fine = _mm_or_si128(_mm_and_si128(_mm_srai_epi32(vy, 5), fine_row),
                                            _mm_and_si128(_mm_srai_epi32(vx, 8), fine_col));
          // Lanes 0-3 the map addresses, 4-7 the texels: all below 0x8000.
          const __m128i both = _mm_packs_epi32(map, fine);
          put_texel(x, unsigned(_mm_extract_epi16(both, 0)), unsigned(_mm_extract_epi16(both, 4)));
          put_texel(x + 1, unsigned(_mm_extract_epi16(both, 1)), unsigned(_mm_extract_epi16(both, 5)));
          put_texel(x + 2, unsigned(_mm_extract_epi16(both, 2)), unsigned(_mm_extract_epi16(both, 6)));
          put_texel(x + 3, unsigned(_mm_extract_epi16(both, 3)), unsigned(_mm_extract_epi16(both, 7)));
          vx = _mm_add_epi32(vx, step4_x);
          vy = _mm_add_epi32(vy, step4_y);
        }
        tx += (x - lo) * step_x;
        ty += (x - lo) * step_y;
      }
#endif
      for (; x < hi; x++, tx += step_x, ty += step_y) {
        put_texel(x, unsigned(((ty >> 11) & 0x7F) * 128 + ((tx >> 11) & 0x7F)),
                  unsigned(((ty >> 8) & 7) * 8 + ((tx >> 8) & 7)));
      }
      continue;
    }
    for (int x = lo; x < hi; x++) {
      int32_t xx = mosaic ? floor_to(x, size) : x;
      if (flip_x) xx = 255 - xx;
      const int32_t tx = x_start + a * xx, ty = y_start + c * xx;
      const unsigned fine = unsigned(((ty >> 8) & 7) * 8 + ((tx >> 8) & 7));
      unsigned colour;
      if (outside_clip && (uint32_t(tx) > 0x3FFFF || uint32_t(ty) > 0x3FFFF)) {
        colour = outside_tile0 ? unsigned(vram[fine] >> 8) : 0;
      } else {
        const unsigned tile = vram[((ty >> 11) & 0x7F) * 128 + ((tx >> 11) & 0x7F)] & 0xFF;
        colour = vram[(tile * 64 + fine) & 0x7FFF] >> 8;
      }
      if (colour) out[x] = uint16_t(0x5000 + colour);
    }
  }
}

// Draws one layer of modes 0, 1 and 7, diverting it to its overlay surface
// when the surface's rectangle covers the line.
template <typename Draw>
void draw_layer(Ppu *ppu, int y, int sub, int layer, Draw draw) {
  uint16_t *line = sub ? ppu->sub_line : ppu->main_line;
  if (!ppu_overlay_covers(ppu, layer, y)) {
    draw(line);
    return;
  }
  uint16_t *staged = ppu->overlay_lines[layer];
  fill(staged, 0, kPpuLineEntries, kPpuEmptyPixel);
  draw(staged);
  if (!sub) PpuWriteOverlayRenderLine(ppu, layer, y);
  const PpuOverlayCapture &cap = ppu->overlay_captures[layer];
  int i0, i1;
  ppu_drawn_range(ppu, &i0, &i1);
  const bool take_out = cap.options & 1;
  for (int i = i0; i < i1; i++) {
    const int x = i - kPpuLineOrigin;
    if (take_out && x >= cap.x0 && x < cap.x1) continue;
    if (staged[i] > line[i]) line[i] = staged[i];
  }
}

// Keys and bits per pixel of layer l in modes 0 and 1.
struct Mode01Layer {
  int bpp;
  uint16_t hi, lo;
};
Mode01Layer mode01_layer(const Ppu *ppu, int l) {
  if ((ppu->r.bgmode & 7) == 0) return {2, uint16_t(kMode0Hi[l] + l * 32), uint16_t(kMode0Lo[l] + l * 32)};
  const uint16_t hi[3] = {0xC000, 0xB100, uint16_t((ppu->r.bgmode & 8) ? 0xF200 : 0x3200)};
  const uint16_t lo[3] = {0x8000, 0x7100, 0x1200};
  return {l < 2 ? 4 : 2, hi[l], lo[l]};
}

void draw_mode01_layer(Ppu *ppu, int y, int sub, int l) {
  const Mode01Layer m = mode01_layer(ppu, l);
  const bool mosaic = ppu_bg_mosaic(ppu, l);
  draw_layer(ppu, y, sub, l, [&](uint16_t *dst) { draw_policy(ppu, dst, y, sub, l, m.bpp, m.hi, m.lo, mosaic); });
}

}  // namespace

void ppu_drawn_range(const Ppu *ppu, int *i0, int *i1) {
  const int el = ppu->extent_left, er = ppu->extent_right;
  *i0 = el > kPpuLineOrigin ? 0 : ((kPpuLineOrigin - el) & ~3);
  const int hi = ((er < kPpuLineOrigin ? er : kPpuLineOrigin) + 803) & ~3;
  *i1 = hi < kPpuLineEntries ? hi : kPpuLineEntries;
}

void PpuDrawBackground_2bpp_policy(Ppu *ppu, uint16_t *dst, int y, int sub, int layer, uint16_t hi, uint16_t lo,
                                   bool mosaic) {
  draw_policy(ppu, dst, y, sub, layer, 2, hi, lo, mosaic);
}

void PpuDrawBackground_4bpp_policy(Ppu *ppu, uint16_t *dst, int y, int sub, int layer, uint16_t hi, uint16_t lo,
                                   bool mosaic) {
  draw_policy(ppu, dst, y, sub, layer, 4, hi, lo, mosaic);
}

void PpuDrawBackgrounds(Ppu *ppu, int y, int sub) {
  const PpuRegisterBlock &r = ppu->r;
  uint16_t *line = sub ? ppu->sub_line : ppu->main_line;
  const int mode = r.bgmode & 7;
  if (mode != 7 && ppu->line_has_objects) PpuDrawSprites(ppu, y, sub, 1);
  switch (mode) {
    case 0:
      for (int l = 0; l < 4; l++) draw_mode01_layer(ppu, y, sub, l);
      break;
    case 1:
      if (ppu->mode2_capture) {
        PpuCaptureBackground_4bpp(ppu, y, sub, 0);
        PpuCaptureBackground_4bpp(ppu, y, sub, 1);
      }
      for (int l = 0; l < 3; l++) draw_mode01_layer(ppu, y, sub, l);
      break;
    case 2:
      PpuDrawBackground_4bpp_opt(ppu, y, sub, 0, 0xC000, 0x4000);
      PpuDrawBackground_4bpp_opt(ppu, y, sub, 1, 0x8100, 0x1100);
      break;
    case 3:
      draw_mode3_bg1(ppu, line, y, sub);
      if (r.bgmode & 0x20) {
        PpuDrawBackgroundBig(ppu, line, y, sub, 1, 4, 0x8100, 0x1100, ppu_bg_mosaic(ppu, 1));
      } else if (ppu_bg_mosaic(ppu, 1)) {
        PpuDrawBackground_4bpp_mosaic(ppu, line, y, sub, 1, 0x8100, 0x1100);
      } else {
        PpuDrawBackground_4bpp(ppu, line, y, sub, 1, 0x8100, 0x1100);
      }
      break;
    case 7:
      draw_layer(ppu, y, sub, 0, [&](uint16_t *dst) { draw_mode7(ppu, dst, y, sub); });
      if (ppu->line_has_objects) PpuDrawSprites(ppu, y, sub, 0);
      break;
    default:
      // Modes 4-6 are drawn by the whole-line renderer.
      break;
  }
}

bool PpuDrawBackgroundsBoth(Ppu *ppu, int y) {
  const int mode = ppu->r.bgmode & 7;
  if (mode > 1) return false;
  if (ppu->line_has_objects) {
    PpuDrawSprites(ppu, y, 0, 1);
    PpuDrawSprites(ppu, y, 1, 1);
  }
  if (mode == 1 && ppu->mode2_capture) {
    PpuCaptureBackground_4bpp(ppu, y, 0, 0);
    PpuCaptureBackground_4bpp(ppu, y, 0, 1);
  }
  for (int l = 0; l < (mode == 0 ? 4 : 3); l++) {
    // A layer drawn the plain way on both screens is fetched once; any
    // other takes the one-screen path, main first, as the two passes would.
    if (!ppu_bg_mosaic(ppu, l) && !((ppu->r.bgmode >> (4 + l)) & 1) && !ppu_overlay_covers(ppu, l, y) &&
        policy_direct(ppu, y, l)) {
      const Mode01Layer m = mode01_layer(ppu, l);
      PpuDrawBackgroundPlainBoth(ppu, y, l, m.bpp, m.hi, m.lo);
    } else {
      draw_mode01_layer(ppu, y, 0, l);
      draw_mode01_layer(ppu, y, 1, l);
    }
  }
  return true;
}
