// Wait loops stepped without the interpreter (see wait_skip.h).
//
// Why this is exact: every instruction of the loop is run here with the bus
// accesses the interpreter would make, in its order and through the same bus
// (so a register read sees the beam, the sound unit and the access lead it
// would see, and has the same side effects), and is then charged as the run
// core's step charges it: cycles, bus and internal clocks, DRAM refresh, the
// beam, the sound unit's pending time. What the run core does besides that at
// each step is either done here too (the step index and cap, the previous
// instruction and expected pc, the edge and recent-step records, the step
// note, progress) or is the idle-slot check, which the skip leaves out: the
// step reports itself as skipped, as the wait-loop fast-forward's does.
//
// That leaves one difference: without its slot checks a loop that repeats a
// state is not ended by the quiescent exit. Only the beam-exact frame
// driver, whose master-clock-paced slices simply run again after such an exit
// (the beam, refresh and sound unit landing where they would have), treats
// that exit as nothing; the skip runs only under it.
#include "runtime/bridge/wait_skip.h"

#include <algorithm>


#include "runtime/bridge/bridge.h"
#include "runtime/bridge/bridge_bus.h"
#include "runtime/bridge/bridge_core.h"
#include "runtime/bridge/bridge_state.h"
#include "runtime/bridge/hooks.h"
#include "runtime/bridge/native.h"
#include "runtime/callstack/refresh_charge.h"
#include "runtime/coverage/coverage.h"
#include "runtime/cpu/cpu_state.h"
#include "runtime/driver/beam_frame_driver.h"
#include "runtime/interp/interp816.h"
#include "runtime/regio/regio.h"
#include "runtime/rtl/game_info.h"
#include "runtime/rtl/rtl.h"
#include "runtime/rtl/watchdog.h"
#include "runtime/switches/switches.h"
#include "snes/cart/cart.h"
#include "snes/dma/dma.h"
#include "snes/machine/snes.h"

