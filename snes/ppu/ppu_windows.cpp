// Window spans: the two window ranges of a layer turned into a short list of
// ascending edges with a masked bit per span, over the columns the layer may
// fill (the 256-pixel picture plus the side space it receives).
#include <cstring>

#include "snes/ppu/ppu_internal.h"
#include "snes/ppu/ppu_widescreen.h"

namespace {

// Whether a BG layer receives side space on line y.
bool bg_gets_side_space(const Ppu *ppu, int layer, int y) {
  const uint8_t bit = uint8_t(1u << layer);
  if (ppu->ws_layer_mask && !(ppu->ws_layer_mask & bit)) return false;
  if ((ppu->ws_clamp_mask | ppu->ws_mirror_mask | ppu->ws_repeat_mask) & bit) return false;
  if (ppu_in_band(ppu->clamp_band_top[layer], ppu->clamp_band_bottom[layer], y)) return false;
  if (ppu_in_band(ppu->repeat_band_top[layer], ppu->repeat_band_bottom[layer], y)) return false;
  if (ppu_in_band(ppu->stretch_band_top[layer], ppu->stretch_band_bottom[layer], y)) return false;
  if (layer == 2 && (ppu->bg3_widen == 0 || y < ppu->bg3_widen)) return false;
  return true;
}

void insert_edge(PpuWindowSpans *s, int edge) {
  const int n = s->count + 1;  // edges held
  if (edge <= s->edge[0] || edge >= s->edge[n - 1]) return;
  int i = 0;
  while (i < n && s->edge[i] < edge) i++;
  if (s->edge[i] == edge) return;
  // A few entries at most: moved one by one, not through a library call.
  for (int j = n; j > i; j--) s->edge[j] = s->edge[j - 1];
  s->edge[i] = int16_t(edge);
  s->count++;
}

void one_span(PpuWindowSpans *s, int x0, int x1) {
  std::memset(s, 0, sizeof *s);
  s->edge[0] = int16_t(x0);
  s->edge[1] = int16_t(x1);
  s->count = 1;
}

}  // namespace

void PpuWindows_CalcWithExtra(PpuWindowSpans *spans, const Ppu *ppu, int layer, int y, int extra_left,
                              int extra_right) {
  int left = 0, right = 0;
  if (layer >= 4 || bg_gets_side_space(ppu, layer, y)) {
    left = extra_left;
    right = extra_right;
  }
  one_span(spans, -left, 256 + right);

  const PpuRegisterBlock &r = ppu->r;
  const uint32_t sel = uint32_t(r.w12sel) | uint32_t(r.w34sel) << 8 | uint32_t(r.wobjsel) << 16;
  const unsigned nib = (sel >> (layer * 4)) & 15;
  const bool en[2] = {(nib & 2) != 0, (nib & 8) != 0};
  const bool inv[2] = {(nib & 1) != 0, (nib & 4) != 0};
  if (!en[0] && !en[1]) return;
  int wl[2] = {r.wh0, r.wh2}, wr[2] = {r.wh1, r.wh3};
  const bool side = left != 0 || right != 0;
  for (int w = 0; w < 2; w++) {
    const bool wide = (ppu->window_expand >> layer) & 1 && (ppu->window_expand_mode >> w) & 1;
    if (wide && wr[w] >= wl[w]) {
      const int l = wl[w] - extra_left, rr = wr[w] + extra_right;
      wl[w] = l > -left ? l : -left;
      wr[w] = rr < 255 + right ? rr : 255 + right;
    } else if (side) {
      if (wl[w] == 0) wl[w] = -left;
      if (wr[w] == 255) wr[w] = 255 + right;
    }
  }
  for (int w = 0; w < 2; w++) {
    if (!en[w] || wl[w] > wr[w]) continue;
    insert_edge(spans, wl[w]);
    insert_edge(spans, wr[w] + 1);
  }
  const unsigned logic = ((uint32_t(r.wbglog) | uint32_t(r.wobjlog) << 8) >> (layer * 2)) & 3;
  // Bit (in0 | in1 << 1) of `table`: whether a span is masked, for OR, AND,
  // XOR and XNOR of both windows, or the one enabled window alone.
  static constexpr uint8_t kLogic[4] = {0xE, 0x8, 0x6, 0x9};
  const unsigned table = en[0] && en[1] ? kLogic[logic] : en[0] ? 0xA : 0xC;
  // A window with its left edge past its right one covers nothing (its
  // inverse covers everything).
  const bool any[2] = {wl[0] <= wr[0], wl[1] <= wr[1]};
  for (int k = 0; k < spans->count; k++) {
    const int s = spans->edge[k];
    unsigned in = 0;
    for (int w = 0; w < 2; w++)
      in |= unsigned((any[w] && unsigned(s - wl[w]) <= unsigned(wr[w] - wl[w])) != inv[w]) << w;
    spans->masked |= uint8_t(((table >> in) & 1u) << k);
  }
}

void PpuWindows_Clear(PpuWindowSpans *spans, const Ppu *ppu, int layer, int n) {
  if (layer >= 4) {
    one_span(spans, -int(ppu->side_left), 256 + ppu->side_right);
  } else if (ppu->ws_layer_mask && !(ppu->ws_layer_mask & (1u << layer))) {
    one_span(spans, 0, 256);
  } else if (!bg_gets_side_space(ppu, layer, n)) {
    one_span(spans, 0, 256);
  } else {
    one_span(spans, -int(ppu->side_left), 256 + ppu->side_right);
  }
}
