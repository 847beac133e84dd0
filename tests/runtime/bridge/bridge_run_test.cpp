// Bridge runs over the bridge_core test ROM: the run exits (RTS/RTL, WAI,
// RTI, step cap), bounces into hand-written generated functions, the
// deadline unwind and resume, tier-2 fallbacks with their result codes, and
// the watchdog stop.
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>

#include "bridge_gen_fixture.h"
#include "runtime/bridge/bridge.h"
#include "runtime/bridge/bridge_switches.h"
#include "runtime/bridge/bridge_tier2.h"
#include "runtime/bridge/bridge_bus.h"
#include "runtime/bridge/hooks.h"
#include "runtime/coverage/coverage.h"
#include "runtime/bus/guest_bus.h"
#include "runtime/callstack/callstack.h"
#include "runtime/callstack/refresh_charge.h"
#include "runtime/coverage/coverage_test_support.h"
#include "runtime/dispatch/dispatch.h"
#include "runtime/interp/interp816.h"
#include "runtime/rtl/rtl.h"
#include "runtime/rtl/watchdog.h"
#include "snes/machine/snes.h"
#include "runtime/switches/switches.h"

using namespace bridgegen;

namespace {

// Everything a run's outcome depends on, to start two runs alike.
struct StartPoint {
  // Registers, flags and the clock counters, copied as a whole.
  CpuState cpu;
  std::vector<uint8_t> wram;
  // The refresh accounting lives outside CpuState and influences the clock, so two runs could not
  // agree on master without it.
  uint64_t refresh_phase, refresh_charged;
  Snes machine;
};

// Saves machine state only. The selected program, the deadline, the hooks and g_gen_log are not
// part of it, so tests set those separately between two runs.
StartPoint save_start() {
  StartPoint p;
  p.cpu = g_cpu;
  p.wram.assign(g_ram, g_ram + sizeof g_ram);
  snes_refresh_state_get(&p.refresh_phase, &p.refresh_charged);
  p.machine = *g_snes;
  return p;
}

void restore_start(const StartPoint &p) {
  g_cpu = p.cpu;
  // The vector was filled from the whole of g_ram, so its size is exactly that of the destination.
  std::memcpy(g_ram, p.wram.data(), p.wram.size());
  snes_refresh_state_set(p.refresh_phase, p.refresh_charged);
  *g_snes = p.machine;
}

InterpResumeRecord last_resume() {
  InterpResumeRecord r{};
  const uint64_t total = interp_bridge_resume_total();
  EXPECT_GT(total, 0u);
  // EXPECT_GT does not stop the function, so this test keeps total - 1 from wrapping when nothing
  // was recorded. The caller then gets a zeroed record.
  if (total) interp_bridge_resume_get(total - 1, &r);
  return r;
}

// Holds the step cap switch for one scope. The environment alone changes nothing until
// switches_reload reads it again, so both ends reload. The destructor removes the variable, which
// brings back the default cap even when a test leaves early through a failed assertion.
class StepCapSwitch {
 public:
  explicit StepCapSwitch(const char *value) {
    setenv("KESTRUNE_INTERP_STEP_CAP", value, 1);
    switches_reload();
  }
  ~StepCapSwitch() {
    unsetenv("KESTRUNE_INTERP_STEP_CAP");
    switches_reload();
  }
};

class BridgeRun : public BridgeBed {};

// ---- exits ----

TEST_F(BridgeRun, PlainRunEndsAtTheReturnThatLeavesItsFrame) {
  g_cpu.X = 5;
  push_return(0x009000, false);
  // The run gets the S that still has the return address above it. It ends at the return that
  // lifts S past this value, so the RTS of an inner call, which only comes back up to it, is not
  // taken for the end.
  const uint16_t exit_s = g_cpu.S;
  uint32_t ret = 0;
  const int r = interp_bridge_run_ex2(&g_cpu, kSum, exit_s, nullptr, &ret, 0, 0, 0, false, nullptr, 0, false);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(g_cpu.A, 5 + 4 + 3 + 2 + 1);  // the inner RTS of sum_add did not end the run
  EXPECT_EQ(ret, 0x009000u);
  // The two bytes of the near return address were pulled.
  EXPECT_EQ(g_cpu.S, uint16_t(exit_s + 2));
}

// The run core steps plain-ROM instructions itself while the interpreter's
// diagnostics are off, and hands them to the interpreter's own step while
// the opcode histogram is on: both leave the same machine and the same
// interpreter counters, and every interpreted step is counted.
TEST_F(BridgeRun, InterpretedStepsCountAlikeWithAndWithoutTheOpcodeHistogram) {
  g_cpu.X = 5;
  push_return(0x009000, false);
  const StartPoint start = save_start();
  // One run's final CPU state, plus counter differences. The counters keep growing across runs, so
  // only differences can be compared.
  struct Outcome {
    CpuState cpu;
    uint64_t steps, insns, cycles, page_insns, page_cycles;
    uint32_t cur_pc, last_step_pc;
  };
  // Both runs begin from the same saved machine and differ only in the histogram switch. The
  // switch is cleared again before the result is built, so the second run does not inherit it.
  const auto run = [&](bool hist) {
    restore_start(start);
    if (hist)
      setenv("KESTRUNE_INTERP_OPCODE_HIST", "1", 1);
    else
      unsetenv("KESTRUNE_INTERP_OPCODE_HIST");
    switches_reload();
    const uint64_t s0 = g_interp_bridge_steps, i0 = interp816_insns_total(), c0 = interp816_cycles_total();
    // Pages are indexed by the address divided by 256: $008100 gives page $81.
    const uint64_t pi0 = interp816_page_insns(kSum >> 8), pc0 = interp816_page_cycles(kSum >> 8);
    const int r = interp_bridge_run_ex2(&g_cpu, kSum, start.cpu.S, nullptr, nullptr, 0, 0, 0, false, nullptr, 0, false);
    EXPECT_EQ(r, 1);
    unsetenv("KESTRUNE_INTERP_OPCODE_HIST");
    switches_reload();
    return Outcome{g_cpu,
                   g_interp_bridge_steps - s0,
                   interp816_insns_total() - i0,
                   interp816_cycles_total() - c0,
                   interp816_page_insns(kSum >> 8) - pi0,
                   interp816_page_cycles(kSum >> 8) - pc0,
                   g_interp816_cur_pc,
                   g_itrace_recent[(g_itrace_recent_n - 1) % kInterpRecentCapacity].pc24};
  };
  // The declarators are evaluated from left to right, so the run without the histogram comes
  // first.
  const Outcome bare = run(false), timed = run(true);
  EXPECT_EQ(bare.cpu.A, 5 + 4 + 3 + 2 + 1);
  EXPECT_GT(bare.steps, 10u);
  EXPECT_EQ(bare.insns, bare.steps);
  // The interpreter's own cycle total must agree with what was added to the CPU's counter.
  EXPECT_EQ(bare.cycles, bare.cpu.cycles - start.cpu.cycles);
  EXPECT_GT(bare.page_insns, 0u);
  // Every 65816 instruction takes at least two cycles, so the cycles of a page must exceed its
  // instructions.
  EXPECT_GT(bare.page_cycles, bare.page_insns);
  EXPECT_EQ(bare.cur_pc, bare.last_step_pc);
  for (const Outcome *o : {&bare, &timed}) EXPECT_EQ(o->cur_pc, o->last_step_pc);
  // Compares the whole structure, so a difference in a field that no other check names is found
  // too.
  EXPECT_EQ(std::memcmp(&bare.cpu, &timed.cpu, sizeof(CpuState)), 0);
  EXPECT_EQ(bare.steps, timed.steps);
  EXPECT_EQ(bare.insns, timed.insns);
  EXPECT_EQ(bare.cycles, timed.cycles);
  EXPECT_EQ(bare.page_insns, timed.page_insns);
  EXPECT_EQ(bare.page_cycles, timed.page_cycles);
}

TEST_F(BridgeRun, PlainRunEndsAtRtlWithTheLongReturnTarget) {
  push_return(0x029000, true);
  uint32_t ret = 0;
  const int r = interp_bridge_run_ex2(&g_cpu, kLongRoutine, g_cpu.S, nullptr, &ret, 0, 0, 0, false, nullptr, 0, false);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(wram16(0x22), 0x1234);
  EXPECT_EQ(ret, 0x029000u);
  // All three bytes of the long return address were pulled, which brings S back to its starting
  // value.
  EXPECT_EQ(g_cpu.S, 0x1F00);
}

TEST_F(BridgeRun, WaiEndsSchedulerRunsOnly) {
  push_return(0x009000, false);
  // Kept because the plain run below pulls the return address. The loop further down puts S back
  // under it, so each mode starts with the same stack.
  const uint16_t s0 = g_cpu.S;
  EXPECT_EQ(interp_bridge_run(&g_cpu, kWaiRoutine), 1);
  EXPECT_EQ(wram16(0x26), 0x0066) << "a plain run goes on after WAI";
  EXPECT_FALSE(interp_bridge_lle_took_wai());

  // The scheduler run takes two more arguments than the quiescent one, so a lambda without
  // captures adapts it to the common function pointer.
  struct Mode {
    const char *name;
    int (*run)(CpuState *, uint32_t);
  };
  const Mode modes[] = {
      {"scheduler", [](CpuState *c, uint32_t pc) { return interp_bridge_run_scheduler(c, pc, 0x00FFF0, 0x0040); }},
      {"quiescent", interp_bridge_run_until_quiescent},
  };
  for (const Mode &m : modes) {
    SCOPED_TRACE(m.name);
    // The plain run has already stored $0066 here. Without clearing it, the check that nothing
    // after the WAI ran would see the old value.
    g_ram[0x26] = g_ram[0x27] = 0;
    g_cpu.S = s0;
    EXPECT_EQ(m.run(&g_cpu, kWaiRoutine), 1);
    EXPECT_EQ(wram16(0x24), 0x0055);
    EXPECT_EQ(wram16(0x26), 0x0000) << "the scheduler run stopped at WAI";
    EXPECT_TRUE(interp_bridge_lle_took_wai());
    EXPECT_FALSE(interp_bridge_lle_took_wai()) << "reading the flag clears it";
    // The WAI is a single byte at $008145, so the address to go on from is the one just behind it.
    EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x008146u) << "the guest resumes after the WAI";
    const InterpResumeRecord rec = last_resume();
    EXPECT_STREQ(interp_bridge_resume_site_name(rec.site), "wai");
    EXPECT_STREQ(interp_bridge_resume_kind_name(rec.kind), "set");
  }
}

