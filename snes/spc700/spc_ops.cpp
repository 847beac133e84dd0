// The SPC700 instruction set: one switch over all 256 opcodes, inlined into
// the per-instruction driver and into the probe's dry run.
#include <array>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "snes/spc700/spc.h"
#include "snes/spc700/spc_alu.h"
#include "snes/spc700/spc_tables.h"
#include "snes/spc700/spc_trace.h"

namespace {

// Operation of the ALU rows: OR, AND, EOR, CMP, ADC, SBC (opcode >> 5).
enum SpcAluKind : int { kAluOr, kAluAnd, kAluEor, kAluCmp, kAluAdc, kAluSbc };

template <class S>
SPC_INLINE void spc_aluToA(S *spc, int kind, uint8_t m) {
  switch (kind) {
    case kAluOr: spc->a = spc_aluOr(spc, spc->a, m); break;
    case kAluAnd: spc->a = spc_aluAnd(spc, spc->a, m); break;
    case kAluEor: spc->a = spc_aluEor(spc, spc->a, m); break;
    case kAluCmp: spc_cmp(spc, m); break;
    case kAluAdc: spc_adc(spc, m); break;
    default: spc_sbc(spc, m); break;
  }
}

template <class S>
SPC_INLINE void spc_aluToMem(S *spc, int kind, uint8_t s, uint16_t dst) {
  switch (kind) {
    case kAluOr: spc_orm(spc, s, dst); break;
    case kAluAnd: spc_andm(spc, s, dst); break;
    case kAluEor: spc_eorm(spc, s, dst); break;
    case kAluCmp: spc_cmpm(spc, s, dst); break;
    case kAluAdc: spc_adcm(spc, s, dst); break;
    default: spc_sbcm(spc, s, dst); break;
  }
}

template <class S>
SPC_INLINE void spc_loadA(S *spc, uint8_t v) {
  spc->a = v;
  spc_setZN(spc, v);
}
template <class S>
SPC_INLINE void spc_loadX(S *spc, uint8_t v) {
  spc->x = v;
  spc_setZN(spc, v);
}
template <class S>
SPC_INLINE void spc_loadY(S *spc, uint8_t v) {
  spc->y = v;
  spc_setZN(spc, v);
}

template <class S>
SPC_INLINE uint16_t spc_ya(S *spc) { return (uint16_t)(spc->y << 8 | spc->a); }

template <class S>
SPC_INLINE void spc_tcall(S *spc, uint8_t n) {
  spc_pushWord(spc, spc->pc);
  const uint16_t vec = (uint16_t)(0xFFDE - 2 * n);
  spc->pc = spc_readWord(spc, vec, (uint16_t)(vec + 1));
}

// INCW and DECW: low byte read and written, then the high byte.
template <class S>
SPC_INLINE void spc_stepWord(S *spc, int delta) {
  uint16_t adr_hi;
  const uint16_t adr_lo = spc_adrDpWord(spc, &adr_hi);
  const uint8_t lo = spc_read(spc, adr_lo);
  const uint8_t new_lo = (uint8_t)(lo + delta);
  spc_write(spc, adr_lo, new_lo);
  const uint8_t hi = spc_read(spc, adr_hi);
  const uint16_t w = (uint16_t)((hi << 8 | lo) + delta);
  spc_write(spc, adr_hi, (uint8_t)(w >> 8));
  spc_setZN16(spc, w);
}

template <class S>
SPC_INLINE uint8_t spc_readBit(S *spc) {
  uint8_t bit;
  const uint16_t adr = spc_adrAbsBit(spc, &bit);
  return (spc_read(spc, adr) >> bit) & 1;
}

// ---- opcodes with functions of their own ----

template <class S>
SPC_INLINE void spc_effect_0x0b(S *spc) { spc_asl(spc, spc_adrDp(spc)); }
template <class S>
SPC_INLINE void spc_effect_0x24(S *spc) { spc->a = spc_aluAnd(spc, spc->a, spc_read(spc, spc_adrDp(spc))); }
template <class S>
SPC_INLINE void spc_effect_0x2d(S *spc) { spc_pushByte(spc, spc->a); }
template <class S>
SPC_INLINE void spc_effect_0x3a(S *spc) { spc_stepWord(spc, 1); }
template <class S>
SPC_INLINE void spc_effect_0x3f(S *spc) {
  const uint16_t target = spc_readOpcodeWord(spc);
  spc_pushWord(spc, spc->pc);
  spc->pc = target;
}
template <class S>
SPC_INLINE void spc_effect_0x48(S *spc) { spc->a = spc_aluEor(spc, spc->a, spc_readOpcode(spc)); }
template <class S>
SPC_INLINE void spc_effect_0x4b(S *spc) { spc_lsr(spc, spc_adrDp(spc)); }
template <class S>
SPC_INLINE void spc_effect_0x5f(S *spc) { spc->pc = spc_readOpcodeWord(spc); }
template <class S>
SPC_INLINE void spc_effect_0x68(S *spc) { spc_cmp(spc, spc_readOpcode(spc)); }
template <class S>
SPC_INLINE void spc_effect_0x69(S *spc) {
  uint16_t src;
  const uint16_t dst = spc_adrDpDp(spc, &src);
  spc_cmpm(spc, spc_read(spc, src), dst);
}
template <class S>
SPC_INLINE void spc_effect_0x6f(S *spc) { spc->pc = spc_pullWord(spc); }
template <class S>
SPC_INLINE void spc_effect_0x7a(S *spc) {
  uint16_t adr_hi;
  const uint16_t adr_lo = spc_adrDpWord(spc, &adr_hi);
  const uint16_t w = spc_readWord(spc, adr_lo, adr_hi);
  const uint16_t ya = spc_ya(spc);
  const uint32_t sum = (uint32_t)ya + w;
  const uint16_t r = (uint16_t)sum;
  spc->v = (uint8_t)(((~(ya ^ w) & (ya ^ r)) >> 15) & 1);
  spc->h = ((ya & 0xFFF) + (w & 0xFFF)) > 0xFFF;
  spc->c = sum > 0xFFFF;
  spc_setZN16(spc, r);
  spc->a = (uint8_t)r;
  spc->y = (uint8_t)(r >> 8);
}
template <class S>
SPC_INLINE void spc_effect_0x7e(S *spc) { spc_cmpy(spc, spc_read(spc, spc_adrDp(spc))); }
template <class S>
SPC_INLINE void spc_effect_0x84(S *spc) { spc_adc(spc, spc_read(spc, spc_adrDp(spc))); }
template <class S>
SPC_INLINE void spc_effect_0x8d(S *spc) { spc_loadY(spc, spc_readOpcode(spc)); }
template <class S>
SPC_INLINE void spc_effect_0x8f(S *spc) {
  uint8_t imm;
  const uint16_t dst = spc_adrDpImm(spc, &imm);
  spc_read(spc, dst);
  spc_write(spc, dst, imm);
}
template <class S>
SPC_INLINE void spc_effect_0x90(S *spc) { spc_branch(spc, !spc->c); }
template <class S>
SPC_INLINE void spc_effect_0x9a(S *spc) {
  uint16_t adr_hi;
  const uint16_t adr_lo = spc_adrDpWord(spc, &adr_hi);
  const uint16_t w = spc_readWord(spc, adr_lo, adr_hi);
  const uint16_t ya = spc_ya(spc);
  const uint16_t nw = (uint16_t)~w;
  const uint32_t sum = (uint32_t)ya + nw + 1;
  const uint16_t r = (uint16_t)sum;
  spc->v = (uint8_t)((((ya ^ w) & (ya ^ r)) >> 15) & 1);
  spc->h = ((ya & 0xFFF) + (nw & 0xFFF) + 1) > 0xFFF;
  spc->c = sum > 0xFFFF;
  spc_setZN16(spc, r);
  spc->a = (uint8_t)r;
  spc->y = (uint8_t)(r >> 8);
}
template <class S>
SPC_INLINE void spc_effect_0x9b(S *spc) { spc_dec(spc, spc_adrDpx(spc)); }
// Exact for every input, quotients above 255 and X = 0 included: a 9-step
// shift-and-subtract over 17 bits, as the hardware divides.
template <class S>
SPC_INLINE void spc_effect_0x9e(S *spc) {
  spc->h = (spc->y & 15) >= (spc->x & 15);
  uint32_t d = spc_ya(spc);
  const uint32_t x = (uint32_t)spc->x << 9;
  for (int k = 0; k < 9; k++) {
    d = ((d << 1) | (d >> 16)) & 0x1FFFF;
    if (d >= x) d ^= 1;
    if (d & 1) d = (d - x) & 0x1FFFF;
  }
  spc->a = (uint8_t)d;
  spc->y = (uint8_t)(d >> 9);
  spc->v = (d >> 8) & 1;
  spc_setZN(spc, spc->a);
}
template <class S>
SPC_INLINE void spc_effect_0xad(S *spc) { spc_cmpy(spc, spc_readOpcode(spc)); }
template <class S>
SPC_INLINE void spc_effect_0xb0(S *spc) { spc_branch(spc, spc->c); }
template <class S>
SPC_INLINE void spc_effect_0xbb(S *spc) { spc_inc(spc, spc_adrDpx(spc)); }
template <class S>
SPC_INLINE void spc_effect_0xc4(S *spc) { spc_movs(spc, spc_adrDp(spc)); }
template <class S>
SPC_INLINE void spc_effect_0xc7(S *spc) { spc_movs(spc, spc_adrIdx(spc)); }
template <class S>
SPC_INLINE void spc_effect_0xc8(S *spc) { spc_cmpx(spc, spc_readOpcode(spc)); }
template <class S>
SPC_INLINE void spc_effect_0xcb(S *spc) { spc_movsy(spc, spc_adrDp(spc)); }
template <class S>
SPC_INLINE void spc_effect_0xcd(S *spc) { spc_loadX(spc, spc_readOpcode(spc)); }
template <class S>
SPC_INLINE void spc_effect_0xd0(S *spc) { spc_branch(spc, !spc->z); }
template <class S>
SPC_INLINE void spc_effect_0xd5(S *spc) { spc_movs(spc, spc_adrAbx(spc)); }
// Only the low byte is read before the two writes.
template <class S>
SPC_INLINE void spc_effect_0xda(S *spc) {
  uint16_t adr_hi;
  const uint16_t adr_lo = spc_adrDpWord(spc, &adr_hi);
  spc_read(spc, adr_lo);
  spc_writeWord(spc, adr_lo, adr_hi, spc_ya(spc));
}
template <class S>
SPC_INLINE void spc_effect_0xde(S *spc) {
  const uint8_t m = spc_read(spc, spc_adrDpx(spc));
  spc_branch(spc, spc->a != m);
}
template <class S>
SPC_INLINE void spc_effect_0xe4(S *spc) { spc_loadA(spc, spc_read(spc, spc_adrDp(spc))); }
template <class S>
SPC_INLINE void spc_effect_0xe6(S *spc) { spc_loadA(spc, spc_read(spc, spc_adrX(spc))); }
template <class S>
SPC_INLINE void spc_effect_0xe7(S *spc) { spc_loadA(spc, spc_read(spc, spc_adrIdx(spc))); }
template <class S>
SPC_INLINE void spc_effect_0xe8(S *spc) { spc_loadA(spc, spc_readOpcode(spc)); }
template <class S>
SPC_INLINE void spc_effect_0xeb(S *spc) { spc_loadY(spc, spc_read(spc, spc_adrDp(spc))); }
template <class S>
SPC_INLINE void spc_effect_0xf0(S *spc) { spc_branch(spc, spc->z); }
template <class S>
SPC_INLINE void spc_effect_0xf4(S *spc) { spc_loadA(spc, spc_read(spc, spc_adrDpx(spc))); }
template <class S>
SPC_INLINE void spc_effect_0xf5(S *spc) { spc_loadA(spc, spc_read(spc, spc_adrAbx(spc))); }
template <class S>
SPC_INLINE void spc_effect_0xf6(S *spc) { spc_loadA(spc, spc_read(spc, spc_adrAby(spc))); }
template <class S>
SPC_INLINE void spc_effect_0xfe(S *spc) {
  spc->y--;
  spc_branch(spc, spc->y != 0);
}

// Tracing is read from the environment once, on the first instruction.
int8_t s_trace_on = -1;

// `Op` is the opcode byte, or for a body whose opcode is known at compile time
// a std::integral_constant of it: a switch on a constant is emitted with its
// one case alone, where one on a byte that only inlining makes constant has
// all 256 emitted into each body before they fold away (for 256 bodies, most
// of this file's build time, several times over under the sanitizers).
template <class S, class Op>
SPC_INLINE void spc_exec(S *spc, Op op) {
  switch (op) {
    // ---- column 0: flags and conditional branches ----
    case 0x00: break;  // NOP
    case 0x10: spc_branch(spc, !spc->n); break;  // BPL
    case 0x20: spc->p = 0; break;  // CLRP
    case 0x30: spc_branch(spc, spc->n); break;  // BMI
    case 0x40: spc->p = 1; break;  // SETP
    case 0x50: spc_branch(spc, !spc->v); break;  // BVC
    case 0x60: spc->c = 0; break;  // CLRC
    case 0x70: spc_branch(spc, spc->v); break;  // BVS
    case 0x80: spc->c = 1; break;  // SETC
    case 0x90: spc_effect_0x90(spc); break;
    case 0xA0: spc->i = 1; break;  // EI
    case 0xB0: spc_effect_0xb0(spc); break;
    case 0xC0: spc->i = 0; break;  // DI
    case 0xD0: spc_effect_0xd0(spc); break;
    case 0xE0: spc->v = spc->h = 0; break;  // CLRV
    case 0xF0: spc_effect_0xf0(spc); break;

    // ---- column 1: TCALL n ----
    case 0x01: case 0x11: case 0x21: case 0x31: case 0x41: case 0x51: case 0x61: case 0x71:
    case 0x81: case 0x91: case 0xA1: case 0xB1: case 0xC1: case 0xD1: case 0xE1: case 0xF1:
      spc_tcall(spc, op >> 4);
      break;

    // ---- column 2: SET1 / CLR1 dp.b ----
    case 0x02: case 0x22: case 0x42: case 0x62: case 0x82: case 0xA2: case 0xC2: case 0xE2: {
      const uint16_t adr = spc_adrDp(spc);
      spc_write(spc, adr, (uint8_t)(spc_read(spc, adr) | 1 << (op >> 5)));
      break;
    }
    case 0x12: case 0x32: case 0x52: case 0x72: case 0x92: case 0xB2: case 0xD2: case 0xF2: {
      const uint16_t adr = spc_adrDp(spc);
      spc_write(spc, adr, (uint8_t)(spc_read(spc, adr) & ~(1 << (op >> 5))));
      break;
    }

    // ---- column 3: BBS / BBC dp.b,rel ----
    case 0x03: case 0x23: case 0x43: case 0x63: case 0x83: case 0xA3: case 0xC3: case 0xE3: {
      const uint8_t m = spc_read(spc, spc_adrDp(spc));
      spc_branch(spc, (m >> (op >> 5)) & 1);
      break;
    }
    case 0x13: case 0x33: case 0x53: case 0x73: case 0x93: case 0xB3: case 0xD3: case 0xF3: {
      const uint8_t m = spc_read(spc, spc_adrDp(spc));
      spc_branch(spc, !((m >> (op >> 5)) & 1));
      break;
    }

    // ---- columns 4-7: ALU with A ----
    case 0x04: spc_aluToA(spc, kAluOr, spc_read(spc, spc_adrDp(spc))); break;
    case 0x24: spc_effect_0x24(spc); break;
    case 0x44: spc_aluToA(spc, kAluEor, spc_read(spc, spc_adrDp(spc))); break;
    case 0x64: spc_aluToA(spc, kAluCmp, spc_read(spc, spc_adrDp(spc))); break;
    case 0x84: spc_effect_0x84(spc); break;
    case 0xA4: spc_aluToA(spc, kAluSbc, spc_read(spc, spc_adrDp(spc))); break;
    case 0x14: spc_aluToA(spc, kAluOr, spc_read(spc, spc_adrDpx(spc))); break;
    case 0x34: spc_aluToA(spc, kAluAnd, spc_read(spc, spc_adrDpx(spc))); break;
    case 0x54: spc_aluToA(spc, kAluEor, spc_read(spc, spc_adrDpx(spc))); break;
    case 0x74: spc_aluToA(spc, kAluCmp, spc_read(spc, spc_adrDpx(spc))); break;
    case 0x94: spc_aluToA(spc, kAluAdc, spc_read(spc, spc_adrDpx(spc))); break;
    case 0xB4: spc_aluToA(spc, kAluSbc, spc_read(spc, spc_adrDpx(spc))); break;
    case 0x05: spc_aluToA(spc, kAluOr, spc_read(spc, spc_adrAbs(spc))); break;
    case 0x25: spc_aluToA(spc, kAluAnd, spc_read(spc, spc_adrAbs(spc))); break;
    case 0x45: spc_aluToA(spc, kAluEor, spc_read(spc, spc_adrAbs(spc))); break;
    case 0x65: spc_aluToA(spc, kAluCmp, spc_read(spc, spc_adrAbs(spc))); break;
    case 0x85: spc_aluToA(spc, kAluAdc, spc_read(spc, spc_adrAbs(spc))); break;
    case 0xA5: spc_aluToA(spc, kAluSbc, spc_read(spc, spc_adrAbs(spc))); break;
    case 0x15: spc_aluToA(spc, kAluOr, spc_read(spc, spc_adrAbx(spc))); break;
    case 0x35: spc_aluToA(spc, kAluAnd, spc_read(spc, spc_adrAbx(spc))); break;
    case 0x55: spc_aluToA(spc, kAluEor, spc_read(spc, spc_adrAbx(spc))); break;
    case 0x75: spc_aluToA(spc, kAluCmp, spc_read(spc, spc_adrAbx(spc))); break;
    case 0x95: spc_aluToA(spc, kAluAdc, spc_read(spc, spc_adrAbx(spc))); break;
    case 0xB5: spc_aluToA(spc, kAluSbc, spc_read(spc, spc_adrAbx(spc))); break;
    case 0x06: spc_aluToA(spc, kAluOr, spc_read(spc, spc_adrX(spc))); break;
    case 0x26: spc_aluToA(spc, kAluAnd, spc_read(spc, spc_adrX(spc))); break;
    case 0x46: spc_aluToA(spc, kAluEor, spc_read(spc, spc_adrX(spc))); break;
    case 0x66: spc_aluToA(spc, kAluCmp, spc_read(spc, spc_adrX(spc))); break;
    case 0x86: spc_aluToA(spc, kAluAdc, spc_read(spc, spc_adrX(spc))); break;
    case 0xA6: spc_aluToA(spc, kAluSbc, spc_read(spc, spc_adrX(spc))); break;
    case 0x16: spc_aluToA(spc, kAluOr, spc_read(spc, spc_adrAby(spc))); break;
    case 0x36: spc_aluToA(spc, kAluAnd, spc_read(spc, spc_adrAby(spc))); break;
    case 0x56: spc_aluToA(spc, kAluEor, spc_read(spc, spc_adrAby(spc))); break;
    case 0x76: spc_aluToA(spc, kAluCmp, spc_read(spc, spc_adrAby(spc))); break;
    case 0x96: spc_aluToA(spc, kAluAdc, spc_read(spc, spc_adrAby(spc))); break;
    case 0xB6: spc_aluToA(spc, kAluSbc, spc_read(spc, spc_adrAby(spc))); break;
    case 0x07: spc_aluToA(spc, kAluOr, spc_read(spc, spc_adrIdx(spc))); break;
    case 0x27: spc_aluToA(spc, kAluAnd, spc_read(spc, spc_adrIdx(spc))); break;
    case 0x47: spc_aluToA(spc, kAluEor, spc_read(spc, spc_adrIdx(spc))); break;
    case 0x67: spc_aluToA(spc, kAluCmp, spc_read(spc, spc_adrIdx(spc))); break;
    case 0x87: spc_aluToA(spc, kAluAdc, spc_read(spc, spc_adrIdx(spc))); break;
    case 0xA7: spc_aluToA(spc, kAluSbc, spc_read(spc, spc_adrIdx(spc))); break;
    case 0x17: spc_aluToA(spc, kAluOr, spc_read(spc, spc_adrIdy(spc))); break;
    case 0x37: spc_aluToA(spc, kAluAnd, spc_read(spc, spc_adrIdy(spc))); break;
    case 0x57: spc_aluToA(spc, kAluEor, spc_read(spc, spc_adrIdy(spc))); break;
    case 0x77: spc_aluToA(spc, kAluCmp, spc_read(spc, spc_adrIdy(spc))); break;
    case 0x97: spc_aluToA(spc, kAluAdc, spc_read(spc, spc_adrIdy(spc))); break;
    case 0xB7: spc_aluToA(spc, kAluSbc, spc_read(spc, spc_adrIdy(spc))); break;

    // ---- columns 4-7, rows C-F: moves between A and memory ----
    case 0xC4: spc_effect_0xc4(spc); break;
    case 0xD4: spc_movs(spc, spc_adrDpx(spc)); break;
    case 0xE4: spc_effect_0xe4(spc); break;
    case 0xF4: spc_effect_0xf4(spc); break;
    case 0xC5: spc_movs(spc, spc_adrAbs(spc)); break;
    case 0xD5: spc_effect_0xd5(spc); break;
    case 0xE5: spc_loadA(spc, spc_read(spc, spc_adrAbs(spc))); break;
    case 0xF5: spc_effect_0xf5(spc); break;
    case 0xC6: spc_movs(spc, spc_adrX(spc)); break;
    case 0xD6: spc_movs(spc, spc_adrAby(spc)); break;
    case 0xE6: spc_effect_0xe6(spc); break;
    case 0xF6: spc_effect_0xf6(spc); break;
    case 0xC7: spc_effect_0xc7(spc); break;
    case 0xD7: spc_movs(spc, spc_adrIdy(spc)); break;
    case 0xE7: spc_effect_0xe7(spc); break;
    case 0xF7: spc_loadA(spc, spc_read(spc, spc_adrIdy(spc))); break;

    // ---- column 8: A,#imm and dp,#imm ----
    case 0x08: spc_aluToA(spc, kAluOr, spc_readOpcode(spc)); break;
    case 0x28: spc_aluToA(spc, kAluAnd, spc_readOpcode(spc)); break;
    case 0x48: spc_effect_0x48(spc); break;
    case 0x68: spc_effect_0x68(spc); break;
    case 0x88: spc_aluToA(spc, kAluAdc, spc_readOpcode(spc)); break;
    case 0xA8: spc_aluToA(spc, kAluSbc, spc_readOpcode(spc)); break;
    case 0x18: case 0x38: case 0x58: case 0x78: case 0x98: case 0xB8: {
      uint8_t imm;
      const uint16_t dst = spc_adrDpImm(spc, &imm);
      spc_aluToMem(spc, op >> 5, imm, dst);
      break;
    }
    case 0xC8: spc_effect_0xc8(spc); break;
    case 0xD8: spc_movsx(spc, spc_adrDp(spc)); break;  // MOV dp,X
    case 0xE8: spc_effect_0xe8(spc); break;
    case 0xF8: spc_loadX(spc, spc_read(spc, spc_adrDp(spc))); break;  // MOV X,dp

    // ---- column 9: dp,dp and (X),(Y); X moves ----
    case 0x09: case 0x29: case 0x49: case 0x89: case 0xA9: {
      uint16_t src;
      const uint16_t dst = spc_adrDpDp(spc, &src);
      spc_aluToMem(spc, op >> 5, spc_read(spc, src), dst);
      break;
    }
    case 0x69: spc_effect_0x69(spc); break;
    case 0x19: case 0x39: case 0x59: case 0x79: case 0x99: case 0xB9: {
      const uint8_t s = spc_read(spc, spc_adrY(spc));
      spc_aluToMem(spc, op >> 5, s, spc_adrX(spc));
      break;
    }
    case 0xC9: spc_movsx(spc, spc_adrAbs(spc)); break;  // MOV !abs,X
    case 0xD9: spc_movsx(spc, spc_adrDpy(spc)); break;  // MOV dp+Y,X
    case 0xE9: spc_loadX(spc, spc_read(spc, spc_adrAbs(spc))); break;  // MOV X,!abs
    case 0xF9: spc_loadX(spc, spc_read(spc, spc_adrDpy(spc))); break;  // MOV X,dp+Y

    // ---- column A: bit operations on m.b and word operations ----
    case 0x0A: spc->c |= spc_readBit(spc); break;  // OR1 C,m.b
    case 0x2A: spc->c |= spc_readBit(spc) ^ 1; break;  // OR1 C,/m.b
    case 0x4A: spc->c &= spc_readBit(spc); break;  // AND1 C,m.b
    case 0x6A: spc->c &= spc_readBit(spc) ^ 1; break;  // AND1 C,/m.b
    case 0x8A: spc->c ^= spc_readBit(spc); break;  // EOR1 C,m.b
    case 0xAA: spc->c = spc_readBit(spc); break;  // MOV1 C,m.b
    case 0xCA: {  // MOV1 m.b,C
      uint8_t bit;
      const uint16_t adr = spc_adrAbsBit(spc, &bit);
      const uint8_t m = spc_read(spc, adr);
      spc_write(spc, adr, (uint8_t)((m & ~(1 << bit)) | spc->c << bit));
      break;
    }
    case 0xEA: {  // NOT1 m.b
      uint8_t bit;
      const uint16_t adr = spc_adrAbsBit(spc, &bit);
      spc_write(spc, adr, (uint8_t)(spc_read(spc, adr) ^ 1 << bit));
      break;
    }
    case 0x1A: spc_stepWord(spc, -1); break;  // DECW dp
    case 0x3A: spc_effect_0x3a(spc); break;
    case 0x5A: {  // CMPW YA,dp
      uint16_t adr_hi;
      const uint16_t adr_lo = spc_adrDpWord(spc, &adr_hi);
      const uint16_t w = spc_readWord(spc, adr_lo, adr_hi);
      const uint16_t ya = spc_ya(spc);
      spc->c = ya >= w;
      spc_setZN16(spc, (uint16_t)(ya - w));
      break;
    }
    case 0x7A: spc_effect_0x7a(spc); break;
    case 0x9A: spc_effect_0x9a(spc); break;
    case 0xBA: {  // MOVW YA,dp
      uint16_t adr_hi;
      const uint16_t adr_lo = spc_adrDpWord(spc, &adr_hi);
      const uint16_t w = spc_readWord(spc, adr_lo, adr_hi);
      spc->a = (uint8_t)w;
      spc->y = (uint8_t)(w >> 8);
      spc_setZN16(spc, w);
      break;
    }
    case 0xDA: spc_effect_0xda(spc); break;
    case 0xFA: {  // MOV dp,dp: the destination is not read
      uint16_t src;
      const uint16_t dst = spc_adrDpDp(spc, &src);
      spc_write(spc, dst, spc_read(spc, src));
      break;
    }

    // ---- column B: shifts and steps on dp / dp+X; Y moves ----
    case 0x0B: spc_effect_0x0b(spc); break;
    case 0x1B: spc_asl(spc, spc_adrDpx(spc)); break;
    case 0x2B: spc_rol(spc, spc_adrDp(spc)); break;
    case 0x3B: spc_rol(spc, spc_adrDpx(spc)); break;
    case 0x4B: spc_effect_0x4b(spc); break;
    case 0x5B: spc_lsr(spc, spc_adrDpx(spc)); break;
    case 0x6B: spc_ror(spc, spc_adrDp(spc)); break;
    case 0x7B: spc_ror(spc, spc_adrDpx(spc)); break;
    case 0x8B: spc_dec(spc, spc_adrDp(spc)); break;
    case 0x9B: spc_effect_0x9b(spc); break;
    case 0xAB: spc_inc(spc, spc_adrDp(spc)); break;
    case 0xBB: spc_effect_0xbb(spc); break;
    case 0xCB: spc_effect_0xcb(spc); break;
    case 0xDB: spc_movsy(spc, spc_adrDpx(spc)); break;  // MOV dp+X,Y
    case 0xEB: spc_effect_0xeb(spc); break;
    case 0xFB: spc_loadY(spc, spc_read(spc, spc_adrDpx(spc))); break;  // MOV Y,dp+X

    // ---- column C: shifts and steps on !abs and registers ----
    case 0x0C: spc_asl(spc, spc_adrAbs(spc)); break;
    case 0x1C: spc->a = spc_aluAsl(spc, spc->a); break;
    case 0x2C: spc_rol(spc, spc_adrAbs(spc)); break;
    case 0x3C: spc->a = spc_aluRol(spc, spc->a); break;
    case 0x4C: spc_lsr(spc, spc_adrAbs(spc)); break;
    case 0x5C: spc->a = spc_aluLsr(spc, spc->a); break;
    case 0x6C: spc_ror(spc, spc_adrAbs(spc)); break;
    case 0x7C: spc->a = spc_aluRor(spc, spc->a); break;
    case 0x8C: spc_dec(spc, spc_adrAbs(spc)); break;
    case 0x9C: spc->a = spc_aluDec(spc, spc->a); break;
    case 0xAC: spc_inc(spc, spc_adrAbs(spc)); break;
    case 0xBC: spc->a = spc_aluInc(spc, spc->a); break;
    case 0xCC: spc_movsy(spc, spc_adrAbs(spc)); break;  // MOV !abs,Y
    case 0xDC: spc->y = spc_aluDec(spc, spc->y); break;
    case 0xEC: spc_loadY(spc, spc_read(spc, spc_adrAbs(spc))); break;  // MOV Y,!abs
    case 0xFC: spc->y = spc_aluInc(spc, spc->y); break;

    // ---- column D: pushes, register moves, immediates ----
    case 0x0D: spc_pushByte(spc, spc_flagsOf(spc)); break;  // PUSH PSW
    case 0x1D: spc->x = spc_aluDec(spc, spc->x); break;
    case 0x2D: spc_effect_0x2d(spc); break;
    case 0x3D: spc->x = spc_aluInc(spc, spc->x); break;
    case 0x4D: spc_pushByte(spc, spc->x); break;
    case 0x5D: spc_loadX(spc, spc->a); break;  // MOV X,A
    case 0x6D: spc_pushByte(spc, spc->y); break;
    case 0x7D: spc_loadA(spc, spc->x); break;  // MOV A,X
    case 0x8D: spc_effect_0x8d(spc); break;
    case 0x9D: spc_loadX(spc, spc->sp); break;  // MOV X,SP
    case 0xAD: spc_effect_0xad(spc); break;
    case 0xBD: spc->sp = spc->x; break;  // MOV SP,X
    case 0xCD: spc_effect_0xcd(spc); break;
    case 0xDD: spc_loadA(spc, spc->y); break;  // MOV A,Y
    case 0xED: spc->c ^= 1; break;  // NOTC
    case 0xFD: spc_loadY(spc, spc->a); break;  // MOV Y,A

    // ---- column E ----
    case 0x0E: case 0x4E: {  // TSET1 / TCLR1 !abs: flags from A - m
      const uint16_t adr = spc_adrAbs(spc);
      const uint8_t m = spc_read(spc, adr);
      spc_setZN(spc, (uint8_t)(spc->a - m));
      spc_write(spc, adr, op == 0x0E ? (uint8_t)(m | spc->a) : (uint8_t)(m & ~spc->a));
      break;
    }
    case 0x1E: spc_cmpx(spc, spc_read(spc, spc_adrAbs(spc))); break;
    case 0x3E: spc_cmpx(spc, spc_read(spc, spc_adrDp(spc))); break;
    case 0x5E: spc_cmpy(spc, spc_read(spc, spc_adrAbs(spc))); break;
    case 0x7E: spc_effect_0x7e(spc); break;
    case 0x2E: {  // CBNE dp,rel
      const uint8_t m = spc_read(spc, spc_adrDp(spc));
      spc_branch(spc, spc->a != m);
      break;
    }
    case 0xDE: spc_effect_0xde(spc); break;
    case 0x6E: {  // DBNZ dp,rel: the byte is written back before the offset fetch
      const uint16_t adr = spc_adrDp(spc);
      const uint8_t m = (uint8_t)(spc_read(spc, adr) - 1);
      spc_write(spc, adr, m);
      spc_branch(spc, m != 0);
      break;
    }
    case 0xFE: spc_effect_0xfe(spc); break;
    case 0x8E: spc_putFlags(spc, spc_pullByte(spc)); break;  // POP PSW
    case 0xAE: spc->a = spc_pullByte(spc); break;
    case 0xCE: spc->x = spc_pullByte(spc); break;
    case 0xEE: spc->y = spc_pullByte(spc); break;
    case 0x9E: spc_effect_0x9e(spc); break;
    case 0xBE: {  // DAS
      if (spc->a > 0x99 || !spc->c) {
        spc->a = (uint8_t)(spc->a - 0x60);
        spc->c = 0;
      }
      if ((spc->a & 15) > 9 || !spc->h) spc->a = (uint8_t)(spc->a - 6);
      spc_setZN(spc, spc->a);
      break;
    }

    // ---- column F: calls, jumps, returns and the rest ----
    case 0x0F: {  // BRK
      spc_pushWord(spc, spc->pc);
      spc_pushByte(spc, spc_flagsOf(spc));
      spc->b = 1;
      spc->i = 0;
      spc->pc = spc_readWord(spc, 0xFFDE, 0xFFDF);
      break;
    }
    case 0x1F: {  // JMP [!abs+X]
      const uint16_t adr = spc_adrAbx(spc);
      spc->pc = spc_readWord(spc, adr, (uint16_t)(adr + 1));
      break;
    }
    case 0x2F: {  // BRA: its 4 cycles are in the table
      const int8_t off = (int8_t)spc_readOpcode(spc);
      spc->pc = (uint16_t)(spc->pc + off);
      break;
    }
    case 0x3F: spc_effect_0x3f(spc); break;
    case 0x4F: {  // PCALL up
      const uint8_t u = spc_readOpcode(spc);
      spc_pushWord(spc, spc->pc);
      spc->pc = (uint16_t)(0xFF00 | u);
      break;
    }
    case 0x5F: spc_effect_0x5f(spc); break;
    case 0x6F: spc_effect_0x6f(spc); break;
    case 0x7F:  // RETI
      spc_putFlags(spc, spc_pullByte(spc));
      spc->pc = spc_pullWord(spc);
      break;
    case 0x8F: spc_effect_0x8f(spc); break;
    case 0x9F: spc_loadA(spc, (uint8_t)(spc->a >> 4 | spc->a << 4)); break;  // XCN
    case 0xAF: spc_write(spc, spc_adrX(spc), spc->a); spc->x++; break;  // MOV (X)+,A: no read first
    case 0xBF: spc_loadA(spc, spc_read(spc, spc_adrX(spc))); spc->x++; break;  // MOV A,(X)+
    case 0xCF: {  // MUL YA
      const uint16_t ya = (uint16_t)(spc->y * spc->a);
      spc->a = (uint8_t)ya;
      spc->y = (uint8_t)(ya >> 8);
      spc_setZN(spc, spc->y);
      break;
    }
    case 0xDF: {  // DAA
      if (spc->a > 0x99 || spc->c) {
        spc->a = (uint8_t)(spc->a + 0x60);
        spc->c = 1;
      }
      if ((spc->a & 15) > 9 || spc->h) spc->a = (uint8_t)(spc->a + 6);
      spc_setZN(spc, spc->a);
      break;
    }
    case 0xEF:  // SLEEP
    case 0xFF:  // STOP
      spc->stopped = 1;
      break;
  }
}

// Each mode's copy of the switch is a function of its own: with both in one
// function, the compiler's code preparation under the sanitizers, whose cost
// grows faster than the function, took minutes.
template <int kMode>
[[gnu::noinline]] void exec_in_mode(Spc *spc, uint8_t op) {
  SpcCore<kMode> core(spc);
  spc_exec(&core, op);
  core.store();
}

}  // namespace

