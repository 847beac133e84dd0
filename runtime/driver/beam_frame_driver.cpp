// The beam-exact frame driver's frame: from one start of line 225 to the
// next, the CPU runs in slices that end where the beam needs it (the next
// IRQ latch, DRAM refresh positions, the frame end); between slices the
// driver enters the IRQ the beam raised or lets a halted CPU idle up to the
// next event. Two strategies: the exact one (slices bounded by refresh
// positions, single-clock steps around the NMI latch, interrupt hooks) and a
// plainer one that runs whole slices to the frame end.
#include "runtime/driver/beam_frame_driver.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "runtime/bridge/bridge.h"
#include "runtime/bridge/bridge_bus.h"
#include "runtime/callstack/refresh_charge.h"
#include "runtime/cpu/cpu_state.h"
#include "runtime/driver/frame_driver.h"
#include "runtime/rtl/rtl.h"
#include "runtime/switches/switches.h"
#include "snes/cart/cart.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"
#include "snes/ppu/ppu_compose.h"
#include "snes/ppu/ppu_raster.h"

namespace {

constexpr uint32_t kVblankLine = 225;
constexpr int kMaxPasses = 1024;
constexpr int kMaxSingleClockPasses = 200000;
constexpr int kMaxBeamAdvances = 1200;
// The exact strategy runs this far past the frame end so an NMI raised at
// the frame end is seen after the instruction in flight.
constexpr uint64_t kExactOvershoot = 12;
// A last bus cycle before this point past the frame end still lets one more
// instruction run before the NMI.
constexpr uint64_t kLateCycleWindow = 6;
constexpr uint64_t kInterruptEntryCycles = 8;
constexpr uint64_t kInterruptEntryClocks = 60;
// Paced by the master clock, the sound unit's course does not depend on how
// its time is cut into flushes: each one runs it, or notes running it, up to
// the clock, and what looks at it catches it up first (a port access, a
// slice's yield, the frame's boundary sync). So where the flushes inside the
// exact strategy's slices fall shows nowhere, and fewer of them let the run
// core's steps wait as deferred time for longer. (Paced by the guest clock
// each flush rounds a fraction of a cycle, and the switch's threshold stays;
// the generic driver's frame ends where its last flush left the unit.)
constexpr uint64_t kExactApuFlushFloor = 16384;

uint32_t s_resume_pc;
uint8_t s_wai_halted;
uint64_t s_deadline, s_hard_deadline;
InterpBridgeStepNote s_last_step;  // the last instruction a slice started
// The last slice ended at the bridge's quiescent exit: a loop that changes
// nothing but what it reads from the machine, such as a poll of RDNMI.
bool s_slice_quiescent;
const SnesBeamFrameHooks *s_hooks;
int s_exact_switch = -2;        // -2 unread, -1 unset, 0 or 1
int s_reset_clock_switch = -2;

void forget_switches();

int read_switch(SwitchId id) {
  switches_on_reload(forget_switches);
  return switch_tri(id);
}

bool reset_clock_rule() {
  if (s_reset_clock_switch == -2) s_reset_clock_switch = read_switch(SwitchId::ResetClock);
  return s_reset_clock_switch >= 0 ? s_reset_clock_switch == 1 : rtl_apu_master_clock();
}

bool irq_pending() { return g_snes->irq_pending || bridge_coprocessor_irq_pending(g_snes->cart); }

uint64_t next_irq_latch() {
  if (!g_snes) return 0;
  const uint32_t clocks = snes_master_clocks_until_irq(g_snes);
  return clocks ? g_snes->master_clock + clocks + 1 : 0;
}

void sync_chips() { cart_sync_coprocessors(g_snes->cart, g_cpu.master); }

// The next start of line 225; a beam standing exactly there is a whole
// frame away from the next one.
uint64_t frame_end() {
  uint64_t until = snes_master_clocks_until_line(g_snes, kVblankLine);
  if (until == 0) until = snes_master_clocks_until_line(g_snes, kVblankLine - 1) + kSnesLineClocks;
  return g_snes->master_clock + until;
}

void take_resume_pc() {
  const uint32_t pc = interp_bridge_lle_resume_pc();
  if (pc) s_resume_pc = pc;
}

void beam_switches_on() {
  snes_set_hdma_beam_enabled(g_snes, true);
  snes_set_ppu_beam_enabled(g_snes, true);
  snes_set_raster_irq_beam_enabled(true);
}

// Moves the CPU clock to `clock` without charging refresh for the jump.
void park_cpu_at(uint64_t clock) {
  g_cpu.master = clock;
  g_cpu.master_insn_start = clock;
  snes_refresh_exempt();
  snes_sync_master_clock_parked(g_snes, clock);
  sync_chips();
}

void boot() {
  s_resume_pc = frame_driver_read_vector(kVectorReset);
  s_wai_halted = 0;
  frame_driver_power_on_cpu();
  if (reset_clock_rule() && g_cpu.master <= 185) park_cpu_at(186);
  beam_switches_on();
  ppu_rasterBeginPicture(g_ppu);
  ppu_runLineState(g_ppu, 0);
}

// The exact strategy's one-instruction slices (NMI off inside vblank),
// chained inside one run. After such a slice the pass loop starts the next
// one at once when the CPU moved before the frame end, NMI is still off or
// its latch clear, no IRQ is waiting and it picks a one-instruction slice
// again. The run then goes on with that slice instead, after doing what the
// end of the run and run_slice would have done between them. Anything else
// ends the run and the loop decides as before. Slices that end at a refresh
// position chain the same way (RefreshChain below).
struct SliceChain {
  uint64_t slice_start = 0;  // the CPU clock at the start of the current slice
  uint64_t end = 0;
  int *single_passes = nullptr;
  bool booted = false;
  bool flush_apu = false;     // the sound unit is paced by the guest clock
  bool between_done = false;  // the run ended right after run_slice's end steps
};
SliceChain s_chain;

// One slice of the exact strategy; returns the slice-done hook's answer.
bool run_slice(uint32_t pc, uint64_t deadline, uint64_t hard_deadline) {
  interp_bridge_set_step_note(&s_last_step);
  s_last_step = InterpBridgeStepNote{};
  s_deadline = deadline;
  s_hard_deadline = hard_deadline;
  interp_bridge_set_master_deadline(deadline);
  interp_bridge_set_irq_deadline(next_irq_latch);
  (void)interp_bridge_lle_took_quiescent();  // an earlier run's
  interp_bridge_run_until_quiescent(&g_cpu, pc);
  s_slice_quiescent = interp_bridge_lle_took_quiescent();
  interp_bridge_set_irq_deadline(nullptr);
  s_deadline = s_hard_deadline = 0;
  interp_bridge_set_master_deadline(0);
  interp_bridge_set_step_note(nullptr);
  // A chained run that ended right after doing these steps itself has them
  // done (doing them twice could move the beam past a second IRQ point).
  const bool between_done = s_chain.between_done;
  s_chain.between_done = false;
  if (!between_done) snes_refresh_charge();
  const bool uncounted = s_hooks && s_hooks->slice_done && s_hooks->slice_done();
  take_resume_pc();
  if (interp_bridge_lle_took_wai()) s_wai_halted = 1;
  if (!between_done) snes_sync_master_clock(g_snes, g_cpu.master);
  return uncounted;
}

// A slice of one instruction: its deadline is the next clock. (Capping it
// at the frame end + 12 would, once the clock is past that point, end the
// slice before its instruction ran, and the extra instruction owed to a late
// final bus cycle would never run.)
bool run_single_clock_slice() {
  const uint64_t deadline = g_cpu.master + 1;
  return run_slice(s_resume_pc, deadline, deadline);
}

bool single_clock_slice_next(bool booted, int single_passes) {
  return !booted && !g_snes->nmi_enable && g_snes->beam_nmi_flag && single_passes < kMaxSingleClockPasses;
}

// Whether the loop after a one-instruction slice would go straight on with
// another at the clock `now`.
bool chain_goes_on(const SliceChain &c, uint64_t now, bool irq_masked) {
  return now > c.slice_start && now < c.end && !(g_snes->nmi_enable && g_snes->beam_nmi_flag) &&
         !(!irq_masked && irq_pending()) && single_clock_slice_next(c.booted, *c.single_passes);
}

// run_slice's start steps for n one-instruction slices in a row, the last
// at last_start, but for the step note (each slice's caller empties it).
void chained_slices_begun(uint64_t n, uint64_t last_start) {
  *s_chain.single_passes += int(n);
  s_chain.slice_start = last_start;
  s_deadline = s_hard_deadline = last_start + 1;
  interp_bridge_set_irq_deadline(next_irq_latch);
}

bool chain_next_slice(uint64_t *next_deadline, bool irq_masked) {
  SliceChain &c = s_chain;
  // The end of a run catches the sound unit up. Paced by the master clock
  // that catch-up lands in the same place however it is split; paced by the
  // guest clock it adds fractions of a cycle, whose rounding depends on the
  // split, so it happens here as it would have.
  if (c.flush_apu) bridge_apu_flush(&g_cpu);
  // run_slice's end steps (no slice-done hook: a chain runs without one).
  // The run calls the chain with refresh charged up to the clock, where a
  // charge changes nothing.
  snes_sync_master_clock(g_snes, g_cpu.master);
  // The loop after the slice, and its choice of the next one.
  const uint64_t now = g_cpu.master;
  if (!chain_goes_on(c, now, irq_masked)) {
    c.between_done = true;
    return false;
  }
  s_last_step = InterpBridgeStepNote{};
  chained_slices_begun(1, now);
  *next_deadline = now + 1;
  return true;
}

// The chain's answer, made once for many chains (InterpSliceChainBulk):
// between them nothing it looks at moves but the clock, which each slice
// moves on. Paced by the guest clock each chain catches the sound unit up,
// so there is no bulk form. What n chains leave is chained_slices_begun's
// (the beam is brought to the clock with the run's time).
bool chain_room(uint64_t *passes_left, uint64_t *end, bool irq_masked) {
  const SliceChain &c = s_chain;
  if (c.flush_apu || !chain_goes_on(c, g_cpu.master, irq_masked)) return false;
  *passes_left = uint64_t(kMaxSingleClockPasses - *c.single_passes);
  *end = c.end;
  return true;
}

// Runs one-instruction slices for as long as the chain goes on; the last
// one's start is left in s_chain. A slice-done hook sees every slice, so
// with one the slices run one by one.
bool run_single_clock_slices(int *single_passes, uint64_t end, bool booted) {
  s_chain = SliceChain{g_cpu.master, end, single_passes, booted, !rtl_apu_master_clock(), false};
  const bool chain = !(s_hooks && s_hooks->slice_done);
  if (chain) {
    interp_bridge_set_slice_chain(chain_next_slice);
    interp_bridge_set_slice_chain_bulk(InterpSliceChainBulk{chain_room, chained_slices_begun});
  }
  const bool uncounted = run_single_clock_slice();
  interp_bridge_set_slice_chain(nullptr);
  return uncounted;
}

// The deadline of an ordinary slice of the exact strategy begun at the
// clock: the next refresh position where that comes before the limit.
uint64_t slice_deadline(uint64_t limit, bool *at_refresh) {
  *at_refresh = false;
  if (!snes_refresh_at_beam()) return limit;
  const uint64_t refresh = snes_next_refresh(g_snes, g_cpu.master) + 1;
  if (refresh >= limit) return limit;
  *at_refresh = true;
  return refresh;
}

// Ordinary slices, one per line, each ending just past a refresh position.
// After one the pass loop starts the next at once when the CPU moved before
// the limit, no IRQ is waiting and it does not pick a one-instruction slice:
// then the run goes on with the next instead, after doing what the end of
// the run and run_slice would have done between them (a wait loop the run
// is in then keeps what it learned of its passes). Anything else ends the
// run, and the loop looks at the last slice's start and end as before.
struct RefreshChain {
  uint64_t limit = 0, end = 0;
  uint64_t before = 0;      // the CPU clock at the start of the current slice
  bool at_refresh = false;  // the current slice ends at a refresh position
  bool booted = false;
  const int *single_passes = nullptr;
};
RefreshChain s_refresh_chain;

bool chain_refresh_slice(uint64_t *next_deadline, bool irq_masked) {
  RefreshChain &c = s_refresh_chain;
  if (!c.at_refresh) return false;
  // The end of the run: its time made real, and paced by the guest clock
  // the sound unit caught up, as the run's yield does.
  bridge_deferred_realize();
  if (!rtl_apu_master_clock()) bridge_apu_flush(&g_cpu);
  // run_slice's end steps (no slice-done hook: a chain runs without one).
  snes_refresh_charge();
  snes_sync_master_clock(g_snes, g_cpu.master);
  const uint64_t now = g_cpu.master;
  // The loop after the slice: no time step, and its choice of the next one.
  if (now <= c.before || now >= c.limit || (!irq_masked && irq_pending()) ||
      single_clock_slice_next(c.booted, *c.single_passes)) {
    s_chain.between_done = true;
    return false;
  }
  s_last_step = InterpBridgeStepNote{};
  const uint64_t deadline = slice_deadline(c.limit, &c.at_refresh);
  c.before = now;
  s_deadline = deadline;
  s_hard_deadline = std::max(deadline, c.end);
  *next_deadline = deadline;
  return true;
}

// An ordinary slice from the clock, chained on where it ends at a refresh
// position. *before and *at_refresh are the last slice's.
bool run_refresh_chained_slices(uint64_t limit, uint64_t end, bool booted, const int *single_passes,
                                uint64_t *before, bool *at_refresh) {
  RefreshChain &c = s_refresh_chain;
  c = RefreshChain{limit, end, g_cpu.master, false, booted, single_passes};
  const uint64_t deadline = slice_deadline(limit, &c.at_refresh);
  const bool chain = c.at_refresh && !(s_hooks && s_hooks->slice_done);
  if (chain) interp_bridge_set_slice_chain(chain_refresh_slice);
  const bool uncounted = run_slice(s_resume_pc, deadline, std::max(deadline, end));
  if (chain) interp_bridge_set_slice_chain(nullptr);
  *before = c.before;
  *at_refresh = c.at_refresh;
  return uncounted;
}

// Interrupt entry of the exact strategy; the frame is pushed for the resume
// address.
void enter_interrupt(uint32_t vector_address, uint64_t bound, bool nmi) {
  if (g_cpu.stopped) return;  // STP: no interrupt is taken until a reset
  if (s_hooks && s_hooks->interrupt) s_hooks->interrupt(nmi);
  const uint32_t vector = frame_driver_read_vector(vector_address);
  cpu_push_interrupt_frame_at(s_resume_pc);
  g_cpu.cycles += kInterruptEntryCycles;
  g_cpu.master += kInterruptEntryClocks;
  snes_refresh_charge();
  if (nmi) {
    if (s_hooks && s_hooks->nmi_entered) s_hooks->nmi_entered(true);
    if (snes_refresh_at_beam()) bound = std::min(bound, snes_next_refresh(g_snes, g_cpu.master) + 1);
    // The handler runs as an ordinary slice and goes on past its RTI.
    run_slice(vector, bound, bound);
    return;
  }
  s_deadline = s_hard_deadline = bound;
  interp_bridge_set_master_deadline(bound);
  interp_bridge_run_interrupt(&g_cpu, vector);
  interp_bridge_set_master_deadline(0);
  s_deadline = s_hard_deadline = 0;
  snes_refresh_charge();
  take_resume_pc();
}

// The CPU has nothing to run until the next event: the beam catches up with
// it, or it idles up to the next IRQ latch (at most a line, never past the
// frame end).
void catch_up(uint64_t end) {
  if (g_cpu.master > g_snes->master_clock) {
    snes_sync_master_clock(g_snes, g_cpu.master);
  } else {
    const uint32_t until = snes_master_clocks_until_irq(g_snes);
    uint64_t step = uint64_t(until) + 1;
    if (until == 0 || step > kSnesLineClocks) step = kSnesLineClocks;
    const uint64_t target = std::min(g_cpu.master + step, std::max(g_cpu.master, end));
    g_cpu.master = target;
    g_cpu.master_insn_start = target;
    snes_refresh_exempt();
    snes_sync_master_clock_parked(g_snes, target);
  }
  sync_chips();
}

void enter_frame_nmi(uint64_t end, bool exact) {
  if (!g_snes->nmi_enable) return;
  if (exact && s_hooks && s_hooks->nmi_override && s_hooks->nmi_override(end)) return;
  g_snes->in_nmi = 1;
  s_wai_halted = 0;
  if (exact)
    enter_interrupt(kVectorNmi, end, true);
  else
    frame_driver_run_interrupt(kVectorNmi, &s_resume_pc, end);
  g_snes->in_nmi = 0;
}

void run_passes_plain(uint64_t end) {
  int pass = 0;
  for (; pass < kMaxPasses && g_cpu.master < end; pass++) {
    if (s_wai_halted && irq_pending()) s_wai_halted = 0;
    if (!s_wai_halted && (g_cpu.I || !irq_pending())) {
      interp_bridge_set_master_deadline(end);
      interp_bridge_set_irq_deadline(next_irq_latch);
      interp_bridge_run_until_quiescent(&g_cpu, s_resume_pc);
      interp_bridge_set_irq_deadline(nullptr);
      interp_bridge_set_master_deadline(0);
      take_resume_pc();
      if (interp_bridge_lle_took_wai()) s_wai_halted = 1;
    }
    if (g_cpu.master >= end) break;
    if (!g_cpu.I && irq_pending()) {
      s_wai_halted = 0;
      frame_driver_run_interrupt(kVectorIrq, &s_resume_pc, end);
    } else {
      catch_up(end);
    }
  }
  if (pass >= kMaxPasses && g_cpu.master < end) park_cpu_at(end);
  for (int i = 0; i < kMaxBeamAdvances && g_snes->master_clock < end; i++) {
    const uint64_t before = g_snes->master_clock;
    snes_sync_master_clock_boundary(g_snes, end);
    if (g_snes->master_clock == before) break;
  }
}

void run_passes_exact(uint64_t end, bool booted) {
  const uint64_t limit = end + kExactOvershoot;
  int counted = 0;
  int single_passes = 0;
  while (g_cpu.master < limit && counted < kMaxPasses) {
    bool time_step = true;
    bool uncounted = false;
    if (s_wai_halted && irq_pending()) s_wai_halted = 0;
    const bool waiting = s_wai_halted || (!g_cpu.I && irq_pending());
    // Past the frame end a waiting CPU has only the time step, which does
    // nothing there: the frame is over.
    if (waiting && g_cpu.master >= end) break;
    if (waiting) {
      // straight to the time step
    } else if (single_clock_slice_next(booted, single_passes)) {
      // NMI off inside vblank: step an instruction at a time so that
      // enabling NMI while the latch is set raises it right away.
      single_passes++;
      uncounted = run_single_clock_slices(&single_passes, end, booted);
      const bool advanced = g_cpu.master > s_chain.slice_start;
      if (advanced && g_snes->nmi_enable && g_snes->beam_nmi_flag) {
        run_single_clock_slice();
        g_snes->in_nmi = 1;
        s_wai_halted = 0;
        enter_interrupt(kVectorNmi, end, true);
        g_snes->in_nmi = 0;
      }
      if (advanced && g_cpu.master < end) time_step = false;
    } else {
      uint64_t before = 0;
      bool at_refresh = false;
      uncounted = run_refresh_chained_slices(limit, end, booted, &single_passes, &before, &at_refresh);
      if (!s_wai_halted && s_last_step.have && g_cpu.master >= limit) {
        // Where the last instruction's final bus cycle fell, without the
        // DMA that ran inside it.
        const uint64_t back =
            (g_snes_dma_charged - s_last_step.dma_charged) + snes_last_cycle_clocks(s_last_step.pc24, s_resume_pc);
        const uint64_t final_cycle = g_cpu.master > back ? g_cpu.master - back : 0;
        if (final_cycle < end + kLateCycleWindow) run_single_clock_slice();
      }
      if (at_refresh && g_cpu.master > before && g_cpu.master < limit) time_step = false;
      // A polling loop runs on for real: idling it up to the next event
      // would move the point in its loop at which it reads, and a poll of
      // RDNMI would then see every start of vblank at the same clock of its
      // loop instead of where the console's loop stands.
      if (s_slice_quiescent && !s_wai_halted && g_cpu.master > before && g_cpu.master < limit) time_step = false;
    }
    if (time_step && g_cpu.master < end) {
      if (!g_cpu.I && irq_pending()) {
        s_wai_halted = 0;
        enter_interrupt(kVectorIrq, end, false);
      } else {
        catch_up(end);
      }
    }
    if (time_step && !uncounted) counted++;
  }
  if (g_cpu.master < end) park_cpu_at(end);
  for (int i = 0; i < kMaxBeamAdvances && g_snes->master_clock < end; i++) {
    const uint64_t left = std::min<uint64_t>(end - g_snes->master_clock, 0xFFFFFFFFull);
    if (snes_advance_master_cycles(g_snes, uint32_t(left)) == 0) break;
  }
}

}  // namespace

