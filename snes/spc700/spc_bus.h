// The processor's counted bus accesses. Each access takes the access counter
// as its number n and advances it. The instruction code makes its accesses in
// a fixed order (operands first, then data); where that order differs from the
// hardware's cycle order, reads renumber n by opcode so that the APU places
// them where the hardware does.
#pragma once
#include <cstdint>

#include "snes/spc700/spc.h"
#include "snes/spc700/spc_tables.h"

// The accesses sit on the per-instruction path; the compiler is told to fold
// them into every instruction body.
#if defined(_MSC_VER)
#define SPC_INLINE __forceinline
#else
#define SPC_INLINE inline __attribute__((always_inline))
#endif

// Read renumbering per opcode: 0 none; 1 swaps 2 and 3 (dp,dp forms, whose
// source is read before the destination operand is fetched); 2 moves 3 to 4
// (word reads with an internal cycle between low and high byte).
inline constexpr uint8_t kSpcReadRemap[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0,  // 0_
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 1_
    0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0,  // 2_
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 3_
    0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0,  // 4_
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0,  // 5_
    0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0,  // 6_
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0,  // 7_
    0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0,  // 8_
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0,  // 9_
    0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0,  // A_
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0,  // B_
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // C_
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // D_
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // E_
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0,  // F_
};

// The access cycle of access n of an instruction with this opcode: reads
// renumbered as above. Every access an opcode with a renumbering makes as its
// 3rd or 4th is a read, so the number needs no note of the access's kind.
SPC_INLINE uint8_t spc_accessCycleOf(uint8_t opcode, uint8_t n) {
  const uint8_t remap = kSpcReadRemap[opcode];
  if (remap == 0) [[likely]] return n;
  if (remap == 1) {
    if (n == 2) return 3;
    if (n == 3) return 2;
  } else if (remap == 2 && n == 3) {
    return 4;
  }
  return n;
}

// Probe-mode halves of the accesses (no write reaches the APU).
uint8_t spc_probeRead(Spc *spc, uint16_t adr, uint8_t n);
void spc_probeWrite(Spc *spc, uint16_t adr);
// Accesses that leave plain memory (the I/O page, the probe's writes, a bus
// without memory of its own): the access cycle is set for the bus to see.
uint8_t spc_readSlow(Spc *spc, uint16_t adr, uint8_t n);
void spc_writeSlow(Spc *spc, uint16_t adr, uint8_t val, uint8_t n);
// Their bus halves outside the probe, given the access cycle k.
uint8_t spc_busRead(Spc *spc, uint16_t adr, uint8_t k);
void spc_busWrite(Spc *spc, uint16_t adr, uint8_t val, uint8_t k);

// Reads the owner's memory straight where it is plain (not the I/O page).
SPC_INLINE bool spc_directRead(const Spc *spc, uint16_t adr, uint8_t *out) {
  if (!spc->ram || (adr & 0xFFF0) == 0x00F0) return false;
  *out = adr >= 0xFFC0 && *spc->romReadable ? bootRom[adr & 0x3F] : spc->ram[adr];
  return true;
}

// How an instruction's accesses are made. The usual run has its owner's
// memory (the record's ram is set) and leaves plain memory without a test of
// the pointer; the general run also serves a bus without memory of its own;
// the probe's writes never leave the processor.
enum SpcMode : int { kSpcFast, kSpcGeneral, kSpcProbe };

// An instruction keeps its program counter, its access count and the
// memory pointers in locals (SpcCore), the rest of the registers in the
// record: stores into ARAM oblige the compiler to reload what lives in
// memory after each of them. The record is brought up to date before anything
// outside the instruction code can look at it (a slow access, the end of the
// instruction).
template <int kMode>
struct SpcCore {
  Spc *rec;
  uint8_t *ram;
  const uint8_t *romReadable;
  uint16_t pc;
  uint8_t accessCounter;
  uint8_t opcode = 0;  // the usual run's opcode, known where its body is built
  uint8_t &a, &x, &y, &sp;
  uint8_t &c, &z, &v, &n, &i, &h, &p, &b;
  uint8_t &stopped, &instrCycles;

  SPC_INLINE explicit SpcCore(Spc *s)
      : rec(s), ram(s->ram), romReadable(s->romReadable), pc(s->pc), accessCounter(s->accessCounter), a(s->a),
        x(s->x), y(s->y), sp(s->sp), c(s->c), z(s->z), v(s->v), n(s->n), i(s->i), h(s->h), p(s->p), b(s->b),
        stopped(s->stopped), instrCycles(s->instrCycles) {}
  // Whether the owner's memory can be reached straight.
  SPC_INLINE bool hasRam() const { return kMode == kSpcFast || ram != nullptr; }
  SPC_INLINE void store() const {
    rec->pc = pc;
    rec->accessCounter = accessCounter;
  }
};

// Plain memory is read and written without the access cycle: only the bus
// looks at it during the instruction, and the instruction's driver sets the
// last access's number when the instruction ends. The probe reads plain
// memory as everyone does; its writes all take the slow way.
template <int kMode>
SPC_INLINE uint8_t spc_read(SpcCore<kMode> *core, uint16_t adr) {
  const uint8_t n = core->accessCounter;
  core->accessCounter = uint8_t(n + 1);
  if (core->hasRam() && (adr & 0xFFF0) != 0x00F0) [[likely]] {
    if (adr >= 0xFFC0 && *core->romReadable) [[unlikely]] return bootRom[adr & 0x3F];
    return core->ram[adr];
  }
  core->store();
  // The usual run knows its opcode, hence the access cycle, where the body is
  // built; it is never the probe.
  if constexpr (kMode == kSpcFast) return spc_busRead(core->rec, adr, spc_accessCycleOf(core->opcode, n));
  return spc_readSlow(core->rec, adr, n);
}

template <int kMode>
SPC_INLINE void spc_write(SpcCore<kMode> *core, uint16_t adr, uint8_t val) {
  const uint8_t n = core->accessCounter;
  core->accessCounter = uint8_t(n + 1);
  if (kMode != kSpcProbe && core->hasRam() && (adr & 0xFFF0) != 0x00F0) [[likely]] {
    core->ram[adr] = val;
    return;
  }
  core->store();
  if constexpr (kMode == kSpcFast) return spc_busWrite(core->rec, adr, val, n);
  spc_writeSlow(core->rec, adr, val, n);
}
