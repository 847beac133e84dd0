// The GSU's instruction set by table: every ALU form under its ALT1, ALT2
// and ALT3 prefixes with the flags, the delay slot after branches, JMP and
// LOOP, RAM and ROM-buffer access, and the master clocks that cache, ROM
// and RAM fetches and the multiplier cost at both clock speeds. Expected
// values are worked out by hand from the published instruction set.
#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>

#include "superfx_fixture.h"

using gsutest::Gsu;

namespace {

constexpr uint16_t Z = kSfrZ, CY = kSfrCy, S = kSfrS, OV = kSfrOv;

struct AluRow {
  const char *program;  // runs from ROM, followed by STOP
  std::initializer_list<std::pair<int, uint16_t>> regs;
  uint16_t flags_in;  // Z, CY, S, OV before
  int reg;            // register checked
  uint16_t want;
  uint16_t flags_out;
};
void PrintTo(const AluRow &r, std::ostream *os) { *os << r.program; }

// ROM bytes the ROM-buffer rows read: $00:8040 is offset $40; bank 1 $8000
// is offset $8000 (32 KiB banks); $40:9041 is offset $9041 (linear).
void seed_rom(Gsu &g) {
  g.rom[0x40] = 0xA5;
  g.rom[0x8000] = 0x5C;
  g.rom[0x9041] = 0x77;
}

class GsuAlu : public ::testing::TestWithParam<AluRow> {};

TEST_P(GsuAlu, ResultAndFlags) {
  const AluRow &row = GetParam();
  Gsu g;
  seed_rom(g);
  g.put_rom(std::string(row.program) + "; STOP; NOP");
  for (const auto &rv : row.regs) g.set(rv.first, rv.second);
  g.io(0x3030, uint8_t(row.flags_in));
  g.start(0x00, 0x8000);
  g.run();
  ASSERT_FALSE(superfx_is_running(g.chip));
  EXPECT_EQ(g.r(row.reg), row.want);
  EXPECT_EQ(g.flags(), row.flags_out);
  // Every instruction but a prefix leaves the prefixes cleared.
  EXPECT_EQ(g.sfr() & (kSfrAlt1 | kSfrAlt2 | kSfrB), 0);
}

const AluRow kAlu[] = {
    {"ADD R1", {{0, 0x7FFF}, {1, 1}}, 0, 0, 0x8000, S | OV},
    {"ADD R1", {{0, 0xFFFF}, {1, 1}}, 0, 0, 0x0000, Z | CY},
    {"ADC R1", {{0, 1}, {1, 1}}, CY, 0, 0x0003, 0},
    {"ADD #15", {{0, 1}}, CY, 0, 0x0010, 0},
    {"ADC #1", {{0, 0xFFFE}}, CY, 0, 0x0000, Z | CY},
    {"SUB R1", {{0, 5}, {1, 7}}, 0, 0, 0xFFFE, S},
    {"SUB R1", {{0, 0x8000}, {1, 1}}, 0, 0, 0x7FFF, CY | OV},
    {"SBC R1", {{0, 5}, {1, 2}}, 0, 0, 0x0002, CY},
    {"SBC R1", {{0, 5}, {1, 2}}, CY, 0, 0x0003, CY},
    {"SUB #3", {{0, 3}}, 0, 0, 0x0000, Z | CY},
    {"CMP R1", {{0, 4}, {1, 4}}, 0, 0, 0x0004, Z | CY},
    {"CMP R1", {{0, 4}, {1, 5}}, 0, 0, 0x0004, S},
    {"WITH R3; ADD R4", {{3, 2}, {4, 3}}, 0, 3, 0x0005, 0},
    {"FROM R3; TO R5; ADD R4", {{3, 2}, {4, 3}, {5, 9}}, 0, 5, 0x0005, 0},
    {"FROM R3; TO R5; ADD R4", {{3, 2}, {4, 3}}, 0, 3, 0x0002, 0},
    {"AND R1", {{0, 0xF0F0}, {1, 0xFF00}}, CY | OV, 0, 0xF000, S | CY | OV},
    {"BIC R1", {{0, 0xF0F0}, {1, 0xFF00}}, 0, 0, 0x00F0, 0},
    {"AND #3", {{0, 0x8007}}, 0, 0, 0x0003, 0},
    {"BIC #1", {{0, 0x0001}}, 0, 0, 0x0000, Z},
    {"OR R1", {{0, 0x00F0}, {1, 0x0F00}}, 0, 0, 0x0FF0, 0},
    {"XOR R1", {{0, 0xFFFF}, {1, 0xFFFF}}, 0, 0, 0x0000, Z},
    {"OR #8", {{0, 0x8000}}, 0, 0, 0x8008, S},
    {"XOR #15", {{0, 0x000F}}, 0, 0, 0x0000, Z},
    {"NOT", {{0, 0x00FF}}, 0, 0, 0xFF00, S},
    {"LSR", {{0, 0x8001}}, S, 0, 0x4000, CY},
    {"ROL", {{0, 0x8000}}, CY, 0, 0x0001, CY},
    {"ROR", {{0, 0x0002}}, CY, 0, 0x8001, S},
    {"ASR", {{0, 0xFFFF}}, 0, 0, 0xFFFF, CY | S},
    {"DIV2", {{0, 0xFFFF}}, 0, 0, 0x0000, Z | CY},
    {"DIV2", {{0, 0xFFFE}}, 0, 0, 0xFFFF, S},
    {"SWAP", {{0, 0x1280}}, 0, 0, 0x8012, S},
    {"SEX", {{0, 0x1280}}, 0, 0, 0xFF80, S},
    {"LOB", {{0, 0x1280}}, 0, 0, 0x0080, S},
    {"HIB", {{0, 0x8012}}, 0, 0, 0x0080, S},
    {"MERGE", {{7, 0x8123}, {8, 0x4567}}, 0, 0, 0x8145, S | OV | CY | Z},
    {"MERGE", {{7, 0x0000}, {8, 0x0F00}}, S | OV | CY | Z, 0, 0x000F, 0},
    {"MULT R1", {{0, 0x00FE}, {1, 0x0003}}, 0, 0, 0xFFFA, S},
    {"UMULT R1", {{0, 0x00FE}, {1, 0x0003}}, 0, 0, 0x02FA, 0},
    {"MULT #5", {{0, 0x0080}}, 0, 0, 0xFD80, S},
    {"UMULT #0", {{0, 0x1234}}, 0, 0, 0x0000, Z},
    {"FMULT", {{0, 0x4000}, {6, 0x4000}}, CY, 0, 0x1000, 0},
    {"FMULT", {{0, 0x8000}, {6, 0x0001}}, 0, 0, 0xFFFF, CY | S},
    {"LMULT", {{0, 0x1234}, {6, 0x5678}}, 0, 0, 0x0626, 0},
    {"LMULT", {{0, 0x1234}, {6, 0x5678}}, 0, 4, 0x0060, 0},
    {"MOVE R5,R1", {{1, 0xBEEF}}, 0, 5, 0xBEEF, 0},
    {"MOVES R5,R1", {{1, 0x0080}}, 0, 5, 0x0080, OV},
    {"MOVES R5,R1", {{1, 0x8000}}, OV, 5, 0x8000, S},
    {"INC R3", {{3, 0xFFFF}}, 0, 3, 0x0000, Z},
    {"DEC R3", {{3, 0x0000}}, 0, 3, 0xFFFF, S},
    {"IBT R3,#-2", {}, 0, 3, 0xFFFE, 0},
    {"IWT R3,#$1234", {}, 0, 3, 0x1234, 0},
    {"LINK #4", {}, 0, 11, 0x8005, 0},
    {"IWT R14,#$8040; GETB", {{0, 0x1200}}, 0, 0, 0x00A5, 0},
    {"IWT R14,#$8040; GETBH", {{0, 0x1234}}, 0, 0, 0xA534, 0},
    {"IWT R14,#$8040; GETBL", {{0, 0x1234}}, 0, 0, 0x12A5, 0},
    {"IWT R14,#$8040; GETBS", {{0, 0x1234}}, 0, 0, 0xFFA5, 0},
    {"IBT R0,#1; ROMB; IWT R14,#$8000; GETB", {}, 0, 0, 0x005C, 0},
    {"IBT R0,#$40; ROMB; IWT R14,#$9041; GETB", {}, 0, 0, 0x0077, 0},
};

INSTANTIATE_TEST_SUITE_P(Table, GsuAlu, ::testing::ValuesIn(kAlu));

TEST(GsuBranch, ConditionsAndTheDelaySlot) {
  struct Row {
    const char *branch;
    uint16_t flags;
    bool taken;
  } rows[] = {
      {"BRA", 0, true},   {"BGE", 0, true},   {"BGE", S, false},  {"BGE", S | OV, true}, {"BLT", S, true},
      {"BLT", OV | S, false}, {"BNE", 0, true}, {"BNE", Z, false}, {"BEQ", Z, true},  {"BEQ", 0, false},
      {"BPL", 0, true},   {"BPL", S, false},  {"BMI", S, true},   {"BMI", 0, false},  {"BCC", 0, true},
      {"BCC", CY, false}, {"BCS", CY, true},  {"BCS", 0, false},  {"BVC", 0, true},   {"BVC", OV, false},
      {"BVS", OV, true},  {"BVS", 0, false},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(std::string(r.branch) + " flags " + std::to_string(r.flags));
    Gsu g;
    // The instruction after the offset byte runs either way; the one after
    // that only when the branch is not taken.
    g.put_rom(std::string(r.branch) + " skip; INC R1; INC R2; skip: STOP; NOP");
    g.io(0x3030, uint8_t(r.flags));
    g.start(0x00, 0x8000);
    g.run();
    EXPECT_EQ(g.r(1), 1);
    EXPECT_EQ(g.r(2), r.taken ? 0 : 1);
  }
}

TEST(GsuBranch, JumpsAndLoopRunTheNextInstructionFirst) {
  struct Row {
    const char *program;
    int reg;
    uint16_t want;
  } rows[] = {
      // JMP: the INC after it runs, the one after that does not.
      {"IWT R8,#$8008; JMP R8; INC R1; INC R2; NOP; NOP; STOP; NOP", 1, 1},
      {"IWT R8,#$8008; JMP R8; INC R1; INC R2; NOP; NOP; STOP; NOP", 2, 0},
      // LJMP to bank 0 at $8009 (R8 bank, Sreg target).
      {"IBT R8,#0; IWT R0,#$800A; WITH R0; LJMP R8; INC R1; INC R2; STOP; NOP", 1, 1},
      {"IBT R8,#0; IWT R0,#$800A; WITH R0; LJMP R8; INC R1; INC R2; STOP; NOP", 2, 0},
      // LOOP three times: the instruction after LOOP runs on every pass.
      {"IBT R12,#3; IWT R13,#$8005; loop: INC R1; LOOP; INC R2; STOP; NOP", 1, 3},
      {"IBT R12,#3; IWT R13,#$8005; loop: INC R1; LOOP; INC R2; STOP; NOP", 2, 3},
      {"IBT R12,#3; IWT R13,#$8005; loop: INC R1; LOOP; INC R2; STOP; NOP", 12, 0},
      // A branch's delay slot keeps a prefix set before the branch.
      {"IBT R0,#5; IBT R3,#7; IBT R4,#1; WITH R3; BRA over; ADD R4; INC R1; over: STOP; NOP", 3, 8},
      {"IBT R0,#5; IBT R3,#7; IBT R4,#1; WITH R3; BRA over; ADD R4; INC R1; over: STOP; NOP", 0, 5},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.program);
    Gsu g;
    g.put_rom(r.program);
    g.start(0x00, 0x8000);
    g.run();
    ASSERT_FALSE(superfx_is_running(g.chip));
    EXPECT_EQ(g.r(r.reg), r.want);
  }
}

