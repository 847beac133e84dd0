// Access numbering, stores that read their destination first, the port-cycle
// probe, and the stopped processor.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "snes/spc700/spc_tables.h"
#include "spc_harness.h"

namespace spctest {
namespace {

// Each log entry is kind, address, value and access cycle, listed in the order the bus sees them.
// The cycles need not rise: OR dp,dp fetches its second operand, numbered 3, before it reads the
// source, numbered 2. Pushed values follow from the code at $0200: CALL is three bytes long, so it
// pushes $02 and then $03.
struct AccessCase {
  const char *name;
  std::vector<uint8_t> code;
  std::vector<Access> log;  // after the uncounted opcode look-up
};

// X = $05, SP = $EF, code at $0200; the first entry of every log is the
// uncounted look at the opcode, made with the access cycle still 0.
const AccessCase kAccessCases[] = {
    {"MOV A,dp", {0xE4, 0xF4}, {{'R', 0x0200, 0xE4, 0}, {'R', 0x0201, 0xF4, 1}, {'R', 0x00F4, 0, 2}}},
    {"OR dp,dp reads the source before the destination operand",
     {0x09, 0x41, 0x40},
     {{'R', 0x0200, 0x09, 0}, {'R', 0x0201, 0x41, 1}, {'R', 0x0202, 0x40, 3}, {'R', 0x0041, 0, 2},
      {'R', 0x0040, 0, 4}, {'W', 0x0040, 0, 5}}},
    {"MOV dp,dp writes without reading the destination",
     {0xFA, 0x41, 0x40},
     {{'R', 0x0200, 0xFA, 0}, {'R', 0x0201, 0x41, 1}, {'R', 0x0202, 0x40, 3}, {'R', 0x0041, 0, 2},
      {'W', 0x0040, 0, 4}}},
    {"ADDW reads the high byte at 4",
     {0x7A, 0x40},
     {{'R', 0x0200, 0x7A, 0}, {'R', 0x0201, 0x40, 1}, {'R', 0x0040, 0, 2}, {'R', 0x0041, 0, 4}}},
    {"MOV dp,A reads before writing",
     {0xC4, 0x40},
     {{'R', 0x0200, 0xC4, 0}, {'R', 0x0201, 0x40, 1}, {'R', 0x0040, 0, 2}, {'W', 0x0040, 0, 3}}},
    {"MOV (X)+,A only writes", {0xAF}, {{'R', 0x0200, 0xAF, 0}, {'W', 0x0005, 0, 1}}},
    {"MOV dp,#imm", {0x8F, 0x77, 0x40},
     {{'R', 0x0200, 0x8F, 0}, {'R', 0x0201, 0x77, 1}, {'R', 0x0202, 0x40, 2}, {'R', 0x0040, 0, 3},
      {'W', 0x0040, 0x77, 4}}},
    {"MOVW dp,YA reads the low byte only",
     {0xDA, 0x40},
     {{'R', 0x0200, 0xDA, 0}, {'R', 0x0201, 0x40, 1}, {'R', 0x0040, 0, 2}, {'W', 0x0040, 0, 3},
      {'W', 0x0041, 0, 4}}},
    {"INCW low byte, then high byte",
     {0x3A, 0x40},
     {{'R', 0x0200, 0x3A, 0}, {'R', 0x0201, 0x40, 1}, {'R', 0x0040, 0, 2}, {'W', 0x0040, 1, 3},
      {'R', 0x0041, 0, 4}, {'W', 0x0041, 0, 5}}},
    {"DBNZ dp writes back before the offset fetch",
     {0x6E, 0x40, 0xFD},
     {{'R', 0x0200, 0x6E, 0}, {'R', 0x0201, 0x40, 1}, {'R', 0x0040, 0, 2}, {'W', 0x0040, 0xFF, 3},
      {'R', 0x0202, 0xFD, 4}}},
    {"CALL pushes high then low",
     {0x3F, 0x34, 0x12},
     {{'R', 0x0200, 0x3F, 0}, {'R', 0x0201, 0x34, 1}, {'R', 0x0202, 0x12, 2}, {'W', 0x01EF, 0x02, 3},
      {'W', 0x01EE, 0x03, 4}}},
    {"BRK pushes PC and status, then reads the vector",
     {0x0F},
     {{'R', 0x0200, 0x0F, 0}, {'W', 0x01EF, 0x02, 1}, {'W', 0x01EE, 0x01, 2}, {'W', 0x01ED, 0x00, 3},
      {'R', 0xFFDE, 0, 4}, {'R', 0xFFDF, 0, 5}}},
};

// Compares the registers, the flags packed into one status byte, and the bookkeeping of the access
// count and the probe. The memory pointers ram and romReadable are not compared.
void expectSameRecord(const Spc &a, const Spc &b) {
  EXPECT_EQ(a.a, b.a);
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.y, b.y);
  EXPECT_EQ(a.sp, b.sp);
  EXPECT_EQ(a.pc, b.pc);
  EXPECT_EQ(spc_getFlags(&a), spc_getFlags(&b));
  EXPECT_EQ(a.stopped, b.stopped);
  EXPECT_EQ(a.instrCycles, b.instrCycles);
  EXPECT_EQ(a.accessCounter, b.accessCounter);
  EXPECT_EQ(a.instrAddr, b.instrAddr);
  EXPECT_EQ(a.opcode, b.opcode);
  EXPECT_EQ(a.accessCycle, b.accessCycle);
  EXPECT_EQ(a.probeMode, b.probeMode);
  EXPECT_EQ(a.probePortReadCycle, b.probePortReadCycle);
  EXPECT_EQ(a.probeWriteCounter, b.probeWriteCounter);
  EXPECT_EQ(a.probePortWriteCount, b.probePortWriteCount);
}

}  // namespace