void spc_doOpcode(Spc *spc, uint8_t op) {
  if (spc->probeMode)
    exec_in_mode<kSpcProbe>(spc, op);
  else
    exec_in_mode<kSpcGeneral>(spc, op);
}

namespace {

// One instruction. The usual run (kSpcFast: the owner's memory at hand, no
// trace) has its own copy of the instruction code; the general one serves a
// bus without memory and the trace, and is out of the way.
template <int kMode>
SPC_INLINE uint8_t run_instruction(Spc *spc) {
  if (spc->stopped) [[unlikely]] {
    spc->instrCycles = 0;
    spc->accessCounter = 0;
    spc->accessCycle = 0;
    return 1;
  }
  const uint16_t at = spc->pc;
  spc->instrAddr = at;
  SpcCore<kMode> core(spc);
  // An uncounted look at the opcode selects the access renumbering before the
  // counted fetch (access cycle 0). From plain memory the look has read what
  // the fetch would read. Until an access leaves plain memory nothing looks at
  // the record's cycle fields, so only the slow way clears them first.
  uint8_t op, look;
  if (core.hasRam() && (at & 0xFFF0) != 0x00F0) [[likely]] {
    op = at >= 0xFFC0 && *core.romReadable ? bootRom[at & 0x3F] : core.ram[at];
    look = op;
    spc->opcode = look;
  } else {
    spc->instrCycles = 0;
    spc->accessCounter = 0;
    spc->accessCycle = 0;
    look = spc->bus.read(spc->apu, at);
    spc->opcode = look;
    spc->accessCounter = 1;
    op = spc_readSlow(spc, at, 0);
  }
  core.accessCounter = 1;
  core.pc = (uint16_t)(at + 1);
  if constexpr (kMode == kSpcGeneral) {
    const int8_t trace = s_trace_on;
    if (trace != 0) [[unlikely]] {
      if (trace < 0) s_trace_on = spc_traceSwitchOn() ? 1 : 0;
      if (s_trace_on) spc_traceRecord(at, op);
    }
  }
  spc->instrCycles = (uint8_t)spc700::cyclesPerOpcode[op];
  spc_exec(&core, op);
  core.store();
  spc->accessCycle = spc_accessCycleOf(look, uint8_t(core.accessCounter - 1));
  if constexpr (kMode == kSpcGeneral) {
    if (s_trace_on > 0 && spc->stopped) [[unlikely]] spc_traceHalt(at, op);
  }
  return spc->instrCycles;
}

[[gnu::noinline]] uint8_t run_general(Spc *spc) { return run_instruction<kSpcGeneral>(spc); }

// The usual run's instruction body for one opcode, fetched already from plain
// memory at the record's PC: the instruction code with the opcode known at
// compile time, so that each body keeps only the registers it needs and the
// dispatch into it is a jump.
template <int kOp>
uint8_t run_fetched(Spc *spc) {
  SpcCore<kSpcFast> core(spc);
  core.opcode = uint8_t(kOp);
  core.accessCounter = 1;
  core.pc = uint16_t(core.pc + 1);
  spc->instrCycles = (uint8_t)spc700::cyclesPerOpcode[kOp];
  spc_exec(&core, std::integral_constant<uint8_t, uint8_t(kOp)>{});
  core.store();
  spc->accessCycle = spc_accessCycleOf(uint8_t(kOp), uint8_t(core.accessCounter - 1));
  return spc->instrCycles;
}

template <int... kOps>
constexpr auto make_fetched_table(std::integer_sequence<int, kOps...>) {
  return std::array<uint8_t (*)(Spc *), sizeof...(kOps)>{run_fetched<kOps>...};
}
constexpr auto kRunFetched = make_fetched_table(std::make_integer_sequence<int, 256>{});

}  // namespace

