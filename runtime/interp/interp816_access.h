// Bus access, operand fetch, stack and addressing modes of the interpreter.
// Everything here is inline: it is the per-instruction hot path, and only the
// interpreter's own translation units include it.
#pragma once
#include "runtime/interp/interp816.h"

#if defined(__GNUC__)
#define INTERP816_INLINE inline __attribute__((always_inline))
#define INTERP816_LIKELY(x) __builtin_expect(!!(x), 1)
#define INTERP816_UNLIKELY(x) __builtin_expect(!!(x), 0)
#else
#define INTERP816_INLINE inline
#define INTERP816_LIKELY(x) (x)
#define INTERP816_UNLIKELY(x) (x)
#endif

// Addresses of an operand's low and high byte.
struct Interp816Adr {
  uint32_t lo, hi;
};

// ---- raw bus -------------------------------------------------------------

static INTERP816_INLINE uint8_t interp816_read8(Interp816Cpu *cpu, uint32_t adr) {
  return cpu->read(cpu->mem, adr);
}

static INTERP816_INLINE void interp816_write8(Interp816Cpu *cpu, uint32_t adr, uint8_t val) {
  cpu->write(cpu->mem, adr, val);
}

// The two instruction-stream bytes at bank:pc and bank:pc+1 (pc wraps within
// the bank), low byte first. An owner's handle may take both at once.
static INTERP816_INLINE uint16_t interp816_fetch16(Interp816Cpu *cpu, uint32_t bank, uint16_t pc) {
  uint8_t l = cpu->read(cpu->mem, bank << 16 | pc);
  uint8_t h = cpu->read(cpu->mem, bank << 16 | (uint16_t)(pc + 1));
  return (uint16_t)(l | h << 8);
}

// The three instruction-stream bytes from bank:pc, in order.
static INTERP816_INLINE uint32_t interp816_fetch24(Interp816Cpu *cpu, uint32_t bank, uint16_t pc) {
  uint32_t w = interp816_fetch16(cpu, bank, pc);
  return w | (uint32_t)cpu->read(cpu->mem, bank << 16 | (uint16_t)(pc + 2)) << 16;
}

// A word through the read fast path when the owner accepts it, else low byte
// then high byte. Charges nothing: callers decide what the word costs.
static INTERP816_INLINE uint16_t interp816_readWord(Interp816Cpu *cpu, uint32_t lo, uint32_t hi) {
  if (cpu->read_word) {
    uint16_t v;
    if (cpu->read_word(cpu->mem, lo, hi, &v)) return v;
  }
  uint8_t l = cpu->read(cpu->mem, lo);
  uint8_t h = cpu->read(cpu->mem, hi);
  return (uint16_t)(l | h << 8);
}

// A word store: the fast path first, else the two bytes in the named order.
static INTERP816_INLINE void interp816_writeWord(Interp816Cpu *cpu, uint32_t lo, uint32_t hi, uint16_t v,
                                                 bool high_first) {
  if (cpu->write_word && cpu->write_word(cpu->mem, lo, hi, v, high_first)) return;
  if (high_first) {
    cpu->write(cpu->mem, hi, (uint8_t)(v >> 8));
    cpu->write(cpu->mem, lo, (uint8_t)v);
  } else {
    cpu->write(cpu->mem, lo, (uint8_t)v);
    cpu->write(cpu->mem, hi, (uint8_t)(v >> 8));
  }
}

// ---- immediate operands ----------------------------------------------------

// The handle an instruction on an immediate operand reads it through: the
// operand's bytes are the instruction stream's, and an owner whose bus
// fetches operands a faster way than it reads data (with the same effects)
// overloads interp816_read8 and interp816_readWord on Interp816Imm of its own
// handle. By default they are the record's data reads.
template <class Cpu>
struct Interp816Imm {
  Cpu cpu;
  Interp816Cpu *operator->() const { return static_cast<Interp816Cpu *>(cpu); }
};

template <class Cpu>
static INTERP816_INLINE uint8_t interp816_read8(Interp816Imm<Cpu> imm, uint32_t adr) {
  return interp816_read8(imm.cpu, adr);
}

template <class Cpu>
static INTERP816_INLINE uint16_t interp816_readWord(Interp816Imm<Cpu> imm, uint32_t lo, uint32_t hi) {
  return interp816_readWord(imm.cpu, lo, hi);
}

// ---- memory operands by width ----------------------------------------------

