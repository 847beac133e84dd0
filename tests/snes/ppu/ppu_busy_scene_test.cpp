// The benchmark's busy scenes drawn every way, pinned by hash: the faster
// drawers must leave every picture and every line buffer as they were. The
// hashes were taken from the drawers before any of them was made faster, and
// the pictures were looked at then; the two 256-wide ways must also agree
// with each other, as the per-layer compositor and the whole-line renderer
// are written apart.
#include <gtest/gtest.h>

#include <vector>

#include "ppu_busy_scenes.h"

namespace {

// [scene][way]: pictures and line buffers of the first and the second frame
// drawn after the setup (the second differs: the field flips and the sprite
// tile line keeps columns of the frame before).
constexpr uint64_t kPinned[3][3][2] = {
    {{0xdc4cdf6a81d17100ull, 0xd2d42be84ddf72e9ull},
     {0xacbea112ad8d7e8full, 0xa345ed90799b8078ull},
     {0x5a7e7283235cf5c1ull, 0xe9907061f7a57351ull}},
    {{0x4a9b903134d6a295ull, 0x4122dcaf00e4a47eull},
     {0xae021c269a5d861full, 0xa48968a4666b8808ull},
     {0x88cb5aed35c3c8beull, 0x17dd58cc0a0c464eull}},
    {{0xde834740d32f78c3ull, 0xd50a93be9f3d7aacull},
     {0x1957ff577af7b9a2ull, 0x0fdf4bd54705bb8bull},
     {0x86cfdda58397511aull, 0x15e1db8457dfceaaull}},
};

struct PpuBox {
  PpuBox() : p(ppu_init()) {}
  ~PpuBox() { ppu_free(p); }
  PpuBox(const PpuBox &) = delete;
  PpuBox &operator=(const PpuBox &) = delete;
  Ppu *p;
};

TEST(PpuBusyScenes, EveryWayDrawsThePinnedFrame) {
  for (int si = 0; si < 3; si++) {
    for (int wi = 0; wi < 3; wi++) {
      SCOPED_TRACE(testing::Message() << ppubusy::kScenes[si].name << " / " << ppubusy::kWays[wi].name);
      PpuBox box;
      ppubusy::build_scene(box.p, si);
      std::vector<uint32_t> frame;
      // The second frame too: caches kept across frames must not drift.
      const uint64_t first = ppubusy::frame_hash(box.p, frame, ppubusy::kWays[wi]);
      const uint64_t second = ppubusy::frame_hash(box.p, frame, ppubusy::kWays[wi]);
      EXPECT_EQ(first, kPinned[si][wi][0]);
      EXPECT_EQ(second, kPinned[si][wi][1]);
    }
  }
}

TEST(PpuBusyScenes, PerLayerAndWholeLinePicturesAgree) {
  for (int si = 0; si < 3; si++) {
    SCOPED_TRACE(ppubusy::kScenes[si].name);
    std::vector<uint32_t> pictures[2];
    for (int wi = 0; wi < 2; wi++) {
      PpuBox box;
      ppubusy::build_scene(box.p, si);
      ppubusy::frame_hash(box.p, pictures[wi], ppubusy::kWays[wi]);
    }
    ASSERT_EQ(pictures[0].size(), pictures[1].size());
    size_t differing = 0;
    for (size_t i = 0; i < pictures[0].size(); i++) differing += pictures[0][i] != pictures[1][i];
    EXPECT_EQ(differing, 0u);
  }
}

}  // namespace
