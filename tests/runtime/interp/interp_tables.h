// The 65816 opcode matrix as the tests see it (from the published opcode
// assignments), shared by the operand-mode and implied-opcode tests.
#pragma once
#include <cstdint>
#include <vector>

namespace interptest {

// A new enumerator also needs a case in aluModeOffset(), a row in the operand tests' kModes and a
// case in their place().
enum class Mode { Imm, Dp, Dpx, Dpy, Idp, Idx, Idy, Idl, Ily, Abs, Abx, Aby, Abl, Alx, Sr, Isy };

// Low bits of an accumulator-group opcode per addressing mode.
inline uint8_t aluModeOffset(Mode m) {
  switch (m) {
    case Mode::Idx: return 0x01;
    case Mode::Sr: return 0x03;
    case Mode::Dp: return 0x05;
    case Mode::Idl: return 0x07;
    case Mode::Imm: return 0x09;
    case Mode::Abs: return 0x0D;
    case Mode::Abl: return 0x0F;
    case Mode::Idy: return 0x11;
    case Mode::Idp: return 0x12;
    case Mode::Isy: return 0x13;
    case Mode::Dpx: return 0x15;
    case Mode::Ily: return 0x17;
    case Mode::Aby: return 0x19;
    case Mode::Abx: return 0x1D;
    case Mode::Alx: return 0x1F;
    // Marks a mode the group does not have. It is not a usable offset, so callers must skip this
    // mode before combining it with a base.
    case Mode::Dpy: return 0xFF;
  }
  return 0xFF;
}

enum class AluKind { Ora, And, Eor, Adc, Sta, Lda, Cmp, Sbc };
// The base fills the top three bits of the opcode and the mode offset the low five, so OR joins
// them: LDA (dp),Y is $A0 | $11 = $B1.
struct AluOpSpec {
  const char *name;
  uint8_t base;
  AluKind kind;
};
inline constexpr AluOpSpec kAluOps[] = {
    {"ORA", 0x00, AluKind::Ora}, {"AND", 0x20, AluKind::And}, {"EOR", 0x40, AluKind::Eor},
    {"ADC", 0x60, AluKind::Adc}, {"STA", 0x80, AluKind::Sta}, {"LDA", 0xA0, AluKind::Lda},
    {"CMP", 0xC0, AluKind::Cmp}, {"SBC", 0xE0, AluKind::Sbc},
};

enum class RmwKind { Asl, Rol, Lsr, Ror, Dec, Inc };
struct RmwOpSpec {
  const char *name;
  uint8_t base;
  RmwKind kind;
  // Stored outright because DEC and INC break the pattern of the shifts: DEC A is $3A, whereas $C0
  // | $0A would be $CA, which is DEX.
  uint8_t acc_opcode;
};
inline constexpr RmwOpSpec kRmwOps[] = {
    {"ASL", 0x00, RmwKind::Asl, 0x0A}, {"ROL", 0x20, RmwKind::Rol, 0x2A}, {"LSR", 0x40, RmwKind::Lsr, 0x4A},
    {"ROR", 0x60, RmwKind::Ror, 0x6A}, {"DEC", 0xC0, RmwKind::Dec, 0x3A}, {"INC", 0xE0, RmwKind::Inc, 0x1A},
};

enum class RmwMode { Acc, Dp, Abs, Dpx, Abx };
struct RmwModeSpec {
  RmwMode mode;
  Mode as_mode;
  // Combined with the operation's base; the Acc row's 0 is not read, since rmwOpcode() takes
  // acc_opcode there.
  uint8_t offset;
  int cycles;  // 8-bit, D aligned
};
// The 7 cycles of abs,X are flat: a read-modify-write pays no separate page-crossing cycle.
inline constexpr RmwModeSpec kRmwModes[] = {
    {RmwMode::Acc, Mode::Imm, 0x00, 2}, {RmwMode::Dp, Mode::Dp, 0x06, 5}, {RmwMode::Abs, Mode::Abs, 0x0E, 6},
    {RmwMode::Dpx, Mode::Dpx, 0x16, 6}, {RmwMode::Abx, Mode::Abx, 0x1E, 7},
};

// INC dp,X, for example, is $E0 | $16 = $F6. The final return of 0 is not reached while each
// RmwMode has a row, and 0 is itself a real opcode, not an error mark.
inline uint8_t rmwOpcode(const RmwOpSpec &op, RmwMode m) {
  for (const RmwModeSpec &s : kRmwModes)
    if (s.mode == m) return m == RmwMode::Acc ? op.acc_opcode : (uint8_t)(op.base | s.offset);
  return 0;
}

enum class IndexKind { Load, Store, Compare };
// Full opcodes are listed because the low bits do not follow one scheme: LDX #imm is $A2, but CPX
// #imm is $E0.
struct IndexOpSpec {
  const char *name;
  uint8_t opcode;
  Mode mode;
  IndexKind kind;
  // The register being loaded, stored or compared, not the one that indexes. LDX dp,Y has 'X' here
  // and takes its index from Y.
  char reg;  // 'X' or 'Y'
};
inline constexpr IndexOpSpec kIndexOps[] = {
    {"LDX", 0xA2, Mode::Imm, IndexKind::Load, 'X'},    {"LDX", 0xA6, Mode::Dp, IndexKind::Load, 'X'},
    {"LDX", 0xB6, Mode::Dpy, IndexKind::Load, 'X'},    {"LDX", 0xAE, Mode::Abs, IndexKind::Load, 'X'},
    {"LDX", 0xBE, Mode::Aby, IndexKind::Load, 'X'},    {"LDY", 0xA0, Mode::Imm, IndexKind::Load, 'Y'},
    {"LDY", 0xA4, Mode::Dp, IndexKind::Load, 'Y'},     {"LDY", 0xB4, Mode::Dpx, IndexKind::Load, 'Y'},
    {"LDY", 0xAC, Mode::Abs, IndexKind::Load, 'Y'},    {"LDY", 0xBC, Mode::Abx, IndexKind::Load, 'Y'},
    {"STX", 0x86, Mode::Dp, IndexKind::Store, 'X'},    {"STX", 0x96, Mode::Dpy, IndexKind::Store, 'X'},
    {"STX", 0x8E, Mode::Abs, IndexKind::Store, 'X'},   {"STY", 0x84, Mode::Dp, IndexKind::Store, 'Y'},
    {"STY", 0x94, Mode::Dpx, IndexKind::Store, 'Y'},   {"STY", 0x8C, Mode::Abs, IndexKind::Store, 'Y'},
    {"CPX", 0xE0, Mode::Imm, IndexKind::Compare, 'X'}, {"CPX", 0xE4, Mode::Dp, IndexKind::Compare, 'X'},
    {"CPX", 0xEC, Mode::Abs, IndexKind::Compare, 'X'}, {"CPY", 0xC0, Mode::Imm, IndexKind::Compare, 'Y'},
    {"CPY", 0xC4, Mode::Dp, IndexKind::Compare, 'Y'},  {"CPY", 0xCC, Mode::Abs, IndexKind::Compare, 'Y'},
};

struct BitOpSpec {
  uint8_t opcode;
  Mode mode;
  // True for STZ, which writes zero and is costed as a store; false for BIT, which just reads.
  bool stz;
};
inline constexpr BitOpSpec kBitOps[] = {
    {0x89, Mode::Imm, false}, {0x24, Mode::Dp, false},  {0x34, Mode::Dpx, false}, {0x2C, Mode::Abs, false},
    {0x3C, Mode::Abx, false}, {0x64, Mode::Dp, true},   {0x74, Mode::Dpx, true},  {0x9C, Mode::Abs, true},
    {0x9E, Mode::Abx, true},
};

// Opcodes of the implied, stack and flow table (interp_implied_test.cpp).
std::vector<uint8_t> impliedOpcodes();

}  // namespace interptest
