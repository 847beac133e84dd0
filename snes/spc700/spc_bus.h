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
extern const uint8_t kSpcReadRemap[256];

// Probe-mode halves of the accesses (no write reaches the APU).
uint8_t spc_probeRead(Spc *spc, uint16_t adr, uint8_t n);
void spc_probeWrite(Spc *spc, uint16_t adr);

// Reads the owner's memory straight where it is plain (not the I/O page).
SPC_INLINE bool spc_directRead(const Spc *spc, uint16_t adr, uint8_t *out) {
  if (!spc->ram || (adr & 0xFFF0) == 0x00F0) return false;
  *out = adr >= 0xFFC0 && *spc->romReadable ? bootRom[adr & 0x3F] : spc->ram[adr];
  return true;
}

SPC_INLINE uint8_t spc_read(Spc *spc, uint16_t adr) {
  uint8_t n = spc->accessCounter++;
  const uint8_t remap = kSpcReadRemap[spc->opcode];
  if (remap == 1) {
    if (n == 2) n = 3;
    else if (n == 3) n = 2;
  } else if (remap == 2 && n == 3) {
    n = 4;
  }
  if (spc->probeMode) [[unlikely]] return spc_probeRead(spc, adr, n);
  spc->accessCycle = n;
  uint8_t v;
  if (spc_directRead(spc, adr, &v)) [[likely]] return v;
  return spc->bus.read(spc->apu, adr);
}

SPC_INLINE void spc_write(Spc *spc, uint16_t adr, uint8_t val) {
  spc->accessCycle = spc->accessCounter++;
  if (spc->probeMode) [[unlikely]] {
    spc_probeWrite(spc, adr);
    return;
  }
  if (spc->ram && (adr & 0xFFF0) != 0x00F0) [[likely]] {
    spc->ram[adr] = val;
    return;
  }
  spc->bus.write(spc->apu, adr, val);
}
