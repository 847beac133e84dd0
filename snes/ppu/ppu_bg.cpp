// The background drawer family: each member builds the layer's spans for
// the line (window, world clip, HUD split, anchor band or margin gap) and
// hands them to the tile walker or the pixel-by-pixel path.
#include "snes/ppu/ppu_bg.h"

#include <algorithm>
#include <cstring>

#include "snes/ppu/ppu_bg_fetch.h"
#include "snes/ppu/ppu_widescreen.h"

namespace {

void world_clip(const Ppu *ppu, int layer, int y, PpuWindowSpans *spans) {
  // Without a world-clip band for the layer (the bounds' own first test) there is nothing to ask.
  if (!((ppu->world_band_clip[0] | ppu->world_band_clip[1]) & (1u << layer))) return;
  int left, right;
  if (PpuWorldClipBounds(ppu, layer, y, &left, &right)) ppu_bg_clip_spans(spans, left, right);
}

// The margin gap, asked only when the layer has one and the line side space
// (its own first tests).
void margin_gap(const Ppu *ppu, int layer, PpuWindowSpans *spans) {
  if ((ppu->margin_gap_a[layer] || ppu->margin_gap_b[layer]) && (ppu->side_left || ppu->side_right))
    PpuApplyMarginGap(ppu, layer, spans);
}

void set_five_spans(PpuWindowSpans *s, const int edges[6], int off0, int off2, int off4) {
  std::memset(s, 0, sizeof *s);
  for (int i = 0; i < 6; i++) s->edge[i] = int16_t(edges[i]);
  s->count = 5;
  s->masked = 0x0A;  // spans 1 and 3 stay empty
  s->offset[0] = int16_t(off0);
  s->offset[2] = int16_t(off2);
  s->offset[4] = int16_t(off4);
}

// BG3 HUD split: the HUD's left part goes to the left picture edge, its
// right part to the right edge, the middle stays centred.
bool hud_split_spans(const Ppu *ppu, int y, PpuWindowSpans *s) {
  const int rows = ppu->hud_split & 0x7F;
  if (!(y < rows && ppu->side_max && ((ppu->hud_split & 0x80) || ppu_single_plain_span(*s)))) return false;
  const int el = ppu->extent_left, er = ppu->extent_right, m = ppu->side_max;
  const int l = ppu->hud_left_end, r = ppu->hud_right_start;
  const int edges[6] = {-el, l - el, l + (m - el), r + (m - el), r + er, 256 + er};
  set_five_spans(s, edges, el, el - m, -er);
  return true;
}

// Anchor band: the layer left of x0 is pinned to the left picture edge and
// right of x1 to the right edge.
bool anchor_spans(const Ppu *ppu, int layer, int y, PpuWindowSpans *s) {
  if (!ppu_single_plain_span(*s) || PpuWidescreenLayerElasticBandAt(ppu, layer, y) >= 0) return false;
  int slot = -1;
  for (int k = 0; k < 2 && slot < 0; k++)
    if (y >= ppu->anchor_band_top[k][layer] && y < ppu->anchor_band_bottom[k][layer]) slot = k;
  if (slot < 0) return false;
  const int a = ppu->anchor_band_x0[slot][layer], b = ppu->anchor_band_x1[slot][layer];
  if (!(0 < a && a < b)) return false;
  const bool wide = (ppu->hud_split & 0x80) && ppu->side_max;
  const int l = wide ? ppu->extent_left : ppu->side_left, r = wide ? ppu->extent_right : ppu->side_right;
  if (!l && !r) return false;
  const int edges[6] = {-l, a - l, a, b, b + r, 256 + r};
  set_five_spans(s, edges, l, 0, -r);
  return true;
}

bool is_screen_line(const Ppu *ppu, const uint16_t *dst) { return dst == ppu->main_line || dst == ppu->sub_line; }

}  // namespace

namespace {

// Spans of the plain 2- and 4-bit drawers for one screen.
void plain_spans(Ppu *ppu, bool screen_line, int y, int sub, int layer, int bpp, PpuWindowSpans *spans) {
  ppu_bg_spans(ppu, layer, y, sub, spans);
  world_clip(ppu, layer, y, spans);
  if (bpp == 2) {
    if (!(layer == 2 && screen_line && hud_split_spans(ppu, y, spans))) margin_gap(ppu, layer, spans);
  } else {
    if (!anchor_spans(ppu, layer, y, spans)) margin_gap(ppu, layer, spans);
  }
}

void draw_plain(Ppu *ppu, uint16_t *dst, int y, int sub, int layer, int bpp, uint16_t hi, uint16_t lo) {
  if (!ppu_bg_enabled(ppu, layer, sub)) return;
  PpuWindowSpans spans;
  plain_spans(ppu, is_screen_line(ppu, dst), y, sub, layer, bpp, &spans);
  PpuBgLine b;
  ppu_bg_line_init(&b, ppu, layer, bpp, false, hi, lo);
  ppu_bg_walk(b, dst, spans, y, bpp == 4);
}

}  // namespace

void PpuDrawBackground_2bpp(Ppu *ppu, uint16_t *dst, int y, int sub, int layer, uint16_t hi, uint16_t lo) {
  draw_plain(ppu, dst, y, sub, layer, 2, hi, lo);
}

void PpuDrawBackground_4bpp(Ppu *ppu, uint16_t *dst, int y, int sub, int layer, uint16_t hi, uint16_t lo) {
  draw_plain(ppu, dst, y, sub, layer, 4, hi, lo);
}

