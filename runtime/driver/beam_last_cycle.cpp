// Where an instruction's final bus access went, and how long that access
// took: the frame driver uses it to tell whether an instruction that ran
// across the frame end finished its bus work before the NMI point.
#include <cstdint>

#include "runtime/bus/guest_bus.h"
#include "runtime/cpu/cpu_state.h"
#include "runtime/driver/beam_frame_driver.h"
#include "snes/machine/snes.h"

namespace {

// Prices the last bus cycle of an instruction after it has run, by decoding its bytes a second
// time. The opcode selects one of these addressing modes, the mode and the operand bytes give an
// address, and the memory region of that address gives the clocks. Index, stack, direct page and
// data bank values come from g_cpu, and pointers from memory, both as they stand at the call, so
// it must come before anything else changes them. No result is kept between calls.
enum class Final : uint8_t {
  kNone8,        // BRK, COP
  kNone6,        // implied, transfers, BRA, BRL, RTS, block moves, ...
  kStack,        // bank 0: S
  kOperand,      // the byte at the instruction's address + 1
  kBranch,       // taken: 6, else the operand byte
  kDp,           // bank 0: D + o
  kDpX,
  kDpY,
  kDpInd,        // (dp): DB:pointer
  kDpXInd,       // (dp,X)
  kDpIndY,       // (dp),Y
  kDpLong,       // [dp]
  kDpLongY,      // [dp],Y
  kSr,           // bank 0: S + o
  kSrIndY,       // (sr,S),Y
  kAbs,          // DB:w
  kAbsX,
  kAbsY,
  kLong,         // L
  kLongX,
  kAbsInd,       // JMP (abs), JML [abs]: bank 0: w + 1
  kAbsXInd,      // JMP (abs,X), JSR (abs,X): program bank: w + X + 1
};

// The final access of each opcode, by addressing mode.
constexpr Final final_of(uint8_t op) {
  switch (op) {
    // Both end by fetching their vector from the top of bank 0, which takes 8 clocks whatever the
    // ROM speed setting, so no address is needed.
    case 0x00: case 0x02: return Final::kNone8;
    case 0x08: case 0x0B: case 0x48: case 0x4B: case 0x8B: case 0xDA: case 0x5A: case 0x28: case 0x2B:
    case 0x68: case 0xAB: case 0xFA: case 0x7A: case 0x20: case 0x22: case 0x40: case 0x6B: case 0x62:
    case 0xD4: case 0xF4:
      return Final::kStack;
    case 0x09: case 0x29: case 0x49: case 0x69: case 0xE9: case 0xC9: case 0xE0: case 0xC0: case 0xA9:
    case 0xA2: case 0xA0: case 0x89: case 0x42: case 0x4C: case 0x5C:
      return Final::kOperand;
    // Conditional branches alone need the resume address to be priced; 0x80 and 0x82 always jump
    // and take the flat 6 of the default.
    case 0x10: case 0x30: case 0x50: case 0x70: case 0x90: case 0xB0: case 0xD0: case 0xF0:
      return Final::kBranch;
    case 0x04: case 0x05: case 0x06: case 0x14: case 0x24: case 0x25: case 0x26: case 0x45: case 0x46:
    case 0x64: case 0x65: case 0x66: case 0x84: case 0x85: case 0x86: case 0xA4: case 0xA5: case 0xA6:
    case 0xC4: case 0xC5: case 0xC6: case 0xE4: case 0xE5: case 0xE6:
      return Final::kDp;
    case 0x15: case 0x16: case 0x34: case 0x35: case 0x36: case 0x55: case 0x56: case 0x74: case 0x75:
    case 0x76: case 0x94: case 0x95: case 0xB4: case 0xB5: case 0xD5: case 0xD6: case 0xF5: case 0xF6:
      return Final::kDpX;
    case 0x96: case 0xB6: return Final::kDpY;
    case 0x12: case 0x32: case 0x52: case 0x72: case 0x92: case 0xB2: case 0xD2: case 0xF2:
      return Final::kDpInd;
    case 0x01: case 0x21: case 0x41: case 0x61: case 0x81: case 0xA1: case 0xC1: case 0xE1:
      return Final::kDpXInd;
    case 0x11: case 0x31: case 0x51: case 0x71: case 0x91: case 0xB1: case 0xD1: case 0xF1:
      return Final::kDpIndY;
    case 0x07: case 0x27: case 0x47: case 0x67: case 0x87: case 0xA7: case 0xC7: case 0xE7:
      return Final::kDpLong;
    case 0x17: case 0x37: case 0x57: case 0x77: case 0x97: case 0xB7: case 0xD7: case 0xF7:
      return Final::kDpLongY;
    case 0x03: case 0x23: case 0x43: case 0x63: case 0x83: case 0xA3: case 0xC3: case 0xE3:
      return Final::kSr;
    case 0x13: case 0x33: case 0x53: case 0x73: case 0x93: case 0xB3: case 0xD3: case 0xF3:
      return Final::kSrIndY;
    case 0x0C: case 0x0D: case 0x0E: case 0x1C: case 0x2C: case 0x2D: case 0x2E: case 0x4D: case 0x4E:
    case 0x6D: case 0x6E: case 0x8C: case 0x8D: case 0x8E: case 0x9C: case 0xAC: case 0xAD: case 0xAE:
    case 0xCC: case 0xCD: case 0xCE: case 0xEC: case 0xED: case 0xEE:
      return Final::kAbs;
    case 0x1D: case 0x1E: case 0x3C: case 0x3D: case 0x3E: case 0x5D: case 0x5E: case 0x7D: case 0x7E:
    case 0x9D: case 0x9E: case 0xBC: case 0xBD: case 0xDD: case 0xDE: case 0xFD: case 0xFE:
      return Final::kAbsX;
    case 0x19: case 0x39: case 0x59: case 0x79: case 0x99: case 0xB9: case 0xBE: case 0xD9: case 0xF9:
      return Final::kAbsY;
    case 0x0F: case 0x2F: case 0x4F: case 0x6F: case 0x8F: case 0xAF: case 0xCF: case 0xEF:
      return Final::kLong;
    case 0x1F: case 0x3F: case 0x5F: case 0x7F: case 0x9F: case 0xBF: case 0xDF: case 0xFF:
      return Final::kLongX;
    case 0x6C: case 0xDC: return Final::kAbsInd;
    case 0x7C: case 0xFC: return Final::kAbsXInd;
    // An opcode listed twice above would not compile, but one left out ends up here and is timed
    // as 6 clocks with no diagnostic.
    default: return Final::kNone6;
  }
}

// A code or pointer byte read for the decode: registers ($2000-$5FFF of the
// system banks) read as 0 so that no register is touched.
uint8_t peek(uint32_t addr24) {
  addr24 &= 0xFFFFFF;
  const uint32_t bank = addr24 >> 16, offset = addr24 & 0xFFFF;
  const bool system_bank = bank <= 0x3F || (bank >= 0x80 && bank <= 0xBF);
  // An opcode fetched from this window thus decodes as 0x00 and is priced at 8 clocks, while a
  // pointer stored there reads as offset 0.
  if (system_bank && offset >= 0x2000 && offset <= 0x5FFF) return 0;
  return g_snes ? snes_read(g_snes, addr24) : 0;
}

// Direct page and stack addresses wrap inside bank 0 instead of carrying into bank 1: D = 0xFFF0
// with operand 0x20 gives 0x0010.
uint32_t bank0(uint32_t offset) { return offset & 0xFFFF; }

// Each byte's address wraps on its own, so a pointer at 0xFFFF takes its high byte from 0x0000.
uint32_t peek16_bank0(uint32_t offset) { return peek(bank0(offset)) | uint32_t(peek(bank0(offset + 1))) << 8; }

uint32_t peek24_bank0(uint32_t offset) { return peek16_bank0(offset) | uint32_t(peek(bank0(offset + 2))) << 16; }

// Callers add an index without masking, so a sum can pass the top of the address space: 0xFFFFFF +
// 1 is looked up as 0x000000.
uint32_t access_speed(uint32_t addr24) { return cpu_region_speed(addr24 & 0xFFFFFF); }

}  // namespace