uint8_t spc_runOpcode(Spc *spc) {
  // The general run takes a stopped processor, a bus without memory, the
  // trace and an opcode in the I/O page.
  const uint16_t at = spc->pc;
  if (!spc->ram || s_trace_on != 0 || spc->stopped || (at & 0xFFF0) == 0x00F0) [[unlikely]] return run_general(spc);
  spc->instrAddr = at;
  // The uncounted look that selects the access renumbering and the counted
  // fetch read the same plain byte.
  const uint8_t op = at >= 0xFFC0 && *spc->romReadable ? bootRom[at & 0x3F] : spc->ram[at];
  spc->opcode = op;
  return kRunFetched[op](spc);
}

namespace {

// The poll instructions of an idle loop: one read of the direct-page byte
// their last operand names, and flags (and a register for the moves) from it
// alone. Length in bytes, 0 for the rest.
constexpr std::array<uint8_t, 256> kSpcPollLength = [] {
  std::array<uint8_t, 256> t{};
  // CMP A,dp; CMP X,dp; CMP Y,dp; MOV A,dp; MOV X,dp; MOV Y,dp
  for (uint8_t op : {0x64, 0x3E, 0x7E, 0xE4, 0xF8, 0xEB}) t[op] = 2;
  t[0x78] = 3;  // CMP dp,#imm
  return t;
}();

// Whether a conditional branch on N, C or Z is taken under these flags (false
// for any other opcode).
bool flag_branch_taken(uint8_t op, uint8_t n, uint8_t c, uint8_t z) {
  switch (op) {
    case 0x10: return !n;  // BPL
    case 0x30: return n;   // BMI
    case 0x90: return !c;  // BCC
    case 0xB0: return c;   // BCS
    case 0xD0: return !z;  // BNE
    case 0xF0: return z;   // BEQ
    default: return false;
  }
}

// The record a pass leaves: its last instruction is the branch at `at`,
// taken, whose one counted access after the opcode is its offset.
bool last_was_branch(const Spc *spc, uint16_t at, uint8_t op, uint8_t cycles) {
  return spc->instrAddr == at && spc->opcode == op && spc->instrCycles == cycles && spc->accessCounter == 2 &&
         spc->accessCycle == 1;
}

}  // namespace

