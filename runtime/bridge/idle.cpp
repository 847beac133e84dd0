// Idle detection in bridge runs. A game spends much of each frame waiting
// for its interrupt handler, for vertical blank or for the joypad; these
// checks shorten such waits or hand control back instead of interpreting
// them instruction by instruction. Every shortcut checks the code it models
// and leaves the step to the interpreter on any mismatch.
#include "runtime/bridge/idle.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/bridge/bridge_bus.h"
#include "runtime/bridge/hooks.h"
#include "runtime/bus/guest_bus.h"
#include "runtime/callstack/refresh_charge.h"
#include "runtime/cpu/cpu_state.h"
#include "runtime/interp/interp816.h"
#include "runtime/rtl/rtl.h"
#include "runtime/switches/switches.h"
#include "snes/cart/cart.h"
#include "snes/machine/snes.h"

namespace {

int s_no_d9ff = -1;
int s_no_vblank_ff = -1;
int s_no_pollgate = -1;
int s_vff_log = -1;
int s_yield_diag = -1;
int s_d9_bytes_ok = -1;  // the wait loop's bytes, compared once
int s_yield_diag_printed;

void forget_switches();

bool cached(int &slot, SwitchId id) {
  if (slot < 0) {
    switches_on_reload(forget_switches);
    slot = switch_on(id) ? 1 : 0;
  }
  return slot == 1;
}
bool vff_log() { return cached(s_vff_log, SwitchId::VffLog); }
bool yield_diag() { return cached(s_yield_diag, SwitchId::YieldDiag); }

constexpr uint64_t kVffFlushChunk = 188220;
constexpr int kVffFlushMax = 64;

// LDA $D9 at $84B2, BEQ back at $84B4 (two bytes): the loop is left at $84B6.
constexpr uint16_t kD9Lda = 0x84B2, kD9Beq = 0x84B4, kD9Exit = 0x84B6;

// A run of the wait loop with no deadline whose IRQ never comes would spin
// for ever; past this many master clocks the loop goes back to the
// interpreter (and so to the step cap).
constexpr uint64_t kWaitLoopBound = 2 * kSnesFrameClocks;

constexpr uint32_t kVblankPcs[22] = {
    0xC0849E, 0xC084A1, 0xC084A3, 0xC084A6, 0xC20B51, 0xC20B57, 0xC20B82, 0xC20B87,
    0xC2DB39, 0xC2DB3E, 0xC618D1, 0xC618D6, 0xC8F40F, 0xC8F414, 0xC8F425, 0xC8F42A,
    0xCA6D13, 0xCA6D18, 0xCC0538, 0xCC053D, 0xCC054E, 0xCC0553,
};

inline uint32_t interp_pc24(const Interp816Cpu *in) { return uint32_t(in->K) << 16 | in->PC; }

void sync_machine(CpuState *cpu) {
  cpu->master_insn_start = cpu->master;
  if (!g_snes) return;
  snes_sync_master_clock(g_snes, cpu->master);
  if (g_snes->cart) cart_sync_coprocessors(g_snes->cart, cpu->master);
}

inline bool deadline_reached(const CpuState *cpu, const BridgeIdleRunInfo *info) {
  return info->master_deadline && cpu->master >= info->master_deadline;
}

// A code byte as the ROM holds it (no bus side effects), or -1.
int rom_byte(uint32_t pc24) {
  if (!g_snes || !g_snes->cart) return -1;
  const uint8_t *p = cart_getRomPtr(g_snes->cart, uint8_t(pc24 >> 16), uint16_t(pc24));
  return p ? *p : -1;
}

bool d9_loop_bytes_ok(CpuState *cpu) {
  if (s_d9_bytes_ok < 0) {
    static const uint8_t kLoop[4] = {0xA5, 0xD9, 0xF0, 0xFC};  // LDA $D9 / BEQ back
    bool ok = true;
    for (int i = 0; i < 4; i++) ok = ok && bridge_bus_read(cpu, 0xC084B2 + i) == kLoop[i];
    s_d9_bytes_ok = ok ? 1 : 0;
  }
  return s_d9_bytes_ok == 1;
}

// Ring entries by step index; one this run has not written is all zero.
const BridgeIdleSlot &slot_at(const BridgeIdleRun *run, unsigned step) {
  static const BridgeIdleSlot kNone{};
  return run->slot_bucket[step & 63] != 0xFFFF ? run->slots[step & 63] : kNone;
}
const BridgeIdleTiming &timing_at(const BridgeIdleRun *run, unsigned step) {
  static const BridgeIdleTiming kNone{};
  return run->timing_written >> (step & 63) & 1 ? run->timing[step & 63] : kNone;
}

// Replays the recorded loop up to the deadline or the step cap.
int replay(BridgeIdleRun *run, CpuState *cpu, Interp816Cpu *interp, const BridgeIdleRunInfo *info,
           const BridgeIdleSlot &match, int distance, int *step_index, uint64_t *replayed, BridgeIdleOutcome *out) {
  const int start = *step_index;
  const int budget = info->step_cap - start;
  int n = 0;
  while (n < budget && cpu->master < info->master_deadline) {
    const BridgeIdleTiming &t = timing_at(run, unsigned(match.step_index + n % distance));
    cpu->cycles += t.cycles;
    cpu->master += t.master_delta;
    snes_refresh_charge();
    cpu->open_bus = t.open_bus;
    bridge_apu_pending_charge(cpu, t.master_delta);
    n++;
  }
  *replayed += uint64_t(n);
  *step_index = start + n;
  const BridgeIdleSlot &at = slot_at(run, unsigned(match.step_index + n % distance));
  bridge_idle_slots::slot_restore(at, interp);
  sync_machine(cpu);
  if (cpu->master >= info->master_deadline) {
    out->pc24 = bridge_idle_slots::slot_pc24(at);
    out->site = kSiteDeadline;
    out->quiescent = false;
    return kIdleYield;
  }
  return kIdleStepCap;
}

}  // namespace

