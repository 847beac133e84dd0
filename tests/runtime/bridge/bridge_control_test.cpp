// The bridge's control operations, the rollback block, the resume ring and
// the deadline and return queries of the generated-code contract.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bridge_gen_fixture.h"
#include "runtime/bridge/bridge.h"
#include "runtime/bridge/bridge_bus.h"
#include "runtime/common/le.h"
#include "runtime/bus/guest_bus.h"
#include "runtime/callstack/callstack.h"
#include "runtime/rtl/rtl.h"
#include "snes/machine/snes.h"

using namespace bridgegen;

namespace {

// Calls the bridge's control functions and checks what they leave in g_bridge, the state that all
// runs share. Several tests fill in depths and owner fields by hand to pose as a run or bounce in
// progress, ask a query, and then call interp_bridge_guest_scope_unwind so that nothing leaks into
// the next test. Others run small guest routines and watch g_bridge from a pc hook, since the
// values of interest exist only during the run. Hooks, deadlines and step notes stay installed
// until they are replaced, so each test takes its own away.
class BridgeControl : public BridgeBed {};

TEST_F(BridgeControl, RollbackBlockRoundTripsAndIsValidated) {
  EXPECT_EQ(interp_bridge_rb_state_size(), 584u);
  // The resume pc and the deadline get distinctive values before saving, so that the load at the
  // end can be seen to bring them back.
  interp_bridge_set_lle_resume_pc(0x123456);
  interp_bridge_set_master_deadline(0xABCDEF01234ull);
  std::vector<uint8_t> block(584);
  interp_bridge_rb_state_save(block.data());
  EXPECT_EQ(std::memcmp(block.data(), "SRBI", 4), 0);
  EXPECT_TRUE(interp_bridge_rb_state_valid(block.data(), block.size()));
  EXPECT_FALSE(interp_bridge_rb_state_valid(block.data(), 583));
  EXPECT_FALSE(interp_bridge_rb_state_valid(block.data(), 585));

  // Each entry overwrites one 32-bit word of a good block. The values sit just past a limit:
  // 0x1000000 is the first that does not fit 24 bits, and a 1 at offset 12 sets the upper half of
  // the 64-bit pending count, which makes it 2^32.
  struct Bad {
    const char *what;
    size_t at;
    uint32_t value;
  };
  const Bad bad[] = {
      {"magic", 0, 0x49425254},
      {"bus access count", 48, 0x10000},
      {"timing flag", 52, 2},
      {"resume pc", 56, 0x1000000},
      {"WAI flag", 60, 2},
      {"APU pending >= 2^32", 12, 1},
  };
  for (const Bad &b : bad) {
    // A fresh copy for each case, so that a rejection can come only from the one word changed.
    std::vector<uint8_t> copy = block;
    le_store32(copy.data() + b.at, b.value);
    EXPECT_FALSE(interp_bridge_rb_state_valid(copy.data(), copy.size())) << b.what;
  }
  std::vector<uint8_t> dyn = block;
  // Records start at byte 72 and take 8 bytes each, so record 5 begins at 112 and its valid byte
  // is at 117. That byte may be 0 or 1.
  dyn[72 + 8 * 5 + 5] = 2;  // valid byte of dynamic record 5
  EXPECT_FALSE(interp_bridge_rb_state_valid(dyn.data(), dyn.size()));
  dyn[72 + 8 * 5 + 5] = 1;
  // The store covers the record's first four bytes and leaves the valid byte at 1, so here the
  // address alone causes the rejection.
  le_store32(dyn.data() + 72 + 8 * 5, 0x1000000);
  EXPECT_FALSE(interp_bridge_rb_state_valid(dyn.data(), dyn.size())) << "a valid record's address fits 24 bits";

  // Loading the same resume pc adds no ring entry; a different one adds one.
  const uint64_t n0 = interp_bridge_resume_total();
  interp_bridge_rb_state_load(block.data());
  EXPECT_EQ(interp_bridge_resume_total(), n0);
  // Moves the resume pc away and clears the deadline, so the next load has something to change.
  // The total is read after this, which makes n1 the index of the record that the load will add.
  interp_bridge_set_lle_resume_pc(0x008000);
  interp_bridge_set_master_deadline(0);
  const uint64_t n1 = interp_bridge_resume_total();
  interp_bridge_rb_state_load(block.data());
  ASSERT_EQ(interp_bridge_resume_total(), n1 + 1);
  InterpResumeRecord rec;
  ASSERT_TRUE(interp_bridge_resume_get(n1, &rec));
  EXPECT_STREQ(interp_bridge_resume_site_name(rec.site), "rollback");
  EXPECT_STREQ(interp_bridge_resume_kind_name(rec.kind), "restore");
  EXPECT_EQ(rec.prev_pc24, 0x008000u);
  EXPECT_EQ(rec.new_pc24, 0x123456u);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x123456u);
  EXPECT_EQ(g_bridge.s_lle_master_deadline, 0xABCDEF01234ull);
  interp_bridge_set_master_deadline(0);
}