bool snes_beam_frame_driver_exact() {
  if (s_exact_switch == -2) s_exact_switch = read_switch(SwitchId::BeamExact);
  return s_exact_switch >= 0 ? s_exact_switch == 1 : rtl_apu_master_clock();
}

namespace {
void forget_switches() {
  s_exact_switch = -2;
  s_reset_clock_switch = -2;
}
}  // namespace

void snes_beam_frame_driver_set_hooks(const SnesBeamFrameHooks *hooks) { s_hooks = hooks; }

void snes_beam_frame_driver_deadlines(uint64_t *deadline, uint64_t *hard_deadline) {
  if (deadline) *deadline = s_deadline;
  if (hard_deadline) *hard_deadline = s_hard_deadline;
}

uint32_t snes_beam_frame_driver_last_pc() { return s_last_step.pc24; }

void snes_beam_frame_driver_reset() {
  s_resume_pc = 0;
  s_wai_halted = 0;
}

void snes_beam_frame_driver_get_position(uint32_t *pc24, bool *halted) {
  if (pc24) *pc24 = s_resume_pc;
  if (halted) *halted = s_wai_halted != 0;
}

void snes_beam_frame_driver_set_position(uint32_t pc24, bool halted) {
  s_resume_pc = pc24 & 0xFFFFFF;
  s_wai_halted = halted ? 1 : 0;
}

