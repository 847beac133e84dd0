// Beam timing: frame and line lengths, NMI and vblank, H/V IRQ points,
// synchronisation rules, counter latch positions, refresh and catch-up.
#include <gtest/gtest.h>

#include <cstring>

#include "snes/apu/apu.h"
#include "snes/machine/machine_fixture.h"

namespace machinetest {
namespace {

constexpr uint64_t kLine = 1364;

class BeamTest : public MachineTest {
 protected:
  // Runs until the beam wraps to line 0 and counts the clocks it took.
  uint64_t clocks_to_wrap() {
    uint64_t total = 0;
    const uint8_t field = snes->field;
    while (snes->field == field) {
      total += snes_advance_master_cycles(snes, 1000);
    }
    // Overshoot: the beam is now total - frame clocks into the next frame.
    return total - (uint64_t(snes->v) * kLine + snes->h);
  }
};

TEST_F(BeamTest, EvenFieldFrameIs357368Clocks) {
  ScopedEnv env{{"KESTRUNE_SHORT_LINE", "1"}};
  ASSERT_EQ(snes->field, 0);
  EXPECT_EQ(clocks_to_wrap(), 262 * kLine);
}

TEST_F(BeamTest, OddFieldHasOneShortLine) {
  ScopedEnv env{{"KESTRUNE_SHORT_LINE", "1"}};
  snes_sync_master_clock(snes, 262 * kLine);
  ASSERT_EQ(snes->field, 1);
  ASSERT_EQ(snes->v, 0);
  EXPECT_EQ(clocks_to_wrap(), 262 * kLine - 4);

  // The short line is line 240: line 241 starts 4 clocks early.
  snes_sync_master_clock(snes, snes->master_clock + (262 * kLine - snes->h - snes->v * kLine));
  ASSERT_EQ(snes->field, 1);
  ASSERT_EQ(snes->v, 0);
  ASSERT_EQ(snes->h, 0);
  snes_sync_master_clock(snes, snes->master_clock + 241 * kLine - 4);
  EXPECT_EQ(snes->v, 241);
  EXPECT_EQ(snes->h, 0);
}

TEST_F(BeamTest, NoShortLineWhenRuleOffOrInterlaced) {
  {
    ScopedEnv env{{"KESTRUNE_SHORT_LINE", "0"}};
    snes_sync_master_clock(snes, 262 * kLine);
    ASSERT_EQ(snes->field, 1);
    EXPECT_EQ(clocks_to_wrap(), 262 * kLine);
  }
  ScopedEnv env{{"KESTRUNE_SHORT_LINE", "1"}};
  ppu_write(snes->ppu, 0x33, 0x01);  // interlace
  snes_sync_master_clock(snes, snes->master_clock + (262 * kLine - snes->v * kLine - snes->h));
  ASSERT_EQ(snes->field, 1);
  EXPECT_EQ(clocks_to_wrap(), 262 * kLine);
}

TEST_F(BeamTest, UntilLineCountsTheShortLine) {
  ScopedEnv env{{"KESTRUNE_SHORT_LINE", "1"}};
  snes_sync_master_clock(snes, 262 * kLine);  // odd field, line 0
  EXPECT_EQ(snes_master_clocks_until_line(snes, 241), 241 * kLine - 4);
  EXPECT_EQ(snes_master_clocks_until_line(snes, 240), 240 * kLine);
  EXPECT_EQ(snes_master_clocks_until_line(snes, 0), 0u);  // exactly at its start
  EXPECT_EQ(snes_master_clocks_until_line(snes, 262), 0u);
  EXPECT_EQ(snes_master_clocks_until_line(nullptr, 5), 0u);
  snes_sync_master_clock(snes, snes->master_clock + 10);
  EXPECT_EQ(snes_master_clocks_until_line(snes, 0), 262 * kLine - 4 - 10);  // a frame away
}

TEST_F(BeamTest, NmiFlagAtLine225AndRdnmiSequence) {
  snes_sync_master_clock(snes, 225 * kLine - 1);
  EXPECT_EQ(snes->v, 224);
  EXPECT_EQ(snes->beam_nmi_flag, 0);
  EXPECT_EQ(snes->in_vblank, 0);
  snes_sync_master_clock(snes, 225 * kLine);
  EXPECT_EQ(snes->v, 225);
  EXPECT_EQ(snes->beam_nmi_flag, 1);
  EXPECT_EQ(snes->in_vblank, 1);
  // Past the first clocks of the line, where a read does not clear it.
  snes_sync_master_clock(snes, 225 * kLine + 6);
  EXPECT_EQ(snes_readReg(snes, 0x4210), 0x82);
  EXPECT_EQ(snes_readReg(snes, 0x4210), 0x02);
}

TEST_F(BeamTest, NmiFlagClearedAtFrameWrap) {
  snes_sync_master_clock(snes, 262 * kLine - 1);
  EXPECT_EQ(snes->beam_nmi_flag, 1);
  snes_sync_master_clock(snes, 262 * kLine);
  EXPECT_EQ(snes->beam_nmi_flag, 0);
  EXPECT_EQ(snes->in_vblank, 0);
}

TEST_F(BeamTest, RdnmiWithBeamLatchOffFollowsTheFrameDriver) {
  snes_set_rdnmi_beam_enabled(false);
  snes_sync_master_clock(snes, 230 * kLine);
  EXPECT_EQ(snes->beam_nmi_flag, 0);
  snes->in_nmi = 1;  // the frame driver raised the NMI
  EXPECT_EQ(snes_readReg(snes, 0x4210), 0x82);
  EXPECT_EQ(snes_readReg(snes, 0x4210), 0x02);
}

TEST_F(BeamTest, HIrqStopsSyncAtTheIrqPoint) {
  snes_writeReg(snes, 0x4207, 100);
  snes_writeReg(snes, 0x4208, 0);
  snes_writeReg(snes, 0x4200, 0x10);
  snes_sync_master_clock(snes, 1000);
  EXPECT_EQ(snes->v, 0);
  EXPECT_EQ(snes->h, 401);
  EXPECT_EQ(snes->master_clock, 401u);
  EXPECT_EQ(snes->irq_pending, 1);
  EXPECT_EQ(snes->irq_count, 1u);
  EXPECT_EQ(snes_readReg(snes, 0x4211), 0x80);
  EXPECT_EQ(snes_readReg(snes, 0x4211), 0x00);
  // A second synchronisation continues to the target.
  snes_sync_master_clock(snes, 1000);
  EXPECT_EQ(snes->master_clock, 1000u);
  EXPECT_EQ(snes->h, 1000);
}

TEST_F(BeamTest, AdvanceBeamReportsConsumedClocks) {
  snes_writeReg(snes, 0x4207, 100);
  snes_writeReg(snes, 0x4208, 0);  // bit 8 is set after reset
  snes_writeReg(snes, 0x4200, 0x10);
  EXPECT_EQ(snes_advance_beam(snes, 1000, true, nullptr), 401u);
  EXPECT_EQ(snes_advance_beam(snes, 599, true, nullptr), 599u);
  // Without checks no IRQ is raised.
  snes->irq_pending = 0;
  EXPECT_EQ(snes_advance_beam(snes, kLine, false, nullptr), kLine);
  EXPECT_EQ(snes->irq_pending, 0);
}

struct IrqCase {
  const char *name;
  uint8_t nmitimen;
  uint16_t htime, vtime;
  uint32_t line, h;  // where the beam stops
};

class IrqPointTest : public BeamTest, public ::testing::WithParamInterface<IrqCase> {};

TEST_P(IrqPointTest, StopsAtPoint) {
  const IrqCase &c = GetParam();
  snes_writeReg(snes, 0x4207, uint8_t(c.htime));
  snes_writeReg(snes, 0x4208, uint8_t(c.htime >> 8));
  snes_writeReg(snes, 0x4209, uint8_t(c.vtime));
  snes_writeReg(snes, 0x420A, uint8_t(c.vtime >> 8));
  snes_writeReg(snes, 0x4200, c.nmitimen);
  snes_sync_master_clock(snes, 262 * kLine);
  EXPECT_EQ(snes->v, c.line);
  EXPECT_EQ(snes->h, c.h);
  EXPECT_EQ(snes->master_clock, uint64_t(c.line) * kLine + c.h);
  EXPECT_EQ(snes->irq_pending, 1);
}

INSTANTIATE_TEST_SUITE_P(Beam, IrqPointTest,
                         ::testing::Values(IrqCase{"VIrqLine10", 0x20, 0, 10, 10, 1},
                                           IrqCase{"HVIrq", 0x30, 50, 3, 3, 201},
                                           IrqCase{"HIrqHtime0", 0x10, 0, 0, 0, 1},
                                           IrqCase{"VIrqInVblank", 0x20, 0, 250, 250, 1},
                                           IrqCase{"HIrqNinthBit", 0x10, 300, 0, 0, 1201}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(BeamTest, HIrqPastLineEndNeverFires) {
  snes_writeReg(snes, 0x4207, 0xFF);
  snes_writeReg(snes, 0x4208, 0x01);  // HTIME 511: point 2044 is past the line
  snes_writeReg(snes, 0x4200, 0x10);
  snes_sync_master_clock(snes, 3 * kLine);
  EXPECT_EQ(snes->master_clock, 3 * kLine);
  EXPECT_EQ(snes->irq_pending, 0);
  uint64_t at;
  EXPECT_FALSE(snes_next_irq_master(snes, 0, &at));
  EXPECT_EQ(snes_master_clocks_until_irq(snes), 0u);
}

TEST_F(BeamTest, DisablingBothIrqsClearsPending) {
  snes_writeReg(snes, 0x4209, 2);
  snes_writeReg(snes, 0x420A, 0);
  snes_writeReg(snes, 0x4200, 0x20);
  snes_sync_master_clock(snes, 10 * kLine);
  ASSERT_EQ(snes->irq_pending, 1);
  snes_writeReg(snes, 0x4200, 0x01);
  EXPECT_EQ(snes->irq_pending, 0);
}

TEST_F(BeamTest, LateStartOnIrqLineCountsAMiss) {
  snes_sync_master_clock(snes, 5 * kLine + 100);
  snes_writeReg(snes, 0x4209, 5);
  snes_writeReg(snes, 0x420A, 0);
  snes_writeReg(snes, 0x4200, 0x20);
  snes_sync_master_clock(snes, 5 * kLine + 200);
  EXPECT_EQ(snes->missed_irq_count, 1u);
  EXPECT_EQ(snes->missed_line, 5);
  EXPECT_EQ(snes->missed_lateness, 100);
  // The same line and point are counted once.
  snes_sync_master_clock(snes, 5 * kLine + 300);
  EXPECT_EQ(snes->missed_irq_count, 1u);
  EXPECT_EQ(snes->irq_pending, 0);
}

TEST_F(BeamTest, FrameWithoutIrqIsCounted) {
  snes_writeReg(snes, 0x4209, 0x07);
  snes_writeReg(snes, 0x420A, 0x01);  // VTIME 263: never reached
  snes_writeReg(snes, 0x4200, 0x20);
  snes_sync_master_clock(snes, 262 * kLine);
  EXPECT_EQ(snes->frames_without_irq, 1u);
  EXPECT_EQ(snes->last_noirq_vtime, 263);
}

TEST_F(BeamTest, UntilIrqOnVtimeLineAnswersNextFrame) {
  snes_writeReg(snes, 0x4209, 10);
  snes_writeReg(snes, 0x420A, 0);
  snes_sync_master_clock(snes, 10 * kLine + 100);
  snes_writeReg(snes, 0x4200, 0x20);
  EXPECT_EQ(snes_master_clocks_until_irq(snes), 262 * kLine - 100);
  uint64_t at = 0;
  ASSERT_TRUE(snes_next_irq_master(snes, 5000, &at));
  EXPECT_EQ(at, 5000 + 262 * kLine - 100);
  snes->irq_pending = 1;
  EXPECT_EQ(snes_master_clocks_until_irq(snes), 0u);
}

TEST_F(BeamTest, UntilIrqWithHTimerOnlyIgnoresVtime) {
  snes_writeReg(snes, 0x4207, 20);
  snes_writeReg(snes, 0x4208, 0);
  snes_writeReg(snes, 0x4200, 0x10);  // VTIME stays $1FF from reset
  EXPECT_EQ(snes_master_clocks_until_irq(snes), 80u);
}

TEST_F(BeamTest, SyncToEarlierTargetOnlySetsTheClock) {
  snes_sync_master_clock(snes, 5000);
  const uint16_t h = snes->h, v = snes->v;
  snes_sync_master_clock(snes, 3000);
  EXPECT_EQ(snes->master_clock, 3000u);
  EXPECT_EQ(snes->h, h);
  EXPECT_EQ(snes->v, v);
}

uint64_t g_hook_clocks;
int g_hook_calls;
void record_charge(Snes *, uint64_t clocks) {
  g_hook_clocks += clocks;
  g_hook_calls++;
}

TEST_F(BeamTest, HeldBeamIgnoresSyncButChargesReachTheHook) {
  snes_beam_hold(1);
  snes_sync_master_clock(snes, 5000);
  EXPECT_EQ(snes->master_clock, 0u);
  snes_charge_dma_slot(snes, 8);
  EXPECT_EQ(snes->master_clock, 0u);
  g_hook_clocks = 0;
  g_hook_calls = 0;
  snes_set_master_clock_charge_hook(record_charge);
  snes_charge_dma_slot(snes, 8);
  snes_charge_dma_slot(snes, 0);
  EXPECT_EQ(g_hook_clocks, 8u);
  EXPECT_EQ(g_hook_calls, 1);
}

TEST_F(BeamTest, ChargeWithoutHookMovesTheBeam) {
  const uint64_t before = g_snes_dma_charged;
  snes_charge_dma_slot(snes, 24);
  EXPECT_EQ(snes->master_clock, 24u);
  EXPECT_EQ(snes->h, 24);
  EXPECT_EQ(g_snes_dma_charged - before, 24u);
}

TEST_F(BeamTest, BeamAtClockLooksBothWays) {
  ScopedEnv env{{"KESTRUNE_SHORT_LINE", "1"}};
  snes_sync_master_clock(snes, 10 * kLine + 5);
  int64_t h;
  int32_t line;
  uint8_t is_short;
  snes_beam_at_clock(snes, snes->master_clock + kLine, &h, &line, &is_short);
  EXPECT_EQ(line, 11);
  EXPECT_EQ(h, 5);
  snes_beam_at_clock(snes, snes->master_clock - 10, &h, &line, nullptr);
  EXPECT_EQ(line, 9);
  EXPECT_EQ(h, int64_t(kLine) - 5);
  // Line 240 of the next (odd) field is short.
  snes_beam_at_clock(snes, 262 * kLine + 240 * kLine + 3, &h, &line, &is_short);
  EXPECT_EQ(line, 240);
  EXPECT_EQ(h, 3);
  EXPECT_EQ(is_short, 1);
  // Ten frame pairs later the position repeats.
  snes_beam_at_clock(snes, snes->master_clock + 10 * (2 * 262 * kLine - 4), &h, &line, nullptr);
  EXPECT_EQ(line, 10);
  EXPECT_EQ(h, 5);
  EXPECT_EQ(snes->v, 10);  // nothing moved
}

struct LatchCase {
  uint32_t h;
  uint16_t dot;
};

class LatchTest : public BeamTest, public ::testing::WithParamInterface<LatchCase> {};

TEST_P(LatchTest, DotForInLineClock) {
  snes_sync_master_clock(snes, 20 * kLine);
  g_cpu.master = snes->master_clock + GetParam().h;
  uint16_t dot = 0xFFFF, line = 0xFFFF;
  snes_latch_position(&dot, &line);
  EXPECT_EQ(dot, GetParam().dot);
  EXPECT_EQ(line, 20);
}

// Dots are 4 clocks except the two long dots around in-line clock 1,300.
INSTANTIATE_TEST_SUITE_P(Beam, LatchTest,
                         ::testing::Values(LatchCase{3, 0}, LatchCase{4, 1}, LatchCase{1292, 323},
                                           LatchCase{1293, 322}, LatchCase{1310, 327}, LatchCase{1311, 326},
                                           LatchCase{1363, 339}));

TEST_F(BeamTest, WrioFallingEdgeLatchesPpuCounters) {
  snes_sync_master_clock(snes, 7 * kLine + 400);
  g_cpu.master = snes->master_clock;
  snes_writeReg(snes, 0x4201, 0x00);  // 1 -> 0 after reset
  EXPECT_EQ(ppu_read(snes->ppu, 0x3F) & 0x40, 0x40u);
  EXPECT_EQ(ppu_read(snes->ppu, 0x3C), 100u);
  EXPECT_EQ(ppu_read(snes->ppu, 0x3C) & 1, 0u);  // bit 8; bits 7-1 are PPU2's latch
  EXPECT_EQ(ppu_read(snes->ppu, 0x3D), 7u);
  // No edge while the latch is already 0.
  snes_writeReg(snes, 0x4201, 0x00);
  EXPECT_EQ(ppu_read(snes->ppu, 0x3F) & 0x40, 0u);
}

TEST_F(BeamTest, NextRefreshAtLineOffset538) {
  EXPECT_EQ(snes_next_refresh(snes, 0), 538u);
  EXPECT_EQ(snes_next_refresh(snes, 537), 538u);
  EXPECT_EQ(snes_next_refresh(snes, 538), 1360u + 538u);  // next line start 1364 rounded down to 8
  EXPECT_EQ(snes_next_refresh(snes, 1363), 1360u + 538u);
}

TEST_F(BeamTest, AutoJoypadBusyForItsDuration) {
  snes_writeReg(snes, 0x4200, 0x01);
  snes->paced_read = 1;  // no polling nudge
  snes_sync_master_clock(snes, 225 * kLine);
  EXPECT_EQ(snes_readReg(snes, 0x4212) & 0x81, 0x80);  // starts with the step that leaves H = 0
  snes_sync_master_clock(snes, 225 * kLine + 1);
  EXPECT_EQ(snes_readReg(snes, 0x4212) & 0x81, 0x81);
  snes_sync_master_clock(snes, 225 * kLine + 4224);
  EXPECT_EQ(snes_readReg(snes, 0x4212) & 0x01, 0x00);
  // Writing 0 to the enable stops a running read.
  snes_sync_master_clock(snes, 262 * kLine + 225 * kLine + 10);
  ASSERT_NE(snes->auto_joypad_timer, 0);
  snes_writeReg(snes, 0x4200, 0x00);
  EXPECT_EQ(snes->auto_joypad_timer, 0);
}

TEST_F(BeamTest, HvbjoyPollingNudgesTheBeam) {
  snes_sync_master_clock(snes, 950);
  EXPECT_EQ(snes_readReg(snes, 0x4212), 0x00);  // beam moves to 1014
  EXPECT_EQ(snes->h, 1014);
  EXPECT_EQ(snes_readReg(snes, 0x4212), 0x40);  // 1078: hblank
  EXPECT_EQ(snes->master_clock, 950u);           // the clock did not move
  snes->paced_read = 1;
  EXPECT_EQ(snes_readReg(snes, 0x4212), 0x40);
  EXPECT_EQ(snes->h, 1078);
}

TEST_F(BeamTest, HvbjoyExactReadsTheBeamAtTheAccess) {
  ScopedEnv env{{"KESTRUNE_HBLANK_EXACT", "1"}, {"KESTRUNE_HVBJOY_EXACT", "1"}};
  snes->paced_read = 1;
  snes_writeReg(snes, 0x4200, 0x01);
  // The access is placed 20 clocks after the CPU clock.
  g_cpu.master = 1070;
  EXPECT_EQ(snes_readReg(snes, 0x4212), 0x00);  // h = 1090
  g_cpu.master = 1080;
  EXPECT_EQ(snes_readReg(snes, 0x4212), 0x40);  // h = 1100
  g_cpu.master = 1345;
  EXPECT_EQ(snes_readReg(snes, 0x4212), 0x40);  // h = 1 of line 1
  g_cpu.master = 1350;
  EXPECT_EQ(snes_readReg(snes, 0x4212), 0x00);  // h = 6 of line 1
  // Vblank and the auto-joypad window of line 225.
  snes_sync_master_clock(snes, 225 * kLine);
  const uint64_t start = 225 * kLine;
  const uint64_t s = start + ((125 - start % 256) + 256) % 256;
  g_cpu.master = s + 3 - 20;
  EXPECT_EQ(snes_readReg(snes, 0x4212) & 0x81, 0x81);
  g_cpu.master = s + 2 - 20;
  EXPECT_EQ(snes_readReg(snes, 0x4212) & 0x81, 0x80);
  g_cpu.master = s + 4355 - 20;
  EXPECT_EQ(snes_readReg(snes, 0x4212) & 0x81, 0x80);
}

TEST_F(BeamTest, CatchupApuRunsAtMost10000Cycles) {
  const uint64_t before = snes->apu->spcCycle;
  snes->apu_owed = 25000.7;
  snes_catchupApu(snes);
  EXPECT_EQ(snes->apu->spcCycle - before, 10000u);
  EXPECT_EQ(snes->apu_owed, 0.0);
  snes->apu_owed = 12.9;
  snes_catchupApu(snes);
  EXPECT_EQ(snes->apu->spcCycle - before, 10012u);
  EXPECT_NEAR(snes->apu_owed, 0.9, 1e-9);
}

// The general walk of one synchronisation (no charge hook, so HDMA time
// moves the target on): the oracle for the one-step cases that
// synchronisation takes on its own.
void walk_to(Snes *s, uint64_t target) {
  while (target > s->master_clock) {
    const uint64_t step = target - s->master_clock;
    uint64_t hdma = 0;
    const uint32_t consumed = snes_advance_beam(s, uint32_t(step), true, &hdma);
    s->master_clock += consumed;
    target += hdma;
    if (consumed < step) break;
  }
}

// HDMA channel 0 on a table in work RAM to an unused B-bus address, so that
// each HDMA point the beam passes shows in the time it takes: repeat entries
// that transfer on every line, or (`table_ends`) eight lines with one
// transfer and then the end, after which the frame's HDMA points do nothing
// until the next frame starts the table again (or a $420C write starts it on
// the next line). `hdmaen` goes to $420C.
void program_hdma_table(Snes *m, bool table_ends, uint8_t hdmaen) {
  std::memset(m->ram + 0x100, 0xFF, 0x400);
  if (table_ends) {
    const uint8_t table[] = {0x08, 0x11, 0x00};
    std::memcpy(m->ram + 0x100, table, sizeof table);
  }
  // Through the bus: the register path takes only $4200-$421F.
  const uint8_t channel[] = {0x00, 0xFF, 0x00, 0x01, 0x7E};
  for (uint16_t k = 0; k < sizeof channel; k++) snes_write(m, uint16_t(0x4300 + k), channel[k]);
  snes_writeReg(m, 0x420C, hdmaen);
}

struct WalkCase {
  const char *what;
  uint8_t nmitimen;  // $4200: bit 0 auto-joypad, bit 4 H-IRQ, bit 5 V-IRQ
  uint16_t htime, vtime;
  bool short_line;
  bool rewrites = false;  // the settings change as the beam runs
  bool table_ends = false;  // the HDMA table ends a few lines into the frame
};

class BeamWalkTest : public BeamTest, public ::testing::WithParamInterface<WalkCase> {};

// Many short synchronisations (as the bridge makes after every instruction)
// leave the beam, the IRQ and miss bookkeeping and the auto-joypad timer
// exactly where the general walk leaves a second machine fed the same targets.
TEST_P(BeamWalkTest, ShortSynchronisationsMatchTheWalk) {
  const WalkCase &c = GetParam();
  ScopedEnv env{{"KESTRUNE_SHORT_LINE", c.short_line ? "1" : "0"}};
  std::vector<uint8_t> ram2(kSnesWramSize, 0);
  Snes *oracle = snes_init(ram2.data());
  ASSERT_NE(oracle, nullptr);
  snes_reset(oracle, true);
  snes_reset(snes, true);
  for (Snes *m : {snes, oracle}) {
    snes_set_hdma_beam_enabled(m, false);
    snes_writeReg(m, 0x4207, uint8_t(c.htime));
    snes_writeReg(m, 0x4208, uint8_t(c.htime >> 8));
    snes_writeReg(m, 0x4209, uint8_t(c.vtime));
    snes_writeReg(m, 0x420A, uint8_t(c.vtime >> 8));
    snes_writeReg(m, 0x4200, c.nmitimen);
    if (c.rewrites) {
      program_hdma_table(m, c.table_ends, 0x01);
    }
  }
  uint32_t lcg = 12345;
  for (int i = 0; i < 60000; i++) {
    lcg = lcg * 1103515245u + 12345u;
    uint64_t d = (lcg >> 16) % 48;  // mostly instruction-sized steps, some zero
    if ((lcg & 0xFF) == 7) d = 1500 + (lcg >> 20) % 3000;  // now and then a long one
    const uint64_t target = snes->master_clock + d;
    snes_sync_master_clock(snes, target);
    walk_to(oracle, target);
    ASSERT_EQ(snes->master_clock, oracle->master_clock) << c.what << " step " << i;
    ASSERT_EQ(snes->h, oracle->h) << c.what << " step " << i;
    ASSERT_EQ(snes->v, oracle->v) << c.what << " step " << i;
    ASSERT_EQ(snes->field, oracle->field) << c.what << " step " << i;
    ASSERT_EQ(snes->in_vblank, oracle->in_vblank) << c.what << " step " << i;
    ASSERT_EQ(snes->irq_pending, oracle->irq_pending) << c.what << " step " << i;
    ASSERT_EQ(snes->irq_count, oracle->irq_count) << c.what << " step " << i;
    ASSERT_EQ(snes->missed_irq_count, oracle->missed_irq_count) << c.what << " step " << i;
    ASSERT_EQ(snes->last_missed_key, oracle->last_missed_key) << c.what << " step " << i;
    ASSERT_EQ(snes->auto_joypad_timer, oracle->auto_joypad_timer) << c.what << " step " << i;
    ASSERT_EQ(snes->beam_nmi_flag, oracle->beam_nmi_flag) << c.what << " step " << i;
    // The CPU takes every IRQ a little later.
    if (snes->irq_pending && (lcg & 3) == 0) snes->irq_pending = oracle->irq_pending = 0;
    // Now and then the game moves the IRQ point, switches the IRQ, turns its
    // HDMA channel on or off, or the HDMA beam is switched, and the next short
    // steps must see it at once.
    if (c.rewrites && (lcg >> 24) % 61 == 0) {
      const uint16_t htime = uint16_t((lcg >> 3) % 341), vtime = uint16_t((lcg >> 5) % 262);
      const uint8_t nmitimen = uint8_t(c.nmitimen ^ ((lcg >> 12) & 0x30));
      const bool hdma = (lcg >> 14) & 1;
      for (Snes *m : {snes, oracle}) {
        switch ((lcg >> 9) % 5) {
          case 0:
            snes_writeReg(m, 0x4207, uint8_t(htime));
            snes_writeReg(m, 0x4208, uint8_t(htime >> 8));
            break;
          case 1:
            snes_writeReg(m, 0x4209, uint8_t(vtime));
            snes_writeReg(m, 0x420A, uint8_t(vtime >> 8));
            break;
          case 2: snes_writeReg(m, 0x4200, nmitimen); break;
          case 3: snes_writeReg(m, 0x420C, hdma ? 0x01 : 0x00); break;
          default: snes_set_hdma_beam_enabled(m, hdma); break;
        }
      }
    }
  }
  EXPECT_GT(snes->v + 262u * snes->field, 0u);
  snes_free(oracle);
}

INSTANTIATE_TEST_SUITE_P(Beam, BeamWalkTest,
                         ::testing::Values(WalkCase{"no IRQ, auto-joypad", 0x01, 0, 0, true},
                                           WalkCase{"H-IRQ at 400", 0x10, 100, 0, false},
                                           WalkCase{"H and V IRQ", 0x31, 200, 5, true},
                                           WalkCase{"V-IRQ at line 100", 0x20, 0, 100, false},
                                           WalkCase{"H-IRQ past the short line", 0x10, 339, 0, true},
                                           WalkCase{"settings rewritten, H-IRQ", 0x11, 100, 0, false, true},
                                           WalkCase{"settings rewritten, H and V", 0x31, 250, 30, true, true},
                                           WalkCase{"HDMA table ends, H-IRQ", 0x11, 300, 0, false, true, true}));

// Where a step of the beam meets HDMA that takes time (the skip's single
// steps ask before they take one): the answer must be whether the beam's own
// step then charges HDMA clocks, for steps that end just before, at and past
// a line's HDMA point and the last line's end, with the table running, the
// table ended, and no channel on.
TEST_F(BeamTest, AStepMeetsHdmaExactlyWhereTheBeamChargesIt) {
  struct Setup {
    const char *what;
    uint8_t hdmaen;
    bool table_ends;
  };
  const Setup setups[] = {{"table running", 0x01, false}, {"table ended", 0x01, true}, {"no channel", 0x00, false}};
  struct Place {
    uint32_t line;
    int32_t from_end;  // h as clocks before the line's HDMA point (lines 0-224) or its end (line 261)
  };
  const Place places[] = {{20, 30}, {20, 12}, {20, 1}, {20, 0}, {20, -8}, {261, 30}, {261, 12}, {261, 1}};
  int met = 0, not_met = 0;
  for (const Setup &setup : setups) {
    for (const Place &place : places) {
      for (uint64_t clocks : {6, 8, 12, 30}) {
        SCOPED_TRACE(std::string(setup.what) + ", line " + std::to_string(place.line) + ", " +
                     std::to_string(place.from_end) + " before, step " + std::to_string(clocks));
        snes_reset(snes, true);
        snes_set_hdma_beam_enabled(snes, true);
        program_hdma_table(snes, setup.table_ends, setup.hdmaen);
        // On into the next frame, so that the frame's set-up has started the table.
        snes_advance_master_cycles(snes, uint32_t(snes_master_clocks_until_line(snes, 100)));
        snes_advance_master_cycles(snes, uint32_t(snes_master_clocks_until_line(snes, 0)));
        const uint32_t point = place.line == 261 ? snes_line_clocks(snes, 261, snes->field) : 1104;
        snes_advance_master_cycles(snes, uint32_t(snes_master_clocks_until_line(snes, place.line)));
        snes_advance_master_cycles(snes, uint32_t(int32_t(point) - place.from_end));
        ASSERT_EQ(snes->v, place.line);
        const bool meets = snes_step_meets_hdma(snes, clocks);
        uint64_t hdma = 0;
        (void)snes_advance_beam(snes, uint32_t(clocks), true, &hdma);
        EXPECT_EQ(meets, hdma > 0);
        (meets ? met : not_met)++;
      }
    }
  }
  EXPECT_GT(met, 10);
  EXPECT_GT(not_met, 10);
}

}  // namespace
}  // namespace machinetest