void PpuDrawBackgroundPlainBoth(Ppu *ppu, int y, int layer, int bpp, uint16_t hi, uint16_t lo) {
  const bool on_main = ppu_bg_enabled(ppu, layer, 0), on_sub = ppu_bg_enabled(ppu, layer, 1);
  if (!on_main || !on_sub) {
    if (on_main) draw_plain(ppu, ppu->main_line, y, 0, layer, bpp, hi, lo);
    if (on_sub) draw_plain(ppu, ppu->sub_line, y, 1, layer, bpp, hi, lo);
    return;
  }
  PpuWindowSpans main_spans, sub_spans;
  plain_spans(ppu, true, y, 0, layer, bpp, &main_spans);
  // The two screens' spans differ only by their window enables.
  const bool own_sub_spans = ((ppu->r.tmw ^ ppu->r.tsw) >> layer) & 1;
  if (own_sub_spans) plain_spans(ppu, true, y, 1, layer, bpp, &sub_spans);
  const PpuWindowSpans &sub_used = own_sub_spans ? sub_spans : main_spans;
  PpuBgLine b;
  ppu_bg_line_init(&b, ppu, layer, bpp, false, hi, lo);
  // Shadow tiles come from the host's providers, which may remember what
  // they were asked: they are asked once per screen, as before.
  if (!b.shadow && (!own_sub_spans || ppu_same_spans(main_spans, sub_spans))) {
    ppu_bg_walk2(b, ppu->main_line, ppu->sub_line, main_spans, y, bpp == 4);
  } else {
    ppu_bg_walk(b, ppu->main_line, main_spans, y, bpp == 4);
    ppu_bg_walk(b, ppu->sub_line, sub_used, y, bpp == 4);
  }
}

void PpuDrawBackground_2bpp_mosaic(Ppu *ppu, uint16_t *dst, int y, int sub, int layer, uint16_t hi, uint16_t lo) {
  if (!ppu_bg_enabled(ppu, layer, sub)) return;
  PpuWindowSpans spans;
  ppu_bg_spans(ppu, layer, y, sub, &spans);
  PpuBgLine b;
  ppu_bg_line_init(&b, ppu, layer, 2, false, hi, lo);
  b.shadow = false;
  ppu_bg_general(b, dst, spans, y, PpuBgDrawOpts{true, false, false, false});
}

void PpuDrawBackground_4bpp_mosaic(Ppu *ppu, uint16_t *dst, int y, int sub, int layer, uint16_t hi, uint16_t lo) {
  if (!ppu_bg_enabled(ppu, layer, sub)) return;
  PpuWindowSpans spans;
  ppu_bg_spans(ppu, layer, y, sub, &spans);
  PpuBgLine b;
  ppu_bg_line_init(&b, ppu, layer, 4, false, hi, lo);
  ppu_bg_general(b, dst, spans, y, PpuBgDrawOpts{true, false, true, true});
}

void PpuDrawBackgroundBig(Ppu *ppu, uint16_t *dst, int y, int sub, int layer, int bpp, uint16_t hi, uint16_t lo,
                          bool mosaic) {
  if (!ppu_bg_enabled(ppu, layer, sub)) return;
  PpuWindowSpans spans;
  ppu_bg_spans(ppu, layer, y, sub, &spans);
  world_clip(ppu, layer, y, &spans);
  PpuBgLine b;
  ppu_bg_line_init(&b, ppu, layer, bpp, true, hi, lo);
  ppu_bg_general(b, dst, spans, y, PpuBgDrawOpts{mosaic, false, false, false});
}

void PpuDrawBackground_4bpp_opt(Ppu *ppu, int y, int sub, int layer, uint16_t hi, uint16_t lo) {
  const bool big = (ppu->r.bgmode >> (4 + layer)) & 1;
  const bool mosaic = ppu_bg_mosaic(ppu, layer);
  PpuBgLine b;
  ppu_bg_line_init(&b, ppu, layer, 4, big, hi, lo);
  const PpuBgDrawOpts opts{mosaic, true, false, true};
  // The mode-2 capture sees the native picture, windows aside.
  if (!sub && ppu->mode2_capture && y >= 1 && y <= 224) {
    const bool index = ppu->mode2_capture - 1 == layer, pal = layer == 0;
    if (index || pal) {
      for (int x = 0; x < 256; x++) {
        unsigned palette;
        const unsigned c = ppu_bg_sample(b, x, y, opts, &palette);
        if (index) ppu->mode2_index[y - 1][x] = uint8_t(c ? palette * 16 + c : 0);
        if (pal) ppu->mode2_palette[y - 1][x] = uint8_t(palette * 16);
      }
    }
  }
  if (!ppu_bg_enabled(ppu, layer, sub)) return;
  PpuWindowSpans spans;
  ppu_bg_spans(ppu, layer, y, sub, &spans);
  anchor_spans(ppu, layer, y, &spans);
  ppu_bg_general(b, sub ? ppu->sub_line : ppu->main_line, spans, y, opts);
}

void PpuCaptureBackground_4bpp(Ppu *ppu, int y, int sub, int layer) {
  if (sub || !ppu->mode2_capture || y < 1 || y > 224) return;
  const bool index = ppu->mode2_capture - 1 == layer, pal = layer == 0;
  if (!index && !pal) return;
  const bool big = (ppu->r.bgmode >> (4 + layer)) & 1;
  PpuBgLine b;
  ppu_bg_line_init(&b, ppu, layer, 4, big, 0, 0);
  const PpuBgDrawOpts opts{ppu_bg_mosaic(ppu, layer), false, false, false};
  for (int x = 0; x < 256; x++) {
    unsigned palette;
    const unsigned c = ppu_bg_sample(b, x, y, opts, &palette);
    if (index) ppu->mode2_index[y - 1][x] = uint8_t(c ? palette * 16 + c : 0);
    if (pal) ppu->mode2_palette[y - 1][x] = uint8_t(palette * 16);
  }
}
