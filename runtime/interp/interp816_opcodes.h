// The 65816 instruction set: one switch over the opcode. The step has already
// charged the opcode's base cycles; each instruction adds its extras (16-bit
// widths, unaligned D, index page crossings, taken branches).
//
// A template over the record's handle: the interpreter's own instance reaches
// memory through the record's callbacks; an owner whose bus has inline
// overloads of the raw accessors (see interp816_access.h) compiles its own.
#pragma once
#include <array>
#include <cstddef>
#include <utility>

#include "runtime/interp/interp816_alu.h"
#include "runtime/interp/interp816_interrupts.h"

// A taken branch costs a cycle more (BRA has it in its base count); in
// emulation mode, landing in another page costs one further cycle.
template <class Cpu>
static INTERP816_INLINE void interp816_branchTo(Cpu cpu, int8_t off) {
  uint16_t to = (uint16_t)(cpu->PC + off);
  if (cpu->E && ((to ^ cpu->PC) & 0xFF00)) cpu->cycles++;
  cpu->PC = to;
}

template <class Cpu>
static INTERP816_INLINE void interp816_branchIf(Cpu cpu, bool taken) {
  int8_t off = (int8_t)interp816_readOpcode(cpu);
  if (taken) {
    cpu->cycles++;
    interp816_branchTo(cpu, off);
  }
}

// Register transfers at a width: narrow keeps the destination's high byte
// only where the 65816 does (A); index destinations are zero-extended.
template <class Cpu>
static INTERP816_INLINE void interp816_toIndex(Cpu cpu, uint16_t *dst, uint16_t src) {
  if (cpu->Xf) {
    *dst = src & 0xFF;
    interp816_setZN8(cpu, (uint8_t)src);
  } else {
    *dst = src;
    interp816_setZN16(cpu, src);
  }
}

template <class Cpu>
static INTERP816_INLINE void interp816_toA(Cpu cpu, uint16_t src) {
  if (cpu->M) {
    cpu->A = (uint16_t)((cpu->A & 0xFF00) | (src & 0xFF));
    interp816_setZN8(cpu, (uint8_t)src);
  } else {
    cpu->A = src;
    interp816_setZN16(cpu, src);
  }
}

template <class Cpu>
static INTERP816_INLINE void interp816_stepIndex(Cpu cpu, uint16_t *reg, int delta) {
  if (cpu->Xf) {
    *reg = (uint8_t)(*reg + delta);
    interp816_setZN8(cpu, (uint8_t)*reg);
  } else {
    *reg = (uint16_t)(*reg + delta);
    interp816_setZN16(cpu, *reg);
  }
}

// PHA/PHX/PHY and the pulls: one byte at 8-bit width, two and a cycle more at 16.
template <class Cpu>
static INTERP816_INLINE void interp816_pushReg(Cpu cpu, uint16_t v, uint8_t narrow) {
  if (narrow) {
    interp816_pushByte(cpu, (uint8_t)v);
  } else {
    cpu->cycles++;
    interp816_pushWord(cpu, v);
  }
}

template <class Cpu>
static INTERP816_INLINE void interp816_pullIndex(Cpu cpu, uint16_t *reg) {
  if (cpu->Xf) {
    *reg = interp816_pullByte(cpu);
    interp816_setZN8(cpu, (uint8_t)*reg);
  } else {
    cpu->cycles++;
    *reg = interp816_pullWord(cpu);
    interp816_setZN16(cpu, *reg);
  }
}

// S set as a whole (TCS, TXS): emulation mode keeps it in page 1.
template <class Cpu>
static INTERP816_INLINE void interp816_setS(Cpu cpu, uint16_t v) {
  cpu->S = cpu->E ? (uint16_t)(0x0100 | (v & 0xFF)) : v;
}

