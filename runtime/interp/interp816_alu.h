// Instruction operations of the interpreter on a resolved operand (low and
// high byte address). Width: M for A and memory, Xf for X and Y. Inline: the
// opcode switch is their only user.
#pragma once
#include "runtime/interp/interp816_access.h"

// ---- loads, stores, logic ----------------------------------------------------

template <class Cpu>
static INTERP816_INLINE void interp816_lda(Cpu cpu, uint32_t lo, uint32_t hi) {
  // At 8-bit width only `lo` is read and `hi` goes unused. The high byte of A survives the load:
  // with A = $12FF, loading $34 leaves $1234, while Z and N come from $34 alone.
  if (cpu->M) {
    uint8_t v = interp816_read8(cpu, lo);
    cpu->A = (uint16_t)((cpu->A & 0xFF00) | v);
    interp816_setZN8(cpu, v);
  } else {
    cpu->A = interp816_readOp16(cpu, lo, hi);
    interp816_setZN16(cpu, cpu->A);
  }
}

// LDX and LDY share the index rules: an 8-bit load is zero-extended.
template <class Cpu>
static INTERP816_INLINE uint16_t interp816_loadIndex(Cpu cpu, uint32_t lo, uint32_t hi) {
  // Unlike A, an index register has no preserved half. The callers assign the returned value to
  // the whole register, so X and Y have a zero high byte after a narrow load.
  if (cpu->Xf) {
    uint8_t v = interp816_read8(cpu, lo);
    interp816_setZN8(cpu, v);
    return v;
  }
  uint16_t v = interp816_readOp16(cpu, lo, hi);
  interp816_setZN16(cpu, v);
  return v;
}

template <class Cpu>
static INTERP816_INLINE void interp816_ldx(Cpu cpu, uint32_t lo, uint32_t hi) {
  cpu->X = interp816_loadIndex(cpu, lo, hi);
}

template <class Cpu>
static INTERP816_INLINE void interp816_ldy(Cpu cpu, uint32_t lo, uint32_t hi) {
  cpu->Y = interp816_loadIndex(cpu, lo, hi);
}

template <class Cpu>
static INTERP816_INLINE void interp816_storeM(Cpu cpu, uint32_t lo, uint32_t hi, uint16_t v) {
  // Stores leave the flags alone. The cast drops the high byte of `v`, so a narrow STA writes just
  // the low half of A and never touches `hi`.
  if (cpu->M)
    interp816_write8(cpu, lo, (uint8_t)v);
  else
    interp816_storeOp16(cpu, lo, hi, v);
}

template <class Cpu>
static INTERP816_INLINE void interp816_storeX(Cpu cpu, uint32_t lo, uint32_t hi, uint16_t v) {
  // The width comes from Xf, not M, so with M = 1 and Xf = 0 an STX writes two bytes where an STA
  // writes one.
  if (cpu->Xf)
    interp816_write8(cpu, lo, (uint8_t)v);
  else
    interp816_storeOp16(cpu, lo, hi, v);
}

template <class Cpu>
static INTERP816_INLINE void interp816_sta(Cpu cpu, uint32_t lo, uint32_t hi) {
  interp816_storeM(cpu, lo, hi, cpu->A);
}
template <class Cpu>
static INTERP816_INLINE void interp816_stz(Cpu cpu, uint32_t lo, uint32_t hi) {
  interp816_storeM(cpu, lo, hi, 0);
}
template <class Cpu>
static INTERP816_INLINE void interp816_stx(Cpu cpu, uint32_t lo, uint32_t hi) {
  interp816_storeX(cpu, lo, hi, cpu->X);
}
template <class Cpu>
static INTERP816_INLINE void interp816_sty(Cpu cpu, uint32_t lo, uint32_t hi) {
  interp816_storeX(cpu, lo, hi, cpu->Y);
}

// ORA, AND, EOR: in 8-bit width the high byte of A stays.
#define INTERP816_LOGIC(name, op)                                                      \
  template <class Cpu>                                                                 \
  static INTERP816_INLINE void name(Cpu cpu, uint32_t lo, uint32_t hi) {              \
    if (cpu->M) {                                                                      \
      uint8_t v = (uint8_t)(cpu->A op interp816_read8(cpu, lo));                       \
      cpu->A = (uint16_t)((cpu->A & 0xFF00) | v);                                      \
      interp816_setZN8(cpu, v);                                                        \
    } else {                                                                           \
      cpu->A = (uint16_t)(cpu->A op interp816_readOp16(cpu, lo, hi));                  \
      interp816_setZN16(cpu, cpu->A);                                                  \
    }                                                                                  \
  }