TEST_F(BridgeRun, InterruptRunEndsAtRtiNotAtRts) {
  // Interrupt frame of native mode: PB, PC high, PC low, P.
  const uint16_t s0 = g_cpu.S;
  // The return address is stored as it is, $9000, without the minus one of push_return, because
  // RTI adds nothing to what it pulls. P is $01: carry set and the M bit clear, which the last two
  // checks look for.
  const uint8_t frame[] = {0x00, 0x90, 0x00, 0x01 /* C set */};
  for (uint8_t b : frame) {
    cpu_write8(&g_cpu, 0, g_cpu.S, b);
    g_cpu.S--;
  }
  // An interrupt run needs no exit S from the test; its end is the RTI itself.
  EXPECT_EQ(interp_bridge_run_interrupt(&g_cpu, kIrqHandler), 1);
  EXPECT_EQ(wram16(0x28), 0x0077);
  EXPECT_EQ(g_cpu.S, s0) << "the RTI pulled the whole frame";
  EXPECT_EQ(g_cpu.C, 1);
  EXPECT_EQ(g_cpu.M, 0) << "P came back from the frame";
}

TEST_F(BridgeRun, StepCapSwitchSetsTheCap) {
  struct Case {
    const char *value;
    int32_t cap;
  };
  // 500 lies below the minimum and is raised to 1000, 1000 is the minimum itself, and the last two
  // are above it and taken unchanged.
  const Case cases[] = {{"500", 1000}, {"1000", 1000}, {"1001", 1001}, {"123456", 123456}};
  for (const Case &c : cases) {
    // Destroyed at the end of each pass, so no value carries over and the check after the loop
    // sees the default.
    StepCapSwitch sw(c.value);
    EXPECT_EQ(interp_step_cap(), c.cap) << c.value;
  }
  EXPECT_EQ(interp_step_cap(), 2000000);
}