// Comparing whole logs pins the number, order, address, value and cycle of the accesses at once,
// so an extra dummy read fails as surely as a missing one.
TEST(SpcAccess, AccessCyclesOfEachStep) {
  for (const AccessCase &c : kAccessCases) {
    SCOPED_TRACE(c.name);
    auto m = std::make_unique<FlatSpc>();
    m->load(0x0200, c.code);
    m->regs(0, 0x05, 0, 0xEF, 0x00, 0x0200);
    // The opcode is expected twice at cycle 0: once from this entry and once from the first entry
    // of c.log.
    std::vector<Access> expect = {{'R', 0x0200, c.code[0], 0}};
    expect.insert(expect.end(), c.log.begin(), c.log.end());
    const std::vector<Access> got = m->stepLogged();
    EXPECT_EQ(got, expect) << describe(got);
    EXPECT_EQ(m->spc->instrAddr, 0x0200);
    EXPECT_EQ(m->spc->opcode, c.code[0]);
  }
}

// Every store of A, X or Y, MOV dp,#imm and MOVW dp,YA read the destination
// once before writing it; MOV (X)+,A, MOV dp,dp and the pushes do not.
TEST(SpcAccess, StoresReadTheirDestinationFirst) {
  // dst is the effective address of the first byte written, and reads tells whether the access
  // just before that write must be a read of the same address.
  struct Store {
    std::vector<uint8_t> code;
    uint16_t dst;
    bool reads;
  };
  // The addresses follow from X = 5, Y = 3 and SP = $EF set below. For example $D4 $40 stores to
  // $40 + 5 = $0045, $D6 $34 $12 to $1234 + 3 = $1237, and $D7 $40 takes the pointer $3100 from
  // $40 and adds Y to reach $3103. Pushes land at $01EF.
  const Store stores[] = {
      {{0xC4, 0x40}, 0x0040, true},       {{0xD4, 0x40}, 0x0045, true},       {{0xC5, 0x34, 0x12}, 0x1234, true},
      {{0xD5, 0x34, 0x12}, 0x1239, true}, {{0xD6, 0x34, 0x12}, 0x1237, true}, {{0xC7, 0x40}, 0x3000, true},
      {{0xD7, 0x40}, 0x3103, true},       {{0xC6}, 0x0005, true},             {{0xD8, 0x40}, 0x0040, true},
      {{0xD9, 0x40}, 0x0043, true},       {{0xC9, 0x34, 0x12}, 0x1234, true}, {{0xCB, 0x40}, 0x0040, true},
      {{0xDB, 0x40}, 0x0045, true},       {{0xCC, 0x34, 0x12}, 0x1234, true}, {{0x8F, 0x01, 0x40}, 0x0040, true},
      {{0xDA, 0x40}, 0x0040, true},       {{0xAF}, 0x0005, false},            {{0xFA, 0x41, 0x40}, 0x0040, false},
      {{0x2D}, 0x01EF, false},            {{0x4D}, 0x01EF, false},            {{0x6D}, 0x01EF, false},
      {{0x0D}, 0x01EF, false},
  };
  for (const Store &s : stores) {
    SCOPED_TRACE(s.code[0]);
    auto m = std::make_unique<FlatSpc>();
    m->load(0x0200, s.code);
    m->load(0x0045, {0x00, 0x30});  // [dp+X] -> $3000
    m->load(0x0040, {0x00, 0x31});  // [dp]+Y -> $3103
    m->regs(0x5A, 0x05, 0x03, 0xEF, 0x00, 0x0200);
    const std::vector<Access> log = m->stepLogged();
    // Stays -1 when the destination is never written. The check for at least 1 below rejects that,
    // and also a write at index 0, which would have no access before it to look at.
    int first_write = -1;
    for (size_t k = 0; k < log.size(); k++)
      if (log[k].kind == 'W' && log[k].adr == s.dst) {
        first_write = (int)k;
        break;
      }
    ASSERT_GE(first_write, 1) << describe(log);
    const Access &before = log[first_write - 1];
    // Works in both directions: a store marked false fails if it does read its destination. MOV
    // dp,dp passes because the access before its write is the read of the source, $0041.
    EXPECT_EQ(before.kind == 'R' && before.adr == s.dst, s.reads) << describe(log);
  }
}

