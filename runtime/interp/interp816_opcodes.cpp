// The opcode table, the status byte and the interpreter's own instance of
// the opcode switch.
#include "runtime/interp/interp816_opcodes.h"
#include "runtime/cpu/status_flags.h"

// clang-format off
const uint32_t cyclesPerOpcode[256] = {
  7, 6, 7, 4, 5, 3, 5, 6, 3, 2, 2, 4, 6, 4, 6, 5,
  2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 2, 2, 6, 4, 7, 5,
  6, 6, 8, 4, 3, 3, 5, 6, 4, 2, 2, 5, 4, 4, 6, 5,
  2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 2, 2, 4, 4, 7, 5,
  6, 6, 2, 4, 7, 3, 5, 6, 3, 2, 2, 3, 3, 4, 6, 5,
  2, 5, 5, 7, 7, 4, 6, 6, 2, 4, 3, 2, 4, 4, 7, 5,
  6, 6, 6, 4, 3, 3, 5, 6, 4, 2, 2, 6, 5, 4, 6, 5,
  2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 4, 2, 6, 4, 7, 5,
  3, 6, 4, 4, 3, 3, 3, 6, 2, 2, 2, 3, 4, 4, 4, 5,
  2, 6, 5, 7, 4, 4, 4, 6, 2, 5, 2, 2, 4, 5, 5, 5,
  2, 6, 2, 4, 3, 3, 3, 6, 2, 2, 2, 4, 4, 4, 4, 5,
  2, 5, 5, 7, 4, 4, 4, 6, 2, 4, 2, 2, 4, 4, 4, 5,
  2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 6, 5,
  2, 5, 5, 7, 6, 4, 6, 6, 2, 4, 3, 3, 6, 4, 7, 5,
  2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 6, 5,
  2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 4, 2, 8, 4, 7, 5,
};
// clang-format on

uint8_t interp816_getFlags(const Interp816Cpu *cpu) { return status_pack(*cpu); }

// PLP, RTI, REP, SEP and XCE all change P through here, so the width rules hold after each. XCE
// passes the current flags back in just to apply them to the new E.
void interp816_setFlags(Interp816Cpu *cpu, uint8_t p) {
  status_unpack(*cpu, p);
  // In emulation mode a REP #$30 therefore cannot widen the registers.
  if (cpu->E) {
    cpu->M = 1;
    cpu->Xf = 1;
    cpu->S = (uint16_t)(0x0100 | (cpu->S & 0xFF));
  }
  // This must follow the emulation block, which may just have set Xf. X = $1234 becomes $0034, and
  // widening later does not bring the $12 back.
  if (cpu->Xf) {
    cpu->X &= 0xFF;
    cpu->Y &= 0xFF;
  }
}


namespace {
constexpr std::array<Interp816OpcodeFn, 256> kOpcodeFns = interp816_opcode_table<Interp816Cpu *>();
}  // namespace

// A uint8_t index cannot leave the 256-entry table.
void interp816_doOpcode(Interp816Cpu *cpu, uint8_t opcode) { kOpcodeFns[opcode](cpu); }
