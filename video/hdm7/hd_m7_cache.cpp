/*
 * Matches a frame's items to cached layers in two passes: exact copies first, then free layers for
 * the rest, which are overwritten and listed for upload. A layer whose stamp equals the cache's is
 * taken for this frame, so hd_m7_cache_begin_frame must run before each frame's assign; right
 * after init both stamps are 0 and no layer would count as free.
 */
#include "video/hdm7/hd_m7_cache.h"

#include <cstring>

namespace {

// The sizes are compared before memcmp, so it never reads past either buffer.
bool same(const HdM7CacheEntry &e, const HdM7Blob &b) {
  return e.held && e.hash == b.hash && e.width == b.width && e.height == b.height && e.bytes.size() == b.size &&
         std::memcmp(e.bytes.data(), b.bytes, b.size) == 0;
}

} // namespace

void hd_m7_cache_init(HdM7Cache *cache, uint32_t layers) {
  cache->entries.assign(layers, HdM7CacheEntry{});
  cache->stamp = 0;
}

void hd_m7_cache_reset(HdM7Cache *cache) {
  for (HdM7CacheEntry &e : cache->entries) {
    e.held = false;
    e.bytes.clear();
    e.stamp = 0;
  }
}

void hd_m7_cache_begin_frame(HdM7Cache *cache) { ++cache->stamp; }

bool hd_m7_cache_assign(HdM7Cache *cache, const HdM7Blob *items, uint32_t count, std::vector<uint32_t> *layers,
                        std::vector<uint32_t> *uploads) {
  constexpr uint32_t kNone = ~0u;
  layers->assign(count, kNone);
  uploads->clear();
  const uint32_t now = cache->stamp;
  for (uint32_t i = 0; i < count; ++i)
    for (uint32_t l = 0; l < cache->entries.size(); ++l) {
      HdM7CacheEntry &e = cache->entries[l];
      // A layer serves one item per frame, so two identical items take two layers.
      if (e.stamp != now && same(e, items[i])) {
        e.stamp = now;
        (*layers)[i] = l;
        break;
      }
    }
  uint32_t next = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if ((*layers)[i] != kNone) continue;
    while (next < cache->entries.size() && cache->entries[next].stamp == now) ++next;
    // Items not reached keep ~0 as their layer.
    if (next == cache->entries.size()) return false;
    HdM7CacheEntry &e = cache->entries[next];
    e.stamp = now;
    (*layers)[i] = next;
    e.held = true;
    e.hash = items[i].hash;
    e.width = items[i].width;
    e.height = items[i].height;
    e.bytes.assign(items[i].bytes, items[i].bytes + items[i].size);
    uploads->push_back(next);
  }
  return true;
}
