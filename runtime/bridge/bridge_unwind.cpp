// Deadline, yield unwind and resume ring: how generated code notices the
// frame deadline (or a tripped watchdog), abandons every generated frame back
// to the bridge run that owns the scheduler, and where the guest resumes.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/bridge/bridge.h"
#include "runtime/bridge/bridge_bus.h"
#include "runtime/bridge/bridge_switches.h"
#include "runtime/callstack/callstack.h"
#include "runtime/cpu/cpu_state.h"
#include "runtime/rtl/rtl.h"
#include "runtime/rtl/step_watch.h"
#include "runtime/rtl/watchdog.h"
#include "runtime/switches/switches.h"
#include "snes/cart/cart.h"
#include "snes/machine/snes.h"
#include "src/gen/gen_program.h"

// Turns a reached deadline into an orderly return through all generated frames.
// interp_bridge_lle_master_deadline_reached decides and marks the reason;
// interp_bridge_lle_yield_unwind uses up that mark, stores the resume address and the owner's
// depth in g_bridge, and returns the unwind code. Before that it may save the abandoned frames on
// the resume stack, so they can be matched by stack pointer later. The boundary hook has to run
// before the deadline check for an IRQ to be noticed between deadlines. A ring of recent
// resume-address writes serves diagnosis.
AotResumeFrame s_aot_resume_stack[kAotResumeCap];
int s_aot_resume_n;
int32_t s_aot_resume_skip = -1;
InterpBridgePcHook g_interp_bridge_pc_hook;
InterpBridgePcHook g_interp_bridge_bounce_hook;

// The step-watch flag has to follow the hook, so set the hook through here rather than by
// assignment.
void interp_bridge_set_pc_hook(InterpBridgePcHook hook) {
  g_interp_bridge_pc_hook = hook;
  step_watch_set(kStepWatchPcHook, hook != nullptr);
}

// Keeps the step-watch flag equal to "stack not empty". Code that changes the count directly has
// to end with this call, as aot_resume_capture does.
void aot_resume_count_set(int n) {
  s_aot_resume_n = n;
  step_watch_set(kStepWatchAotResume, n > 0);
}

namespace {

constexpr uint32_t kResumeRingSize = 1024;
InterpResumeRecord s_resume_ring[kResumeRingSize];
// Counts records written in total rather than a position; the slot is this value modulo 1024, so
// old records are overwritten in turn.
uint64_t g_resume_ring_n;

int s_deadline_suppressed_prints;
int s_deadline_fired_prints;

// Indexed by the site number stored in the records, so the order must match the site constants.
const char *const kSiteNames[] = {"irq_pending",    "deadline",        "d9_irq",      "d9_deadline",
                                  "quiescent",      "stable_poll",     "joypad_wait", "nested_handoff",
                                  "yield_flag",     "wai",             "deadline_unwind", "yield_unwind",
                                  "yield_primitive", "step_cap",       "external",    "rollback",
                                  "rti"};
const char *const kKindNames[] = {"set", "unwind_arm", "unwind_consume", "restore"};

}  // namespace

// ---- what the bus, hook and idle units read of the run state ----

int interp_bridge_depth() { return g_bridge.s_interp_bridge_depth; }
int interp_bridge_sched_depth() { return g_bridge.s_lle_sched_depth; }
uint32_t interp_bridge_unwind_pending_pc() { return g_bridge.s_lle_unwind_active ? g_bridge.s_lle_unwind_pc24 : 0; }
bool interp_bridge_interpret_all_active() { return g_bridge.s_interpret_all; }

// ---- resume ring ----

void interp_bridge_resume_record(uint32_t prev_pc24, uint32_t new_pc24, uint16_t s, int site, int kind) {
  InterpResumeRecord &r = s_resume_ring[g_resume_ring_n++ % kResumeRingSize];
  r.prev_pc24 = prev_pc24;
  r.new_pc24 = new_pc24;
  r.frame = snes_frame_counter;
  r.s = s;
  r.site = uint8_t(site);
  r.kind = uint8_t(kind);
  r.depth = uint8_t(g_bridge.s_interp_bridge_depth);
  r.sched_depth = uint8_t(g_bridge.s_lle_sched_depth);
}