bool bridge_idle_wait_loop_enabled() { return !cached(s_no_d9ff, SwitchId::NoD9ff); }
bool bridge_idle_vblank_ff_enabled() { return !cached(s_no_vblank_ff, SwitchId::NoVblankFf); }
bool bridge_idle_poll_gate_enabled() { return !cached(s_no_pollgate, SwitchId::NoPollgate); }

namespace {
// The wait loop's bytes are compared again too: a test may load another ROM.
void forget_switches() {
  s_no_d9ff = s_no_vblank_ff = s_no_pollgate = s_vff_log = s_yield_diag = s_d9_bytes_ok = -1;
  s_yield_diag_printed = 0;
}
}  // namespace

namespace {

void run_restart(BridgeIdleRun *run) {
  std::memset(run->slot_bucket, 0xFF, sizeof run->slot_bucket);
  run->gapped = false;
  for (BridgeLoopRecord &r : run->loops) r.step_index = 0;  // what marks a record unused
  run->loop_next = 0;
  run->timing_written = 0;
}

}  // namespace

void bridge_idle_run_begin(BridgeIdleRun *run) {
  run->timed = true;
  run_restart(run);
}

void bridge_idle_run_again(BridgeIdleRun *run) {
  run_restart(run);
}

// ---- wait-loop fast-forward: LDA $D9 / BEQ back at $C0:84B2 ----

namespace {

// The loop's instructions cost what the interpreter would charge for them:
// every bus access at its region's speed (the code in bank $C0 follows
// MEMSEL, the flag in low work RAM does not) and 6 clocks for the taken
// branch's internal cycle.
struct WaitLoopCost {
  uint64_t lda, beq_not_taken, beq_taken;
};
WaitLoopCost wait_loop_cost() {
  const uint64_t lda = cpu_region_speed(0xC00000 | kD9Lda) + cpu_region_speed(0xC00000 | (kD9Lda + 1)) +
                       cpu_region_speed(0x0000D9);
  const uint64_t beq = cpu_region_speed(0xC00000 | kD9Beq) + cpu_region_speed(0xC00000 | (kD9Beq + 1));
  return WaitLoopCost{lda, beq, beq + 6};
}

// One instruction's time, then the DRAM refresh due, as after an interpreted
// step; `open_bus` is the instruction's last bus byte.
void charge_step(CpuState *cpu, uint64_t cycles, uint64_t clocks, uint8_t open_bus) {
  cpu->cycles += cycles;
  cpu->master += clocks;
  cpu->open_bus = open_bus;
  snes_refresh_charge();
  sync_machine(cpu);
}

}  // namespace