// 16-bit data read or store: one cycle more than the 8-bit form.
template <class Cpu>
static INTERP816_INLINE uint16_t interp816_readOp16(Cpu cpu, uint32_t lo, uint32_t hi) {
  cpu->cycles++;
  return interp816_readWord(cpu, lo, hi);
}

template <class Cpu>
static INTERP816_INLINE void interp816_storeOp16(Cpu cpu, uint32_t lo, uint32_t hi, uint16_t v) {
  cpu->cycles++;
  interp816_writeWord(cpu, lo, hi, v, false);
}

// ---- instruction stream ----------------------------------------------------

template <class Cpu>
static INTERP816_INLINE uint8_t interp816_readOpcode(Cpu cpu) {
  uint8_t v = interp816_read8(cpu, (uint32_t)cpu->K << 16 | cpu->PC);
  cpu->PC++;  // wraps within the bank; K never changes
  return v;
}

template <class Cpu>
static INTERP816_INLINE uint16_t interp816_readOpcodeWord(Cpu cpu) {
  uint16_t w = interp816_fetch16(cpu, cpu->K, cpu->PC);
  cpu->PC += 2;
  return w;
}

template <class Cpu>
static INTERP816_INLINE uint32_t interp816_readOpcodeLong(Cpu cpu) {
  uint32_t l = interp816_fetch24(cpu, cpu->K, cpu->PC);
  cpu->PC += 3;
  return l;
}

// ---- flags -----------------------------------------------------------------

template <class Cpu>
static INTERP816_INLINE void interp816_setZN8(Cpu cpu, uint8_t v) {
  cpu->Z = v == 0;
  cpu->N = v >> 7;
}

template <class Cpu>
static INTERP816_INLINE void interp816_setZN16(Cpu cpu, uint16_t v) {
  cpu->Z = v == 0;
  cpu->N = v >> 15;
}

// ---- stack -----------------------------------------------------------------
// While E = 1 every push and pull keeps S in page 1.

template <class Cpu>
static INTERP816_INLINE void interp816_pushByte(Cpu cpu, uint8_t v) {
  interp816_write8(cpu, cpu->S, v);
  cpu->S = cpu->E ? (uint16_t)(0x0100 | ((cpu->S - 1) & 0xFF)) : (uint16_t)(cpu->S - 1);
}

template <class Cpu>
static INTERP816_INLINE uint8_t interp816_pullByte(Cpu cpu) {
  cpu->S = cpu->E ? (uint16_t)(0x0100 | ((cpu->S + 1) & 0xFF)) : (uint16_t)(cpu->S + 1);
  return interp816_read8(cpu, cpu->S);
}

// The 65816's own stack instructions (PEA, PEI, PER, PHD, PLD, PLB, JSL,
// RTL, JSR (a,X)) address the stack with all 16 bits of S even while E = 1,
// so they can reach past page 1; S is put back into page 1 once they are
// done (interp816_stackToPage1).
template <class Cpu>
static INTERP816_INLINE void interp816_pushByteNew(Cpu cpu, uint8_t v) {
  interp816_write8(cpu, cpu->S, v);
  cpu->S = (uint16_t)(cpu->S - 1);
}

template <class Cpu>
static INTERP816_INLINE void interp816_pushWordNew(Cpu cpu, uint16_t v) {
  interp816_pushByteNew(cpu, (uint8_t)(v >> 8));
  interp816_pushByteNew(cpu, (uint8_t)v);
}

template <class Cpu>
static INTERP816_INLINE uint8_t interp816_pullByteNew(Cpu cpu) {
  cpu->S = (uint16_t)(cpu->S + 1);
  return interp816_read8(cpu, cpu->S);
}

template <class Cpu>
static INTERP816_INLINE uint16_t interp816_pullWordNew(Cpu cpu) {
  uint8_t l = interp816_pullByteNew(cpu);
  uint8_t h = interp816_pullByteNew(cpu);
  return (uint16_t)(l | h << 8);
}

template <class Cpu>
static INTERP816_INLINE void interp816_stackToPage1(Cpu cpu) {
  if (cpu->E) cpu->S = (uint16_t)(0x0100 | (cpu->S & 0xFF));
}

template <class Cpu>
static INTERP816_INLINE void interp816_pushWord(Cpu cpu, uint16_t v) {
  interp816_pushByte(cpu, (uint8_t)(v >> 8));
  interp816_pushByte(cpu, (uint8_t)v);
}

