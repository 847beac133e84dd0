// Internal to the instruction code: operand fetches, addressing modes, the
// stack and the ALU, all plain inline functions over the record. Every memory
// touch is a counted access, made in the order the access numbering expects.
#pragma once
#include <cstdint>

#include "snes/spc700/spc.h"

// ---- operands, words and the stack ----

SPC_INLINE uint8_t spc_readOpcode(Spc *spc) { return spc_read(spc, spc->pc++); }

SPC_INLINE uint16_t spc_readOpcodeWord(Spc *spc) {
  const uint8_t lo = spc_readOpcode(spc);
  const uint8_t hi = spc_readOpcode(spc);
  return (uint16_t)(lo | hi << 8);
}

// Two reads at independent addresses, low then high.
SPC_INLINE uint16_t spc_readWord(Spc *spc, uint16_t adr_lo, uint16_t adr_hi) {
  const uint8_t lo = spc_read(spc, adr_lo);
  const uint8_t hi = spc_read(spc, adr_hi);
  return (uint16_t)(lo | hi << 8);
}

SPC_INLINE void spc_writeWord(Spc *spc, uint16_t adr_lo, uint16_t adr_hi, uint16_t val) {
  spc_write(spc, adr_lo, (uint8_t)val);
  spc_write(spc, adr_hi, (uint8_t)(val >> 8));
}

SPC_INLINE void spc_pushByte(Spc *spc, uint8_t val) {
  spc_write(spc, (uint16_t)(0x100 | spc->sp), val);
  spc->sp--;
}

SPC_INLINE uint8_t spc_pullByte(Spc *spc) {
  spc->sp++;
  return spc_read(spc, (uint16_t)(0x100 | spc->sp));
}

SPC_INLINE void spc_pushWord(Spc *spc, uint16_t val) {
  spc_pushByte(spc, (uint8_t)(val >> 8));
  spc_pushByte(spc, (uint8_t)val);
}

SPC_INLINE uint16_t spc_pullWord(Spc *spc) {
  const uint8_t lo = spc_pullByte(spc);
  const uint8_t hi = spc_pullByte(spc);
  return (uint16_t)(lo | hi << 8);
}

// ---- addressing ----

SPC_INLINE uint16_t spc_page(const Spc *spc) { return spc->p ? 0x100 : 0; }

// dp
SPC_INLINE uint16_t spc_adrDp(Spc *spc) { return (uint16_t)(spc_page(spc) | spc_readOpcode(spc)); }
// dp+X and dp+Y wrap within the page.
SPC_INLINE uint16_t spc_adrDpx(Spc *spc) {
  return (uint16_t)(spc_page(spc) | (uint8_t)(spc_readOpcode(spc) + spc->x));
}
SPC_INLINE uint16_t spc_adrDpy(Spc *spc) {
  return (uint16_t)(spc_page(spc) | (uint8_t)(spc_readOpcode(spc) + spc->y));
}
// (X), (Y)
SPC_INLINE uint16_t spc_adrX(const Spc *spc) { return (uint16_t)(spc_page(spc) | spc->x); }
SPC_INLINE uint16_t spc_adrY(const Spc *spc) { return (uint16_t)(spc_page(spc) | spc->y); }
// !abs, !abs+X, !abs+Y (wrap at 16 bits)
SPC_INLINE uint16_t spc_adrAbs(Spc *spc) { return spc_readOpcodeWord(spc); }
SPC_INLINE uint16_t spc_adrAbx(Spc *spc) { return (uint16_t)(spc_readOpcodeWord(spc) + spc->x); }
SPC_INLINE uint16_t spc_adrAby(Spc *spc) { return (uint16_t)(spc_readOpcodeWord(spc) + spc->y); }
// [dp+X]: both pointer bytes come from the same page.
SPC_INLINE uint16_t spc_adrIdx(Spc *spc) {
  const uint8_t dp = (uint8_t)(spc_readOpcode(spc) + spc->x);
  const uint16_t page = spc_page(spc);
  return spc_readWord(spc, (uint16_t)(page | dp), (uint16_t)(page | (uint8_t)(dp + 1)));
}
// [dp]+Y: Y is added to the whole 16-bit pointer.
SPC_INLINE uint16_t spc_adrIdy(Spc *spc) {
  const uint8_t dp = spc_readOpcode(spc);
  const uint16_t page = spc_page(spc);
  const uint16_t ptr = spc_readWord(spc, (uint16_t)(page | dp), (uint16_t)(page | (uint8_t)(dp + 1)));
  return (uint16_t)(ptr + spc->y);
}
// dp,dp: the source operand comes first; returns the destination.
SPC_INLINE uint16_t spc_adrDpDp(Spc *spc, uint16_t *src) {
  *src = spc_adrDp(spc);
  return spc_adrDp(spc);
}
// dp,#imm: the immediate comes first; returns the destination.
SPC_INLINE uint16_t spc_adrDpImm(Spc *spc, uint8_t *imm) {
  *imm = spc_readOpcode(spc);
  return spc_adrDp(spc);
}
// dp as a word: the low byte's address, and dp+1 within the page.
SPC_INLINE uint16_t spc_adrDpWord(Spc *spc, uint16_t *adr_hi) {
  const uint8_t dp = spc_readOpcode(spc);
  const uint16_t page = spc_page(spc);
  *adr_hi = (uint16_t)(page | (uint8_t)(dp + 1));
  return (uint16_t)(page | dp);
}
// m.b: a 13-bit address and a 3-bit bit number.
SPC_INLINE uint16_t spc_adrAbsBit(Spc *spc, uint8_t *bit) {
  const uint16_t w = spc_readOpcodeWord(spc);
  *bit = (uint8_t)(w >> 13);
  return (uint16_t)(w & 0x1FFF);
}

