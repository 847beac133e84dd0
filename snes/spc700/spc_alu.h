// Internal to the instruction code: operand fetches, addressing modes, the
// stack and the ALU, inline functions over the registers (the instruction's
// SpcCore). Every memory touch is a counted access, made in the order the
// access numbering expects.
#pragma once
#include <cstdint>

#include "snes/spc700/spc.h"

// ---- operands, words and the stack ----

template <class S>
SPC_INLINE uint8_t spc_readOpcode(S *spc) { return spc_read(spc, spc->pc++); }

template <class S>
SPC_INLINE uint16_t spc_readOpcodeWord(S *spc) {
  const uint8_t lo = spc_readOpcode(spc);
  const uint8_t hi = spc_readOpcode(spc);
  return (uint16_t)(lo | hi << 8);
}

// Two reads at independent addresses, low then high.
template <class S>
SPC_INLINE uint16_t spc_readWord(S *spc, uint16_t adr_lo, uint16_t adr_hi) {
  const uint8_t lo = spc_read(spc, adr_lo);
  const uint8_t hi = spc_read(spc, adr_hi);
  return (uint16_t)(lo | hi << 8);
}

template <class S>
SPC_INLINE void spc_writeWord(S *spc, uint16_t adr_lo, uint16_t adr_hi, uint16_t val) {
  spc_write(spc, adr_lo, (uint8_t)val);
  spc_write(spc, adr_hi, (uint8_t)(val >> 8));
}

template <class S>
SPC_INLINE void spc_pushByte(S *spc, uint8_t val) {
  spc_write(spc, (uint16_t)(0x100 | spc->sp), val);
  spc->sp--;
}

template <class S>
SPC_INLINE uint8_t spc_pullByte(S *spc) {
  spc->sp++;
  return spc_read(spc, (uint16_t)(0x100 | spc->sp));
}

template <class S>
SPC_INLINE void spc_pushWord(S *spc, uint16_t val) {
  spc_pushByte(spc, (uint8_t)(val >> 8));
  spc_pushByte(spc, (uint8_t)val);
}

template <class S>
SPC_INLINE uint16_t spc_pullWord(S *spc) {
  const uint8_t lo = spc_pullByte(spc);
  const uint8_t hi = spc_pullByte(spc);
  return (uint16_t)(lo | hi << 8);
}

// ---- addressing ----

template <class S>
SPC_INLINE uint16_t spc_page(S *spc) { return spc->p ? 0x100 : 0; }

// dp
template <class S>
SPC_INLINE uint16_t spc_adrDp(S *spc) { return (uint16_t)(spc_page(spc) | spc_readOpcode(spc)); }
// dp+X and dp+Y wrap within the page.
template <class S>
SPC_INLINE uint16_t spc_adrDpx(S *spc) {
  return (uint16_t)(spc_page(spc) | (uint8_t)(spc_readOpcode(spc) + spc->x));
}
template <class S>
SPC_INLINE uint16_t spc_adrDpy(S *spc) {
  return (uint16_t)(spc_page(spc) | (uint8_t)(spc_readOpcode(spc) + spc->y));
}
// (X), (Y)
template <class S>
SPC_INLINE uint16_t spc_adrX(S *spc) { return (uint16_t)(spc_page(spc) | spc->x); }
template <class S>
SPC_INLINE uint16_t spc_adrY(S *spc) { return (uint16_t)(spc_page(spc) | spc->y); }
// !abs, !abs+X, !abs+Y (wrap at 16 bits)
template <class S>
SPC_INLINE uint16_t spc_adrAbs(S *spc) { return spc_readOpcodeWord(spc); }
template <class S>
SPC_INLINE uint16_t spc_adrAbx(S *spc) { return (uint16_t)(spc_readOpcodeWord(spc) + spc->x); }
template <class S>
SPC_INLINE uint16_t spc_adrAby(S *spc) { return (uint16_t)(spc_readOpcodeWord(spc) + spc->y); }
// [dp+X]: both pointer bytes come from the same page.
template <class S>
SPC_INLINE uint16_t spc_adrIdx(S *spc) {
  const uint8_t dp = (uint8_t)(spc_readOpcode(spc) + spc->x);
  const uint16_t page = spc_page(spc);
  return spc_readWord(spc, (uint16_t)(page | dp), (uint16_t)(page | (uint8_t)(dp + 1)));
}
// [dp]+Y: Y is added to the whole 16-bit pointer.
template <class S>
SPC_INLINE uint16_t spc_adrIdy(S *spc) {
  const uint8_t dp = spc_readOpcode(spc);
  const uint16_t page = spc_page(spc);
  const uint16_t ptr = spc_readWord(spc, (uint16_t)(page | dp), (uint16_t)(page | (uint8_t)(dp + 1)));
  return (uint16_t)(ptr + spc->y);
}
// dp,dp: the source operand comes first; returns the destination.
template <class S>
SPC_INLINE uint16_t spc_adrDpDp(S *spc, uint16_t *src) {
  *src = spc_adrDp(spc);
  return spc_adrDp(spc);
}
// dp,#imm: the immediate comes first; returns the destination.
template <class S>
SPC_INLINE uint16_t spc_adrDpImm(S *spc, uint8_t *imm) {
  *imm = spc_readOpcode(spc);
  return spc_adrDp(spc);
}
// dp as a word: the low byte's address, and dp+1 within the page.
template <class S>
SPC_INLINE uint16_t spc_adrDpWord(S *spc, uint16_t *adr_hi) {
  const uint8_t dp = spc_readOpcode(spc);
  const uint16_t page = spc_page(spc);
  *adr_hi = (uint16_t)(page | (uint8_t)(dp + 1));
  return (uint16_t)(page | dp);
}
// m.b: a 13-bit address and a 3-bit bit number.
template <class S>
SPC_INLINE uint16_t spc_adrAbsBit(S *spc, uint8_t *bit) {
  const uint16_t w = spc_readOpcodeWord(spc);
  *bit = (uint8_t)(w >> 13);
  return (uint16_t)(w & 0x1FFF);
}