TEST_F(BridgeRun, StepCapEndsARunawayLoop) {
  StepCapSwitch sw("500");
  const uint64_t steps0 = g_interp_bridge_steps;
  // Result 0 tells a run cut off at the cap from one that ended at its return, which gives 1.
  EXPECT_EQ(interp_bridge_run(&g_cpu, kSpin), 0);
  // The switch asks for 500, but the minimum of 1000 applies.
  EXPECT_EQ(g_interp_bridge_steps - steps0, 1000u);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), kSpin);
  EXPECT_STREQ(interp_bridge_resume_site_name(last_resume().site), "step_cap");
}

TEST_F(BridgeRun, QuiescentProgressRestartsTheStepCount) {
  StepCapSwitch sw("1000");
  const uint64_t steps0 = g_interp_bridge_steps;
  // The writing loop has no end of its own, so the deadline has to stop it. Reaching that takes
  // more than twice the cap in steps, which is only possible if the count was restarted on the
  // way.
  interp_bridge_set_master_deadline(g_cpu.master + 200000);
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, kWriteLoop), 1);
  interp_bridge_set_master_deadline(0);
  EXPECT_GT(g_interp_bridge_steps - steps0, 2000u) << "a writing loop outlives the cap";
  EXPECT_STREQ(interp_bridge_resume_site_name(last_resume().site), "deadline");

  const uint64_t steps1 = g_interp_bridge_steps;
  // Ten times further off than before, so that the step cap is reached first and the result can
  // only come from the cap.
  interp_bridge_set_master_deadline(g_cpu.master + 2000000);
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, kReadLoop), 0);
  interp_bridge_set_master_deadline(0);
  EXPECT_EQ(g_interp_bridge_steps - steps1, 1000u) << "a loop without progress meets the cap";
  EXPECT_STREQ(interp_bridge_resume_site_name(last_resume().site), "step_cap");
}

