// The shadow map's layer records, shared by its files.
#pragma once
#include <cstdint>

#include "snes/wsmap/wsmap.h"

constexpr int kWsWorldW = 4096;  // tiles
constexpr int kWsWorldH = 1024;
constexpr uint32_t kWsCells = uint32_t(kWsWorldW) * kWsWorldH;

struct WsFoldRow {
  uint8_t valid;
  uint8_t column;
  uint8_t period;
};

struct WsShadowLayer {
  uint8_t armed;
  uint8_t active;
  uint8_t two_screens;
  uint8_t periodic_fold;
  uint8_t world_mode;
  uint8_t origin_known;
  int32_t direction;
  int32_t tile_shift;
  int32_t origin_x, origin_y;
  int32_t scroll_x, scroll_y;
  WsShadowProviderFn provider;
  void *provider_data;
  uint8_t provider_enabled;
  WsShadowFilterFn filter;
  void *filter_data;
  uint16_t tilemap_base;
  uint16_t *grid;     // kWsCells entries, x | y << 12
  uint8_t *known;     // one bit per cell
  uint8_t *stale;     // one bit per cell: filled by a guess
  uint8_t *stamps;    // per cell: low byte of the frame of the game's last write
  uint32_t blank_tile;  // entry + 1; 0 none
  int32_t capture_cols;
  int32_t west_keep, east_keep;
  int32_t respect_game_writes;
  uint8_t reject_east_echo;
  const uint16_t *fold_source;
  WsFoldRow fold_cache[32];
  // Rows written since the last reset (min > max: none), so that a reset
  // clears only what was learned.
  int32_t dirty_min_y, dirty_max_y;
};

extern WsShadowLayer s_layers[2];
extern uint64_t s_marginStats[2][kWsStatCount];

inline bool ws_layer_ok(int layer) { return layer == 0 || layer == 1; }
inline uint32_t ws_cell(int x, int y) { return uint32_t(x) | uint32_t(y) << 12; }
inline bool ws_in_world(int x, int y) { return x >= 0 && x < kWsWorldW && y >= 0 && y < kWsWorldH; }
inline bool ws_bit(const uint8_t *bits, uint32_t i) { return (bits[i >> 3] >> (i & 7)) & 1; }
inline void ws_set_bit(uint8_t *bits, uint32_t i, bool on) {
  const uint8_t m = uint8_t(1u << (i & 7));
  bits[i >> 3] = on ? uint8_t(bits[i >> 3] | m) : uint8_t(bits[i >> 3] & ~m);
}

// Writes a cell: learned and forced entries clear the stale bit, guesses set it.
void ws_write_cell(WsShadowLayer &l, int x, int y, uint16_t entry, bool guess);
// Tilemap period of one row (4, 8 or 16 tiles, 0 none), cached per row.
int FoldRowPeriod(int layer, int row, int column);
