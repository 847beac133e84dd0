// Calls of the run core: a JSR or JSL whose target has a generated body
// enters that body (a bounce); when it returns, the interpreter continues
// after the call, or the run passes on what the generated code reported (a
// yield unwind, a skip).
#include <cstdio>

#include "runtime/bridge/bridge.h"
#include "runtime/bridge/bridge_core.h"
#include "runtime/bridge/bridge_switches.h"
#include "runtime/bridge/bridge_tier2.h"
#include "runtime/bus/guest_bus.h"
#include "runtime/callstack/callstack.h"
#include "runtime/coverage/coverage.h"
#include "runtime/cpu/cpu_state.h"
#include "runtime/dispatch/dispatch.h"
#include "runtime/rtl/rtl.h"
#include "snes/machine/snes.h"

namespace {

int s_contained_bail_prints;

inline uint32_t pc_of(const Interp816Cpu &it) { return uint32_t(it.K) << 16 | it.PC; }

inline void jump_to(BridgeRun *run, uint32_t pc24) {
  run->it.K = uint8_t(pc24 >> 16);
  run->it.PC = uint16_t(pc24);
}

bool scheduler_bounces_allowed() {
  int policy = g_bridge.s_scheduler_aot_policy;
  if (policy < 0) policy = bridge_core_switches().lle_bounce ? 1 : 0;
  return policy > 0;
}

// Enters generated code for `target` (or through an AOT resume function) and
// brings the interpreter back in step. Returns the generated result.
int32_t bounce(BridgeRun *run, uint32_t site24, uint32_t target, uint8_t op, uint8_t kind, GeneratedFn resume_fn,
               uint16_t resume_entry_s) {
  CpuState *cpu = run->cpu;
  const uint64_t pending = bridge_apu_pending();
  if (pending && pending >= bridge_bounce_flush_thresh()) bridge_apu_flush(cpu);
  const bool saved_driving = g_interp_apu_driving;
  g_interp_apu_driving = false;
  const int saved_base = g_bridge.s_interp_bounce_zazuro_base;
  const int saved_owner = g_bridge.s_interp_bounce_owner_depth;
  g_bridge.s_interp_bounce_zazuro_base = g_zazuro_stack_top;
  g_bridge.s_interp_bounce_owner_depth = g_bridge.s_interp_bridge_depth;
  g_interp_bridge_bounces++;
  if (g_interp_bridge_bounce_hook) g_interp_bridge_bounce_hook(target, cpu->M, cpu->Xf);
  g_bridge.s_lle_next_unwind_is_deadline = false;
  interp_edge_note(site24, target, kEdgeAotCall, op, cpu->S);
  g_interp_wlog_pc24 = 0;
  const uint16_t sp_pre = cpu->S;

  const int32_t r = resume_fn ? cpu_dispatch_resume_paired(cpu, target, resume_entry_s, kind, resume_fn)
                              : cpu_dispatch_pc_paired(cpu, target, kind);

  if (bridge_apu_pending()) {
    snes_refresh_charge();
    cpu_aot_instruction_boundary(cpu);
  }
  g_bridge.s_interp_bounce_owner_depth = saved_owner;
  g_bridge.s_interp_bounce_zazuro_base = saved_base;
  g_interp_apu_driving = saved_driving;
  if (g_snes) snes_sync_master_clock(g_snes, cpu->master);
  sync_cpu_to_interp(cpu, &run->it);
  if (run->ibr)
    std::fprintf(stderr, "[ibr] call op=$%02X pc=$%06X -> $%06X sp_pre=$%04X aot_ret=%d sp_post=$%04X\n", op, site24,
                 target, sp_pre, int(r), cpu->S);
  return r;
}

// What the run does with a generated result; -1 = it goes on at `ret`.
int settle(BridgeRun *run, uint32_t site24, uint32_t target, uint8_t op, int32_t r, uint32_t ret, uint16_t sp_pre) {
  Interp816Cpu &it = run->it;
  if (g_bridge.s_lle_unwind_active) {
    const uint32_t resume = g_bridge.s_lle_unwind_pc24;
    if (g_bridge.s_lle_unwind_is_deadline) {
      jump_to(run, resume);
      if (run->scheduler) {
        lle_resume_set(resume, kSiteDeadlineUnwind, it.S);
        interp_bridge_unwind_clear();
      }
      bridge_run_store(run);
      return 1;
    }
    if (g_bridge.s_lle_unwind_owner_depth != g_bridge.s_interp_bridge_depth) {
      jump_to(run, resume);
      bridge_run_store(run);
      return 1;
    }
    if (bridge_core_switches().yield_stack_diag && snes_frame_counter > 5389)
      std::fprintf(stderr, "[yield_stack] frame=%d bounce=$%06X sp_pre=$%04X sp_unwind=$%04X resume=$%06X\n",
                   int(snes_frame_counter), target, sp_pre, it.S, resume);
    interp_bridge_resume_record(site24, resume, it.S, kSiteYieldUnwind, kResumeUnwindConsume);
    interp_bridge_unwind_clear();
    if (run->plain && run->exit_s < it.S) {
      if (run->return_target_out) *run->return_target_out = resume;
      jump_to(run, resume);
      bridge_run_store(run);
      bridge_apu_flush(run->cpu);
      return 1;
    }
    jump_to(run, resume);
    run->expected_pc24 = resume;
    interp_edge_note(site24, resume, kEdgeExternal, op, it.S);
    if (run->ibr)
      std::fprintf(stderr, "[ibr] yield-unwind -> $%06X sp=$%04X yield_pc=$%06X sched=%d depth=%d\n", resume, it.S,
                   uint32_t(g_bridge.s_sched_yield_pc) & 0xFFFFFF, g_bridge.s_lle_sched_depth,
                   g_bridge.s_interp_bridge_depth);
    return -1;
  }
  const bool live =
      !g_bridge.s_interp_owner_exit_valid || g_bridge.s_interp_owner_is_scheduler || int16_t(it.S - run->exit_s) <= 0;
  if (r == 0 || (r == 1 && live)) {
    jump_to(run, ret);
    run->expected_pc24 = ret;
    if (run->task_resume) run->step = 0;
    return -1;
  }
  if (run->scheduler) {
    if (s_contained_bail_prints < 8) {
      s_contained_bail_prints++;
      std::fprintf(stderr,
                   "[interp_bridge] yield-mode NLR exit (non-unwind) _air=%d target=$%06X frame=%d site=$%06X "
                   "sp_pre=$%04X sp=$%04X s_enter=$%04X - contained bail\n",
                   int(r), target, int(snes_frame_counter), site24, sp_pre, it.S, run->exit_s);
    }
    bridge_run_store(run);
    bridge_apu_flush(run->cpu);
    return 0;
  }
  bridge_run_store(run);
  return g_bridge.s_interp_bridge_depth == 1 ? 1 : int(r) + 2;
}

// A call that may enter a body or be recorded (bridge_run_after_call).
[[gnu::noinline]] int after_call_entering(BridgeRun *run, uint32_t site24, uint8_t op) {
  CpuState *cpu = run->cpu;
  Interp816Cpu &it = run->it;
  const uint32_t target = pc_of(it);
  bridge_run_store(run);

  const bool has_body = cpu_dispatch_has_entry(cpu, target) != 0;
  bool enter = false;
  if (run->scheduler && !scheduler_bounces_allowed()) {
    if (!has_body) tier2_record(site24, target, tier2_mode_of(cpu), kTier2CallGap, kTier2Observed);
  } else if (has_body && !lle_bounce_target_excluded(target)) {
    enter = true;
  } else {
    if (!has_body) tier2_record(site24, target, tier2_mode_of(cpu), kTier2CallGap, kTier2Observed);
    if (run->ibr)
      std::fprintf(stderr, "[ibr] call op=$%02X pc=$%06X -> $%06X (interp into target) sp=$%04X\n", op, site24,
                   target, it.S);
  }
  if (!enter) return -1;

  bridge_deferred_realize();
  const uint16_t sp_pre = cpu->S;
  const uint8_t kind = op == 0x22 ? 3 : 2;
  const int32_t r = bounce(run, site24, target, op, kind, nullptr, 0);
  const uint32_t len = op == 0x22 ? 4 : 3;
  const uint32_t ret = (site24 & 0xFF0000) | ((site24 + len + cpu_dispatch_inline_arg_bytes(target)) & 0xFFFF);
  return settle(run, site24, target, op, r, ret, sp_pre);
}

}  // namespace

