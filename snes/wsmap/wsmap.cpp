// Shadow tile map: layer set-up, the learning paths (VRAM writes, prefill,
// force) and the tile query of the background drawers. The grids are
// allocated on a layer's first world and kept for the process; a reset
// forgets what was learned by clearing only the rows written since.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "runtime/rtl/rtl.h"
#include "snes/ppu/ppu.h"
#include "snes/wsmap/wsmap_internal.h"

// Decides what the background drawers show beyond the console's 256 pixels, using two layer
// records shared by the setters, the learning calls and the tile query. Arming lasts one frame:
// WsShadowFrame moves armed to active and drops the filter, so a world or fold is set before it
// and a filter after it. Cells enter the grid through ws_write_cell as facts or as guesses marked
// stale, and a guess cannot replace a fact. WsShadowTile tries filter, provider, grid, fold and
// blank tile in that order, then falls back to the entry the drawer passed in.
WsShadowLayer s_layers[2];
uint64_t s_marginStats[2][kWsStatCount];

namespace {

// The memset wipes the layer's settings along with its pointers. The empty dirty range must be
// restored after it, because zeroes would read as row 0 being dirty.
void free_grids(WsShadowLayer &l) {
  std::free(l.grid);
  std::free(l.known);
  std::free(l.stale);
  std::free(l.stamps);
  std::memset(&l, 0, sizeof l);
  l.dirty_min_y = INT_MAX;
  l.dirty_max_y = -1;
}

bool alloc_grids(WsShadowLayer &l) {
  if (l.grid) return true;
  l.grid = static_cast<uint16_t *>(std::calloc(kWsCells, sizeof(uint16_t)));
  l.known = static_cast<uint8_t *>(std::calloc(kWsCells / 8, 1));
  l.stale = static_cast<uint8_t *>(std::calloc(kWsCells / 8, 1));
  l.stamps = static_cast<uint8_t *>(std::calloc(kWsCells, 1));
  l.dirty_min_y = INT_MAX;
  l.dirty_max_y = -1;
  if (l.grid && l.known && l.stale && l.stamps) return true;
  // Some of the four blocks may be null here, which free accepts. Dropping them all keeps the rule
  // that a non-null grid implies the other three exist.
  free_grids(l);
  return false;
}

// Leaves the entries in the grid, since readers check the known bit before they use one. Rows 10
// to 12, for example, start at cell 40960, so 1536 bytes are cleared from byte 5120 of each
// bitmap.
void forget_learned(WsShadowLayer &l) {
  if (!l.grid || l.dirty_min_y > l.dirty_max_y) return;
  const size_t first = size_t(l.dirty_min_y) * kWsWorldW, rows = size_t(l.dirty_max_y - l.dirty_min_y + 1);
  std::memset(l.known + first / 8, 0, rows * kWsWorldW / 8);
  std::memset(l.stale + first / 8, 0, rows * kWsWorldW / 8);
  std::memset(l.stamps + first, 0, rows * kWsWorldW);
  l.dirty_min_y = INT_MAX;
  l.dirty_max_y = -1;
}

// "Left" counters count tiles whose screen x is negative.
inline void count(int layer, int left_stat, int right_stat, int x) {
  s_marginStats[layer][x < 0 ? left_stat : right_stat]++;
}

}  // namespace

// Does no bounds check, so callers test ws_in_world first. Widening the dirty range here is what
// lets a reset find the row again.
void ws_write_cell(WsShadowLayer &l, int x, int y, uint16_t entry, bool guess) {
  const uint32_t c = ws_cell(x, y);
  l.grid[c] = entry;
  ws_set_bit(l.known, c, true);
  ws_set_bit(l.stale, c, guess);
  l.dirty_min_y = std::min(l.dirty_min_y, y);
  l.dirty_max_y = std::max(l.dirty_max_y, y);
}

void WsShadowReset() {
  for (WsShadowLayer &l : s_layers) {
    forget_learned(l);
    l.armed = l.active = l.periodic_fold = l.world_mode = l.origin_known = 0;
    l.direction = 0;
    std::memset(l.fold_cache, 0, sizeof l.fold_cache);
    l.provider = nullptr;
    l.provider_data = nullptr;
    l.provider_enabled = 0;
  }
}