// ---- ALU (values in, flags set, result out) ----

template <class S>
SPC_INLINE void spc_setZN(S *spc, uint8_t v) {
  spc->z = v == 0;
  spc->n = v >> 7;
}

template <class S>
SPC_INLINE void spc_setZN16(S *spc, uint16_t v) {
  spc->z = v == 0;
  spc->n = (uint8_t)(v >> 15);
}

template <class S>
SPC_INLINE uint8_t spc_aluOr(S *spc, uint8_t l, uint8_t r) {
  const uint8_t v = l | r;
  spc_setZN(spc, v);
  return v;
}

template <class S>
SPC_INLINE uint8_t spc_aluAnd(S *spc, uint8_t l, uint8_t r) {
  const uint8_t v = l & r;
  spc_setZN(spc, v);
  return v;
}

template <class S>
SPC_INLINE uint8_t spc_aluEor(S *spc, uint8_t l, uint8_t r) {
  const uint8_t v = l ^ r;
  spc_setZN(spc, v);
  return v;
}

template <class S>
SPC_INLINE uint8_t spc_aluAdc(S *spc, uint8_t l, uint8_t r) {
  const unsigned sum = (unsigned)l + r + spc->c;
  const uint8_t v = (uint8_t)sum;
  spc->v = ((~(l ^ r) & (l ^ v)) >> 7) & 1;
  spc->h = ((l & 15) + (r & 15) + spc->c) > 15;
  spc->c = sum > 0xFF;
  spc_setZN(spc, v);
  return v;
}

// Subtraction adds the inverted operand, so H and C mean "no borrow".
template <class S>
SPC_INLINE uint8_t spc_aluSbc(S *spc, uint8_t l, uint8_t r) { return spc_aluAdc(spc, l, (uint8_t)~r); }

template <class S>
SPC_INLINE void spc_aluCmp(S *spc, uint8_t l, uint8_t r) {
  spc->c = l >= r;
  spc_setZN(spc, (uint8_t)(l - r));
}

template <class S>
SPC_INLINE uint8_t spc_aluAsl(S *spc, uint8_t m) {
  spc->c = m >> 7;
  const uint8_t v = (uint8_t)(m << 1);
  spc_setZN(spc, v);
  return v;
}

template <class S>
SPC_INLINE uint8_t spc_aluLsr(S *spc, uint8_t m) {
  spc->c = m & 1;
  const uint8_t v = m >> 1;
  spc_setZN(spc, v);
  return v;
}

template <class S>
SPC_INLINE uint8_t spc_aluRol(S *spc, uint8_t m) {
  const uint8_t v = (uint8_t)(m << 1 | spc->c);
  spc->c = m >> 7;
  spc_setZN(spc, v);
  return v;
}

template <class S>
SPC_INLINE uint8_t spc_aluRor(S *spc, uint8_t m) {
  const uint8_t v = (uint8_t)(m >> 1 | spc->c << 7);
  spc->c = m & 1;
  spc_setZN(spc, v);
  return v;
}

