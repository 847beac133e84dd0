// The SA-1's processor on our interpreter: started by the S-CPU, its
// interrupt lines both ways, the catch-up clock, the timer and the saved
// state, with a small hand-assembled program.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/interp/interp816.h"
#include "snes/sa1/sa1.h"
#include "support/state_bytes.h"

namespace {

// At $00:8000 (LoROM offset 0). Goes native, opens I-RAM for writing,
// enables its IRQ and NMI, stores $2A at $3000, raises the S-CPU's IRQ with
// message 1 and then counts in $3001. The IRQ handler (acknowledged through
// $220B) counts in $3002, the NMI handler in $3003.
const uint8_t kProgram[] = {
    0x18,              // 8000 CLC
    0xFB,              // 8001 XCE
    0xA9, 0xFF,        // 8002 LDA #$FF
    0x8D, 0x2A, 0x22,  // 8004 STA $222A
    0xA9, 0x90,        // 8007 LDA #$90
    0x8D, 0x0A, 0x22,  // 8009 STA $220A
    0x58,              // 800C CLI
    0xA9, 0x2A,        // 800D LDA #$2A
    0x8D, 0x00, 0x30,  // 800F STA $3000
    0xA9, 0x81,        // 8012 LDA #$81
    0x8D, 0x09, 0x22,  // 8014 STA $2209
    0xEE, 0x01, 0x30,  // 8017 INC $3001
    0x80, 0xFB,        // 801A BRA $8017
};
const uint8_t kIrq[] = {0xA9, 0x80, 0x8D, 0x0B, 0x22, 0xEE, 0x02, 0x30, 0x40};  // at $8020
const uint8_t kNmi[] = {0xA9, 0x10, 0x8D, 0x0B, 0x22, 0xEE, 0x03, 0x30, 0x40};  // at $8030

struct Sa1Run : ::testing::Test {
  std::vector<uint8_t> rom = std::vector<uint8_t>(0x10000, 0xEA);
  std::vector<uint8_t> bwram = std::vector<uint8_t>(0x2000, 0);
  Sa1 *chip = nullptr;
  uint64_t now = 1000;

  void SetUp() override {
    std::memcpy(&rom[0], kProgram, sizeof kProgram);
    std::memcpy(&rom[0x20], kIrq, sizeof kIrq);
    std::memcpy(&rom[0x30], kNmi, sizeof kNmi);
    chip = sa1_create(rom.data(), uint32_t(rom.size()), bwram.data(), uint32_t(bwram.size()));
    ASSERT_NE(chip, nullptr);
  }
  void TearDown() override { sa1_destroy(chip); }