// The macro computes with the whole of A and lets the cast to 8 bits discard the upper half. With
// A = $1280, ORA $01 gives v = $81, A = $1281 and N set from bit 7 of v. The macro must take the
// operator as a token, which is why it is undefined again right after its three uses.
INTERP816_LOGIC(interp816_ora, |)
INTERP816_LOGIC(interp816_and, &)
INTERP816_LOGIC(interp816_eor, ^)
#undef INTERP816_LOGIC

// ---- compare -----------------------------------------------------------------

template <class Cpu>
static INTERP816_INLINE void interp816_compare(Cpu cpu, uint32_t lo, uint32_t hi, uint16_t reg,
                                               uint8_t narrow) {
  // `reg` arrives as the full register; the caller picks the width flag that belongs to it. The
  // register itself is not written, and V keeps its value.
  if (narrow) {
    uint8_t v = interp816_read8(cpu, lo);
    uint8_t r = (uint8_t)reg;
    // C means "no borrow", so it is set on equality too. The incoming C plays no part, unlike in
    // SBC. For r = $10 and v = $20, C becomes 0 and the difference wraps to $F0, which sets N and
    // clears Z.
    cpu->C = r >= v;
    interp816_setZN8(cpu, (uint8_t)(r - v));
  } else {
    uint16_t v = interp816_readOp16(cpu, lo, hi);
    cpu->C = reg >= v;
    interp816_setZN16(cpu, (uint16_t)(reg - v));
  }
}

template <class Cpu>
static INTERP816_INLINE void interp816_cmp(Cpu cpu, uint32_t lo, uint32_t hi) {
  interp816_compare(cpu, lo, hi, cpu->A, cpu->M);
}
template <class Cpu>
static INTERP816_INLINE void interp816_cpx(Cpu cpu, uint32_t lo, uint32_t hi) {
  interp816_compare(cpu, lo, hi, cpu->X, cpu->Xf);
}
template <class Cpu>
static INTERP816_INLINE void interp816_cpy(Cpu cpu, uint32_t lo, uint32_t hi) {
  interp816_compare(cpu, lo, hi, cpu->Y, cpu->Xf);
}

// BIT on memory: Z from A AND operand, N and V from the operand's top bits.
template <class Cpu>
static INTERP816_INLINE void interp816_bit(Cpu cpu, uint32_t lo, uint32_t hi) {
  if (cpu->M) {
    uint8_t v = interp816_read8(cpu, lo);
    cpu->Z = (cpu->A & v & 0xFF) == 0;
    // N and V ignore A altogether: A = $01 with operand $C0 gives Z = 1, N = 1 and V = 1.
    cpu->N = v >> 7;
    cpu->V = (v >> 6) & 1;
  } else {
    uint16_t v = interp816_readOp16(cpu, lo, hi);
    cpu->Z = (cpu->A & v) == 0;
    cpu->N = v >> 15;
    cpu->V = (v >> 14) & 1;
  }
}

// BIT immediate changes only Z.
template <class Cpu>
static INTERP816_INLINE void interp816_bitImm(Cpu cpu, uint32_t lo, uint32_t hi) {
  if (cpu->M)
    cpu->Z = (cpu->A & interp816_read8(cpu, lo) & 0xFF) == 0;
  else
    cpu->Z = (cpu->A & interp816_readOp16(cpu, lo, hi)) == 0;
}

// ---- add and subtract --------------------------------------------------------
// Decimal mode adjusts nibble by nibble; V is taken from the sum before the
// top nibble's adjustment, as the 65C816 does.

