// The bridge's run entry points, the run wrapper every entry goes through and
// the small control operations of the frame driver, snapshots and game glue.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/services/state/host_state.h"
#include "runtime/bridge/bridge.h"
#include "runtime/bridge/bridge_bus.h"
#include "runtime/bridge/bridge_core.h"
#include "runtime/bridge/hooks.h"
#include "runtime/bus/guest_bus.h"
#include "runtime/callstack/callstack.h"
#include "runtime/cpu/cpu_state.h"
#include "runtime/regio/regio.h"
#include "runtime/rtl/step_watch.h"
#include "runtime/rtl/watchdog.h"
#include "snes/machine/snes.h"

namespace {

// Run scope names label the zazuroiled-call stack; a slot once used stays.
constexpr int kScopeSlots = 4096;
struct ScopeName {
  bool used;
  uint32_t pc24;
  char name[20];
};
// Static storage, because the returned names are kept as bare pointers by g_last_zazuro_func and
// the call stack.
ScopeName s_scope_names[kScopeSlots];

// Open-addressed lookup with linear probing. The modulo 65536 leaves only the low 16 bits of the
// pc to choose the first slot, so the same address in two banks collides: $008000 and $018000 both
// start at slot 0, and whichever comes second settles in the next free slot. Since no entry is
// ever removed, the first unused slot proves the pc is not in the table.
const char *scope_name(uint32_t pc24) {
  int slot = int(((pc24 * 2481u) % 65536u) % kScopeSlots);
  for (int probe = 0; probe < kScopeSlots; probe++) {
    ScopeName &s = s_scope_names[slot];
    if (!s.used) {
      s.used = true;
      s.pc24 = pc24;
      std::snprintf(s.name, sizeof s.name, "interp@$%06X", pc24 & 0xFFFFFF);
      return s.name;
    }
    if (s.pc24 == pc24) return s.name;
    slot = (slot + 1) % kScopeSlots;
  }
  // Reached only when every slot belongs to another pc; the run goes on with a shared label.
  return "interp@(table full)";
}

}  // namespace

// Saves the enclosing run's ownership, yield target and label, installs this run's own, runs the
// core and puts the old values back, so nested runs each see the innermost run's values. yield_pc
// selects the mode: 0 is a plain run, -2 a scheduler run without a yield pc, any other value a
// scheduler run with one. The resume pc and the WAI and quiescent flags are deliberately outside
// the saved set: they carry results out to the caller.
int interp_bridge_run_ex2(CpuState *cpu, uint32_t pc24, uint16_t exit_s, uint32_t *first_target_out,
                          uint32_t *return_target_out, int yield_pc, uint16_t flag_addr, uint8_t flag_value,
                          bool task_resume, const uint32_t *stop_list, uint32_t stop_count, bool interrupt_run) {
  g_cpu_aot_master_credit_hook = bridge_aot_credit_master;
  g_cpu_aot_instruction_boundary_hook = bridge_aot_boundary_hook;

  // Saved rather than simply cleared at the end, since a nested run must leave the flag set for
  // the run around it.
  const bool saved_driving = g_interp_apu_driving;
  g_interp_apu_driving = true;

  const bool scheduler = yield_pc != 0;
  const int saved_yield_pc = g_bridge.s_sched_yield_pc;
  const uint16_t saved_flag_addr = g_bridge.s_sched_yield_flag_addr;
  const uint8_t saved_flag_value = g_bridge.s_sched_yield_flag_value;
  if (scheduler) {
    g_bridge.s_lle_sched_depth++;
    // A -2 run raises the scheduler depth but leaves any enclosing run's yield pc and flag in
    // force.
    if (yield_pc != -2) {
      g_bridge.s_sched_yield_pc = yield_pc;
      g_bridge.s_sched_yield_flag_addr = flag_addr;
      g_bridge.s_sched_yield_flag_value = flag_value;
    }
  }

  // Generated code entered from this run reads these to judge whether the stack has risen above
  // the run's entry S, so they must describe the innermost run only.
  const uint16_t saved_exit_s = g_bridge.s_interp_owner_exit_s;
  const bool saved_exit_valid = g_bridge.s_interp_owner_exit_valid;
  const bool saved_is_scheduler = g_bridge.s_interp_owner_is_scheduler;
  g_bridge.s_interp_owner_exit_s = exit_s;
  g_bridge.s_interp_owner_exit_valid = true;
  g_bridge.s_interp_owner_is_scheduler = scheduler;

  g_bridge.s_interp_bridge_depth++;

  const char *saved_last = g_last_zazuro_func;
  const char *name = scope_name(pc24 & 0xFFFFFF);
  g_last_zazuro_func = name;
  ZazuroStackPushInterpreter(name);

  // What the sound unit's program can do next is known afresh in each run.
  rtl_apu_quiet_reads_forget();
  const int result = _interp_run_core(cpu, pc24, exit_s, first_target_out, return_target_out, yield_pc, flag_addr,
                                      flag_value, task_resume, stop_list, stop_count, interrupt_run);
  // Forgotten again so that nothing learned inside a nested run is carried into the run that
  // continues after it.
  rtl_apu_quiet_reads_forget();

  g_interp_wlog_pc24 = 0;
  ZazuroStackPop();
  g_bridge.s_interp_bridge_depth--;
  g_last_zazuro_func = saved_last;
  g_bridge.s_interp_owner_exit_s = saved_exit_s;
  g_bridge.s_interp_owner_exit_valid = saved_exit_valid;
  g_bridge.s_interp_owner_is_scheduler = saved_is_scheduler;
  g_bridge.s_sched_yield_pc = saved_yield_pc;
  g_bridge.s_sched_yield_flag_addr = saved_flag_addr;
  g_bridge.s_sched_yield_flag_value = saved_flag_value;

  // A scheduler run is where a yield unwind ends. One still pending here would otherwise make
  // later generated code return as if it were yielding, so it is reported and dropped.
  if (scheduler) {
    g_bridge.s_lle_sched_depth--;
    if (g_bridge.s_lle_unwind_active) {
      std::fprintf(stderr, "[interp_bridge] stale LLE yield unwind cleared at scheduler exit (pc=$%06X)\n",
                   g_bridge.s_lle_unwind_pc24);
      interp_bridge_unwind_clear();
    }
  }
  // A watchdog unwind that reached the outermost run has no consumer left.
  if (g_bridge.s_interp_bridge_depth == 0 && g_bridge.s_lle_unwind_active && g_watchdog_tripped)
    interp_bridge_unwind_clear();

  g_interp_apu_driving = saved_driving;
  return result;
}

