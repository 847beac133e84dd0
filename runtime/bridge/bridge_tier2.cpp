// Tier-2 fallbacks: generated code hands guest code without a body to a
// nested bridge run and gets the run's outcome back in the generated-code
// return convention.
#include "runtime/bridge/bridge_tier2.h"

#include "runtime/bridge/bridge.h"
#include "runtime/bridge/bridge_switches.h"
#include "runtime/bus/write_log.h"
#include "runtime/callstack/callstack.h"
#include "runtime/cpu/cpu_state.h"
#include "runtime/dispatch/dispatch.h"

namespace {

uint32_t s_tier_hits;

// What differs between the fallbacks when they call interp_bridge_run_ex2; a null pointer means
// the caller does not want that target.
struct NestedRun {
  uint16_t exit_s;
  uint32_t *first_target_out;
  uint32_t *return_target_out;
  bool interrupt_run;
};

// The common frame of every fallback: count, mark a pending discovery, run,
// record the outcome. `final` is set when the result is already decided (an
// unwind, or a skip count the nested run passed up).
struct Outcome {
  // The run's raw result: 0 is recorded as a bail, 1 is a plain completion, and above 1 it carries
  // a skip count of r - 2, so 5 asks for 3.
  int r;
  bool final;
  int32_t result;
};

Outcome common_frame(CpuState *cpu, uint32_t site, uint32_t target, uint8_t kind, uint32_t run_pc,
                     const NestedRun &nr, uint32_t *record_target) {
  s_tier_hits++;
  const uint8_t mode = tier2_mode_of(cpu);
  tier2_discover(site, target, mode, kind, -1);
  // Sampled before the run, so a WAI flag still set from earlier does not make this run count as
  // yielded.
  const bool wai_before = g_bridge.s_lle_wai_yield;
  const int r = interp_bridge_run_ex2(cpu, run_pc, nr.exit_s, nr.first_target_out, nr.return_target_out, 0, 0, 0,
                                      false, nullptr, 0, nr.interrupt_run);
  const bool took_wai = !wai_before && g_bridge.s_lle_wai_yield;
  // Read only after the run, which may have replaced the value through first_target_out.
  const uint32_t rec_target = record_target ? *record_target : target;
  const int type = (g_bridge.s_lle_unwind_active || took_wai) ? kTier2Yielded : (r != 0 ? kTier2Completed : kTier2Bail);
  tier2_record(site, rec_target, mode, kind, type);
  // A pending unwind outranks the run's own result: the generated frames must keep returning until
  // the run that owns the unwind takes over.
  if (g_bridge.s_lle_unwind_active) return Outcome{r, true, kZazuroYieldUnwind};
  if (r > 1) return Outcome{r, true, int32_t(r - 2)};
  return Outcome{r, false, 0};
}

int32_t at_least_one(int32_t v) { return v < 1 ? 1 : v; }

// All generated frames above the bounce are tail continuations of the
// function the bridge entered.
bool frames_share_base_entry() {
  // Compares each frame's entry S with the base frame's: with base 3 and top 5, frames 4 and 5
  // must both equal frame 3. The bounds test comes before the loop because the indices go straight
  // into g_cpu_entry_s.
  const int base = g_bridge.s_interp_bounce_zazuro_base;
  const int top = g_zazuro_stack_top - 1;
  if (base == top) return true;
  if (base < 0 || base > top || top >= kZazuroStackCap) return false;
  for (int d = base + 1; d <= top; d++)
    if (g_cpu_entry_s[d] != g_cpu_entry_s[base]) return false;
  return true;
}

// The context is open only around the nested run, so fallbacks reached from the handler can tell
// they are inside an interrupt. Results 0 and 1 both return 0 unless an unwind is pending.
int32_t interrupt_run_in_context(CpuState *cpu, uint32_t pc24) {
  cpu_interrupt_context_enter();
  const Outcome o = common_frame(cpu, pc24, pc24, kTier2IndirectDispatch, pc24,
                                 NestedRun{cpu->S, nullptr, nullptr, true}, nullptr);
  cpu_interrupt_context_leave();
  if (o.r < 2) return g_bridge.s_lle_unwind_active ? kZazuroYieldUnwind : 0;
  return int32_t(o.r - 2);
}

}  // namespace

