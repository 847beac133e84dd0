// Per-frame placement of the shadow layers: arming turns into activity for
// one frame, the layer's tilemap geometry is read from the PPU, and the
// tilemap window the game shows is learned at the layer's world origin. The
// fold's row periods are cached per frame.
#include <algorithm>
#include <cstring>

#include "snes/ppu/ppu.h"
#include "snes/wsmap/wsmap_internal.h"

namespace {

void learn_window(WsShadowLayer &l, const Ppu *ppu) {
  const int t = 1 << l.tile_shift;
  int width = ((l.origin_x & (t - 1)) ? 1 : 0) + 256 / t;
  width = std::max(width, int(l.capture_cols));
  width = std::min({width, l.two_screens ? 64 : 32, 32});
  const int rows = l.tile_shift == 3 ? 29 : 16;
  // Floor division: a world origin left of or above the grid learns only
  // the cells that fall inside it.
  const int x0 = l.origin_x >> l.tile_shift, y0 = l.origin_y >> l.tile_shift;
  const int sx = l.scroll_x >> l.tile_shift, sy = l.scroll_y >> l.tile_shift;
  for (int i = 0; i < width; i++) {
    const int col = sx + i;
    const uint32_t screen = (l.two_screens && (col & 32)) ? 0x400 : 0;
    for (int r = 0; r < rows; r++) {
      if (!ws_in_world(x0 + i, y0 + r)) continue;
      const uint32_t word = (l.tilemap_base + uint32_t((sy + r) & 31) * 32 + uint32_t(col & 31) + screen) & 0x7FFF;
      ws_write_cell(l, x0 + i, y0 + r, ppu->vram[word], false);
    }
  }
}

uint16_t fold_entry(const WsShadowLayer &l, int row, int column) {
  const int c = column & 63;
  return l.fold_source[(l.tilemap_base + uint32_t(row) * 32 + uint32_t(c & 31) + ((c & 32) ? 0x400u : 0u)) & 0x7FFF];
}

bool repeats(const WsShadowLayer &l, int row, int column, int period, int count) {
  for (int i = 0; i < count; i++)
    if (fold_entry(l, row, column + i) != fold_entry(l, row, column + i + period)) return false;
  return true;
}

}  // namespace

int WsShadowFrame(const Ppu *ppu, int) {
  int active = 0;
  for (int layer = 0; layer < 2; layer++) {
    WsShadowLayer &l = s_layers[layer];
    l.filter = nullptr;
    l.filter_data = nullptr;
    l.active = l.armed;
    l.armed = 0;
    if (!l.active || !ppu) continue;
    active++;
    const uint8_t sc = layer == 0 ? ppu->r.bg1sc : ppu->r.bg2sc;
    l.two_screens = sc & 1;
    l.tile_shift = ((ppu->r.bgmode >> (4 + layer)) & 1) ? 4 : 3;
    l.world_mode = 0;
    if (l.periodic_fold) {
      l.fold_source = ppu->vram;
      std::memset(l.fold_cache, 0, sizeof l.fold_cache);
    }
    // The fold needs the tilemap base even on a layer without a grid.
    l.tilemap_base = uint16_t((sc & 0xFC) << 8);
    if (!l.grid) continue;
    learn_window(l, ppu);
  }
  return active;
}

int FoldRowPeriod(int layer, int row, int column) {
  WsShadowLayer &l = s_layers[layer];
  WsFoldRow &cache = l.fold_cache[row & 31];
  if (cache.valid && cache.column == column) return cache.period;
  int period = 0;
  if (repeats(l, row, column, 4, 28)) {
    period = 4;
  } else if (repeats(l, row, column, 8, 24)) {
    period = 8;
  } else if (repeats(l, row, column, 16, 16)) {
    period = 16;
  }
  cache.valid = 1;
  cache.column = uint8_t(column);
  cache.period = uint8_t(period);
  return period;
}
