// The HD pack module's shared state: the sheets, the tile table, the
// look-up cache and the dump records. Private to video/hdpack/.
#pragma once
#include <cstdint>
#include <vector>

#include "video/hdpack/hd_pack.h"

struct HdPackDumpPalette {
  uint64_t palette_hash;
  int32_t seen;
  std::vector<uint16_t> colors;  // 2^bpp CGRAM colours from the palette base
};

struct HdPackDumpTile {
  uint64_t tile_hash;
  int32_t bpp;
  int32_t sheet;
  int32_t cell;
  int32_t npalettes;
  uint8_t indices[64];
  HdPackDumpPalette palettes[8];
};

struct HdPackCacheEntry {
  uint32_t key;
  int32_t frame;
  const HdPackTile *tile;
};

struct HdPackState {
  std::vector<HdPackImage> images;
  HdPackTile *map = nullptr;
  uint32_t map_cap = 0;
  int32_t ntiles = 0;
  HdPackCacheEntry cache[4096] = {};
  // Dump.
  char *dump_dir = nullptr;
  bool dump_dirty = false;
  bool registered = false;
  bool flush_requested = false;
  std::vector<HdPackDumpTile> dumped;
  std::vector<int32_t> dump_index;  // -1 = empty
  std::vector<uint32_t *> sheets;   // 256 x 256 each
  int32_t last_flush = 0;
};

HdPackState &HdPackS();

constexpr uint64_t kFnvPrime = 0x100000001B3ull;
constexpr uint64_t kFnvBasis = 0xCBF29CE484222325ull;
inline uint64_t fnv_mix(uint64_t h, uint8_t v) { return (h ^ v) * kFnvPrime; }

// The tile table's home slot for a pair, and for a tile with any palette.
inline uint32_t hd_pair_slot(uint64_t tile, uint64_t palette, uint32_t cap) {
  const uint64_t h = tile ^ (palette * 0x9E3779B97F4A7C15ull);
  return uint32_t(h ^ (h >> 29)) & (cap - 1);
}