uint32_t snes_last_cycle_clocks(uint32_t last_pc24, uint32_t resume_pc24) {
  last_pc24 &= 0xFFFFFF;
  const uint32_t pbank = last_pc24 & 0xFF0000;
  // Operand bytes stay in the program bank: for an instruction at 0x01FFFF, at(1) is 0x010000, not
  // 0x020000.
  auto at = [&](uint32_t k) { return pbank | ((last_pc24 + k) & 0xFFFF); };
  const uint8_t op = peek(last_pc24);
  // Three bytes are fetched whatever the instruction's length; the case chosen below uses just
  // those its mode needs.
  const uint32_t o = peek(at(1));
  const uint32_t w = o | uint32_t(peek(at(2))) << 8;
  const uint32_t L = w | uint32_t(peek(at(3))) << 16;
  const uint32_t db = uint32_t(g_cpu.DB) << 16;
  const uint32_t x = g_cpu.X, y = g_cpu.Y, d = g_cpu.D, s = g_cpu.S;

  switch (final_of(op)) {
    case Final::kNone8: return 8;
    case Final::kNone6: return 6;
    case Final::kStack: return access_speed(bank0(s));
    case Final::kOperand: return access_speed(at(1));
    // Execution going on right after the two-byte instruction means not taken. From 0x008000, a
    // resume at 0x008002 prices the operand byte at 0x008001, and one at 0x008010 gives the
    // 6-clock internal cycle.
    case Final::kBranch: return ((resume_pc24 & 0xFFFFFF) != at(2)) ? 6 : access_speed(at(1));
    case Final::kDp: return access_speed(bank0(d + o));
    case Final::kDpX: return access_speed(bank0(d + o + x));
    case Final::kDpY: return access_speed(bank0(d + o + y));
    case Final::kDpInd: return access_speed(db | peek16_bank0(d + o));
    case Final::kDpXInd: return access_speed(db | peek16_bank0(d + o + x));
    // Y is added after the bank is joined, so it may carry into the next bank: DB 0x7E, pointer
    // 0xFFF0 and Y 0x20 reach 0x7F0010. In the (dp,X) case above, X moves the pointer's own
    // location instead.
    case Final::kDpIndY: return access_speed((db | peek16_bank0(d + o)) + y);
    case Final::kDpLong: return access_speed(peek24_bank0(d + o));
    case Final::kDpLongY: return access_speed(peek24_bank0(d + o) + y);
    case Final::kSr: return access_speed(bank0(s + o));
    case Final::kSrIndY: return access_speed((db | peek16_bank0(s + o)) + y);
    case Final::kAbs: return access_speed(db | w);
    case Final::kAbsX: return access_speed((db | w) + x);
    case Final::kAbsY: return access_speed((db | w) + y);
    case Final::kLong: return access_speed(L);
    case Final::kLongX: return access_speed(L + x);
    case Final::kAbsInd: return access_speed(bank0(w + 1));
    // The jump table lies in the program bank and wraps there: w = 0xFFFE with X = 4 ends on
    // offset 0x0003.
    case Final::kAbsXInd: return access_speed(pbank | ((w + x + 1) & 0xFFFF));
  }
  // Each enumerator returns above, so this is reached only if the switch is given a value outside
  // the enum.
  return 6;
}