// The record is made first because it needs the old resume address, which the assignment
// overwrites.
void lle_resume_set(uint32_t pc24, int site, uint16_t s) {
  interp_bridge_resume_record(g_bridge.s_lle_resume_pc24, pc24, s, site, kResumeSet);
  g_bridge.s_lle_resume_pc24 = pc24;
}

// Sets the four unwind fields together; interp_bridge_unwind_clear is the counterpart that resets
// the same four.
void interp_bridge_arm_yield_unwind(uint32_t pc24, int owner_depth, bool is_deadline) {
  g_bridge.s_lle_unwind_active = true;
  g_bridge.s_lle_unwind_pc24 = pc24 & 0xFFFFFF;
  g_bridge.s_lle_unwind_owner_depth = owner_depth;
  g_bridge.s_lle_unwind_is_deadline = is_deadline;
}

void interp_bridge_unwind_clear() {
  g_bridge.s_lle_unwind_active = false;
  g_bridge.s_lle_unwind_pc24 = 0;
  g_bridge.s_lle_unwind_owner_depth = 0;
  g_bridge.s_lle_unwind_is_deadline = false;
}

uint64_t interp_bridge_resume_total() { return g_resume_ring_n; }
uint32_t interp_bridge_resume_capacity() { return kResumeRingSize; }

// The index counts from the first record ever written. With 1500 written, 476 to 1499 can still be
// read, while 475 has been overwritten and returns false.
bool interp_bridge_resume_get(uint64_t index, InterpResumeRecord *out) {
  if (!out || index >= g_resume_ring_n || g_resume_ring_n - index > kResumeRingSize) return false;
  *out = s_resume_ring[index % kResumeRingSize];
  return true;
}

const char *interp_bridge_resume_site_name(int site) {
  return (site >= 0 && site < int(sizeof kSiteNames / sizeof *kSiteNames)) ? kSiteNames[site] : "?";
}

const char *interp_bridge_resume_kind_name(int kind) {
  return (kind >= 0 && kind < int(sizeof kKindNames / sizeof *kKindNames)) ? kKindNames[kind] : "?";
}

void interp_bridge_dump_resume_ring(int n, FILE *file) {
  if (!file) file = stderr;
  const uint64_t held = g_resume_ring_n < kResumeRingSize ? g_resume_ring_n : kResumeRingSize;
  // A count below 1 or above the number held selects everything held.
  const uint64_t count = (n >= 1 && uint64_t(n) <= held) ? uint64_t(n) : held;
  std::fprintf(file, "[interp_resume] last %d resume-PC writes (of %llu total):\n", int(count),
               (unsigned long long)g_resume_ring_n);
  for (uint64_t i = g_resume_ring_n - count; i < g_resume_ring_n; i++) {
    const InterpResumeRecord &r = s_resume_ring[i % kResumeRingSize];
    std::fprintf(file, "  f%-6d %-15s %-14s $%06X -> $%06X sp=%04X depth=%d sched=%d\n", int(r.frame),
                 interp_bridge_resume_site_name(r.site), interp_bridge_resume_kind_name(r.kind), r.prev_pc24,
                 r.new_pc24, r.s, r.depth, r.sched_depth);
  }
}

// ---- AOT resume stack ----

bool interp_bridge_aot_resume_on() {
  static int env = -1;  // KESTRUNE_AOT_RESUME allowed and no target file
  // Tested before the switches are read, so the cached answer is not fixed while there is nothing
  // to resume.
  if (g_aot_resume_count == 0) return false;
  if (env < 0) {
    env = (switch_on(SwitchId::AotResume) && !switch_set(SwitchId::LleInterpTargetFile)) ? 1 : 0;
  }
  if (!env) return false;
  // A positive policy turns resuming on, zero turns it off, and a negative one leaves the choice
  // to the lle_bounce switch.
  if (g_bridge.s_scheduler_aot_policy > 0) return true;
  return g_bridge.s_scheduler_aot_policy < 0 && bridge_core_switches().lle_bounce;
}