TEST(GsuMemory, LoadsStoresAndBanks) {
  struct Row {
    const char *program;
    std::initializer_list<std::pair<uint32_t, uint8_t>> ram;  // expected bytes
    int reg;
    uint16_t want;
  } rows[] = {
      {"IWT R1,#$0101; IWT R0,#$BEEF; STW (R1); IBT R0,#0; LDW (R1)", {{0x101, 0xEF}, {0x100, 0xBE}}, 0, 0xBEEF},
      {"IWT R1,#$0020; IWT R0,#$BEEF; STB (R1); LDB (R1)", {{0x20, 0xEF}, {0x21, 0x00}}, 0, 0x00EF},
      {"IWT R3,#$C0DE; SM R3,($0200); LM R4,($0200)", {{0x200, 0xDE}, {0x201, 0xC0}}, 4, 0xC0DE},
      {"IWT R3,#$1234; SMS R3,($0044); LMS R5,($0044)", {{0x44, 0x34}, {0x45, 0x12}}, 5, 0x1234},
      // SBK writes back to the address of the last word access.
      {"IWT R1,#$0300; LDW (R1); IWT R0,#$ABCD; SBK", {{0x300, 0xCD}, {0x301, 0xAB}}, 0, 0xABCD},
      {"IWT R3,#$0102; SM R3,($0051); LM R4,($0051)", {{0x51, 0x02}, {0x50, 0x01}}, 4, 0x0102},
      // RAMB 1 reaches the second 64 KiB.
      {"IBT R0,#1; RAMB; IWT R3,#$5566; SM R3,($0010); LM R6,($0010)", {{0x10010, 0x66}, {0x10011, 0x55}, {0x10, 0}},
       6, 0x5566},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.program);
    Gsu g(0x20000);
    g.put_rom(std::string(r.program) + "; STOP; NOP");
    g.start(0x00, 0x8000);
    g.run();
    ASSERT_FALSE(superfx_is_running(g.chip));
    for (const auto &b : r.ram) EXPECT_EQ(g.ram[b.first], b.second) << std::hex << b.first;
    EXPECT_EQ(g.r(r.reg), r.want);
  }
}

