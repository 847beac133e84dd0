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

enum class Drive { kSingle, kOneBatch, kChunks, kDeferredChunks };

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
    case Drive::kChunks:
    case Drive::kDeferredChunks: {
      // Noted chunks leave the unit untouched until they are run in one go.
      const bool defer = how == Drive::kDeferredChunks;
      if (defer) apu_deferBegin(box.apu);
      std::mt19937 chunks(seed * 7 + 1);
      for (uint32_t left = n; left > 0;) {
        const uint32_t c = std::min<uint32_t>(left, 1 + chunks() % 97);
        apu_runCycles(box.apu, c);
        left -= c;
      }
      if (defer) {
        apu_deferEnd(box.apu);
        EXPECT_EQ(box.apu->spcCycle, 0u);
        EXPECT_TRUE(apu_hasDeferred(box.apu));
        EXPECT_EQ(box.apu->deferredCycles, n);
        apu_realize(box.apu);
        EXPECT_FALSE(apu_hasDeferred(box.apu));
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
  expectSameState(a.state, b.state, what);
}

struct BatchCase {
  const char *access_cycles;
  bool per_clock_dsp;
};

class ApuBatch : public ApuDspModelTest<BatchCase> {};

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
      expectSame(single, drive(Drive::kDeferredChunks, n, seed), "noted chunks");
      EXPECT_EQ(single.spcCycle, n);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Apu, ApuBatch,
                         ::testing::Values(BatchCase{nullptr, true}, BatchCase{"0", true}, BatchCase{nullptr, false},
                                           BatchCase{"0", false}));

// Master-clock catch-ups noted one after another and run in one go leave
// the unit as running through each target in turn would (probe stops
// included); a port write in between runs the noted work before it lands,
// and a reset forgets noted work.
TEST(ApuDeferred, NotedThroughTargetsEqualRunningThroughEachInTurn) {
  std::mt19937 rng(5);
  std::vector<uint64_t> targets;
  for (uint64_t t = 0; targets.size() < 300;) targets.push_back(t += rng() % 120);
  auto run = [&](bool defer) {
    ApuBox box;
    box.boot(0x0200, busyProgram());
    for (size_t i = 0; i < targets.size(); i++) {
      const uint64_t spc_before = box.apu->spcCycle;
      if (defer) apu_deferBegin(box.apu);
      EXPECT_TRUE(apu_runThroughCycle(box.apu, targets[i], 1u << 20));
      if (defer) {
        apu_deferEnd(box.apu);
        EXPECT_EQ(box.apu->spcCycle, spc_before);
      }
      if (i % 50 == 49) {
        apu_writePortNow(box.apu, uint8_t(i % 4), uint8_t(i));
        EXPECT_FALSE(apu_hasDeferred(box.apu));
      }
    }
    apu_realize(box.apu);
    return Outcome{saveState(box.apu), box.apu->spcCycle, box.apu->queueRead, box.apu->queueWrite, 0};
  };
  const Outcome direct = run(false);
  EXPECT_GT(direct.spcCycle, targets.back());
  expectSame(direct, run(true), "noted targets");

  ApuBox box;
  box.boot(0x0200, busyProgram());
  apu_deferBegin(box.apu);
  apu_runCycles(box.apu, 500);
  apu_deferEnd(box.apu);
  apu_reset(box.apu);
  EXPECT_FALSE(apu_hasDeferred(box.apu));
  apu_realize(box.apu);
  EXPECT_EQ(box.apu->spcCycle, 0u);
}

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

// The SPC700 takes plain ARAM straight from the record; the bus decides the
// rest. Both must see the same memory: the boot ROM over $FFC0-$FFFF while
// it is mapped and the RAM beneath it once unmapped, writes under the ROM
// reaching RAM, the I/O page with its ports and timers, and code fetched
// from the I/O page (the fetch reads a port).
TEST(ApuBatchDirectRam, DirectRamAccessesMatchTheBus) {
  const std::vector<uint8_t> code = {
      0x8F, 0x80, 0xF1,  // start: MOV $F1,#$80   boot ROM mapped, timers off
      0xE5, 0xC0, 0xFF,  // MOV A,!$FFC0          a ROM byte
      0xC5, 0xC1, 0xFF,  // MOV !$FFC1,A          RAM under the ROM
      0xC5, 0x00, 0x03,  // MOV !$0300,A
      0xE5, 0xC1, 0xFF,  // MOV A,!$FFC1          still the ROM byte
      0xC5, 0x01, 0x03,  // MOV !$0301,A
      0x8F, 0x01, 0xF1,  // MOV $F1,#$01          ROM unmapped, timer 0 on
      0xE5, 0xC1, 0xFF,  // MOV A,!$FFC1          now the RAM byte
      0xC5, 0x02, 0x03,  // MOV !$0302,A
      0xE4, 0xF5,        // MOV A,$F5             a CPU port
      0xC5, 0x03, 0x03,  // MOV !$0303,A
      0xE4, 0xFD,        // MOV A,$FD             timer 0's counter
      0xAB, 0x04,        // INC $04
      0x8F, 0x00, 0xF4,  // MOV $F4,#$00          output port 0; its RAM byte is NOP
      0x3F, 0xF4, 0x00,  // CALL $00F4            fetches input port 0: RET
      0x2F, 0xD4,        // BRA start
  };
  auto run = [&](bool direct) {
    ApuBox box;
    box.boot(0x0200, code);
    if (!direct) box.apu->spc->ram = nullptr;
    EXPECT_TRUE(apu_enqueuePortWriteAt(box.apu, 0, 0x6F, 0));  // RET
    for (int i = 0; i < 40; i++)
      EXPECT_TRUE(apu_enqueuePortWriteAt(box.apu, uint8_t(1 + i % 3), uint8_t(i * 37), uint64_t(i) * 150));
    apu_runCycles(box.apu, 6000);
    return Outcome{saveState(box.apu), box.apu->spcCycle, box.apu->queueRead, box.apu->queueWrite, 0};
  };
  const Outcome direct = run(true), bus = run(false);
  expectSame(bus, direct, "direct ARAM");
  ASSERT_GT(bus.state.size(), 0x0304u);
  ApuBox box;  // the boot ROM's first bytes, as its bus shows them
  const uint8_t rom0 = box.read(0xFFC0), rom1 = box.read(0xFFC1);
  EXPECT_EQ(direct.state[0x0300], rom0);
  EXPECT_EQ(direct.state[0x0301], rom1);
  EXPECT_EQ(direct.state[0x0302], rom0);
  EXPECT_GT(direct.state[0x0004], 10);  // many passes: every CALL came back
}

}  // namespace
}  // namespace aputest