uint8_t tier2_mode_of(const CpuState *cpu) {
  // Packs E into bit 2, M into bit 1 and X into bit 0: native mode with 8-bit A and 16-bit index
  // registers (E 0, M 1, X 0) gives 2.
  return uint8_t((cpu->M & 1) << 1 | (cpu->Xf & 1) | (cpu->E & 1) << 2);
}

uint32_t interp_tier_hit_count() { return s_tier_hits; }
void tier2_reset_hits() { s_tier_hits = 0; }

int32_t interp_tier_dispatch(CpuState *cpu, uint32_t pc24) {
  pc24 &= 0xFFFFFF;
  const Outcome o = common_frame(cpu, pc24, pc24, kTier2IndirectDispatch, pc24,
                                 NestedRun{cpu->S, nullptr, nullptr, false}, nullptr);
  if (g_bridge.s_lle_unwind_active) return kZazuroYieldUnwind;
  // Results 0, 1 and 2 all return 0; 3 returns 1.
  return o.r < 3 ? 0 : int32_t(o.r - 2);
}

int32_t interp_tier_dispatch_interrupt(CpuState *cpu, uint32_t pc24) {
  return interrupt_run_in_context(cpu, pc24 & 0xFFFFFF);
}

int32_t interp_tier_dispatch_tail(CpuState *cpu, uint32_t pc24, uint32_t site24, uint16_t entry_s, uint8_t ret_kind) {
  return interp_tier_dispatch_tail_ex(cpu, pc24, site24, entry_s, ret_kind, 0);
}

// Chooses between three ways on: inside a bounce the generated frames unwind to the run that made
// it; an interrupt handler with nothing to pop runs in interrupt context; everything else becomes
// a balanced nested run.
int32_t interp_tier_dispatch_tail_ex(CpuState *cpu, uint32_t pc24, uint32_t site24, uint16_t entry_s,
                                     uint8_t ret_kind, uint32_t flags) {
  pc24 &= 0xFFFFFF;
  const bool aot_resume = interp_bridge_aot_resume_on();
  if (aot_resume && dispatch_find_record(site24) && cpu_dispatch_pc_matches(pc24, site24))
    s_aot_resume_skip = int32_t(pc24);
  if (g_bridge.s_interp_bounce_owner_depth > 0) {
    // Inside a bounce the run that made it continues at pc: the generated
    // frames unwind instead of nesting another interpreter.
    if (aot_resume) {
      // Captured before the unwind, while the current S and the top call-stack index still
      // describe the frame that is to be resumed.
      aot_resume_capture(pc24, cpu->S, g_zazuro_stack_top - 1);
      g_bridge.s_aot_captured = true;
    }
    return interp_bridge_lle_yield_unwind(cpu, pc24);
  }
  if (ret_kind == 0 && cpu_interrupt_context_active()) return interrupt_run_in_context(cpu, pc24);
  return interp_tier_dispatch_balanced(cpu, pc24, site24, entry_s, ret_kind, flags);
}

// A nonzero kind in the low byte of flags files the record under the pc itself with the first
// target the run reports; kind 0 files it under the calling site with the pc as target.
int32_t interp_tier_dispatch_balanced(CpuState *cpu, uint32_t pc24, uint32_t site24, uint16_t entry_s,
                                      uint8_t ret_kind, uint32_t flags) {
  pc24 &= 0xFFFFFF;
  uint32_t first_target = pc24;
  const uint8_t kind = uint8_t(flags & 0xFF);
  // With no target configured the switch holds ~0u, which a masked pc can never equal.
  const bool scoped = bridge_core_switches().wlog_interp_target == pc24;
  if (scoped) wlog_scope_enter("interp:scoped_target");
  const Outcome o = kind ? common_frame(cpu, pc24, pc24, kind, pc24, NestedRun{entry_s, &first_target, nullptr, false},
                                        &first_target)
                         : common_frame(cpu, site24, pc24, kind, pc24, NestedRun{entry_s, &first_target, nullptr, false},
                                        nullptr);
  if (scoped) wlog_scope_exit();
  if (o.final) return o.result;
  if (o.r == 0) return cpu_unresolved_abandon_balanced(cpu, site24, entry_s, ret_kind);
  // An ordinary return pops just the return address: entry S $1FF0 with ret_kind 2 ends at $1FF2.
  // The cast keeps the sum in 16 bits, as S wraps. Any other S means the guest left more or fewer
  // bytes, and the skip is worked out from where S now stands.
  if (cpu->S == uint16_t(entry_s + ret_kind)) return 0;
  const int32_t skip = cpu_resolve_post_return_skip(cpu->S);
  return skip > 0 ? skip : 0;
}