TEST_F(BridgeControl, ResumeRingKeepsTheLast1024Records) {
  const uint64_t before = interp_bridge_resume_total();
  for (int i = 0; i < 1100; i++) interp_bridge_set_lle_resume_pc(uint32_t(0x808000 + i));
  const uint64_t total = interp_bridge_resume_total();
  EXPECT_EQ(total, before + 1100);
  EXPECT_EQ(interp_bridge_resume_capacity(), 1024u);
  InterpResumeRecord rec;
  // total - 1024 is the oldest record still held. It is the 77th write of the loop, with pc
  // $808000 + 76, and the one before it has been overwritten.
  EXPECT_TRUE(interp_bridge_resume_get(total - 1024, &rec));
  EXPECT_EQ(rec.new_pc24, uint32_t(0x808000 + 1100 - 1024));
  EXPECT_STREQ(interp_bridge_resume_site_name(rec.site), "external");
  EXPECT_FALSE(interp_bridge_resume_get(total - 1025, &rec));
  EXPECT_FALSE(interp_bridge_resume_get(total, &rec));
  EXPECT_STREQ(interp_bridge_resume_site_name(16), "rti");
  EXPECT_STREQ(interp_bridge_resume_site_name(17), "?");
  EXPECT_STREQ(interp_bridge_resume_kind_name(4), "?");
  EXPECT_STREQ(interp_bridge_resume_site_name(13), "step_cap");

  char buf[4096] = {};
  FILE *f = fmemopen(buf, sizeof buf, "w");
  // The last two writes are asked for; the final one is i = 1099, which is $80844B, coming from
  // $80844A. Closing the stream flushes the text into the buffer, so the buffer is read only after
  // that.
  interp_bridge_dump_resume_ring(2, f);
  std::fclose(f);
  const std::string text = buf;
  EXPECT_EQ(text.find("[interp_resume] last 2 resume-PC writes (of "), 0u) << text;
  EXPECT_NE(text.find("external        set            $80844A -> $80844B"), std::string::npos) << text;
}

// Fakes a nested scheduler run with a bounce and an armed unwind, then checks that one call clears
// them all. A base of -1 means that there is no bounce, as 0 is a valid stack depth.
TEST_F(BridgeControl, GuestScopeUnwindForgetsEveryRun) {
  EXPECT_TRUE(interp_bridge_guest_scope_idle());
  g_bridge.s_interp_bridge_depth = 2;
  g_bridge.s_lle_sched_depth = 1;
  g_bridge.s_interp_bounce_owner_depth = 1;
  g_bridge.s_interp_bounce_zazuro_base = 3;
  interp_bridge_arm_yield_unwind(0x808000, 1, true);
  EXPECT_FALSE(interp_bridge_guest_scope_idle());
  EXPECT_TRUE(interp_bridge_in_lle_scheduler());
  interp_bridge_guest_scope_unwind();
  EXPECT_TRUE(interp_bridge_guest_scope_idle());
  EXPECT_EQ(g_bridge.s_interp_bounce_zazuro_base, -1);
  EXPECT_FALSE(interp_bridge_lle_unwind_pending());
  EXPECT_FALSE(interp_bridge_in_lle_scheduler());
}