TEST(GsuColour, ColorCmodeAndGetc) {
  struct Row {
    const char *program;
    uint8_t colr, por;
  } rows[] = {
      {"IWT R0,#$12A7; COLOR", 0xA7, 0},
      // POR bit 2: the high nibble comes down, COLR's high nibble stays.
      {"IBT R0,#$30; COLOR; IBT R0,#4; CMODE; IWT R0,#$00C5; COLOR", 0x3C, 0x04},
      // POR bit 3: the high nibble is frozen.
      {"IBT R0,#$30; COLOR; IBT R0,#8; CMODE; IWT R0,#$00C5; COLOR", 0x35, 0x08},
      {"IWT R0,#$00FF; CMODE", 0, 0x1F},
      {"IWT R14,#$8040; GETC", 0xA5, 0},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.program);
    Gsu g;
    seed_rom(g);
    g.put_rom(std::string(r.program) + "; STOP; NOP");
    g.start(0x00, 0x8000);
    g.run();
    EXPECT_EQ(g.chip->reg.colr, r.colr);
    EXPECT_EQ(g.chip->reg.por, r.por);
  }
}

// Master clocks from the start to STOP: each instruction costs its code
// fetches (cache 1 + c, ROM or RAM 5 + c, where c is 1 at the slow clock),
// plus what it does on the buses and in the multiplier.
TEST(GsuClocks, FetchesBuffersAndMultiplierAtBothSpeeds) {
  enum Where { kRom, kRam, kCache };
  struct Row {
    const char *what;
    Where where;
    const char *program;
    uint8_t cfgr;
    uint64_t slow, fast;
  } rows[] = {
      // Four fetches: the start's pipeline refill and three more.
      {"ROM fetches", kRom, "NOP; NOP; STOP; NOP", 0, 24, 20},
      {"RAM fetches", kRam, "NOP; NOP; STOP; NOP", 0, 24, 20},
      {"cache fetches", kCache, "NOP; NOP; STOP; NOP", 0, 8, 4},
      // Two ROM fetches, then a 16-byte line fill and two cache fetches.
      {"cache fill", kRom, "CACHE; NOP; STOP; NOP", 0, 6 + 6 + 16 * 6 + 2 + 2, 5 + 5 + 16 * 5 + 1 + 1},
      // The fetch after IWT R14 waits for the ROM buffer load it started.
      {"ROM fetch after R14", kRom, "IWT R14,#$8000; NOP; STOP; NOP", 0, 7 * 6, 7 * 5},
      // STW: the high byte waits for the low byte's write.
      {"word store", kCache, "IWT R1,#$0010; STW (R1); STOP; NOP", 0, 5 * 2 + 6 + 2, 5 + 5 + 1},
      {"MULT", kCache, "MULT R1; STOP; NOP", 0, 6 + 2, 3 + 1},
      {"MULT fast multiplier", kCache, "MULT R1; STOP; NOP", 0x20, 6, 3},
      {"FMULT", kCache, "FMULT; STOP; NOP", 0, 6 + 14, 3 + 7},
      {"FMULT fast multiplier", kCache, "FMULT; STOP; NOP", 0x20, 6 + 6, 3 + 3},
      {"LMULT", kCache, "LMULT; STOP; NOP", 0, 8 + 14, 4 + 7},
  };
  for (const Row &r : rows) {
    for (int fast = 0; fast < 2; fast++) {
      SCOPED_TRACE(std::string(r.what) + (fast ? " fast" : " slow"));
      Gsu g;
      g.io(0x3039, uint8_t(fast));
      g.io(0x3037, r.cfgr);
      if (r.where == kCache) {
        g.put_cache(r.program);
        g.start(0x00, 0x0000);
      } else if (r.where == kRam) {
        const std::vector<uint8_t> b = gsuasm::assemble(r.program, 0x1000);
        std::memcpy(g.ram.data() + 0x1000, b.data(), b.size());
        g.start(0x70, 0x1000);
      } else {
        g.put_rom(r.program);
        g.start(0x00, 0x8000);
      }
      g.run();
      ASSERT_FALSE(superfx_is_running(g.chip));
      EXPECT_EQ(g.last_job_clocks(), fast ? r.fast : r.slow);
    }
  }
}

