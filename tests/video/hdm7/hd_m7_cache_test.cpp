// Layer assignment of pictures and tile maps: what is found again, what is
// uploaded, and when a frame runs out of layers.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "video/hdm7/hd_m7_cache.h"

namespace {

struct Item {
  std::vector<uint8_t> bytes;
  uint64_t hash;
  uint32_t width = 8, height = 4;
};

Item item(uint8_t fill, uint64_t hash) { return Item{std::vector<uint8_t>(32, fill), hash}; }

struct Frame {
  std::vector<uint32_t> layers, uploads;
  bool ok = false;
};

Frame run(HdM7Cache *cache, const std::vector<Item> &items) {
  std::vector<HdM7Blob> blobs;
  for (const Item &i : items)
    blobs.push_back(HdM7Blob{i.hash, i.width, i.height, i.bytes.data(), uint32_t(i.bytes.size())});
  Frame f;
  hd_m7_cache_begin_frame(cache);
  f.ok = hd_m7_cache_assign(cache, blobs.data(), uint32_t(blobs.size()), &f.layers, &f.uploads);
  return f;
}

using V = std::vector<uint32_t>;

TEST(HdM7Cache, UnchangedContentIsNotUploadedAgain) {
  HdM7Cache cache;
  hd_m7_cache_init(&cache, 4);
  const Item a = item(1, 10), b = item(2, 20), c = item(3, 30);
  Frame f = run(&cache, {a, b, c});
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.layers, (V{0, 1, 2}));
  EXPECT_EQ(f.uploads, (V{0, 1, 2}));
  // Same content in another order: the same layers, nothing sent.
  f = run(&cache, {c, a, b});
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.layers, (V{2, 0, 1}));
  EXPECT_TRUE(f.uploads.empty());
  // One byte changed in b (the capture hashes it anew): one upload, into the
  // lowest layer this frame leaves free.
  Item b2 = b;
  b2.bytes[5] = 99;
  b2.hash = 21;
  f = run(&cache, {a, b2, c});
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.layers, (V{0, 1, 2}));
  EXPECT_EQ(f.uploads, (V{1}));
}

TEST(HdM7Cache, MatchNeedsHashSizeAndBytes) {
  HdM7Cache cache;
  hd_m7_cache_init(&cache, 4);
  const Item a = item(1, 10);
  ASSERT_TRUE(run(&cache, {a}).ok);
  Item same_hash_other_bytes = item(7, 10);
  Item other_size = a;
  other_size.width = 4;
  other_size.height = 8;
  for (const Item &x : {same_hash_other_bytes, other_size}) {
    hd_m7_cache_reset(&cache);
    ASSERT_TRUE(run(&cache, {a}).ok);
    const Frame f = run(&cache, {x});
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.uploads, (V{0}));  // taken over: layer 0 is not used by this frame
  }
}

TEST(HdM7Cache, LayersOfOtherFramesAreKeptUntilNeeded) {
  HdM7Cache cache;
  hd_m7_cache_init(&cache, 3);
  const Item a = item(1, 10), b = item(2, 20), c = item(3, 30), d = item(4, 40);
  ASSERT_TRUE(run(&cache, {a, b, c}).ok);
  // A frame of c alone leaves a and b in their layers.
  Frame f = run(&cache, {c});
  EXPECT_EQ(f.layers, (V{2}));
  EXPECT_TRUE(f.uploads.empty());
  // d takes the lowest layer this frame does not use: a's.
  f = run(&cache, {d, b});
  EXPECT_EQ(f.layers, (V{0, 1}));
  EXPECT_EQ(f.uploads, (V{0}));
}

TEST(HdM7Cache, TooManyItemsRefuseTheFrame) {
  HdM7Cache cache;
  hd_m7_cache_init(&cache, 2);
  EXPECT_FALSE(run(&cache, {item(1, 1), item(2, 2), item(3, 3)}).ok);
  EXPECT_TRUE(run(&cache, {item(1, 1), item(2, 2)}).ok);
}

TEST(HdM7Cache, ResetSendsEverythingAgain) {
  HdM7Cache cache;
  hd_m7_cache_init(&cache, 2);
  ASSERT_TRUE(run(&cache, {item(1, 1), item(2, 2)}).ok);
  hd_m7_cache_reset(&cache);
  const Frame f = run(&cache, {item(1, 1), item(2, 2)});
  EXPECT_EQ(f.uploads, (V{0, 1}));
}

} // namespace