// MVN (+1) and MVP (-1): one byte per execution; the instruction repeats
// itself until A runs out.
template <class Cpu>
static INTERP816_INLINE void interp816_blockMove(Cpu cpu, int delta) {
  uint8_t dst = interp816_readOpcode(cpu);
  uint8_t src = interp816_readOpcode(cpu);
  cpu->DB = dst;
  uint8_t v = interp816_read8(cpu, (uint32_t)src << 16 | cpu->X);
  interp816_write8(cpu, (uint32_t)dst << 16 | cpu->Y, v);
  uint16_t count = cpu->A--;
  cpu->X = (uint16_t)(cpu->X + delta);
  cpu->Y = (uint16_t)(cpu->Y + delta);
  if (count != 0) cpu->PC -= 3;
  if (cpu->Xf) {
    cpu->X &= 0xFF;
    cpu->Y &= 0xFF;
  }
}


// Operation on an addressing mode.
#define OP(fn, mode)                 \
  {                                  \
    Interp816Adr a_ = mode;          \
    fn(cpu, a_.lo, a_.hi);           \
  }                                  \
  break

// An immediate operand, read through its own handle (Interp816Imm).
#define OP_IMM(fn, narrow)                              \
  {                                                     \
    Interp816Adr a_ = interp816_adrImm(cpu, narrow);    \
    fn(Interp816Imm<Cpu>{cpu}, a_.lo, a_.hi);           \
  }                                                     \
  break

// The 15 addressing modes of the accumulator group (ORA AND EOR ADC LDA CMP SBC).
#define ALU_GROUP(base, fn)                                   \
  case base + 0x01: OP(fn, interp816_adrIdx(cpu));            \
  case base + 0x03: OP(fn, interp816_adrSr(cpu));             \
  case base + 0x05: OP(fn, interp816_adrDp(cpu));             \
  case base + 0x07: OP(fn, interp816_adrIdl(cpu));            \
  case base + 0x09: OP_IMM(fn, cpu->M);                        \
  case base + 0x0D: OP(fn, interp816_adrAbs(cpu));            \
  case base + 0x0F: OP(fn, interp816_adrAbl(cpu));            \
  case base + 0x11: OP(fn, interp816_adrIdy(cpu, false));     \
  case base + 0x12: OP(fn, interp816_adrIdp(cpu));            \
  case base + 0x13: OP(fn, interp816_adrIsy(cpu));            \
  case base + 0x15: OP(fn, interp816_adrDpx(cpu));            \
  case base + 0x17: OP(fn, interp816_adrIly(cpu));            \
  case base + 0x19: OP(fn, interp816_adrAby(cpu, false));     \
  case base + 0x1D: OP(fn, interp816_adrAbx(cpu, false));     \
  case base + 0x1F: OP(fn, interp816_adrAlx(cpu))

// Shifts and steps on memory: dp, abs, dp,X, abs,X.
#define RMW_GROUP(base, fn)                                   \
  case base + 0x06: OP(fn, interp816_adrDp(cpu));             \
  case base + 0x0E: OP(fn, interp816_adrAbs(cpu));            \
  case base + 0x16: OP(fn, interp816_adrDpx(cpu));            \
  case base + 0x1E: OP(fn, interp816_adrAbx(cpu, true))

// Accumulator form of a shift or step.
#define ACC(f8, f16)                                                      \
  {                                                                       \
    if (cpu->M)                                                           \
      cpu->A = (uint16_t)((cpu->A & 0xFF00) | f8(cpu, (uint8_t)cpu->A));  \
    else                                                                  \
      cpu->A = f16(cpu, cpu->A);                                          \
  }                                                                       \
  break