// ---- the deadline check of generated code ----

uint64_t s_next_latch;
// The bridge takes a plain function for the latch time, so the value passes through a file-level
// variable that the test can move between checks.
uint64_t next_latch() { return s_next_latch; }

TEST_F(BridgeControl, DeadlineFiresOnlyInsideABounceOfASchedulerRun) {
  g_cpu.master = 5000;
  // A deadline equal to the clock already counts as reached, so the first two refusals come from
  // the missing run and the missing bounce, not from the time.
  interp_bridge_set_master_deadline(g_cpu.master);
  EXPECT_FALSE(interp_bridge_lle_master_deadline_reached(&g_cpu)) << "no scheduler run";
  g_bridge.s_lle_sched_depth = 1;
  EXPECT_FALSE(interp_bridge_lle_master_deadline_reached(&g_cpu)) << "no bounce";
  g_bridge.s_interp_bounce_owner_depth = 1;
  EXPECT_TRUE(interp_bridge_lle_master_deadline_reached(&g_cpu));
  // The stored pc keeps just the low 24 bits of the argument, so 0x01808123 is recorded as
  // $808123. The bounce depth is recorded with it, which ties the unwind to its owner.
  EXPECT_EQ(interp_bridge_lle_yield_unwind(&g_cpu, 0x01808123), kZazuroYieldUnwind);
  EXPECT_TRUE(interp_bridge_lle_unwind_pending());
  EXPECT_TRUE(g_bridge.s_lle_unwind_is_deadline);
  EXPECT_EQ(g_bridge.s_lle_unwind_pc24, 0x808123u);
  EXPECT_EQ(g_bridge.s_lle_unwind_owner_depth, 1);
  interp_bridge_set_master_deadline(g_cpu.master + 1);
  EXPECT_FALSE(interp_bridge_lle_master_deadline_reached(&g_cpu)) << "not reached yet";
  interp_bridge_set_master_deadline(0);
  interp_bridge_guest_scope_unwind();
}

TEST_F(BridgeControl, IrqLatchFiresAtTheFirstCheckAfterAnUnchangedBoundary) {
  g_bridge.s_lle_sched_depth = 1;
  g_bridge.s_interp_bridge_depth = 1;
  g_bridge.s_interp_bounce_owner_depth = 1;
  g_cpu.master = 5000;
  interp_bridge_set_irq_deadline(next_latch);
  s_next_latch = g_cpu.master;  // an IRQ latches now
  g_cpu.I = 0;
  EXPECT_FALSE(interp_bridge_lle_master_deadline_reached(&g_cpu)) << "no boundary yet";
  bridge_aot_boundary_hook(&g_cpu);
  EXPECT_TRUE(interp_bridge_lle_master_deadline_reached(&g_cpu));
  EXPECT_FALSE(interp_bridge_lle_master_deadline_reached(&g_cpu)) << "the mark is used up";

  bridge_aot_boundary_hook(&g_cpu);
  // The latch time of 5,000 has still passed at 5,006, so the refusal comes only from the clock
  // having moved since the boundary.
  g_cpu.master += 6;
  EXPECT_FALSE(interp_bridge_lle_master_deadline_reached(&g_cpu)) << "the clock moved since the boundary";

  bridge_aot_boundary_hook(&g_cpu);
  g_cpu.I = 1;
  EXPECT_FALSE(interp_bridge_lle_master_deadline_reached(&g_cpu)) << "IRQs masked";
  g_cpu.I = 0;

  bridge_aot_boundary_hook(&g_cpu);
  s_next_latch = g_cpu.master + 1;
  EXPECT_FALSE(interp_bridge_lle_master_deadline_reached(&g_cpu)) << "the latch is still ahead";
  bridge_aot_boundary_hook(&g_cpu);
  // The latch time is still one clock ahead from the case above, which shows that the raised flag
  // alone is enough.
  g_snes->irq_pending = 1;
  EXPECT_TRUE(interp_bridge_lle_master_deadline_reached(&g_cpu)) << "a raised IRQ flag needs no latch time";
  g_snes->irq_pending = 0;

  interp_bridge_set_irq_deadline(nullptr);
  interp_bridge_guest_scope_unwind();
  g_cpu.I = 1;
}