// Resets the scroll to the origin and drops the provider, so WsShadowSetScroll and
// WsShadowSetWorldProvider have to follow this call. If the grids cannot be allocated, the layer
// is not armed.
void WsShadowSetWorld(int layer, int32_t origin_x, int32_t origin_y) {
  if (!ws_layer_ok(layer)) return;
  WsShadowLayer &l = s_layers[layer];
  if (!alloc_grids(l)) return;
  l.armed = l.world_mode = 1;
  l.provider = nullptr;
  l.provider_data = nullptr;
  l.provider_enabled = 0;
  // An unchanged x keeps the last direction, which WsShadowOnVramWrite needs to place writes to
  // the other screen.
  if (l.origin_known && origin_x != l.origin_x) l.direction = origin_x > l.origin_x ? 1 : -1;
  l.origin_known = 1;
  l.origin_x = l.scroll_x = origin_x;
  l.origin_y = l.scroll_y = origin_y;
}

void WsShadowSetScroll(int layer, int32_t x, int32_t y) {
  if (!ws_layer_ok(layer)) return;
  s_layers[layer].scroll_x = x;
  s_layers[layer].scroll_y = y;
}

// Stored plus one so that tilemap entry 0 can be a blank tile while 0 still means none. A value of
// 0x10000 or more turns the blank tile off.
void WsShadowSetBlankTile(int layer, uint32_t entry) {
  if (ws_layer_ok(layer)) s_layers[layer].blank_tile = entry < 0x10000 ? entry + 1 : 0;
}

// The history mode (vertical re-registration of learned windows across
// frames) is not part of this build; the flag stays off.
void WsShadowSetRetainHistory(int, int) {}

void WsShadowSetCaptureCols(int layer, int value) {
  if (ws_layer_ok(layer)) s_layers[layer].capture_cols = value;
}

void WsShadowSetWestKeep(int layer, int value) {
  if (ws_layer_ok(layer)) s_layers[layer].west_keep = std::clamp(value, 0, 32);
}

void WsShadowSetEastKeep(int layer, int value) {
  if (ws_layer_ok(layer)) s_layers[layer].east_keep = std::clamp(value, 0, 32);
}

void WsShadowSetRespectGameWrites(int layer, int frames) {
  // The age compared with this limit is a single byte, so a limit of 255 would never expire.
  if (ws_layer_ok(layer)) s_layers[layer].respect_game_writes = std::clamp(frames, 0, 250);
}

void WsShadowSetRejectEastEcho(int layer, int flag) {
  if (ws_layer_ok(layer)) s_layers[layer].reject_east_echo = flag ? 1 : 0;
}

// Allocates no grid: the fold reads VRAM directly, so it also works on a layer that never had a
// world.
void WsShadowSetPeriodicFold(int layer) {
  if (!ws_layer_ok(layer)) return;
  s_layers[layer].armed = 1;
  s_layers[layer].periodic_fold = 1;
}

// With enable at 0 a provider is still asked about tiles wholly off the screen; enable extends the
// questions to tiles on it.
void WsShadowSetWorldProvider(int layer, WsShadowProviderFn fn, void *data, int enable) {
  if (!ws_layer_ok(layer)) return;
  WsShadowLayer &l = s_layers[layer];
  l.provider = fn;
  l.provider_data = data;
  l.provider_enabled = (fn && enable) ? 1 : 0;
}

void WsShadowUseVram(int layer) {
  if (!ws_layer_ok(layer)) return;
  WsShadowLayer &l = s_layers[layer];
  l.armed = l.active = l.periodic_fold = l.world_mode = 0;
  l.provider = nullptr;
  l.provider_data = nullptr;
  l.provider_enabled = 0;
  l.filter = nullptr;
  l.filter_data = nullptr;
}

void WsShadowUseFilteredVram(int layer, const Ppu *ppu, WsShadowFilterFn fn, void *data) {
  if (!ws_layer_ok(layer)) return;
  WsShadowUseVram(layer);
  if (!ppu || !fn) return;
  WsShadowLayer &l = s_layers[layer];
  l.tile_shift = ((ppu->r.bgmode >> (4 + layer)) & 1) ? 4 : 3;
  l.filter = fn;
  l.filter_data = data;
  l.active = 1;
}

void WsShadowOnVramWrite(uint16_t word_address, uint16_t word) {
  for (WsShadowLayer &l : s_layers) {
    if (!l.active || !l.grid) continue;
    // The 16-bit wrap turns an address below the tilemap base into a large offset, which the next
    // test rejects.
    const uint32_t d = uint16_t(word_address - l.tilemap_base);
    if (d >= 1024u * (1u + l.two_screens)) continue;
    // Index of the 32-tile screen that holds the origin. With 8-pixel tiles and origin_x 600 this
    // is 2; a write to column 5 of the odd screen then goes to screen 3, x 101, or to screen 1, x
    // 37, when the view travels left.
    int s = l.origin_x >> (l.tile_shift + 5);
    // A write to the other screen of a two-screen map lands one screen
    // further in the direction the view travels.
    if (l.two_screens && int((d >> 10) & 1) != (s & 1)) s += l.direction < 0 ? -1 : 1;
    const int x = s * 32 + int(d & 31);
    const int y0 = l.origin_y >> l.tile_shift;
    // Picks the first world row at or below the origin that shares the tilemap row. With y0 at 10,
    // tilemap row 12 stays 12, while row 5 becomes 10 + 27 = 37.
    const int y = y0 + ((int(d >> 5) - y0) & 31);
    if (!ws_in_world(x, y)) continue;
    ws_write_cell(l, x, y, word, false);
    if (l.respect_game_writes) l.stamps[ws_cell(x, y)] = uint8_t(snes_frame_counter);
  }
}