// A plain run: the S at entry is also the exit S, and no yield pc, stop list or interrupt mode
// applies.
int interp_bridge_run(CpuState *cpu, uint32_t pc24) {
  return interp_bridge_run_ex2(cpu, pc24, cpu->S, nullptr, nullptr, 0, 0, 0, false, nullptr, 0, false);
}

// Same as interp_bridge_run_loop with a flag value of 0.
int interp_bridge_run_scheduler(CpuState *cpu, uint32_t pc24, int yield_pc, uint16_t flag_addr) {
  return interp_bridge_run_ex2(cpu, pc24, cpu->S, nullptr, nullptr, yield_pc, flag_addr, 0, false, nullptr, 0, false);
}

int interp_bridge_run_loop(CpuState *cpu, uint32_t pc24, int yield_pc, uint16_t flag_addr, uint8_t flag_value) {
  return interp_bridge_run_ex2(cpu, pc24, cpu->S, nullptr, nullptr, yield_pc, flag_addr, flag_value, false, nullptr,
                               0, false);
}

// Passes -2, so the run counts as a scheduler run although it names no yield pc.
int interp_bridge_run_until_quiescent(CpuState *cpu, uint32_t pc24) {
  return interp_bridge_run_ex2(cpu, pc24, cpu->S, nullptr, nullptr, -2, 0, 0, false, nullptr, 0, false);
}

// The exit S comes from the caller, not from cpu->S, because a resumed task may already be deep in
// its own stack.
int interp_bridge_resume_task(CpuState *cpu, uint32_t pc24, uint16_t s, const uint32_t *stop_list,
                              uint32_t stop_count) {
  return interp_bridge_run_ex2(cpu, pc24, s, nullptr, nullptr, 0, 0, 0, true, stop_list, stop_count, false);
}

// The interrupt is noted before the run starts, so the handler's first instruction already runs
// with it known.
int interp_bridge_run_interrupt(CpuState *cpu, uint32_t vector_pc24) {
  ppudma_note_interrupt();
  return interp_bridge_run_ex2(cpu, vector_pc24, cpu->S, nullptr, nullptr, 0, 0, 0, false, nullptr, 0, true);
}

// Claims native-NMI ownership only for an outermost entry: in_nmi is 1, no bridge or scheduler run
// is active, no interrupt context is open, the pc fits 24 bits and the CPU is in native mode (E
// clear). Otherwise it is an ordinary interrupt run. Either path calls ppudma_note_interrupt
// exactly once.
int interp_bridge_run_native_nmi(CpuState *cpu, uint32_t pc24) {
  if (!cpu) return 0;
  if (g_snes && g_snes->in_nmi == 1 && g_bridge.s_interp_bridge_depth == 0 && g_bridge.s_lle_sched_depth == 0 &&
      !cpu_interrupt_context_active() && pc24 <= 0xFFFFFF && !cpu->E) {
    const BridgeNativeNmiOwner saved = g_bridge.s_native_nmi_owner;
    // The wrapper raises the depth after this line, so the owner's depth is stored one higher:
    // from the required depth 0 it becomes 1.
    g_bridge.s_native_nmi_owner = BridgeNativeNmiOwner{pc24, cpu->S, g_bridge.s_interp_bridge_depth + 1, true};
    ppudma_note_interrupt();
    const int r = interp_bridge_run_ex2(cpu, pc24, cpu->S, nullptr, nullptr, 0, 0, 0, false, nullptr, 0, true);
    g_bridge.s_native_nmi_owner = saved;
    return r;
  }
  return interp_bridge_run_interrupt(cpu, pc24);
}