// Walks the entry frames from depth outwards to the bounce base and writes the resumable ones
// innermost first. Returns how many were written, at most cap or kAotResumeCap.
int aot_resume_walk(int depth, uint32_t pc24, uint16_t s, AotResumeFrame *out, int cap) {
  int n = 0;
  const int base = g_bridge.s_interp_bounce_zazuro_base < 0 ? 0 : g_bridge.s_interp_bounce_zazuro_base;
  uint32_t cur_pc = pc24;
  uint16_t cur_s = s;
  for (int d = depth; d >= base && n < cap && n < kAotResumeCap; --d) {
    uint16_t entry_s;
    uint8_t kind, tail;
    if (!cpu_entry_frame(d, &entry_s, &kind, &tail) || tail) continue;
    // The kind is also the number of return-address bytes: it is added to the entry stack pointer
    // below, so other kinds cannot be walked through.
    if (kind != 2 && kind != 3) continue;
    // The signed 16-bit difference survives wrapping: entry 0x0002 against current 0xFFFE is +4
    // and is kept. A frame entered below the current pointer is skipped.
    if (int16_t(entry_s - cur_s) < 0) continue;
    out[n++] = AotResumeFrame{cur_pc, cur_s, entry_s, kind, {0, 0, 0}};
    // Entry 0x01F4 with kind 2 makes the next outer frame's pointer 0x01F6. Its address is not
    // known here, so outer frames carry 0.
    cur_s = uint16_t(entry_s + kind);
    cur_pc = 0;
  }
  return n;
}

// Merges a new walk into the saved stack. Saved frames at or below the outermost new frame's
// pointer are popped first, since the new walk covers that part of the guest stack.
void aot_resume_capture(uint32_t pc24, uint16_t s, int top_depth) {
  AotResumeFrame walked[kAotResumeCap];
  const int n = aot_resume_walk(top_depth, pc24, s, walked, kAotResumeCap);
  if (n == 0) return;
  const uint16_t last_s = walked[n - 1].s;
  while (s_aot_resume_n > 0 && s_aot_resume_stack[s_aot_resume_n - 1].s <= last_s) s_aot_resume_n--;
  // Pushed outermost first, which leaves the innermost frame on top.
  for (int i = n - 1; i >= 0; --i) {
    if (s_aot_resume_n == kAotResumeCap) {
      // A full stack gives up its bottom entry, the outermost one, in favour of the newer frame.
      std::memmove(s_aot_resume_stack, s_aot_resume_stack + 1, sizeof(AotResumeFrame) * (kAotResumeCap - 1));
      s_aot_resume_n--;
    }
    s_aot_resume_stack[s_aot_resume_n++] = walked[i];
  }
  aot_resume_count_set(s_aot_resume_n);
}

// ---- the generated-code contract ----

bool interp_bridge_lle_master_deadline_reached(CpuState *cpu) {
  // A tripped watchdog abandons the frame the same way a deadline does:
  // every generated frame unwinds, nothing is skipped by a long jump.
  if (g_watchdog_tripped) {
    g_bridge.s_lle_next_unwind_is_deadline = true;
    return true;
  }
  const uint64_t deadline = g_bridge.s_lle_master_deadline;
  // With neither a deadline nor an IRQ source there is nothing to wait for, so the common case
  // ends early.
  if (!deadline && !g_bridge.s_irq_next_latch) return false;
  if (!cpu) return false;
  // An unwind needs a scheduler run and a bounce owner to return to. Without them the deadline is
  // left unreported, with at most eight diagnostic lines.
  if (g_bridge.s_lle_sched_depth < 1 || g_bridge.s_interp_bounce_owner_depth < 1) {
    if (deadline && cpu->master >= deadline && bridge_core_switches().deadline_diag &&
        s_deadline_suppressed_prints < 8) {
      s_deadline_suppressed_prints++;
      std::fprintf(stderr,
                   "[deadline_diag] past deadline but suppressed: sched_depth=%d bounce_owner_depth=%d master=%llu "
                   "deadline=%llu\n",
                   g_bridge.s_lle_sched_depth, g_bridge.s_interp_bounce_owner_depth, (unsigned long long)cpu->master,
                   (unsigned long long)deadline);
    }
    return false;
  }
  // Before the deadline, an IRQ can still force an unwind, but just right after an instruction
  // boundary marked by bridge_aot_boundary_hook.
  if (!deadline || cpu->master < deadline) {
    if (!g_bridge.s_irq_next_latch || !g_bridge.s_aot_boundary_marked) return false;
    // The mark is used up whatever the result, so one boundary permits one check.
    g_bridge.s_aot_boundary_marked = false;
    if (g_bridge.s_aot_boundary_master != cpu->master || !g_snes || cpu->I) return false;
    if (!g_snes->irq_pending) {
      const uint64_t next = g_bridge.s_irq_next_latch();
      // Zero means no latch is expected; a time still ahead of the master clock is not due yet.
      if (next == 0 || next > cpu->master) return false;
    }
  }
  g_bridge.s_lle_next_unwind_is_deadline = true;
  if (bridge_core_switches().deadline_diag && s_deadline_fired_prints < 4) {
    s_deadline_fired_prints++;
    std::fprintf(stderr,
                 "[deadline_diag] FIRED master=%llu deadline=%llu sched=%d bounce=%d S=%04X X=%04X Y=%04X DB=%02X "
                 "D=%04X PB=%02X m=%u x=%u\n",
                 (unsigned long long)cpu->master, (unsigned long long)deadline, g_bridge.s_lle_sched_depth,
                 g_bridge.s_interp_bounce_owner_depth, cpu->S, cpu->X, cpu->Y, cpu->DB, cpu->D, cpu->PB, cpu->M,
                 cpu->Xf);
  }
  return true;
}

