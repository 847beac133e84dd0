// Constant tables of the SPC700 and of its boot ROM.
#pragma once
#include <cstdint>

namespace spc700 {
// Base SPC cycles per opcode (a taken conditional branch adds 2). Scoped so
// that it never meets the 65816 interpreter's table of the same name. In the
// header so that code built for one opcode folds it.
inline constexpr uint32_t cyclesPerOpcode[256] = {
    // _0 _1  _2  _3  _4  _5  _6  _7  _8  _9  _A  _B  _C  _D  _E  _F
     2,  8,  4,  5,  3,  4,  3,  6,  2,  6,  5,  4,  5,  4,  6,  8,  // 0_
     2,  8,  4,  5,  4,  5,  5,  6,  5,  5,  6,  5,  2,  2,  4,  6,  // 1_
     2,  8,  4,  5,  3,  4,  3,  6,  2,  6,  5,  4,  5,  4,  5,  4,  // 2_
     2,  8,  4,  5,  4,  5,  5,  6,  5,  5,  6,  5,  2,  2,  3,  8,  // 3_
     2,  8,  4,  5,  3,  4,  3,  6,  2,  6,  4,  4,  5,  4,  6,  6,  // 4_
     2,  8,  4,  5,  4,  5,  5,  6,  5,  5,  4,  5,  2,  2,  4,  3,  // 5_
     2,  8,  4,  5,  3,  4,  3,  6,  2,  6,  4,  4,  5,  4,  5,  5,  // 6_
     2,  8,  4,  5,  4,  5,  5,  6,  5,  5,  5,  5,  2,  2,  3,  6,  // 7_
     2,  8,  4,  5,  3,  4,  3,  6,  2,  6,  5,  4,  5,  2,  4,  5,  // 8_
     2,  8,  4,  5,  4,  5,  5,  6,  5,  5,  5,  5,  2,  2, 12,  5,  // 9_
     2,  8,  4,  5,  3,  4,  3,  6,  2,  6,  4,  4,  5,  2,  4,  4,  // A_
     2,  8,  4,  5,  4,  5,  5,  6,  5,  5,  5,  5,  2,  2,  3,  4,  // B_
     2,  8,  4,  5,  4,  5,  4,  7,  2,  5,  6,  4,  5,  2,  4,  9,  // C_
     2,  8,  4,  5,  5,  6,  6,  7,  4,  5,  5,  5,  2,  2,  6,  3,  // D_
     2,  8,  4,  5,  3,  4,  3,  6,  2,  4,  5,  3,  4,  3,  4,  3,  // E_
     2,  8,  4,  5,  4,  5,  5,  6,  3,  4,  5,  4,  2,  2,  4,  3,  // F_
};
}  // namespace spc700

// The console's 64-byte IPL boot ROM, mapped at $FFC0-$FFFF after reset; its
// vector at $FFFE gives $FFC0, and it announces readiness with $AA, $BB on
// output ports 0 and 1.
extern const uint8_t bootRom[64];

// 1 for the opcodes whose only memory accesses are their own operand bytes,
// the stack (page 1) and the vectors at $FFC0 and above: run from outside the
// I/O page, such an instruction can touch no CPU port.
extern const uint8_t kSpcOperandOnly[256];