// ---- control ----

void interp_bridge_set_master_deadline(uint64_t master) { g_bridge.s_lle_master_deadline = master; }

// The boundary mark is dropped with the old callback, so a boundary noted under that one is not
// used with the new one.
void interp_bridge_set_irq_deadline(InterpIrqNextLatchFn callback) {
  g_bridge.s_irq_next_latch = callback;
  g_bridge.s_aot_boundary_marked = false;
}

// Removing the chain also removes its bulk form, which may only be set together with it; install
// the chain before the bulk.
void interp_bridge_set_slice_chain(InterpSliceChainFn callback) {
  g_bridge.s_slice_chain = callback;
  if (!callback) g_bridge.s_slice_chain_bulk = InterpSliceChainBulk{};
}
void interp_bridge_set_slice_chain_bulk(InterpSliceChainBulk bulk) { g_bridge.s_slice_chain_bulk = bulk; }
void interp_bridge_set_step_note(InterpBridgeStepNote *note) { g_bridge.s_step_note = note; }

uint32_t interp_bridge_lle_resume_pc() { return g_bridge.s_lle_resume_pc24; }

// The ring entry needs the previous pc, so it is recorded before the assignment.
void interp_bridge_set_lle_resume_pc(uint32_t pc24) {
  interp_bridge_resume_record(g_bridge.s_lle_resume_pc24, pc24, 0, kSiteExternal, kResumeSet);
  g_bridge.s_lle_resume_pc24 = pc24;
}

// Reading consumes the flag: a second call returns false until another run yields on WAI.
bool interp_bridge_lle_took_wai() {
  const bool v = g_bridge.s_lle_wai_yield;
  g_bridge.s_lle_wai_yield = false;
  return v;
}

bool interp_bridge_lle_took_quiescent() {
  const bool v = g_bridge.s_lle_quiescent_yield;
  g_bridge.s_lle_quiescent_yield = false;
  return v;
}

bool interp_bridge_in_lle_scheduler() { return g_bridge.s_lle_sched_depth > 0; }

// Returns the new setting as 0 or 1, whatever nonzero value came in.
int interp_bridge_set_interpret_all(int flag) {
  g_bridge.s_interpret_all = flag != 0;
  return g_bridge.s_interpret_all ? 1 : 0;
}

// Folds the argument to its sign: -7 is stored as -1 (follow the environment), 5 as 1.
int interp_bridge_set_scheduler_aot_policy(int policy) {
  g_bridge.s_scheduler_aot_policy = policy < 0 ? -1 : (policy > 0 ? 1 : 0);
  return g_bridge.s_scheduler_aot_policy;
}

void interp_bridge_reset_dynamic_cache() { bridge_bus_reset_dynamic_cache(); }

// True when no run, scheduler run, bounce or unwind is in progress, which is what
// interp_bridge_with_host_context demands of its callback.
bool interp_bridge_guest_scope_idle() {
  return g_bridge.s_interp_bridge_depth == 0 && g_bridge.s_lle_sched_depth == 0 &&
         g_bridge.s_interp_bounce_owner_depth == 0 && !g_bridge.s_lle_unwind_active;
}

// Abandons all runs by resetting their bookkeeping; it does not return through them, so their
// wrappers must not still be expected to finish, unless the caller has saved the fields as
// interp_bridge_with_host_context does. Callbacks, policy, the resume pc and the deadline keep
// their values.
void interp_bridge_guest_scope_unwind() {
  g_bridge.s_interp_bridge_depth = 0;
  g_bridge.s_lle_sched_depth = 0;
  g_bridge.s_interp_bounce_owner_depth = 0;
  g_bridge.s_interp_bounce_zazuro_base = -1;
  g_bridge.s_interp_owner_exit_s = 0;
  g_bridge.s_interp_owner_exit_valid = false;
  g_bridge.s_interp_owner_is_scheduler = false;
  g_bridge.s_sched_yield_pc = 0;
  g_bridge.s_sched_yield_flag_addr = 0;
  g_bridge.s_sched_yield_flag_value = 0;
  interp_bridge_unwind_clear();
  g_bridge.s_lle_next_unwind_is_deadline = false;
  g_bridge.s_aot_captured = false;
  aot_resume_count_set(0);
  g_interp_wlog_pc24 = 0;
}