// With io on, a bus read of $FD returns counter 0 and clears it, while a write to $FD goes to
// plain memory and leaves the counter alone. The 7 can therefore only vanish through the read that
// MOV dp,A makes first. MOV (X)+,A makes no such read, so the second 7 survives, and X steps from
// $FD to $FE.
TEST(SpcAccess, StoreToTimerCounterClearsItThroughItsRead) {
  auto m = std::make_unique<FlatSpc>();
  m->flat.io = true;
  m->load(0x0200, {0xC4, 0xFD, 0xAF});  // MOV $FD,A ; MOV (X)+,A
  m->regs(0x5A, 0xFD, 0, 0xEF, 0x00, 0x0200);
  m->flat.counter[0] = 7;
  m->step();
  EXPECT_EQ(m->flat.counter[0], 0);
  m->flat.counter[0] = 7;
  m->step();
  EXPECT_EQ(m->flat.counter[0], 7);
  EXPECT_EQ(m->spc->x, 0xFE);
}

TEST(SpcProbe, LatestPortAccessCycle) {
  // expect is the cycle of the last access to $00F4-$00F7, or -1 if there is none. CMP $F4,$F5
  // touches two ports, and the later one, at 4, is the answer. The number can differ from the
  // logged access cycle: MOV (X)+,A logs its write at 1, but the probe answers 3.
  struct Case {
    const char *name;
    std::vector<uint8_t> code;
    // Status bit $20 selects direct page 1, where operand $F4 means $01F4, which is ordinary
    // memory.
    uint8_t x, psw;
    int32_t expect;
  };
  const Case cases[] = {
      {"MOV A,$F4 reads at 2", {0xE4, 0xF4}, 0, 0x00, 2},
      {"MOV (X)+,A to $F4 writes in its last cycle", {0xAF}, 0xF4, 0x00, 3},
      {"MOVW $F4,YA writes at 3 and 4", {0xDA, 0xF4}, 0, 0x00, 4},
      {"MOV $F4,A: read at 2, write at 3", {0xC4, 0xF4}, 0, 0x00, 3},
      {"CMP $F4,$F5 reads the destination at 4", {0x69, 0xF5, 0xF4}, 0, 0x00, 4},
      {"MOV $F4,$40 writes in its last cycle", {0xFA, 0x40, 0xF4}, 0, 0x00, 4},
      {"no port access", {0xE4, 0x40}, 0, 0x00, -1},
      {"$F4 in direct page 1 is not a port", {0xE4, 0xF4}, 0, 0x20, -1},
      {"MOV A,!$00F7 reads at 3", {0xE5, 0xF7, 0x00}, 0, 0x00, 3},
      {"MOV A,!$01F4 is not a port", {0xE5, 0xF4, 0x01}, 0, 0x00, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto m = std::make_unique<FlatSpc>();
    m->flat.io = true;
    m->load(0x0200, c.code);
    m->regs(0x12, c.x, 0x34, 0xEF, c.psw, 0x0200);
    EXPECT_EQ(spc_probePortCycle(m->spc), c.expect);
  }
}

// The probe runs the instruction without a trace: no write leaves the
// processor, timer counters are neither read nor cleared, input ports are
// looked at, and the record comes back as it was.
TEST(SpcProbe, LeavesNoTrace) {
  const std::vector<std::vector<uint8_t>> programs = {
      {0xDA, 0xF4},        // MOVW $F4,YA
      {0xE4, 0xFD},        // MOV A,$FD
      {0x8F, 0x55, 0xF6},  // MOV $F6,#$55
      {0x3F, 0x00, 0x30},  // CALL $3000
      {0x0F},              // BRK
      {0xEF},              // SLEEP
      {0x9E},              // DIV
  };
  for (const auto &code : programs) {
    SCOPED_TRACE(code[0]);
    auto m = std::make_unique<FlatSpc>();
    m->flat.io = true;
    m->load(0x0200, code);
    m->regs(0x12, 0x05, 0x34, 0xEF, 0xA5, 0x0200);
    m->flat.in[0] = 0x11;
    m->flat.counter[0] = 9;
    // Values other than zero, so that a probe which cleared these fields instead of restoring them
    // would be noticed.
    m->spc->accessCycle = 3;
    m->spc->instrCycles = 6;
    // A copy by value, taken after all the setup, since the probe works on the same record it must
    // restore.
    const Spc before = *m->spc;
    std::vector<uint8_t> mem_before(m->flat.mem, m->flat.mem + 0x10000);
    m->flat.logging = true;
    spc_probePortCycle(m->spc);
    m->flat.logging = false;
    // Both the write and the read callbacks log, so a write that got out to the bus would show up
    // here even if it stored the value already in memory.
    for (const Access &a : m->flat.log) EXPECT_EQ(a.kind, 'R') << describe(m->flat.log);
    // The range covers the ports and the timer counters, whose reads have side effects. Looks
    // through the inputPort callback are not logged, so they remain allowed.
    for (const Access &a : m->flat.log) EXPECT_FALSE(a.adr >= 0xF4 && a.adr <= 0xFF) << describe(m->flat.log);
    expectSameRecord(before, *m->spc);
    EXPECT_TRUE(std::equal(mem_before.begin(), mem_before.end(), m->flat.mem));
    EXPECT_EQ(m->flat.counter[0], 9);
    EXPECT_EQ(m->flat.out[0], 0);
  }
}

// The probe answers -1 without a dry run for the opcodes marked as reaching
// only their own bytes, the stack and the vectors: each of them, run from a
// range of register states with operands that point at the ports, touches
// nothing else.
TEST(SpcProbe, OperandOnlyOpcodesReachNothingElse) {
  // Each row is X, Y, SP and the status byte. SP of $00 and $FF puts the stack at the two ends of
  // its page, where pushes or pulls wrap, and the status bytes cover both direct pages.
  const uint8_t states[][4] = {{0xF4, 0xF5, 0xEF, 0x00}, {0xFF, 0x00, 0x00, 0xFF}, {0x00, 0xF7, 0xFF, 0x20}};
  for (int op = 0; op < 256; op++) {
    if (!kSpcOperandOnly[op]) continue;
    for (const auto &st : states) {
      SCOPED_TRACE(testing::Message() << "op " << op << " x " << int(st[0]) << " sp " << int(st[2]));
      auto m = std::make_unique<FlatSpc>();
      m->flat.io = true;
      // The operand bytes name $F4 as a direct-page address and $00F4 as an absolute one, so an
      // opcode wrongly marked in the table would touch a port and fail.
      m->load(0x0200, {uint8_t(op), 0xF4, 0x00});
      m->regs(0xF6, st[0], st[1], st[2], st[3], 0x0200);
      for (const Access &a : m->stepLogged()) {
        // Three bytes is the longest instruction, so this range holds the opcode and its operands.
        const bool own = a.adr >= 0x0200 && a.adr <= 0x0202;
        const bool stack = (a.adr & 0xFF00) == 0x0100;
        EXPECT_TRUE(own || stack || a.adr >= 0xFFC0) << describe(m->flat.log);
      }
    }
  }
}

// With the processor reading memory straight (as the sound unit runs it) the
// probe gives what the dry run through the bus gives, for every opcode.
TEST(SpcProbe, DirectMemoryAgreesWithTheBus) {
  // Declared outside the loop because the processor is given a pointer to it, which has to stay
  // valid for as long as each machine is probed.
  uint8_t rom_off = 0;
  for (int op = 0; op < 256; op++) {
    SCOPED_TRACE(op);
    auto m = std::make_unique<FlatSpc>();
    m->flat.io = true;
    m->load(0x0200, {uint8_t(op), 0xF4, 0x00});
    m->load(0x0045, {0xF5, 0x00});  // [dp+X] and [dp]+Y pointers to the ports
    m->load(0x00F4, {0x45, 0x00});
    m->regs(0xF6, 0xF4, 0x01, 0xEF, 0x00, 0x0200);
    // The bus answer is taken before ram is set. The second probe can use the same machine because
    // a probe puts the record back as it found it.
    const int32_t through_bus = spc_probePortCycle(m->spc);
    m->spc->ram = m->flat.mem;
    m->spc->romReadable = &rom_off;
    EXPECT_EQ(spc_probePortCycle(m->spc), through_bus);
  }
}

// The same agreement over operands naming every direct-page byte, in either
// operand place, from both direct pages, with the instruction in plain
// memory and straddling the I/O page (operands read as registers there).
TEST(SpcProbe, DirectMemoryAgreesWithTheBusForEveryOperand) {
  uint8_t rom_off = 0;
  // One machine serves all 256 x 4 x 2 x 256 x 2 = 1,048,576 combinations. Bytes left over from
  // earlier rounds do no harm, because both probes of a round see the same memory.
  auto m = std::make_unique<FlatSpc>();
  m->flat.io = true;
  // With the code at $00F2 the second operand lies at $F4, where load() changes only the memory
  // beneath the port. The bus gives $F5 there, so the direct path must also take the port's value
  // and not the byte in ram.
  m->flat.in[0] = 0xF5;
  // From $00EE the operands lie at $EF and $F0, from $00EF at $F0 and $F1, and from $00F2 at $F3
  // and $F4.
  const uint16_t places[] = {0x0200, 0x00EE, 0x00EF, 0x00F2};
  int port_answers = 0;
  for (int op = 0; op < 256; op++) {
    for (const uint16_t at : places) {
      for (int page = 0; page < 2; page++) {
        for (int v = 0; v < 256; v++) {
          for (int place = 0; place < 2; place++) {
            const uint8_t other = 0x40;
            // place 0 varies the first operand byte and place 1 the second, while the other one
            // stays at $40.
            m->load(at, {uint8_t(op), uint8_t(place ? other : v), uint8_t(place ? v : other)});
            m->regs(0xF6, 0xF4, 0x01, 0xEF, uint8_t(page ? 0x20 : 0x00), at);
            // The round before left ram pointing at the memory, so it has to be cleared or both
            // probes would take the direct path.
            m->spc->ram = nullptr;
            const int32_t through_bus = spc_probePortCycle(m->spc);
            m->spc->ram = m->flat.mem;
            m->spc->romReadable = &rom_off;
            const int32_t direct = spc_probePortCycle(m->spc);
            if (direct != through_bus) {
              ADD_FAILURE() << "op " << op << " at " << at << " page " << page << " byte " << v << " in place "
                            << place + 1 << ": " << direct << " vs " << through_bus;
              // Stops at the first mismatch, since one wrong opcode could otherwise report
              // hundreds of failures.
              return;
            }
            port_answers += direct >= 0;
          }
        }
      }
    }
  }
  // The operands did reach the ports (a probe answering -1 throughout would
  // agree too).
  EXPECT_GT(port_answers, 1000);
}

// A probe and a real step take the same port value by different routes. The probe goes through
// inputPort, which counts a look and logs nothing, while the step goes through the read callback,
// so the count stays at 1 after it.
TEST(SpcProbe, LooksAtInputPortsInsteadOfReadingThem) {
  auto m = std::make_unique<FlatSpc>();
  m->flat.io = true;
  m->load(0x0200, {0xE4, 0xF6});  // MOV A,$F6
  m->regs(0, 0, 0, 0xEF, 0, 0x0200);
  m->flat.in[2] = 0x77;
  m->flat.logging = true;
  EXPECT_EQ(spc_probePortCycle(m->spc), 2);
  m->flat.logging = false;
  EXPECT_EQ(m->flat.input_port_looks, 1);
  for (const Access &a : m->flat.log) EXPECT_NE(a.adr, 0x00F6) << describe(m->flat.log);
  EXPECT_EQ(m->spc->a, 0);
  m->step();
  EXPECT_EQ(m->spc->a, 0x77);
  EXPECT_EQ(m->flat.input_port_looks, 1);
}

// The MOV A,#$42 behind the opcode is the witness: A stays 0 and PC stays at $0201 as long as the
// processor is held. A held step makes no access and leaves instrCycles at 0, yet returns 1, so a
// caller's clock still moves on. The vector at $FFFE, low byte first, sends the reset back to
// $0200.
TEST(SpcStopped, SleepAndStopHoldTheProcessorUntilReset) {
  for (uint8_t op : {uint8_t(0xEF), uint8_t(0xFF)}) {
    SCOPED_TRACE(op);
    auto m = std::make_unique<FlatSpc>();
    m->load(0x0200, {op, 0xE8, 0x42});
    m->load(0xFFFE, {0x00, 0x02});
    m->regs(0, 0, 0, 0xEF, 0, 0x0200);
    EXPECT_EQ(m->step(), 3);
    EXPECT_EQ(m->spc->stopped, 1);
    for (int k = 0; k < 5; k++) {
      const std::vector<Access> log = m->stepLogged();
      EXPECT_TRUE(log.empty()) << describe(log);
      EXPECT_EQ(m->spc->instrCycles, 0);
    }
    EXPECT_EQ(m->step(), 1);
    EXPECT_EQ(m->spc->pc, 0x0201);
    EXPECT_EQ(m->spc->a, 0);
    EXPECT_EQ(spc_probePortCycle(m->spc), -1);
    spc_reset(m->spc);
    EXPECT_EQ(m->spc->stopped, 0);
    EXPECT_EQ(m->spc->pc, 0x0200);
  }
}

// The fields start out with values they must not keep, so each check shows that the reset wrote
// them. probePortReadCycle goes back to -1, its mark for no port read, and not to 0.
TEST(SpcLifecycle, ResetTakesThePcFromTheVectorAndClearsTheRest) {
  auto m = std::make_unique<FlatSpc>();
  m->load(0xFFFE, {0x34, 0x12});
  m->regs(1, 2, 3, 4, 0xFF, 0x5555);
  m->spc->stopped = 1;
  m->spc->probePortReadCycle = 3;
  m->spc->accessCycle = 5;
  spc_reset(m->spc);
  EXPECT_EQ(m->spc->pc, 0x1234);
  // The OR is 0 only if all four registers are 0.
  EXPECT_EQ(m->spc->a | m->spc->x | m->spc->y | m->spc->sp, 0);
  EXPECT_EQ(spc_getFlags(m->spc), 0);
  EXPECT_EQ(m->spc->stopped, 0);
  EXPECT_EQ(m->spc->accessCycle, 0);
  EXPECT_EQ(m->spc->probePortReadCycle, -1);
}

TEST(SpcLifecycle, InitRefusesAnIncompleteBus) {
  // A copy, so that removing a callback does not spoil the table the other tests share.
  SpcBus bus = flatBus();
  bus.inputPort = nullptr;
  EXPECT_EQ(spc_init(nullptr, &bus), nullptr);
  EXPECT_EQ(spc_init(nullptr, nullptr), nullptr);
}

}  // namespace spctest