template <class Cpu>
static INTERP816_INLINE uint16_t interp816_pullWord(Cpu cpu) {
  uint8_t l = interp816_pullByte(cpu);
  uint8_t h = interp816_pullByte(cpu);
  return (uint16_t)(l | h << 8);
}

// ---- addressing modes --------------------------------------------------------
// Each returns the operand's low and high byte address. Bank 0 forms wrap at
// $FFFF, 24-bit forms at $FFFFFF.

static INTERP816_INLINE Interp816Adr interp816_bank0(uint32_t lo) {
  lo &= 0xFFFF;
  return {lo, (lo + 1) & 0xFFFF};
}

static INTERP816_INLINE Interp816Adr interp816_long(uint32_t lo) {
  lo &= 0xFFFFFF;
  return {lo, (lo + 1) & 0xFFFFFF};
}

// A bank 0 address and the byte after it within the same page.
static INTERP816_INLINE Interp816Adr interp816_inPage(uint32_t lo) {
  return {lo, (lo & 0xFF00) | ((lo + 1) & 0xFF)};
}

// Immediate: one byte when the register is 8 bits wide, else two.
template <class Cpu>
static INTERP816_INLINE Interp816Adr interp816_adrImm(Cpu cpu, uint8_t narrow) {
  uint32_t bank = (uint32_t)cpu->K << 16;
  Interp816Adr a{bank | cpu->PC, bank | (uint16_t)(cpu->PC + 1)};
  cpu->PC += narrow ? 1 : 2;
  return a;
}

// Direct-page base of an operand; charges the cycle of an unaligned D.
template <class Cpu>
static INTERP816_INLINE uint32_t interp816_dpBase(Cpu cpu) {
  uint8_t o = interp816_readOpcode(cpu);
  if (cpu->D & 0xFF) cpu->cycles++;
  return (uint32_t)cpu->D + o;
}

// dp: D + o. While E = 1 with the low byte of D zero a byte there cannot
// leave D's page; the one word read there (PEI) carries into the next page
// in both modes, like the other 65816 additions.
template <class Cpu>
static INTERP816_INLINE Interp816Adr interp816_adrDp(Cpu cpu) {
  return interp816_bank0(interp816_dpBase(cpu));
}

// The 6502-era direct modes (dp,X, dp,Y and the pointers of (dp), (dp,X),
// (dp),Y): D + o + index and the byte after it. While E = 1 with the low
// byte of D zero they stay in D's page, as on the 6502's zero page. With
// the low byte non-zero only the (dp,X) pointer keeps its high byte in the
// page of its low byte (kPointerInPage), an undocumented trait of the chip.
template <bool kPointerInPage = false, class Cpu>
static INTERP816_INLINE Interp816Adr interp816_dpIndexed(Cpu cpu, uint32_t index) {
  uint8_t o = interp816_readOpcode(cpu);
  if (cpu->D & 0xFF) {
    cpu->cycles++;
    uint32_t lo = ((uint32_t)cpu->D + o + index) & 0xFFFF;
    if (kPointerInPage && INTERP816_UNLIKELY(cpu->E)) return interp816_inPage(lo);
    return interp816_bank0(lo);
  }
  if (INTERP816_UNLIKELY(cpu->E)) return interp816_inPage(cpu->D | ((o + index) & 0xFF));
  return interp816_bank0((uint32_t)cpu->D + o + index);
}

template <class Cpu>
static INTERP816_INLINE Interp816Adr interp816_adrDpx(Cpu cpu) {
  return interp816_dpIndexed(cpu, cpu->X);
}

template <class Cpu>
static INTERP816_INLINE Interp816Adr interp816_adrDpy(Cpu cpu) {
  return interp816_dpIndexed(cpu, cpu->Y);
}

// The 16-bit pointer stored at a bank 0 address.
template <class Cpu>
static INTERP816_INLINE uint16_t interp816_pointer(Cpu cpu, uint32_t at) {
  at &= 0xFFFF;
  return interp816_readWord(cpu, at, (at + 1) & 0xFFFF);
}

// The 16-bit pointer of (dp), (dp,X) and (dp),Y.
template <bool kPointerInPage = false, class Cpu>
static INTERP816_INLINE uint16_t interp816_dpPointer(Cpu cpu, uint32_t index) {
  Interp816Adr at = interp816_dpIndexed<kPointerInPage>(cpu, index);
  return interp816_readWord(cpu, at.lo, at.hi);
}

template <class Cpu>
static INTERP816_INLINE Interp816Adr interp816_adrIdp(Cpu cpu) {
  uint16_t ptr = interp816_dpPointer(cpu, 0);
  return interp816_long((uint32_t)cpu->DB << 16 | ptr);
}