template <class Cpu>
static INTERP816_INLINE void interp816_addA8(Cpu cpu, uint8_t v) {
  // The sum is kept in an int so that the carry out of bit 7 stays visible until C is derived.
  int a = cpu->A & 0xFF;
  int sum;
  if (cpu->Dflag) {
    int lo = (a & 0x0F) + (v & 0x0F) + cpu->C;
    // A low digit above 9 is corrected and its carry is put back as $10, to be added into the high
    // digit. For $19 + $28 with C = 0, 9 + 8 = $11 becomes $17, and $10 + $20 + $17 gives $47.
    if (lo > 0x09) lo = ((lo + 0x06) & 0x0F) | 0x10;
    sum = (a & 0xF0) + (v & 0xF0) + lo;
  } else {
    sum = a + v + cpu->C;
  }
  // Overflow happens when both inputs have the same sign and the sum has the other one: $50 + $50
  // = $A0 sets V.
  cpu->V = ((~(a ^ v) & (a ^ sum)) >> 7) & 1;
  // The correction has to come before C is taken, since it is what pushes a decimal carry past
  // $FF. $75 + $50 gives $C5, corrected to $125, so A's low byte is $25 and C = 1.
  if (cpu->Dflag && sum >= 0xA0) sum += 0x60;
  cpu->C = sum > 0xFF;
  cpu->A = (uint16_t)((cpu->A & 0xFF00) | (sum & 0xFF));
  interp816_setZN8(cpu, (uint8_t)sum);
}

template <class Cpu>
static INTERP816_INLINE void interp816_addA16(Cpu cpu, uint16_t v) {
  int a = cpu->A;
  int sum;
  if (cpu->Dflag) {
    // `sum` carries the finished lower digits along while each line adds the next one, so the
    // order from low to high matters. For $0199 + $0001 with C = 0, the digits go $0A to $10, then
    // $A0 to $100, then $200. Each mask keeps the digits done so far, and the OR restores the one
    // carry that the mask cut off.
    sum = (a & 0x000F) + (v & 0x000F) + cpu->C;
    if (sum > 0x0009) sum = ((sum + 0x0006) & 0x000F) | 0x0010;
    sum = (a & 0x00F0) + (v & 0x00F0) + sum;
    if (sum > 0x009F) sum = ((sum + 0x0060) & 0x00FF) | 0x0100;
    sum = (a & 0x0F00) + (v & 0x0F00) + sum;
    if (sum > 0x09FF) sum = ((sum + 0x0600) & 0x0FFF) | 0x1000;
    sum = (a & 0xF000) + (v & 0xF000) + sum;
  } else {
    sum = a + v + cpu->C;
  }
  cpu->V = ((~(a ^ v) & (a ^ sum)) >> 15) & 1;
  if (cpu->Dflag && sum >= 0xA000) sum += 0x6000;
  cpu->C = sum > 0xFFFF;
  cpu->A = (uint16_t)sum;
  interp816_setZN16(cpu, cpu->A);
}

// SBC adds the inverted operand; a nibble that did not carry borrowed and
// takes 6 off (wrapping inside the nibble).
template <class Cpu>
static INTERP816_INLINE void interp816_subA8(Cpu cpu, uint8_t operand) {
  int a = cpu->A & 0xFF;
  // The inverted operand stays within 0 to $FF, so C after the addition means "no borrow". In
  // binary mode with C = 1, $10 - $01 is $10 + $FE + 1 = $10F: result $0F, C = 1.
  int v = operand ^ 0xFF;
  int sum;
  if (cpu->Dflag) {
    int lo = (a & 0x0F) + (v & 0x0F) + cpu->C;
    // A total of $10 or more keeps its carry bit for the high digit. For decimal $10 - $01 with C
    // = 1, the low digit totals $0F, becomes 9, and the whole sum is $109: result $09 with C still
    // set.
    if (lo <= 0x0F) lo = (lo - 0x06) & 0x0F;
    sum = (a & 0xF0) + (v & 0xF0) + lo;
  } else {
    sum = a + v + cpu->C;
  }
  // `v` is already inverted here, so the addition's sign test also serves subtraction: $80 - $01
  // with C = 1 sets V.
  cpu->V = ((~(a ^ v) & (a ^ sum)) >> 7) & 1;
  // Decimal $00 - $01 with C = 1 reaches $F9, which becomes $99 with C = 0. The subtraction only
  // lowers a sum that had no carry, so C comes out the same.
  if (cpu->Dflag && sum <= 0xFF) sum -= 0x60;
  cpu->C = sum > 0xFF;
  cpu->A = (uint16_t)((cpu->A & 0xFF00) | (sum & 0xFF));
  interp816_setZN8(cpu, (uint8_t)sum);
}