namespace {

enum Kind : uint8_t { kNotALoop, kSpin, kPoll, kCounter };

// A loop found at a pc, from the ROM bytes there. A poll is its register
// read, up to two immediates and the branch back; the immediate forms assume
// an 8-bit accumulator, which the skip checks every time it runs one.
using Loop = WaitSkipLoop;

uint64_t s_counts[int(WaitSkipShape::kCount)];
uint64_t s_chained;
uint64_t s_counted;  // instructions run as whole passes at once
int s_disabled = -1;

void forget_switch() { s_disabled = -1; }

// A code byte of a plain-ROM page (no effect to read), or -1.
int code_byte(uint32_t a24) {
  const uint8_t *page = bridge_bus_plain_rom_page(a24 & 0xFFFF00);
  return page ? page[a24 & 0xFF] : -1;
}

bool polled_register(uint16_t a) {
  return a == 0x4210 || a == 0x4211 || a == 0x4212 || (a >= 0x4218 && a <= 0x421F) || (a >= 0x2140 && a <= 0x2143);
}

// An instruction of a counting spin's body: it moves a register by one (or,
// NOP, nothing) and sets N and Z from it, whatever the register holds.
bool counting_step(int op) {
  switch (op) {
    case 0x1A: case 0x3A: case 0xE8: case 0xC8: case 0xCA: case 0x88: case 0xEA: return true;
    default: return false;
  }
}

// Whether the instruction at `at` (of the bytes from pc) is a JMP, BRA or
// BRL to pc.
bool jumps_back(const int *b, int at, uint16_t pc) {
  if (b[at + 1] < 0) return false;
  const uint16_t after_bra = uint16_t(pc + at + 2);
  if (b[at] == 0x80) return uint16_t(after_bra + int8_t(b[at + 1])) == pc;
  if (b[at + 2] < 0) return false;
  const uint16_t word = uint16_t(b[at + 1] | b[at + 2] << 8);
  if (b[at] == 0x4C) return word == pc;
  return b[at] == 0x82 && uint16_t(after_bra + 1 + word) == pc;
}

bool conditional_branch(int op) {
  switch (op) {
    case 0x10: case 0x30: case 0x50: case 0x70: case 0x90: case 0xB0: case 0xD0: case 0xF0: return true;
    default: return false;
  }
}

Loop recognise(uint32_t pc24) {
  Loop l;
  l.pc24 = pc24;
  l.generation = g_cart_map_generation;
  l.snes = g_snes;
  const uint32_t bank = pc24 & 0xFF0000;
  const uint16_t pc = uint16_t(pc24);
  if (pc > 0xFFF0) return l;  // no loop here wraps its bank
  int b[10];
  for (int i = 0; i < 10; i++) b[i] = code_byte(bank | uint16_t(pc + i));
  for (int i = 0; i < 10; i++) l.bytes[i] = uint8_t(b[i]);
  if (b[0] == 0x4C && b[1] >= 0 && b[2] >= 0 && uint16_t(b[1] | b[2] << 8) == pc) {
    l.kind = kSpin;
  } else if (b[0] == 0x80 && b[1] == 0xFE) {
    l.kind = kSpin;
  } else if (b[0] == 0x82 && b[1] == 0xFD && b[2] == 0xFF) {
    l.kind = kSpin;
  }
  if (l.kind == kSpin) {
    l.count = 1;
    l.op[0] = uint8_t(b[0]);
    return l;
  }
  // A counting spin: its body, then the jump back.
  int body = 0;
  while (body < 3 && counting_step(b[body])) body++;
  if (body > 0 && jumps_back(b, body, pc)) {
    for (int i = 0; i <= body; i++) l.op[i] = uint8_t(b[i]);
    l.count = uint8_t(body + 1);
    l.kind = kCounter;
    return l;
  }
  if (b[0] != 0x2C && b[0] != 0xAD && b[0] != 0xCD) return l;
  if (b[1] < 0 || b[2] < 0) return l;
  const uint16_t reg = uint16_t(b[1] | b[2] << 8);
  if (!polled_register(reg)) return l;
  l.op[0] = uint8_t(b[0]);
  int at = 3, n = 1;
  while (n < 3 && (b[at] == 0x29 || b[at] == 0xC9) && b[at + 1] >= 0) {
    l.op[n] = uint8_t(b[at]);
    l.imm[n] = uint8_t(b[at + 1]);
    n++;
    at += 2;
  }
  if (!conditional_branch(b[at]) || b[at + 1] < 0) return l;
  if (uint16_t(pc + at + 2 + int8_t(b[at + 1])) != pc) return l;
  l.op[n++] = uint8_t(b[at]);
  l.count = uint8_t(n);
  l.apu = reg >= 0x2140 && reg <= 0x2143;
  l.kind = kPoll;
  return l;
}

// The verdict for a pc, looked at once per pc and cartridge map.
const Loop &loop_at(uint32_t pc24) {
  Loop &slot = wait_skip_verdict_slot(pc24);
  if (slot.pc24 != pc24 || slot.generation != g_cart_map_generation || slot.snes != g_snes) slot = recognise(pc24);
  return slot;
}

// A slice of the beam-exact driver's master-clock-paced strategy on a
// cartridge without chips, with the switch on.
bool exact_beam_slice() {
  if (!g_snes || !bridge_wait_skip_enabled()) return false;
  if (!g_bridge.s_lle_master_deadline || !rtl_apu_master_clock()) return false;
  if (!g_rtl_game_info || g_rtl_game_info->run_frame != snes_beam_frame_driver_run_frame ||
      !snes_beam_frame_driver_exact())
    return false;
  return !cart_has_coprocessors(g_snes->cart) && !bridge_sa1_frame_timeline_case();
}

// Whether a run may skip at all now; what can change between steps is
// checked again at each instruction.
bool run_allows(const BridgeRun *run) {
  const Interp816Cpu &it = run->it;
  if (!exact_beam_slice()) return false;
  if (g_interp_bridge_pc_hook || g_tier2_capture_active || s_aot_resume_n > 0 || bridge_bus_timing_active())
    return false;
  if (!interp816_fetched_step_bare()) return false;
  if (it.E || it.irq_wanted || it.nmi_wanted || it.waiting || it.stopped) return false;
  return true;
}

inline bool conditional_taken(const Interp816Cpu &it, uint8_t op) {
  switch (op) {
    case 0x10: return !it.N;
    case 0x30: return it.N;
    case 0x50: return !it.V;
    case 0x70: return it.V;
    case 0x90: return !it.C;
    case 0xB0: return it.C;
    case 0xD0: return !it.Z;
    default: return it.Z;  // 0xF0
  }
}

// n runs of a counting spin's body instruction (any other instruction of a
// loop: nothing), as the interpreter leaves the register and N and Z: a
// register's value after n steps of one is its first value moved by n, at the
// widths the loop keeps.
inline void count_steps(Interp816Cpu &it, uint8_t op, uint64_t n) {
  uint16_t *reg = nullptr;
  int delta = 1;
  bool narrow = it.Xf;
  switch (op) {
    case 0x1A: reg = &it.A; narrow = it.M; break;
    case 0x3A: reg = &it.A; narrow = it.M; delta = -1; break;
    case 0xE8: reg = &it.X; break;
    case 0xC8: reg = &it.Y; break;
    case 0xCA: reg = &it.X; delta = -1; break;
    case 0x88: reg = &it.Y; delta = -1; break;
    default: return;
  }
  const uint16_t moved = uint16_t(uint32_t(n) * uint32_t(delta));
  if (narrow) {
    const uint8_t v = uint8_t(*reg + moved);
    // The accumulator keeps its high byte; an 8-bit index register has none.
    *reg = reg == &it.A ? uint16_t((*reg & 0xFF00) | v) : v;
    it.Z = v == 0;
    it.N = v >> 7;
  } else {
    *reg = uint16_t(*reg + moved);
    it.Z = *reg == 0;
    it.N = *reg >> 15;
  }
}

inline void compare8(Interp816Cpu &it, uint8_t v) {
  const uint8_t a = uint8_t(it.A);
  const uint8_t r = uint8_t(a - v);
  it.C = a >= v;
  it.Z = r == 0;
  it.N = r >> 7;
}

// An operand byte of the loop's code. The code lies in plain-ROM pages (the
// verdict is kept per cartridge map), where the bus's read has no effect but
// its timing, the cartridge's note and the open bus: those are made here.
inline uint8_t fetch(CpuState *cpu, Interp816Cpu &it, const Loop &l) {
  const uint32_t a = uint32_t(it.K) << 16 | it.PC;
  const uint8_t v = l.bytes[uint16_t(it.PC - uint16_t(l.pc24)) & 15];
  bridge_bus_note_plain_rom_read(cpu, a, v);
  it.PC++;
  return v;
}

// The instruction at it's pc (its opcode already fetched and begun), as the
// interpreter executes it. Returns whether a poll's branch went back.
inline bool execute(CpuState *cpu, Interp816Cpu &it, const Loop &l, int index, uint8_t op) {
  switch (op) {
    case 0x4C: {  // JMP abs
      const uint8_t lo = fetch(cpu, it, l);
      const uint8_t hi = fetch(cpu, it, l);
      it.PC = uint16_t(lo | hi << 8);
      return true;
    }
    case 0x80: {  // BRA
      const int8_t off = int8_t(fetch(cpu, it, l));
      it.PC = uint16_t(it.PC + off);
      return true;
    }
    case 0x82: {  // BRL
      const uint8_t lo = fetch(cpu, it, l);
      const uint8_t hi = fetch(cpu, it, l);
      it.PC = uint16_t(it.PC + uint16_t(lo | hi << 8));
      return true;
    }
    case 0x2C:    // BIT abs
    case 0xAD:    // LDA abs
    case 0xCD: {  // CMP abs
      const uint8_t lo = fetch(cpu, it, l);
      const uint8_t hi = fetch(cpu, it, l);
      const uint8_t v = bridge_bus_read(cpu, uint32_t(it.DB) << 16 | uint16_t(lo | hi << 8));
      if (op == 0x2C) {
        it.Z = (uint8_t(it.A) & v) == 0;
        it.N = v >> 7;
        it.V = (v >> 6) & 1;
      } else if (op == 0xAD) {
        it.A = uint16_t((it.A & 0xFF00) | v);
        it.Z = v == 0;
        it.N = v >> 7;
      } else {
        compare8(it, v);
      }
      return true;
    }
    case 0x29: {  // AND #
      (void)fetch(cpu, it, l);
      const uint8_t v = uint8_t(it.A) & l.imm[index];
      it.A = uint16_t((it.A & 0xFF00) | v);
      it.Z = v == 0;
      it.N = v >> 7;
      return true;
    }
    case 0xC9:  // CMP #
      (void)fetch(cpu, it, l);
      compare8(it, l.imm[index]);
      return true;
    case 0x1A: case 0x3A: case 0xE8: case 0xC8: case 0xCA: case 0x88: case 0xEA:  // a counting step
      count_steps(it, op, 1);
      return true;
    default: {  // the conditional branch back
      const int8_t off = int8_t(fetch(cpu, it, l));
      if (!conditional_taken(it, op)) return false;
      it.cycles++;
      it.PC = uint16_t(it.PC + off);
      return true;
    }
  }
}

// The run core's step 3 between two of the loop's instructions, where a
// one-instruction slice of the beam-exact driver's chain ends: the next
// slice's deadline with that slice begun at pc, its step index at 0. 0 where
// the core would not go on with the skip after it: no chain, the chain ends
// (the core then asks it again itself, and it answers the same), or the
// wait-loop fast-forward could take the new slice's step 0.
[[gnu::noinline]] uint64_t chain_slice(BridgeRun *run, uint32_t pc) {
  if (!g_bridge.s_slice_chain || bridge_wait_loop_ff_may_apply(&run->it)) return 0;
  uint64_t next = 0;
  if (!g_bridge.s_slice_chain(&next, run->it.I)) return 0;
  ++run->step;  // the core's step 26 of the last instruction
  bridge_run_begin_chained_slice(run, pc, next);
  s_chained++;
  return next;
}

// Between two instructions where the run core would start the next one at
// its step 1 to 5 with nothing to do but the deadline: past that, the chain
// goes on with a new slice, else the step index moves on. False where the
// core would stop at the deadline.
inline bool next_step(BridgeRun *run, uint32_t pc, uint64_t now, uint64_t &deadline) {
  if (now < deadline) [[likely]] {
    ++run->step;
    return true;
  }
  const uint64_t next = chain_slice(run, pc);
  if (next) deadline = next;
  return next != 0;
}

// The counts n runs of one instruction leave.
inline void instruction_counted(CpuState *cpu, uint32_t pc, int cycles, uint64_t n) {
  s_interp_page_insns[pc >> 8] += n;
  s_interp_page_cycles[pc >> 8] += n * uint64_t(cycles);
  g_interp_bridge_steps += n;
  cpu->cycles += n * uint64_t(cycles);
}

// The clock moved on to `next` by plain moves (refresh below its quiet
// bound, the beam's quiet step, or where `walk` its walk through an event
// that moves no clock but its own); the sound unit's pending time is the
// caller's.
inline void time_moved_to(CpuState *cpu, Snes *m, uint64_t next, uint64_t &refreshed_master,
                          uint64_t &refreshed_upto, bool walk = false) {
  cpu->master = next;
  g_refresh_charged_upto = next;
  refreshed_upto = next;
  refreshed_master = next;
  cpu->master_insn_start = next;
  if (walk)
    snes_sync_master_clock_inline(m, next);
  else
    snes_beam_quiet_step(m, next);
}

// The counts and the time of n passes of one instruction run as plain moves
// (the sound unit's pending time short of a flush), and the
// previous-instruction fields.
inline void passes_move_on(BridgeRun *run, CpuState *cpu, Snes *m, uint32_t pc, uint8_t op, int cycles,
                           uint64_t clocks, uint64_t n, uint64_t &refreshed_master, uint64_t &refreshed_upto,
                           bool walk = false) {
  instruction_counted(cpu, pc, cycles, n);
  const uint64_t before = cpu->master;
  time_moved_to(cpu, m, before + n * clocks, refreshed_master, refreshed_upto, walk);
  // A walk's HDMA moved the clock on too, as the full step's end charges it.
  bridge_apu_pending_charge_chipless(cpu, cpu->master - before);
  run->prev_pc24 = pc;
  run->prev_op = op;
  run->total_steps += long(n);
}

// What the run core's step leaves for an instruction run as a plain move
// (the interpreter's part aside, which the caller knows; the step index is
// the caller's): the records, the counts, and the time moved on with refresh
// below its quiet bound, the beam's quiet step (or walk, time_moved_to) and
// the sound unit's pending time. The step note is the caller's too (see
// note_last_step).
inline void step_over(BridgeRun *run, CpuState *cpu, Snes *m, uint32_t pc, uint8_t op, uint32_t expected, int cycles,
                      uint64_t clocks, uint64_t &refreshed_master, uint64_t &refreshed_upto, bool walk = false) {
  const Interp816Cpu &it = run->it;
  itrace_note_step(pc, op, it.S, snes_frame_counter);
  if (run->head_n < 8) run->head[run->head_n++] = InterpTraceEntry{pc, op};
  if (run->step > 0 && pc != run->expected_pc24)
    interp_edge_note(run->prev_pc24, pc, bridge_edge_kind_of(run->prev_op), run->prev_op, it.S);
  run->expected_pc24 = expected;
  passes_move_on(run, cpu, m, pc, op, cycles, clocks, 1, refreshed_master, refreshed_upto, walk);
}

// The step note of the last instruction a run of plain moves made: every one
// takes it alike (no DMA steals time in them), and only the run's owner reads
// it, after the run. A chained slice starts without one, so it is taken
// again even where a full instruction took it before.
inline void note_last_step(uint32_t pc) {
  if (InterpBridgeStepNote *note = g_bridge.s_step_note) note->take(pc, g_snes_dma_charged);
}

// How many passes of a loop, each `steps` instructions and `clocks` long, may
// run as plain moves from here, the deadline and the sound unit's flush
// aside: the run core's start of step would charge nothing (the clock and
// charged-up-to clock are where its last end of step left them, and the beam
// stands at the clock), no IRQ would end the slice, and each pass would end
// below refresh's quiet bound and the beam's next event, short of the step
// cap. Each of those bounds is a clock or count the passes only come closer
// to, so how many fit follows from them; 0 where none does.
uint64_t passes_that_fit(const BridgeRun *run, const CpuState *cpu, const Snes *m, uint64_t clocks, int steps,
                         uint64_t quiet_until, uint64_t refreshed_master, uint64_t refreshed_upto) {
  const Interp816Cpu &it = run->it;
  const uint64_t now = cpu->master;
  if (run->step + steps >= run->step_cap || g_watchdog_tripped) return 0;
  if (now != refreshed_master || g_refresh_charged_upto != refreshed_upto || m->master_clock != now) return 0;
  if ((!it.I && (m->irq_pending || bridge_coprocessor_irq_pending(m->cart))) || g_snes_beam_hold || m->sync_guard)
    return 0;
  // Passes that end before `bound`.
  const auto ending_below = [&](uint64_t bound) { return bound > now + clocks ? (bound - 1 - now) / clocks : 0; };
  const uint64_t n = std::min(ending_below(quiet_until), ending_below(m->master_clock + m->beam_quiet_left));
  return std::min(n, uint64_t(run->step_cap - 1 - run->step) / uint64_t(steps));
}

// Of n passes of `clocks` each, how many end short of the sound unit's
// flush where nothing empties the pending time in between.
inline uint64_t passes_short_of_flush(uint64_t clocks, uint64_t thresh, uint64_t n) {
  const uint64_t pending = bridge_apu_pending();
  return std::min(n, thresh > pending + clocks ? (thresh - 1 - pending) / clocks : 0);
}

// Of n passes from here, how many start their last instruction (`last`
// clocks long) before the deadline.
inline uint64_t passes_before(uint64_t now, uint64_t deadline, uint64_t clocks, uint64_t last, uint64_t n) {
  return deadline > now ? std::min(n, (deadline - now + last - 1) / clocks) : 0;
}

// n passes of a spin at once, as one by one would leave them: the recent
// steps and head, the back edge's merges as one count, the counts and the
// time (the beam's quiet steps as one). The first pass is a chained slice's
// step 0 where `chained` (no transfer noted, the index not moved for it).
void spin_passes(BridgeRun *run, CpuState *cpu, Snes *m, uint32_t pc, uint8_t op, uint32_t expected, int cycles,
                 uint64_t clocks, uint64_t n, bool chained, uint64_t &refreshed_master, uint64_t &refreshed_upto) {
  const Interp816Cpu &it = run->it;
  itrace_note_steps(pc, op, it.S, snes_frame_counter, n);
  for (uint64_t k = 0; k < n && run->head_n < 8; k++) run->head[run->head_n++] = InterpTraceEntry{pc, op};
  // The first pass's transfer is from the instruction before; the others'
  // from the spin itself.
  uint64_t same = n;
  if (chained || run->prev_pc24 != pc || run->prev_op != op || run->expected_pc24 != expected) {
    if (!chained && pc != run->expected_pc24)
      interp_edge_note(run->prev_pc24, pc, bridge_edge_kind_of(run->prev_op), run->prev_op, it.S);
    same = n - 1;
  }
  if (same && pc != expected) interp_edge_note_times(pc, pc, bridge_edge_kind_of(op), op, it.S, same);
  run->expected_pc24 = expected;
  passes_move_on(run, cpu, m, pc, op, cycles, clocks, n, refreshed_master, refreshed_upto);
  run->step += int32_t(chained ? n - 1 : n);
  s_counted += n;
}

// Passes of a spin whose every effect is a plain move, as counted time: as
// many as fit (passes_that_fit) and start before the deadline go at
// once; at the deadline the beam-exact driver's chain may begin the next
// slice, which takes one pass. What each pass does is what a full pass would
// (the bus's per-step timing comes out the same each time, so it is left as
// the full pass left it). Stops where none fits, or where the run core would
// stop.
void quiet_spins(BridgeRun *run, CpuState *cpu, Snes *m, const Loop &loop, int cycles, uint64_t clocks,
                 uint64_t &deadline, uint64_t &refreshed_master, uint64_t &refreshed_upto, uint64_t quiet_until,
                 int *ran) {
  const Interp816Cpu &it = run->it;
  const uint32_t pc = uint32_t(it.K) << 16 | it.PC;
  if (pc != loop.pc24 || interp_bridge_pre_opcode_maybe(pc)) return;
  const uint8_t op = loop.op[0];
  const uint32_t len = interp_insn_length01(op, it.M, it.Xf);
  const uint32_t expected = (pc & 0xFF0000) | ((pc + len) & 0xFFFF);
  const uint64_t thresh = bridge_bounce_flush_thresh();
  uint64_t total = 0;
  for (;;) {
    // No read empties the sound unit's pending time in a spin.
    uint64_t n = passes_that_fit(run, cpu, m, clocks, 1, quiet_until, refreshed_master, refreshed_upto);
    n = passes_short_of_flush(clocks, thresh, n);
    if (n == 0) break;
    const uint64_t now = cpu->master;
    bool chained = false;
    if (now >= deadline) {
      const uint64_t next = chain_slice(run, pc);
      if (!next) break;
      deadline = next;
      chained = true;
    }
    n = passes_before(now, deadline, clocks, clocks, n);  // the deadline lies ahead, chained or not
    spin_passes(run, cpu, m, pc, op, expected, cycles, clocks, n, chained, refreshed_master, refreshed_upto);
    total += n;
  }
  if (total) note_last_step(pc);
  *ran += int(total);
  s_counts[int(WaitSkipShape::kSpin)] += total;
}

WaitSkipShape shape_of(const Loop &loop) {
  if (loop.kind == kSpin) return WaitSkipShape::kSpin;
  if (loop.kind == kCounter) return WaitSkipShape::kCounter;
  return loop.apu ? WaitSkipShape::kApuPoll : WaitSkipShape::kPoll;
}

// A register poll's reads, between known clocks, return the same and move
// nothing: the machine says up to where (snes_read_steady_until), from the
// last full read. Where it says "for as long as", the skip looks again
// before each read: a walk after a step may have set TIMEUP's flag, and a
// call out of the run may have set the pads.
uint16_t polled_address(const Loop &loop) { return uint16_t(loop.bytes[1] | loop.bytes[2] << 8); }
uint32_t pads_of(const Snes *m) { return uint32_t(m->pad1_input) | uint32_t(m->pad2_input) << 16; }
// `pads`: the pads when the run began (pads_of).
bool reads_steady_now(Snes *m, const Loop &loop, uint32_t pads) {
  if (loop.kind != kPoll || loop.apu) return true;
  const uint16_t a = polled_address(loop);
  if (a == 0x4211) return snes_read_steady_until(m, a, m->master_clock) != 0;
  return a < 0x4218 || pads_of(m) == pads;
}

// One instruction of a poll's last full pass: what it was charged.
struct PassStep {
  int cycles;
  uint64_t clocks;
};

// What quiet passes of a poll (or of a counting spin, which reads nothing)
// take from the loop, once per run of it: each instruction's pc and the pc
// after it, and the read's record.
struct QuietPoll {
  uint32_t pcs[4], expect[4];
  BridgePortRepeat port;
  uint32_t pads;  // the pads when the run began (pads_of)
  bool reads;     // the first instruction reads a port or register
  bool hooked;    // a hook may run at one of its instructions
};

QuietPoll quiet_poll_of(const Interp816Cpu &it, const Loop &loop) {
  QuietPoll q{};
  for (int i = 0, at = 0; i < loop.count; i++) {
    q.pcs[i] = (loop.pc24 & 0xFF0000) | uint16_t(loop.pc24 + at);
    const uint32_t len = interp_insn_length01(loop.op[i], it.M, it.Xf);
    q.expect[i] = (q.pcs[i] & 0xFF0000) | ((q.pcs[i] + len) & 0xFFFF);
    at += int(len);
    q.hooked |= interp_bridge_pre_opcode_maybe(q.pcs[i]);
  }
  q.reads = loop.kind == kPoll;
  q.pads = pads_of(g_snes);
  if (q.reads) q.port = bridge_bus_port_repeat_for(uint32_t(it.DB) << 16 | polled_address(loop));
  return q;
}

// How many whole passes of a quiet poll may run at once from a pass's start
// (`span` clocks each, the read `read_offset` into it): each of their
// instructions would be one that quiet_polls steps, and starts before the
// deadline. A port read empties the sound unit's pending time, so a pass is
// short of a flush where its whole time is; a register read empties nothing.
uint64_t poll_passes_that_fit(const BridgeRun *run, const CpuState *cpu, Snes *m, const Loop &loop,
                              const QuietPoll &q, const PassStep *pass, uint64_t span, uint64_t read_offset,
                              uint64_t quiet_from, uint64_t quiet_to, uint64_t deadline, uint64_t quiet_until,
                              uint64_t thresh, uint64_t refreshed_master, uint64_t refreshed_upto) {
  const uint64_t now = cpu->master, first_read = now + read_offset;
  if (first_read < quiet_from || first_read >= quiet_to || !reads_steady_now(m, loop, q.pads)) return 0;
  uint64_t n = passes_that_fit(run, cpu, m, span, loop.count, quiet_until, refreshed_master, refreshed_upto);
  if (q.port.apu) {
    if (span >= thresh) return 0;
  } else {
    n = passes_short_of_flush(span, thresh, n);  // a register read empties nothing
  }
  n = std::min(n, (quiet_to - 1 - first_read) / span + 1);  // reads inside the quiet range
  return passes_before(now, deadline, span, pass[loop.count - 1].clocks, n);
}

// The beam-exact driver's one-instruction slices, each begun by the chain:
// where the chain is due at a pass's start and each instruction of the last
// pass began a chained slice too, how many whole passes may run at once as
// such slices. The chain's answer holds for all of them (its bulk form):
// their reads are quiet and their time plain moves. Each slice's entry
// merges into a record the last pass left among the last eight.
uint64_t chained_poll_passes_that_fit(const BridgeRun *run, const CpuState *cpu, Snes *m, const Loop &loop,
                                 const QuietPoll &q, const PassStep *pass, uint64_t span, uint64_t read_offset,
                                 uint64_t quiet_from, uint64_t quiet_to, uint64_t quiet_until, uint64_t thresh,
                                 uint64_t refreshed_master, uint64_t refreshed_upto) {
  const InterpSliceChainBulk &bulk = g_bridge.s_slice_chain_bulk;
  uint64_t left = 0, end = 0;
  if (run->step != 0 || !bulk.room || bridge_wait_loop_ff_may_apply(&run->it) || !bulk.room(&left, &end, run->it.I))
    return 0;
  for (int i = 0; i < loop.count; i++)
    if (!interp_edge_recent(0, q.pcs[i], kEdgeEntry)) return 0;
  // Every slice's start (each instruction's) before the chain's end.
  const uint64_t n = poll_passes_that_fit(run, cpu, m, loop, q, pass, span, read_offset, quiet_from, quiet_to, end,
                                          quiet_until, thresh, refreshed_master, refreshed_upto);
  return std::min(n, left / uint64_t(loop.count));
}

// n whole passes of a quiet poll at once, as quiet_polls would leave
// them stepping one instruction at a time: the recent steps and head, the
// transfers, the counts, the reads, and the time. Where `chained`, every
// instruction is a chained one-instruction slice's (chained_poll_passes_that_fit):
// no transfer is noted inside a slice, each slice's entry merges into its
// record, the step index stays 0, and the driver and the run's deadline take
// the chains as made. The sound unit's record of the last read is the
// caller's.
void poll_passes(BridgeRun *run, CpuState *cpu, Snes *m, const Loop &loop, const QuietPoll &q, const PassStep *pass,
                 uint64_t span, uint64_t n, bool chained, uint64_t &deadline, uint64_t &refreshed_master,
                 uint64_t &refreshed_upto) {
  Interp816Cpu &it = run->it;
  const int count = loop.count, last = count - 1;
  const uint64_t steps = n * uint64_t(count);
  itrace_note_passes(q.pcs, loop.op, count, it.S, snes_frame_counter, n);
  for (uint64_t k = 0; k < steps && run->head_n < 8; k++)
    run->head[run->head_n++] = InterpTraceEntry{q.pcs[k % count], loop.op[k % count]};
  if (chained) {
    for (int i = 0; i < count; i++) {
      InterpEdgeRecord *rec = interp_edge_recent(0, q.pcs[i], kEdgeEntry);
      rec->count += uint32_t(n);
      rec->last_frame = snes_frame_counter;
    }
  } else {
    // The first pass is entered from the instruction before; each later one
    // by the back edge. Inside a pass every instruction follows the one
    // before.
    if (q.pcs[0] != run->expected_pc24)
      interp_edge_note(run->prev_pc24, q.pcs[0], bridge_edge_kind_of(run->prev_op), run->prev_op, it.S);
    if (n > 1)
      interp_edge_note_times(q.pcs[last], q.pcs[0], bridge_edge_kind_of(loop.op[last]), loop.op[last], it.S, n - 1);
  }
  run->expected_pc24 = q.expect[last];
  for (int i = 0; i < count; i++) {
    instruction_counted(cpu, q.pcs[i], pass[i].cycles, n);
    count_steps(it, loop.op[i], n);
  }
  // Each port read empties the pending time the pass before it left.
  const uint64_t last_start = cpu->master + (n - 1) * span;
  if (q.reads) bridge_bus_repeat_port_reads(cpu, q.port, n, last_start);
  time_moved_to(cpu, m, last_start + span, refreshed_master, refreshed_upto);
  bridge_apu_pending_charge_chipless(cpu, q.port.apu ? span : n * span);
  run->prev_pc24 = q.pcs[last];
  run->prev_op = loop.op[last];
  run->total_steps += long(steps);
  s_counted += steps;
  if (chained) {
    const uint64_t last_slice = cpu->master - pass[last].clocks;  // the last instruction's start
    g_bridge.s_slice_chain_bulk.made(steps, last_slice);
    deadline = g_bridge.s_lle_master_deadline = last_slice + 1;
    s_chained += steps;
  } else {
    run->step += int32_t(steps);
  }
}

// Instructions of a poll whose read is quiet (a sound port's, regio.h, or
// a register's within its steady window), from a pass's start (*index 0)
// on: each pass reads the value the last full pass read, so it leaves the
// registers as they are and takes the branch. A counting spin reads
// nothing, and each of its steps moves its register (count_steps). An
// instruction's time is a plain move as a spin's is (quiet_spins), its
// read's access clock lies as far into it as the full pass's did, and its
// read leaves the bus's counts and the flush's bookkeeping
// (bridge_bus_repeat_port_read). The other records a read leaves are last
// values: the sound unit's are made for the last read here, and the bus's
// are what the full pass left, since every pass makes the same accesses.
// Stops where stepping would do anything else and leaves *index at the next
// instruction to step.
void quiet_polls(BridgeRun *run, CpuState *cpu, Snes *m, const Loop &loop, const QuietPoll &q,
                      const PassStep *pass, uint64_t read_offset, uint64_t steady_from, uint64_t steady_to,
                      uint64_t &deadline, uint64_t &refreshed_master, uint64_t &refreshed_upto,
                      uint64_t quiet_until, int *index, int *ran) {
  Interp816Cpu &it = run->it;
  const int count = loop.count;
  // From a pass's start only: a pass begun in full may have read another
  // value, which its branch then follows.
  int i = *index;
  if (i != 0 || q.hooked || (uint32_t(it.K) << 16 | it.PC) != q.pcs[0]) return;
  uint64_t quiet_from = steady_from, quiet_to = steady_to;
  if (q.port.apu && !rtl_apu_quiet_reads_clock_range(&quiet_from, &quiet_to)) return;
  const uint32_t *pcs = q.pcs;
  const uint64_t thresh = bridge_bounce_flush_thresh();
  uint64_t span = 0;
  for (int k = 0; k < count; k++) span += pass[k].clocks;
  uint64_t read_at = 0;
  int n = 0;
  int chained_run = 0;  // instructions in a row, up to here, that began a chained slice
  for (;;) {
    if (i == 0) {
      const bool chain_due = cpu->master >= deadline;
      uint64_t passes = 0;
      if (!chain_due)
        passes = poll_passes_that_fit(run, cpu, m, loop, q, pass, span, read_offset, quiet_from, quiet_to, deadline,
                                      quiet_until, thresh, refreshed_master, refreshed_upto);
      else if (chained_run >= count)
        passes = chained_poll_passes_that_fit(run, cpu, m, loop, q, pass, span, read_offset, quiet_from, quiet_to,
                                         quiet_until, thresh, refreshed_master, refreshed_upto);
      if (passes) {
        poll_passes(run, cpu, m, loop, q, pass, span, passes, chain_due, deadline, refreshed_master, refreshed_upto);
        read_at = cpu->master - span + read_offset;
        n += int(passes) * count;
      }
    }
    // Where stepping would run the instruction as a plain move: it starts
    // before the deadline with nothing to stop it, ends below the refresh
    // bound and short of a flush, and its read is quiet. Past the beam's
    // quiet span the beam walks through its event after the instruction, as
    // at the end of a full step: a line's end, an IRQ point (whose IRQ the
    // next instruction's start sees) or HDMA (whose time the walk charges,
    // and which may write a port: see below). No read in the loop syncs the
    // beam before the step's end: a sound port's read does not look at it,
    // a register's syncs it to the instruction's start, and a register's
    // steady window ends at the first event that could change what it reads
    // (reads_steady_now asks where no clock says).
    const uint64_t now = cpu->master, clocks = pass[i].clocks, next = now + clocks;
    if (run->step + 1 >= run->step_cap || g_watchdog_tripped) break;
    if (now != refreshed_master || g_refresh_charged_upto != refreshed_upto) break;
    if (!it.I && (m->irq_pending || bridge_coprocessor_irq_pending(m->cart))) break;
    if (next >= quiet_until || g_snes_beam_hold || m->sync_guard) break;
    if (m->master_clock != now) break;
    const bool walk = clocks >= m->beam_quiet_left;
    const bool hdma = walk && snes_step_meets_hdma(m, clocks);
    const uint64_t pending = i == 0 && q.port.apu ? 0 : bridge_apu_pending();
    if (pending + clocks + (hdma ? kDmaHdmaLineMaxClocks : 0) >= thresh) break;
    if (i == 0 && (now + read_offset < quiet_from || now + read_offset >= quiet_to)) break;
    if (i == 0 && !reads_steady_now(m, loop, q.pads)) break;
    const bool chain_due = now >= deadline;
    if (!next_step(run, pcs[i], now, deadline)) break;
    chained_run = chain_due ? chained_run + 1 : 0;
    if (i == 0 && q.reads) {
      read_at = now + read_offset;
      bridge_bus_repeat_port_read(cpu, q.port);
    }
    count_steps(it, loop.op[i], 1);
    // HDMA may write a sound port: the unit has to have seen the reads
    // before it.
    if (hdma && read_at && q.port.apu) {
      rtl_apu_quiet_read_repeat(read_at);
      read_at = 0;
    }
    step_over(run, cpu, m, pcs[i], loop.op[i], q.expect[i], pass[i].cycles, clocks, refreshed_master, refreshed_upto,
              walk);
    n++;
    i = i + 1 == count ? 0 : i + 1;
    if (cpu->master != next) {
      // HDMA took its time at the step's end. Below refresh's quiet bound the
      // next step's start would only move refresh's charged-up-to clock on
      // to the clock, as a plain move does; a sound port it wrote ends the
      // unit's quiet reads.
      if (cpu->master >= quiet_until || m->master_clock != cpu->master) break;
      if (q.port.apu && !rtl_apu_quiet_reads_clock_range(&quiet_from, &quiet_to)) break;
      g_refresh_charged_upto = refreshed_upto = refreshed_master = cpu->master;
    }
  }
  if (read_at && q.port.apu) rtl_apu_quiet_read_repeat(read_at);
  if (n > 0) note_last_step(pcs[i == 0 ? count - 1 : i - 1]);
  it.PC = uint16_t(pcs[i]);  // a pass left part-way stands at its next instruction
  *index = i;
  *ran += n;
  s_counts[int(shape_of(loop))] += uint64_t(n);
}

}  // namespace

