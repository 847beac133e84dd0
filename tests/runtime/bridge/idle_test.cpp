// Idle detection on its own: the wait-loop and VBlank fast-forwards, the
// quiescent exit and the idle-loop replay, the poll gate and the yield-pc
// checks, each driven the way the run core drives them.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "bridge_bus_fixture.h"
#include "runtime/bridge/bridge.h"
#include "runtime/bridge/hooks.h"
#include "runtime/bridge/idle.h"
#include "runtime/callstack/refresh_charge.h"
#include "runtime/regio/regio.h"
#include "runtime/switches/switches.h"

namespace {

class Idle : public bridgetest::BridgeMachine {
 protected:
  void SetUp() override {
    BridgeMachine::SetUp();
    switches_reload();
    interp_bridge_clear_idle_polls();
    load_cart(kCartHiRom, 0x100000);
    info_ = BridgeIdleRunInfo{};
    info_.quiescent = true;
    info_.scheduler_arg = -2;
    info_.bridge_depth = 1;
    info_.sched_active = true;
    info_.step_cap = 1000;
    bridge_idle_run_begin(&run_);
  }
  void TearDown() override {
    interp_bridge_clear_idle_polls();
    switches_reload();
    BridgeMachine::TearDown();
  }
  BridgeIdleRunInfo info_{};
  BridgeIdleRun run_{};
  BridgeIdleOutcome out_{};
};

// ---- wait loop: LDA $D9 / BEQ back at $C0:84B2 ----

class WaitLoop : public Idle {
 protected:
  void SetUp() override {
    Idle::SetUp();
    put(0xC084B2, {0xA5, 0xD9, 0xF0, 0xFC});
    snes->v_irq_enable = 1;
    snes->vtime = 216;
    move_beam_to(100, 0);  // far from the IRQ line
    rec_ = record(0xC084B2);
    g_cpu.master = snes->master_clock;
    restart_refresh();
  }
  // The DRAM refresh counts from here with no stall due for a line's time
  // (1,364 clocks), so that short runs below charge the instructions alone.
  void restart_refresh() { snes_refresh_state_set(0, g_cpu.master); }
  int ff() { return bridge_wait_loop_ff(&g_cpu, &rec_, &info_, &out_); }
  Interp816Cpu rec_{};
};

TEST_F(WaitLoop, NonZeroFlagRunsLdaAndFallsThrough) {
  ram_[0xD9] = 0x81;
  const uint64_t c0 = g_cpu.cycles, m0 = g_cpu.master;
  EXPECT_EQ(ff(), kIdleStepDone);
  EXPECT_EQ(rec_.PC, 0x84B6);  // past the two-byte branch
  EXPECT_EQ(g_cpu.cycles - c0, 5u);   // LDA dp 3 + BEQ not taken 2
  // Slow ROM (MEMSEL 0): opcode 8 + operand 8 + work RAM 8, then 8 + 8.
  EXPECT_EQ(g_cpu.master - m0, 40u);
  EXPECT_EQ(rec_.A & 0xFF, 0x81);
  EXPECT_EQ(rec_.Z, 0);
  EXPECT_EQ(rec_.N, 1);
  EXPECT_EQ(snes->master_clock, g_cpu.master);
  EXPECT_EQ(g_cpu.master_insn_start, g_cpu.master);
}

TEST_F(WaitLoop, AtTheBranchWithZClear) {
  rec_.PC = 0x84B4;
  rec_.Z = 0;
  const uint64_t c0 = g_cpu.cycles, m0 = g_cpu.master;
  EXPECT_EQ(ff(), kIdleStepDone);
  EXPECT_EQ(rec_.PC, 0x84B6);  // past the two-byte branch
  EXPECT_EQ(g_cpu.cycles - c0, 2u);
  EXPECT_EQ(g_cpu.master - m0, 16u);
}

TEST_F(WaitLoop, DeadlineEndsTheSpin) {
  ram_[0xD9] = 0;
  const uint64_t c0 = g_cpu.cycles, m0 = g_cpu.master;
  // Slow ROM: LDA 24 clocks, BEQ taken 8 + 8 + 6 internal = 22. Two passes
  // end at 92 and the third LDA at 116, past a deadline at 100: the yield
  // is at the branch.
  info_.master_deadline = m0 + 100;
  EXPECT_EQ(ff(), kIdleYield);
  EXPECT_EQ(out_.site, kSiteD9Deadline);
  EXPECT_EQ(g_cpu.master - m0, 116u);
  EXPECT_EQ(g_cpu.cycles - c0, 15u);
  EXPECT_EQ(out_.pc24, 0xC084B4u);
  // A deadline met exactly by a pass yields at the load.
  bridge_idle_run_begin(&run_);
  rec_.PC = 0x84B2;
  const uint64_t m1 = g_cpu.master;
  info_.master_deadline = m1 + 92;
  EXPECT_EQ(ff(), kIdleYield);
  EXPECT_EQ(g_cpu.master - m1, 92u);
  EXPECT_EQ(out_.pc24, 0xC084B2u);
  // Reached right after an LDA: the yield is at the branch.
  bridge_idle_run_begin(&run_);
  rec_.PC = 0x84B2;
  info_.master_deadline = g_cpu.master + 10;
  EXPECT_EQ(ff(), kIdleYield);
  EXPECT_EQ(out_.site, kSiteD9Deadline);
  EXPECT_EQ(out_.pc24, 0xC084B4u);
  EXPECT_EQ(rec_.PC, 0x84B4);
}

TEST_F(WaitLoop, IrqRaisedDuringTheFirstLdaYieldsAtTheBranch) {
  ram_[0xD9] = 0;
  move_beam_to(215, 1350);  // line 216 begins 14 clocks later
  g_cpu.master = snes->master_clock;
  restart_refresh();
  ASSERT_EQ(snes->irq_pending, 0);
  const uint64_t c0 = g_cpu.cycles, m0 = g_cpu.master;
  EXPECT_EQ(ff(), kIdleYield);
  EXPECT_EQ(out_.site, kSiteD9Irq);
  EXPECT_EQ(out_.pc24, 0xC084B4u);
  EXPECT_EQ(g_cpu.cycles - c0, 3u);
  EXPECT_EQ(g_cpu.master - m0, 24u);
  // Pending already: the yield comes before any instruction.
  const uint64_t m1 = g_cpu.master;
  rec_.PC = 0x84B2;
  EXPECT_EQ(ff(), kIdleYield);
  EXPECT_EQ(out_.pc24, 0xC084B2u);
  EXPECT_EQ(g_cpu.master, m1);
}

TEST_F(WaitLoop, AppliesOnlyToTheModelledCode) {
  struct {
    const char *what;
    std::function<void()> spoil;
  } cases[] = {
      {"irq disabled line", [this] { snes->vtime = 215; }},
      {"V-IRQ off", [this] { snes->v_irq_enable = 0; }},
      {"I set", [this] { rec_.I = 1; }},
      {"16-bit A", [this] { rec_.M = 0; }},
      {"direct page moved", [this] { rec_.D = 0x100; }},
      {"other pc", [this] { rec_.PC = 0x84B3; }},
      {"other bank", [this] { rec_.K = 0x80; }},
      {"inside a timed step", [this] { bridge_bus_step_begin(); }},
      {"not quiescent", [this] { info_.quiescent = false; }},
  };
  for (auto &c : cases) {
    c.spoil();
    const uint64_t m0 = g_cpu.master;
    EXPECT_EQ(ff(), kIdleGoOn) << c.what;
    EXPECT_EQ(g_cpu.master, m0) << c.what;
    bridge_bus_step_end();
    TearDown();
    SetUp();
  }
}

TEST_F(WaitLoop, OtherBytesOrSwitchOff) {
  put(0xC084B6, {0xFB});  // past the four compared bytes: still the loop
  EXPECT_NE(ff(), kIdleGoOn);
  switches_reload();
  put(0xC084B4, {0xD0});  // BNE instead of BEQ
  rec_ = record(0xC084B2);
  EXPECT_EQ(ff(), kIdleGoOn);
  switches_reload();
  put(0xC084B4, {0xF0});
  machinetest::ScopedEnv env{{"KESTRUNE_NO_D9FF", "1"}};
  EXPECT_EQ(ff(), kIdleGoOn);
}

// The shortcut against the interpreter on the same loop: from the same
// state, with slow and fast ROM, both must end at the same place having
// charged the same clocks and cycles.
class WaitLoopAgainstInterpreter : public WaitLoop {
 protected:
  struct End {
    uint64_t master, cycles;
    uint16_t pc, a;
    uint8_t n, z, open_bus;
    bool operator==(const End &) const = default;
  };
  struct Scenario {
    const char *what;
    uint8_t flag;        // $D9
    uint16_t pc;         // where the run starts
    uint8_t z;           // Z at the start (for a start at the branch)
    uint64_t deadline;   // clocks from the start; 0 = none
  };
  void prepare(uint8_t memsel, const Scenario &s) {
    TearDown();
    SetUp();
    g_memsel = memsel;
    ram_[0xD9] = s.flag;
    move_beam_to(120, 0);  // the IRQ line is far ahead
    g_cpu.master = snes->master_clock;
    rec_.PC = s.pc;
    rec_.Z = s.z;
    info_.master_deadline = s.deadline ? g_cpu.master + s.deadline : 0;
    restart_refresh();
    m0_ = g_cpu.master;
    c0_ = g_cpu.cycles;
  }
  End end() const {
    return End{g_cpu.master - m0_, g_cpu.cycles - c0_, rec_.PC, rec_.A, rec_.N, rec_.Z, g_cpu.open_bus};
  }
  // One instruction as the run core charges it: each bus access at its
  // region's speed, 6 clocks per internal cycle, then any refresh stall.
  void interpret_one() {
    bridge_bus_step_begin();
    const int cycles = interp816_runOpcode(&rec_);
    bridge_bus_step_end();
    const uint32_t accesses = bridge_bus_step_accesses();
    g_cpu.cycles += uint64_t(cycles);
    g_cpu.master += bridge_bus_step_master() + 6ull * (uint32_t(cycles) > accesses ? cycles - accesses : 0);
    snes_refresh_charge();
    snes_sync_master_clock(snes, g_cpu.master);
  }
  End interpret(const Scenario &s) {
    while (rec_.PC != 0x84B6 && (!s.deadline || g_cpu.master < info_.master_deadline)) interpret_one();
    return end();
  }
  uint64_t m0_ = 0, c0_ = 0;
};

TEST_F(WaitLoopAgainstInterpreter, ChargesWhatTheInterpreterWould) {
  const Scenario kScenarios[] = {
      {"flag set: LDA, BEQ not taken", 0x81, 0x84B2, 0, 0},
      {"at the branch with Z clear", 0x00, 0x84B4, 0, 0},
      {"at the branch with Z set, flag set", 0x01, 0x84B4, 1, 0},
      {"spin to a near deadline", 0x00, 0x84B2, 0, 100},
      {"spin to a deadline after an LDA", 0x00, 0x84B2, 0, 139},
      {"spin across lines (refresh stalls)", 0x00, 0x84B2, 0, 5000},
      {"spin from the branch across lines", 0x00, 0x84B4, 1, 7777},
  };
  for (uint8_t memsel = 0; memsel < 2; memsel++) {
    for (const Scenario &s : kScenarios) {
      SCOPED_TRACE(std::string(s.what) + ", MEMSEL " + std::to_string(memsel));
      prepare(memsel, s);
      const int r = ff();
      EXPECT_TRUE(r == kIdleStepDone || r == kIdleYield) << r;
      const End shortcut = end();
      prepare(memsel, s);
      const End interp = interpret(s);
      EXPECT_EQ(shortcut.master, interp.master);
      EXPECT_EQ(shortcut.cycles, interp.cycles);
      EXPECT_EQ(shortcut.pc, interp.pc);
      EXPECT_EQ(shortcut.a, interp.a);
      EXPECT_EQ(shortcut.n, interp.n);
      EXPECT_EQ(shortcut.z, interp.z);
      EXPECT_EQ(shortcut.open_bus, interp.open_bus);
      EXPECT_EQ(snes->master_clock, g_cpu.master);
    }
  }
  g_memsel = 0;
}

// ---- VBlank fast-forward ----

class VblankFf : public Idle {
 protected:
  void SetUp() override {
    Idle::SetUp();
    put(0xC0849E, {0xAD, 0x12, 0x42, 0x10, 0xFB});        // LDA $4212 / BPL
    put(0xC20B51, {0xAF, 0x12, 0x42, 0x00, 0x30, 0xFA});  // LDA $00:4212 / BMI
    snes_frame_counter = 11;
  }
  void at(uint32_t pc, uint32_t line, uint32_t h) {
    move_beam_to(line, h);
    g_cpu.master = snes->master_clock;
    rec_ = record(pc);
  }
  void ff() { bridge_vblank_ff(&g_cpu, &rec_, &info_); }
  Interp816Cpu rec_{};
};

TEST_F(VblankFf, WaitForVblankStopsJustBeforeTheIrqLine) {
  snes->v_irq_enable = 1;
  snes->vtime = 150;
  at(0xC0849E, 100, 200);
  const uint64_t m = g_cpu.master, intra = m % 357368;
  const uint64_t d = 150 * 1364 - intra - 1;
  ff();
  EXPECT_EQ(g_cpu.master, m + d - d % 42);
  EXPECT_EQ(snes->master_clock, g_cpu.master);
  EXPECT_EQ(snes->v, 149u);
}

TEST_F(VblankFf, WaitForVblankWithoutIrqGoesToLine225) {
  at(0xC0849E, 100, 200);
  const uint64_t m = g_cpu.master, intra = m % 357368;
  const uint64_t d = 306900 - intra;
  ff();
  EXPECT_EQ(g_cpu.master, m + 42 * ((d + 41) / 42));
  EXPECT_EQ(snes->v, 225u);
}

TEST_F(VblankFf, WaitForTheEndOfVblankUsesTheLongPeriod) {
  at(0xC20B51, 230, 0);
  const uint64_t m = g_cpu.master, intra = m % 357368;
  const uint64_t d = 357368 - intra;
  ff();
  EXPECT_EQ(g_cpu.master, m + d - d % 48);
  // An IRQ still to come in vertical blank keeps the loop interpreted.
  snes->v_irq_enable = 1;
  snes->vtime = 240;
  at(0xC20B51, 230, 0);
  const uint64_t m2 = g_cpu.master;
  ff();
  EXPECT_EQ(g_cpu.master, m2);
}

TEST_F(VblankFf, DoesNothingWhereItMustNot) {
  struct {
    const char *what;
    std::function<void()> spoil;
  } cases[] = {
      {"frame 10", [this] { snes_frame_counter = 10; }},
      {"deadline set", [this] { info_.master_deadline = 1; }},
      {"H-IRQ on", [this] { snes->h_irq_enable = 1; }},
      {"I set", [this] { rec_.I = 1; }},
      {"unlisted pc", [this] { rec_.PC = 0x84A0; }},
      {"BPL in vertical blank", [this] { at(0xC0849E, 230, 0); }},
      {"other operand", [this] { put(0xC0849F, {0x10}); }},
      {"switch off", [this] { setenv("KESTRUNE_NO_VBLANK_FF", "1", 1); }},
  };
  for (auto &c : cases) {
    at(0xC0849E, 100, 200);
    c.spoil();
    const uint64_t m = g_cpu.master;
    ff();
    EXPECT_EQ(g_cpu.master, m) << c.what;
    unsetenv("KESTRUNE_NO_VBLANK_FF");
    TearDown();
    SetUp();
  }
  at(0xC0849E, 100, 200);
  const uint64_t m = g_cpu.master;
  ff();
  EXPECT_GT(g_cpu.master, m);  // frame 11
}

TEST_F(VblankFf, SkippedTimeGoesToTheApuInBoundedChunks) {
  uint64_t c0 = 0, c1 = 0, n0 = 0, n1 = 0;
  bridge_apu_pending_set(64 * 188220 + 5000);
  at(0xC0849E, 100, 200);
  const uint64_t m = g_cpu.master;
  snes_catchup_stats(&n0, &c0);
  ff();
  snes_catchup_stats(&n1, &c1);
  const uint64_t skip = g_cpu.master - m;
  ASSERT_GT(skip, 0u);
  EXPECT_EQ(bridge_apu_pending(), 5000 + skip);
  EXPECT_GE(n1 - n0, 64u);
}

// ---- idle slots ----

class IdleSlots : public Idle {
 protected:
  // One step of the run core's quiescent loop at the given state.
  int visit(int i, uint32_t pc, uint16_t a = 0) {
    rec_ = record(pc);
    rec_.A = a;
    rec_.I = i_flag_;
    step_ = i;
    return bridge_idle_slots_check(&run_, &g_cpu, &rec_, &info_, &step_, &replayed_, &out_);
  }
  Interp816Cpu rec_{};
  int step_ = 0;
  uint64_t replayed_ = 0;
  uint8_t i_flag_ = 0;
};

TEST_F(IdleSlots, ThirdIdenticalVisitEndsTheRunSecondDoesNot) {
  // A three-instruction loop: A B C A B C A ...
  const uint32_t pcs[3] = {0xC08000, 0xC08002, 0xC08004};
  int i = 1;
  for (int round = 0; round < 2; round++)
    for (uint32_t pc : pcs) ASSERT_EQ(visit(i++, pc), kIdleGoOn) << i;
  EXPECT_EQ(visit(i++, pcs[0]), kIdleYield);
  EXPECT_EQ(out_.site, kSiteQuiescent);
  EXPECT_TRUE(out_.quiescent);
  EXPECT_EQ(out_.pc24, pcs[0]);
}

// A slot of step 0 is never a match: a run's first step counts for nothing,
// and the repeats that end the run start at step 1.
TEST_F(IdleSlots, TheFirstStepOfARunIsNoEarlierCopy) {
  for (int i = 0; i <= 2; i++) ASSERT_EQ(visit(i, 0xC08000), kIdleGoOn) << i;
  EXPECT_EQ(visit(3, 0xC08000), kIdleYield);
  // A one-step run (the frame driver's one-instruction slices) leaves nothing
  // for the next one to find.
  bridge_idle_run_begin(&run_);
  for (int k = 0; k < 3; k++) {
    ASSERT_EQ(visit(0, 0xC08000), kIdleGoOn) << k;
    bridge_idle_run_again(&run_);
  }
  EXPECT_EQ(visit(1, 0xC08000), kIdleGoOn);
  EXPECT_EQ(visit(2, 0xC08000), kIdleGoOn);
}

TEST_F(IdleSlots, WritesOrContinuousReadsBetweenVisitsAreProgress) {
  int i = 1;
  EXPECT_EQ(visit(i++, 0xC08000), kIdleGoOn);
  EXPECT_EQ(visit(i++, 0xC08000), kIdleGoOn);
  bridge_bus_write(&g_cpu, 0x7E0100, 1);
  EXPECT_EQ(visit(i++, 0xC08000), kIdleGoOn);
  EXPECT_EQ(visit(i++, 0xC08000), kIdleGoOn);
  bridge_bus_read(&g_cpu, 0x004212);
  EXPECT_EQ(visit(i++, 0xC08000), kIdleGoOn);
  EXPECT_EQ(visit(i++, 0xC08000), kIdleGoOn);
  // Register differences are other states.
  EXPECT_EQ(visit(i++, 0xC08000, 1), kIdleGoOn);
  EXPECT_EQ(visit(i++, 0xC08000, 2), kIdleGoOn);
  EXPECT_EQ(visit(i++, 0xC08000), kIdleYield);
}

TEST_F(IdleSlots, StatesMoreThan256StepsApartDoNotMatch) {
  EXPECT_EQ(visit(1, 0xC08000), kIdleGoOn);
  EXPECT_EQ(visit(2, 0xC08000), kIdleGoOn);
  EXPECT_EQ(visit(400, 0xC08000), kIdleGoOn);  // its slot-mates are too old
  EXPECT_EQ(visit(401, 0xC08000), kIdleGoOn);
  EXPECT_EQ(visit(402, 0xC08000), kIdleYield);
  info_.quiescent = false;
  EXPECT_EQ(visit(403, 0xC08000), kIdleGoOn);
}

// Loops of many states, all at one pc and told apart by A alone: each is
// found again across the ring (64 slots), and a loop longer than the ring
// never is, as its earlier copies are overwritten before they recur.
TEST_F(IdleSlots, LoopStatesAreFoundAcrossTheRing) {
  const struct {
    int length;
    int yield_at;  // 0 = never within four rounds
  } kCases[] = {{1, 3}, {3, 7}, {21, 43}, {63, 127}, {64, 129}, {65, 0}};
  for (const auto &c : kCases) {
    bridge_idle_run_begin(&run_);
    int yielded_at = 0;
    for (int i = 1; i <= 4 * c.length && !yielded_at; i++)
      if (visit(i, 0xC08000, uint16_t(0x100 + (i - 1) % c.length)) != kIdleGoOn) yielded_at = i;
    EXPECT_EQ(yielded_at, c.yield_at) << "loop of " << c.length;
    if (c.yield_at) {
      EXPECT_EQ(out_.site, kSiteQuiescent);
    }
  }
}

TEST_F(IdleSlots, IdlePollLoopIsReplayedUpToTheDeadline) {
  ASSERT_TRUE(interp_bridge_set_idle_poll(0xC08000));
  i_flag_ = 1;
  g_cpu.master = 5000;
  snes_refresh_exempt();  // stalls count from here
  const uint64_t m0 = g_cpu.master, c0 = g_cpu.cycles;
  info_.master_deadline = m0 + 1000;
  // A (the poll) costs 42 clocks and 5 cycles, B 30 and 4.
  for (int i = 1; i <= 4; i++) {
    ASSERT_EQ(visit(i, (i & 1) ? 0xC08000 : 0xC08003), kIdleGoOn);
    bridge_idle_note_timing(&run_, i, (i & 1) ? 42 : 30, (i & 1) ? 5 : 4, 0x42);
  }
  ASSERT_EQ(visit(5, 0xC08000), kIdleYield);
  // Replayed independently: A, B, A, B ... The DRAM refresh adds its own
  // 40-clock stalls on top of the recorded deltas as the replay crosses lines.
  const uint64_t n = replayed_;
  ASSERT_GT(n, 0u);
  uint64_t deltas = 0, cycles = 0;
  for (uint64_t k = 0; k < n; k++) {
    deltas += (k & 1) ? 30 : 42;
    cycles += (k & 1) ? 4 : 5;
  }
  const uint64_t stalls = g_cpu.master - m0 - deltas;
  EXPECT_EQ(stalls % 40, 0u);
  EXPECT_LE(stalls, 80u);
  EXPECT_GE(g_cpu.master, m0 + 1000);
  const uint64_t last = ((n - 1) & 1) ? 30 : 42;  // the deadline was still ahead before it
  EXPECT_LT(g_cpu.master - last, m0 + 1000 + 40);
  EXPECT_EQ(g_cpu.cycles - c0, cycles);
  EXPECT_EQ(g_cpu.open_bus, 0x42);
  EXPECT_EQ(out_.site, kSiteDeadline);
  EXPECT_EQ(out_.pc24, (n & 1) ? 0xC08003u : 0xC08000u);
  EXPECT_EQ(uint32_t(rec_.K) << 16 | rec_.PC, out_.pc24);
  EXPECT_EQ(snes->master_clock, g_cpu.master);
}

TEST_F(IdleSlots, ReplayStopsAtTheStepCap) {
  ASSERT_TRUE(interp_bridge_set_idle_poll(0xC08000));
  i_flag_ = 1;
  info_.step_cap = 15;
  info_.master_deadline = g_cpu.master + 100000;
  snes_refresh_exempt();
  const uint64_t m0 = g_cpu.master;
  for (int i = 1; i <= 4; i++) {
    ASSERT_EQ(visit(i, (i & 1) ? 0xC08000 : 0xC08003), kIdleGoOn);
    bridge_idle_note_timing(&run_, i, (i & 1) ? 42 : 30, 5, 0);
  }
  EXPECT_EQ(visit(5, 0xC08000), kIdleStepCap);
  EXPECT_EQ(replayed_, 10u);  // cap 15 - step 5
  EXPECT_EQ((g_cpu.master - m0 - 5u * 72u) % 40, 0u);  // plus any refresh stalls
  EXPECT_LE(g_cpu.master - m0, 5u * 72u + 40u);
}

TEST_F(IdleSlots, NoReplayWithoutPollsOrWithOpenIrqs) {
  i_flag_ = 1;
  info_.master_deadline = g_cpu.master + 1000;
  for (int i = 1; i <= 4; i++) visit(i, (i & 1) ? 0xC08000 : 0xC08003);
  // No idle polls: the third visit is the quiescent exit instead.
  EXPECT_EQ(visit(5, 0xC08000), kIdleYield);
  EXPECT_EQ(out_.site, kSiteQuiescent);
  EXPECT_EQ(replayed_, 0u);
  // A run that started with no poll registered notes no timings: a poll
  // registered after its start does not make it replay what it never noted.
  bridge_idle_run_begin(&run_);
  run_.timed = false;
  ASSERT_TRUE(interp_bridge_set_idle_poll(0xC08000));
  for (int i = 1; i <= 4; i++) visit(i, (i & 1) ? 0xC08000 : 0xC08003);
  EXPECT_EQ(visit(5, 0xC08000), kIdleYield);
  EXPECT_EQ(out_.site, kSiteQuiescent);
  EXPECT_EQ(replayed_, 0u);
  // With a poll but interrupts open and V-IRQ on: no replay either.
  bridge_idle_run_begin(&run_);
  i_flag_ = 0;
  snes->v_irq_enable = 1;
  for (int i = 1; i <= 4; i++) visit(i, (i & 1) ? 0xC08000 : 0xC08003);
  EXPECT_EQ(visit(5, 0xC08000), kIdleYield);
  EXPECT_EQ(out_.site, kSiteQuiescent);
  EXPECT_EQ(replayed_, 0u);
}

// Progress sets the step count back to 0 inside a run: the copies stored
// before it lie at later steps and count for nothing, so the third visit
// after it is the first that ends the run.
TEST_F(IdleSlots, CopiesFromBeforeTheStepCountWentBackDoNotCount) {
  ASSERT_EQ(visit(1, 0xC08000), kIdleGoOn);
  ASSERT_EQ(visit(2, 0xC08000), kIdleGoOn);  // a repeat already
  EXPECT_EQ(visit(1, 0xC08000), kIdleGoOn);
  EXPECT_EQ(visit(2, 0xC08000), kIdleGoOn);
  EXPECT_EQ(visit(3, 0xC08000), kIdleYield);
}

// A step that stores no slot (the wait loop's fast-forward) leaves the ring
// holding the state of 64 steps before it, which still counts while it is at
// most 256 steps back: here the state S of step 1 outlives two such steps,
// so its recurrence at step 70 counts once and at step 135 (its copy of step
// 70 overwritten by then) twice more, and the visit after is the third.
TEST_F(IdleSlots, AStateKeptPastSkippedStepsStillCounts) {
  const uint16_t kS = 0x5555;
  const auto other = [](int i) { return uint16_t(0x100 + i); };
  for (int i = 1; i <= 136; i++) {
    if (i == 65 || i == 129) {
      bridge_idle_step_skipped(&run_);
      continue;
    }
    const bool s = i == 1 || i == 70 || i >= 135;
    const int v = visit(i, 0xC08000, s ? kS : other(i));
    if (i < 136) ASSERT_EQ(v, kIdleGoOn) << i;
    else EXPECT_EQ(v, kIdleYield);
  }
  EXPECT_EQ(out_.site, kSiteQuiescent);
}

// A run begins on whatever the tables held from the last one; none of it may
// count. Here the stale entries would match the new run's states (a quiescent
// exit at the first visit) and, where the new run skipped steps, lend their
// pc and 999-clock timings to a replay.
TEST_F(IdleSlots, EntriesOfAnEarlierRunDoNotCount) {
  ASSERT_TRUE(interp_bridge_set_idle_poll(0xC08000));
  i_flag_ = 1;
  for (int i = 1; i <= 4; i++) {
    visit(i, 0xC08003);
    bridge_idle_note_timing(&run_, i, 999, 9, 0);
  }
  bridge_idle_run_begin(&run_);
  EXPECT_EQ(visit(3, 0xC08003), kIdleGoOn);  // steps 1 and 2 were the earlier run's
  EXPECT_EQ(visit(4, 0xC08003), kIdleGoOn);

  bridge_idle_run_begin(&run_);
  info_.master_deadline = g_cpu.master + 1000;
  snes_refresh_exempt();
  const uint64_t m0 = g_cpu.master, c0 = g_cpu.cycles;
  // Steps 2 and 4 are left out, as the run core leaves out steps a hook or a
  // native routine took; the loop's slots 1 and 3 are 2 apart.
  for (int i = 1; i <= 3; i += 2) {
    ASSERT_EQ(visit(i, 0xC08000), kIdleGoOn);
    bridge_idle_note_timing(&run_, i, 42, 5, 0);
  }
  ASSERT_EQ(visit(5, 0xC08000), kIdleYield);
  EXPECT_EQ(out_.site, kSiteDeadline);
  // Replayed: 42 clocks and 5 cycles, then an empty step, again and again.
  const uint64_t n = replayed_;
  ASSERT_GT(n, 40u);
  EXPECT_EQ(g_cpu.cycles - c0, 5 * ((n + 1) / 2));
  EXPECT_EQ((g_cpu.master - m0 - 42 * ((n + 1) / 2)) % 40, 0u);  // plus refresh stalls
  EXPECT_LT(g_cpu.master - m0, 1000u + 42u + 80u);
}

// ---- poll gate and yield pc ----

class PollGate : public Idle {
 protected:
  void SetUp() override {
    Idle::SetUp();
    info_ = BridgeIdleRunInfo{};
    info_.yield_pc_run = true;
    info_.scheduler_arg = 0xC09000;
    info_.sched_yield_pc = 0xC09000;
    info_.sched_flag_addr = 0x0040;
    info_.sched_flag_value = 1;
    info_.sched_active = true;
    info_.bridge_depth = 1;
    info_.step_cap = 1000;
  }
  int gate(int i, uint32_t pc, uint32_t prev) {
    rec_ = record(pc);
    return bridge_poll_gate(&run_, &g_cpu, &rec_, &info_, i, prev, &out_);
  }
  Interp816Cpu rec_{};
};

TEST_F(PollGate, StableShortLoopYieldsCooperatively) {
  EXPECT_EQ(gate(3, 0xC08000, 0xC08010), kIdleGoOn);  // recorded
  EXPECT_EQ(gate(6, 0xC08000, 0xC08010), kIdleEnded);
  EXPECT_EQ(out_.site, kSiteStablePoll);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0xC08000u);
}

