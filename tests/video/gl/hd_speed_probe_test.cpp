// The verdict on the GPU HD renderer's speed: the warm-up frames are not
// timed, the medians of the timed frames decide against half a frame, and
// the verdict then stays.
#include <gtest/gtest.h>

#include <vector>

#include "video/gl/hd_speed_probe.h"

namespace {

struct Timing {
  double wall_ms, cpu_ms;
};

// Draws the warm-up frames, then the given timed frames; the verdict after
// each of them.
std::vector<HdSpeedVerdict> DrawFrames(HdSpeedProbe *probe, const std::vector<Timing> &timed, double budget) {
  for (int i = 0; i < HdSpeedProbe::kWarmUp; i++) {
    EXPECT_FALSE(probe->WantsTiming()) << "warm-up frame " << i;
    EXPECT_EQ(probe->NoteFrame(false, 0, 0, budget), HdSpeedVerdict::kMeasuring);
  }
  std::vector<HdSpeedVerdict> verdicts;
  for (const Timing &t : timed) verdicts.push_back(probe->NoteFrame(probe->WantsTiming(), t.wall_ms, t.cpu_ms, budget));
  return verdicts;
}

std::vector<Timing> Repeat(Timing t, int n) { return std::vector<Timing>(size_t(n), t); }

TEST(HdSpeedProbe, MediansAgainstTheBudgetDecideOnce) {
  const int n = HdSpeedProbe::kSamples;
  std::vector<Timing> few_slow = Repeat({2.0, 3.0}, n);
  for (int i = 0; i < n / 2 - 1; i++) few_slow[size_t(i) * 2] = {40.0, 400.0};  // a busy moment now and then
  std::vector<Timing> half_slow = Repeat({2.0, 3.0}, n);
  for (int i = 0; i < n / 2 + 1; i++) half_slow[size_t(i)] = {9.0, 3.0};
  const struct {
    const char *name;
    std::vector<Timing> timed;
    HdSpeedVerdict verdict;
    double wall, cpu;
  } cases[] = {
      // A GPU: little time, little CPU.
      {"fast", Repeat({1.5, 1.0}, n), HdSpeedVerdict::kKeep, 1.5, 1.0},
      // Exactly the budget still keeps up.
      {"at the budget", Repeat({8.0, 8.0}, n), HdSpeedVerdict::kKeep, 8.0, 8.0},
      // A software rasterizer on few cores: the frame itself takes too long.
      {"slow frames", Repeat({20.0, 35.0}, n), HdSpeedVerdict::kFallBack, 20.0, 35.0},
      // On many cores: in time, but several cores busy for it.
      {"many cores", Repeat({6.0, 60.0}, n), HdSpeedVerdict::kFallBack, 6.0, 60.0},
      {"outliers", few_slow, HdSpeedVerdict::kKeep, 2.0, 3.0},
      {"most frames slow", half_slow, HdSpeedVerdict::kFallBack, 9.0, 3.0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    HdSpeedProbe probe;
    const std::vector<HdSpeedVerdict> verdicts = DrawFrames(&probe, c.timed, 8.0);
    for (int i = 0; i + 1 < n; i++) ASSERT_EQ(verdicts[size_t(i)], HdSpeedVerdict::kMeasuring) << "timed frame " << i;
    EXPECT_EQ(verdicts.back(), c.verdict);
    EXPECT_FALSE(probe.WantsTiming());
    EXPECT_DOUBLE_EQ(probe.median_wall_ms(), c.wall);
    EXPECT_DOUBLE_EQ(probe.median_cpu_ms(), c.cpu);
    // Later frames, however fast or slow, change nothing.
    EXPECT_EQ(probe.NoteFrame(true, c.verdict == HdSpeedVerdict::kKeep ? 100.0 : 0.1, 0.1, 8.0), c.verdict);
    EXPECT_EQ(probe.verdict(), c.verdict);
  }
}

TEST(HdSpeedProbe, UntimedFramesAfterTheWarmUpDoNotCount) {
  HdSpeedProbe probe;
  DrawFrames(&probe, {}, 8.0);
  ASSERT_TRUE(probe.WantsTiming());
  for (int i = 0; i < 3 * HdSpeedProbe::kSamples; i++)
    EXPECT_EQ(probe.NoteFrame(false, 50, 50, 8.0), HdSpeedVerdict::kMeasuring);
  for (int i = 0; i < HdSpeedProbe::kSamples; i++) probe.NoteFrame(true, 50, 50, 8.0);
  EXPECT_EQ(probe.verdict(), HdSpeedVerdict::kFallBack);
}

TEST(HdSpeedProbe, TheBudgetIsHalfAFrame) {
  EXPECT_NEAR(HdSpeedBudgetMs(60.0988), 8.3196, 1e-4);
  EXPECT_NEAR(HdSpeedBudgetMs(50.0), 10.0, 1e-12);
  EXPECT_NEAR(HdSpeedBudgetMs(0), 500.0 / 60.0, 1e-12) << "no rate known: 60 frames a second";
}

}  // namespace