TEST(GsuClocks, StoresLandAfterTheirCountdown) {
  Gsu g;
  g.io(0x3039, 1);
  g.put_cache("IWT R1,#$0010; IWT R0,#$BEEF; STW (R1); STOP; NOP");
  g.start(0x00, 0x0000);
  g.run(19);
  EXPECT_FALSE(superfx_is_running(g.chip));
  // The high byte is still in the write buffer: the S-CPU's view lacks it,
  // the GSU's own peek has it.
  EXPECT_EQ(g.ram[0x10], 0xEF);
  EXPECT_EQ(g.ram[0x11], 0x00);
  EXPECT_EQ(superfx_ram_peek(g.chip, 0x11), 0xBE);
  g.run(6);
  EXPECT_EQ(g.ram[0x11], 0xBE);
}

TEST(GsuCache, StoppingThroughSfrDropsTheCacheAndItsBase) {
  Gsu g;
  g.put_rom("CACHE; loop: BRA loop; NOP");
  g.start(0x00, 0x8000);
  g.run(2000);
  ASSERT_TRUE(superfx_is_running(g.chip));
  EXPECT_EQ(g.chip->reg.cbr, 0x8000);
  EXPECT_EQ(g.chip->reg.cache_valid[0], 1);
  EXPECT_EQ(superfx_cpu_read_io(g.chip, 0x303F), 0x80);
  g.io(0x3030, 0x00);
  EXPECT_FALSE(superfx_is_running(g.chip));
  EXPECT_EQ(g.chip->reg.cbr, 0);
  for (uint8_t v : g.chip->reg.cache_valid) EXPECT_EQ(v, 0);
  // Nothing runs afterwards, and no IRQ was raised.
  const uint16_t r15 = g.r(15);
  g.run(1000);
  EXPECT_EQ(g.r(15), r15);
  EXPECT_FALSE(superfx_irq_pending(g.chip));
}

}  // namespace