// ---- bounces into generated code ----

TEST_F(BridgeRun, JslBouncesIntoTheGeneratedBodyAndContinuesAfterTheCall) {
  push_return(0x009000, false);
  const StartPoint start = save_start();

  // The same ROM code is run first without any generated body. This gives the reference for the
  // second run, which starts from the same saved state.
  select_test_program(false);
  EXPECT_EQ(interp_bridge_run(&g_cpu, kJslCaller), 1);
  const MachineState interpreted = capture_state();
  EXPECT_EQ(g_gen_log.entries[kGenJslCallee], 0);

  restore_start(start);
  select_test_program(true);
  const uint64_t bounces0 = g_interp_bridge_bounces;
  EXPECT_EQ(interp_bridge_run(&g_cpu, kJslCaller), 1);
  EXPECT_EQ(g_gen_log.entries[kGenJslCallee], 1);
  // Counted as a difference, since the bounce total is not reset by the test.
  EXPECT_EQ(g_interp_bridge_bounces - bounces0, 1u);
  // The routine doubles 5 and adds 3, giving 13. The store comes after the JSL in the caller, so
  // it also shows that the run went on behind the call.
  EXPECT_EQ(wram16(0x30), 5 * 2 + 3) << "the store after the JSL ran";
  EXPECT_TRUE(capture_state() == interpreted) << "generated and interpreted execution agree, clock included";
}