int bridge_wait_loop_ff(CpuState *cpu, Interp816Cpu *in, const BridgeIdleRunInfo *info, BridgeIdleOutcome *out) {
  Snes *m = g_snes;
  if (!info->quiescent || !m || !bridge_idle_wait_loop_enabled()) return kIdleGoOn;
  if (in->I || bridge_bus_timing_active() || !in->M || in->E || in->D != 0 || in->K != 0xC0) return kIdleGoOn;
  if (in->PC != kD9Lda && in->PC != kD9Beq) return kIdleGoOn;
  if (m->v_irq_enable != 1 || m->vtime != 216) return kIdleGoOn;
  if (!d9_loop_bytes_ok(cpu)) return kIdleGoOn;
  out->quiescent = false;
  const WaitLoopCost cost = wait_loop_cost();
  const uint64_t bound = cpu->master + kWaitLoopBound;
  for (;;) {
    if (m->irq_pending && !in->I) {
      out->pc24 = interp_pc24(in);
      out->site = kSiteD9Irq;
      return kIdleYield;
    }
    if (deadline_reached(cpu, info)) {
      out->pc24 = interp_pc24(in);
      out->site = kSiteD9Deadline;
      return kIdleYield;
    }
    if (cpu->master >= bound) return kIdleStepDone;
    if (in->PC == kD9Beq) {
      if (in->Z) {
        charge_step(cpu, 3, cost.beq_taken, 0xFC);
        in->PC = kD9Lda;
        continue;
      }
      charge_step(cpu, 2, cost.beq_not_taken, 0xFC);
      in->PC = kD9Exit;
      return kIdleStepDone;
    }
    // LDA $D9
    const uint8_t v = cpu->wram ? cpu->wram[0xD9] : 0;
    charge_step(cpu, 3, cost.lda, v);
    in->A = uint16_t((in->A & 0xFF00) | v);
    in->Z = v == 0;
    in->N = v >> 7;
    if (m->irq_pending && !in->I) {
      in->PC = kD9Beq;
      out->pc24 = 0xC00000 | kD9Beq;
      out->site = kSiteD9Irq;
      return kIdleYield;
    }
    if (deadline_reached(cpu, info)) {
      in->PC = kD9Beq;
      out->pc24 = 0xC00000 | kD9Beq;
      out->site = kSiteD9Deadline;
      return kIdleYield;
    }
    if (v == 0) {  // the branch is taken
      charge_step(cpu, 3, cost.beq_taken, 0xFC);
      in->PC = kD9Lda;
      continue;
    }
    charge_step(cpu, 2, cost.beq_not_taken, 0xFC);
    in->PC = kD9Exit;
    return kIdleStepDone;
  }
}

// ---- VBlank fast-forward at the game's HVBJOY polling loops ----

