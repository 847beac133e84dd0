// Implied, stack, transfer, flag and flow opcodes: one table row per case with
// the machine state before, the state expected after (worked out by hand from
// the 65816's published behaviour) and the cycle count.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "interp_harness.h"
#include "interp_tables.h"

using namespace interptest;

namespace {

using Setup = std::function<void(Interp816Cpu &, FlatBus &)>;
using Check = std::function<void(const Interp816Cpu &, const FlatBus &)>;

// One opcode case. The test pokes the code, applies setup over make_cpu's defaults, runs a single
// interpreter step and passes the result to check, so the expectations describe exactly one step
// even for opcodes that repeat.
struct Row {
  const char *name;
  // Must not be empty, because impliedOpcodes takes code[0] as the opcode.
  std::vector<uint8_t> code;  // at $01:9000
  Setup setup;
  Check check;
  int cycles;
};

// Shorthands for the set-ups.
Setup native(uint8_t m, uint8_t xf, Setup more = nullptr) {
  // Captures by value because the lambda is stored in a row and runs after this function has
  // returned. The widths are set before more runs, so a case can still override them.
  return [=](Interp816Cpu &c, FlatBus &b) {
    c.M = m;
    c.Xf = xf;
    if (more) more(c, b);
  };
}
Setup emulation(Setup more = nullptr) {
  // Sets the mode directly instead of executing XCE, so it has to establish what emulation mode
  // implies: 8-bit widths and a stack in page 1. Stack cases built on it count from 0x01F0 instead
  // of 0x1FF0.
  return [=](Interp816Cpu &c, FlatBus &b) {
    c.E = 1;
    c.M = c.Xf = 1;
    c.S = 0x01F0;
    if (more) more(c, b);
  };
}

// These lambda heads capture nothing, so a body can use only c, b and constants. The const
// parameters keep a check from altering the state it inspects.
#define CK [](const Interp816Cpu &c, const FlatBus &b)
#define ST [](Interp816Cpu & c, FlatBus & b)

// Builds the table afresh on each call. Both the test and impliedOpcodes walk it, so a new row
// also adds its opcode to the reported list.
std::vector<Row> rows() {
  std::vector<Row> r;
  // ---- flags
  r.push_back({"CLC", {0x18}, native(1, 1, ST { c.C = 1; }), CK { EXPECT_EQ(c.C, 0); }, 2});
  r.push_back({"SEC", {0x38}, native(1, 1), CK { EXPECT_EQ(c.C, 1); }, 2});
  r.push_back({"CLI", {0x58}, native(1, 1, ST { c.I = 1; }), CK { EXPECT_EQ(c.I, 0); }, 2});
  r.push_back({"SEI", {0x78}, native(1, 1), CK { EXPECT_EQ(c.I, 1); }, 2});
  r.push_back({"CLD", {0xD8}, native(1, 1, ST { c.Dflag = 1; }), CK { EXPECT_EQ(c.Dflag, 0); }, 2});
  r.push_back({"SED", {0xF8}, native(1, 1), CK { EXPECT_EQ(c.Dflag, 1); }, 2});
  r.push_back({"CLV", {0xB8}, native(1, 1, ST { c.V = 1; }), CK { EXPECT_EQ(c.V, 0); }, 2});
  r.push_back({"NOP", {0xEA}, native(0, 0, ST { c.A = 0x1234; }),
               CK {
                 EXPECT_EQ(c.A, 0x1234);
                 EXPECT_EQ(c.PC, 0x9001);
               },
               2});
  // The operand 0x99 has no effect but is still skipped, which puts PC at 0x9002.
  r.push_back({"WDM", {0x42, 0x99}, native(1, 1), CK { EXPECT_EQ(c.PC, 0x9002); }, 2});
  // The mask 0x30 selects only the two width bits, so the carry set beforehand has to survive.
  r.push_back({"REP #$30", {0xC2, 0x30}, native(1, 1, ST { c.C = 1; }),
               CK {
                 EXPECT_EQ(c.M, 0);
                 EXPECT_EQ(c.Xf, 0);
                 EXPECT_EQ(c.C, 1);
                 EXPECT_EQ(c.PC, 0x9002);
               },
               3});
  // The mask names carry as well as M and X. Carry clearing proves the operand was applied, while
  // emulation mode holds the widths at 1.
  r.push_back({"REP #$31 in emulation mode keeps M and X", {0xC2, 0x31}, emulation(ST { c.C = 1; }),
               CK {
                 EXPECT_EQ(c.M, 1);
                 EXPECT_EQ(c.Xf, 1);
                 EXPECT_EQ(c.C, 0);
               },
               3});
  // Narrowing the index registers discards their high bytes: 0x1234 becomes 0x0034. A is outside
  // the mask and keeps all 16 bits.
  r.push_back({"SEP #$10 truncates X and Y", {0xE2, 0x10},
               native(0, 0, ST {
                 c.X = 0x1234;
                 c.Y = 0xFF56;
                 c.A = 0xABCD;
               }),
               CK {
                 EXPECT_EQ(c.Xf, 1);
                 EXPECT_EQ(c.X, 0x0034);
                 EXPECT_EQ(c.Y, 0x0056);
                 EXPECT_EQ(c.A, 0xABCD);
               },
               3});
  // Unlike X and Y, the accumulator keeps its high byte when it narrows, so B still holds 0xAB.
  r.push_back({"SEP #$20 keeps B", {0xE2, 0x20}, native(0, 0, ST { c.A = 0xABCD; }),
               CK {
                 EXPECT_EQ(c.M, 1);
                 EXPECT_EQ(c.A, 0xABCD);
               },
               3});
  // XCE swaps C and E: carry 1 enters emulation and the old E of 0 lands in C. Entry also forces
  // both widths to 8 bits, truncates X and Y, and moves the stack into page 1, turning 0x1FF0 into
  // 0x01F0.
  r.push_back({"XCE to emulation", {0xFB},
               native(0, 0, ST {
                 c.C = 1;
                 c.S = 0x1FF0;
                 c.X = 0x1234;
                 c.Y = 0x5678;
               }),
               CK {
                 EXPECT_EQ(c.E, 1);
                 EXPECT_EQ(c.C, 0);
                 EXPECT_EQ(c.M, 1);
                 EXPECT_EQ(c.Xf, 1);
                 EXPECT_EQ(c.S, 0x01F0);
                 EXPECT_EQ(c.X, 0x0034);
                 EXPECT_EQ(c.Y, 0x0078);
               },
               2});
  // Leaving emulation widens nothing. M and Xf stay 1 until something clears them, and S stays
  // where it was.
  r.push_back({"XCE to native", {0xFB}, emulation(ST { c.C = 0; }),
               CK {
                 EXPECT_EQ(c.E, 0);
                 EXPECT_EQ(c.C, 1);
                 EXPECT_EQ(c.M, 1);
                 EXPECT_EQ(c.Xf, 1);
                 EXPECT_EQ(c.S, 0x01F0);
               },
               2});

  // ---- transfers
  r.push_back({"TAX x8", {0xAA}, native(0, 1, ST { c.A = 0x1280; }),
               CK {
                 EXPECT_EQ(c.X, 0x0080);
                 EXPECT_EQ(c.N, 1);
               },
               2});
  // The destination's width decides the size, so all 16 bits move although M is 1. N comes from
  // bit 15 of 0x1280 and is 0; bit 7 of the low byte would have given 1.
  r.push_back({"TAX x16 from m8 copies B too", {0xAA}, native(1, 0, ST { c.A = 0x1280; }),
               CK {
                 EXPECT_EQ(c.X, 0x1280);
                 EXPECT_EQ(c.N, 0);
               },
               2});
  r.push_back({"TAY x16", {0xA8}, native(0, 0, ST { c.A = 0x0000; }),
               CK {
                 EXPECT_EQ(c.Y, 0);
                 EXPECT_EQ(c.Z, 1);
               },
               2});
  r.push_back({"TXY", {0x9B}, native(1, 0, ST { c.X = 0x8001; }),
               CK {
                 EXPECT_EQ(c.Y, 0x8001);
                 EXPECT_EQ(c.N, 1);
               },
               2});
  r.push_back({"TYX x8", {0xBB}, native(1, 1, ST { c.Y = 0x0000; }),
               CK {
                 EXPECT_EQ(c.X, 0);
                 EXPECT_EQ(c.Z, 1);
               },
               2});
  // Only the low byte of S fits, and N follows bit 7 of 0xF0. The 16-bit row after it takes N from
  // bit 15 of 0x1FF0, which is clear.
  r.push_back({"TSX x8", {0xBA}, native(1, 1, ST { c.S = 0x1FF0; }),
               CK {
                 EXPECT_EQ(c.X, 0x00F0);
                 EXPECT_EQ(c.N, 1);
               },
               2});
  r.push_back({"TSX x16", {0xBA}, native(1, 0, ST { c.S = 0x1FF0; }),
               CK {
                 EXPECT_EQ(c.X, 0x1FF0);
                 EXPECT_EQ(c.N, 0);
               },
               2});
  // Only the low byte 0x00 of X is stored, so B stays 0xAB. Z looks at that byte alone, not at the
  // 0x1200 in X.
  r.push_back({"TXA m8", {0x8A},
               native(1, 0, ST {
                 c.A = 0xAB00;
                 c.X = 0x1200;
               }),
               CK {
                 EXPECT_EQ(c.A, 0xAB00);
                 EXPECT_EQ(c.Z, 1);
               },
               2});
  // The 8-bit Y is zero-extended into a 16-bit A, overwriting the old 0xAB. N is bit 15 of 0x0080,
  // hence 0.
  r.push_back({"TYA m16 x8", {0x98},
               native(0, 1, ST {
                 c.A = 0xAB00;
                 c.Y = 0x0080;
               }),
               CK {
                 EXPECT_EQ(c.A, 0x0080);
                 EXPECT_EQ(c.N, 0);
               },
               2});
  // TXS affects no flags: the preset Z must survive a nonzero value.
  r.push_back({"TXS native", {0x9A},
               native(1, 0, ST {
                 c.X = 0x1234;
                 c.Z = 1;
               }),
               CK {
                 EXPECT_EQ(c.S, 0x1234);
                 EXPECT_EQ(c.Z, 1);
               },
               2});
  // The stack's high byte is fixed at 0x01 here, and X supplies only the 0xFF.
  r.push_back({"TXS emulation keeps page 1", {0x9A}, emulation(ST { c.X = 0x00FF; }),
               CK { EXPECT_EQ(c.S, 0x01FF); }, 2});
  // In native mode this transfer and the three after it move 16 bits even with M at 1. Where flags
  // change, they follow the whole word, as with N from bit 15 of 0x8000 in TSC.
  r.push_back({"TCS", {0x1B}, native(1, 1, ST { c.A = 0x0FFF; }), CK { EXPECT_EQ(c.S, 0x0FFF); }, 2});
  r.push_back({"TSC", {0x3B}, native(1, 1, ST { c.S = 0x8000; }),
               CK {
                 EXPECT_EQ(c.A, 0x8000);
                 EXPECT_EQ(c.N, 1);
               },
               2});
  r.push_back({"TCD", {0x5B}, native(1, 1, ST { c.A = 0x0000; c.D = 0x1234; }),
               CK {
                 EXPECT_EQ(c.D, 0);
                 EXPECT_EQ(c.Z, 1);
               },
               2});
  r.push_back({"TDC", {0x7B}, native(1, 1, ST { c.D = 0x8100; }),
               CK {
                 EXPECT_EQ(c.A, 0x8100);
                 EXPECT_EQ(c.N, 1);
                 EXPECT_EQ(c.Z, 0);
               },
               2});
  // N and Z describe the new low byte, not the word. After the swap that byte is 0x12, so N is 0
  // although bit 15 of 0xF012 is set.
  r.push_back({"XBA", {0xEB}, native(0, 0, ST { c.A = 0x12F0; }),
               CK {
                 EXPECT_EQ(c.A, 0xF012);
                 EXPECT_EQ(c.N, 0);
                 EXPECT_EQ(c.Z, 0);
               },
               3});
  // The swap gives 0x8000, whose low byte is 0x00: Z is 1 even though A as a whole is nonzero.
  r.push_back({"XBA zero low", {0xEB}, native(1, 1, ST { c.A = 0x0080; }),
               CK {
                 EXPECT_EQ(c.A, 0x8000);
                 EXPECT_EQ(c.Z, 1);
                 EXPECT_EQ(c.N, 0);
               },
               3});
  // An 8-bit increment must not carry into the high byte, so 0x00FF becomes 0. The 16-bit INY row
  // starts from the same value and does carry, to 0x0100.
  r.push_back({"INX x8 wraps", {0xE8}, native(1, 1, ST { c.X = 0x00FF; }),
               CK {
                 EXPECT_EQ(c.X, 0);
                 EXPECT_EQ(c.Z, 1);
               },
               2});
  r.push_back({"INY x16", {0xC8}, native(1, 0, ST { c.Y = 0x00FF; }),
               CK {
                 EXPECT_EQ(c.Y, 0x0100);
                 EXPECT_EQ(c.Z, 0);
               },
               2});
  // Decrementing zero wraps within the index width: 0x00FF here, 0xFFFF in the 16-bit DEY row.
  r.push_back({"DEX x8", {0xCA}, native(1, 1, ST { c.X = 0; }),
               CK {
                 EXPECT_EQ(c.X, 0x00FF);
                 EXPECT_EQ(c.N, 1);
               },
               2});
  r.push_back({"DEY x16", {0x88}, native(1, 0, ST { c.Y = 0; }),
               CK {
                 EXPECT_EQ(c.Y, 0xFFFF);
                 EXPECT_EQ(c.N, 1);
               },
               2});

  // ---- stack
  r.push_back({"PHA m8", {0x48}, native(1, 1, ST { c.A = 0x1234; }),
               CK {
                 EXPECT_EQ(b.peek(0x1FF0), 0x34);
                 EXPECT_EQ(c.S, 0x1FEF);
               },
               3});
  // The high byte is pushed first, which leaves the word little-endian in memory. That is why
  // later checks can read a pushed word with peek16(0x1FEF).
  r.push_back({"PHA m16", {0x48}, native(0, 1, ST { c.A = 0x1234; }),
               CK {
                 EXPECT_EQ(b.peek(0x1FF0), 0x12);
                 EXPECT_EQ(b.peek(0x1FEF), 0x34);
                 EXPECT_EQ(c.S, 0x1FEE);
               },
               4});
  // A pull raises S before reading, so the data sits at 0x1FF1, one above the starting S. Only the
  // low byte of A is replaced: 0x1234 becomes 0x1280.
  r.push_back({"PLA m8 keeps B", {0x68},
               native(1, 1, ST {
                 c.A = 0x1234;
                 b.poke(0x1FF1, 0x80);
               }),
               CK {
                 EXPECT_EQ(c.A, 0x1280);
                 EXPECT_EQ(c.N, 1);
                 EXPECT_EQ(c.S, 0x1FF1);
               },
               4});
  // Both bytes of A are replaced and Z covers the full word. S rises by two, to 0x1FF2.
  r.push_back({"PLA m16", {0x68},
               native(0, 1, ST {
                 c.A = 0x1234;
                 b.poke16(0x1FF1, 0x0000);
               }),
               CK {
                 EXPECT_EQ(c.A, 0);
                 EXPECT_EQ(c.Z, 1);
                 EXPECT_EQ(c.S, 0x1FF2);
               },
               5});
  r.push_back({"PHX x16", {0xDA}, native(1, 0, ST { c.X = 0xBEEF; }),
               CK {
                 EXPECT_EQ(b.peek16(0x1FEF), 0xBEEF);
                 EXPECT_EQ(c.S, 0x1FEE);
               },
               4});
  r.push_back({"PHY x8", {0x5A}, native(1, 1, ST { c.Y = 0x0042; }),
               CK {
                 EXPECT_EQ(b.peek(0x1FF0), 0x42);
                 EXPECT_EQ(c.S, 0x1FEF);
               },
               3});
  r.push_back({"PLX x8 zero-extends", {0xFA}, native(1, 1, ST { b.poke(0x1FF1, 0xFE); }),
               CK {
                 EXPECT_EQ(c.X, 0x00FE);
                 EXPECT_EQ(c.N, 1);
               },
               4});
  r.push_back({"PLY x16", {0x7A}, native(1, 0, ST { b.poke16(0x1FF1, 0x7001); }),
               CK {
                 EXPECT_EQ(c.Y, 0x7001);
                 EXPECT_EQ(c.N, 0);
                 EXPECT_EQ(c.S, 0x1FF2);
               },
               5});
  // The expected byte is N 0x80 + M 0x20 + X 0x10 + C 0x01 = 0xB1.
  r.push_back({"PHP", {0x08},
               native(1, 1, ST {
                 c.N = 1;
                 c.C = 1;
                 c.I = 0;
               }),
               CK { EXPECT_EQ(b.peek(0x1FF0), 0xB1); }, 3});
  // 0x4D is V 0x40 + D 0x08 + I 0x04 + C 0x01. M and X are clear in it, so this pull also widens
  // the registers, and X keeps its value with a zero high byte.
  r.push_back({"PLP native", {0x28},
               native(1, 1, ST {
                 c.X = 0x0012;
                 b.poke(0x1FF1, 0x4D);
               }),
               CK {
                 EXPECT_EQ(c.V, 1);
                 EXPECT_EQ(c.M, 0);
                 EXPECT_EQ(c.Xf, 0);
                 EXPECT_EQ(c.Dflag, 1);
                 EXPECT_EQ(c.I, 1);
                 EXPECT_EQ(c.C, 1);
                 EXPECT_EQ(c.N, 0);
                 EXPECT_EQ(c.Z, 0);
                 EXPECT_EQ(c.X, 0x0012);
               },
               4});
  // The pulled 0x00 asks for both width bits to clear, but emulation mode holds them at 1. The
  // pull still moves S by one.
  r.push_back({"PLP emulation cannot clear M or X", {0x28}, emulation(ST { b.poke(0x01F1, 0x00); }),
               CK {
                 EXPECT_EQ(c.M, 1);
                 EXPECT_EQ(c.Xf, 1);
                 EXPECT_EQ(c.S, 0x01F1);
               },
               4});
  r.push_back({"PHB", {0x8B}, native(1, 1, ST { c.DB = 0x7E; }), CK { EXPECT_EQ(b.peek(0x1FF0), 0x7E); }, 3});
  // The pushed 0x01 is the program bank that make_cpu sets.
  r.push_back({"PHK", {0x4B}, native(1, 1), CK { EXPECT_EQ(b.peek(0x1FF0), 0x01); }, 3});
  r.push_back({"PLB", {0xAB}, native(1, 1, ST { b.poke(0x1FF1, 0x80); }),
               CK {
                 EXPECT_EQ(c.DB, 0x80);
                 EXPECT_EQ(c.N, 1);
               },
               4});
  r.push_back({"PHD", {0x0B}, native(1, 1, ST { c.D = 0x1234; }),
               CK {
                 EXPECT_EQ(b.peek(0x1FF0), 0x12);
                 EXPECT_EQ(b.peek(0x1FEF), 0x34);
               },
               4});
  r.push_back({"PLD", {0x2B}, native(1, 1, ST { b.poke16(0x1FF1, 0x8000); }),
               CK {
                 EXPECT_EQ(c.D, 0x8000);
                 EXPECT_EQ(c.N, 1);
               },
               5});
  r.push_back({"PEA", {0xF4, 0x34, 0x12}, native(1, 1, ST { c.Y = 0x55; }),
               CK {
                 EXPECT_EQ(b.peek16(0x1FEF), 0x1234);
                 EXPECT_EQ(c.S, 0x1FEE);
                 EXPECT_EQ(c.Y, 0x55);
                 EXPECT_EQ(c.PC, 0x9003);
               },
               5});
  // Pins an exception particular to this interpreter: the operand 0xC2AE also zeroes Y, whereas
  // PEA on a 65816 changes no index register. The push itself must stay normal.
  r.push_back({"PEA $C2AE clears Y", {0xF4, 0xAE, 0xC2}, native(1, 0, ST { c.Y = 0x1234; }),
               CK {
                 EXPECT_EQ(c.Y, 0);
                 EXPECT_EQ(b.peek16(0x1FEF), 0xC2AE);
               },
               5});
  // An operand one higher leaves Y alone, so the exception cannot be keyed on the high byte 0xC2.
  r.push_back({"PEA $C2AF keeps Y", {0xF4, 0xAF, 0xC2}, native(1, 0, ST { c.Y = 0x1234; }),
               CK { EXPECT_EQ(c.Y, 0x1234); }, 5});
  // PEI pushes the word stored at D + 0x30, not the address itself. D is 0 here, so the word is
  // read from 0x0030.
  r.push_back({"PEI", {0xD4, 0x30}, native(1, 1, ST { b.poke16(0x0030, 0xCAFE); }),
               CK {
                 EXPECT_EQ(b.peek16(0x1FEF), 0xCAFE);
                 EXPECT_EQ(c.PC, 0x9002);
               },
               6});
  // A nonzero low byte in D costs one more cycle, 7 against 6. The operand address becomes 0x0001
  // + 0x30 = 0x0031.
  r.push_back({"PEI D unaligned", {0xD4, 0x30},
               native(1, 1, ST {
                 c.D = 0x0001;
                 b.poke16(0x0031, 0xCAFE);
               }),
               CK { EXPECT_EQ(b.peek16(0x1FEF), 0xCAFE); }, 7});
  // The pushed value is relative to the next opcode: 0x9003 + 0x0010 = 0x9013. Nothing is read
  // from that address.
  r.push_back({"PER", {0x62, 0x10, 0x00}, native(1, 1), CK { EXPECT_EQ(b.peek16(0x1FEF), 0x9013); }, 6});

  // ---- branches (not taken: 2 cycles; taken: 3; offsets from the next opcode)
  struct Br {
    uint8_t op;
    const char *name;
    // Yields the address of the tested flag inside a given CPU, so a single setup lambda can
    // preset whichever flag the branch depends on.
    uint8_t *(*flag)(Interp816Cpu &);
    // Flag value that makes the branch jump: 0 for BPL, 1 for BMI.
    uint8_t take_when;
  };
  // Must be static: the setup lambdas below keep pointers into this array and run after rows() has
  // returned.
  static const Br brs[] = {
      {0x10, "BPL", [](Interp816Cpu &c) { return &c.N; }, 0}, {0x30, "BMI", [](Interp816Cpu &c) { return &c.N; }, 1},
      {0x50, "BVC", [](Interp816Cpu &c) { return &c.V; }, 0}, {0x70, "BVS", [](Interp816Cpu &c) { return &c.V; }, 1},
      {0x90, "BCC", [](Interp816Cpu &c) { return &c.C; }, 0}, {0xB0, "BCS", [](Interp816Cpu &c) { return &c.C; }, 1},
      {0xD0, "BNE", [](Interp816Cpu &c) { return &c.Z; }, 0}, {0xF0, "BEQ", [](Interp816Cpu &c) { return &c.Z; }, 1},
  };
  for (const Br &br : brs) {
    for (int take = 0; take < 2; take++) {
      const Br *p = &br;
      // For BPL, take_when is 0, so the taken case presets N to 0 and the other case presets it to
      // 1.
      uint8_t flag_val = take ? br.take_when : (uint8_t)!br.take_when;
      // The offset 0xF0 is -16, so a taken branch lands on 0x9002 - 0x10 = 0x8FF2. That is another
      // page, but the extra cycle for crossing applies only in emulation mode. Each arm is wrapped
      // in Check because two lambdas have different types and the conditional needs a common one.
      r.push_back({br.name, {br.op, 0xF0},
                   [p, flag_val](Interp816Cpu &c, FlatBus &) { *p->flag(c) = flag_val; },
                   take ? Check(CK { EXPECT_EQ(c.PC, 0x8FF2); }) : Check(CK { EXPECT_EQ(c.PC, 0x9002); }),
                   take ? 3 : 2});
    }
  }
  // Offset 0xFE is -2, and 0x9002 - 2 is the branch's own address.
  r.push_back({"BRA back onto itself", {0x80, 0xFE}, native(1, 1), CK { EXPECT_EQ(c.PC, 0x9000); }, 3});
  r.push_back({"BRL", {0x82, 0x00, 0x10}, native(1, 1),
               CK {
                 EXPECT_EQ(c.PC, 0xA003);
                 EXPECT_EQ(c.K, 1);
               },
               4});
  // 0x9003 + 0x7000 is 0x10003. The carry out of 16 bits is dropped instead of moving into K.
  r.push_back({"BRL wraps in the bank", {0x82, 0x00, 0x70}, native(1, 1),
               CK {
                 EXPECT_EQ(c.PC, 0x0003);
                 EXPECT_EQ(c.K, 1);
               },
               4});

  // ---- jumps, calls, returns
  r.push_back({"JMP abs", {0x4C, 0x34, 0x12}, native(1, 1),
               CK {
                 EXPECT_EQ(c.PC, 0x1234);
                 EXPECT_EQ(c.K, 1);
               },
               3});
  r.push_back({"JML long", {0x5C, 0x56, 0x34, 0x12}, native(1, 1),
               CK {
                 EXPECT_EQ(c.PC, 0x3456);
                 EXPECT_EQ(c.K, 0x12);
               },
               4});
  // The pointer comes from bank 0 although the code runs in bank 1. The decoy 0x1111 at the same
  // offset in bank 1 would show up in PC if the wrong bank were read.
  r.push_back({"JMP (abs) reads bank 0", {0x6C, 0x00, 0x20},
               native(1, 1, ST {
                 b.poke16(0x002000, 0x5678);
                 b.poke16(0x012000, 0x1111);
               }),
               CK {
                 EXPECT_EQ(c.PC, 0x5678);
                 EXPECT_EQ(c.K, 1);
               },
               5});
  r.push_back({"JML [abs]", {0xDC, 0x00, 0x20},
               native(1, 1, ST {
                 b.poke16(0x002000, 0x5678);
                 b.poke(0x002002, 0x7F);
               }),
               CK {
                 EXPECT_EQ(c.PC, 0x5678);
                 EXPECT_EQ(c.K, 0x7F);
               },
               6});
  // Here the pointer comes from the program bank, so the decoy sits in bank 0. X is added before
  // the fetch: 0x2000 + 0x10 = 0x2010.
  r.push_back({"JMP (abs,X) reads bank K", {0x7C, 0x00, 0x20},
               native(1, 1, ST {
                 c.X = 0x10;
                 b.poke16(0x012010, 0xABCD);
                 b.poke16(0x002010, 0x1111);
               }),
               CK { EXPECT_EQ(c.PC, 0xABCD); }, 6});
  // The pushed address is that of the last byte of the JSR, 0x9002, not the next opcode. RTS makes
  // up for it by adding one.
  r.push_back({"JSR abs", {0x20, 0x34, 0x12}, native(1, 1),
               CK {
                 EXPECT_EQ(c.PC, 0x1234);
                 EXPECT_EQ(b.peek(0x1FF0), 0x90);
                 EXPECT_EQ(b.peek(0x1FEF), 0x02);
                 EXPECT_EQ(c.S, 0x1FEE);
               },
               6});
  r.push_back({"JSR (abs,X)", {0xFC, 0x00, 0x20},
               native(1, 1, ST {
                 c.X = 0x10;
                 b.poke16(0x012010, 0xABCD);
               }),
               CK {
                 EXPECT_EQ(c.PC, 0xABCD);
                 EXPECT_EQ(b.peek16(0x1FEF), 0x9002);
                 EXPECT_EQ(c.S, 0x1FEE);
               },
               8});
  // The bank is pushed first, then the address of the last instruction byte, 0x9003. Three bytes
  // take S from 0x1FF0 to 0x1FED.
  r.push_back({"JSL", {0x22, 0x12, 0x34, 0x56}, native(1, 1),
               CK {
                 EXPECT_EQ(c.PC, 0x3412);
                 EXPECT_EQ(c.K, 0x56);
                 EXPECT_EQ(b.peek(0x1FF0), 0x01);
                 EXPECT_EQ(b.peek16(0x1FEE), 0x9003);
                 EXPECT_EQ(c.S, 0x1FED);
               },
               8});
  // Pulls 0x9002 and resumes one past it, matching what JSR pushes. RTL does the same and then
  // takes K from the byte above.
  r.push_back({"RTS", {0x60}, native(1, 1, ST { b.poke16(0x1FF1, 0x9002); }),
               CK {
                 EXPECT_EQ(c.PC, 0x9003);
                 EXPECT_EQ(c.K, 1);
                 EXPECT_EQ(c.S, 0x1FF2);
               },
               6});
  r.push_back({"RTL", {0x6B},
               native(1, 1, ST {
                 b.poke16(0x1FF1, 0x9002);
                 b.poke(0x1FF3, 0x05);
               }),
               CK {
                 EXPECT_EQ(c.PC, 0x9003);
                 EXPECT_EQ(c.K, 0x05);
                 EXPECT_EQ(c.S, 0x1FF3);
               },
               6});
  // Pulls status, then PC, then bank, and unlike RTS uses the PC without adding one. 0xC3 is N
  // 0x80 + V 0x40 + Z 0x02 + C 0x01, so both widths become 16-bit.
  r.push_back({"RTI native", {0x40},
               native(1, 1, ST {
                 b.poke(0x1FF1, 0xC3);
                 b.poke16(0x1FF2, 0x3456);
                 b.poke(0x1FF4, 0x02);
               }),
               CK {
                 EXPECT_EQ(c.PC, 0x3456);
                 EXPECT_EQ(c.K, 0x02);
                 EXPECT_EQ(c.N, 1);
                 EXPECT_EQ(c.V, 1);
                 EXPECT_EQ(c.M, 0);
                 EXPECT_EQ(c.Xf, 0);
                 EXPECT_EQ(c.Z, 1);
                 EXPECT_EQ(c.C, 1);
                 EXPECT_EQ(c.S, 0x1FF4);
               },
               7});
  // The frame is only three bytes, so S ends at 0x01F3. The 0x02 above it is a decoy that would
  // reach K if a bank were pulled. The status byte 0x03 has M and X clear, yet both stay 1.
  r.push_back({"RTI emulation pulls no bank", {0x40},
               emulation(ST {
                 b.poke(0x01F1, 0x03);
                 b.poke16(0x01F2, 0x3456);
                 b.poke(0x01F4, 0x02);
               }),
               CK {
                 EXPECT_EQ(c.PC, 0x3456);
                 EXPECT_EQ(c.K, 0x01);
                 EXPECT_EQ(c.M, 1);
                 EXPECT_EQ(c.Xf, 1);
                 EXPECT_EQ(c.S, 0x01F3);
               },
               6});
  r.push_back({"BRK native", {0x00, 0xEE},
               native(0, 0, ST {
                 c.Dflag = 1;
                 c.C = 1;
                 b.poke16(0x00FFE6, 0x8123);
               }),
               CK {
                 EXPECT_EQ(b.peek(0x1FF0), 0x01);
                 EXPECT_EQ(b.peek16(0x1FEE), 0x9002);
                 EXPECT_EQ(b.peek(0x1FED), 0x09);
                 EXPECT_EQ(c.S, 0x1FEC);
                 EXPECT_EQ(c.PC, 0x8123);
                 EXPECT_EQ(c.K, 0);
                 EXPECT_EQ(c.I, 1);
                 EXPECT_EQ(c.Dflag, 0);
               },
               8});
  // No bank is pushed, so S ends three lower, at 0x01ED. In the pushed 0x30, bit 4 is the break
  // flag in this mode, not an index width. The native vector holds 0x1111 to expose a read from
  // the wrong place.
  r.push_back({"BRK emulation", {0x00, 0xEE},
               emulation(ST {
                 c.I = 0;
                 b.poke16(0x00FFFE, 0x8456);
                 b.poke16(0x00FFE6, 0x1111);
               }),
               CK {
                 EXPECT_EQ(b.peek16(0x01EF), 0x9002);
                 EXPECT_EQ(b.peek(0x01EE), 0x30);
                 EXPECT_EQ(c.S, 0x01ED);
                 EXPECT_EQ(c.PC, 0x8456);
                 EXPECT_EQ(c.K, 0);
                 EXPECT_EQ(c.I, 1);
               },
               7});
  r.push_back({"COP native", {0x02, 0x01},
               native(1, 1, ST { b.poke16(0x00FFE4, 0x8777); }),
               CK {
                 EXPECT_EQ(b.peek(0x1FF0), 0x01);
                 EXPECT_EQ(b.peek16(0x1FEE), 0x9002);
                 EXPECT_EQ(b.peek(0x1FED), 0x30);
                 EXPECT_EQ(c.PC, 0x8777);
                 EXPECT_EQ(c.K, 0);
               },
               8});
  // Emulation mode uses its own COP vector at 0xFFF4; the native one at 0xFFE4 is loaded with a
  // decoy.
  r.push_back({"COP emulation", {0x02, 0x01},
               emulation(ST {
                 b.poke16(0x00FFF4, 0x8888);
                 b.poke16(0x00FFE4, 0x1111);
               }),
               CK {
                 EXPECT_EQ(b.peek16(0x01EF), 0x9002);
                 EXPECT_EQ(c.S, 0x01ED);
                 EXPECT_EQ(c.PC, 0x8888);
               },
               7});
  r.push_back({"WAI", {0xCB}, native(1, 1),
               CK {
                 EXPECT_EQ(c.waiting, 1);
                 EXPECT_EQ(c.PC, 0x9001);
               },
               3});
  // run_until_stop ends its loop on this same stopped field.
  r.push_back({"STP", {0xDB}, native(1, 1), CK { EXPECT_EQ(c.stopped, 1); }, 3});
  // The destination bank 0x7E precedes the source bank 0x7D in the code. A holds the count minus
  // one, so 0 moves one byte and ends at 0xFFFF, which lets PC move on to 0x9003. DB is left at
  // the destination bank.
  r.push_back({"MVN with A = 0 moves one byte", {0x54, 0x7E, 0x7D},
               native(0, 0, ST {
                 c.A = 0;
                 c.X = 0x1000;
                 c.Y = 0x2000;
                 b.poke(0x7D1000, 0x5A);
               }),
               CK {
                 EXPECT_EQ(b.peek(0x7E2000), 0x5A);
                 EXPECT_EQ(c.A, 0xFFFF);
                 EXPECT_EQ(c.X, 0x1001);
                 EXPECT_EQ(c.Y, 0x2001);
                 EXPECT_EQ(c.DB, 0x7E);
                 EXPECT_EQ(c.PC, 0x9003);
               },
               7});
  // One step moves one byte. A goes from 2 to 1, so PC stays on the opcode and the next step
  // continues the move, at 7 cycles per byte.
  r.push_back({"MVN repeats while A runs", {0x54, 0x7E, 0x7D},
               native(1, 1, ST {
                 c.A = 2;
                 c.X = 0x00FF;
                 c.Y = 0x0010;
                 b.poke(0x7D00FF, 0x11);
               }),
               CK {
                 EXPECT_EQ(b.peek(0x7E0010), 0x11);
                 EXPECT_EQ(c.A, 1);
                 EXPECT_EQ(c.X, 0x0000);  // 8-bit index: high byte cleared after the step
                 EXPECT_EQ(c.Y, 0x0011);
                 EXPECT_EQ(c.PC, 0x9000);
               },
               7});
  // MVP walks downward, and Y wraps from 0x0000 to 0xFFFF. A reaches 0, not 0xFFFF, so one byte is
  // still to come and PC does not advance.
  r.push_back({"MVP", {0x44, 0x7E, 0x7D},
               native(0, 0, ST {
                 c.A = 1;
                 c.X = 0x1000;
                 c.Y = 0x0000;
                 b.poke(0x7D1000, 0x77);
               }),
               CK {
                 EXPECT_EQ(b.peek(0x7E0000), 0x77);
                 EXPECT_EQ(c.A, 0);
                 EXPECT_EQ(c.X, 0x0FFF);
                 EXPECT_EQ(c.Y, 0xFFFF);
                 EXPECT_EQ(c.PC, 0x9000);
               },
               7});
  return r;
}

}  // namespace

