// Branches (taken ones cost 2 more), jumps, calls, TCALL vectors, PCALL,
// returns, BRK and RETI.
#include <gtest/gtest.h>

#include "spc_cases.h"

namespace spctest {
namespace {

// One flag-testing branch with two whole PSW values, one that makes it branch and one that lets it
// fall through.
struct CondBranch {
  const char *name;
  uint8_t op;
  uint8_t psw_taken;
  uint8_t psw_not_taken;
};

// The two PSW values of a row differ in a single flag: N is $80, V $40, Z $02 and C $01. All other
// flags stay clear, so a branch that tests the wrong flag fails one of its two cases.
const CondBranch kCondBranches[] = {
    {"BPL", 0x10, 0x00, 0x80}, {"BMI", 0x30, 0x80, 0x00}, {"BVC", 0x50, 0x00, 0x40}, {"BVS", 0x70, 0x40, 0x00},
    {"BCC", 0x90, 0x00, 0x01}, {"BCS", 0xB0, 0x01, 0x00}, {"BNE", 0xD0, 0x00, 0x02}, {"BEQ", 0xF0, 0x02, 0x00},
};

std::vector<OpCase> conditionalBranchCases() {
  std::vector<OpCase> out;
  // Offsets are signed and counted from the next instruction ($0202).
  const struct {
    uint8_t rel;
    // The target is $0202 plus the sign-extended offset: $7F gives $0281, and $80 is -128 and
    // gives $0182.
    uint16_t target;
  } kOffsets[] = {{0x10, 0x0212}, {0xFE, 0x0200}, {0x7F, 0x0281}, {0x80, 0x0182}};
  int k = 0;
  for (const CondBranch &b : kCondBranches) {
    // Eight branches share four offsets in rotation, so each offset is used twice: BPL and BCC get
    // $10, BMI and BCS get $FE.
    const auto off = kOffsets[k++ % 4];
    OpCase taken;
    taken.name = std::string(b.name) + " taken";
    taken.code = {b.op, off.rel};
    taken.in = {0, 5, 3, 0xEF, b.psw_taken, 0};
    taken.out = {0, 5, 3, 0xEF, b.psw_taken, off.target};
    // Marks the case as a branch that is taken, which costs 2 cycles more than the table's figure.
    taken.taken = true;
    out.push_back(taken);
    OpCase not_taken = taken;
    not_taken.name = std::string(b.name) + " not taken";
    // Input and expected PSW change together because a branch only reads the flags.
    not_taken.in.psw = not_taken.out.psw = b.psw_not_taken;
    not_taken.out.pc = 0x0202;
    not_taken.taken = false;
    out.push_back(not_taken);
  }
  // BBS dp.b / BBC dp.b (bit b = opcode >> 5): with only bit b set, BBS
  // branches and BBC falls through; with every other bit set, the reverse.
  for (uint8_t bit = 0; bit < 8; bit++) {
    for (int bbc = 0; bbc < 2; bbc++) {
      for (int set = 0; set < 2; set++) {
        OpCase c;
        // For bit 5 this gives $A3 for BBS and $B3 for BBC.
        const uint8_t op = (uint8_t)(bit << 5 | (bbc ? 0x13 : 0x03));
        c.name = std::string(bbc ? "BBC" : "BBS") + " bit " + std::to_string(bit) + (set ? " set" : " clear");
        c.code = {op, 0x40, 0x05};
        c.in = {0, 5, 3, 0xEF, 0x00, 0};
        c.mem_in = {{0x40, set ? (uint8_t)(1 << bit) : (uint8_t)~(1 << bit)}};
        c.taken = bbc ? !set : set;
        // The instruction is three bytes long, so the offset 5 counts from $0203 and leads to
        // $0208.
        c.out = {0, 5, 3, 0xEF, 0x00, (uint16_t)(c.taken ? 0x0208 : 0x0203)};
        out.push_back(c);
      }
    }
  }
  return out;
}

}  // namespace

std::vector<OpCase> flowCases() {
  std::vector<OpCase> c = conditionalBranchCases();
  // The trailing true marks a conditional branch that is taken; BRA, jumps, calls and returns
  // leave it out. BRA's $F0 is -16, so $0202 becomes $01F2. DBNZ decrements before it tests, so a
  // count of 0 wraps to $FF and branches, and its PSW stays as it was even when the result is
  // zero. CALL pushes $0203 as $02 at $01EF and $03 at $01EE. BRK pushes the old PSW last, then
  // sets B and clears I, turning $07 into $13; RETI pops in the reverse order, PSW first.
  const std::vector<OpCase> more = {
      {"BRA", {0x2F, 0xF0}, {0, 5, 3, 0xEF, 0x00, 0}, {}, {0, 5, 3, 0xEF, 0x00, 0x01F2}, {}},
      {"CBNE dp differs", {0x2E, 0x40, 0x08}, {0x10, 5, 3, 0xEF, 0x00, 0}, {{0x40, 0x11}}, {0x10, 5, 3, 0xEF, 0x00, 0x020B}, {}, true},
      {"CBNE dp equal", {0x2E, 0x40, 0x08}, {0x11, 5, 3, 0xEF, 0x00, 0}, {{0x40, 0x11}}, {0x11, 5, 3, 0xEF, 0x00, 0x0203}, {}},
      {"CBNE dp+X differs", {0xDE, 0x40, 0xFD}, {0x10, 5, 3, 0xEF, 0x00, 0}, {{0x45, 0x11}}, {0x10, 5, 3, 0xEF, 0x00, 0x0200}, {}, true},
      {"CBNE dp+X equal", {0xDE, 0x40, 0xFD}, {0x11, 5, 3, 0xEF, 0x00, 0}, {{0x45, 0x11}}, {0x11, 5, 3, 0xEF, 0x00, 0x0203}, {}},
      {"DBNZ dp to nonzero", {0x6E, 0x40, 0xFD}, {0, 5, 3, 0xEF, 0x02, 0}, {{0x40, 0x02}}, {0, 5, 3, 0xEF, 0x02, 0x0200}, {{0x40, 0x01}}, true},
      {"DBNZ dp to zero", {0x6E, 0x40, 0xFD}, {0, 5, 3, 0xEF, 0x00, 0}, {{0x40, 0x01}}, {0, 5, 3, 0xEF, 0x00, 0x0203}, {{0x40, 0x00}}},
      {"DBNZ dp from zero", {0x6E, 0x40, 0x02}, {0, 5, 3, 0xEF, 0x00, 0}, {{0x40, 0x00}}, {0, 5, 3, 0xEF, 0x00, 0x0205}, {{0x40, 0xFF}}, true},
      {"DBNZ Y to nonzero", {0xFE, 0x10}, {0, 5, 0x02, 0xEF, 0x02, 0}, {}, {0, 5, 0x01, 0xEF, 0x02, 0x0212}, {}, true},
      {"DBNZ Y to zero", {0xFE, 0x10}, {0, 5, 0x01, 0xEF, 0x00, 0}, {}, {0, 5, 0x00, 0xEF, 0x00, 0x0202}, {}},
      {"DBNZ Y from zero", {0xFE, 0x10}, {0, 5, 0x00, 0xEF, 0x00, 0}, {}, {0, 5, 0xFF, 0xEF, 0x00, 0x0212}, {}, true},
      // Jumps and calls; return addresses are pushed high byte first
      {"JMP !abs", {0x5F, 0x34, 0x12}, {0, 5, 3, 0xEF, 0x00, 0}, {}, {0, 5, 3, 0xEF, 0x00, 0x1234}, {}},
      {"JMP [!abs+X]", {0x1F, 0x00, 0x30}, {0, 5, 3, 0xEF, 0x00, 0}, {{0x3005, 0x78}, {0x3006, 0x56}}, {0, 5, 3, 0xEF, 0x00, 0x5678}, {}},
      {"CALL !abs", {0x3F, 0x34, 0x12}, {0, 5, 3, 0xEF, 0x00, 0}, {}, {0, 5, 3, 0xED, 0x00, 0x1234}, {{0x1EF, 0x02}, {0x1EE, 0x03}}},
      {"PCALL", {0x4F, 0x80}, {0, 5, 3, 0xEF, 0x00, 0}, {}, {0, 5, 3, 0xED, 0x00, 0xFF80}, {{0x1EF, 0x02}, {0x1EE, 0x02}}},
      {"RET", {0x6F}, {0, 5, 3, 0xED, 0x00, 0}, {{0x1EE, 0x34}, {0x1EF, 0x12}}, {0, 5, 3, 0xEF, 0x00, 0x1234}, {}},
      {"RETI", {0x7F}, {0, 5, 3, 0xEC, 0x00, 0}, {{0x1ED, 0xC3}, {0x1EE, 0x34}, {0x1EF, 0x12}}, {0, 5, 3, 0xEF, 0xC3, 0x1234}, {}},
      {"BRK", {0x0F}, {0, 5, 3, 0xEF, 0x03, 0}, {{0xFFDE, 0x00}, {0xFFDF, 0x50}}, {0, 5, 3, 0xEC, 0x13, 0x5000}, {{0x1EF, 0x02}, {0x1EE, 0x01}, {0x1ED, 0x03}}},
      {"BRK clears I", {0x0F}, {0, 5, 3, 0xEF, 0x07, 0}, {{0xFFDE, 0x00}, {0xFFDF, 0x50}}, {0, 5, 3, 0xEC, 0x13, 0x5000}, {{0x1EF, 0x02}, {0x1EE, 0x01}, {0x1ED, 0x07}}},
  };
  c.insert(c.end(), more.begin(), more.end());
  // TCALL n (opcode n x 16 + 1) jumps through the vector at $FFDE - 2n; each
  // vector here points at $40n0.
  for (uint8_t n = 0; n < 16; n++) {
    OpCase t;
    t.name = "TCALL " + std::to_string(n);
    t.code = {(uint8_t)(n << 4 | 1)};
    t.in = {0, 5, 3, 0xEF, 0x00, 0};
    // Vectors are two bytes each and run downwards: TCALL 0 uses $FFDE, the same one as BRK, and
    // TCALL 15 uses $FFC0. They lie in the range the boot ROM covers when the harness has ipl on.
    const uint16_t vec = (uint16_t)(0xFFDE - 2 * n);
    // The vector is stored low byte first; for n = 15 the bytes $F0, $40 give $40F0.
    t.mem_in = {{vec, (uint8_t)(n << 4)}, {(uint16_t)(vec + 1), 0x40}};
    t.out = {0, 5, 3, 0xED, 0x00, (uint16_t)(0x4000 | n << 4)};
    // TCALL is one byte long, so the pushed return address is $0201.
    t.mem_out = {{0x1EF, 0x02}, {0x1EE, 0x01}};
    c.push_back(t);
  }
  return c;
}

TEST(SpcOps, BranchesJumpsAndCalls) { runCases(flowCases()); }

}  // namespace spctest
