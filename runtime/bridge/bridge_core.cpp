// The interpreter run core: one bridge run's step loop. Before each
// instruction the scheduler, the idle shortcuts and the pre-opcode hooks may
// end or shorten the run; a native routine may stand in for the instruction;
// otherwise the interpreter runs it. Afterwards the time goes to the machine
// and the run decides whether it goes on (calls into generated code, returns,
// WAI, RTI, the step cap).
#include "runtime/bridge/bridge_core.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "runtime/bridge/bridge.h"
#include "runtime/bridge/bridge_bus.h"
#include "runtime/coverage/coverage.h"
#include "runtime/bridge/bridge_switches.h"
#include "runtime/bridge/bridge_tier2.h"
#include "runtime/bridge/hooks.h"
#include "runtime/bridge/native.h"
#include "runtime/bridge/wait_skip.h"
#include "runtime/bus/guest_bus.h"
#include "runtime/callstack/callstack.h"
#include "runtime/callstack/refresh_charge.h"
#include "runtime/regio/regio.h"
#include "runtime/cpu/cpu_state.h"
#include "runtime/dispatch/dispatch.h"
#include "runtime/rtl/rtl.h"
#include "runtime/rtl/step_watch.h"
#include "runtime/rtl/watchdog.h"
#include "runtime/switches/switches.h"
#include "snes/cart/cart.h"
#include "snes/machine/snes.h"