void bridge_vblank_ff(CpuState *cpu, Interp816Cpu *in, const BridgeIdleRunInfo *info) {
  Snes *m = g_snes;
  if (!info->quiescent || info->master_deadline || in->I || !m || !bridge_idle_vblank_ff_enabled()) return;
  const uint32_t pc = interp_pc24(in);
  bool known = false;
  for (uint32_t p : kVblankPcs) known = known || p == pc;
  if (!known) return;
  const uint64_t master = cpu->master;
  const uint64_t intra = master % kSnesFrameClocks;
  const uint32_t v = m->v;
  if (vff_log())
    std::fprintf(stderr, "[VFF] entry f=%d pc=%06X m=%llu intra=%llu v=%u h=%u beamML=%llu apu_pend=%llu\n",
                 int(snes_frame_counter), unsigned(pc), (unsigned long long)master, (unsigned long long)intra,
                 unsigned(v), unsigned(m->h), (unsigned long long)m->master_clock,
                 (unsigned long long)bridge_apu_pending());
  if (snes_frame_counter < 11 || m->h_irq_enable) return;
  const int op = rom_byte(pc);
  if ((op != 0xAD && op != 0xAF) || rom_byte(pc + 1) != 0x12 || rom_byte(pc + 2) != 0x42) return;
  const uint32_t branch_at = (pc & 0xFF0000) | ((pc + (op == 0xAD ? 3 : 4)) & 0xFFFF);
  const int branch = rom_byte(branch_at);
  const uint64_t P = op == 0xAD ? 42 : 48;
  uint64_t target = 0, d = 0;
  const uint32_t vtime = m->vtime;
  if (branch == 0x10 && v >= 1 && v <= 224) {  // waiting for vertical blank
    if (m->v_irq_enable && v < vtime && vtime < 225) {
      if (intra >= vtime * kSnesLineClocks) return;
      d = vtime * kSnesLineClocks - intra - 1;
      if (d < P) return;
      target = master + d - d % P;
    } else {
      if (intra >= 225 * kSnesLineClocks) return;
      d = 225 * kSnesLineClocks - intra;
      if (d < P) return;
      target = master + P * ((d + P - 1) / P);
    }
  } else if (branch == 0x30 && v >= 225 && v <= 261) {  // waiting for its end
    if (m->v_irq_enable && vtime >= v && vtime <= 261) return;
    d = kSnesFrameClocks - intra;
    if (d < P) return;
    target = master + d - d % P;
  } else {
    return;
  }
  if (target <= master) return;
  if (vff_log())
    std::fprintf(stderr, "[VFF] fire f=%d pc=%06X m=%llu v=%u h=%u d=%llu target=%llu skip=%llu\n",
                 int(snes_frame_counter), unsigned(pc), (unsigned long long)master, unsigned(v), unsigned(m->h),
                 (unsigned long long)d, (unsigned long long)target, (unsigned long long)(target - master));
  uint64_t owed = bridge_apu_pending() + (target - master);
  for (int i = 0; i < kVffFlushMax && owed; i++) {
    const uint64_t chunk = owed < kVffFlushChunk ? owed : kVffFlushChunk;
    bridge_apu_pending_set(chunk);
    bridge_apu_flush(cpu);
    owed -= chunk;
  }
  bridge_apu_pending_set(owed);
  cpu->master = target;
  snes_sync_master_clock_parked(m, target);
}

// ---- idle slots: quiescent exit and idle-loop replay ----

namespace {

// A recurring state: the idle-loop replay when its chain is long enough and
// the loop qualifies, else the quiescent exit when its repeat count is.
int slots_recurrence(BridgeIdleRun *run, CpuState *cpu, Interp816Cpu *in,
                                       const BridgeIdleRunInfo *info, int chain_slot, int32_t chain, int32_t repeat,
                                       int *step_index, uint64_t *replayed, BridgeIdleOutcome *out) {
  if (chain_slot >= 0 && chain >= 2 && info->master_deadline) {
    const BridgeIdleSlot &slot = run->slots[chain_slot];
    const int distance = *step_index - slot.step_index;
    if (bridge_idle_replay_allowed(in->I, distance)) {
      bool poll_seen = false, irq_open = false;
      for (int k = 0; k < distance; k++) {
        const BridgeIdleSlot &st = slot_at(run, unsigned(slot.step_index + k));
        poll_seen = poll_seen || interp_bridge_is_idle_poll(bridge_idle_slots::slot_pc24(st));
        irq_open = irq_open || !bridge_idle_slots::slot_i_flag(st);
      }
      const bool irqs_off = !g_snes->h_irq_enable && !g_snes->v_irq_enable;
      if (poll_seen && (!irq_open || irqs_off))
        return replay(run, cpu, in, info, slot, distance, step_index, replayed, out);
    }
  }
  if (repeat >= 2) {
    out->pc24 = interp_pc24(in);
    out->site = kSiteQuiescent;
    out->quiescent = true;
    return kIdleYield;
  }
  return kIdleGoOn;
}

// The slots of this run the bucket holds, apart from ones of this step or
// later (which no check counts). Without a skipped step the ring holds the
// latest steps only: a chain loses a link only when the ring drops a slot,
// which is then older than every other, so the chain reaches all of them.
uint64_t bucket_slots(const BridgeIdleRun *run, uint32_t bucket, int32_t step_index) {
  uint64_t mask = 0;
  if (run->gapped) {
    for (unsigned s = 0; s < 64; s++)
      if (run->slot_bucket[s] == bucket && run->slots[s].step_index < step_index) mask |= 1ull << s;
    return mask;
  }
  int32_t newer = step_index;
  for (unsigned s = run->heads[bucket] & 63; run->slot_bucket[s] == bucket && run->slots[s].step_index < newer;
       s = run->next[s] & 63) {
    mask |= 1ull << s;
    newer = run->slots[s].step_index;
  }
  return mask;
}

}  // namespace