// Arms the unwind and returns the code that makes generated frames return. The order matters:
// frames are captured while the entry stack still describes them.
int32_t interp_bridge_lle_yield_unwind(CpuState *cpu, uint32_t resume_pc24) {
  resume_pc24 &= 0xFFFFFF;
  const BridgeCoreSwitches &sw = bridge_core_switches();
  if (!sw.trap_yield.empty() && sw.trap_yield.contains(resume_pc24)) {
    std::fprintf(stderr, "[trap-yield] f%d resume=$%06X S=$%04X func=%s deadline=%d depth=%d\n",
                 int(snes_frame_counter), resume_pc24, cpu ? cpu->S : 0, g_last_zazuro_func ? g_last_zazuro_func : "?",
                 g_bridge.s_lle_next_unwind_is_deadline ? 1 : 0, g_bridge.s_interp_bounce_owner_depth);
    std::fflush(stderr);
  }
  if (!g_bridge.s_aot_captured && interp_bridge_aot_resume_on()) {
    CpuTailcallContext tc;
    cpu_tailcall_context_save(&tc);
    // Frames are captured just when no tail-call context is valid. The stack top is one past the
    // last entry, hence the minus one.
    if (!tc.valid) aot_resume_capture(resume_pc24, cpu ? cpu->S : 0, g_zazuro_stack_top - 1);
  }
  // Cleared on each yield, so a skipped capture affects one unwind.
  g_bridge.s_aot_captured = false;
  uint16_t drop_s;
  uint8_t drop_kind;
  // The values are dropped: the context belongs to a call that is being abandoned.
  cpu_take_tailcall_return_context(&drop_s, &drop_kind);
  // Recorded before arming, so the previous address is that of an unwind already pending, or 0 if
  // there was none.
  interp_bridge_resume_record(interp_bridge_unwind_pending_pc(), resume_pc24, cpu ? cpu->S : 0,
                              kSiteYieldPrimitive, kResumeUnwindArm);
  interp_bridge_arm_yield_unwind(resume_pc24, g_bridge.s_interp_bounce_owner_depth,
                                 g_bridge.s_lle_next_unwind_is_deadline);
  // Reset after use, otherwise a later voluntary yield would be taken for a deadline.
  g_bridge.s_lle_next_unwind_is_deadline = false;
  return kZazuroYieldUnwind;
}

bool interp_bridge_lle_unwind_pending() { return g_bridge.s_lle_unwind_active; }

