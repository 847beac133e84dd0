// How far the APU runs for a span of master clocks under each pacing.
// Master-clock pacing maps 21,477,270 master clocks onto 1,025,280 SPC
// cycles (one second each); the bridge's catch-up, which serves guest-clock
// pacing, gives 17,088 SPC cycles to every frame of 357,368 master clocks.
// The two rates differ by about 0.16 %, so each span below tells them apart.
#include <gtest/gtest.h>

#include "runtime/bridge/bridge_bus.h"
#include "runtime/regio/regio.h"
#include "runtime/regio/regio_internal.h"
#include "runtime/rtl/rtl.h"
#include "snes/apu/apu.h"
#include "snes/machine/machine_fixture.h"

namespace machinetest {
namespace {

class ApuClock : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    RtlApuUseMasterClock(false, 0);
    g_apu_frame_time_valid = false;
    g_extended_frame_timing = false;
    snes_frame_counter = 0;
    rtl_apu_set_spc_offset(0);
    bridge_apu_pending_set(0);
    // Register reads of earlier tests in the process count toward the
    // guest clock's catch-up estimate: none of them is owed here.
    g_apu_last_sync_cycles = g_apu_pace_cycles_estimate;
  }
  void TearDown() override {
    RtlApuUseMasterClock(false, 0);
    bridge_apu_pending_set(0);
    MachineTest::TearDown();
  }
  Apu *apu() { return snes->apu; }
};

// A port read brings the APU through the SPC cycle of the CPU's master
// clock, so the counter stands one past it, or up to 16 cycles short when
// the SPC's next instruction would touch a port after that cycle.
TEST_F(ApuClock, MasterClockPacingRunsOneSpcSecondPerMasterSecond) {
  RtlApuUseMasterClock(true, 0);
  const struct {
    uint64_t master;
    uint64_t spc;  // floor(master x 1,025,280 / 21,477,270)
  } cases[] = {
      {357368, 17060},      // a frame: 28 fewer than the guest clock's 17,088
      {21477270, 1025280},  // a second
      {2 * 21477270 + 21477270 / 2, 2 * 1025280 + 512640},
  };
  for (const auto &c : cases) {
    g_cpu.master = c.master;
    snes_sync_master_clock(snes, c.master);
    EXPECT_EQ(rtl_apu_read_last(), c.spc) << c.master;
    ReadReg(0x2140);
    EXPECT_LE(apu()->spcCycle, c.spc + 1) << c.master;
    EXPECT_GT(apu()->spcCycle + 16, c.spc + 1) << c.master;
  }
}

// The bridge's flush turns pending master clocks into owed SPC cycles and
// spends the whole ones; the fraction waits for the next flush.
TEST_F(ApuClock, BridgeCatchUpRunsTheGuestClocksShareOfAFrame) {
  const struct {
    uint64_t pending;
    uint64_t spc_after;  // running total: floor(sum x 17,088 / 357,368)
  } spans[] = {
      {178684, 8544},          // half a frame (master-clock rate: 8,530)
      {100000, 8544 + 4781},   // 4,781.63
      {100000, 8544 + 9563},   // 9,563.25 in all: the fractions add up
      {178684, 8544 + 9563 + 8544},
  };
  const uint64_t start = apu()->spcCycle;
  for (const auto &s : spans) {
    bridge_apu_pending_set(s.pending);
    bridge_apu_flush(&g_cpu);
    EXPECT_EQ(bridge_apu_pending(), 0u);
    EXPECT_EQ(apu()->spcCycle - start, s.spc_after) << s.pending;
  }
}

}  // namespace
}  // namespace machinetest
