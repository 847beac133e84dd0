// The SPC700, the sound unit's 8-bit processor: an instruction-level
// interpreter that runs one whole instruction per call and reports its SPC
// cycles. Every bus access of an instruction is numbered (its access cycle) so
// that the owning APU can place port, DSP and timer accesses inside the
// instruction, and a side-effect-free dry run (the port-cycle probe) reports
// when the next instruction would touch a CPU port.
#pragma once
#include <cstddef>
#include <cstdint>

struct Apu;
struct SaveLoadStream;

// The processor reaches memory only through its owner's bus: the APU passes
// its SPC700 read and write (apu_cpuRead, apu_cpuWrite) and a look at an input
// port ($F4-$F7) as it stands, without applying queued CPU writes, for the probe.
using SpcBusReadFn = uint8_t (*)(Apu *apu, uint16_t adr);
using SpcBusWriteFn = void (*)(Apu *apu, uint16_t adr, uint8_t val);
using SpcInputPortFn = uint8_t (*)(Apu *apu, uint8_t port);

struct SpcBus {
  SpcBusReadFn read;
  SpcBusWriteFn write;
  SpcInputPortFn inputPort;
};

struct Spc {
  Apu *apu;  // owner, first argument of every bus call
  SpcBus bus;
  // The owner's ARAM and its boot ROM switch ($F1 bit 7) when its bus maps
  // them as the sound unit does (null: every access goes through the bus):
  // outside the I/O page $F0-$FF reads and writes reach them directly, reads
  // of $FFC0-$FFFF seeing the boot ROM while the switch is on, exactly as the
  // bus would take them.
  uint8_t *ram;
  const uint8_t *romReadable;
  uint8_t a, x, y, sp;  // the stack lives at $0100 + sp
  uint16_t pc;
  // One byte per flag, each 0 or 1; p selects direct page $0000 or $0100.
  uint8_t c, z, v, n, i, h, p, b;
  uint8_t stopped;        // SLEEP or STOP ran; idle until reset
  uint8_t instrCycles;    // of the instruction being run, +2 for a taken branch
  uint8_t accessCounter;  // bus accesses made so far by the instruction
  uint16_t instrAddr;     // PC of the current opcode
  uint8_t opcode;         // selects the access-cycle remap
  uint8_t accessCycle;    // of the last access; read by the APU for its catch-ups
  uint8_t probeMode;      // 1 while the port-cycle probe runs
  int8_t probePortReadCycle;   // latest port-read access cycle seen by the probe, -1 none
  uint8_t probeWriteCounter;   // writes made by the probed instruction
  uint8_t probePortWritePos[4];  // write counter at each of the first four port writes
  uint8_t probePortWriteCount;   // 0..4
};

// Size of the saved state: two transfers of 15 and 7 bytes.
constexpr size_t kSpcSaveRegsSize = 15;
constexpr size_t kSpcSaveInstrSize = 7;

// Lifecycle. spc_init returns a zeroed record bound to the APU and its bus
// (null when the bus lacks a function or memory runs out); the owner resets it.
Spc *spc_init(Apu *apu, const SpcBus *bus);
void spc_free(Spc *spc);
void spc_reset(Spc *spc);
void spc_saveload(Spc *spc, SaveLoadStream *stream);

// Runs one instruction and returns its SPC cycles; 1 without doing anything
// while stopped.
uint8_t spc_runOpcode(Spc *spc);
// Executes an opcode that has already been fetched (PC past it).
void spc_doOpcode(Spc *spc, uint8_t opcode);
// Dry-runs the next instruction: the latest access cycle at which it would
// touch a CPU port, or -1 (none, or stopped). Nothing in the machine changes.
int32_t spc_probePortCycle(Spc *spc);

// A loop the processor spins in without changing anything but time (and a
// count): a direct-page poll of one I/O register (an input port or a timer
// counter) with a conditional branch back to it, a branch to itself, or
// DBNZ Y to itself. Reported only where each of the next passes (up to the
// limit) would leave the record exactly as it stands but for that count: the
// previous pass has run (the record of its last instruction is the back
// branch's) and, for a port poll, the port as it stands gives the registers
// and flags they hold and takes the branch (a timer poll's owner asks
// spc_idlePollHolds with the counter).
struct SpcIdleLoop {
  uint8_t cycles;      // SPC cycles of one pass
  uint8_t dp;          // the polled register ($F4-$F7, $FD-$FF), 0 for no poll
  uint8_t readCycle;   // access cycle of the poll's read
  uint8_t codeInRam;   // 1 when some byte of the loop comes from ARAM, not the boot ROM
  uint8_t countsY;     // each pass takes 1 from Y
  uint8_t poll, branch, imm;  // the poll's opcode and immediate, the branch's opcode
  uint32_t passLimit;  // passes that keep the branch taken
};
// 1 with the loop; 0 when the record rules it out for now; -1 when the code
// at the program counter is no such loop at all.
int spc_idleLoop(const Spc *spc, SpcIdleLoop *out);
// Whether a poll pass reading `m` leaves the registers and flags as they
// stand and takes the branch.
bool spc_idlePollHolds(const Spc *spc, const SpcIdleLoop &loop, uint8_t m);
// The record after `passes` passes of the loop (passes within the limit).
inline void spc_idlePasses(Spc *spc, const SpcIdleLoop &loop, uint32_t passes) {
  if (loop.countsY) spc->y = uint8_t(spc->y - passes);
}

// Processor status byte: bit 7 N, 6 V, 5 P, 4 B, 3 H, 2 I, 1 Z, 0 C. The
// templates serve any record with the flag fields (the interpreter's
// instruction-local copy too).
template <class S>
[[gnu::always_inline]] inline uint8_t spc_flagsOf(const S *spc) {
  return (uint8_t)(spc->n << 7 | spc->v << 6 | spc->p << 5 | spc->b << 4 | spc->h << 3 | spc->i << 2 |
                   spc->z << 1 | spc->c);
}
template <class S>
[[gnu::always_inline]] inline void spc_putFlags(S *spc, uint8_t f) {
  spc->n = f >> 7;
  spc->v = (f >> 6) & 1;
  spc->p = (f >> 5) & 1;
  spc->b = (f >> 4) & 1;
  spc->h = (f >> 3) & 1;
  spc->i = (f >> 2) & 1;
  spc->z = (f >> 1) & 1;
  spc->c = f & 1;
}
inline uint8_t spc_getFlags(const Spc *spc) { return spc_flagsOf(spc); }
inline void spc_setFlags(Spc *spc, uint8_t f) { spc_putFlags(spc, f); }

// Counted bus accesses (spc_read, spc_write) live in the bus header.
#include "snes/spc700/spc_bus.h"
