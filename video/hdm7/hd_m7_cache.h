// Which texture-array layer each picture (VRAM image) or tile map of a frame
// goes to, and which layers need an upload. Copies stay in their layers
// between frames, so content seen before (anywhere in the frame's list) is
// found again by hash and bytes and is not sent a second time.
#pragma once
#include <cstdint>
#include <vector>

struct HdM7CacheEntry {
  bool held = false;
  uint64_t hash = 0;
  uint32_t width = 0, height = 0;
  uint32_t stamp = 0;
  std::vector<uint8_t> bytes;
};

struct HdM7Cache {
  std::vector<HdM7CacheEntry> entries;  // one per layer
  uint32_t stamp = 0;
};

// One item of a frame: its hash, its size and its bytes.
struct HdM7Blob {
  uint64_t hash;
  uint32_t width, height;
  const uint8_t *bytes;
  uint32_t size;
};

void hd_m7_cache_init(HdM7Cache *cache, uint32_t layers);
// Drops every copy, so the next frame uploads everything again.
void hd_m7_cache_reset(HdM7Cache *cache);
// Starts a frame: layers stamped before may be taken over.
void hd_m7_cache_begin_frame(HdM7Cache *cache);

// Assigns a layer to each item (matching copies first, then the lowest layer
// not yet used by this frame, in the items' order), refreshes the copies of
// layers whose content differs and lists them in `uploads`. False when the
// layers run out.
bool hd_m7_cache_assign(HdM7Cache *cache, const HdM7Blob *items, uint32_t count, std::vector<uint32_t> *layers,
                        std::vector<uint32_t> *uploads);