bool spc_idlePollHolds(const Spc *spc, const SpcIdleLoop &loop, uint8_t m) {
  // One pass from here on a copy of the registers and flags.
  struct {
    uint8_t a, x, y, c, z, n;
  } t = {spc->a, spc->x, spc->y, spc->c, spc->z, spc->n};
  switch (loop.poll) {
    case 0x78: spc_aluCmp(&t, m, loop.imm); break;
    case 0x64: spc_cmp(&t, m); break;
    case 0x3E: spc_cmpx(&t, m); break;
    case 0x7E: spc_cmpy(&t, m); break;
    case 0xE4: spc_loadA(&t, m); break;
    case 0xF8: spc_loadX(&t, m); break;
    default: spc_loadY(&t, m); break;
  }
  if (t.a != spc->a || t.x != spc->x || t.y != spc->y || t.c != spc->c || t.z != spc->z || t.n != spc->n)
    return false;
  return flag_branch_taken(loop.branch, t.n, t.c, t.z);
}

int spc_idleLoop(const Spc *spc, SpcIdleLoop *out) {
  // The traced and the general run see every instruction.
  if (s_trace_on != 0 || spc->stopped || !spc->ram) return 0;
  // The loop's five bytes at most, from one plain source: the boot ROM or
  // ARAM away from the I/O page (a loop across their borders is left to the
  // instruction code).
  const uint16_t pc = spc->pc;
  const uint8_t *code;
  bool in_ram;
  if (pc >= 0xFFC0 && *spc->romReadable) {
    if (pc > 0xFFFB) return -1;
    code = &bootRom[pc & 0x3F];
    in_ram = false;
  } else {
    if (pc > 0xFFBB || (pc <= 0xFF && pc + 4 >= 0xF0)) return -1;
    code = &spc->ram[pc];
    in_ram = true;
  }
  if (code[0] == 0x2F || code[0] == 0xFE) {  // BRA $; DBNZ Y,$ (taken while Y does not reach 0)
    const uint8_t op = code[0];
    const bool dbnz = op == 0xFE;
    const uint8_t cycles = uint8_t(spc700::cyclesPerOpcode[op] + (dbnz ? 2 : 0));
    if (code[1] != 0xFE) return -1;
    if (!last_was_branch(spc, pc, op, cycles)) return 0;
    *out = {cycles, 0, 0, uint8_t(in_ram), uint8_t(dbnz), 0, op, 0, dbnz ? uint8_t(spc->y - 1) : UINT32_MAX};
    return 1;
  }
  const uint8_t len = kSpcPollLength[code[0]];
  if (len == 0) return -1;
  const uint8_t poll = code[0], dp = code[len - 1], branch = code[len];
  const uint8_t branch_cycles = uint8_t(spc700::cyclesPerOpcode[branch] + 2);
  const bool io = (dp >= 0xF4 && dp <= 0xF7) || dp >= 0xFD;
  if (!io || code[len + 1] != uint8_t(-(len + 2))) return -1;
  if (spc->p || !last_was_branch(spc, uint16_t(pc + len), branch, branch_cycles)) return 0;
  // The read is the poll's last access, after its operands.
  *out = {uint8_t(spc700::cyclesPerOpcode[poll] + branch_cycles), dp, spc_accessCycleOf(poll, len), uint8_t(in_ram),
          0, poll, branch, code[1], UINT32_MAX};
  // A port poll is settled here with the port as it stands; the owner
  // settles a timer poll (its counter is the owner's).
  if (dp <= 0xF7 && !spc_idlePollHolds(spc, *out, spc->bus.inputPort(spc->apu, uint8_t(dp - 0xF4)))) return 0;
  return 1;
}