// ---- ALU (values in, flags set, result out) ----

SPC_INLINE void spc_setZN(Spc *spc, uint8_t v) {
  spc->z = v == 0;
  spc->n = v >> 7;
}

SPC_INLINE void spc_setZN16(Spc *spc, uint16_t v) {
  spc->z = v == 0;
  spc->n = (uint8_t)(v >> 15);
}

SPC_INLINE uint8_t spc_aluOr(Spc *spc, uint8_t l, uint8_t r) {
  const uint8_t v = l | r;
  spc_setZN(spc, v);
  return v;
}

SPC_INLINE uint8_t spc_aluAnd(Spc *spc, uint8_t l, uint8_t r) {
  const uint8_t v = l & r;
  spc_setZN(spc, v);
  return v;
}

SPC_INLINE uint8_t spc_aluEor(Spc *spc, uint8_t l, uint8_t r) {
  const uint8_t v = l ^ r;
  spc_setZN(spc, v);
  return v;
}

SPC_INLINE uint8_t spc_aluAdc(Spc *spc, uint8_t l, uint8_t r) {
  const unsigned sum = (unsigned)l + r + spc->c;
  const uint8_t v = (uint8_t)sum;
  spc->v = ((~(l ^ r) & (l ^ v)) >> 7) & 1;
  spc->h = ((l & 15) + (r & 15) + spc->c) > 15;
  spc->c = sum > 0xFF;
  spc_setZN(spc, v);
  return v;
}

// Subtraction adds the inverted operand, so H and C mean "no borrow".
SPC_INLINE uint8_t spc_aluSbc(Spc *spc, uint8_t l, uint8_t r) { return spc_aluAdc(spc, l, (uint8_t)~r); }

SPC_INLINE void spc_aluCmp(Spc *spc, uint8_t l, uint8_t r) {
  spc->c = l >= r;
  spc_setZN(spc, (uint8_t)(l - r));
}

SPC_INLINE uint8_t spc_aluAsl(Spc *spc, uint8_t m) {
  spc->c = m >> 7;
  const uint8_t v = (uint8_t)(m << 1);
  spc_setZN(spc, v);
  return v;
}

SPC_INLINE uint8_t spc_aluLsr(Spc *spc, uint8_t m) {
  spc->c = m & 1;
  const uint8_t v = m >> 1;
  spc_setZN(spc, v);
  return v;
}

SPC_INLINE uint8_t spc_aluRol(Spc *spc, uint8_t m) {
  const uint8_t v = (uint8_t)(m << 1 | spc->c);
  spc->c = m >> 7;
  spc_setZN(spc, v);
  return v;
}

SPC_INLINE uint8_t spc_aluRor(Spc *spc, uint8_t m) {
  const uint8_t v = (uint8_t)(m >> 1 | spc->c << 7);
  spc->c = m & 1;
  spc_setZN(spc, v);
  return v;
}