int32_t interp_tier_dispatch_popped_return(CpuState *cpu, uint32_t target24, uint32_t site24, uint16_t s_value) {
  target24 &= 0xFFFFFF;
  const Outcome o = common_frame(cpu, site24, target24, kTier2IndirectDispatch, target24,
                                 NestedRun{cpu->S, nullptr, nullptr, false}, nullptr);
  if (o.final) return o.result;
  // The run did not complete, so S is set to the value the caller supplied; after a completed run
  // the guest's own S stands.
  if (o.r == 0) cpu->S = s_value;
  return 0;
}

int32_t interp_tier_dispatch_rewritten_return(CpuState *cpu, uint32_t target24, uint32_t site24) {
  target24 &= 0xFFFFFF;
  if (g_bridge.s_interp_bounce_owner_depth > 0) {
    // A bounce with no recorded base has no frames to compare, so it unwinds at once.
    if (g_bridge.s_interp_bounce_zazuro_base == -1) return interp_bridge_lle_yield_unwind(cpu, target24);
    // Unwinds only if the frames above the bounce are continuations of one function and, for a
    // non-scheduler owner with a nonzero base, S has not risen above the owner's entry S. The
    // signed 16-bit difference survives wrapping: $1FEE against $1FF0 is -2 and unwinds, $1FF2 is
    // 2 and runs nested.
    if (frames_share_base_entry() &&
        (g_bridge.s_interp_bounce_zazuro_base == 0 || !g_bridge.s_interp_owner_exit_valid ||
         g_bridge.s_interp_owner_is_scheduler || int16_t(cpu->S - g_bridge.s_interp_owner_exit_s) <= 0))
      return interp_bridge_lle_yield_unwind(cpu, target24);
  }
  const uint16_t s_before = cpu->S;
  const Outcome o = common_frame(cpu, site24, target24, kTier2IndirectDispatch, target24,
                                 NestedRun{cpu->S, nullptr, nullptr, false}, nullptr);
  if (o.final) return o.result;
  // A completed run never reports 0 here: with no skip resolved, the calling frame is still left,
  // so 0 becomes 1.
  if (o.r == 1) return at_least_one(cpu_resolve_post_return_skip(cpu->S));
  cpu->S = s_before;
  return 0;
}

int32_t interp_tier_run_call_frame(CpuState *cpu, uint32_t target24, uint32_t site24, uint8_t ret_kind,
                                   uint32_t *return_target_out) {
  target24 &= 0xFFFFFF;
  // S is taken with the return address already pushed, so a normal return ends ret_kind bytes
  // higher.
  const uint16_t s_call = cpu->S;
  const Outcome o = common_frame(cpu, site24, target24, kTier2CallGap, target24,
                                 NestedRun{s_call, nullptr, return_target_out, false}, nullptr);
  if (o.final) return o.result;
  const uint16_t s_returned = uint16_t(s_call + ret_kind);
  if (o.r == 0) {
    // The callee did not return within the cap: the call counts as returned.
    cpu->S = s_returned;
    return 0;
  }
  if (cpu->S == s_returned) return 0;
  // The callee returned to some other stack level, so this caller must not simply continue: at
  // least one frame is skipped.
  return at_least_one(cpu_resolve_post_return_skip(cpu->S));
}

int32_t interp_tier_run_call(CpuState *cpu, uint32_t target24, uint32_t site24) {
  // The 2 is the size of the return address a near call pushes.
  return interp_tier_run_call_frame(cpu, target24, site24, 2, nullptr);
}

// Interprets from the site itself, using the caller's exit S. Results above 1 have already left
// through the final outcome, so only 0 reaches the abandon path.
int32_t interp_tier_dispatch_bank_miss(CpuState *cpu, uint32_t site24, uint16_t exit_s, uint8_t ret_kind) {
  site24 &= 0xFFFFFF;
  const Outcome o = common_frame(cpu, site24, site24, kTier2BankMiss, site24, NestedRun{exit_s, nullptr, nullptr, false},
                                 nullptr);
  if (o.final) return o.result;
  if (o.r == 1) return 0;
  return cpu_unresolved_abandon_balanced(cpu, site24, exit_s, ret_kind);
}
