// How long general DMAs take with an HDMA channel taking its slots on every
// line, measured by the dma_raster ROM itself: it latches the beam counters
// at each colour change. The expected band lengths were measured from the
// same ROM on the reference machine; the tolerance is four DRAM refreshes
// (40 clocks each), whose place against the transfers differs by a line or
// so between the two.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>

#include "snes/dma/dma_rom_runner.h"

namespace {

constexpr int kBoundSeconds = 30;
constexpr int kTolerance = 4 * 40;

// Master clocks from mark a to mark b; the ROM stores H and V words at
// $7E:0100 + 4 n. A dot is 4 clocks (the two long dots of a line are off by
// 2 each, well inside the tolerance).
int64_t band_clocks(const dmatest::RomRun &r, int a, int b) {
  const int64_t ha = r.word(0x100 + 4 * a), va = r.word(0x102 + 4 * a);
  const int64_t hb = r.word(0x100 + 4 * b), vb = r.word(0x102 + 4 * b);
  return (vb - va) * 1364 + (hb - ha) * 4;
}

TEST(DmaRasterTiming, TransfersUnderHdmaLastAsOnTheReference) {
  const dmatest::RomRun r = dmatest::run_rom_bounded("dma_raster", dmatest::Driver::kBeam, 10, kBoundSeconds);
  ASSERT_TRUE(r.finished && WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0);
  ASSERT_FALSE(r.ram.empty());
  struct Band {
    const char *what;
    int64_t reference;
  };
  // Each band also holds the same few dozen CPU instructions on both machines.
  const Band kBands[] = {
      {"one channel, 20,000 bytes, about 123 lines under HDMA", 168472},
      {"two channels of 1,000 bytes", 17456},
      {"seven channels of 250 bytes", 17008},
  };
  for (int i = 0; i < 3; i++) {
    const int64_t ours = band_clocks(r, i, i + 1);
    EXPECT_NEAR(double(ours), double(kBands[i].reference), kTolerance) << kBands[i].what;
  }
}

}  // namespace