// ---- returns of generated code ----

TEST_F(BridgeControl, ReturnQueriesLookAtTheBounceAndTheOwner) {
  EXPECT_FALSE(interp_bridge_has_direct_paired_bounce()) << "no bounce";
  EXPECT_FALSE(interp_bridge_return_targets_owner(0x1F00, 0x1F02));
  // One generated frame entered by the bridge at depth 0 of the call stack.
  g_cpu.ret_kind = 2;
  // Pushing a frame records the current S as its entry S, so S has to be set before the push.
  g_cpu.S = 0x1EF0;
  ZazuroStackPush("outer");
  g_bridge.s_interp_bounce_owner_depth = 1;
  g_bridge.s_interp_bounce_zazuro_base = 0;
  g_bridge.s_interp_owner_exit_valid = true;
  g_bridge.s_interp_owner_exit_s = 0x1EF4;
  g_bridge.s_interp_owner_is_scheduler = false;
  EXPECT_TRUE(interp_bridge_has_direct_paired_bounce()) << "the base is the top frame";
  EXPECT_FALSE(interp_bridge_return_targets_owner(0x1EF0, 0x1EF2)) << "not above the base frame's entry S";
  // The first address must lie above the base frame's entry S of 0x1EF0, and the second must equal
  // the owner's exit S. A scheduler as owner lifts the second condition, so 0x1EF6 is accepted
  // below.
  EXPECT_TRUE(interp_bridge_return_targets_owner(0x1EF2, 0x1EF4)) << "lands at the owner's exit S";
  EXPECT_FALSE(interp_bridge_return_targets_owner(0x1EF2, 0x1EF6));
  g_bridge.s_interp_owner_is_scheduler = true;
  EXPECT_TRUE(interp_bridge_return_targets_owner(0x1EF2, 0x1EF6));

  // A second frame with another entry S is a real call, not a tail continuation.
  g_cpu.S = 0x1EE0;
  ZazuroStackPush("inner");
  EXPECT_FALSE(interp_bridge_has_direct_paired_bounce());
  // Giving the inner frame the entry S of the outer one makes it look like a tail continuation,
  // and the bounce counts as direct again although the base is no longer the top frame.
  g_cpu_entry_s[1] = 0x1EF0;
  EXPECT_TRUE(interp_bridge_has_direct_paired_bounce());
  ZazuroStackPop();
  ZazuroStackPop();
  interp_bridge_guest_scope_unwind();
}

// ---- host context ----

struct HostProbe {
  bool idle_inside;
  int depth_inside;
  int nested_result;
};

// Records what host code sees of the bridge and then starts a guest routine of its own. X = 3 is
// that routine's input, and the caller expects 6 in A.
void host_callback(void *p) {
  HostProbe *probe = static_cast<HostProbe *>(p);
  probe->idle_inside = interp_bridge_guest_scope_idle();
  probe->depth_inside = g_bridge.s_interp_bridge_depth;
  // Host code may run guest code of its own.
  g_cpu.X = 3;
  probe->nested_result = interp_bridge_run_ex2(&g_cpu, kSum, g_cpu.S, nullptr, nullptr, 0, 0, 0, false, nullptr, 0,
                                               false);
}