namespace {

// A run this far past its deadline ends as if out of steps: an interrupt
// handler that never returns runs until its step cap, and when its steps
// are long general DMAs (some 12 frames each) the cap alone is no bound.
constexpr uint64_t kRunawayClocks = 4 * kSnesFrameClocks;

inline bool far_past_deadline(const CpuState *cpu) {
  return g_bridge.s_lle_master_deadline && cpu->master >= g_bridge.s_lle_master_deadline + kRunawayClocks;
}

void load_interpreter(BridgeRun &run, CpuState *cpu, uint32_t pc24) {
  Interp816Cpu &it = run.it;
  it.mem = cpu;
  it.read = bridge_bus_read;
  it.write = bridge_bus_write;
  it.read_word = bridge_bus_read_word;
  it.write_word = bridge_bus_write_word;
  it.A = cpu->A;
  it.X = cpu->X;
  it.Y = cpu->Y;
  it.S = cpu->S;
  it.D = cpu->D;
  it.DB = cpu->DB;
  it.PC = uint16_t(pc24);
  it.K = uint8_t(pc24 >> 16);
  it.C = cpu->C ? 1 : 0;
  it.Z = cpu->Z ? 1 : 0;
  it.V = cpu->V ? 1 : 0;
  it.N = cpu->N ? 1 : 0;
  it.I = cpu->I ? 1 : 0;
  it.Dflag = cpu->Dflag ? 1 : 0;
  it.Xf = cpu->Xf ? 1 : 0;
  it.M = cpu->M ? 1 : 0;
  it.E = cpu->E ? 1 : 0;
  it.irq_wanted = it.nmi_wanted = it.waiting = 0;
  it.stopped = cpu->stopped ? 1 : 0;
  it.brk_hook = 1;
  it.cycles = 0;
}

// The opcodes whose step ends with more than the bookkeeping (steps 23 to
// 25): indirect jumps, calls and returns. A table test keeps the switch off
// the common path.
struct OpSet {
  bool on[256];
  constexpr bool has(uint8_t op) const { return on[op]; }
};
constexpr OpSet kAfterStepOps = [] {
  OpSet s{};
  for (uint8_t op : {0x6C, 0x7C, 0xDC, 0x20, 0x22, 0xFC, 0x60, 0x6B}) s.on[op] = true;
  return s;
}();

inline uint32_t pc_of(const Interp816Cpu &it) { return uint32_t(it.K) << 16 | it.PC; }

// Instructions that may leave the pc anywhere but after themselves (branches,
// jumps, calls, returns, interrupts, block moves, WAI and STP), with their
// lengths, which no width changes. Any other instruction the interpreter
// runs whole leaves the pc after itself: that is where the next one is
// expected.
struct TransferLengths {
  uint8_t len[256];
};
constexpr TransferLengths kTransferLengths = [] {
  TransferLengths t{};
  for (uint8_t op : {0x10, 0x30, 0x50, 0x70, 0x80, 0x90, 0xB0, 0xD0, 0xF0, 0x40, 0x60, 0x6B, 0xCB, 0xDB})
    t.len[op] = op == 0x40 || op == 0x60 || op == 0x6B || op == 0xCB || op == 0xDB ? 1 : 2;
  for (uint8_t op : {0x00, 0x02}) t.len[op] = 2;
  for (uint8_t op : {0x82, 0x4C, 0x6C, 0x7C, 0x20, 0xFC, 0x44, 0x54}) t.len[op] = 3;
  for (uint8_t op : {0x5C, 0x22}) t.len[op] = 4;
  t.len[0xDC] = 3;
  return t;
}();

// The opcode the run core looks at before the interpreter executes it. In a
// plain-ROM page (as the bus defines it) the byte comes from the code page,
// and the interpreter is handed the byte together with the bus effects of
// its fetch (bridge_bus_note_plain_rom_read) instead of reading it again.
// Anything else is read through the bridge's bus here, and the interpreter
// fetches it again itself.
[[gnu::noinline]] const uint8_t *code_page_refresh(uint32_t pc24) {
  BridgeCodePage &cp = g_bridge_code_page;
  cp.page = pc24 >> 8;
  cp.generation = g_cart_map_generation;
  cp.snes = g_snes;
  cp.ptr = bridge_bus_plain_rom_page(pc24);
  bridge_code_page_take_speed();
  return cp.ptr;
}
inline const uint8_t *code_page_for(uint32_t pc24) {
  if (!bridge_code_page_current(pc24 >> 8)) [[unlikely]]
    return code_page_refresh(pc24);
  return g_bridge_code_page.ptr;
}

// A tripped watchdog ends every bridge loop at the next step boundary: a
// scheduler run resumes here next time, a nested run hands the stop to the
// run that owns it through a deadline unwind, an outermost plain run bails.
int watchdog_exit(BridgeRun &run, uint32_t pc24) {
  bridge_deferred_realize();
  bridge_run_store(&run);
  if (run.scheduler) {
    lle_resume_set(pc24, kSiteDeadline, run.it.S);
    bridge_apu_flush(run.cpu);
    return 1;
  }
  if (g_bridge.s_interp_bridge_depth > 1 && !g_bridge.s_lle_unwind_active) {
    interp_bridge_resume_record(0, pc24, run.it.S, kSiteYieldPrimitive, kResumeUnwindArm);
    interp_bridge_arm_yield_unwind(pc24, g_bridge.s_interp_bridge_depth - 1, true);
    return 1;
  }
  return 0;
}

// A stopped CPU (STP) executes nothing, but the machine's time goes on: the
// clock runs up to the run's deadline in line-sized steps, each one
// charged like instruction time (refresh, beam, coprocessors, APU), so the
// frame still ends where it should.
void stopped_time_passes(CpuState *cpu) {
  const uint64_t deadline = g_bridge.s_lle_master_deadline;
  while (deadline && cpu->master < deadline) {
    const uint64_t before = cpu->master;
    cpu->master = deadline - before > kSnesLineClocks ? before + kSnesLineClocks : deadline;
    snes_refresh_charge();
    cpu->master_insn_start = cpu->master;
    if (g_snes) {
      snes_sync_master_clock(g_snes, cpu->master);
      cart_sync_coprocessors(g_snes->cart, cpu->master);
    }
    bridge_apu_pending_charge(cpu, cpu->master - before);
  }
}

// Ends a run whose CPU is stopped. The resume address is the STP itself, so
// nothing past it can run before a reset; a nested plain run hands the stop
// to its owner like a tripped watchdog.
int stopped_exit(BridgeRun &run, uint32_t stp_pc24) {
  bridge_deferred_realize();
  run.it.PC = uint16_t(stp_pc24);
  run.it.K = uint8_t(stp_pc24 >> 16);
  bridge_run_store(&run);
  stopped_time_passes(run.cpu);
  if (!run.scheduler && g_bridge.s_interp_bridge_depth > 1) return watchdog_exit(run, stp_pc24);
  lle_resume_set(stp_pc24, kSiteDeadline, run.it.S);
  bridge_apu_flush(run.cpu);
  return 1;
}

// Acts on an idle verdict: -1 = the step goes on, -2 = the step is over
// without an instruction, else the run result.
int idle_verdict(BridgeRun &run, int verdict, const BridgeIdleOutcome &out) {
  switch (verdict) {
    case kIdleYield:
      if (out.quiescent) g_bridge.s_lle_quiescent_yield = true;
      return bridge_run_yield(&run, out.pc24, out.site);
    case kIdleStepDone: return -2;
    case kIdleStepCap: return bridge_run_step_cap_exit(&run, pc_of(run.it), run.prev_op);
    case kIdleEnded: return 1;
    default: return -1;
  }
}

inline void refresh_idle_info(BridgeRun &run) {
  BridgeIdleRunInfo &i = run.idle_info;
  i.master_deadline = g_bridge.s_lle_master_deadline;
  i.sched_yield_pc = g_bridge.s_sched_yield_pc;
  i.sched_flag_addr = g_bridge.s_sched_yield_flag_addr;
  i.sched_flag_value = g_bridge.s_sched_yield_flag_value;
  i.sched_active = g_bridge.s_lle_sched_depth > 0;
  i.bridge_depth = g_bridge.s_interp_bridge_depth;
  i.step_cap = run.step_cap;
}

// The poll gate and yield-pc checks apply to yield-pc runs and to plain runs
// nested inside a scheduler run that has a real yield pc.
inline bool poll_checks_apply(const BridgeRun &run) {
  if (run.yield_pc_mode) return true;
  return run.plain && g_bridge.s_interp_bridge_depth >= 2 && g_bridge.s_lle_sched_depth > 0 &&
         g_bridge.s_sched_yield_pc != 0 && g_bridge.s_sched_yield_pc != -2;
}

int native_grant(const BridgeRun &run, uint32_t *nmi_entry) {
  const BridgeNativeNmiOwner &o = g_bridge.s_native_nmi_owner;
  if (o.active && run.interrupt_run && o.depth == g_bridge.s_interp_bridge_depth &&
      g_bridge.s_interp_owner_exit_valid && !g_bridge.s_interp_owner_is_scheduler && o.s == run.exit_s) {
    *nmi_entry = o.pc24;
    return kNativeGrantNmi;
  }
  *nmi_entry = 0;
  if (run.quiescent && !run.interrupt_run && g_bridge.s_lle_sched_depth > 0) return kNativeGrantContinuation;
  return kNativeGrantNone;
}

// A pc hook sees the step (deferred time is made real for it first); true
// when one ran.
[[gnu::noinline]] bool pc_hook_sees(uint32_t pc, const Interp816Cpu &it, bool deferring) {
  if (!g_interp_bridge_pc_hook) return false;
  if (deferring) bridge_deferred_realize();
  g_interp_bridge_pc_hook(pc, it.M, it.Xf);
  return true;
}

}  // namespace