// Something that starts watching each step while a run is under way (here
// from the generated body the run calls) is seen to from the next
// interpreted step on: a pc hook sees the steps after the call, a
// pre-opcode hook registered then runs before the store after it. One that
// stops watching leaves the run to go on without it.
std::vector<uint32_t> s_hooked_pcs;
// Kept outside the test because the hooks are lambdas without captures, which can reach only
// variables with static storage.
int s_pre_opcode_calls;
TEST_F(BridgeRun, AWatcherThatAppearsDuringARunTakesEffectAtItsNextStep) {
  push_return(0x009000, false);
  const StartPoint start = save_start();
  s_hooked_pcs.clear();
  // The generated body calls this before its first instruction, so the hook appears after the run
  // has interpreted the caller up to the JSL.
  g_gen_log.on_jsl_callee = [] {
    interp_bridge_set_pc_hook([](uint32_t pc24, uint8_t, uint8_t) { s_hooked_pcs.push_back(pc24); });
  };
  EXPECT_EQ(interp_bridge_run(&g_cpu, kJslCaller), 1);
  EXPECT_EQ(wram16(0x30), 5 * 2 + 3);
  // Only the last two addresses are compared, because instructions of the generated body can reach
  // the hook as well. The min keeps the iterator inside the vector if fewer than two were
  // recorded.
  std::vector<uint32_t> after_call(s_hooked_pcs.end() - std::min<size_t>(2, s_hooked_pcs.size()), s_hooked_pcs.end());
  EXPECT_EQ(after_call, (std::vector<uint32_t>{0x0081A7, 0x0081A9})) << "the STA and the RTS after the JSL";
  EXPECT_EQ(std::count(s_hooked_pcs.begin(), s_hooked_pcs.end(), 0x0081A0u), 0) << "set after the first step";

  restore_start(start);
  // The hook from the first part is still set and would otherwise watch the second run too.
  interp_bridge_set_pc_hook(nullptr);
  s_pre_opcode_calls = 0;
  g_gen_log.on_jsl_callee = [] {
    interp_bridge_add_pre_opcode_hook(0x0081A7, [](CpuState *, uint32_t) { s_pre_opcode_calls++; });
  };
  EXPECT_EQ(interp_bridge_run(&g_cpu, kJslCaller), 1);
  EXPECT_EQ(s_pre_opcode_calls, 1);
  EXPECT_EQ(wram16(0x30), 5 * 2 + 3);
  // TearDown resets the pc hook but makes no call for this kind, so the test clears it here.
  interp_bridge_set_pre_opcode_hook(0, nullptr);
  // Otherwise the third run would register the pre-opcode hook once more.
  g_gen_log.on_jsl_callee = nullptr;

  // And one that goes away in the middle: the run ends as it would have.
  restore_start(start);
  s_hooked_pcs.clear();
  // The hook removes itself from inside its own call. Exactly one address, the first of the run,
  // must be recorded, and the remaining steps must still give 13.
  interp_bridge_set_pc_hook([](uint32_t pc24, uint8_t, uint8_t) {
    s_hooked_pcs.push_back(pc24);
    interp_bridge_set_pc_hook(nullptr);
  });
  EXPECT_EQ(interp_bridge_run(&g_cpu, kJslCaller), 1);
  EXPECT_EQ(s_hooked_pcs, (std::vector<uint32_t>{kJslCaller}));
  EXPECT_EQ(wram16(0x30), 5 * 2 + 3);
}

TEST_F(BridgeRun, ContinuationSkipsTheTargetsInlineArgumentBytes) {
  // A copy of the first row only, so the changed byte count does not reach the shared table.
  DispatchEntry table[] = {gen_table()[0]};
  ASSERT_EQ(table[0].pc24, kJslCallee);
  // The JSL ends at $0081A7. Skipping two bytes leads to $0081A9, the RTS, so the store between
  // them never runs.
  table[0].inline_arg_bytes = 2;  // the STA after the JSL counts as inline data
  cpu_select_program(table, 1, nullptr, 0);
  push_return(0x009000, false);
  EXPECT_EQ(interp_bridge_run(&g_cpu, kJslCaller), 1);
  // A = 13 shows that the callee did run; only the store of its result was passed over.
  EXPECT_EQ(g_cpu.A, 13);
  EXPECT_EQ(wram16(0x30), 0) << "execution went on at the RTS behind the inline bytes";
}

TEST_F(BridgeRun, ExcludedTargetsAndTheSchedulerPolicyKeepCallsInterpreted) {
  push_return(0x009000, false);
  const StartPoint start = save_start();

  // The setting reports what took effect: 7 becomes 1, and 0 stays 0.
  EXPECT_EQ(interp_bridge_set_interpret_all(7), 1);
  EXPECT_EQ(interp_bridge_run(&g_cpu, kJslCaller), 1);
  EXPECT_EQ(interp_bridge_set_interpret_all(0), 0);
  EXPECT_EQ(g_gen_log.entries[kGenJslCallee], 0);
  EXPECT_EQ(wram16(0x30), 13);

  restore_start(start);
  EXPECT_EQ(interp_bridge_set_scheduler_aot_policy(0), 0);
  // A quiescent run counts as a scheduler run, so the policy applies to it. The result in memory
  // must be the same as with a bounce: 7 * 64 = 448.
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, kLoopCaller), 1);
  EXPECT_EQ(g_gen_log.entries[kGenLoopCallee], 0) << "scheduler runs do not bounce with the policy off";
  EXPECT_EQ(wram16(0x38), 7 * 0x40);
  restore_start(start);
  EXPECT_EQ(interp_bridge_run(&g_cpu, kLoopCaller), 1);
  // The log is not restored between the runs, so the 1 belongs to the plain run alone; the
  // scheduler run before it left 0.
  EXPECT_EQ(g_gen_log.entries[kGenLoopCallee], 1) << "plain runs ignore the scheduler policy";
  // Out-of-range values are folded as well: -7 is reported as -1 and 5 as 1. The test then leaves
  // the policy at -1.
  EXPECT_EQ(interp_bridge_set_scheduler_aot_policy(-7), -1);
  EXPECT_EQ(interp_bridge_set_scheduler_aot_policy(5), 1);
  interp_bridge_set_scheduler_aot_policy(-1);
}