int bridge_run_after_call(BridgeRun *run, uint32_t site24, uint8_t op) {
  // With no generated program, no coverage capture and no call trace, the
  // call has no body to enter and nothing to record: the interpreter goes on
  // into the target, and the CPU record, which nothing here would read, is
  // brought in step where the run next stores it. (Asked before the rest's
  // frame is set up: most calls end here.)
  uint32_t bodies = 0;
  dispatch_active_table(&bodies);
  if (bodies == 0 && !tier2_capture_enabled() && !run->ibr) return -1;
  return after_call_entering(run, site24, op);
}

int bridge_run_aot_resume(BridgeRun *run, uint32_t pc24, bool *entered) {
  *entered = false;
  CpuState *cpu = run->cpu;
  Interp816Cpu &it = run->it;
  if (it.E || !interp_bridge_aot_resume_on()) return -1;
  if (s_aot_resume_skip >= 0 && cpu_dispatch_pc_matches(uint32_t(s_aot_resume_skip), pc24)) return -1;
  int found = -1;
  for (int i = s_aot_resume_n - 1; i >= 0; --i) {
    if (s_aot_resume_stack[i].s >= it.S) {
      found = i;
      break;
    }
  }
  if (found < 0) return -1;
  const AotResumeFrame f = s_aot_resume_stack[found];
  if (f.s != it.S || (f.pc24 && !cpu_dispatch_pc_matches(f.pc24, pc24))) return -1;
  bridge_run_store(run);
  const GeneratedFn fn = cpu_aot_resume_fn(cpu, pc24);
  if (!fn) return -1;
  aot_resume_count_set(found);

  // The frame's return address is on the guest stack above its entry S.
  const uint8_t open_bus = cpu->open_bus;
  const uint8_t lo = cpu_read8(cpu, 0, uint16_t(f.entry_s + 1));
  const uint8_t hi = cpu_read8(cpu, 0, uint16_t(f.entry_s + 2));
  const uint8_t bank = f.kind == 3 ? cpu_read8(cpu, 0, uint16_t(f.entry_s + 3)) : uint8_t(pc24 >> 16);
  cpu->open_bus = open_bus;
  const uint32_t ret = uint32_t(bank) << 16 | uint16_t((hi << 8 | lo) + 1);

  *entered = true;
  const uint16_t sp_pre = cpu->S;
  const int32_t r = bounce(run, pc24, pc24, 0, f.kind, fn, f.entry_s);
  return settle(run, pc24, pc24, 0, r, ret, sp_pre);
}