// Slots are visited lowest first; a state may recur in several of them, and
// the counts continue from the copy that carries the highest one (the most
// recent), so a loop is known by its third visit wherever its slots lie.
// The state and epochs are taken again here: the inline part keeps its
// copies in registers.
int bridge_idle_slots_visit(BridgeIdleRun *run, CpuState *cpu, Interp816Cpu *in, const BridgeIdleRunInfo *info,
                            int *step_index, uint64_t *replayed, BridgeIdleOutcome *out) {
  using namespace bridge_idle_slots;
  const int i = *step_index;
  const StateWords words = state_of(in);
  const SlotEpochs cur = current_epochs();
  const uint32_t bucket = state_bucket(words, cur.write, cur.idle_live);
  const uint64_t candidates = bucket_slots(run, bucket, i);
  int32_t repeat = 0, chain = 0;
  int chain_slot = -1;
  int polls = -1;  // asked for at the first match
  for (uint64_t mask = candidates; mask;) {
    const int s = __builtin_ctzll(mask);
    mask &= mask - 1;
    const BridgeIdleSlot &slot = run->slots[s];
    const int distance = i - slot.step_index;
    if (!slot.step_index || distance < 1 || distance > 256 || !same_machine_state(slot, words)) continue;
    if (slot.write_epoch != cur.write) continue;
    if (polls < 0) polls = run->timed && interp_bridge_idle_poll_count() > 0;
    if (polls && slot.idle_live_epoch == cur.idle_live && slot.volatile_epoch == cur.volatile_read &&
        slot.chain + 1 > chain) {
      chain = slot.chain + 1;
      chain_slot = s;
    }
    if (slot.continuous_epoch == cur.continuous && slot.repeat + 1 > repeat) repeat = slot.repeat + 1;
  }
  if (chain_slot >= 0 || repeat >= 2) {
    const int v = slots_recurrence(run, cpu, in, info, chain_slot, chain, repeat, step_index, replayed, out);
    if (v != kIdleGoOn) return v;
  }
  slot_store(run, unsigned(i) & 63, words, cur, i, repeat, chain, bucket);
  return kIdleGoOn;
}

// ---- poll gate: stable short loops and the joypad wait ----

namespace {

bool nested_in_yield_pc_scheduler(const BridgeIdleRunInfo *info) {
  return info->scheduler_arg == 0 && !info->interrupt_run && info->bridge_depth >= 2 && info->sched_active &&
         info->sched_yield_pc != 0 && info->sched_yield_pc != -2;
}

}  // namespace

int bridge_poll_gate(BridgeIdleRun *run, CpuState *cpu, Interp816Cpu *in, const BridgeIdleRunInfo *info,
                     int step_index, uint32_t prev_pc24, BridgeIdleOutcome *out) {
  if (!bridge_idle_poll_gate_enabled()) return kIdleGoOn;
  if (!info->yield_pc_run && !nested_in_yield_pc_scheduler(info)) return kIdleGoOn;
  const uint32_t pc = interp_pc24(in);
  const uint8_t op = cpu_read8(cpu, in->K, in->PC);
  if (step_index > 0 && (prev_pc24 >> 16) == (pc >> 16) && prev_pc24 > pc && prev_pc24 - pc <= 64) {
    BridgeLoopRecord *rec = nullptr;
    for (BridgeLoopRecord &r : run->loops)
      if (r.step_index && r.pc24 == pc) rec = &r;
    if (rec && step_index - rec->step_index <= 256 && rec->A == in->A && rec->X == in->X && rec->Y == in->Y &&
        rec->S == in->S && rec->D == in->D && rec->DB == in->DB && rec->C == in->C && rec->Z == in->Z &&
        rec->V == in->V && rec->N == in->N && rec->I == in->I && rec->Dflag == in->Dflag && rec->M == in->M &&
        rec->Xf == in->Xf && rec->E == in->E && rec->write_epoch == g_interp_bridge_write_epoch &&
        rec->volatile_epoch == bridge_volatile_read_epoch()) {
      bridge_cooperative_yield(cpu, in, pc, info->scheduler_arg, kSiteStablePoll);
      out->pc24 = pc;
      out->site = kSiteStablePoll;
      return kIdleEnded;
    }
    if (!rec) {
      rec = &run->loops[run->loop_next];
      run->loop_next = (run->loop_next + 1) & 3;
    }
    *rec = BridgeLoopRecord{pc,      in->A,    in->X,     in->Y, in->S,  in->D,  in->DB, in->C, in->Z, in->V,
                            in->N,   in->I,    in->Dflag, in->M, in->Xf, in->E,  g_interp_bridge_write_epoch,
                            bridge_volatile_read_epoch(), step_index, {}};
  }
  if (op == 0xF0 && in->Z) {
    static const uint8_t kJoypadWait[8] = {0xAD, 0x18, 0x42, 0xD0, 0x05, 0xAD, 0x19, 0x42};
    bool match = true;
    for (int k = 0; k < 8 && match; k++)
      match = cpu_read8(cpu, in->K, uint16_t(in->PC - 8 + k)) == kJoypadWait[k];
    const int8_t offset = int8_t(cpu_read8(cpu, in->K, uint16_t(in->PC + 1)));
    if (match && offset < 0) {
      const uint32_t target = (pc & 0xFF0000) | uint16_t(in->PC + 2 + offset);
      bridge_cooperative_yield(cpu, in, target, info->scheduler_arg, kSiteJoypadWait);
      out->pc24 = target;
      out->site = kSiteJoypadWait;
      return kIdleEnded;
    }
  }
  return kIdleGoOn;
}

