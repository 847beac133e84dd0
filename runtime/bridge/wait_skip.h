// Wait loops run without the interpreter. A loop that only spins in place
// (JMP, BRA or BRL to itself), only counts in registers while it waits (up to
// three of INC A, DEC A, INX, INY, DEX, DEY and NOP, and a JMP, BRA or BRL
// back) or only polls a machine register (BIT, LDA or CMP of $4210-$4212,
// $4218-$421F or an APU port, an optional AND #/CMP #, and a branch back) is
// stepped here an instruction at a time with the same bus accesses, clock,
// refresh, beam and sound-unit charges the run core would make and the step
// records it keeps, but without the interpreter's dispatch and the idle-slot
// check of every step. The run core asks at its
// idle-shortcut point of a quiescent step.
#pragma once
#include <cstdint>
#include <initializer_list>

struct BridgeRun;

// The verdict kept for a pc: whether a loop the skip knows starts there. The
// bytes are looked at once per pc and cartridge map (a machine keeps its
// cartridge record for life, and loading a dump moves the map generation).
struct WaitSkipLoop {
  uint32_t pc24 = ~0u;
  uint32_t generation = 0;
  const void *snes = nullptr;
  uint8_t kind = 0;       // 0 none, 1 a spin, 2 a poll, 3 a counting spin
  uint8_t count = 0;      // instructions
  uint8_t op[4] = {};     // opcodes in order
  uint8_t imm[4] = {};    // immediate operand of AND #/CMP #
  uint8_t bytes[16] = {};  // the loop's code, from its pc
  bool apu = false;       // the poll reads an APU port
};
constexpr unsigned kWaitSkipVerdicts = 256;
extern WaitSkipLoop g_wait_skip_verdicts[kWaitSkipVerdicts];
inline WaitSkipLoop &wait_skip_verdict_slot(uint32_t pc24) {
  return g_wait_skip_verdicts[(pc24 ^ (pc24 >> 8)) % kWaitSkipVerdicts];
}

// The run core's cheap test before it asks: the step follows what closes a
// wait loop the skip knows (a JMP, BRA or BRL to itself or at most three
// bytes back, or a conditional branch a few bytes back), and the pc is not
// one already known to start none. generation and snes are the current map
// generation and machine.
struct WaitSkipClosers {
  uint8_t kind[256];  // 1: a spin's jump or branch, 2: a conditional branch
};
inline constexpr WaitSkipClosers kWaitSkipClosers = [] {
  WaitSkipClosers c{};
  c.kind[0x4C] = c.kind[0x80] = c.kind[0x82] = 1;
  for (int op : {0x10, 0x30, 0x50, 0x70, 0x90, 0xB0, 0xD0, 0xF0}) c.kind[op] = 2;
  return c;
}();
inline bool bridge_wait_skip_may_apply(uint32_t pc24, uint32_t prev_pc24, uint8_t prev_op, long steps_before,
                                       uint32_t generation, const void *snes) {
  const uint8_t closer = kWaitSkipClosers.kind[prev_op];
  if (!closer || steps_before == 0) return false;
  if (closer == 1 ? (pc24 > prev_pc24 || prev_pc24 - pc24 > 3) : (pc24 >= prev_pc24 || prev_pc24 - pc24 > 7))
    return false;
  const WaitSkipLoop &v = wait_skip_verdict_slot(pc24);
  return !(v.pc24 == pc24 && v.generation == generation && v.snes == snes && v.kind == 0);
}

// Runs the loop at the run's pc for as long as stepping it instruction by
// instruction would keep it there and nothing else would happen between two
// of its instructions (the deadline, an IRQ taken, a hook, the step cap,
// progress). Returns how many instructions it ran: 0 = nothing done, the step
// goes on as usual; otherwise the step is over (the run core's end of step,
// index and cap, still follows) and run->step, the previous-instruction
// fields and the idle structures are where the run core would have left them
// after the last of those instructions, short of that last index increment
// (the run core notes the skipped idle-slot check).
int bridge_wait_skip(BridgeRun *run);

// Whether a run's steps need their idle-slot check. A slice of the
// beam-exact driver's master-clock-paced strategy does not: the check's one
// effect there, with no idle poll registered to replay, is the quiescent
// exit, after which that driver runs the next slice on from the same point
// (it neither idles forward nor counts the slice), so the slice might as
// well have gone on. The same switch as the skip turns this off.
bool bridge_idle_slots_wanted(bool quiescent, bool any_idle_polls);

// Whether the skip may run at all (the KESTRUNE_NO_WAIT_SKIP switch).
bool bridge_wait_skip_enabled();

// Instructions the skip ran, by loop shape, since the process started.
enum class WaitSkipShape : int { kSpin = 0, kPoll = 1, kApuPoll = 2, kCounter = 3, kCount = 4 };
uint64_t bridge_wait_skip_instructions(WaitSkipShape shape);
// One-instruction slices of the beam-exact driver's chain the skip went on
// into, since the process started.
uint64_t bridge_wait_skip_chained_slices();
// Of the instructions it ran, those it ran as whole passes at once (counted
// time), since the process started.
uint64_t bridge_wait_skip_counted_instructions();