SPC_INLINE uint8_t spc_aluInc(Spc *spc, uint8_t m) {
  const uint8_t v = (uint8_t)(m + 1);
  spc_setZN(spc, v);
  return v;
}

SPC_INLINE uint8_t spc_aluDec(Spc *spc, uint8_t m) {
  const uint8_t v = (uint8_t)(m - 1);
  spc_setZN(spc, v);
  return v;
}

// ---- register with memory ----

SPC_INLINE void spc_adc(Spc *spc, uint8_t m) { spc->a = spc_aluAdc(spc, spc->a, m); }
SPC_INLINE void spc_sbc(Spc *spc, uint8_t m) { spc->a = spc_aluSbc(spc, spc->a, m); }
SPC_INLINE void spc_cmp(Spc *spc, uint8_t m) { spc_aluCmp(spc, spc->a, m); }
SPC_INLINE void spc_cmpx(Spc *spc, uint8_t m) { spc_aluCmp(spc, spc->x, m); }
SPC_INLINE void spc_cmpy(Spc *spc, uint8_t m) { spc_aluCmp(spc, spc->y, m); }

// ---- memory with memory: the source value has been read; read the
// destination, then write it (CMP writes nothing) ----

SPC_INLINE void spc_orm(Spc *spc, uint8_t s, uint16_t dst) {
  spc_write(spc, dst, spc_aluOr(spc, spc_read(spc, dst), s));
}
SPC_INLINE void spc_andm(Spc *spc, uint8_t s, uint16_t dst) {
  spc_write(spc, dst, spc_aluAnd(spc, spc_read(spc, dst), s));
}
SPC_INLINE void spc_eorm(Spc *spc, uint8_t s, uint16_t dst) {
  spc_write(spc, dst, spc_aluEor(spc, spc_read(spc, dst), s));
}
SPC_INLINE void spc_adcm(Spc *spc, uint8_t s, uint16_t dst) {
  spc_write(spc, dst, spc_aluAdc(spc, spc_read(spc, dst), s));
}
SPC_INLINE void spc_sbcm(Spc *spc, uint8_t s, uint16_t dst) {
  spc_write(spc, dst, spc_aluSbc(spc, spc_read(spc, dst), s));
}
SPC_INLINE void spc_cmpm(Spc *spc, uint8_t s, uint16_t dst) { spc_aluCmp(spc, spc_read(spc, dst), s); }

// ---- read-modify-write ----

SPC_INLINE void spc_asl(Spc *spc, uint16_t adr) { spc_write(spc, adr, spc_aluAsl(spc, spc_read(spc, adr))); }
SPC_INLINE void spc_lsr(Spc *spc, uint16_t adr) { spc_write(spc, adr, spc_aluLsr(spc, spc_read(spc, adr))); }
SPC_INLINE void spc_rol(Spc *spc, uint16_t adr) { spc_write(spc, adr, spc_aluRol(spc, spc_read(spc, adr))); }
SPC_INLINE void spc_ror(Spc *spc, uint16_t adr) { spc_write(spc, adr, spc_aluRor(spc, spc_read(spc, adr))); }
SPC_INLINE void spc_inc(Spc *spc, uint16_t adr) { spc_write(spc, adr, spc_aluInc(spc, spc_read(spc, adr))); }
SPC_INLINE void spc_dec(Spc *spc, uint16_t adr) { spc_write(spc, adr, spc_aluDec(spc, spc_read(spc, adr))); }

// ---- stores: the destination is read once before it is written (a real bus
// read: it clears a timer counter, applies due port writes) ----

SPC_INLINE void spc_movs(Spc *spc, uint16_t adr) {
  spc_read(spc, adr);
  spc_write(spc, adr, spc->a);
}
SPC_INLINE void spc_movsx(Spc *spc, uint16_t adr) {
  spc_read(spc, adr);
  spc_write(spc, adr, spc->x);
}
SPC_INLINE void spc_movsy(Spc *spc, uint16_t adr) {
  spc_read(spc, adr);
  spc_write(spc, adr, spc->y);
}

// ---- branches ----

// The offset is read whether or not the branch is taken; taken costs 2 more.
SPC_INLINE void spc_branch(Spc *spc, bool take) {
  const int8_t off = (int8_t)spc_readOpcode(spc);
  if (take) {
    spc->pc = (uint16_t)(spc->pc + off);
    spc->instrCycles += 2;
  }
}