// Fills a cell with a guess. A known cell changes only if it is itself a guess with a different
// entry; learned and forced cells stay. Tiles outside the world still count as prefills.
void WsShadowPrefillTile(int layer, int x, int y, uint16_t entry) {
  if (!ws_layer_ok(layer)) return;
  WsShadowLayer &l = s_layers[layer];
  if (!l.grid || (!l.active && !l.armed)) return;
  if (ws_in_world(x, y)) {
    const uint32_t c = ws_cell(x, y);
    if (ws_bit(l.known, c)) {
      if (l.grid[c] != entry && ws_bit(l.stale, c)) {
        ws_write_cell(l, x, y, entry, true);
        s_marginStats[layer][kWsPrefillReplaced]++;
      }
      return;
    }
    ws_write_cell(l, x, y, entry, true);
  }
  s_marginStats[layer][kWsPrefills]++;
}

// Overwrites learned cells too, and clears the stale bit so that a later prefill cannot replace
// the result.
void WsShadowForceTile(int layer, int x, int y, uint16_t entry) {
  if (!ws_layer_ok(layer)) return;
  WsShadowLayer &l = s_layers[layer];
  if (!l.grid || (!l.active && !l.armed) || !ws_in_world(x, y)) return;
  const uint8_t stamp = l.stamps[ws_cell(x, y)];
  // Stamp 0 means no recorded write. The byte subtraction survives the counter's wrap: stamp 250
  // seen at frame 258 gives an age of 8.
  if (l.respect_game_writes > 0 && stamp &&
      int(uint8_t(snes_frame_counter - stamp)) <= l.respect_game_writes)
    return;
  ws_write_cell(l, x, y, entry, false);
}

// West-of-window cells exist only in the history mode, which this build leaves out.
void WsShadowForceWestViewportTile(int, int, int, uint16_t) {}
void WsShadowPrefillWestViewportTile(int, int, int, uint16_t) {}

void WsShadowInvalidateTile(int layer, int x, int y) {
  if (!ws_layer_ok(layer) || !s_layers[layer].grid || !ws_in_world(x, y)) return;
  ws_set_bit(s_layers[layer].known, ws_cell(x, y), false);
}

bool WsShadowLookupWorldTile(int layer, int x, int y, uint16_t *entry) {
  if (!ws_layer_ok(layer) || !s_layers[layer].grid || !ws_in_world(x, y)) return false;
  const WsShadowLayer &l = s_layers[layer];
  if (!ws_bit(l.known, ws_cell(x, y))) return false;
  if (entry) *entry = l.grid[ws_cell(x, y)];
  return true;
}

int WsShadowDebugCell(int layer, int x, int y, uint16_t *entry) {
  if (!WsShadowLookupWorldTile(layer, x, y, entry)) return 0;
  return ws_bit(s_layers[layer].stale, ws_cell(x, y)) ? 2 : 1;
}

