// The processor's saved state: layout, byte-for-byte round trip, and a run
// that continues identically after a restore.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "runtime/state/state_stream.h"
#include "spc_harness.h"

namespace spctest {
namespace {

std::vector<uint8_t> save(Spc *spc) {
  std::vector<uint8_t> buf(64, 0xEE);
  MemorySaveLoadStream s;
  memory_stream_open(&s, buf.data(), buf.size(), true);
  spc_saveload(spc, &s.base);
  EXPECT_FALSE(s.failed);
  buf.resize(s.position);
  return buf;
}

bool load(Spc *spc, std::vector<uint8_t> bytes) {
  MemorySaveLoadStream s;
  memory_stream_open(&s, bytes.data(), bytes.size(), false);
  spc_saveload(spc, &s.base);
  return !s.failed;
}

void fillState(Spc *spc) {
  spc->a = 0x11;
  spc->x = 0x22;
  spc->y = 0x33;
  spc->sp = 0x44;
  spc->pc = 0x5566;
  spc_setFlags(spc, 0xA5);  // N, P, I, C
  spc->stopped = 1;
  spc->instrCycles = 7;
  spc->accessCounter = 4;
  spc->instrAddr = 0x789A;
  spc->opcode = 0xBC;
  spc->accessCycle = 3;
}

}  // namespace

TEST(SpcState, LayoutOfTheTwoBlocks) {
  auto m = std::make_unique<FlatSpc>();
  fillState(m->spc);
  const std::vector<uint8_t> expect = {
      0x11, 0x22, 0x33, 0x44, 0x66, 0x55,  // A X Y SP PC
      1, 0, 0, 1, 1, 0, 1, 0,              // C Z V N I H P B
      1,                                   // stopped
      7, 4, 0, 0x9A, 0x78, 0xBC, 3,        // cycles, counter, reserved, address, opcode, access cycle
  };
  EXPECT_EQ(save(m->spc), expect);

  MemorySaveLoadStream measure;
  memory_stream_open(&measure, nullptr, 0, true);
  spc_saveload(m->spc, &measure.base);
  EXPECT_EQ(measure.position, kSpcSaveRegsSize + kSpcSaveInstrSize);
}

TEST(SpcState, RoundTripsByteForByte) {
  auto a = std::make_unique<FlatSpc>();
  auto b = std::make_unique<FlatSpc>();
  fillState(a->spc);
  const std::vector<uint8_t> first = save(a->spc);
  ASSERT_TRUE(load(b->spc, first));
  EXPECT_EQ(save(b->spc), first);
  EXPECT_EQ(b->spc->pc, 0x5566);
  EXPECT_EQ(spc_getFlags(b->spc), 0xA5);
  EXPECT_EQ(b->spc->instrAddr, 0x789A);
}

TEST(SpcState, ProbeFieldsAreNotStreamed) {
  auto a = std::make_unique<FlatSpc>();
  auto b = std::make_unique<FlatSpc>();
  fillState(a->spc);
  b->spc->probePortReadCycle = 2;
  b->spc->probePortWriteCount = 1;
  ASSERT_TRUE(load(b->spc, save(a->spc)));
  EXPECT_EQ(b->spc->probePortReadCycle, 2);
  EXPECT_EQ(b->spc->probePortWriteCount, 1);
}

TEST(SpcState, LoadedFlagsAreKeptToOneBit) {
  auto m = std::make_unique<FlatSpc>();
  std::vector<uint8_t> bytes(kSpcSaveRegsSize + kSpcSaveInstrSize, 0);
  for (size_t k = 6; k < 15; k++) bytes[k] = 0x80;
  ASSERT_TRUE(load(m->spc, bytes));
  EXPECT_EQ(spc_getFlags(m->spc), 0xFF);
  EXPECT_EQ(m->spc->stopped, 1);
}

TEST(SpcState, ShortStreamFailsAndKeepsTheRegisters) {
  auto m = std::make_unique<FlatSpc>();
  fillState(m->spc);
  EXPECT_FALSE(load(m->spc, std::vector<uint8_t>(10, 0)));
  EXPECT_EQ(m->spc->a, 0x11);
  EXPECT_EQ(m->spc->pc, 0x5566);
}

TEST(SpcState, RunContinuesIdenticallyAfterARestore) {
  // A loop that sums into $10/$11 with memory, stack and flag traffic.
  const std::vector<uint8_t> program = {
      0xCD, 0x20,        // MOV X,#$20
      0x7D,              // MOV A,X        <- $0202
      0x60,              // CLRC
      0x84, 0x10,        // ADC A,$10
      0xC4, 0x10,        // MOV $10,A
      0x2D,              // PUSH A
      0x0D,              // PUSH PSW
      0x8E,              // POP PSW
      0xAE,              // POP A
      0x3A, 0x12,        // INCW $12
      0x1D,              // DEC X
      0xD0, 0xF1,        // BNE $0202
      0x2F, 0xED,        // BRA $0200
  };
  auto a = std::make_unique<FlatSpc>();
  a->load(0x0200, program);
  a->regs(0, 0, 0, 0xEF, 0, 0x0200);
  for (int k = 0; k < 137; k++) a->step();
  const std::vector<uint8_t> snap = save(a->spc);

  auto b = std::make_unique<FlatSpc>();
  std::copy(a->flat.mem, a->flat.mem + 0x10000, b->flat.mem);
  ASSERT_TRUE(load(b->spc, snap));
  for (int k = 0; k < 500; k++) {
    const int ca = a->step(), cb = b->step();
    ASSERT_EQ(ca, cb) << k;
  }
  EXPECT_EQ(save(a->spc), save(b->spc));
  EXPECT_TRUE(std::equal(a->flat.mem, a->flat.mem + 0x10000, b->flat.mem));
}

}  // namespace spctest