// Lets host code run guest code in the middle of a guest run, as though no run were active.
// Deferred APU time is flushed first, while the guest's own state is still in place. Then the run
// state is saved, emptied, and restored after the callback. Scheduler results such as the resume
// pc and WAI flag are not in the saved set.
void interp_bridge_with_host_context(CpuState *cpu, InterpBridgeHostCallback callback, void *context) {
  if (cpu) bridge_apu_flush(cpu);

  struct Saved {
    int depth, sched_depth, bounce_owner, bounce_base;
    uint16_t exit_s;
    bool exit_valid, is_scheduler;
    int yield_pc;
    uint16_t flag_addr;
    uint8_t flag_value;
    bool unwind_active;
    uint32_t unwind_pc;
    int unwind_owner;
    bool unwind_deadline, next_deadline, captured;
    AotResumeFrame resume[kAotResumeCap];
    int resume_n;
    PreOpcodeRedirect redirect;
    bool apu_driving;
    int32_t resume_skip;
    uint32_t wlog_pc;
  };
  // The initialiser is positional: a new field needs the same place in the struct and in this
  // list, and a line in the restore block below.
  Saved saved{g_bridge.s_interp_bridge_depth,
              g_bridge.s_lle_sched_depth,
              g_bridge.s_interp_bounce_owner_depth,
              g_bridge.s_interp_bounce_zazuro_base,
              g_bridge.s_interp_owner_exit_s,
              g_bridge.s_interp_owner_exit_valid,
              g_bridge.s_interp_owner_is_scheduler,
              g_bridge.s_sched_yield_pc,
              g_bridge.s_sched_yield_flag_addr,
              g_bridge.s_sched_yield_flag_value,
              g_bridge.s_lle_unwind_active,
              g_bridge.s_lle_unwind_pc24,
              g_bridge.s_lle_unwind_owner_depth,
              g_bridge.s_lle_unwind_is_deadline,
              g_bridge.s_lle_next_unwind_is_deadline,
              g_bridge.s_aot_captured,
              {},
              s_aot_resume_n,
              interp_bridge_pre_opcode_redirect_get(),
              g_interp_apu_driving,
              s_aot_resume_skip,
              g_interp_wlog_pc24};
  Saved *s = &saved;
  // The whole array is copied, not only the counted frames, so the callback may capture frames of
  // its own over it.
  std::memcpy(s->resume, s_aot_resume_stack, sizeof s->resume);

  interp_bridge_guest_scope_unwind();
  interp_bridge_pre_opcode_redirect_clear();
  g_interp_apu_driving = false;
  s_aot_resume_skip = -1;

  cpu_with_host_context(cpu, callback, context);

  // Restoring over a run that is still open would hide it and leave its wrapper to unbalance the
  // depths, so this ends the process instead.
  if (!interp_bridge_guest_scope_idle()) {
    std::fprintf(stderr, "[interp_bridge] host context returned with an unfinished guest bridge\n");
    std::fflush(stderr);
    std::abort();
  }

  g_bridge.s_interp_bridge_depth = s->depth;
  g_bridge.s_lle_sched_depth = s->sched_depth;
  g_bridge.s_interp_bounce_owner_depth = s->bounce_owner;
  g_bridge.s_interp_bounce_zazuro_base = s->bounce_base;
  g_bridge.s_interp_owner_exit_s = s->exit_s;
  g_bridge.s_interp_owner_exit_valid = s->exit_valid;
  g_bridge.s_interp_owner_is_scheduler = s->is_scheduler;
  g_bridge.s_sched_yield_pc = s->yield_pc;
  g_bridge.s_sched_yield_flag_addr = s->flag_addr;
  g_bridge.s_sched_yield_flag_value = s->flag_value;
  g_bridge.s_lle_unwind_active = s->unwind_active;
  g_bridge.s_lle_unwind_pc24 = s->unwind_pc;
  g_bridge.s_lle_unwind_owner_depth = s->unwind_owner;
  g_bridge.s_lle_unwind_is_deadline = s->unwind_deadline;
  g_bridge.s_lle_next_unwind_is_deadline = s->next_deadline;
  g_bridge.s_aot_captured = s->captured;
  // The frames return before the count that makes them live.
  std::memcpy(s_aot_resume_stack, s->resume, sizeof s->resume);
  aot_resume_count_set(s->resume_n);
  interp_bridge_pre_opcode_redirect_set(s->redirect);
  g_interp_apu_driving = s->apu_driving;
  s_aot_resume_skip = s->resume_skip;
  g_interp_wlog_pc24 = s->wlog_pc;
}