TEST_F(BridgeRun, CallGapsAreNotedOnlyForTargetsWithoutABody) {
  coveragetest::ScopedCoverageCapture capture;
  // Starts from an empty list, so that index 0 can only hold something this test caused.
  Tier2CoverageReset();
  push_return(0x009000, false);
  const StartPoint start = save_start();
  // Here the body exists but is excluded. The call is interpreted all the same, yet it must not be
  // listed as missing.
  interp_bridge_set_interpret_all(1);
  EXPECT_EQ(interp_bridge_run(&g_cpu, kJslCaller), 1);
  interp_bridge_set_interpret_all(0);
  EXPECT_EQ(tier2_discovery_at(0), nullptr) << "an excluded target with a body is no gap";

  restore_start(start);
  select_test_program(false);
  EXPECT_EQ(interp_bridge_run(&g_cpu, kJslCaller), 1);
  const Tier2Discovery *d = tier2_discovery_at(0);
  ASSERT_NE(d, nullptr);
  // The address of the JSL itself, four bytes before the instruction it returns to.
  EXPECT_EQ(d->site_pc24, 0x0081A3u);
  EXPECT_EQ(d->target_pc24, kJslCallee);
  EXPECT_EQ(d->kind, kTier2CallGap);
  EXPECT_EQ(d->observed_hits, 1u);
  EXPECT_EQ(tier2_discovery_at(1), nullptr);
  Tier2CoverageReset();
}

// ---- deadline ----

TEST_F(BridgeRun, DeadlineUnwindsAGeneratedLoopAndTheNextSliceFinishesIt) {
  const StartPoint start = save_start();
  // No return address is pushed, since this run ends at the WAI after the loop. It serves as the
  // reference for the run that is cut in two.
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, kLoopCaller), 1);
  EXPECT_TRUE(interp_bridge_lle_took_wai());
  const MachineState uninterrupted = capture_state();
  EXPECT_EQ(wram16(0x38), 7 * 0x40);
  EXPECT_EQ(g_gen_log.entries[kGenLoopCallee], 1);

  restore_start(start);
  // Falls inside the loop. One pass takes 17 cycles of at least 6 clocks each, so all 64 passes
  // need more than 6,500 clocks, while 900 are used up within the first few.
  const uint64_t deadline = g_cpu.master + 900;
  interp_bridge_set_master_deadline(deadline);
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, kLoopCaller), 1);
  interp_bridge_set_master_deadline(0);
  EXPECT_FALSE(interp_bridge_lle_took_wai());
  // The clock is checked only between instructions, so it can overshoot the deadline by part of
  // one instruction.
  EXPECT_GE(g_cpu.master, deadline);
  const uint32_t resume = interp_bridge_lle_resume_pc();
  // The six instructions of the loop body. The test accepts each of them, as the exact one depends
  // on the clock.
  const uint32_t loop_insns[] = {0x008243, 0x008244, 0x008247, 0x008249, 0x00824A, 0x00824D};
  EXPECT_NE(std::find(std::begin(loop_insns), std::end(loop_insns), resume), std::end(loop_insns))
      << std::hex << resume;
  const InterpResumeRecord rec = last_resume();
  EXPECT_STREQ(interp_bridge_resume_site_name(rec.site), "deadline_unwind");
  EXPECT_EQ(rec.new_pc24, resume);
  EXPECT_LT(g_cpu.X, 0x40) << "the loop was cut short";
  EXPECT_FALSE(interp_bridge_lle_unwind_pending());

  // Starts in the middle of the routine with no deadline set. The stack still holds the caller's
  // return address, so the interpreted rest finds its way back and ends at the same WAI.
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, resume), 1);
  EXPECT_TRUE(interp_bridge_lle_took_wai());
  // One entry from the reference run and one from the cut run. The resumed slice adds none,
  // because it does not enter the routine at its start.
  EXPECT_EQ(g_gen_log.entries[kGenLoopCallee], 2) << "the second slice interpreted the rest";
  EXPECT_TRUE(capture_state() == uninterrupted);
}

