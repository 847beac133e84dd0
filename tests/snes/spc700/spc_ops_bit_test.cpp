// Bit instructions: SET1 and CLR1 on dp.b, TSET1 and TCLR1 on !abs, and the
// carry operations on m.b (13-bit address, bit number in the top 3 bits).
#include <gtest/gtest.h>

#include "spc_cases.h"

namespace spctest {
namespace {

// $0123 bit 5: $0123 | 5 << 13 = $A123.
const std::vector<uint8_t> kBit5At0123 = {0x23, 0xA1};

// Puts the opcode in front of a memory-bit operand, low byte first. Exactly two operand bytes are
// read, so the vector must hold at least two.
std::vector<uint8_t> withOperand(uint8_t op, const std::vector<uint8_t> &operand) {
  return {op, operand[0], operand[1]};
}

}  // namespace

// Expected PC is $0200 plus the instruction's length: $0202 for the two-byte dp.b forms, $0203 for
// the three-byte absolute and m.b forms.
std::vector<OpCase> bitCases() {
  std::vector<OpCase> out;
  // SET1 dp.b (opcode b x 32 + 2) and CLR1 dp.b (b x 32 + $12).
  for (uint8_t bit = 0; bit < 8; bit++) {
    OpCase set;
    set.name = "SET1 dp." + std::to_string(bit);
    set.code = {(uint8_t)(bit << 5 | 0x02), 0x40};
    // N and Z go in set ($82) and are expected back unchanged, although SET1 writes a nonzero
    // value and CLR1 a value of either sign.
    set.in = {0, 5, 3, 0xEF, 0x82, 0};
    set.mem_in = {{0x40, 0x00}};
    set.out = {0, 5, 3, 0xEF, 0x82, 0x0202};
    set.mem_out = {{0x40, (uint8_t)(1 << bit)}};
    out.push_back(set);
    // The copy keeps the registers, PSW and expected PC of the SET1 case, which hold for CLR1 too
    // because both are two bytes long and leave the flags alone.
    OpCase clr = set;
    clr.name = "CLR1 dp." + std::to_string(bit);
    clr.code = {(uint8_t)(bit << 5 | 0x12), 0x40};
    clr.mem_in = {{0x40, 0xFF}};
    // The complement is computed as an int, so the cast cuts it back to a byte. For bit 3 the
    // opcode is $72 and $FF becomes $F7.
    clr.mem_out = {{0x40, (uint8_t)~(1 << bit)}};
    out.push_back(clr);
  }
  // These eight opcodes lie $20 apart and all take the same two-byte m.b operand. The names ending
  // in n are the /m.b forms, which use the inverse of the memory bit.
  const uint8_t or1 = 0x0A, or1n = 0x2A, and1 = 0x4A, and1n = 0x6A, eor1 = 0x8A, mov1c = 0xAA, mov1m = 0xCA,
                not1 = 0xEA;
  // Rows hold name, code, registers and memory before, then registers and memory after; the last
  // list is empty where memory keeps its value. In the first TSET1 row $0F - $F0 = $1F, so N and Z
  // both clear, while memory becomes $0F | $F0 = $FF. In the negative TCLR1 row $01 - $03 = $FE
  // sets N. For the carry rows $20 has only bit 5 set and $DF has only bit 5 clear, so testing a
  // neighbouring bit gives the wrong carry.
  const std::vector<OpCase> more = {
      // TSET1 / TCLR1: N and Z from A - m (m before the change)
      {"TSET1 !abs", {0x0E, 0x34, 0x12}, {0x0F, 5, 3, 0xEF, 0x82, 0}, {{0x1234, 0xF0}}, {0x0F, 5, 3, 0xEF, 0x00, 0x0203}, {{0x1234, 0xFF}}},
      {"TSET1 !abs equal", {0x0E, 0x34, 0x12}, {0x80, 5, 3, 0xEF, 0x00, 0}, {{0x1234, 0x80}}, {0x80, 5, 3, 0xEF, 0x02, 0x0203}, {}},
      {"TCLR1 !abs", {0x4E, 0x34, 0x12}, {0x0F, 5, 3, 0xEF, 0x82, 0}, {{0x1234, 0xFF}}, {0x0F, 5, 3, 0xEF, 0x00, 0x0203}, {{0x1234, 0xF0}}},
      {"TCLR1 !abs negative", {0x4E, 0x34, 0x12}, {0x01, 5, 3, 0xEF, 0x00, 0}, {{0x1234, 0x03}}, {0x01, 5, 3, 0xEF, 0x80, 0x0203}, {{0x1234, 0x02}}},
      // Carry with a memory bit
      {"OR1 C,m.b bit set", withOperand(or1, kBit5At0123), {0, 5, 3, 0xEF, 0x00, 0}, {{0x123, 0x20}}, {0, 5, 3, 0xEF, 0x01, 0x0203}, {}},
      {"OR1 C,m.b bit clear", withOperand(or1, kBit5At0123), {0, 5, 3, 0xEF, 0x00, 0}, {{0x123, 0xDF}}, {0, 5, 3, 0xEF, 0x00, 0x0203}, {}},
      {"OR1 C,/m.b bit set", withOperand(or1n, kBit5At0123), {0, 5, 3, 0xEF, 0x00, 0}, {{0x123, 0x20}}, {0, 5, 3, 0xEF, 0x00, 0x0203}, {}},
      {"OR1 C,/m.b bit clear", withOperand(or1n, kBit5At0123), {0, 5, 3, 0xEF, 0x00, 0}, {{0x123, 0xDF}}, {0, 5, 3, 0xEF, 0x01, 0x0203}, {}},
      {"AND1 C,m.b bit set", withOperand(and1, kBit5At0123), {0, 5, 3, 0xEF, 0x01, 0}, {{0x123, 0x20}}, {0, 5, 3, 0xEF, 0x01, 0x0203}, {}},
      {"AND1 C,m.b bit clear", withOperand(and1, kBit5At0123), {0, 5, 3, 0xEF, 0x01, 0}, {{0x123, 0xDF}}, {0, 5, 3, 0xEF, 0x00, 0x0203}, {}},
      {"AND1 C,/m.b bit set", withOperand(and1n, kBit5At0123), {0, 5, 3, 0xEF, 0x01, 0}, {{0x123, 0x20}}, {0, 5, 3, 0xEF, 0x00, 0x0203}, {}},
      {"AND1 C,/m.b bit clear", withOperand(and1n, kBit5At0123), {0, 5, 3, 0xEF, 0x01, 0}, {{0x123, 0xDF}}, {0, 5, 3, 0xEF, 0x01, 0x0203}, {}},
      {"EOR1 C,m.b set with C", withOperand(eor1, kBit5At0123), {0, 5, 3, 0xEF, 0x01, 0}, {{0x123, 0x20}}, {0, 5, 3, 0xEF, 0x00, 0x0203}, {}},
      {"EOR1 C,m.b set without C", withOperand(eor1, kBit5At0123), {0, 5, 3, 0xEF, 0x00, 0}, {{0x123, 0x20}}, {0, 5, 3, 0xEF, 0x01, 0x0203}, {}},
      {"MOV1 C,m.b set", withOperand(mov1c, kBit5At0123), {0, 5, 3, 0xEF, 0x00, 0}, {{0x123, 0x20}}, {0, 5, 3, 0xEF, 0x01, 0x0203}, {}},
      {"MOV1 C,m.b clear", withOperand(mov1c, kBit5At0123), {0, 5, 3, 0xEF, 0x01, 0}, {{0x123, 0xDF}}, {0, 5, 3, 0xEF, 0x00, 0x0203}, {}},
      {"MOV1 m.b,C set", withOperand(mov1m, kBit5At0123), {0, 5, 3, 0xEF, 0x01, 0}, {{0x123, 0x00}}, {0, 5, 3, 0xEF, 0x01, 0x0203}, {{0x123, 0x20}}},
      {"MOV1 m.b,C clear", withOperand(mov1m, kBit5At0123), {0, 5, 3, 0xEF, 0x00, 0}, {{0x123, 0xFF}}, {0, 5, 3, 0xEF, 0x00, 0x0203}, {{0x123, 0xDF}}},
      {"NOT1 m.b set", withOperand(not1, kBit5At0123), {0, 5, 3, 0xEF, 0x00, 0}, {{0x123, 0x21}}, {0, 5, 3, 0xEF, 0x00, 0x0203}, {{0x123, 0x01}}},
      {"NOT1 m.b clear", withOperand(not1, kBit5At0123), {0, 5, 3, 0xEF, 0x01, 0}, {{0x123, 0x00}}, {0, 5, 3, 0xEF, 0x01, 0x0203}, {{0x123, 0x20}}},
      {"NOT1 highest address, bit 7", {not1, 0xFF, 0xFF}, {0, 5, 3, 0xEF, 0x00, 0}, {{0x1FFF, 0x01}}, {0, 5, 3, 0xEF, 0x00, 0x0203}, {{0x1FFF, 0x81}}},
      {"MOV1 C,m.b bit 0", {mov1c, 0x23, 0x01}, {0, 5, 3, 0xEF, 0x00, 0}, {{0x123, 0x01}}, {0, 5, 3, 0xEF, 0x01, 0x0203}, {}},
  };
  out.insert(out.end(), more.begin(), more.end());
  return out;
}

TEST(SpcOps, BitInstructions) { runCases(bitCases()); }

}  // namespace spctest