template <class S>
SPC_INLINE uint8_t spc_aluInc(S *spc, uint8_t m) {
  const uint8_t v = (uint8_t)(m + 1);
  spc_setZN(spc, v);
  return v;
}

template <class S>
SPC_INLINE uint8_t spc_aluDec(S *spc, uint8_t m) {
  const uint8_t v = (uint8_t)(m - 1);
  spc_setZN(spc, v);
  return v;
}

// ---- register with memory ----

template <class S>
SPC_INLINE void spc_adc(S *spc, uint8_t m) { spc->a = spc_aluAdc(spc, spc->a, m); }
template <class S>
SPC_INLINE void spc_sbc(S *spc, uint8_t m) { spc->a = spc_aluSbc(spc, spc->a, m); }
template <class S>
SPC_INLINE void spc_cmp(S *spc, uint8_t m) { spc_aluCmp(spc, spc->a, m); }
template <class S>
SPC_INLINE void spc_cmpx(S *spc, uint8_t m) { spc_aluCmp(spc, spc->x, m); }
template <class S>
SPC_INLINE void spc_cmpy(S *spc, uint8_t m) { spc_aluCmp(spc, spc->y, m); }

// ---- memory with memory: the source value has been read; read the
// destination, then write it (CMP writes nothing) ----

template <class S>
SPC_INLINE void spc_orm(S *spc, uint8_t s, uint16_t dst) {
  spc_write(spc, dst, spc_aluOr(spc, spc_read(spc, dst), s));
}
template <class S>
SPC_INLINE void spc_andm(S *spc, uint8_t s, uint16_t dst) {
  spc_write(spc, dst, spc_aluAnd(spc, spc_read(spc, dst), s));
}
template <class S>
SPC_INLINE void spc_eorm(S *spc, uint8_t s, uint16_t dst) {
  spc_write(spc, dst, spc_aluEor(spc, spc_read(spc, dst), s));
}
template <class S>
SPC_INLINE void spc_adcm(S *spc, uint8_t s, uint16_t dst) {
  spc_write(spc, dst, spc_aluAdc(spc, spc_read(spc, dst), s));
}
template <class S>
SPC_INLINE void spc_sbcm(S *spc, uint8_t s, uint16_t dst) {
  spc_write(spc, dst, spc_aluSbc(spc, spc_read(spc, dst), s));
}
template <class S>
SPC_INLINE void spc_cmpm(S *spc, uint8_t s, uint16_t dst) { spc_aluCmp(spc, spc_read(spc, dst), s); }

// ---- read-modify-write ----

template <class S>
SPC_INLINE void spc_asl(S *spc, uint16_t adr) { spc_write(spc, adr, spc_aluAsl(spc, spc_read(spc, adr))); }
template <class S>
SPC_INLINE void spc_lsr(S *spc, uint16_t adr) { spc_write(spc, adr, spc_aluLsr(spc, spc_read(spc, adr))); }
template <class S>
SPC_INLINE void spc_rol(S *spc, uint16_t adr) { spc_write(spc, adr, spc_aluRol(spc, spc_read(spc, adr))); }
template <class S>
SPC_INLINE void spc_ror(S *spc, uint16_t adr) { spc_write(spc, adr, spc_aluRor(spc, spc_read(spc, adr))); }
template <class S>
SPC_INLINE void spc_inc(S *spc, uint16_t adr) { spc_write(spc, adr, spc_aluInc(spc, spc_read(spc, adr))); }
template <class S>
SPC_INLINE void spc_dec(S *spc, uint16_t adr) { spc_write(spc, adr, spc_aluDec(spc, spc_read(spc, adr))); }

// ---- stores: the destination is read once before it is written (a real bus
// read: it clears a timer counter, applies due port writes) ----

template <class S>
SPC_INLINE void spc_movs(S *spc, uint16_t adr) {
  spc_read(spc, adr);
  spc_write(spc, adr, spc->a);
}
template <class S>
SPC_INLINE void spc_movsx(S *spc, uint16_t adr) {
  spc_read(spc, adr);
  spc_write(spc, adr, spc->x);
}
template <class S>
SPC_INLINE void spc_movsy(S *spc, uint16_t adr) {
  spc_read(spc, adr);
  spc_write(spc, adr, spc->y);
}

// ---- branches ----

// The offset is read whether or not the branch is taken; taken costs 2 more.
template <class S>
SPC_INLINE void spc_branch(S *spc, bool take) {
  const int8_t off = (int8_t)spc_readOpcode(spc);
  if (take) {
    spc->pc = (uint16_t)(spc->pc + off);
    spc->instrCycles += 2;
  }
}
