// The frame blend and the flash guard over small frames: first frames pass
// unchanged, the per-byte average, holding blends, refusals, the limit's
// clamp, the pull-back arithmetic and the flash count with its cooldown.
#include "host/video/frame_blend.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int kW = 8, kH = 4;

std::vector<uint32_t> Frame(uint32_t colour, int w = kW, int h = kH) { return std::vector<uint32_t>(w * h, colour); }

TEST(FrameBlend, SequencesByTable) {
  struct Step {
    bool holding;
    uint32_t in, want;
    int result;
  };
  const struct {
    const char *name;
    std::vector<Step> steps;
  } cases[] = {
      {"first frame passes and is stored", {{false, 0x00FF00FF, 0x00FF00FF, 0}}},
      {"white over black", {{false, 0x00000000, 0x00000000, 0}, {false, 0xFFFFFFFF, 0x7F7F7F7F, 1}}},
      {"rounds down per byte", {{false, 0x01030507, 0x01030507, 0}, {false, 0x02040608, 0x01030507, 1}}},
      {"stores the unblended frame",
       {{false, 0x00000000, 0x00000000, 0}, {false, 0x00FEFEFE, 0x007F7F7F, 1}, {false, 0x00FEFEFE, 0x00FEFEFE, 1}}},
      {"holding blends twice against the same frame",
       {{false, 0x00000000, 0x00000000, 0},
        {false, 0x00800000, 0x00400000, 1},
        {true, 0x00000080, 0x00400040, 1},
        {true, 0x00000080, 0x00400040, 1}}},
      {"holding without a previous frame", {{true, 0x00FFFFFF, 0x00FFFFFF, 0}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ZazuroFrameBlend *b = zazuro_frame_blend_create();
    for (const Step &s : c.steps) {
      std::vector<uint32_t> f = Frame(s.in);
      const int r = s.holding ? zazuro_frame_blend_apply_holding(b, f.data(), kW, kH, kW * 4)
                              : zazuro_frame_blend_apply(b, f.data(), kW, kH, kW * 4);
      EXPECT_EQ(r, s.result);
      EXPECT_EQ(f, Frame(s.want));
    }
    zazuro_frame_blend_destroy(b);
  }
}

TEST(FrameBlend, ResetSizeChangeAndRefusals) {
  ZazuroFrameBlend *b = zazuro_frame_blend_create();
  std::vector<uint32_t> f = Frame(0);
  zazuro_frame_blend_apply(b, f.data(), kW, kH, kW * 4);
  // A short pitch refuses without touching the frame.
  f = Frame(0xFFFFFFFF);
  EXPECT_EQ(zazuro_frame_blend_apply(b, f.data(), kW, kH, kW * 4 - 1), 0);
  EXPECT_EQ(f, Frame(0xFFFFFFFF));
  EXPECT_EQ(zazuro_frame_blend_apply(b, nullptr, kW, kH, kW * 4), 0);
  EXPECT_EQ(zazuro_frame_blend_apply(b, f.data(), 0, kH, kW * 4), 0);
  // After a reset the next frame is shown as it is.
  zazuro_frame_blend_reset(b);
  EXPECT_EQ(zazuro_frame_blend_apply(b, f.data(), kW, kH, kW * 4), 0);
  EXPECT_EQ(f, Frame(0xFFFFFFFF));
  // A new size restarts: holding has nothing to blend against.
  std::vector<uint32_t> g = Frame(0, 4, 2);
  EXPECT_EQ(zazuro_frame_blend_apply_holding(b, g.data(), 4, 2, 16), 0);
  EXPECT_EQ(g, Frame(0, 4, 2));
  // Rows are read through the pitch: padding columns stay untouched.
  std::vector<uint32_t> padded(2 * 6, 0xAAAAAAAA);
  zazuro_frame_blend_apply(b, padded.data(), 4, 2, 24);
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 4; x++) padded[y * 6 + x] = 0xFFFFFFFF;
  EXPECT_EQ(zazuro_frame_blend_apply(b, padded.data(), 4, 2, 24), 1);
  EXPECT_EQ(padded[0], (0xAAAAAAAAu & 0xFFFFFFFFu) + (((0xAAAAAAAAu ^ 0xFFFFFFFFu) >> 1) & 0x7F7F7F7Fu));
  EXPECT_EQ(padded[4], 0xAAAAAAAAu);
  zazuro_frame_blend_destroy(b);
  zazuro_frame_blend_destroy(nullptr);
}

TEST(FlashGuard, LimitClamp) {
  ZazuroFlashGuard *g = zazuro_flash_guard_create();
  const struct {
    int set, want;
  } cases[] = {{-1000, 0}, {-5, 0}, {0, 0}, {12, 12}, {255, 255}, {300, 255}};
  EXPECT_EQ(zazuro_flash_guard_get_limit(g), 12);
  for (const auto &c : cases) {
    zazuro_flash_guard_set_limit(g, c.set);
    EXPECT_EQ(zazuro_flash_guard_get_limit(g), c.want) << c.set;
  }
  // Limit 0 switches the guard off: nothing is counted or changed.
  zazuro_flash_guard_set_limit(g, -5);
  std::vector<uint32_t> f = Frame(0x00FFFFFF);
  EXPECT_EQ(zazuro_flash_guard_apply(g, f.data(), kW, kH, kW * 4), 0);
  ZazuroFlashGuardStats s;
  zazuro_flash_guard_get_stats(g, &s);
  EXPECT_EQ(s.frames_seen, 0u);
  EXPECT_EQ(zazuro_flash_guard_get_limit(nullptr), 0);
  zazuro_flash_guard_get_stats(nullptr, &s);
  EXPECT_EQ(s.frames_limited, 0u);
  zazuro_flash_guard_destroy(g);
}

TEST(FlashGuard, PullsBackAJumpAndLetsASustainedChangeThrough) {
  ZazuroFlashGuard *g = zazuro_flash_guard_create();
  // in: input colour; want: output colour; limited: the result.
  const struct {
    uint32_t in, want;
    int limited;
  } steps[] = {
      {0xFF000000, 0xFF000000, 0},  // first frame: stored
      {0xFF000000, 0xFF000000, 0},  // black after black passes
      // white after black: o = 12*256/255 = 12, each channel 255*12/256 = 11
      {0xFFFFFFFF, 0xFF0B0B0B, 1},
      // still white: dev 244 from the reference 11, o = 12, 11 + floor(244*12/256) = 22
      {0xFFFFFFFF, 0xFF161616, 1},
      // a third limited frame is not allowed without a cooldown: passes
      {0xFFFFFFFF, 0xFFFFFFFF, 0},
      {0xFFFFFFFF, 0xFFFFFFFF, 0},
  };
  for (size_t i = 0; i < sizeof steps / sizeof steps[0]; i++) {
    std::vector<uint32_t> f = Frame(steps[i].in);
    EXPECT_EQ(zazuro_flash_guard_apply(g, f.data(), kW, kH, kW * 4), steps[i].limited) << i;
    EXPECT_EQ(f[0], steps[i].want) << i;
    EXPECT_EQ(f, Frame(steps[i].want)) << i;
  }
  ZazuroFlashGuardStats s;
  zazuro_flash_guard_get_stats(g, &s);
  EXPECT_EQ(s.frames_seen, 6u);
  EXPECT_EQ(s.frames_limited, 2u);
  EXPECT_EQ(s.flashes_detected, 0u);
  EXPECT_EQ(s.largest_step, 255u);
  EXPECT_EQ(s.cooldown_active, 0u);
  zazuro_flash_guard_destroy(g);
}

TEST(FlashGuard, DarkeningRoundsTowardBlack) {
  // floor of a negative step: 255 + floor(-255*12/256) = 255 - 12 = 243.
  ZazuroFlashGuard *g = zazuro_flash_guard_create();
  std::vector<uint32_t> white = Frame(0x00FFFFFF), black = Frame(0x00000000);
  zazuro_flash_guard_apply(g, white.data(), kW, kH, kW * 4);
  EXPECT_EQ(zazuro_flash_guard_apply(g, black.data(), kW, kH, kW * 4), 1);
  EXPECT_EQ(black[0], 0x00F3F3F3u);
  zazuro_flash_guard_destroy(g);
}

TEST(FlashGuard, AlternationCountsOneFlashAndKeepsLimiting) {
  ZazuroFlashGuard *g = zazuro_flash_guard_create();
  std::vector<uint32_t> f = Frame(0);
  zazuro_flash_guard_apply(g, f.data(), kW, kH, kW * 4);
  int limited = 0;
  ZazuroFlashGuardStats s;
  for (int i = 0; i < 60; i++) {
    f = Frame(i % 2 == 0 ? 0x00FFFFFF : 0x00000000);
    const int r = zazuro_flash_guard_apply(g, f.data(), kW, kH, kW * 4);
    limited += r;
    // Each white frame is pulled down to 11; the black after it is within the
    // limit of that output and passes, so the picture stays near black.
    EXPECT_EQ(r, i % 2 == 0 ? 1 : 0) << i;
    EXPECT_EQ(f[0], i % 2 == 0 ? 0x000B0B0Bu : 0u) << i;
    zazuro_flash_guard_get_stats(g, &s);
    // Up, then down: the first reversal is the second frame of the run.
    EXPECT_EQ(s.flashes_detected, i >= 1 ? 1u : 0u) << i;
    if (i >= 1) EXPECT_EQ(s.cooldown_active, 1u) << i;
  }
  EXPECT_EQ(limited, 30);
  // While the cooldown runs a sustained change keeps being pulled back past
  // the second frame: 11, 22, then o = 12*256/233 = 13 gives 22 + 11 = 33.
  const uint32_t held[] = {0x000B0B0B, 0x00161616, 0x00212121};
  for (uint32_t want : held) {
    f = Frame(0x00FFFFFF);
    EXPECT_EQ(zazuro_flash_guard_apply(g, f.data(), kW, kH, kW * 4), 1);
    EXPECT_EQ(f[0], want);
  }
  // A size change restarts the guard: the next frame passes unchanged.
  std::vector<uint32_t> small = Frame(0x00FFFFFF, 4, 2);
  EXPECT_EQ(zazuro_flash_guard_apply(g, small.data(), 4, 2, 16), 0);
  EXPECT_EQ(small, Frame(0x00FFFFFF, 4, 2));
  zazuro_flash_guard_destroy(g);
}

}  // namespace