TEST_F(PollGate, ChangesOrLongJumpsAreNoStablePoll) {
  EXPECT_EQ(gate(3, 0xC08000, 0xC08010), kIdleGoOn);
  bridge_bus_write(&g_cpu, 0x000100, 1);
  EXPECT_EQ(gate(6, 0xC08000, 0xC08010), kIdleGoOn);       // re-recorded after the write
  EXPECT_EQ(gate(9, 0xC08000, 0xC08041), kIdleGoOn);       // 65 back: not a short loop
  EXPECT_EQ(gate(12, 0xC08000, 0xC18010), kIdleGoOn);      // another bank
  EXPECT_EQ(gate(400, 0xC08000, 0xC08010), kIdleGoOn);     // too long ago
  EXPECT_EQ(gate(401, 0xC08000, 0xC08010), kIdleEnded);
  info_.yield_pc_run = false;
  info_.scheduler_arg = 0;
  EXPECT_EQ(gate(402, 0xC08000, 0xC08010), kIdleGoOn);  // a plain run outside a scheduler
}

TEST_F(PollGate, JoypadWaitYieldsAtTheBranchTarget) {
  put(0xC08100, {0xAD, 0x18, 0x42, 0xD0, 0x05, 0xAD, 0x19, 0x42, 0xF0, 0xF6});
  rec_ = record(0xC08108);
  rec_.Z = 1;
  EXPECT_EQ(bridge_poll_gate(&run_, &g_cpu, &rec_, &info_, 1, 0xC08105, &out_), kIdleEnded);
  EXPECT_EQ(out_.site, kSiteJoypadWait);
  EXPECT_EQ(out_.pc24, 0xC08100u);
  rec_ = record(0xC08108);
  rec_.Z = 0;
  EXPECT_EQ(bridge_poll_gate(&run_, &g_cpu, &rec_, &info_, 1, 0xC08105, &out_), kIdleGoOn);
}

TEST_F(PollGate, YieldPcWithFlag) {
  put(0xC09000, {0xAD, 0x40, 0x00, 0xD0, 0xFB});
  rec_ = record(0xC09000);
  rec_.M = 0;
  rec_.DB = 0x7E;
  ram_[0x40] = 0;
  EXPECT_EQ(bridge_yield_pc_check(&g_cpu, &rec_, &info_, 3, &out_), kIdleGoOn);
  EXPECT_EQ(rec_.M, 1);
  EXPECT_EQ(rec_.DB, 0xC0);
  EXPECT_EQ(bridge_yield_pc_check(&g_cpu, &rec_, &info_, 17, &out_), kIdleEnded);
  ram_[0x40] = 1;
  EXPECT_EQ(bridge_yield_pc_check(&g_cpu, &rec_, &info_, 3, &out_), kIdleYield);
  EXPECT_EQ(out_.site, kSiteYieldFlag);
  rec_ = record(0xC09001);
  EXPECT_EQ(bridge_yield_pc_check(&g_cpu, &rec_, &info_, 3, &out_), kIdleGoOn);
}

}  // namespace
