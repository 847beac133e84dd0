// Constant tables of the SPC700 and of its boot ROM.
#pragma once
#include <cstdint>

namespace spc700 {
// Base SPC cycles per opcode (a taken conditional branch adds 2). Scoped so
// that it never meets the 65816 interpreter's table of the same name.
extern const uint32_t cyclesPerOpcode[256];
}  // namespace spc700

// The console's 64-byte IPL boot ROM, mapped at $FFC0-$FFFF after reset; its
// vector at $FFFE gives $FFC0, and it announces readiness with $AA, $BB on
// output ports 0 and 1.
extern const uint8_t bootRom[64];

// 1 for the opcodes whose only memory accesses are their own operand bytes,
// the stack (page 1) and the vectors at $FFC0 and above: run from outside the
// I/O page, such an instruction can touch no CPU port.
extern const uint8_t kSpcOperandOnly[256];
