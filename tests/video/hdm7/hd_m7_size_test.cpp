// Output sizes of the HD mode-7 renderer under its memory budget, and the
// mapping of output pixels back onto the sample raster.
#include <gtest/gtest.h>

#include <cstdint>

#include "video/hdm7/hd_m7_size.h"

namespace {

constexpr uint64_t kBudget = 0x8000000;

struct SizeCase {
  const char *what;
  uint32_t width, lines, sampling, requested;
  bool visible;
  uint32_t target_w, target_h, max_texture;
  uint64_t budget;
  bool ok;
  uint32_t w, h;
};

const SizeCase kSizeCases[] = {
    {"scale 8 fits whole", 256, 224, 1, 8, false, 0, 0, 16384, kBudget, true, 2048, 1792},
    {"scale 64 halved twice by the budget", 256, 224, 1, 64, false, 0, 0, 16384, kBudget, true, 4096, 3584},
    {"texture limit halves before the budget", 256, 224, 1, 8, false, 0, 0, 1024, kBudget, true, 1024, 896},
    {"sampling 4 at 1080p halved once", 256, 224, 4, 8, true, 1920, 1080, 16384, kBudget, true, 960, 540},
    {"sampling 4 limited by texture size / 4", 256, 224, 4, 8, true, 1920, 1080, 4096, kBudget * 4, true, 960,
     540},
    {"sampling 1 at 1080p kept", 256, 224, 1, 8, true, 1920, 1080, 16384, kBudget, true, 1920, 1080},
    {"visible target beyond the texture limit refused", 256, 224, 1, 8, true, 2048, 1080, 2000, kBudget, false, 0,
     0},
    {"empty visible target refused", 256, 224, 1, 8, true, 0, 1080, 16384, kBudget, false, 0, 0},
    {"budget of 3 bytes refused", 256, 224, 1, 1, false, 0, 0, 16384, 3, false, 0, 0},
    {"even 1x1 does not fit", 256, 224, 1, 1, false, 0, 0, 16384, 4100, false, 0, 0},
    {"1x1 just fits", 256, 224, 1, 1, false, 0, 0, 16384, 4116, true, 1, 1},
    {"scale 0 refused", 256, 224, 1, 0, false, 0, 0, 16384, kBudget, false, 0, 0},
    {"scale 65 refused", 256, 224, 1, 65, false, 0, 0, 16384, kBudget, false, 0, 0},
    {"width 1025 refused", 1025, 224, 1, 1, false, 0, 0, 16384, kBudget, false, 0, 0},
    {"513 lines refused", 256, 513, 1, 1, false, 0, 0, 16384, kBudget, false, 0, 0},
    {"sampling 5 refused", 256, 224, 5, 1, false, 0, 0, 16384, kBudget, false, 0, 0},
};

TEST(HdM7Size, OutputSizeTable) {
  for (const SizeCase &c : kSizeCases) {
    uint32_t w = 77, h = 77;
    const bool ok = hd_m7_output_size(c.width, c.lines, c.sampling, c.requested, c.visible, c.target_w, c.target_h,
                                      c.max_texture, c.budget, &w, &h);
    EXPECT_EQ(ok, c.ok) << c.what;
    if (ok && c.ok) {
      EXPECT_EQ(w, c.w) << c.what;
      EXPECT_EQ(h, c.h) << c.what;
    }
  }
}

TEST(HdM7Size, ChosenSizesStayWithinTheBudget) {
  // The worked figures: the bytes each chosen size costs.
  EXPECT_EQ((hd_m7_row_cost(256) + 4 * 2048) * 1792, 22048768u);
  EXPECT_EQ((hd_m7_row_cost(256) + 4 * 4096) * 3584, 73457664u);
  const uint64_t sampled = 1920ull * 1080 * 4 * 17 + 1080ull * hd_m7_row_cost(256) * 4;
  EXPECT_EQ(sampled, 158768640u);
  EXPECT_GT(sampled, kBudget);
}

TEST(HdM7Size, HalvingOfSmallValuesEndsAtOne) {
  // 2 x 3 under a budget that only 1 x 1 meets: 2 and 3 both become 1.
  uint32_t w = 0, h = 0;
  // Width 2: rows cost 48, so 1 x 1 costs 52 and 2 x 3 costs 168.
  ASSERT_TRUE(hd_m7_full_target(2, 3, 1, 16384, 52, &w, &h));
  EXPECT_EQ(w, 1u);
  EXPECT_EQ(h, 1u);
  EXPECT_FALSE(hd_m7_full_target(2, 3, 1, 16384, 51, &w, &h));
}

TEST(HdM7Size, AdmitMatchesTheFullTargetAndChecksItsInputs) {
  uint32_t w = 0, h = 0;
  ASSERT_TRUE(hd_m7_admit(256, 224, 64, 16384, kBudget, &w, &h));
  EXPECT_EQ(w, 4096u);
  EXPECT_EQ(h, 3584u);
  EXPECT_FALSE(hd_m7_admit(0, 224, 1, 16384, kBudget, &w, &h));
  EXPECT_FALSE(hd_m7_admit(256, 0, 1, 16384, kBudget, &w, &h));
  EXPECT_FALSE(hd_m7_admit(256, 224, 65, 16384, kBudget, &w, &h));
  EXPECT_FALSE(hd_m7_admit(256, 224, 1, 16384, 3, &w, &h));
}

TEST(HdM7Size, SampleMapping) {
  // Output as large as the raster: the identity, with or without sampling.
  for (uint32_t s : {1u, 2u, 4u})
    for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(hd_m7_sample_of(i, s, 64, 64), i) << "s " << s;
  // A raster twice the output: each output pixel takes the centre-right sample
  // of its pair, 1, 3, 5, ...
  for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(hd_m7_sample_of(i, 1, 64, 32), 2 * i + 1);
  // Sampling 2 at half the raster: cells of 2 samples keep their sub-sample.
  EXPECT_EQ(hd_m7_sample_of(0, 2, 128, 64), 2u);
  EXPECT_EQ(hd_m7_sample_of(1, 2, 128, 64), 3u);
  EXPECT_EQ(hd_m7_sample_of(2, 2, 128, 64), 6u);
  EXPECT_EQ(hd_m7_sample_of(63, 2, 128, 64), 127u);
  // Every sample index stays inside the raster.
  for (uint32_t o : {1u, 3u, 100u, 255u})
    for (uint32_t i = 0; i < o; ++i) EXPECT_LT(hd_m7_sample_of(i, 1, 256, o), 256u) << o << " " << i;
}

} // namespace