template <class Cpu>
static INTERP816_INLINE void interp816_subA16(Cpu cpu, uint16_t operand) {
  int a = cpu->A;
  int v = operand ^ 0xFFFF;
  int sum;
  if (cpu->Dflag) {
    // This is the same running sum as in the 16-bit add, but a digit is corrected when it failed
    // to carry. For $1000 - $0001 with C = 1 the steps are $0F to $09, $F9 to $99, $F99 to $999,
    // then $10999: result $0999, C = 1.
    sum = (a & 0x000F) + (v & 0x000F) + cpu->C;
    if (sum <= 0x000F) sum = (sum - 0x0006) & 0x000F;
    sum = (a & 0x00F0) + (v & 0x00F0) + sum;
    if (sum <= 0x00FF) sum = (sum - 0x0060) & 0x00FF;
    sum = (a & 0x0F00) + (v & 0x0F00) + sum;
    if (sum <= 0x0FFF) sum = (sum - 0x0600) & 0x0FFF;
    sum = (a & 0xF000) + (v & 0xF000) + sum;
  } else {
    sum = a + v + cpu->C;
  }
  cpu->V = ((~(a ^ v) & (a ^ sum)) >> 15) & 1;
  if (cpu->Dflag && sum <= 0xFFFF) sum -= 0x6000;
  cpu->C = sum > 0xFFFF;
  cpu->A = (uint16_t)sum;
  interp816_setZN16(cpu, cpu->A);
}

template <class Cpu>
static INTERP816_INLINE void interp816_adc(Cpu cpu, uint32_t lo, uint32_t hi) {
  if (cpu->M)
    interp816_addA8(cpu, interp816_read8(cpu, lo));
  else
    interp816_addA16(cpu, interp816_readOp16(cpu, lo, hi));
}

template <class Cpu>
static INTERP816_INLINE void interp816_sbc(Cpu cpu, uint32_t lo, uint32_t hi) {
  if (cpu->M)
    interp816_subA8(cpu, interp816_read8(cpu, lo));
  else
    interp816_subA16(cpu, interp816_readOp16(cpu, lo, hi));
}

// ---- read-modify-write ---------------------------------------------------------
// 8-bit: read, compute, write. 16-bit: two cycles more; the word is written
// high byte first.

template <class Cpu, class Op8, class Op16>
static INTERP816_INLINE void interp816_rmw(Cpu cpu, uint32_t lo, uint32_t hi, Op8 op8, Op16 op16) {
  if (cpu->M) {
    // The operation sets the flags as a side effect, and rotates also consume C, so it must run
    // exactly once per instruction.
    uint8_t v = op8(interp816_read8(cpu, lo));
    interp816_write8(cpu, lo, v);
  } else {
    cpu->cycles += 2;
    uint16_t v = op16(interp816_readWord(cpu, lo, hi));
    interp816_writeWord(cpu, lo, hi, v, true);
  }
}