void cpu_aot_insn_begin(CpuState *cpu, uint16_t pc16) {
  const uint32_t pc24 = uint32_t(cpu->PB) << 16 | pc16;
  if (g_interp_bridge_pc_hook) g_interp_bridge_pc_hook(pc24, cpu->M, cpu->Xf);
  if (InterpBridgeStepNote *note = g_bridge.s_step_note) note->take(pc24, g_snes_dma_charged);
  const BridgePcRange &watch = bridge_core_switches().cyc_watch;
  if (!watch.empty() && watch.contains(pc24))
    std::fprintf(stderr, "[acyc] f=%d pc=$%06X start=%llu\n", int(snes_frame_counter), pc24,
                 (unsigned long long)cpu->master);
}

// Tells whether a return leaves the generated frames for the bridge run that owns them. The stack
// pointer before the return must lie above the base frame's entry value: 0x01F3 against 0x01F0
// passes, 0x01F0 does not. A scheduler owner needs no more; another owner also needs s_after at or
// below its exit pointer, or s_before equal to it.
bool interp_bridge_return_targets_owner(uint16_t s_before, uint16_t s_after) {
  if (g_bridge.s_interp_bounce_owner_depth <= 0) return false;
  const int base = g_bridge.s_interp_bounce_zazuro_base;
  if (base < 0 || base >= g_zazuro_stack_top || base >= kZazuroStackCap) return false;
  if (!g_bridge.s_interp_owner_exit_valid) return false;
  if (int16_t(s_before - g_cpu_entry_s[base]) <= 0) return false;
  return g_bridge.s_interp_owner_is_scheduler || int16_t(s_after - g_bridge.s_interp_owner_exit_s) <= 0 ||
         s_before == g_bridge.s_interp_owner_exit_s;
}

// True when no generated call with its own stack level lies between the owner and the current
// frame. A base of -1 or equal to the top qualifies at once; otherwise the frames above the base
// must share its entry pointer.
bool interp_bridge_has_direct_paired_bounce() {
  if (g_bridge.s_interp_bounce_owner_depth <= 0) return false;
  const int base = g_bridge.s_interp_bounce_zazuro_base;
  if (base == -1) return true;
  const int top = g_zazuro_stack_top - 1;
  if (base == top) return true;
  if (base < 0 || base > top || top >= kZazuroStackCap) return false;
  for (int d = base + 1; d <= top; d++)
    if (g_cpu_entry_s[d] != g_cpu_entry_s[base]) return false;
  return true;
}

// Returns 0 when no scheduler run owns the code, leaving the caller to carry on. Otherwise it
// unwinds to pc24.
int32_t interp_bridge_aot_rti(CpuState *cpu, uint32_t pc24) {
  if (g_bridge.s_interp_bridge_depth <= 0 || !g_bridge.s_interp_owner_is_scheduler) return 0;
  // Makes the yield below skip its capture, so the saved resume stack stays as it is.
  g_bridge.s_aot_captured = true;
  return interp_bridge_lle_yield_unwind(cpu, pc24);
}

// ---- hooks installed into the generated-code contract ----

void bridge_aot_credit_master(CpuState *, uint64_t clocks) {
  if (g_bridge.s_interp_bridge_depth <= 0 || !g_snes) return;
  // With the SA-1 on the frame timeline the runtime drives the APU itself.
  if (!g_extended_frame_timing && rtl_apu_frame_timeline_active() && g_snes->cart &&
      g_snes->cart->type == kCartSa1 && g_snes->cart->sa1)
    return;
  // Clocks are only summed here; bridge_aot_boundary_hook flushes them once they reach the
  // threshold.
  bridge_apu_pending_set(bridge_apu_pending() + clocks);
}

void bridge_aot_boundary_hook(CpuState *cpu) {
  if (g_bridge.s_interp_bridge_depth > 0 && g_snes) {
    const uint64_t pending = bridge_apu_pending();
    if (pending && pending >= bridge_bounce_flush_thresh()) {
      // The machine clock is brought up to date before the APU flush, so the flush runs against
      // the current time.
      snes_sync_master_clock(g_snes, cpu->master);
      bridge_apu_flush(cpu);
    }
  }
  if (g_bridge.s_irq_next_latch) {
    // Stores the clock with the mark, which lets the deadline check reject a mark that has gone
    // stale.
    g_bridge.s_aot_boundary_master = cpu->master;
    g_bridge.s_aot_boundary_marked = true;
  }
}