  void w(uint16_t a, uint8_t v) { sa1_cpu_write(chip, 0x00, a, v); }
  void run(uint64_t clocks) {
    now += clocks;
    sa1_sync(chip, now);
  }
  void start() {
    sa1_sync(chip, now);  // the first catch-up adopts the machine's clock
    w(0x2203, 0x00);
    w(0x2204, 0x80);
    w(0x2205, 0x30);
    w(0x2206, 0x80);
    w(0x2207, 0x20);
    w(0x2208, 0x80);
    w(0x2201, 0x80);
    w(0x2200, 0x00);
  }
};

TEST_F(Sa1Run, HeldInResetItOnlyKeepsTime) {
  sa1_sync(chip, 5'000'000);
  EXPECT_EQ(sa1_master_clock(chip), 5'000'000u) << "the first catch-up starts at the machine's clock";
  sa1_sync(chip, 5'000'101);
  EXPECT_EQ(sa1_master_clock(chip), 5'000'102u) << "whole SA-1 cycles of 2 master clocks";
  EXPECT_EQ(sa1_instructions_executed(chip), 0u);
  sa1_reset(chip);
  sa1_sync(chip, 9'000'000);
  EXPECT_EQ(sa1_master_clock(chip), 9'000'000u) << "and again after a reset";
}

TEST_F(Sa1Run, ProgramComputesIntoIramAndInterruptsBothWays) {
  start();
  g_interp816_cur_pc = 0x123456;
  run(2000);
  EXPECT_EQ(g_interp816_cur_pc, 0x123456u) << "the S-CPU's noted PC survives a catch-up";
  EXPECT_EQ(chip->iram[0], 0x2A);
  EXPECT_GT(chip->iram[1], 0);
  EXPECT_EQ(sa1_cpu_irq_pending(chip), 1);
  EXPECT_EQ(sa1_cpu_read(chip, 0x00, 0x2300, 0), 0x81) << "IRQ flag and message 1";
  w(0x2202, 0x80);
  EXPECT_EQ(sa1_cpu_irq_pending(chip), 0);

  // The S-CPU's IRQ: taken once, acknowledged by the handler.
  w(0x2200, 0x80);
  run(2000);
  EXPECT_EQ(chip->iram[2], 1);
  EXPECT_EQ(chip->r.sa1_irq_flag, 0);
  // The NMI: one request, one entry, even before the handler clears it.
  w(0x2200, 0x10);
  run(2000);
  EXPECT_EQ(chip->iram[3], 1);
  EXPECT_EQ(chip->iram[2], 1);

  // Clearing the reset bit again while it runs does not restart it.
  w(0x2229, 0xFF);
  w(0x3000, 0x00);
  w(0x2200, 0x00);
  run(2000);
  EXPECT_EQ(chip->iram[0], 0x00);
  const uint64_t before = sa1_instructions_executed(chip);
  EXPECT_GT(before, 100u);
  // Held in reset again: nothing more runs.
  w(0x2200, 0x20);
  run(2000);
  EXPECT_EQ(sa1_instructions_executed(chip), before);
}

TEST_F(Sa1Run, TimerRaisesItsFlagAtTheHTarget) {
  sa1_sync(chip, now);
  sa1_bus_write(chip, 0x2212, 100);  // dot 100 = 400 master clocks into the line
  sa1_bus_write(chip, 0x2213, 0);
  sa1_bus_write(chip, 0x2210, 0x01);
  sa1_bus_write(chip, 0x2211, 0);  // counters to 0
  run(398);
  EXPECT_EQ(chip->r.sa1_timer_flag, 0);
  run(2);
  EXPECT_EQ(chip->r.sa1_timer_flag, 1);
  EXPECT_EQ(sa1_bus_read(chip, 0x2301) & 0x40, 0x40);
  // The next line: only once per line, and the latch reads H in dots.
  sa1_bus_write(chip, 0x220B, 0x40);
  run(1364 - 400);
  EXPECT_EQ(chip->r.sa1_timer_flag, 0);
  EXPECT_EQ(chip->v_count, 1);
  run(400);
  EXPECT_EQ(chip->r.sa1_timer_flag, 1);
  EXPECT_EQ(sa1_bus_read(chip, 0x2302), 100);
  EXPECT_EQ(sa1_bus_read(chip, 0x2304), 1);
  // V timer alone: at the wrap into line 5.
  sa1_bus_write(chip, 0x220B, 0x40);
  sa1_bus_write(chip, 0x2214, 5);
  sa1_bus_write(chip, 0x2210, 0x02);
  run(1364 * 3);
  EXPECT_EQ(chip->r.sa1_timer_flag, 0);
  run(1364);
  EXPECT_EQ(chip->r.sa1_timer_flag, 1);
  EXPECT_EQ(chip->v_count, 5);
}

std::vector<uint8_t> save(Sa1 *c) { return testsupport::save_state(c, sa1_saveload); }

TEST_F(Sa1Run, SavedStateRoundTripsByteForByteAndResumes) {
  start();
  run(3000);
  w(0x2200, 0x80);
  run(777);
  const std::vector<uint8_t> a = save(chip);
  EXPECT_EQ(a.size(), 28u + 128 + 2048 + 8 + 8 + 4 + 2 + 1 + 1 + 1 + 1 + 4 + 4);

  Sa1 *other = sa1_create(rom.data(), uint32_t(rom.size()), bwram.data(), uint32_t(bwram.size()));
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(testsupport::load_state(other, sa1_saveload, a));
  EXPECT_EQ(save(other), a);

  // Both run on to the same state.
  run(5000);
  sa1_sync(other, now);
  EXPECT_EQ(save(other), save(chip));
  sa1_destroy(other);
}

TEST_F(Sa1Run, ObserverSeesWatchedInstructions) {
  struct Seen {
    int calls = 0;
    uint32_t pc = 0;
    uint64_t iram_size = 0;
  } seen;
  const uint32_t watch[] = {0x00800D};
  auto cb = [](void *user, const Sa1ObserverRecord *r) {
    auto *s = static_cast<Seen *>(user);
    s->calls++;
    s->pc = r->pc;
    s->iram_size = r->iram_size;
  };
  const uint32_t too_many[5] = {};
  EXPECT_FALSE(sa1_set_observer(chip, too_many, 5, cb, &seen));
  const uint32_t bad[] = {0x1000000};
  EXPECT_FALSE(sa1_set_observer(chip, bad, 1, cb, &seen));
  ASSERT_TRUE(sa1_set_observer(chip, watch, 1, cb, &seen));
  start();
  run(2000);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.pc, 0x00800Du);
  EXPECT_EQ(seen.iram_size, 2048u);
  EXPECT_TRUE(sa1_set_observer(chip, nullptr, 0, nullptr, nullptr));
}

}  // namespace
