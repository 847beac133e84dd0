// The three SPC700 timers: prescalers of 128, 128 and 16 SPC cycles, a
// target of 0 counting 256 periods, 4-bit counters cleared by reading,
// enabling through $F1, the start phase switch, and timer reads placed at
// their access cycle inside an instruction.
#include <gtest/gtest.h>

#include <algorithm>

#include "apu_fixture.h"

namespace aputest {
namespace {

const std::vector<uint8_t> kIdle = {op::BRA, 0xFE};  // BRA $

struct CountCase {
  int timer;
  uint8_t target;
  uint32_t cycles;
  uint8_t expected;  // counter after `cycles` SPC cycles from enabling
};

// The counting is what these cases test, so the prescalers get a head start
// of 1 cycle: in this fixture a period then ends P cycles (128, 128, 16)
// after the enabling write and every P cycles after that, and the counter
// steps once per `target` periods (256 for 0).
const CountCase kCountCases[] = {
    {0, 1, 127, 0},       {0, 1, 128, 1},       {0, 1, 640, 5},         {1, 3, 383, 0},
    {1, 3, 384, 1},       {2, 1, 15, 0},        {2, 1, 16, 1},          {2, 4, 63, 0},
    {2, 4, 64, 1},        {0, 0, 32767, 0},     {0, 0, 32768, 1},       {2, 0, 4095, 0},
    {2, 0, 4096, 1},      {2, 1, 272, 1},  // 17 steps wrap the 4-bit counter
    {1, 255, 32640, 1},
};

class TimerCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(TimerCount, CountsPrescalerPeriodsUpToTheTarget) {
  const CountCase c = GetParam();
  ScopedApuEnv env{{"KESTRUNE_SPC_TIMER_PHASE", "1"}};
  for (bool batched : {false, true}) {
    ApuBox box;
    box.boot(0x0200, kIdle);
    box.write(uint16_t(0xFA + c.timer), c.target);
    box.write(0xF1, uint8_t(1 << c.timer));
    if (batched)
      apu_runCycles(box.apu, c.cycles);
    else
      box.cycles(c.cycles);
    EXPECT_EQ(box.read(uint16_t(0xFD + c.timer)), c.expected) << (batched ? "batched" : "single");
    EXPECT_EQ(box.read(uint16_t(0xFD + c.timer)), 0) << "a read clears the counter";
  }
}

INSTANTIATE_TEST_SUITE_P(Apu, TimerCount, ::testing::ValuesIn(kCountCases));

TEST(ApuTimer, EnableBitsRestartOnlyOnARisingEdge) {
  ApuBox box;
  box.boot(0x0200, kIdle);
  box.write(0xFC, 2);
  box.write(0xF1, 0x04);
  box.cycles(16 * 11);  // 11 periods: counter 5, divider 1
  apu_syncTimers(box.apu);
  ASSERT_EQ(box.apu->timer[2].counter, 5);
  ASSERT_EQ(box.apu->timer[2].divider, 1);

  box.write(0xF1, 0x04);  // already enabled: nothing changes
  EXPECT_EQ(box.apu->timer[2].counter, 5);
  EXPECT_EQ(box.apu->timer[2].divider, 1);

  box.write(0xF1, 0x00);  // disabled: the count is kept and stands still
  box.cycles(16 * 6);
  apu_syncTimers(box.apu);
  EXPECT_EQ(box.apu->timer[2].counter, 5);
  EXPECT_EQ(box.apu->timer[2].divider, 1);

  box.write(0xF1, 0x04);  // 0 to 1: divider and counter restart
  EXPECT_EQ(box.apu->timer[2].counter, 0);
  EXPECT_EQ(box.apu->timer[2].divider, 0);
}

TEST(ApuTimer, OtherTimersIgnoreAnotherTimersEnableBit) {
  ApuBox box;
  box.boot(0x0200, kIdle);
  for (uint16_t a : {0xFA, 0xFB, 0xFC}) box.write(a, 1);
  box.write(0xF1, 0x02);
  box.cycles(16 * 8);
  EXPECT_EQ(box.read(0xFD), 0);
  EXPECT_EQ(box.read(0xFE), 1);
  EXPECT_EQ(box.read(0xFF), 0);
}

struct PhaseCase {
  const char *phase;          // KESTRUNE_SPC_TIMER_PHASE
  const char *access_cycles;  // KESTRUNE_SPC_ACCESS_CYCLES
  uint8_t countdown[3];
  uint8_t first_instruction_wait;  // opcode cycles left after reset
};

const PhaseCase kPhaseCases[] = {
    {nullptr, nullptr, {0, 0, 0}, 1},
    {nullptr, "0", {0, 0, 0}, 7},
    {"0", nullptr, {0, 0, 0}, 1},
    {"4", nullptr, {124, 124, 12}, 1},
    {"2", "0", {126, 126, 14}, 7},
};

TEST(ApuTimer, ResetTakesTheStartPhaseFromTheSwitch) {
  for (const PhaseCase &c : kPhaseCases) {
    ScopedApuEnv env{{"KESTRUNE_SPC_TIMER_PHASE", c.phase}, {"KESTRUNE_SPC_ACCESS_CYCLES", c.access_cycles}};
    Apu *apu = apu_init();
    ASSERT_NE(apu, nullptr);
    apu_reset(apu);
    for (int t = 0; t < 3; t++) {
      EXPECT_EQ(apu->timer[t].countdown, c.countdown[t]) << c.phase << " timer " << t;
      EXPECT_EQ(apu->timer[t].divider, 0);
      EXPECT_EQ(apu->timer[t].target, 0);
      EXPECT_EQ(apu->timer[t].counter, 0);
      EXPECT_EQ(apu->timer[t].enabled, 0);
    }
    EXPECT_EQ(apu->cpuCyclesLeft, c.first_instruction_wait);
    apu_free(apu);
  }
}

// NOP x m, then MOV A,$FF (its read is access cycle 2) and MOV $F4,A: the
// counter seen is the number of timer-2 steps in the cycles before the read.
TEST(ApuTimer, ACounterReadSeesTheTimerAtItsAccessCycle) {
  struct Mode {
    const char *access_cycles;
    int read_offset;  // cycles from the instruction start to the moment of the read
  };
  for (Mode mode : {Mode{nullptr, 2}, Mode{"0", 0}}) {
    ScopedApuEnv env{{"KESTRUNE_SPC_ACCESS_CYCLES", mode.access_cycles}, {"KESTRUNE_SPC_TIMER_PHASE", "1"}};
    for (int m = 0; m < 14; m++) {
      for (bool batched : {false, true}) {
        ApuBox box;
        std::vector<uint8_t> code(size_t(m), op::NOP);
        code.insert(code.end(), {op::MOV_A_DP, 0xFF, op::MOV_DP_A, 0xF4, op::BRA, 0xFE});
        box.boot(0x0200, code);
        box.write(0xFC, 1);
        box.write(0xF1, 0x04);
        const uint32_t n = uint32_t(2 * m + 24);
        if (batched)
          apu_runCycles(box.apu, n);
        else
          box.cycles(n);
        const int read_at = 2 * m + mode.read_offset;
        EXPECT_EQ(box.apu->outPorts[0], read_at / 16)
            << "m=" << m << (batched ? " batched" : " single") << " offset " << mode.read_offset;
      }
    }
  }
}

// A program that reads the counters all the time and one that reads a RAM
// register instead, with the same instruction timing: the timers' prescaler
// and divider must agree, so every catch-up inside an instruction is paid
// back by the cycle steps after it.
TEST(ApuTimer, CatchUpsInsideInstructionsKeepTimersInStepWithTheProcessor) {
  const std::vector<uint8_t> reads_timer = {op::MOV_A_DP, 0xFD, op::MOV_A_DP, 0xFF, op::BRA, 0xFA};
  const std::vector<uint8_t> reads_ram = {op::MOV_A_DP, 0xF8, op::MOV_A_DP, 0xF9, op::BRA, 0xFA};
  // Instruction boundaries: the loop takes 3 + 3 + 4 cycles.
  for (uint32_t n : {3u, 6u, 10u, 100u, 1003u, 4106u}) {
    ApuBox a, b;
    a.boot(0x0200, reads_timer);
    b.boot(0x0200, reads_ram);
    for (ApuBox *box : {&a, &b}) {
      box->write(0xFA, 3);
      box->write(0xFC, 5);
      box->write(0xF1, 0x05);
      box->cycles(n);
      apu_syncTimers(box->apu);
    }
    for (int t = 0; t < 3; t++) {
      EXPECT_EQ(a.apu->timerCredit[t], 0) << n;
      EXPECT_EQ(a.apu->timer[t].countdown, b.apu->timer[t].countdown) << n << " timer " << t;
      EXPECT_EQ(a.apu->timer[t].divider, b.apu->timer[t].divider) << n << " timer " << t;
    }
  }
}

// Cycles an instruction has already given a timer (its credit, here as a
// loaded state may carry them, different per timer) are not counted again:
// each timer stands where an uncredited one stands after the rest.
TEST(ApuTimer, CreditedCyclesAreNotCountedAgain) {
  const uint8_t credit[3] = {1, 5, 9};
  auto setup = [](ApuBox &box) {
    box.boot(0x0200, kIdle);
    for (uint16_t a : {0xFA, 0xFB, 0xFC}) box.write(a, 1);
    box.write(0xF1, 0x07);
  };
  for (bool batched : {false, true}) {
    for (uint32_t n : {3u, 7u, 20u, 700u}) {
      ApuBox a;
      setup(a);
      for (int t = 0; t < 3; t++) a.apu->timerCredit[t] = credit[t];
      if (batched)
        apu_runCycles(a.apu, n);
      else
        a.cycles(n);
      apu_syncTimers(a.apu);
      for (int t = 0; t < 3; t++) {
        const uint32_t used = std::min<uint32_t>(n, credit[t]);
        ApuBox b;
        setup(b);
        b.cycles(n - used);
        apu_syncTimers(b.apu);
        EXPECT_EQ(a.apu->timerCredit[t], credit[t] - used) << n << " timer " << t;
        EXPECT_EQ(a.apu->timer[t].countdown, b.apu->timer[t].countdown) << n << " timer " << t;
        EXPECT_EQ(a.apu->timer[t].divider, b.apu->timer[t].divider) << n << " timer " << t;
        EXPECT_EQ(a.apu->timer[t].counter, b.apu->timer[t].counter) << n << " timer " << t;
      }
    }
  }
}

TEST(ApuTimer, TimerZeroTicksAreCountedSinceStartUp) {
  ApuBox box;
  box.boot(0x0200, kIdle);
  box.write(0xFA, 2);
  box.write(0xF1, 0x01);
  const uint64_t before = g_apu_timer0_total_ticks;
  apu_runCycles(box.apu, 128 * 2 * 40);
  apu_syncTimers(box.apu);
  EXPECT_EQ(g_apu_timer0_total_ticks - before, 40u);
}

}  // namespace
}  // namespace aputest