TEST_F(BridgeControl, HostContextRunsWithACleanBridgeAndRestoresIt) {
  g_cpu.S = 0x1F00;
  push_return(0x009000, false);
  // All values differ from those of an idle bridge, so the checks inside the callback prove that
  // the state was set aside, and those after it prove that each field came back, the pending
  // unwind included.
  g_bridge.s_interp_bridge_depth = 2;
  g_bridge.s_lle_sched_depth = 1;
  g_bridge.s_interp_bounce_owner_depth = 2;
  g_bridge.s_interp_bounce_zazuro_base = 4;
  g_bridge.s_sched_yield_pc = -2;
  interp_bridge_arm_yield_unwind(0x808000, 1, false);
  HostProbe probe{};
  interp_bridge_with_host_context(&g_cpu, host_callback, &probe);
  EXPECT_TRUE(probe.idle_inside);
  EXPECT_EQ(probe.depth_inside, 0);
  EXPECT_EQ(probe.nested_result, 1);
  EXPECT_EQ(g_cpu.A, 6);
  EXPECT_EQ(g_bridge.s_interp_bridge_depth, 2);
  EXPECT_EQ(g_bridge.s_lle_sched_depth, 1);
  EXPECT_EQ(g_bridge.s_interp_bounce_owner_depth, 2);
  EXPECT_EQ(g_bridge.s_interp_bounce_zazuro_base, 4);
  EXPECT_EQ(g_bridge.s_sched_yield_pc, -2);
  EXPECT_TRUE(interp_bridge_lle_unwind_pending());
  interp_bridge_guest_scope_unwind();
}

void leave_unwind_behind(void *) { interp_bridge_arm_yield_unwind(0x808000, 0, false); }

TEST_F(BridgeControl, HostContextThatLeavesAnUnwindBehindAborts) {
  // The threadsafe style starts the test program afresh for the death test. The abort happens in
  // that child process, so the armed unwind does not reach this one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(interp_bridge_with_host_context(&g_cpu, leave_unwind_behind, nullptr),
               "host context returned with an unfinished guest bridge");
}

TEST_F(BridgeControl, StaleUnwindIsClearedWhenASchedulerRunEnds) {
  // A generated function armed an unwind that no run consumes.
  interp_bridge_arm_yield_unwind(0x808000, 5, false);
  testing::internal::CaptureStderr();
  interp_bridge_run_until_quiescent(&g_cpu, kWaiRoutine);
  const std::string msg = testing::internal::GetCapturedStderr();
  EXPECT_NE(msg.find("[interp_bridge] stale LLE yield unwind cleared at scheduler exit (pc=$808000)"),
            std::string::npos)
      << msg;
  EXPECT_FALSE(interp_bridge_lle_unwind_pending());
  interp_bridge_lle_took_wai();
}

TEST_F(BridgeControl, QuiescentRunKeepsTheEnclosingYieldSettings) {
  g_bridge.s_sched_yield_pc = 0x00ABCD;
  g_bridge.s_sched_yield_flag_addr = 0x0042;
  g_bridge.s_sched_yield_flag_value = 7;
  struct Seen {
    int yield_pc;
    int sched_depth;
  };
  // Static, because the hook is a lambda without captures and could not reach a local variable.
  static Seen seen;
  interp_bridge_set_pc_hook([](uint32_t, uint8_t, uint8_t) {
    seen.yield_pc = g_bridge.s_sched_yield_pc;
    seen.sched_depth = g_bridge.s_lle_sched_depth;
  });
  interp_bridge_run_until_quiescent(&g_cpu, kWaiRoutine);
  interp_bridge_set_pc_hook(nullptr);
  EXPECT_EQ(seen.yield_pc, 0x00ABCD);
  EXPECT_EQ(seen.sched_depth, 1);
  EXPECT_EQ(g_bridge.s_sched_yield_flag_addr, 0x0042);
  EXPECT_EQ(g_bridge.s_sched_yield_flag_value, 7);
  interp_bridge_lle_took_wai();
  g_bridge.s_sched_yield_pc = 0;
  g_bridge.s_sched_yield_flag_addr = 0;
  g_bridge.s_sched_yield_flag_value = 0;
}