// Gives the distinct opcodes of the table in ascending order; the set folds repeats such as the
// two REP rows. The rows are built but none of their setups or checks run.
std::vector<uint8_t> interptest::impliedOpcodes() {
  std::set<uint8_t> ops;
  for (const Row &row : rows()) ops.insert(row.code[0]);
  return std::vector<uint8_t>(ops.begin(), ops.end());
}

// Runs each row first with the byte callbacks alone and then with the word callbacks installed.
// Both passes share one set of expectations, so a fast path may change neither the resulting state
// nor the cycle count.
TEST(InterpImpliedOpcodes, TableRows) {
  for (const Row &row : rows()) {
    for (int fast = 0; fast < 2; fast++) {
      // The cycle expectations below are shared by all rows, so a failure needs the row name and
      // pass to be traceable.
      SCOPED_TRACE(std::string(row.name) + (fast ? " (fast paths)" : ""));
      // Memory and CPU are new for each pass; otherwise bytes stored by the first pass could hide
      // a missing write in the second.
      FlatBus bus;
      Interp816Cpu cpu = make_cpu(&bus, fast != 0);
      uint32_t at = 0x019000;
      for (uint8_t byte : row.code) bus.poke(at++, byte);
      // Runs after the code is in place and before the step. The test for emptiness matters
      // because calling an empty std::function throws.
      if (row.setup) row.setup(cpu, bus);
      int cycles = interp816_runOpcode(&cpu);
      row.check(cpu, bus);
      EXPECT_EQ(cycles, row.cycles);
      // The record starts with zero cycles, so after one step its running total must equal the
      // returned count.
      EXPECT_EQ(cpu.cycles, row.cycles);
    }
  }
}