// A tile touching the screen keeps the game's entry when a filter is set, and also under a
// provider that is not enabled. Without either, tiles that cross an edge are looked up like those
// beyond it.
uint16_t WsShadowTile(int layer, int x, int line, int hscroll, uint16_t word, uint16_t entry) {
  if (!ws_layer_ok(layer)) return entry;
  WsShadowLayer &l = s_layers[layer];
  const int t = 1 << l.tile_shift;
  const bool overlaps = !(x + t <= 0 || x >= 256);
  if (l.filter) return overlaps ? entry : l.filter(l.filter_data, word, entry, hscroll);
  if (!l.active) return entry;
  if (!(x < 0 || x + t > 256 || l.provider_enabled)) return entry;
  int wx = l.origin_x + x;
  int wy = l.origin_y + ((line - l.scroll_y) & 0x3FF);
  bool forced = false;
  uint16_t forced_entry = 0;
  if (l.provider) {
    if (overlaps && !l.provider_enabled) return entry;
    // The scroll may have wrapped around the tilemap since the origin was set.
    const int map_w = (l.two_screens ? 64 : 32) << l.tile_shift;
    // Takes the shortest way round the tilemap. On a 256-pixel map, scroll_x 250 and hscroll 4
    // give 10 pixels to the right, not 246 to the left.
    int v = (hscroll - l.scroll_x) & (map_w - 1);
    if (v >= map_w / 2) v -= map_w;
    wx += v;
    const int dy = ((line - l.scroll_y) & 0x3FF) - (((line - l.scroll_y) & 0x200) ? 0x400 : 0);
    wy = l.origin_y + dy;
    if (wx >= 0 && wy >= 0) {
      uint16_t e = 0;
      const int answer = l.provider(l.provider_data, wx >> l.tile_shift, wy >> l.tile_shift, &e);
      if (answer == 2 || (answer == 3 && !overlaps)) return e;
      if (overlaps) return entry;
      if (answer == 1) {
        WsShadowForceTile(layer, wx >> l.tile_shift, wy >> l.tile_shift, e);
        forced = true;
        forced_entry = e;
      }
    }
  }
  if (l.grid && wx >= 0 && wy >= 0) {
    const int cx = wx >> l.tile_shift, cy = wy >> l.tile_shift;
    if (ws_in_world(cx, cy) && ws_bit(l.known, ws_cell(cx, cy))) {
      count(layer, kWsLeftHits, kWsRightHits, x);
      return l.grid[ws_cell(cx, cy)];
    }
    // Reached when the forced cell lies outside the world, or when a recent game write blocked the
    // force and the cell is unknown.
    if (forced) {
      count(layer, kWsLeftHits, kWsRightHits, x);
      return forced_entry;
    }
    count(layer, kWsLeftMisses, kWsRightMisses, x);
  }
  if (l.periodic_fold && l.fold_source) {
    const uint32_t d = uint16_t(word - l.tilemap_base);
    const int hs = hscroll >> l.tile_shift;
    if (d <= 2047) {
      const int row = int(d >> 5) & 31;
      const int p = FoldRowPeriod(layer, row, hs & 63);
      if (p) {
        // Distance in tiles from the left edge of the view, modulo 64. Values below 32 lie in the
        // window the game itself maintains, so their entry stands.
        const int c = ((d >= 1024 ? 32 : 0) + int(d & 31) - hs) & 63;
        if (c < 32) return entry;
        count(layer, kWsLeftFolds, kWsRightFolds, x);
        // Maps the column back into the first period of the view. With hs 10 and period 8, column
        // 9 has c 63 and reads column 17, one period along. This holds to the left as well because
        // 4, 8 and 16 all divide 64.
        const int k = (hs & 255) + c % p;
        return l.fold_source[(uint32_t(row * 32) + l.tilemap_base + uint32_t(k & 31) + uint32_t(k & 32) * 32) & 0x7FFF];
      }
    }
  }
  if (l.blank_tile) {
    count(layer, kWsLeftBlanks, kWsRightBlanks, x);
    return uint16_t(l.blank_tile - 1);
  }
  count(layer, kWsLeftFallThroughs, kWsRightFallThroughs, x);
  return entry;
}

bool WsShadowLayerActive(int layer) {
  if (!ws_layer_ok(layer)) return false;
  const WsShadowLayer &l = s_layers[layer];
  return l.active && (l.filter || l.periodic_fold || l.grid);
}

int32_t WsShadowWorldX(int layer) { return ws_layer_ok(layer) ? s_layers[layer].origin_x : 0; }
int32_t WsShadowWorldY(int layer) { return ws_layer_ok(layer) ? s_layers[layer].origin_y : 0; }
int32_t WsShadowScrollX(int layer) { return ws_layer_ok(layer) ? s_layers[layer].scroll_x : 0; }
int32_t WsShadowScrollY(int layer) { return ws_layer_ok(layer) ? s_layers[layer].scroll_y : 0; }
int32_t WsShadowPresentWorldY(int layer) { return WsShadowWorldY(layer); }

// Totals keep running across WsShadowReset. An invalid layer yields zeroes, so the caller's array
// is filled either way.
void WsShadowGetMarginStats(int layer, uint64_t out[kWsStatCount]) {
  if (!out) return;
  if (!ws_layer_ok(layer)) {
    std::memset(out, 0, sizeof(uint64_t) * kWsStatCount);
    return;
  }
  std::memcpy(out, s_marginStats[layer], sizeof(uint64_t) * kWsStatCount);
}

void WsShadowExtendEdges() {}
void WsShadowExtendSolidEdges() {}
void WsShadowContinueSeam() {}