TEST_F(BridgeRun, DeadlineNeverFiresInGeneratedCodeOfAPlainRun) {
  // One clock ahead, so it has passed after the first instruction. The plain run must still
  // complete all 64 passes.
  interp_bridge_set_master_deadline(g_cpu.master + 1);
  push_return(0x009000, false);
  EXPECT_EQ(interp_bridge_run(&g_cpu, kLoopCaller), 1);
  EXPECT_EQ(wram16(0x38), 7 * 0x40);
  EXPECT_EQ(g_cpu.X, 0x40);
}

// ---- tier-2 fallbacks ----

TEST_F(BridgeRun, GeneratedCallWithoutABodyFallsBackToTheInterpreter) {
  push_return(0x009000, false);
  const StartPoint start = save_start();
  select_test_program(false);
  EXPECT_EQ(interp_bridge_run(&g_cpu, kGapCaller), 1);
  const MachineState interpreted = capture_state();

  restore_start(start);
  select_test_program(true);
  const uint32_t hits0 = interp_tier_hit_count();
  EXPECT_EQ(interp_bridge_run(&g_cpu, kGapCaller), 1);
  EXPECT_EQ(g_gen_log.entries[kGenGapCallee], 1);
  EXPECT_EQ(interp_tier_hit_count() - hits0, 1u);
  // With 0 the generated caller goes on behind its JSR, so its INC turns 3 * 2 into the 7 checked
  // next.
  EXPECT_EQ(g_gen_log.gap_fallback, 0) << "the callee returned where the call expected";
  EXPECT_EQ(wram16(0x36), 3 * 2 + 1);
  EXPECT_EQ(g_cpu.S, 0x1F00) << "S balanced";
  EXPECT_TRUE(capture_state() == interpreted);
}

TEST_F(BridgeRun, NonLocalReturnThroughANestedRunMapsTheSkipCounts) {
  push_return(0x009000, false);
  const StartPoint start = save_start();
  select_test_program(false);
  EXPECT_EQ(interp_bridge_run(&g_cpu, kSkipCaller), 1);
  const MachineState interpreted = capture_state();
  // The value loaded by the innermost routine. $DEAD here would mean that the skipped part of the
  // outer routine had run.
  EXPECT_EQ(wram16(0x34), 0x0042);

  restore_start(start);
  select_test_program(true);
  EXPECT_EQ(interp_bridge_run(&g_cpu, kSkipCaller), 1);
  EXPECT_EQ(g_gen_log.entries[kGenSkipOuter], 1);
  EXPECT_EQ(g_gen_log.entries[kGenSkipInner], 1);
  // skip_inner returned 2 (its RTL lands past skip_outer's frame); the nested
  // run passed 2 + 2 up and the fallback turned it back into a skip of 2, so
  // skip_outer returned 1 and the outer run went on after its JSL.
  EXPECT_EQ(g_gen_log.skip_outer_fallback, 2);
  EXPECT_EQ(wram16(0x34), 0x0042);
  EXPECT_TRUE(capture_state() == interpreted);
}

TEST_F(BridgeRun, FallbackEndingAtTheStepCapCountsAsReturnedAndAsABail) {
  StepCapSwitch sw("1000");
  coveragetest::ScopedCoverageCapture capture;
  Tier2CoverageReset();
  push_return(0x009000, false);
  EXPECT_EQ(interp_bridge_run(&g_cpu, kCapCaller), 1);
  // Running into the cap is reported to the generated caller like a normal return, so the INC
  // behind the JSR still runs and turns 9 into 10.
  EXPECT_EQ(g_gen_log.cap_fallback, 0);
  EXPECT_EQ(wram16(0x3C), 0x0009 + 1);
  EXPECT_EQ(g_cpu.S, 0x1F00);
  int found = 0;
  // The declaration in the condition ends the loop at the first null, so the number of entries
  // need not be known. The entry is searched for, since others may be listed before it.
  for (int32_t i = 0; const Tier2Discovery *d = tier2_discovery_at(i); i++) {
    // The site equals the routine's own address because the JSR is its first instruction.
    if (d->site_pc24 == kCapCallee && d->target_pc24 == kSpin && d->kind == kTier2CallGap) {
      found++;
      EXPECT_EQ(d->bail_hits, 1u);
      EXPECT_EQ(d->pending_hits, 0u);
      EXPECT_EQ(d->mode, 0);
    }
  }
  EXPECT_EQ(found, 1);
  Tier2CoverageReset();
}

