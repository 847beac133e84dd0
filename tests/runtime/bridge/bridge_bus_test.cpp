// The bridge's bus: per-access timing inside a step, the epochs by address,
// the dynamic-value cache, APU flushing before port accesses and its
// conversion, the register copy, the replay guard and the history rings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <vector>
#include <string>

#include "bridge_bus_fixture.h"
#include "runtime/bridge/hooks.h"
#include "runtime/bus/write_log.h"
#include "snes/apu/apu.h"
#include "snes/dma/dma.h"
#include "runtime/switches/switches.h"

namespace {

using bridgetest::BridgeMachine;

// Sends reads, writes and time charges through the bridge's bus, then checks what they leave in
// memory, in the shared counters and in the sound unit. The epochs, ring totals and catch-up
// statistics are running counts that outlive a test, so a check takes a snapshot, acts, and
// compares the difference. The BridgeBus tests need the loaded cart and machine of their fixture,
// while the register, ring and exclusion tests call the bridge directly. Switches are cached, so a
// test that changes the environment must reload them before the change counts, and again when it
// is done.
struct Epochs {
  uint64_t vol, cont, live, dyn, write;
};
// Copies the five live counters in one go, so a snapshot taken before an access can be compared
// with one taken after it. The order of the values must match the order of the fields in Epochs.
Epochs epochs() {
  return {bridge_volatile_read_epoch(), bridge_continuous_read_epoch(), bridge_idle_live_epoch(),
          bridge_dynamic_progress_epoch(), g_interp_bridge_write_epoch};
}

class BridgeBus : public BridgeMachine {
 protected:
  // The base set-up runs first, then the 64 KB LoROM cart goes in. The idle-poll flag is a global
  // that outlives a test, and a leftover true would keep the idle-live epoch still in tests that
  // expect it to move.
  void SetUp() override {
    BridgeMachine::SetUp();
    load_cart(kCartLoRom, 0x10000);
    s_idle_poll_now = false;
  }
};

// Each row gives how far one byte read must move the volatile and the continuous epoch. The two
// are independent: a PPU status read moves both, SRAM just the volatile one, low work RAM just the
// continuous one, and ROM neither.
TEST_F(BridgeBus, ReadEpochsByAddress) {
  struct Case {
    uint32_t a;
    int vol, cont;
    const char *what;
  } cases[] = {
      {0x000010, 0, 1, "low work RAM of a system bank"},
      {0x801FFF, 0, 1, "low work RAM mirror"},
      {0x7E0010, 0, 0, "work RAM bank without S-DD1"},
      {0x808000, 0, 0, "ROM"},
      {0x008123, 0, 0, "ROM in bank 0"},
      {0x002100, 1, 0, "PPU write-only register"},
      {0x002137, 1, 1, "PPU read register"},
      {0x00213F, 1, 1, "PPU status"},
      {0x004212, 1, 1, "HVBJOY"},
      {0x004016, 1, 1, "joypad serial"},
      {0x004218, 1, 0, "auto-joypad result"},
      {0x003000, 1, 1, "coprocessor window"},
      {0x006000, 1, 0, "expansion area"},
      {0x700000, 1, 0, "SRAM (not ROM)"},
  };
  for (const Case &c : cases) {
    const Epochs before = epochs();
    bridge_bus_read(&g_cpu, c.a);
    const Epochs after = epochs();
    EXPECT_EQ(after.vol - before.vol, uint64_t(c.vol)) << c.what;
    EXPECT_EQ(after.cont - before.cont, uint64_t(c.cont)) << c.what;
    // With the idle-poll flag off, the idle-live epoch moves in step with the continuous one, so
    // the same column serves for both.
    EXPECT_EQ(after.live - before.live, uint64_t(c.cont)) << c.what;
    EXPECT_EQ(after.write, before.write) << c.what;
  }
}

// Reads the address that leaves the continuous epoch alone on a LoROM cart, so the cart type is
// the sole difference between the two results.
TEST_F(BridgeBus, SuperDd1CountsWorkRamBanksAsContinuous) {
  snes->cart->type = kCartSdd1;
  const Epochs before = epochs();
  bridge_bus_read(&g_cpu, 0x7E0010);
  EXPECT_EQ(epochs().cont, before.cont + 1);
  snes->cart->type = kCartLoRom;
}

TEST_F(BridgeBus, IdlePollReadsLeaveTheIdleLiveEpoch) {
  s_idle_poll_now = true;
  const Epochs before = epochs();
  bridge_bus_read(&g_cpu, 0x000010);
  // The flag is cleared before the checks, so no later access runs as an idle poll even if a check
  // fails.
  s_idle_poll_now = false;
  EXPECT_EQ(epochs().cont, before.cont + 1);
  EXPECT_EQ(epochs().live, before.live);
}

// Progress is counted by comparing a read value with the one remembered for the same address. The
// first read counts as a change, a repeat of the same value does not, and a new value counts once.
TEST_F(BridgeBus, DynamicProgressOnlyWhenAValueChanges) {
  ram_[0x10] = 5;
  const uint64_t d0 = bridge_dynamic_progress_epoch();
  bridge_bus_read(&g_cpu, 0x000010);
  EXPECT_EQ(bridge_dynamic_progress_epoch(), d0 + 1);  // first sight
  bridge_bus_read(&g_cpu, 0x800010);                   // another address: its own record
  bridge_bus_read(&g_cpu, 0x000010);
  // Sampled after both earlier reads, so the next check covers nothing but a repeated read of an
  // unchanged byte.
  const uint64_t d1 = bridge_dynamic_progress_epoch();
  bridge_bus_read(&g_cpu, 0x000010);
  EXPECT_EQ(bridge_dynamic_progress_epoch(), d1);
  // The byte is changed behind the bus's back. The cache therefore notices the new value at the
  // read itself, with no bus write to announce it.
  ram_[0x10] = 6;
  bridge_bus_read(&g_cpu, 0x000010);
  EXPECT_EQ(bridge_dynamic_progress_epoch(), d1 + 1);
  bridge_bus_read(&g_cpu, 0x808000);  // ROM: not cached
  EXPECT_EQ(bridge_dynamic_progress_epoch(), d1 + 1);
}

// Two byte writes make two epoch steps. The second goes through the low work RAM mirror of bank
// $00 and lands in the same array as a write to bank $7E, at offset $20.
TEST_F(BridgeBus, WritesBumpTheWriteEpochAndReachMemory) {
  const uint64_t w = g_interp_bridge_write_epoch;
  bridge_bus_write(&g_cpu, 0x7E1234, 0xAB);
  bridge_bus_write(&g_cpu, 0x000020, 0xCD);
  EXPECT_EQ(g_interp_bridge_write_epoch, w + 2);
  EXPECT_EQ(ram_[0x1234], 0xAB);
  EXPECT_EQ(ram_[0x20], 0xCD);
}

// The lead of an access is the number of clocks the step had used before that access, plus 2. The
// second argument is the fallback, returned when timing is off or the address does not match.
TEST_F(BridgeBus, StepTimingAndAccessLeads) {
  bridge_bus_read(&g_cpu, 0x000010);  // timing off: nothing recorded
  EXPECT_EQ(interp_bridge_access_lead(0x0010, 99), 99u);
  bridge_bus_step_begin();
  bridge_bus_read(&g_cpu, 0x808000);  // 8 clocks (slow ROM)
  bridge_bus_read(&g_cpu, 0x004016);  // 12 clocks
  EXPECT_EQ(bridge_bus_step_accesses(), 2u);
  EXPECT_EQ(bridge_bus_step_master(), 20u);
  EXPECT_EQ(interp_bridge_access_lead(0x4016, 99), 10u);  // 20 - 12 + 2
  // $4017 has not been accessed, but it follows the latest access at $4016, so it is timed as the
  // next one: all 20 clocks so far, plus 2. $4018 is two further on and gets the fallback.
  EXPECT_EQ(interp_bridge_access_lead(0x4017, 99), 22u);  // 20 + 2
  EXPECT_EQ(interp_bridge_access_lead(0x4018, 99), 99u);
  bridge_bus_write(&g_cpu, 0x002100, 0x80);  // 6 clocks
  EXPECT_EQ(bridge_bus_step_master(), 26u);
  // The write began after 20 of the 26 clocks, so its lead is 26 - 6 + 2 = 22.
  EXPECT_EQ(interp_bridge_access_lead(0x2100, 99), 22u);
  bridge_bus_step_end();
  EXPECT_EQ(interp_bridge_access_lead(0x2100, 99), 99u);
}

// A handled word read is timed as two accesses but moves an epoch by one at most. When the
// function returns false, the pair lies outside what it handles.
TEST_F(BridgeBus, WordReadsHandledOnlyInTheRegisterWindow) {
  uint16_t v = 0;
  bridge_bus_step_begin();
  const Epochs before = epochs();
  EXPECT_TRUE(bridge_bus_read_word(&g_cpu, 0x004218, 0x004219, &v));
  EXPECT_EQ(bridge_bus_step_accesses(), 2u);
  EXPECT_EQ(bridge_bus_step_master(), 12u);              // two fast accesses
  EXPECT_EQ(interp_bridge_access_lead(0x4218, 0), 2u);  // 12 - 12 + 2
  EXPECT_EQ(interp_bridge_access_lead(0x4219, 0), 8u);  // 12 - 6 + 2
  EXPECT_EQ(epochs().vol, before.vol + 1);
  EXPECT_EQ(epochs().cont, before.cont);
  bridge_bus_step_end();
  // Continuous word: once, and the idle-live epoch stays.
  const Epochs b2 = epochs();
  // $4212 makes the pair continuous. A byte read would move the idle-live epoch as well here,
  // since the idle-poll flag is off, but the word path leaves it alone.
  EXPECT_TRUE(bridge_bus_read_word(&g_cpu, 0x004211, 0x004212, &v));
  EXPECT_EQ(epochs().cont, b2.cont + 1);
  EXPECT_EQ(epochs().live, b2.live);
  // The declined pairs are work RAM, a pair straddling each end of the window ($1FFF/$2000 and
  // $5FFF/$6000), a pair whose high address does not follow the low one, a bank without registers,
  // and ROM.
  struct {
    uint32_t lo, hi;
  } declined[] = {{0x7E2000, 0x7E2001}, {0x001FFF, 0x002000}, {0x005FFF, 0x006000},
                  {0x004218, 0x004218}, {0x404218, 0x404219}, {0x808000, 0x808001}};
  for (auto d : declined) EXPECT_FALSE(bridge_bus_read_word(&g_cpu, d.lo, d.hi, &v)) << std::hex << d.lo;
}

TEST_F(BridgeBus, WordWritesDeclineHighFirstAndOutsideTheWindow) {
  const uint64_t w = g_interp_bridge_write_epoch;
  EXPECT_FALSE(bridge_bus_write_word(&g_cpu, 0x004202, 0x004203, 0x1234, true));
  EXPECT_FALSE(bridge_bus_write_word(&g_cpu, 0x7E2000, 0x7E2001, 0x1234, false));
  EXPECT_FALSE(bridge_bus_write_word(&g_cpu, 0x000010, 0x000011, 0x1234, false));
  // The three declined writes must leave the epoch untouched, which shows that a refusal comes
  // before the write is counted.
  EXPECT_EQ(g_interp_bridge_write_epoch, w);
  // The low byte 4 goes to $4202 and the high byte 3 to $4203. Writing $4203 starts the
  // multiplication, so the low byte has to arrive first. The whole word counts as one write in the
  // epoch.
  EXPECT_TRUE(bridge_bus_write_word(&g_cpu, 0x004202, 0x004203, 0x0304, false));
  EXPECT_EQ(g_interp_bridge_write_epoch, w + 1);
  EXPECT_EQ(snes->product, 12);  // 4 x 3 through the multiplier
}

// ---- APU ----

TEST_F(BridgeBus, ApuIsFlushedBeforePortAccessesOnly) {
  // The lambdas capture nothing, so they convert to plain function pointers and reach the machine
  // through g_cpu. The rows cover both sides of the port range: $217F is its last mirror, $2180
  // lies just past it, and bank $40 has no registers at $2140.
  struct {
    const char *what;
    void (*access)();
    bool flushes;
  } cases[] = {
      {"read $2140", [] { bridge_bus_read(&g_cpu, 0x002140); }, true},
      {"read $217F mirror", [] { bridge_bus_read(&g_cpu, 0x80217F); }, true},
      {"write $2141", [] { bridge_bus_write(&g_cpu, 0x002141, 1); }, true},
      {"word read $2140", [] {
         uint16_t v;
         bridge_bus_read_word(&g_cpu, 0x002140, 0x002141, &v);
       }, true},
      {"word write $2142", [] { bridge_bus_write_word(&g_cpu, 0x002142, 0x002143, 0, false); }, true},
      {"read $2180", [] { bridge_bus_read(&g_cpu, 0x002180); }, false},
      {"read $213F", [] { bridge_bus_read(&g_cpu, 0x00213F); }, false},
      {"read $40:2140", [] { bridge_bus_read(&g_cpu, 0x402140); }, false},
  };
  for (auto &c : cases) {
    // Every row starts from the same 500 pending clocks, so a result of 0 means a flush and 500
    // means the access neither flushed nor added time.
    bridge_apu_pending_set(500);
    c.access();
    EXPECT_EQ(bridge_apu_pending(), c.flushes ? 0u : 500u) << c.what;
  }
}

TEST_F(BridgeBus, FlushConvertsAtTheBridgesOwnRate) {
  uint64_t calls0 = 0, cycles0 = 0, calls1 = 0, cycles1 = 0;
  // The bridge's rate is 1,025,280 SPC cycles per 21,442,080 master clocks
  // (2,136 / 44,671): 178,684 pending clocks run exactly 8,544 cycles, where
  // the register path's mapping at 21,477,270 Hz would give 8,530.
  snes->apu_owed = 0;
  // These totals are cumulative, so each flush is measured as a difference between two samples.
  // The pending clocks are four times 44,671, which gives exactly 4 x 2,136 = 8,544 cycles and
  // leaves no fraction in apu_owed.
  snes_catchup_stats(&calls0, &cycles0);
  bridge_apu_pending_set(178684);
  bridge_apu_flush(&g_cpu);
  snes_catchup_stats(&calls1, &cycles1);
  EXPECT_EQ(cycles1 - cycles0, 8544u);
  EXPECT_NEAR(snes->apu_owed, 0.0, 1e-6);
  // Fractions carry over: two flushes of 100,000 clocks (4,781.25 cycles
  // each) run 4,781 then 4,782 cycles, not 4,781 twice.
  for (uint64_t want : {4781u, 4782u}) {
    snes_catchup_stats(&calls0, &cycles0);
    bridge_apu_pending_set(100000);
    bridge_apu_flush(&g_cpu);
    snes_catchup_stats(&calls1, &cycles1);
    // At this rate 100,000 clocks are 4,781.6257 cycles. The first flush runs 4,781 and keeps
    // 0.6257; the second reaches 4,782.2513, runs 4,782 and keeps 0.2513.
    EXPECT_EQ(cycles1 - cycles0, want);
  }
  // The fraction left by the loop must go, or it would be added to the remainder checked below.
  snes->apu_owed = 0;
  snes_catchup_stats(&calls0, &cycles0);
  bridge_apu_pending_set(200000);  // 9,563.2513 SPC cycles at 0.0478162566318193
  // A recognisable clock value, so the check on g_apu_last_sync_master proves that the flush
  // recorded the time it caught up to.
  g_cpu.master = 777;
  bridge_apu_flush(&g_cpu);
  snes_catchup_stats(&calls1, &cycles1);
  EXPECT_EQ(bridge_apu_pending(), 0u);
  EXPECT_GE(calls1, calls0 + 1);
  EXPECT_EQ(cycles1 - cycles0, 9563u);
  EXPECT_NEAR(snes->apu_owed, 200000 * 0.0478162566318193 - 9563, 1e-6);
  EXPECT_EQ(g_apu_last_sync_master, 777u);
  // Nothing pending: nothing happens.
  bridge_apu_flush(&g_cpu);
  uint64_t calls2 = 0, cycles2 = 0;
  snes_catchup_stats(&calls2, &cycles2);
  EXPECT_EQ(calls2, calls1);
}

// With the switch on, a flush clears the pending clocks without running cycles or leaving a
// fraction. The value is taken at switches_reload, so changing the environment alone has no
// effect.
TEST_F(BridgeBus, NoApuSwitchDropsPendingTimeAndIsReadOnce) {
  {
    setenv("KESTRUNE_INTERP_NOAPU", "1", 1);
    switches_reload();
    bridge_apu_pending_set(200000);
    uint64_t c0 = 0, c1 = 0;
    snes_catchup_stats(nullptr, &c0);
    bridge_apu_flush(&g_cpu);
    snes_catchup_stats(nullptr, &c1);
    EXPECT_EQ(bridge_apu_pending(), 0u);
    EXPECT_EQ(c1, c0);
  }
  // The switch is gone from the environment but stays cached.
  unsetenv("KESTRUNE_INTERP_NOAPU");
  bridge_apu_pending_set(100);
  bridge_apu_flush(&g_cpu);
  // 100 clocks would be 4.78 cycles and leave 0.78 owed. A zero here shows that the cached switch
  // still drops the time.
  EXPECT_EQ(snes->apu_owed, 0.0);
  switches_reload();
}

// Charges add up until they reach the threshold: 1,000 stays pending, and 24 more makes exactly
// 1,024 and flushes. The switch accepts hexadecimal, a negative value becomes 0, and an unset one
// gives 1,024.
TEST_F(BridgeBus, PendingChargeFlushesAtTheThreshold) {
  machinetest::ScopedEnv env{{"KESTRUNE_LLE_APU_FLUSH_THRESH", "0x400"}};
  switches_reload();
  EXPECT_EQ(bridge_bounce_flush_thresh(), 1024u);
  bridge_apu_pending_charge(&g_cpu, 1000);
  EXPECT_EQ(bridge_apu_pending(), 1000u);
  bridge_apu_pending_charge(&g_cpu, 24);
  EXPECT_EQ(bridge_apu_pending(), 0u);
  env.set("KESTRUNE_LLE_APU_FLUSH_THRESH", "-5");
  switches_reload();
  EXPECT_EQ(bridge_bounce_flush_thresh(), 0u);
  env.set("KESTRUNE_LLE_APU_FLUSH_THRESH", nullptr);
  switches_reload();
  EXPECT_EQ(bridge_bounce_flush_thresh(), 1024u);
}

// Flushes at the threshold keep their arithmetic but let the sound unit
// only note its catch-up, 63 in a row; the 64th, the end of a run and any
// look at the unit (here a port read) run what was noted.
TEST_F(BridgeBus, ThresholdFlushesNoteTheUnitsCatchUpUntilItIsLookedAt) {
  machinetest::ScopedEnv env{{"KESTRUNE_LLE_APU_FLUSH_THRESH", nullptr}};
  switches_reload();
  Apu *apu = snes->apu;
  ASSERT_NE(apu, nullptr);
  snes->apu_owed = 0;
  // Runs whatever was noted earlier, so that spcCycle and the catch-up total are sampled with
  // nothing outstanding.
  bridge_apu_realize();
  const uint64_t spc0 = apu->spcCycle;
  uint64_t c0 = 0, c1 = 0;
  snes_catchup_stats(nullptr, &c0);
  for (int i = 0; i < 63; i++) bridge_apu_pending_charge(&g_cpu, 1024);
  snes_catchup_stats(nullptr, &c1);
  EXPECT_EQ(bridge_apu_pending(), 0u);
  EXPECT_GE(c1 - c0, 63u * 48);  // 1,024 clocks are 48.96 SPC cycles
  // The catch-up total already includes the noted cycles while the unit's own counter stands
  // still. The gap between the two is exactly deferredCycles.
  EXPECT_EQ(apu->spcCycle, spc0);
  EXPECT_EQ(apu->deferredCycles, c1 - c0);
  bridge_apu_pending_charge(&g_cpu, 1024);
  snes_catchup_stats(nullptr, &c1);
  EXPECT_FALSE(apu_hasDeferred(apu));
  // Both baselines stay where the test began, so this equality, repeated after each way of running
  // the noted cycles, shows that none were lost or run twice.
  EXPECT_EQ(apu->spcCycle - spc0, c1 - c0);

  bridge_apu_pending_charge(&g_cpu, 1024);
  EXPECT_TRUE(apu_hasDeferred(apu));
  bridge_apu_realize();
  snes_catchup_stats(nullptr, &c1);
  EXPECT_EQ(apu->spcCycle - spc0, c1 - c0);

  bridge_apu_pending_charge(&g_cpu, 1024);
  EXPECT_TRUE(apu_hasDeferred(apu));
  (void)bridge_bus_read(&g_cpu, 0x002140);
  EXPECT_FALSE(apu_hasDeferred(apu));
  snes_catchup_stats(nullptr, &c1);
  EXPECT_EQ(apu->spcCycle - spc0, c1 - c0);
  switches_reload();
}

// Paced by the master clock, every flush (not only seven in a row) notes
// its target, and a run's end leaves it noted; a port read runs it, and the
// noted lead is bounded: a flush beyond it runs everything.
TEST_F(BridgeBus, MasterClockFlushesNoteTheirTargetUntilTheUnitIsLookedAt) {
  RtlApuUseMasterClock(true, 0);
  Apu *apu = snes->apu;
  ASSERT_NE(apu, nullptr);
  (void)bridge_bus_read(&g_cpu, 0x002140);
  const uint64_t spc0 = apu->spcCycle;
  for (int i = 0; i < 20; i++) {
    // In this mode the target follows the master clock, so the clock and the pending charge are
    // advanced together, as a real run would do.
    g_cpu.master += 1024;
    bridge_apu_pending_charge(&g_cpu, 1024);
  }
  EXPECT_EQ(bridge_apu_pending(), 0u);
  EXPECT_EQ(apu->spcCycle, spc0);
  EXPECT_GE(apu_notedCounter(apu) - apu->spcCycle, 20u * 48);
  bridge_apu_realize();
  // Unlike in the test above, realizing does not run the noted cycles in this mode. The port read
  // that follows does.
  EXPECT_TRUE(apu_hasDeferred(apu));
  (void)bridge_bus_read(&g_cpu, 0x002140);
  EXPECT_FALSE(apu_hasDeferred(apu));
  EXPECT_GE(apu->spcCycle, spc0 + 20 * 48);

  // About 95,600 SPC cycles in one flush: noted, as the lead was 0 ...
  g_cpu.master += 2000000;
  bridge_apu_pending_charge(&g_cpu, 2000000);
  // 2,000,000 clocks come to about 95,600 cycles, well past 65,536, yet they are still only noted.
  // The lead is judged as it stood before the flush, so the excess is acted on one flush later.
  EXPECT_GT(apu_notedCounter(apu) - apu->spcCycle, 65536u);
  // ... and the next flush runs it all.
  g_cpu.master += 1024;
  bridge_apu_pending_charge(&g_cpu, 1024);
  EXPECT_FALSE(apu_hasDeferred(apu));
}

// ---- registers, replay guard, rollback ----

TEST(BridgeRegisters, CopyPacksTheStatusByte) {
  // The columns run from bit 0 to bit 7 of P. The rows with a single flag catch swapped bits and
  // the mixed ones catch lost bits: C, Z, V and N give 1 + 2 + 0x40 + 0x80 = 0xC3.
  struct {
    uint8_t c, z, i, d, x, m, v, n, p;
  } cases[] = {{1, 0, 0, 0, 0, 0, 0, 0, 0x01}, {0, 1, 0, 0, 0, 0, 0, 0, 0x02}, {0, 0, 1, 0, 0, 0, 0, 0, 0x04},
               {0, 0, 0, 1, 0, 0, 0, 0, 0x08}, {0, 0, 0, 0, 1, 0, 0, 0, 0x10}, {0, 0, 0, 0, 0, 1, 0, 0, 0x20},
               {0, 0, 0, 0, 0, 0, 1, 0, 0x40}, {0, 0, 0, 0, 0, 0, 0, 1, 0x80}, {1, 1, 1, 1, 1, 1, 1, 1, 0xFF},
               {1, 0, 1, 0, 1, 0, 1, 0, 0x55}, {0, 1, 0, 1, 0, 1, 0, 1, 0xAA}, {1, 1, 0, 0, 0, 0, 1, 1, 0xC3}};
  for (auto c : cases) {
    Interp816Cpu in{};
    in.A = 0x1111;
    in.X = 0x2222;
    in.Y = 0x3333;
    in.S = 0x1FF0;
    in.D = 0x4400;
    in.DB = 0x7E;
    in.K = 0xC3;
    in.PC = 0x9999;
    in.C = c.c, in.Z = c.z, in.I = c.i, in.Dflag = c.d, in.Xf = c.x, in.M = c.m, in.V = c.v, in.N = c.n;
    in.E = 1;
    CpuState s{};
    sync_interp_to_cpu(&in, &s);
    EXPECT_EQ(s.P, c.p);
    EXPECT_EQ(s.A, 0x1111);
    EXPECT_EQ(s.X, 0x2222);
    EXPECT_EQ(s.Y, 0x3333);
    EXPECT_EQ(s.S, 0x1FF0);
    EXPECT_EQ(s.D, 0x4400);
    EXPECT_EQ(s.DB, 0x7E);
    EXPECT_EQ(s.PB, 0xC3);
    EXPECT_EQ(s.E, 1);
    EXPECT_EQ(s.C, c.c);
    EXPECT_EQ(s.N, c.n);
  }
}

// Each flag byte lands in its own mirror (marked values show a mix-up), the
// bank pair is not swapped, and the fields the copy does not own stay.
TEST(BridgeRegisters, CopyMovesEveryRegisterToItsOwnField) {
  Interp816Cpu in{};
  in.A = 0x0102, in.X = 0x0304, in.Y = 0x0506, in.S = 0x0708, in.D = 0x090A;
  in.K = 0xC1, in.DB = 0x7F, in.PC = 0x8000;
  in.C = 1, in.Z = 0, in.V = 1, in.N = 0, in.I = 1, in.Dflag = 0, in.Xf = 1, in.M = 0, in.E = 1;
  in.stopped = 1;
  CpuState s{};
  // These three fields have no source in the interpreter's registers. They get values other than
  // zero, so a copy that cleared the whole structure would show.
  s.ret_kind = 3;
  s.open_bus = 0x5A;
  s.master = 1234;
  sync_interp_to_cpu(&in, &s);
  EXPECT_EQ(s.A, 0x0102);
  EXPECT_EQ(s.X, 0x0304);
  EXPECT_EQ(s.Y, 0x0506);
  EXPECT_EQ(s.S, 0x0708);
  EXPECT_EQ(s.D, 0x090A);
  EXPECT_EQ(s.PB, 0xC1);
  EXPECT_EQ(s.DB, 0x7F);
  EXPECT_EQ(s.P, 0x55);  // C I X V
  const uint8_t want[9] = {1, 0, 1, 0, 1, 0, 1, 0, 1};
  const uint8_t got[9] = {s.C, s.Z, s.V, s.N, s.I, s.Dflag, s.Xf, s.M, s.E};
  for (int k = 0; k < 9; k++) EXPECT_EQ(got[k], want[k]) << "flag " << k;
  EXPECT_EQ(s.stopped, 1);
  // All nine flags are inverted and copied into the same structure again. A copy that only set
  // bits and did not clear them would pass the first round and fail here.
  in.C = 0, in.Z = 1, in.V = 0, in.N = 1, in.I = 0, in.Dflag = 1, in.Xf = 0, in.M = 1, in.E = 0;
  in.stopped = 0;
  sync_interp_to_cpu(&in, &s);
  EXPECT_EQ(s.P, 0xAA);
  const uint8_t got2[9] = {s.C, s.Z, s.V, s.N, s.I, s.Dflag, s.Xf, s.M, s.E};
  for (int k = 0; k < 9; k++) EXPECT_EQ(got2[k], 1 - want[k]) << "flag " << k;
  EXPECT_EQ(s.stopped, 0);
  EXPECT_EQ(s.ret_kind, 3);
  EXPECT_EQ(s.open_bus, 0x5A);
  EXPECT_EQ(s.master, 1234u);
}

// The second argument must lie between 1 and 32. The first matters when a V or H IRQ is enabled: 0
// then refuses the replay, while 1 still allows it. An HDMA channel that can reach the work-RAM
// port also refuses it.
TEST_F(BridgeBus, IdleReplayGuard) {
  EXPECT_TRUE(bridge_idle_replay_allowed(1, 1));
  EXPECT_TRUE(bridge_idle_replay_allowed(0, 32));
  EXPECT_FALSE(bridge_idle_replay_allowed(1, 0));
  EXPECT_FALSE(bridge_idle_replay_allowed(1, 33));
  snes->v_irq_enable = 1;
  EXPECT_FALSE(bridge_idle_replay_allowed(0, 4));
  EXPECT_TRUE(bridge_idle_replay_allowed(1, 4));
  snes->v_irq_enable = 0;
  snes->h_irq_enable = 1;
  EXPECT_FALSE(bridge_idle_replay_allowed(0, 4));
  snes->h_irq_enable = 0;
  DmaChannel &ch = snes->dma->channel[3];
  ch.hdmaActive = 1;
  ch.bAdr = 0x80;  // the work-RAM port
  EXPECT_FALSE(bridge_idle_replay_allowed(1, 4));
  // bAdr is the low byte of a $21xx address, and a transfer mode can add up to 3 to it: 0x7D + 3 =
  // 0x80. Checking for 0x80 alone would miss this channel.
  ch.bAdr = 0x7D;  // mode offsets reach $2180 from here
  EXPECT_FALSE(bridge_idle_replay_allowed(1, 4));
  ch.terminated = 1;
  EXPECT_TRUE(bridge_idle_replay_allowed(1, 4));
  ch.terminated = 0;
  ch.bAdr = 0x18;
  EXPECT_TRUE(bridge_idle_replay_allowed(1, 4));
  ch.hdmaActive = 0;
  Snes *saved = g_snes;
  // Without a machine there is nothing to check the IRQ and HDMA state against, so the answer is
  // no. The pointer is put back for the fixture.
  g_snes = nullptr;
  EXPECT_FALSE(bridge_idle_replay_allowed(1, 4));
  g_snes = saved;
}

TEST_F(BridgeBus, RollbackRoundTripAndReset) {
  ram_[0x10] = 9;
  bridge_bus_read(&g_cpu, 0x000010);
  bridge_bus_write(&g_cpu, 0x000011, 1);
  bridge_apu_pending_set(321);
  BridgeBusRollback a{};
  bridge_bus_rb_get(&a);
  // The reset clears the epochs along with the value cache, and the pending clocks are zeroed
  // separately below. The saved block is then the sole source of everything checked after the
  // restore.
  bridge_bus_reset_dynamic_cache();
  const Epochs zero = epochs();
  EXPECT_EQ(zero.vol + zero.cont + zero.live + zero.dyn + zero.write, 0u);
  bridge_apu_pending_set(0);
  bridge_bus_rb_set(&a);
  BridgeBusRollback b{};
  bridge_bus_rb_get(&b);
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
  EXPECT_EQ(bridge_apu_pending(), 321u);
  // The cached value survived: reading the same byte is no progress.
  const uint64_t d = bridge_dynamic_progress_epoch();
  bridge_bus_read(&g_cpu, 0x000010);
  EXPECT_EQ(bridge_dynamic_progress_epoch(), d);
}

// ---- rings ----

TEST(BridgeRings, EdgesMergeWithinTheLastEight) {
  // The total also serves as the index of the next record, so the test can find its own records
  // whatever is already in the ring.
  const uint64_t t0 = interp_bridge_edge_total();
  interp_edge_note(0x808000, 0x808010, kEdgeBranch, 0xD0, 0x1FF);
  for (uint32_t i = 0; i < 7; i++) interp_edge_note(0x809000 + i, 0x80A000, kEdgeJump, 0x4C, 0x1FF);
  interp_edge_note(0x808000, 0x808010, kEdgeBranch, 0xD0, 0x1FF);  // 8 back: merged
  EXPECT_EQ(interp_bridge_edge_total(), t0 + 8);
  InterpEdgeRecord r{};
  ASSERT_TRUE(interp_bridge_edge_get(t0, &r));
  EXPECT_EQ(r.count, 2u);
  // One more record pushes the first branch out of the last eight, so the same edge now appends.
  // The total is then 8 + 1 + 1 = 10 past the start.
  interp_edge_note(0x80B000, 0x80B100, kEdgeCall, 0x20, 0x1FD);
  interp_edge_note(0x808000, 0x808010, kEdgeBranch, 0xD0, 0x1FF);  // 9 back now: new record
  EXPECT_EQ(interp_bridge_edge_total(), t0 + 10);
  interp_edge_note(0x808000, 0x808010, kEdgeReturn, 0xD0, 0x1FF);  // other kind: new record
  EXPECT_EQ(interp_bridge_edge_total(), t0 + 11);
  EXPECT_FALSE(interp_bridge_edge_get(t0 + 11, &r));
  EXPECT_EQ(interp_bridge_edge_capacity(), 16384u);
  const char *names[] = {"?", "branch", "jump", "call", "return", "vector", "external", "aot_call", "entry", "?"};
  for (int k = 0; k <= 9; k++) EXPECT_STREQ(interp_bridge_edge_kind_name(k), names[k]);
}

// A long mixed sequence of a few edges, recurring at every distance, against
// a plain model of the rule: a note merges into the edge's record when that
// is among the last eight, else appends one.
TEST(BridgeRings, EdgeMergesMatchTheScanOfTheLastEight) {
  struct Rec {
    uint32_t from, to;
    uint8_t kind;
    uint64_t count;
  };
  std::vector<Rec> model;
  const uint64_t t0 = interp_bridge_edge_total();
  // A fixed seed gives the same sequence on each run. The edge is picked from the upper bits,
  // because the low bits of such a generator repeat after short periods.
  uint32_t seed = 12345;
  for (int step = 0; step < 20000; step++) {
    seed = seed * 1103515245u + 12345u;
    // Blocks of 1,500 steps alternate between 6 and 40 edges. Six fit within the last eight
    // records, so they soon do nothing but merge; forty spread out and mostly append.
    const uint32_t e = (seed >> 16) % (step % 3000 < 1500 ? 6 : 40);
    const uint32_t from = 0x808000 + e * 3, to = 0x808100 + (e % 7);
    const uint8_t kind = uint8_t(e % 5 == 0 ? kEdgeJump : kEdgeBranch);
    interp_edge_note(from, to, kind, 0xD0, 0x1FF);
    bool merged = false;
    for (size_t i = 1; i <= 8 && i <= model.size() && !merged; i++) {
      Rec &r = model[model.size() - i];
      if (r.from == from && r.to == to && r.kind == kind) r.count++, merged = true;
    }
    if (!merged) model.push_back(Rec{from, to, kind, 1});
  }
  ASSERT_EQ(interp_bridge_edge_total() - t0, model.size());
  // The model keeps all records but the ring just its newest ones, so the comparison is limited to
  // the part that can still be read back.
  const size_t held = std::min<size_t>(model.size(), kInterpEdgeCapacity);
  for (size_t i = model.size() - held; i < model.size(); i++) {
    InterpEdgeRecord r{};
    ASSERT_TRUE(interp_bridge_edge_get(t0 + i, &r));
    EXPECT_EQ(r.from_pc24, model[i].from) << i;
    EXPECT_EQ(r.to_pc24, model[i].to) << i;
    EXPECT_EQ(r.kind, model[i].kind) << i;
    EXPECT_EQ(r.count, model[i].count) << i;
  }
}

TEST(BridgeRings, OldEdgesFallOutOfReach) {
  const uint64_t t0 = interp_bridge_edge_total();
  // Every edge differs from the others, so none merge and one more than the ring holds are
  // appended. That overwrites the oldest, and the first one still readable is edge 1.
  for (uint32_t i = 0; i < kInterpEdgeCapacity + 1; i++) interp_edge_note(i, i + 1, kEdgeJump, 0x4C, 0);
  InterpEdgeRecord r{};
  EXPECT_FALSE(interp_bridge_edge_get(t0, &r));
  ASSERT_TRUE(interp_bridge_edge_get(t0 + 1, &r));
  EXPECT_EQ(r.from_pc24, 1u);
}

// Passes noted at once leave the ring and its count as the same steps
// noted one by one: short runs and long ones (copied pass by pass), from
// every place in the ring (the long ones wrap round its end), loops of one
// to seven steps, and runs longer than the ring.
TEST(BridgeRings, PassesNotedAtOnceAreTheStepsNotedOneByOne) {
  const uint32_t pcs[7] = {0x808000, 0x808003, 0x808005, 0x80800A, 0x80800C, 0x80800F, 0x808011};
  const uint8_t ops[7] = {0xAD, 0xC9, 0xD0, 0x29, 0xF0, 0x80, 0xEA};
  struct Case {
    uint64_t before;  // notes already in the ring
    int count;
    uint64_t passes;
  };
  // The ring holds 8,192 steps. {8190, 3, 50} crosses its end after two steps, {8192, 2, 4096}
  // fills it exactly once, and {777, 3, 20000} writes 60,000 steps, more than seven times round.
  const Case cases[] = {
      {0, 1, 1},     {5, 2, 3},      {0, 2, 100},   {8000, 2, 500},  {8190, 3, 50},  {3, 7, 1000},
      {100, 5, 2000}, {8191, 1, 9000}, {777, 3, 20000}, {8192, 2, 4096}, {12345, 4, 2049}, {1, 6, 13},
  };
  std::vector<InterpRecentStep> want(kInterpRecentCapacity);
  for (const Case &c : cases) {
    interp_bridge_records_reset();
    // Both runs start from the same fill pattern, so slots that neither should touch compare equal
    // and a stray write stands out.
    std::memset(g_itrace_recent, 0xA5, sizeof g_itrace_recent);
    for (uint64_t i = 0; i < c.before; i++) itrace_note_step(0xC00000 + uint32_t(i), 0x42, 0x1F00, 1);
    const uint64_t start_n = g_itrace_recent_n;
    for (uint64_t p = 0; p < c.passes; p++)
      for (int k = 0; k < c.count; k++) itrace_note_step(pcs[k], ops[k], 0x1FF0, 7);
    std::memcpy(want.data(), g_itrace_recent, sizeof g_itrace_recent);
    const uint64_t want_n = g_itrace_recent_n;

    // Rebuilds the same starting state, so the sole difference from the first run is one call in
    // place of the nested loops.
    interp_bridge_records_reset();
    std::memset(g_itrace_recent, 0xA5, sizeof g_itrace_recent);
    for (uint64_t i = 0; i < c.before; i++) itrace_note_step(0xC00000 + uint32_t(i), 0x42, 0x1F00, 1);
    ASSERT_EQ(g_itrace_recent_n, start_n);
    itrace_note_passes(pcs, ops, c.count, 0x1FF0, 7, c.passes);
    EXPECT_EQ(g_itrace_recent_n, want_n) << c.before << " " << c.count << " " << c.passes;
    EXPECT_EQ(std::memcmp(want.data(), g_itrace_recent, sizeof g_itrace_recent), 0)
        << c.before << " " << c.count << " " << c.passes;
  }
  interp_bridge_records_reset();
}

TEST(BridgeRings, RecentStepsDumpPrintsAtMostTheHeldRecords) {
  for (uint32_t i = 0; i < kInterpRecentCapacity + 10; i++) itrace_note_step(0x808000 + i, 0xEA, 0x1FF, 3);
  FILE *f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  // More steps are asked for than the ring holds, so the dump is limited to the 8,192 held, plus
  // one header line. The total in the header depends on earlier tests, so only the text before it
  // is compared.
  interp_bridge_dump_recent_steps(100000, f);
  std::rewind(f);
  char line[256];
  int lines = 0;
  std::string first;
  while (std::fgets(line, sizeof line, f)) {
    if (lines == 0) first = line;
    lines++;
  }
  std::fclose(f);
  EXPECT_EQ(lines, int(kInterpRecentCapacity) + 1);
  EXPECT_EQ(first.rfind("[interp_recent] last 8192 interp steps (of ", 0), 0u);
  f = std::tmpfile();
  interp_bridge_dump_recent_steps(2, f);
  std::rewind(f);
  std::string all;
  while (std::fgets(line, sizeof line, f)) all += line;
  std::fclose(f);
  // The last step noted has i equal to capacity + 9, which is $80A009. Finding it in a dump of two
  // shows that the newest steps are printed, not the oldest.
  const uint32_t last = 0x808000 + kInterpRecentCapacity + 9;
  char expect[64];
  std::snprintf(expect, sizeof expect, "  f3      $%06X op=EA sp=01FF\n", unsigned(last));
  EXPECT_NE(all.find(expect), std::string::npos) << all;
}

TEST(BridgeRings, DumpHookInstalls) {
  // Cleared first, so the check cannot pass on a hook installed earlier.
  g_interp_recent_dump_hook = nullptr;
  itrace_install_dump_hook();
  EXPECT_EQ(g_interp_recent_dump_hook, &interp_bridge_dump_recent);
}

// Of the 20 addresses offered, the first 16 are kept: $80800F is excluded but $808010 is not.
// Banks $00 and $80 count as the same place, bank $81 does not, and a null list empties the table
// whatever its count.
TEST(BridgeExclusions, SixteenPcsWithMirrorCompare) {
  uint32_t list[20];
  for (int i = 0; i < 20; i++) list[i] = 0x808000 + uint32_t(i);
  EXPECT_EQ(interp_bridge_set_lle_bounce_exclusions(list, 20), 16);
  EXPECT_TRUE(lle_bounce_target_excluded(0x008000));
  EXPECT_TRUE(lle_bounce_target_excluded(0x80800F));
  EXPECT_FALSE(lle_bounce_target_excluded(0x808010));
  EXPECT_FALSE(lle_bounce_target_excluded(0x818000));
  EXPECT_EQ(interp_bridge_set_lle_bounce_exclusions(nullptr, 3), 0);
  EXPECT_FALSE(lle_bounce_target_excluded(0x808000));
}

}  // namespace
