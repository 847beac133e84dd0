#include "game/world/world_hud.h"

#include <algorithm>
#include <cstring>

#include "game/enhance/enhance_services.h"
#include "game/world/world_state.h"

namespace {

constexpr int kHudW = 256, kHudH = 224;
constexpr int kWideMax = 640;

bool Covered(const uint32_t *hud, int x, int y) { return (hud[y * kHudW + x] >> 24) != 0; }

bool AnyCovered(const uint32_t *hud, int y, int x0, int x1) {
  for (int x = x0; x <= x1; x++)
    if (Covered(hud, x, y)) return true;
  return false;
}

// The game's HUD: a group at each side of row 20 and clear gaps between the
// three groups above and below the middle band. Anything else (a menu, a
// text box over the HUD layer) would be torn apart by the spread.
bool StockLayout(const uint32_t *hud) {
  if (!AnyCovered(hud, 20, 8, 15) || !AnyCovered(hud, 20, 240, 247)) return false;
  for (int y = 0; y <= 38; y++) {
    if (y >= 15 && y <= 30) continue;
    if (AnyCovered(hud, y, 73, 87) || AnyCovered(hud, y, 168, 182)) return false;
  }
  return true;
}

// The first and last covered column of a HUD row; first > last when the
// row is clear, so most of the picture's rows cost no column work.
void CoveredSpan(const uint32_t *row, int n, int *first, int *last) {
  *first = 0;
  *last = -1;
  int k = 0;
  while (k < n && (row[k] >> 24) == 0) k++;
  if (k == n) return;
  *first = k;
  k = n - 1;
  while ((row[k] >> 24) == 0) k--;
  *last = k;
}

int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

}  // namespace

const uint32_t *HudWideWith(bool edge_hud, int *out_width) {
  static uint32_t wide[kWideMax * kHudH];
  const QelWorldState *w = QelWorldStateRecord();
  if (out_width) *out_width = 0;
  if (w->height <= 0 || w->width <= 0) return nullptr;
  const int ww = int(int64_t(w->width) * kHudH / w->height);
  if (ww <= kHudW || ww > kWideMax || !edge_hud) return nullptr;
  const uint32_t *hud = w->hud_capture;
  if (!StockLayout(hud)) return nullptr;

  std::memset(wide, 0, sizeof(uint32_t) * size_t(ww) * kHudH);
  const int d = (ww - kHudW) / 2;
  for (int y = 0; y < kHudH; y++) {
    const bool banded = y <= 38;
    // The middle band of the HUD's top rows is narrower than the gaps above
    // and below it, so its groups split further in.
    const bool middle_rows = y >= 15 && y <= 30;
    const int left_end = middle_rows ? 96 : 80, middle_end = middle_rows ? 160 : 176;
    for (int k = 0; k < kHudW; k++) {
      const uint32_t p = hud[y * kHudW + k];
      if ((p >> 24) == 0) continue;
      int shift = d;
      if (banded) shift = k < left_end ? 0 : k < middle_end ? d : ww - kHudW;
      wide[y * ww + k + shift] = p | 0xFF000000u;
    }
  }
  if (out_width) *out_width = ww;
  return wide;
}

const uint32_t *HudWide(int *out_width) { return HudWideWith(QelEdgeHudGet(), out_width); }

void CompositeHudWith(bool edge_hud, uint32_t *pixels, int stride_bytes) {
  const QelWorldState *w = QelWorldStateRecord();
  const int width = w->width, height = w->height;
  if (!pixels || width <= 0 || height <= 0 || stride_bytes < width * 4) return;
  const int stride = stride_bytes / 4;
  int ww = 0;
  const uint32_t *wide = HudWideWith(edge_hud, &ww);
  if (wide) {
    int first[kHudH], last[kHudH];
    for (int y = 0; y < kHudH; y++) CoveredSpan(wide + y * ww, ww, &first[y], &last[y]);
    for (int y = 0; y < height; y++) {
      const int sy = y * kHudH / height;
      if (first[sy] > last[sy]) continue;
      const uint32_t *src = wide + sy * ww;
      uint32_t *dst = pixels + size_t(y) * stride;
      // Only the columns whose source lies in the row's covered span.
      const int from = int(CeilDiv(int64_t(first[sy]) * width, ww));
      const int to = std::min(width - 1, int(((int64_t(last[sy]) + 1) * width - 1) / ww));
      for (int x = from; x <= to; x++) {
        const uint32_t p = src[int64_t(x) * ww / width];
        if (p >> 24) dst[x] = p;
      }
    }
    return;
  }
  int a = height * kHudW / kHudH;
  if (a < 1) a = 1;
  const int left = (width - a) / 2;
  const int x0 = left < 0 ? 0 : left;
  const int x1 = left + a < width ? left + a : width;
  int first[kHudH], last[kHudH];
  for (int y = 0; y < kHudH; y++) CoveredSpan(w->hud_capture + y * kHudW, kHudW, &first[y], &last[y]);
  for (int y = 0; y < height; y++) {
    const int sy = y * kHudH / height;
    if (first[sy] > last[sy]) continue;
    const uint32_t *src = w->hud_capture + sy * kHudW;
    uint32_t *dst = pixels + size_t(y) * stride;
    const int from = std::max(x0, left + int(CeilDiv(int64_t(first[sy]) * a, kHudW)));
    const int to = std::min(x1 - 1, left + int(((int64_t(last[sy]) + 1) * a - 1) / kHudW));
    for (int x = from; x <= to; x++) {
      const uint32_t p = src[(x - left) * kHudW / a];
      if (p >> 24) dst[x] = p;
    }
  }
}

void CompositeHud(uint32_t *pixels, int stride_bytes) { CompositeHudWith(QelEdgeHudGet(), pixels, stride_bytes); }