void snes_beam_frame_driver_run_frame() {
  if (!g_snes) return;
  const bool exact = snes_beam_frame_driver_exact();
  const bool booting = s_resume_pc == 0;
  const uint64_t end = frame_end();
  if (exact && s_hooks && s_hooks->frame_begin) s_hooks->frame_begin(end, booting);
  if (booting) {
    boot();
  } else {
    beam_switches_on();
    ppu_rasterBeginPicture(g_ppu);
    enter_frame_nmi(end, exact);
  }
  if (exact) {
    interp_bridge_set_apu_flush_floor(rtl_apu_master_clock() ? kExactApuFlushFloor : 0);
    run_passes_exact(end, booting);
    interp_bridge_set_apu_flush_floor(0);
  } else {
    run_passes_plain(end);
  }
  sync_chips();
}

void snes_beam_frame_driver_draw_ppu_frame() { snes_beam_frame_driver_draw_ppu_frame_observed(nullptr, nullptr); }

void snes_beam_frame_driver_draw_ppu_frame_observed(SnesBeamLineObserver observer, void *user) {
  if (!g_ppu) return;
  if (!ppu_rasterReplayReady()) {
    std::fprintf(stderr, "[snes] incomplete beam picture history; refusing a stale field\n");
    return;
  }
  ppu_rasterRenderBegin(g_ppu);
  for (int line = 1; line <= 224; line++) {
    ppu_rasterApplyLine(g_ppu, line - 1);
    ppu_renderRasterLine(g_ppu, line);
    if (observer) observer(g_ppu, line, user);
  }
  ppu_rasterRenderEnd(g_ppu);
}
