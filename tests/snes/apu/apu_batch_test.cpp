// The batched run must be indistinguishable from as many single cycles: the
// same processor, timers, ports, S-DSP, queue and counters, whatever the
// batch sizes and wherever queued writes fall.
#include <gtest/gtest.h>

#include <random>

#include "apu_fixture.h"
#include "snes/apu/apu_internal.h"
#include "snes/dsp/dsp.h"
#include "snes/dsp/dsp_internal.h"

namespace aputest {
namespace {

struct Outcome {
  std::vector<uint8_t> state;
  uint64_t spcCycle;
  uint32_t queueRead, queueWrite;
  uint64_t timer0Ticks;
};

enum class Drive { kSingle, kOneBatch, kChunks };

Outcome drive(Drive how, uint32_t n, uint32_t seed) {
  ApuBox box;
  box.boot(0x0200, busyProgram());
  std::mt19937 rng(seed);
  for (int i = 0; i < 200; i++)
    EXPECT_TRUE(apu_enqueuePortWriteAt(box.apu, uint8_t(rng() % 4), uint8_t(rng()), rng() % (n + 50)));
  const uint64_t ticks0 = g_apu_timer0_total_ticks;
  switch (how) {
    case Drive::kSingle: box.cycles(n); break;
    case Drive::kOneBatch: apu_runCycles(box.apu, n); break;
    case Drive::kChunks: {
      std::mt19937 chunks(seed * 7 + 1);
      for (uint32_t left = n; left > 0;) {
        const uint32_t c = std::min<uint32_t>(left, 1 + chunks() % 97);
        apu_runCycles(box.apu, c);
        left -= c;
      }
      break;
    }
  }
  return {saveState(box.apu), box.apu->spcCycle, box.apu->queueRead, box.apu->queueWrite,
          g_apu_timer0_total_ticks - ticks0};
}

void expectSame(const Outcome &a, const Outcome &b, const char *what) {
  EXPECT_EQ(a.spcCycle, b.spcCycle) << what;
  EXPECT_EQ(a.queueRead, b.queueRead) << what;
  EXPECT_EQ(a.queueWrite, b.queueWrite) << what;
  EXPECT_EQ(a.timer0Ticks, b.timer0Ticks) << what;
  ASSERT_EQ(a.state.size(), b.state.size()) << what;
  size_t first = a.state.size();
  for (size_t i = 0; i < a.state.size(); i++)
    if (a.state[i] != b.state[i]) {
      first = i;
      break;
    }
  EXPECT_EQ(first, a.state.size()) << what << ": saved states differ from byte " << first;
}

struct BatchCase {
  const char *access_cycles;
  bool per_clock_dsp;
};

class ApuBatch : public ::testing::TestWithParam<BatchCase> {
 protected:
  void SetUp() override { saved_per_clock_ = dsp_switches()->perClock; }
  void TearDown() override { dsp_switches()->perClock = saved_per_clock_; }
  int8_t saved_per_clock_ = -1;
};

TEST_P(ApuBatch, RunningNSingleCyclesEqualsOneBatchOfN) {
  const BatchCase c = GetParam();
  ScopedApuEnv env{{"KESTRUNE_SPC_ACCESS_CYCLES", c.access_cycles}};
  dsp_switches()->perClock = c.per_clock_dsp ? 1 : 0;
  ASSERT_EQ(dsp_perClock(), c.per_clock_dsp);
  for (uint32_t n : {1u, 2u, 31u, 32u, 33u, 1000u, 5003u, 20000u}) {
    for (uint32_t seed : {1u, 2u}) {
      const Outcome single = drive(Drive::kSingle, n, seed);
      expectSame(single, drive(Drive::kOneBatch, n, seed), "one batch");
      expectSame(single, drive(Drive::kChunks, n, seed), "chunks");
      EXPECT_EQ(single.spcCycle, n);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Apu, ApuBatch,
                         ::testing::Values(BatchCase{nullptr, true}, BatchCase{"0", true}, BatchCase{nullptr, false},
                                           BatchCase{"0", false}));

// The arithmetic timer advance against counted single steps, from assorted
// states (including a divider above its target and a count-down above the
// period, as a loaded state may have them).
TEST(ApuBatchTimers, AdvancingNCyclesEqualsNSingleSteps) {
  std::mt19937 rng(99);
  for (int i = 0; i < 3000; i++) {
    ApuBox a, b;
    const int t = int(rng() % 3);
    ApuTimer start{uint8_t(rng()), uint8_t(rng()), uint8_t(rng() % 4 == 0 ? 0 : rng()), uint8_t(rng() % 16),
                   uint8_t(rng() % 5 != 0)};
    if (rng() % 2) start.countdown %= 129;
    a.apu->timer[t] = start;
    b.apu->timer[t] = start;
    const uint64_t n = rng() % 3 == 0 ? rng() % 200000 : rng() % 600;
    const uint64_t ticks0 = g_apu_timer0_total_ticks;
    for (uint64_t k = 0; k < n; k++) apu_timerStep(a.apu, t);
    const uint64_t single_ticks = g_apu_timer0_total_ticks - ticks0;
    apu_timerAdvance(b.apu, t, n);
    const uint64_t batch_ticks = g_apu_timer0_total_ticks - ticks0 - single_ticks;
    const ApuTimer &x = a.apu->timer[t], &y = b.apu->timer[t];
    ASSERT_EQ(x.countdown, y.countdown) << i << " n=" << n;
    ASSERT_EQ(x.divider, y.divider) << i << " n=" << n;
    ASSERT_EQ(x.counter, y.counter) << i << " n=" << n;
    ASSERT_EQ(single_ticks, batch_ticks) << i;
  }
}

}  // namespace
}  // namespace aputest