// The step note a frame driver reads after a run: the last instruction
// started and the DMA clocks charged when it started (after any pc hook),
// from interpreted steps and generated-code instruction starts alike, and
// nothing once the note is taken away.
TEST_F(BridgeControl, StepNoteHoldsTheLastInstructionStartedAndItsDmaCharge) {
  struct Seen {
    uint32_t last_pc;
    int steps;
    uint64_t dma_after_hook;
  };
  static Seen seen;
  // The record is static and would otherwise keep its step count if the test were repeated in the
  // same process.
  seen = Seen{};
  const uint64_t saved_dma = g_snes_dma_charged;
  // Each step's hook charges a few DMA clocks: the note must see them.
  interp_bridge_set_pc_hook([](uint32_t pc24, uint8_t, uint8_t) {
    seen.last_pc = pc24;
    seen.steps++;
    g_snes_dma_charged += 3;
    seen.dma_after_hook = g_snes_dma_charged;
  });
  InterpBridgeStepNote note;
  // The bridge writes through this pointer as long as it is installed. The note is a local
  // variable, so the pointer must be taken away before the test returns.
  interp_bridge_set_step_note(&note);
  interp_bridge_run_until_quiescent(&g_cpu, kWaiRoutine);
  interp_bridge_lle_took_wai();
  EXPECT_GT(seen.steps, 1);
  EXPECT_TRUE(note.have);
  EXPECT_EQ(note.pc24, seen.last_pc) << "the last step, not the first";
  EXPECT_NE(note.pc24, kWaiRoutine);
  EXPECT_EQ(note.dma_charged, seen.dma_after_hook);

  // Stands in for generated code starting an instruction: bank 0x12 and address 0x3456 give pc
  // $123456. No DMA is charged in between, so the charge in the note stays the same.
  g_cpu.PB = 0x12;
  cpu_aot_insn_begin(&g_cpu, 0x3456);
  EXPECT_EQ(note.pc24, 0x123456u);
  EXPECT_EQ(note.dma_charged, seen.dma_after_hook);
  g_cpu.PB = 0;

  interp_bridge_set_step_note(nullptr);
  note = InterpBridgeStepNote{};
  interp_bridge_run_until_quiescent(&g_cpu, kWaiRoutine);
  interp_bridge_lle_took_wai();
  EXPECT_FALSE(note.have) << "written after it was taken away";
  interp_bridge_set_pc_hook(nullptr);
  g_snes_dma_charged = saved_dma;
}

TEST_F(BridgeControl, NativeNmiOwnsOnlyAnOutermostRun) {
  struct Seen {
    bool active;
    uint32_t pc;
    int depth;
  };
  static Seen seen;
  interp_bridge_set_pc_hook([](uint32_t, uint8_t, uint8_t) {
    seen =
        Seen{g_bridge.s_native_nmi_owner.active, g_bridge.s_native_nmi_owner.pc24, g_bridge.s_native_nmi_owner.depth};
  });
  // A native-mode interrupt frame in push order: bank 0x00, pc high 0x90, pc low 0x00, then a
  // status byte of 0. It returns to $00:9000.
  const uint8_t frame[] = {0x00, 0x90, 0x00, 0x00};
  auto push_frame = [&]() {
    for (uint8_t b : frame) {
      // Stores first and decrements S afterwards, as the processor's own pushes do, since S points
      // at the next free byte.
      cpu_write8(&g_cpu, 0, g_cpu.S, b);
      g_cpu.S--;
    }
  };
  g_snes->in_nmi = 1;
  push_frame();
  EXPECT_EQ(interp_bridge_run_native_nmi(&g_cpu, kIrqHandler), 1);
  EXPECT_TRUE(seen.active);
  EXPECT_EQ(seen.pc, kIrqHandler);
  EXPECT_EQ(seen.depth, 1);
  EXPECT_FALSE(g_bridge.s_native_nmi_owner.active) << "restored after the run";

  g_snes->in_nmi = 0;
  // The first run used up its frame, so the second needs one of its own to return through.
  push_frame();
  EXPECT_EQ(interp_bridge_run_native_nmi(&g_cpu, kIrqHandler), 1);
  // The handler still runs to its end, as its write to work RAM shows. Only the ownership record
  // depends on the NMI flag.
  EXPECT_FALSE(seen.active) << "without the NMI flag it is a plain interrupt run";
  EXPECT_EQ(wram16(0x28), 0x0077);
  interp_bridge_set_pc_hook(nullptr);
  EXPECT_EQ(interp_bridge_run_native_nmi(nullptr, kIrqHandler), 0);
}

}  // namespace