WaitSkipLoop g_wait_skip_verdicts[kWaitSkipVerdicts];

bool bridge_wait_skip_enabled() {
  if (s_disabled < 0) {
    switches_on_reload(forget_switch);
    s_disabled = switch_on(SwitchId::NoWaitSkip) ? 1 : 0;
  }
  return s_disabled == 0;
}

uint64_t bridge_wait_skip_instructions(WaitSkipShape shape) { return s_counts[int(shape)]; }

uint64_t bridge_wait_skip_chained_slices() { return s_chained; }

uint64_t bridge_wait_skip_counted_instructions() { return s_counted; }

bool bridge_idle_slots_wanted(bool quiescent, bool any_idle_polls) {
  return !quiescent || any_idle_polls || !exact_beam_slice();
}

namespace {

// The skip's run of a loop; a poll's and a counting spin's has the quiet passes.
template <bool kQuiet>
int run_loop(BridgeRun *run, const Loop &loop) {
  Interp816Cpu &it = run->it;
  const uint32_t start = loop.pc24;
  CpuState *cpu = run->cpu;
  Snes *const m = g_snes;
  // A chained slice inside the skip moves it on.
  uint64_t deadline = g_bridge.s_lle_master_deadline;
  InterpBridgeStepNote *const note = g_bridge.s_step_note;
  const WaitSkipShape shape = shape_of(loop);

  // A handshake poll reads the port without running the sound unit while its
  // program waits where it cannot answer yet (regio.h).
  struct QuietReads {
    bool on;
    explicit QuietReads(bool apu) : on(apu) {
      if (on) rtl_apu_quiet_reads_begin();
    }
    ~QuietReads() {
      if (on) rtl_apu_quiet_reads_end();
    }
  } quiet_reads(kQuiet && loop.apu);

  int ran = 0, index = 0;
  // The run core's step 1 charged refresh for the first instruction.
  uint64_t refreshed_master = cpu->master, refreshed_upto = g_refresh_charged_upto;
  uint64_t quiet_until = 0;  // none until a full charge gives one
  // A spin's instruction, once run in full: its cycles and clocks.
  uint64_t spin_clocks = 0;
  int spin_cycles = 0;
  // A port poll's pass as it runs, and the last one without DMA or refresh
  // inside it, with its read's access clock from the pass's start: every pass of the
  // loop in this run takes the same time but for DMA (the flags and the
  // memory speed stay), so quiet passes may follow any full one.
  // A register poll's read (not a port's) is quiet between the last full
  // read and the clock up to which the machine says reads return what it
  // returned (steady_to); the registers hold what it read.
  PassStep pass[4] = {}, quiet_pass[4] = {};
  QuietPoll quiet_poll{};
  if (kQuiet) quiet_poll = quiet_poll_of(it, loop);
  const bool quiet_on =
      kQuiet && (loop.kind == kCounter || (loop.apu ? quiet_reads.on : g_interp_apu_driving || m->paced_read));
  bool pass_clean = quiet_on, have_quiet_pass = false;
  uint64_t pass_start = cpu->master, read_offset = 0, read_clock = 0, steady_from = 0, steady_to = 0;
  for (;;) {
    if (!kQuiet && spin_clocks) quiet_spins(run, cpu, m, loop, spin_cycles, spin_clocks, deadline, refreshed_master,
                                   refreshed_upto, quiet_until, &ran);
    if (kQuiet && have_quiet_pass) {
      quiet_polls(run, cpu, m, loop, quiet_poll, quiet_pass, read_offset, steady_from, steady_to, deadline,
                       refreshed_master, refreshed_upto, quiet_until, &index, &ran);
      // A pass partly run here teaches nothing.
      if (index != 0) pass_clean = false;
    }
    const uint32_t pc = uint32_t(it.K) << 16 | it.PC;
    if (ran > 0) {
      // Between two instructions: the end of the last step (26) and the
      // start of the next (1 to 5). Where the run core would stop or do
      // anything else, the skip stops before its own index increment and
      // leaves that, and those steps, to the run core.
      if (run->step + 1 >= run->step_cap) break;
      if (g_watchdog_tripped) break;
      if (cpu->master != refreshed_master || g_refresh_charged_upto != refreshed_upto) snes_refresh_charge();
      if (!it.I && (m->irq_pending || bridge_coprocessor_irq_pending(m->cart))) break;
      if (interp_bridge_pre_opcode_maybe(pc)) break;
      if (!next_step(run, pc, cpu->master, deadline)) break;
    } else if (interp_bridge_pre_opcode_maybe(pc)) {
      return 0;
    }
    // 8 to 10: the opcode, the previous transfer, the expected pc.
    const uint8_t op = loop.op[index];
    itrace_note_step(pc, op, it.S, snes_frame_counter);
    if (run->head_n < 8) run->head[run->head_n++] = InterpTraceEntry{pc, op};
    if (run->step > 0 && pc != run->expected_pc24)
      interp_edge_note(run->prev_pc24, pc, bridge_edge_kind_of(run->prev_op), run->prev_op, it.S);
    const uint32_t len = interp_insn_length01(op, it.M, it.Xf);
    run->expected_pc24 = (pc & 0xFF0000) | ((pc + len) & 0xFFFF);

    // 13 to 16: the instruction on the bus.
    bridge_bus_step_begin();
    g_interp_wlog_pc24 = pc;
    const uint64_t master_before = cpu->master, dma_before = g_snes_dma_charged;
    const uint64_t reads_before = kQuiet && loop.apu && index == 0 && pass_clean ? rtl_apu_armed_reads() : 0;
    if (kQuiet && index == 0) pass_start = master_before;
    cpu->master_insn_start = master_before;
    if (note) note->take(pc, g_snes_dma_charged);
    s_idle_poll_now = false;
    bridge_bus_note_plain_rom_read(cpu, pc, op);
    interp816_fetched_step_begin(&it, pc, op);
    const bool stays = execute(cpu, it, loop, index, op);
    int cycles = interp816_fetched_step_end(&it, pc);
    bridge_bus_step_end();
    if (cycles < 1) cycles = 1;

    // 18: the time.
    g_interp_bridge_steps++;
    cpu->cycles += uint64_t(cycles);
    const uint64_t bus_master = bridge_bus_step_master();
    const uint32_t accesses = bridge_bus_step_accesses();
    const uint32_t internal = uint32_t(cycles) > accesses ? uint32_t(cycles) - accesses : 0;
    cpu->master += bus_master + 6ull * internal;
    bridge_step_refresh(cpu->master, refreshed_upto, quiet_until);  // as the run core charges it
    refreshed_master = cpu->master;
    cpu->master_insn_start = cpu->master;
    snes_sync_master_clock_inline(m, cpu->master);
    bridge_apu_pending_charge_chipless(cpu, cpu->master - master_before);

    // 19: progress ends the skip after its step.
    bool progress = false;
    const uint64_t we = g_interp_bridge_write_epoch, pe = bridge_dynamic_progress_epoch();
    if (we != run->ref_write_epoch || pe != run->ref_progress_epoch) {
      if (bridge_apu_pending() >= bridge_bounce_flush_thresh()) bridge_apu_flush(cpu);
      run->ref_write_epoch = we;
      run->ref_progress_epoch = pe;
      run->step = 0;
      progress = true;
    }
    run->prev_pc24 = pc;
    run->prev_op = op;
    run->total_steps++;
    ran++;
    s_counts[int(shape)]++;
    if (!stays || progress) break;
    // Every later pass of a spin is this one again (the same accesses; no
    // DMA stole time inside it, which the step's clocks then show).
    if (!kQuiet && loop.kind == kSpin && g_snes_dma_charged == dma_before) {
      spin_clocks = bus_master + 6ull * internal;
      spin_cycles = cycles;
    }
    if (kQuiet && pass_clean) {
      pass[index] = PassStep{cycles, bus_master + 6ull * internal};
      if (g_snes_dma_charged != dma_before) pass_clean = false;
      if (index == 0 && loop.apu && rtl_apu_armed_reads() != reads_before + 1) pass_clean = false;
      if (index == 0 && loop.kind == kPoll && !loop.apu) {
        // The read's access clock, as the register saw it.
        const int64_t lead = bridge_bus_last_access_lead(polled_address(loop));
        if (lead < 0) pass_clean = false;
        read_clock = master_before + uint64_t(lead);
      }
    }
    index = index + 1 == loop.count ? 0 : index + 1;
    if (kQuiet && index == 0 && quiet_on) {
      // No refresh either: it would move the read's clock too.
      uint64_t span = 0;
      for (int i = 0; i < loop.count; i++) span += pass[i].clocks;
      const bool clean = pass_clean && cpu->master - pass_start == span;
      if (loop.kind == kCounter) {
        // Nothing read: every pass may follow a clean one.
        if (clean) std::copy(pass, pass + 4, quiet_pass);
        have_quiet_pass |= clean;
        steady_to = ~uint64_t(0);
      } else if (clean && loop.apu) {
        std::copy(pass, pass + 4, quiet_pass);
        read_offset = rtl_apu_armed_read_clock() - pass_start;
        have_quiet_pass = true;
      } else if (!loop.apu) {
        // Only what the last full read returned is known to be held.
        steady_to = clean ? snes_read_steady_until(m, polled_address(loop), read_clock) : 0;
        have_quiet_pass = steady_to != 0;
        if (have_quiet_pass) {
          std::copy(pass, pass + 4, quiet_pass);
          read_offset = read_clock - pass_start;
          steady_from = read_clock;
        }
      }
      pass_clean = true;
    }
    // A loop left some other way (never, for the shapes taken) ends here.
    if (index == 0 && (uint32_t(it.K) << 16 | it.PC) != start) break;
  }
  return ran;
}

}  // namespace

int bridge_wait_skip(BridgeRun *run) {
  Interp816Cpu &it = run->it;
  const Loop &l = loop_at(uint32_t(it.K) << 16 | it.PC);
  if (l.kind == kNotALoop || !run_allows(run)) return 0;
  if (l.kind == kPoll && (!it.M || !(it.DB < 0x40 || (it.DB >= 0x80 && it.DB < 0xC0)))) return 0;
  // A copy: a hook or a reload reached from a bus access may refill the cache.
  const Loop loop = l;
  // Every poll (the machine says when a register's reads are quiet) and
  // every counting spin may run quiet passes.
  const bool quiet = loop.kind != kSpin;
  return quiet ? run_loop<true>(run, loop) : run_loop<false>(run, loop);
}