// Stands in a table slot that does not belong to the current register widths. If it were called,
// its 77 would show up in place of the expected 0.
int32_t body_never(CpuState *) { return 77; }

TEST_F(BridgeRun, ReturnToARecordWithoutAUsableBodyHandsOverToTheInterpreter) {
  // The record exists, but its first slot, the one for 16-bit registers that the fixture sets, is
  // empty.
  const DispatchEntry table[] = {{0x008110, {nullptr, nullptr, nullptr, body_never}, 0}};
  cpu_select_program(table, 1, nullptr, 0);
  // The operand that the interpreted routine adds to A: $0100 + $0030 = $0130.
  g_ram[0x20] = 0x30;
  g_cpu.A = 0x0100;
  push_return(0x009000, false);
  const uint16_t s0 = g_cpu.S;
  const uint32_t hits0 = interp_tier_hit_count();
  EXPECT_EQ(cpu_dispatch_pc_from(&g_cpu, 0x008110, 0x1234, 0x008000), 0);
  EXPECT_EQ(interp_tier_hit_count() - hits0, 1u);
  EXPECT_EQ(g_cpu.A, 0x0130) << "sum_add ran in the interpreter";
  EXPECT_EQ(g_cpu.S, uint16_t(s0 + 2)) << "its RTS ended the nested run";
  EXPECT_EQ(g_cpu.PB, 0x00);
}

// ---- watchdog ----

TEST_F(BridgeRun, TrippedWatchdogStopsASchedulerRunBeforeItsFirstInstruction) {
  WatchdogSetTripped(true);
  const uint64_t steps0 = g_interp_bridge_steps;
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, kLoopCaller), 1);
  // No step was counted, so the trip is noticed before the first instruction, and the address to
  // resume at is still the start.
  EXPECT_EQ(g_interp_bridge_steps, steps0);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), kLoopCaller);
  EXPECT_EQ(interp_bridge_run(&g_cpu, kLoopCaller), 0) << "an outermost plain run bails";
}

int s_trip_countdown;
void trip_watchdog_at(uint32_t pc24, uint8_t, uint8_t) {
  // The order of the two conditions matters: only the INX of the loop and the spin instruction
  // count down. The decrement meets zero once and then goes negative, so the watchdog is tripped a
  // single time.
  if ((pc24 == 0x008249 || pc24 == kSpin) && --s_trip_countdown == 0) WatchdogSetTripped(true);
}

TEST_F(BridgeRun, TrippedWatchdogUnwindsGeneratedCodeToTheScheduler) {
  // One count for each pass of the loop, which starts at X = 0, so the trip falls on the pass that
  // makes X = 10.
  s_trip_countdown = 10;
  interp_bridge_set_pc_hook(trip_watchdog_at);
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, kLoopCaller), 1);
  // The tenth INX still runs (its deadline check came before the trip); the
  // next instruction's check unwinds.
  EXPECT_EQ(g_cpu.X, 10);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x00824Au);
  EXPECT_STREQ(interp_bridge_resume_site_name(last_resume().site), "deadline_unwind");
}

TEST_F(BridgeRun, TrippedWatchdogInANestedRunUnwindsThroughTheGeneratedFrames) {
  // The loop's INX is not executed in this test, so the count runs down on the spinning routine,
  // inside the nested run that the generated JSR started.
  s_trip_countdown = 5;
  interp_bridge_set_pc_hook(trip_watchdog_at);
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, kCapCaller), 1);
  EXPECT_EQ(g_gen_log.cap_fallback, kZazuroYieldUnwind);
  // The innermost interrupted address is kept, not that of the generated caller, so a later slice
  // would go on in the spinning routine.
  EXPECT_EQ(interp_bridge_lle_resume_pc(), kSpin);
  EXPECT_EQ(wram16(0x3C), 0) << "nothing after the abandoned call ran";
}

}  // namespace