template <class Cpu>
static INTERP816_INLINE Interp816Adr interp816_adrIdx(Cpu cpu) {
  uint16_t ptr = interp816_dpPointer<true>(cpu, cpu->X);
  return interp816_long((uint32_t)cpu->DB << 16 | ptr);
}

// Indexing a 16-bit base: reads pay a cycle when the index is 16 bits wide or
// the sum leaves the base's page (a sum past the bank counts as a crossing);
// stores and read-modify-write have that cycle in their base count.
template <class Cpu>
static INTERP816_INLINE void interp816_indexCycle(Cpu cpu, uint32_t base, uint32_t index, bool write) {
  if (!write && (!cpu->Xf || ((base + index) >> 8) != (base >> 8))) cpu->cycles++;
}

template <class Cpu>
static INTERP816_INLINE Interp816Adr interp816_adrIdy(Cpu cpu, bool write) {
  uint16_t ptr = interp816_dpPointer(cpu, 0);
  interp816_indexCycle(cpu, ptr, cpu->Y, write);
  return interp816_long(((uint32_t)cpu->DB << 16 | ptr) + cpu->Y);
}

// [dp] and [dp],Y are 65816 modes: their pointer carries into the next
// page also while E = 1.
template <class Cpu>
static INTERP816_INLINE uint32_t interp816_longPointer(Cpu cpu, uint32_t at) {
  uint16_t ptr = interp816_pointer(cpu, at);
  uint8_t bank = interp816_read8(cpu, (at + 2) & 0xFFFF);
  return (uint32_t)bank << 16 | ptr;
}

template <class Cpu>
static INTERP816_INLINE Interp816Adr interp816_adrIdl(Cpu cpu) {
  return interp816_long(interp816_longPointer(cpu, interp816_dpBase(cpu)));
}

template <class Cpu>
static INTERP816_INLINE Interp816Adr interp816_adrIly(Cpu cpu) {
  return interp816_long(interp816_longPointer(cpu, interp816_dpBase(cpu)) + cpu->Y);
}

template <class Cpu>
static INTERP816_INLINE Interp816Adr interp816_adrAbs(Cpu cpu) {
  return interp816_long((uint32_t)cpu->DB << 16 | interp816_readOpcodeWord(cpu));
}

template <class Cpu>
static INTERP816_INLINE Interp816Adr interp816_adrAbx(Cpu cpu, bool write) {
  uint16_t w = interp816_readOpcodeWord(cpu);
  interp816_indexCycle(cpu, w, cpu->X, write);
  return interp816_long(((uint32_t)cpu->DB << 16 | w) + cpu->X);
}

template <class Cpu>
static INTERP816_INLINE Interp816Adr interp816_adrAby(Cpu cpu, bool write) {
  uint16_t w = interp816_readOpcodeWord(cpu);
  interp816_indexCycle(cpu, w, cpu->Y, write);
  return interp816_long(((uint32_t)cpu->DB << 16 | w) + cpu->Y);
}

template <class Cpu>
static INTERP816_INLINE Interp816Adr interp816_adrAbl(Cpu cpu) {
  return interp816_long(interp816_readOpcodeLong(cpu));
}

template <class Cpu>
static INTERP816_INLINE Interp816Adr interp816_adrAlx(Cpu cpu) {
  return interp816_long(interp816_readOpcodeLong(cpu) + cpu->X);
}

template <class Cpu>
static INTERP816_INLINE Interp816Adr interp816_adrSr(Cpu cpu) {
  return interp816_bank0((uint32_t)cpu->S + interp816_readOpcode(cpu));
}

template <class Cpu>
static INTERP816_INLINE Interp816Adr interp816_adrIsy(Cpu cpu) {
  uint16_t ptr = interp816_pointer(cpu, (uint32_t)cpu->S + interp816_readOpcode(cpu));
  return interp816_long(((uint32_t)cpu->DB << 16 | ptr) + cpu->Y);
}

// Jump target of JMP (abs,X) and JSR (abs,X): the word at K:(w + X), within the bank.
template <class Cpu>
static INTERP816_INLINE uint16_t interp816_adrIax(Cpu cpu) {
  uint16_t at = (uint16_t)(interp816_readOpcodeWord(cpu) + cpu->X);
  uint32_t bank = (uint32_t)cpu->K << 16;
  return interp816_readWord(cpu, bank | at, bank | (uint16_t)(at + 1));
}