void bridge_run_begin_chained_slice(BridgeRun *run, uint32_t pc, uint64_t deadline) {
  g_bridge.s_lle_master_deadline = deadline;
  interp_edge_note(0, pc, kEdgeEntry, 0, run->it.S);
  // A slice that ran only its step 0 wrote nothing the idle structures keep
  // (the first step stores no slot, and its timing entry is written again
  // before anything reads it): they are as the last restart left them. The
  // beam driver's one-instruction slices are all such.
  if (run->idle_ready && run->step > 1) bridge_idle_run_again(&run->idle);
  run->step = 0;
  run->ref_write_epoch = g_interp_bridge_write_epoch;
  run->ref_progress_epoch = bridge_dynamic_progress_epoch();
}

void bridge_run_store(BridgeRun *run) { sync_interp_to_cpu(&run->it, run->cpu); }

int bridge_run_yield(BridgeRun *run, uint32_t pc24, int site) {
  lle_resume_set(pc24, site, run->it.S);
  bridge_run_store(run);
  bridge_apu_flush(run->cpu);
  return 1;
}

int _interp_run_core(CpuState *cpu, uint32_t pc24, uint16_t exit_s, uint32_t *first_target_out,
                     uint32_t *return_target_out, int yield_pc, uint16_t flag_addr, uint8_t flag_value,
                     bool task_resume, const uint32_t *stop_list, uint32_t stop_count, bool interrupt_run) {
  const BridgeCoreSwitches &sw = bridge_core_switches();
  BridgeRun run;
  InterpTraceEntry trace_storage[256];
  pc24 &= 0xFFFFFF;

  // ---- set-up ----
  load_interpreter(run, cpu, pc24);
  run.cpu = cpu;
  run.start_pc24 = pc24;
  run.exit_s = exit_s;
  run.first_target_out = first_target_out;
  run.return_target_out = return_target_out;
  run.yield_pc = yield_pc;
  run.flag_addr = flag_addr;
  run.flag_value = flag_value;
  run.task_resume = task_resume;
  run.stop_list = stop_list;
  run.stop_count = stop_list ? stop_count : 0;
  run.interrupt_run = interrupt_run;
  run.quiescent = yield_pc == -2;
  run.scheduler = yield_pc != 0;
  run.yield_pc_mode = run.scheduler && !run.quiescent;
  run.plain = !run.scheduler && !interrupt_run;
  run.trace = sw.interp_trace ? trace_storage : nullptr;
  run.head_n = 0;
  run.total_steps = 0;
  run.prev_pc24 = 0;
  run.prev_op = 0;
  run.expected_pc24 = pc24;
  const bool wlog_state = sw.wlog_state;
  run.ibr = bridge_ibr_watch(pc24);
  if (run.ibr)
    std::fprintf(stderr, "[ibr] ENTER frame=%d pc=$%06X s_exit=$%04X cpu->S=$%04X\n", int(snes_frame_counter), pc24,
                 exit_s, cpu->S);
  interp_edge_note(0, pc24, kEdgeEntry, 0, cpu->S);

  BridgeIdleRunInfo &info = run.idle_info;
  info.quiescent = run.quiescent;
  info.yield_pc_run = run.yield_pc_mode;
  info.interrupt_run = interrupt_run;
  info.scheduler_arg = yield_pc;
  run.step_cap = sw.step_cap;
  refresh_idle_info(run);
  // Whether the poll checks apply is fixed for the run: it reads the run's
  // mode and the enclosing runs' depths and yield pc, which nested runs put
  // back as they return (the idle structures are set up once on it, too).
  const bool poll_checks = poll_checks_apply(run);
  run.idle_ready = run.scheduler || poll_checks;
  if (run.idle_ready) bridge_idle_run_begin(&run.idle);
  run.step = 0;
  run.ref_write_epoch = g_interp_bridge_write_epoch;
  run.ref_progress_epoch = bridge_dynamic_progress_epoch();

  // Registries that cannot change while a run is active (native
  // instructions) or that the game fills before it runs guest code (polls).
  const bool any_natives = native_index_item_count() > 0;
  const bool any_rdnmi_polls = interp_bridge_native_rdnmi_poll_count() > 0;
  const bool any_idle_polls = interp_bridge_idle_poll_count() > 0;
  run.idle.timed = any_idle_polls;
  const bool residual_on = residual_active();
  // Chips come with a loaded cartridge, never in the middle of a run, so the
  // step's catch-up is asked once here (again only if the machine changes).
  const Snes *const chips_machine = g_snes;
  bridge_code_page_for_run();
  const bool any_chips = g_snes && cart_has_coprocessors(g_snes->cart);
  // Run modes and switches as locals: the record and the switch table are
  // reachable from every call of the step, so their fields would be loaded
  // again after each one.
  const bool quiescent = run.quiescent, plain = run.plain, scheduler = run.scheduler;
  const uint32_t stop_count_local = run.stop_count;
  const bool any_step_diag = sw.any_step_diag, dtrace = sw.dtrace;
  const long pctrace = sw.pctrace;
  const bool cyc_watch = !sw.cyc_watch.empty();
  // A guest scope opens and closes inside RtlGuestScopeRun, so one that is
  // not open as the run starts is not open at any of its steps (a scope
  // opened by something the step calls is closed before it returns).
  const bool in_guest_scope = RtlGuestScopeActive();
  // The refresh charge of step 18 leaves nothing to charge at the next step 1
  // unless the clock or the charged-up-to point moved in between.
  uint64_t refreshed_master = ~0ull, refreshed_upto = ~0ull;
  // Below this clock the charge of step 18 only moves the charged-up-to clock
  // (see snes_refresh_quiet_until), so the step does that itself.
  uint64_t refresh_quiet_until = 0;
  // Below this clock a step's time may wait as deferred time (bridge_bus.h):
  // the least of refresh's quiet bound, the beam's next event and the sound
  // unit's next flush, taken where the deferral was armed.
  uint64_t defer_below = 0;

  Interp816Cpu &it = run.it;
  // The step loop, in copies: the lean ones serve runs without diagnostics,
  // stop list, guest scope or first-step target and outside interrupts
  // (nearly all of them) and test none of those at each step; quiescent runs
  // (the frame driver's slices) have their own.
  const bool lean = !(in_guest_scope || any_step_diag || wlog_state || pctrace || residual_on || dtrace ||
                      cyc_watch || stop_count_local || run.interrupt_run || run.first_target_out);
  // Runs with no native routines, RDNMI polls or idle polls registered (the
  // registries are fixed for the run, see above) have copies that skip those
  // look-ups at every step.
  const bool extras = any_natives || any_rdnmi_polls || any_idle_polls;
  const bool slot_checks = bridge_idle_slots_wanted(run.quiescent, any_idle_polls);
  // Lets the next steps defer their time (bridge_bus.h) while they stay below
  // the bounds as everything stands now, all of it real: a cartridge without
  // chips, the beam free to take quiet steps, refresh with a quiet bound from
  // a charge nothing moved since (time the beam's catch-up charged to the CPU
  // clock, DMA's, is refresh's to charge first), nothing watching each step.
  // (Not where the poll checks look at every step: they would make it real
  // at once.)
  const bool may_defer = (run.quiescent || !poll_checks) && !sw.no_deferred_time;
  const auto arm_deferral = [&]() __attribute__((always_inline)) {
    defer_below = 0;
    Snes *const m = g_snes;
    if (!may_defer || !m || any_chips || m != chips_machine || !refresh_quiet_until || g_snes_beam_hold ||
        m->sync_guard || (g_step_watch & (kStepWatchPcHook | kStepWatchCoverage)) || cpu->master != refreshed_master ||
        refreshed_upto != g_refresh_charged_upto || m->master_clock != cpu->master)
      return;
    const uint64_t thresh = bridge_bounce_flush_thresh(), pending = bridge_apu_pending();
    defer_below = std::min(refresh_quiet_until, m->master_clock + m->beam_quiet_left);
    defer_below = std::min(defer_below, cpu->master + (thresh > pending ? thresh - pending : 0));
    g_bridge_deferred = BridgeDeferredTime{true, cpu->master, cpu};
  };
  // The beam-exact driver's chain of one-instruction slices, made by its bulk
  // form while time is deferred: its answer holds while nothing is made real
  // (no register access, no beam event, no call out) and the IRQ mask stays.
  // The driver hears of the chains when the time is made real. False where
  // the chain is to be asked itself.
  const auto chain_deferred = [&](uint32_t pc) __attribute__((always_inline)) -> bool {
    BridgeDeferredTime &d = g_bridge_deferred;
    if (!d.active) return false;
    if (!d.room) {
      const InterpSliceChainBulk &bulk = g_bridge.s_slice_chain_bulk;
      uint64_t left = 0, end = 0;
      if (!bulk.room || !bulk.room(&left, &end, it.I)) return false;
      d.room = true;
      d.room_irq_masked = it.I;
      d.room_left = left;
      d.room_end = end;
    }
    const uint64_t now = cpu->master;
    if (d.room_irq_masked != bool(it.I) || now >= d.room_end || d.room_left == 0) {
      bridge_deferred_chains_settle();
      return false;
    }
    d.room_left--;
    d.chains++;
    d.last_chain = now;
    if (InterpBridgeStepNote *note = g_bridge.s_step_note) *note = InterpBridgeStepNote{};
    bridge_run_begin_chained_slice(&run, pc, now + 1);
    return true;
  };
  // The copies that defer time come twice: one for while nothing watches
  // each step (no pc hook, pre-opcode hook, coverage capture, frames of
  // generated code to re-enter, tripped watchdog or interpreter
  // diagnostics), which asks none of them and hands the run to the other at
  // the first step that finds a watcher, and takes it back at the first
  // step that finds none. A plain run's first eight steps, which note the
  // run's head, are the watched copy's too: the other then needs to ask
  // neither whether the head is full nor whether a step is the first.
  constexpr int kWatcherAppeared = -100, kWatchersGone = -101;
  // Whether the watch-free copy may take a deferring run of this mode.
  const auto watch_free_may_run = [&](bool quiescent_copy) __attribute__((always_inline)) {
    return quiescent_copy || run.head_n >= 8;
  };
  const auto steps = [&]<bool kLean, bool kQuiescent, bool kExtras, bool kWatched>() __attribute__((always_inline))
      -> int {
    // The lean copies without extras may defer time (bridge_bus.h): every
    // call out of their steps makes it real first.
    constexpr bool kDefer = kLean && !kExtras;
    // The watch-free plain copy runs only once the head is full (see above),
    // so past its first step.
    constexpr bool kHeadFull = !kWatched && !kQuiescent;
    for (;;) {
      uint32_t pc = pc_of(it);

      // 1. Guest scope and DRAM refresh; a tripped watchdog stops here.
      if (!kWatched && g_step_watch) [[unlikely]]
        return kWatcherAppeared;
      if (kWatched && kDefer && !g_step_watch && watch_free_may_run(kQuiescent)) [[unlikely]]
        return kWatchersGone;
      if (kWatched && (g_step_watch & kStepWatchWatchdog) && g_watchdog_tripped) [[unlikely]]
        return watchdog_exit(run, pc);
      if (it.stopped) [[unlikely]] return stopped_exit(run, pc);
      if (!kLean && in_guest_scope) RtlGuestScopeCheckpoint();
      // While time is deferred nothing moved either clock (whatever would,
      // makes it real first).
      if (!(kDefer && g_bridge_deferred.active) &&
          (cpu->master != refreshed_master || g_refresh_charged_upto != refreshed_upto))
        snes_refresh_charge();

      if (kQuiescent) {
        // 2. A pending IRQ ends the slice so the frame driver can take it.
        if (run.step > 0 && !it.I && g_snes &&
            (g_snes->irq_pending || bridge_coprocessor_irq_pending(g_snes->cart)))
          return bridge_run_yield(&run, pc, kSiteIrqPending);
        // 3. The deadline, unless the driver chains the next slice on: that
        // one starts like a fresh run, from step 1.
        if (g_bridge.s_lle_master_deadline && cpu->master >= g_bridge.s_lle_master_deadline) {
          if (run.step == 0 || !g_bridge.s_slice_chain) return bridge_run_yield(&run, pc, kSiteDeadline);
          // Refresh is charged up to the clock here: by step 1, or by the
          // last step's charge, which step 1 found nothing had moved since
          // (below the quiet bound that charge only moves the charged-up-to
          // clock, as the step did). Nothing in the chain moves either.
          // Deferred time stays deferred across the chain (the slices it
          // chains defer on): the chain moves no clock and reads none of it
          // but the beam's, which it brings to the clock itself (a quiet
          // step, as the deferred one would be); a flush it makes makes the
          // time real first.
          if (kDefer && chain_deferred(pc)) goto chained;
          uint64_t next = 0;
          if (!g_bridge.s_slice_chain(&next, it.I)) return bridge_run_yield(&run, pc, kSiteDeadline);
          bridge_run_begin_chained_slice(&run, pc, next);
          // Steps 1 to 3 would find nothing to do: the chain moved neither
          // clock, the new slice is at its step 0 and its deadline ahead.
          goto chained;
        }
      chained:
        // 4. Idle shortcuts. Their run info is filled at its first use in the
        // step (nothing in between changes what it copies): most steps use
        // none of it.
        bool info_filled = false;
        const auto info_of = [&]() -> const BridgeIdleRunInfo * {
          if (!info_filled) refresh_idle_info(run);
          info_filled = true;
          return &info;
        };
        BridgeIdleOutcome out{};
        int v = -1;
        if (bridge_wait_loop_ff_may_apply(&it)) {
          if (kDefer) bridge_deferred_realize();
          v = idle_verdict(run, bridge_wait_loop_ff(cpu, &it, info_of(), &out), out);
        }
        // A wait loop the skip knows runs there, as whole steps.
        if (kLean && !kExtras && v == -1 &&
            bridge_wait_skip_may_apply(pc, run.prev_pc24, run.prev_op, run.total_steps, g_cart_map_generation,
                                       g_snes)) {
          if (kDefer) bridge_deferred_realize();
          if (bridge_wait_skip(&run) > 0) v = -2;
        }
        if (v == -2) bridge_idle_step_skipped(&run.idle);  // the slot check does not run
        if (v == -1 && slot_checks) {
          // The time deferred so far stays so unless the vblank shortcut or
          // a slot's visit (bridge_idle_slots_check_with) looks at the clock.
          const uint64_t deadline = info_filled ? info.master_deadline : g_bridge.s_lle_master_deadline;
          if (!it.I && !deadline && bridge_vblank_ff_may_apply(&it, info_of())) {
            if (kDefer) bridge_deferred_realize();
            bridge_vblank_ff(cpu, &it, &info);
          }
          uint64_t replayed = 0;
          v = idle_verdict(run, bridge_idle_slots_check_with(&run.idle, cpu, &it, info_of, &run.step, &replayed, &out),
                           out);
        }
        if (v >= 0) return v;
        if (v == -2) goto step_over;
        pc = pc_of(it);
      }

      // 5. Pre-opcode hooks (whatever one does to the sound unit, what its
      // program could do next is taken afresh).
      if (kWatched && interp_bridge_pre_opcode_maybe(pc)) {
        if (kDefer) bridge_deferred_realize();
        rtl_apu_quiet_reads_forget();
        bool is_return = false;
        if (interp_bridge_run_pre_opcode_hooks(cpu, &it, pc, &is_return)) {
          if (is_return && plain && run.exit_s < it.S) {
            if (run.return_target_out) *run.return_target_out = pc_of(it);
            bridge_run_store(&run);
            return 1;
          }
          goto step_over;
        }
        pc = pc_of(it);
      }

      // 6. Poll gate and the yield-pc checks. (A run with them never defers
      // its time: may_defer.)
      if (!kQuiescent && poll_checks && !(kDefer && g_bridge_deferred.active)) {
        if (kDefer) bridge_deferred_realize();
        refresh_idle_info(run);
        BridgeIdleOutcome out{};
        int v = idle_verdict(
            run, bridge_poll_gate(&run.idle, cpu, &it, &info, run.step, run.step > 0 ? run.prev_pc24 : ~0u, &out), out);
        if (v == -1) v = idle_verdict(run, bridge_yield_pc_check(cpu, &it, &info, run.step, &out), out);
        if (v >= 0) return v;
        if (v == -2) goto step_over;
        pc = pc_of(it);
      }

      // 7. Stop list of a task resume.
      for (uint32_t k = 0; !kLean && k < stop_count_local; k++) {
        if (((run.stop_list[k] ^ pc) & 0x7FFFFF) != 0) continue;
        bridge_run_store(&run);
        bridge_apu_flush(cpu);
        if (cpu_dispatch_has_entry(cpu, pc)) {
          cpu_dispatch_pc_paired(cpu, pc, 0);
          if (bridge_apu_pending()) {
            snes_refresh_charge();
            cpu_aot_instruction_boundary(cpu);
          }
        }
        return 1;
      }

      {
        // 8. The opcode.
        const uint8_t *code = code_page_for(pc);
        const uint8_t op = code ? code[pc & 0xFF] : bridge_bus_read(cpu, pc);
        itrace_note_step(pc, op, it.S, snes_frame_counter);
        if (!kHeadFull && run.head_n < 8) run.head[run.head_n++] = InterpTraceEntry{pc, op};
        if (!kLean && any_step_diag) bridge_run_step_diag(&run, pc, op);

        // 9. Control transfers made by the previous instruction.
        if ((kHeadFull || run.step > 0) && pc != run.expected_pc24)
          interp_edge_note(run.prev_pc24, pc, bridge_edge_kind_of(run.prev_op), run.prev_op, it.S);

        // 10. The expected next pc, from the length and the widths before the
        // instruction runs. The plain path below (15) takes it from where the
        // instruction left the pc instead, which is the same and cheaper; the
        // other paths take it before they run anything (with extras, a native
        // routine may run first: here). Where a pc hook changed the map or the
        // widths (the program sets none; tests do, and change neither), the
        // plain path's is that of the instruction that ran, told a transfer
        // or not by the opcode looked at here.
        const auto expect_by_length = [&]() __attribute__((always_inline)) {
          run.expected_pc24 = (pc & 0xFF0000) | ((pc + interp_insn_length01(op, it.M, it.Xf)) & 0xFFFF);
        };
        if (kExtras) expect_by_length();

        // 12. Re-entry into generated code in the middle of a function.
        if (kWatched && (g_step_watch & kStepWatchAotResume) && s_aot_resume_n > 0) [[unlikely]] {
          expect_by_length();
          if (kDefer) bridge_deferred_realize();
          bool entered = false;
          const int r = bridge_run_aot_resume(&run, pc, &entered);
          if (r >= 0) return r;
          if (entered) goto step_over;
        }

        // 13. Bus timing of the step. Where nothing before the opcode's own
        // fetch can touch the bus (no pc hook, no native routine), the fetch
        // below starts it together with its own access.
        constexpr bool kLateBegin = !kExtras && !kWatched;
        if (!kLateBegin) bridge_bus_step_begin();
        g_interp_wlog_pc24 = pc;
        if (!kLean && wlog_state) bridge_run_store(&run);
        const uint64_t master_before = cpu->master;
        cpu->master_insn_start = master_before;
        // A pc hook may change the map: the page is looked up again for the
        // byte the fetch reads (the opcode looked at above stays).
        if (kWatched && (g_step_watch & kStepWatchPcHook) && pc_hook_sees(pc, it, kDefer) && code) [[unlikely]]
          code = code_page_for(pc);
        if (InterpBridgeStepNote *note = g_bridge.s_step_note) note->take(pc, g_snes_dma_charged);
        // Without extras no poll is registered, and the flag stays as the
        // last clearing of the registry left it: false.
        if (kExtras) s_idle_poll_now = any_idle_polls && interp_bridge_is_idle_poll(pc);
        const uint16_t d_before = it.D;

        // 14. A native routine, else 15. the interpreter.
        int cycles = 0;
        bool native = false;
        if (kExtras && any_rdnmi_polls) {
          g_interp816_cur_pc = pc;
          cycles =
              bridge_native_rdnmi_step(&it, pc, run.quiescent && !run.interrupt_run && g_bridge.s_lle_sched_depth > 0);
        }
        if (kExtras && cycles <= 0 && any_natives && interp_bridge_native_page_has_items(pc)) {
          uint32_t nmi_entry;
          const int grant = native_grant(run, &nmi_entry);
          if (grant != kNativeGrantNone) {
            g_interp816_cur_pc = pc;
            cycles = interp_bridge_native_step(&it, pc, grant, nmi_entry);
          }
        }
        if (cycles > 0) {
          native = true;
        } else {
          if (!kLean && residual_on) residual_note(pc, it.E, it.M, it.Xf, run.interrupt_run, run.quiescent);
          if (!kLean && pctrace && run.step < 4)
            std::fprintf(stderr, "[pctrace] step=%ld pre-runOpcode pc=%06X\n", long(run.step), pc);
          // Hooks, a pc hook or a native routine that declined may have set
          // MEMSEL some other way than by a write on this bus.
          if (kWatched) bridge_code_page_take_speed();
          const uint8_t *fetch_page = code;
          // Only a native routine that declined can have moved the pc.
          if (fetch_page && interp816_plain_step_next(&it) && (!kExtras || pc_of(it) == pc)) {
            // Without a pc hook the page is the one the opcode came from.
            const uint8_t fetched = kWatched ? fetch_page[pc & 0xFF] : op;
            if (kLateBegin)
              bridge_bus_step_begin_fetched(cpu, pc, fetched, g_bridge_code_page.speed);
            else
              bridge_bus_note_plain_rom_read(cpu, pc, fetched);
            // Without the interpreter's diagnostics its step is begin,
            // the bus's opcode switch, end: one call less. (The run's record
            // is wired to the bus's callbacks as it is loaded.)
            if (!kWatched || interp816_fetched_step_bare()) {
              interp816_fetched_step_begin(&it, pc, fetched);
              bridge_bus_execute(&it, fetched);
              cycles = interp816_fetched_step_end(&it, pc);
              const uint32_t transfer_len = kTransferLengths.len[op];
              run.expected_pc24 = transfer_len ? (pc & 0xFF0000) | ((pc + transfer_len) & 0xFFFF) : pc_of(it);
            } else {
              if (!kExtras) expect_by_length();
              cycles = interp816_runOpcodeFetched(&it, fetched);
            }
          } else {
            if (kLateBegin) bridge_bus_step_begin();
            if (!kExtras) expect_by_length();
            // An idle step (waiting or stopped) still takes a cycle. An
            // instruction takes at least its table's count, which is never
            // below 2 (the interpreter's tests hold it to that).
            cycles = std::max(interp816_runOpcode(&it), 1);
          }
          if (!kLean && pctrace && run.step < 4)
            std::fprintf(stderr, "[pctrace] step=%ld post-runOpcode cyc=%d pc=%02X:%04X\n", long(run.step), cycles,
                         it.K, it.PC);
        }

        // 16. Bus timing off.
        bridge_bus_step_end();
        if (!kLean && dtrace && it.D != d_before)
          std::fprintf(stderr, "[interp_d] f=%d pc=$%06X op=$%02X D=$%04X->$%04X S=$%04X->$%04X\n",
                       int(snes_frame_counter), pc, op, d_before, it.D, cpu->S, it.S);

        // 17. Coverage of interpreted steps.
        if (kWatched && (g_step_watch & kStepWatchCoverage) && g_tier2_capture_active) [[unlikely]] {
          if (!native) tier2_capture_instruction(pc, uint8_t(it.M << 1 | it.Xf), it.E, uint32_t(cycles));
          if (((g_interp_bridge_steps + 1) & 16383) == 0) Tier2CoverageTick();
        }

        // 18. Time: the CPU clock, DRAM refresh, the machine and the APU.
        g_interp_bridge_steps++;
        cpu->cycles += uint64_t(cycles);
        const uint64_t bus_master = bridge_bus_step_master();
        const uint32_t bus_accesses = bridge_bus_step_accesses();
        const uint32_t internal = uint32_t(cycles) > bus_accesses ? uint32_t(cycles) - bus_accesses : 0;
        const uint64_t step_clocks = bus_master + 6ull * internal;
        // Below every quiet bound the step's time waits with the deferred
        // time (nothing made it real during the step, so the clock is where
        // the step began): refresh would only move its charged-up-to clock,
        // the beam take its quiet step and the sound unit's pending time stay
        // short of a flush, as they did since the anchor.
        uint64_t delta = step_clocks;
        if (kDefer && g_bridge_deferred.active && cpu->master + step_clocks < defer_below) {
          cpu->master += step_clocks;
          refreshed_master = refreshed_upto = cpu->master;
          cpu->master_insn_start = cpu->master;
        } else {
          if (kDefer) bridge_deferred_realize();
          cpu->master += step_clocks;
          bridge_step_refresh(g_cpu.master, refreshed_upto, refresh_quiet_until);
          refreshed_master = cpu->master;
          cpu->master_insn_start = cpu->master;
          bool chips_now = false;
          if (g_snes) {
            snes_sync_master_clock_inline(g_snes, cpu->master);
            chips_now = any_chips || g_snes != chips_machine;
            if (chips_now) cart_sync_coprocessors(g_snes->cart, cpu->master);
          }
          delta = cpu->master - master_before;
          // Only a cartridge with a chip can be an SA-1 one on its own timeline.
          if (chips_now)
            bridge_apu_pending_charge(cpu, delta);
          else
            bridge_apu_pending_charge_chipless(cpu, delta);
          // Only a replay reads the timings, and only a quiescent run's slots
          // can start one.
          if (kQuiescent && any_idle_polls)
            bridge_idle_note_timing(&run.idle, run.step, delta, uint8_t(cycles), cpu->open_bus);
          // What the machine ran up to may have set MEMSEL (an HDMA at the beam's
          // events) without a write on this bus.
          bridge_code_page_take_speed();
          // The next steps may defer their time while they stay below the
          // bounds as this step leaves them (a cartridge without chips, the
          // beam free to take quiet steps, nothing watching each step).
          if (kDefer) arm_deferral();
        }
        if (!kLean && cyc_watch && sw.cyc_watch.contains(pc))
          std::fprintf(stderr,
                       "[cyc] f=%d pc=$%06X op=$%02X cyc=%d bus_xfers=%u bus_master=%llu internal=%u master_delta=%llu "
                       "now=%llu\n",
                       int(snes_frame_counter), pc, op, cycles, bus_accesses, (unsigned long long)bus_master, internal,
                       (unsigned long long)delta, (unsigned long long)cpu->master);

        // 19. Progress resets the quiescent step count.
        if (kQuiescent) {
          const uint64_t we = g_interp_bridge_write_epoch, pe = bridge_dynamic_progress_epoch();
          if (we != run.ref_write_epoch || pe != run.ref_progress_epoch) {
            if (bridge_apu_pending() >= bridge_bounce_flush_thresh()) bridge_apu_flush(cpu);
            run.ref_write_epoch = we;
            run.ref_progress_epoch = pe;
            run.step = 0;
          }
        }

        // 20. WAI ends scheduler runs; the guest resumes after it.
        // (The two flags sit side by side: one load asks for both.)
        uint16_t wait_stop;
        std::memcpy(&wait_stop, &it.waiting, sizeof wait_stop);
        if (wait_stop) [[unlikely]] {
          if (it.waiting) {
            it.waiting = 0;
            if (scheduler) {
              lle_resume_set(pc_of(it), kSiteWai, it.S);
              g_bridge.s_lle_wai_yield = true;
              bridge_run_store(&run);
              return 1;
            }
          }

          // STP: the run ends here for good.
          if (it.stopped) return stopped_exit(run, pc);
        }

        // 21. RTI of an interrupt run. The emulation-mode stack wraps inside
        // page 1, so a frame pushed from S = $0101 lies at $0101, $0100 and
        // $01FF and its RTI lifts S from $01FE to $0101: "above" is measured
        // within the page there. The program goes on where the RTI went: the
        // handler may have changed the return address in its frame.
        if (!kLean && run.interrupt_run && op == 0x40 &&
            (it.E ? int8_t(it.S - run.exit_s) > 0 : int16_t(it.S - run.exit_s) > 0)) {
          lle_resume_set(pc_of(it), kSiteRti, it.S);
          bridge_run_store(&run);
          return 1;
        }

        // 22. Where the first instruction went.
        if (!kLean && run.first_target_out && run.step == 0) *run.first_target_out = pc_of(it);

        if (kAfterStepOps.has(op)) switch (op) {
          case 0x6C:  // JMP (a)
          case 0x7C:  // JMP (a,X)
          case 0xDC: {  // JML [a]
            // 23. Indirect jumps: a target without a body is a gap.
            bridge_run_store(&run);
            const uint32_t to = pc_of(it);
            if (g_tier2_capture_active && !cpu_dispatch_has_entry(cpu, to))
              tier2_record(pc, to, tier2_mode_of(cpu), kTier2GotoGap, kTier2Observed);
            break;
          }
          case 0x20:  // JSR abs
          case 0x22:  // JSL long
          case 0xFC: {  // JSR (a,X)
            // 24. Calls may enter generated code (which makes deferred
            // time real first: a call into the interpreter's own code leaves
            // it deferred).
            const int r = bridge_run_after_call(&run, pc, op);
            if (r >= 0) return r;
            bridge_code_page_take_speed();  // generated code may have set MEMSEL
            break;
          }
          case 0x60:  // RTS
          case 0x6B:  // RTL
            // 25. A plain run ends at the return that leaves its frame.
            if (plain) {
              if (run.ibr)
                std::fprintf(stderr, "[ibr] ret  op=$%02X pc=$%06X sp=$%04X (s_enter=$%04X exit=%d)\n", op, pc, it.S,
                             run.exit_s, it.S > run.exit_s ? 1 : 0);
              if (it.S > run.exit_s) {
                if (run.return_target_out) *run.return_target_out = pc_of(it);
                bridge_run_store(&run);
                return 1;
              }
            }
            break;
          default: break;
        }

        run.prev_pc24 = pc;
        run.prev_op = op;
        run.total_steps++;
      }

    step_over:
      // 26. The step index and the cap.
      if (++run.step >= run.step_cap || far_past_deadline(cpu))
        return bridge_run_step_cap_exit(&run, pc_of(it), run.prev_op);
    }
  };
  const auto deferring_steps = [&]<bool kQuiescent>() __attribute__((always_inline)) -> int {
    for (;;) {
      if (watch_free_may_run(kQuiescent)) {
        const int r = steps.template operator()<true, kQuiescent, false, false>();
        if (r != kWatcherAppeared) return r;
      }
      const int w = steps.template operator()<true, kQuiescent, false, true>();
      if (w != kWatchersGone) return w;
    }
  };
  int result;
  if (!lean)
    result = quiescent ? steps.template operator()<false, true, true, true>()
                       : steps.template operator()<false, false, true, true>();
  else if (extras)
    result = quiescent ? steps.template operator()<true, true, true, true>()
                       : steps.template operator()<true, false, true, true>();
  else
    result = quiescent ? deferring_steps.template operator()<true>() : deferring_steps.template operator()<false>();
  // Outside a run the deferred time is real (the realize makes it so first)
  // and the sound unit stands where the flushes put it.
  bridge_apu_realize();
  return result;
}