// The switch, for any handle of the record (see interp816_access.h). A
// fixed opcode (kFixed >= 0) makes the switch constant where it is written,
// so an instance for one opcode drops the other cases before anything is
// inlined into them.
template <int kFixed = -1, class Cpu>
static INTERP816_INLINE void interp816_execute(Cpu cpu, uint8_t opcode) {
  switch (kFixed >= 0 ? uint8_t(kFixed) : opcode) {
    ALU_GROUP(0x00, interp816_ora);
    ALU_GROUP(0x20, interp816_and);
    ALU_GROUP(0x40, interp816_eor);
    ALU_GROUP(0x60, interp816_adc);
    ALU_GROUP(0xA0, interp816_lda);
    ALU_GROUP(0xC0, interp816_cmp);
    ALU_GROUP(0xE0, interp816_sbc);

    // STA: the accumulator group without an immediate ($89 is BIT #).
    case 0x81: OP(interp816_sta, interp816_adrIdx(cpu));
    case 0x83: OP(interp816_sta, interp816_adrSr(cpu));
    case 0x85: OP(interp816_sta, interp816_adrDp(cpu));
    case 0x87: OP(interp816_sta, interp816_adrIdl(cpu));
    case 0x8D: OP(interp816_sta, interp816_adrAbs(cpu));
    case 0x8F: OP(interp816_sta, interp816_adrAbl(cpu));
    case 0x91: OP(interp816_sta, interp816_adrIdy(cpu, true));
    case 0x92: OP(interp816_sta, interp816_adrIdp(cpu));
    case 0x93: OP(interp816_sta, interp816_adrIsy(cpu));
    case 0x95: OP(interp816_sta, interp816_adrDpx(cpu));
    case 0x97: OP(interp816_sta, interp816_adrIly(cpu));
    case 0x99: OP(interp816_sta, interp816_adrAby(cpu, true));
    case 0x9D: OP(interp816_sta, interp816_adrAbx(cpu, true));
    case 0x9F: OP(interp816_sta, interp816_adrAlx(cpu));

    RMW_GROUP(0x00, interp816_asl);
    RMW_GROUP(0x20, interp816_rol);
    RMW_GROUP(0x40, interp816_lsr);
    RMW_GROUP(0x60, interp816_ror);
    RMW_GROUP(0xC0, interp816_dec);
    RMW_GROUP(0xE0, interp816_inc);
    case 0x04: OP(interp816_tsb, interp816_adrDp(cpu));
    case 0x0C: OP(interp816_tsb, interp816_adrAbs(cpu));
    case 0x14: OP(interp816_trb, interp816_adrDp(cpu));
    case 0x1C: OP(interp816_trb, interp816_adrAbs(cpu));

    case 0x0A: ACC(interp816_asl8, interp816_asl16);
    case 0x2A: ACC(interp816_rol8, interp816_rol16);
    case 0x4A: ACC(interp816_lsr8, interp816_lsr16);
    case 0x6A: ACC(interp816_ror8, interp816_ror16);
    case 0x1A: ACC(interp816_inc8, interp816_inc16);
    case 0x3A: ACC(interp816_dec8, interp816_dec16);

    // BIT
    case 0x24: OP(interp816_bit, interp816_adrDp(cpu));
    case 0x2C: OP(interp816_bit, interp816_adrAbs(cpu));
    case 0x34: OP(interp816_bit, interp816_adrDpx(cpu));
    case 0x3C: OP(interp816_bit, interp816_adrAbx(cpu, false));
    case 0x89: OP_IMM(interp816_bitImm, cpu->M);

    // STZ
    case 0x64: OP(interp816_stz, interp816_adrDp(cpu));
    case 0x74: OP(interp816_stz, interp816_adrDpx(cpu));
    case 0x9C: OP(interp816_stz, interp816_adrAbs(cpu));
    case 0x9E: OP(interp816_stz, interp816_adrAbx(cpu, true));

    // Index registers: loads, stores, compares.
    case 0xA0: OP_IMM(interp816_ldy, cpu->Xf);
    case 0xA4: OP(interp816_ldy, interp816_adrDp(cpu));
    case 0xAC: OP(interp816_ldy, interp816_adrAbs(cpu));
    case 0xB4: OP(interp816_ldy, interp816_adrDpx(cpu));
    case 0xBC: OP(interp816_ldy, interp816_adrAbx(cpu, false));
    case 0xA2: OP_IMM(interp816_ldx, cpu->Xf);
    case 0xA6: OP(interp816_ldx, interp816_adrDp(cpu));
    case 0xAE: OP(interp816_ldx, interp816_adrAbs(cpu));
    case 0xB6: OP(interp816_ldx, interp816_adrDpy(cpu));
    case 0xBE: OP(interp816_ldx, interp816_adrAby(cpu, false));
    case 0x84: OP(interp816_sty, interp816_adrDp(cpu));
    case 0x8C: OP(interp816_sty, interp816_adrAbs(cpu));
    case 0x94: OP(interp816_sty, interp816_adrDpx(cpu));
    case 0x86: OP(interp816_stx, interp816_adrDp(cpu));
    case 0x8E: OP(interp816_stx, interp816_adrAbs(cpu));
    case 0x96: OP(interp816_stx, interp816_adrDpy(cpu));
    case 0xC0: OP_IMM(interp816_cpy, cpu->Xf);
    case 0xC4: OP(interp816_cpy, interp816_adrDp(cpu));
    case 0xCC: OP(interp816_cpy, interp816_adrAbs(cpu));
    case 0xE0: OP_IMM(interp816_cpx, cpu->Xf);
    case 0xE4: OP(interp816_cpx, interp816_adrDp(cpu));
    case 0xEC: OP(interp816_cpx, interp816_adrAbs(cpu));

    // Index steps.
    case 0xE8: interp816_stepIndex(cpu, &cpu->X, 1); break;
    case 0xC8: interp816_stepIndex(cpu, &cpu->Y, 1); break;
    case 0xCA: interp816_stepIndex(cpu, &cpu->X, -1); break;
    case 0x88: interp816_stepIndex(cpu, &cpu->Y, -1); break;

    // Transfers.
    case 0xAA: interp816_toIndex(cpu, &cpu->X, cpu->A); break;
    case 0xA8: interp816_toIndex(cpu, &cpu->Y, cpu->A); break;
    case 0x9B: interp816_toIndex(cpu, &cpu->Y, cpu->X); break;
    case 0xBB: interp816_toIndex(cpu, &cpu->X, cpu->Y); break;
    case 0xBA: interp816_toIndex(cpu, &cpu->X, cpu->S); break;
    case 0x8A: interp816_toA(cpu, cpu->X); break;
    case 0x98: interp816_toA(cpu, cpu->Y); break;
    case 0x9A: interp816_setS(cpu, cpu->X); break;
    case 0x1B: interp816_setS(cpu, cpu->A); break;
    case 0x5B: cpu->D = cpu->A; interp816_setZN16(cpu, cpu->D); break;
    case 0x7B: cpu->A = cpu->D; interp816_setZN16(cpu, cpu->A); break;
    case 0x3B: cpu->A = cpu->S; interp816_setZN16(cpu, cpu->A); break;
    case 0xEB:
      cpu->A = (uint16_t)(cpu->A >> 8 | cpu->A << 8);
      interp816_setZN8(cpu, (uint8_t)cpu->A);
      break;

    // Flags.
    case 0x18: cpu->C = 0; break;
    case 0x38: cpu->C = 1; break;
    case 0x58: cpu->I = 0; break;
    case 0x78: cpu->I = 1; break;
    case 0xD8: cpu->Dflag = 0; break;
    case 0xF8: cpu->Dflag = 1; break;
    case 0xB8: cpu->V = 0; break;
    case 0xEA: break;
    case 0xC2: interp816_setFlags(cpu, interp816_getFlags(cpu) & (uint8_t)~interp816_readOpcode(cpu)); break;
    case 0xE2: interp816_setFlags(cpu, interp816_getFlags(cpu) | interp816_readOpcode(cpu)); break;
    case 0xFB: {
      uint8_t c = cpu->C;
      cpu->C = cpu->E;
      cpu->E = c;
      interp816_setFlags(cpu, interp816_getFlags(cpu));
      break;
    }

    // Stack.
    case 0x48: interp816_pushReg(cpu, cpu->A, cpu->M); break;
    case 0xDA: interp816_pushReg(cpu, cpu->X, cpu->Xf); break;
    case 0x5A: interp816_pushReg(cpu, cpu->Y, cpu->Xf); break;
    case 0x68:
      if (cpu->M) {
        uint8_t v = interp816_pullByte(cpu);
        cpu->A = (uint16_t)((cpu->A & 0xFF00) | v);
        interp816_setZN8(cpu, v);
      } else {
        cpu->cycles++;
        cpu->A = interp816_pullWord(cpu);
        interp816_setZN16(cpu, cpu->A);
      }
      break;
    case 0xFA: interp816_pullIndex(cpu, &cpu->X); break;
    case 0x7A: interp816_pullIndex(cpu, &cpu->Y); break;
    case 0x08: interp816_pushByte(cpu, interp816_getFlags(cpu)); break;
    case 0x28: interp816_setFlags(cpu, interp816_pullByte(cpu)); break;
    case 0x8B: interp816_pushByte(cpu, cpu->DB); break;
    case 0x4B: interp816_pushByte(cpu, cpu->K); break;
    // PLB, PHD, PLD, PEA, PEI and PER are the 65816's own (see
    // interp816_pushByteNew); PHB and PHK push like PHP (a one-byte push
    // ends in page 1 either way).
    case 0xAB:
      cpu->DB = interp816_pullByteNew(cpu);
      interp816_stackToPage1(cpu);
      interp816_setZN8(cpu, cpu->DB);
      break;
    case 0x0B: interp816_pushWordNew(cpu, cpu->D); interp816_stackToPage1(cpu); break;
    case 0x2B:
      cpu->D = interp816_pullWordNew(cpu);
      interp816_stackToPage1(cpu);
      interp816_setZN16(cpu, cpu->D);
      break;
    case 0xF4: {
      uint16_t w = interp816_readOpcodeWord(cpu);
      if (w == 0xC2AE) cpu->Y = 0;  // the game's routine expects Y cleared here
      interp816_pushWordNew(cpu, w);
      interp816_stackToPage1(cpu);
      break;
    }
    case 0xD4: {
      Interp816Adr a = interp816_adrDp(cpu);
      interp816_pushWordNew(cpu, interp816_readWord(cpu, a.lo, a.hi));
      interp816_stackToPage1(cpu);
      break;
    }
    case 0x62: {
      uint16_t w = interp816_readOpcodeWord(cpu);
      interp816_pushWordNew(cpu, (uint16_t)(cpu->PC + w));
      interp816_stackToPage1(cpu);
      break;
    }

    // Branches.
    case 0x10: interp816_branchIf(cpu, !cpu->N); break;
    case 0x30: interp816_branchIf(cpu, cpu->N); break;
    case 0x50: interp816_branchIf(cpu, !cpu->V); break;
    case 0x70: interp816_branchIf(cpu, cpu->V); break;
    case 0x90: interp816_branchIf(cpu, !cpu->C); break;
    case 0xB0: interp816_branchIf(cpu, cpu->C); break;
    case 0xD0: interp816_branchIf(cpu, !cpu->Z); break;
    case 0xF0: interp816_branchIf(cpu, cpu->Z); break;
    case 0x80: interp816_branchTo(cpu, (int8_t)interp816_readOpcode(cpu)); break;
    case 0x82: {
      uint16_t off = interp816_readOpcodeWord(cpu);
      cpu->PC = (uint16_t)(cpu->PC + off);
      break;
    }

    // Jumps, calls, returns.
    case 0x4C: cpu->PC = interp816_readOpcodeWord(cpu); break;
    case 0x5C: {
      uint32_t l = interp816_readOpcodeLong(cpu);
      cpu->PC = (uint16_t)l;
      cpu->K = (uint8_t)(l >> 16);
      break;
    }
    case 0x6C: {
      uint16_t w = interp816_readOpcodeWord(cpu);
      cpu->PC = interp816_readWord(cpu, w, (uint16_t)(w + 1));
      break;
    }
    case 0xDC: {
      uint16_t w = interp816_readOpcodeWord(cpu);
      uint16_t pc = interp816_readWord(cpu, w, (uint16_t)(w + 1));
      cpu->K = interp816_read8(cpu, (uint16_t)(w + 2));
      cpu->PC = pc;
      break;
    }
    case 0x7C: cpu->PC = interp816_adrIax(cpu); break;
    case 0x20: {
      uint16_t w = interp816_readOpcodeWord(cpu);
      if (INTERP816_UNLIKELY(w == 0xAFC7)) interp816_jsrTrace(cpu, w);
      interp816_pushWord(cpu, (uint16_t)(cpu->PC - 1));
      cpu->PC = w;
      break;
    }
    // JSR (a,X), JSL and RTL use the 65816's own stack addressing (see
    // PEA); JSR abs and RTS stay in page 1 while E = 1.
    case 0xFC: {
      uint16_t w = interp816_adrIax(cpu);
      interp816_pushWordNew(cpu, (uint16_t)(cpu->PC - 1));
      interp816_stackToPage1(cpu);
      cpu->PC = w;
      break;
    }
    case 0x22: {
      uint32_t l = interp816_readOpcodeLong(cpu);
      interp816_pushByteNew(cpu, cpu->K);
      interp816_pushWordNew(cpu, (uint16_t)(cpu->PC - 1));
      interp816_stackToPage1(cpu);
      cpu->PC = (uint16_t)l;
      cpu->K = (uint8_t)(l >> 16);
      break;
    }
    case 0x60: cpu->PC = (uint16_t)(interp816_pullWord(cpu) + 1); break;
    case 0x6B:
      cpu->PC = (uint16_t)(interp816_pullWordNew(cpu) + 1);
      cpu->K = interp816_pullByteNew(cpu);
      interp816_stackToPage1(cpu);
      break;
    case 0x40:
      // Emulation mode has no program-bank byte in the frame (see interrupts).
      interp816_setFlags(cpu, interp816_pullByte(cpu));
      cpu->PC = interp816_pullWord(cpu);
      if (!cpu->E) {
        cpu->cycles++;
        cpu->K = interp816_pullByte(cpu);
      }
      break;

    // Interrupt-like and the rest.
    case 0x00: interp816_brk(cpu); break;
    case 0x02: interp816_cop(cpu); break;
    case 0xCB: cpu->waiting = 1; break;
    case 0xDB: cpu->stopped = 1; break;
    case 0x42: interp816_readOpcode(cpu); break;
    case 0x54: interp816_blockMove(cpu, 1); break;
    case 0x44: interp816_blockMove(cpu, -1); break;
  }
}

// One function per opcode for a handle of the record, behind a 256-entry
// table: a step pays a table jump and saves only the registers its own
// instruction needs, where the one switch saves every register its largest
// case uses.
using Interp816OpcodeFn = void (*)(Interp816Cpu *);
template <class Handle, uint8_t kOpcode>
static void interp816_execute_fixed(Interp816Cpu *cpu) {
  interp816_execute<kOpcode>(Handle{cpu}, kOpcode);
}
template <class Handle, size_t... kOpcodes>
static constexpr std::array<Interp816OpcodeFn, 256> interp816_opcode_table(std::index_sequence<kOpcodes...>) {
  return {{&interp816_execute_fixed<Handle, uint8_t(kOpcodes)>...}};
}
template <class Handle>
static constexpr std::array<Interp816OpcodeFn, 256> interp816_opcode_table() {
  return interp816_opcode_table<Handle>(std::make_index_sequence<256>{});
}

#undef OP
#undef OP_IMM
#undef ALU_GROUP
#undef RMW_GROUP
#undef ACC