// The shift and step operations, shared by the accumulator and memory forms.
template <class Cpu>
static INTERP816_INLINE uint8_t interp816_asl8(Cpu cpu, uint8_t v) {
  // C has to be taken before the shift discards bit 7: $81 gives C = 1 and result $02.
  cpu->C = v >> 7;
  v = (uint8_t)(v << 1);
  interp816_setZN8(cpu, v);
  return v;
}
template <class Cpu>
static INTERP816_INLINE uint16_t interp816_asl16(Cpu cpu, uint16_t v) {
  cpu->C = v >> 15;
  v = (uint16_t)(v << 1);
  interp816_setZN16(cpu, v);
  return v;
}
template <class Cpu>
static INTERP816_INLINE uint8_t interp816_lsr8(Cpu cpu, uint8_t v) {
  cpu->C = v & 1;
  v >>= 1;
  interp816_setZN8(cpu, v);
  return v;
}
template <class Cpu>
static INTERP816_INLINE uint16_t interp816_lsr16(Cpu cpu, uint16_t v) {
  cpu->C = v & 1;
  v >>= 1;
  interp816_setZN16(cpu, v);
  return v;
}
template <class Cpu>
static INTERP816_INLINE uint8_t interp816_rol8(Cpu cpu, uint8_t v) {
  // The old C enters at bit 0 before C is overwritten, hence the separate result. $80 with C = 1
  // gives $01 and C = 1.
  uint8_t r = (uint8_t)(v << 1 | cpu->C);
  cpu->C = v >> 7;
  interp816_setZN8(cpu, r);
  return r;
}
template <class Cpu>
static INTERP816_INLINE uint16_t interp816_rol16(Cpu cpu, uint16_t v) {
  uint16_t r = (uint16_t)(v << 1 | cpu->C);
  cpu->C = v >> 15;
  interp816_setZN16(cpu, r);
  return r;
}
template <class Cpu>
static INTERP816_INLINE uint8_t interp816_ror8(Cpu cpu, uint8_t v) {
  // C is shifted straight into bit 7, so it must hold exactly 0 or 1. $01 with C = 1 gives $80 and
  // C = 1.
  uint8_t r = (uint8_t)(v >> 1 | cpu->C << 7);
  cpu->C = v & 1;
  interp816_setZN8(cpu, r);
  return r;
}
template <class Cpu>
static INTERP816_INLINE uint16_t interp816_ror16(Cpu cpu, uint16_t v) {
  uint16_t r = (uint16_t)(v >> 1 | cpu->C << 15);
  cpu->C = v & 1;
  interp816_setZN16(cpu, r);
  return r;
}
template <class Cpu>
static INTERP816_INLINE uint8_t interp816_inc8(Cpu cpu, uint8_t v) {
  // Steps wrap and leave C alone: $FF becomes $00 with Z set.
  v++;
  interp816_setZN8(cpu, v);
  return v;
}
template <class Cpu>
static INTERP816_INLINE uint16_t interp816_inc16(Cpu cpu, uint16_t v) {
  v++;
  interp816_setZN16(cpu, v);
  return v;
}
template <class Cpu>
static INTERP816_INLINE uint8_t interp816_dec8(Cpu cpu, uint8_t v) {
  v--;
  interp816_setZN8(cpu, v);
  return v;
}
template <class Cpu>
static INTERP816_INLINE uint16_t interp816_dec16(Cpu cpu, uint16_t v) {
  v--;
  interp816_setZN16(cpu, v);
  return v;
}

// The lambdas bind the handle and let the template helpers be passed as plain callables. They copy
// the handle, not the record.
#define INTERP816_RMW(name, f8, f16)                                                        \
  template <class Cpu>                                                                      \
  static INTERP816_INLINE void name(Cpu cpu, uint32_t lo, uint32_t hi) {                   \
    interp816_rmw(                                                                          \
        cpu, lo, hi, [cpu](uint8_t v) { return f8(cpu, v); }, [cpu](uint16_t v) { return f16(cpu, v); }); \
  }
INTERP816_RMW(interp816_asl, interp816_asl8, interp816_asl16)
INTERP816_RMW(interp816_lsr, interp816_lsr8, interp816_lsr16)
INTERP816_RMW(interp816_rol, interp816_rol8, interp816_rol16)
INTERP816_RMW(interp816_ror, interp816_ror8, interp816_ror16)
INTERP816_RMW(interp816_inc, interp816_inc8, interp816_inc16)
INTERP816_RMW(interp816_dec, interp816_dec8, interp816_dec16)
#undef INTERP816_RMW

// TSB, TRB: Z from A AND operand; the operand gets A's bits set or cleared.
template <class Cpu>
static INTERP816_INLINE void interp816_tsb(Cpu cpu, uint32_t lo, uint32_t hi) {
  interp816_rmw(
      cpu, lo, hi,
      [cpu](uint8_t v) {
        // Z is taken from the old memory value, and N and C stay as they were. A = $0F on $F0 sets
        // Z and writes $FF.
        cpu->Z = (cpu->A & v & 0xFF) == 0;
        return (uint8_t)(v | cpu->A);
      },
      [cpu](uint16_t v) {
        cpu->Z = (cpu->A & v) == 0;
        return (uint16_t)(v | cpu->A);
      });
}

template <class Cpu>
static INTERP816_INLINE void interp816_trb(Cpu cpu, uint32_t lo, uint32_t hi) {
  interp816_rmw(
      cpu, lo, hi,
      [cpu](uint8_t v) {
        cpu->Z = (cpu->A & v & 0xFF) == 0;
        // With A = $0F, the value $3C clears Z and becomes $30.
        return (uint8_t)(v & ~cpu->A);
      },
      [cpu](uint16_t v) {
        cpu->Z = (cpu->A & v) == 0;
        return (uint16_t)(v & ~cpu->A);
      });
}