// ---- yield pc and flag ----

int bridge_yield_pc_check(CpuState *cpu, Interp816Cpu *in, const BridgeIdleRunInfo *info, int step_index,
                          BridgeIdleOutcome *out) {
  const uint32_t pc = interp_pc24(in);
  if (info->yield_pc_run) {
    if (pc != (uint32_t(info->sched_yield_pc) & 0xFFFFFF)) return kIdleGoOn;
    const uint16_t fa = info->sched_flag_addr;
    const uint8_t flag = cpu_read8(cpu, 0, fa);
    if (flag == info->sched_flag_value) {
      out->pc24 = pc;
      out->site = kSiteYieldFlag;
      out->quiescent = false;
      return kIdleYield;
    }
    if (step_index >= 17 && yield_diag() && s_yield_diag_printed < 64) {
      s_yield_diag_printed++;
      std::fprintf(stderr, "[yield_diag] pc=$%06X flag=$%02X want=$%02X m=%u x=%u db=$%02X sp=$%04X a=$%04X z=%u\n",
                   unsigned(pc), unsigned(flag), unsigned(info->sched_flag_value), unsigned(in->M),
                   unsigned(in->Xf), unsigned(in->DB), unsigned(in->S), unsigned(in->A), unsigned(in->Z));
    }
    const uint8_t code[5] = {0xAD, uint8_t(fa), uint8_t(fa >> 8), 0xD0, 0xFB};  // LDA flag / BNE back
    bool match = true;
    for (int k = 0; k < 5 && match; k++) match = cpu_read8(cpu, in->K, uint16_t(in->PC + k)) == code[k];
    if (!match) return kIdleGoOn;
    in->M = 1;
    in->DB = in->K;
    if (step_index < 17) return kIdleGoOn;
    sync_interp_to_cpu(in, cpu);
    out->pc24 = pc;
    out->site = -1;
    return kIdleEnded;
  }
  if (!nested_in_yield_pc_scheduler(info)) return kIdleGoOn;
  if ((pc & 0x7FFFFF) != (uint32_t(info->sched_yield_pc) & 0x7FFFFF)) return kIdleGoOn;
  if (cpu_read8(cpu, 0, info->sched_flag_addr) != info->sched_flag_value) return kIdleGoOn;
  const int depth = info->bridge_depth;
  interp_bridge_resume_record(interp_bridge_unwind_pending_pc(), pc, in->S, kSiteNestedHandoff, kResumeUnwindArm);
  interp_bridge_arm_yield_unwind(pc, depth - 1, false);
  if (info->ibr_lines)
    std::fprintf(stderr, "[ibr] nested yield hand-off -> $%06X sp=$%04X flag=$%02X owner_depth=%d\n", unsigned(pc),
                 unsigned(in->S), unsigned(info->sched_flag_value), depth - 1);
  sync_interp_to_cpu(in, cpu);
  out->pc24 = pc;
  out->site = kSiteNestedHandoff;
  return kIdleEnded;
}
