// The boot ROM on the flat machine: it clears the zero page, announces itself
// with $AA, $BB on output ports 0 and 1 and waits; driven through the port
// handshake from the CPU side it loads a program and jumps to it.
#include <gtest/gtest.h>

#include <memory>

#include "spc_harness.h"

namespace spctest {
namespace {

std::unique_ptr<FlatSpc> bootedMachine() {
  auto m = std::make_unique<FlatSpc>();
  m->flat.io = true;
  m->flat.ipl = true;
  for (int k = 0; k < 0x100; k++) m->flat.mem[k] = 0x55;
  spc_reset(m->spc);
  return m;
}

// Steps until the predicate holds; false after the budget.
template <typename Pred>
bool runUntil(FlatSpc &m, Pred done, int budget) {
  while (!done()) {
    if (budget-- <= 0) return false;
    m.step();
  }
  return true;
}

}  // namespace

TEST(SpcBoot, AnnouncesReadinessAndWaits) {
  auto m = bootedMachine();
  EXPECT_EQ(m->spc->pc, 0xFFC0);
  ASSERT_TRUE(runUntil(*m, [&] { return m->flat.out[0] == 0xAA && m->flat.out[1] == 0xBB; }, 2000));
  EXPECT_EQ(m->spc->sp, 0xEF);
  EXPECT_EQ(m->flat.mem[0x00], 0x55);
  for (int k = 0x01; k <= 0xEF; k++) ASSERT_EQ(m->flat.mem[k], 0) << k;
  EXPECT_EQ(m->flat.mem[0xF0], 0x55);
  // Waiting for $CC on input port 0: CMP $F4,#$CC ; BNE back.
  for (int k = 0; k < 1000; k++) {
    m->step();
    ASSERT_GE(m->spc->pc, 0xFFCF);
    ASSERT_LE(m->spc->pc, 0xFFD4);
  }
  EXPECT_EQ(m->flat.out[0], 0xAA);
  EXPECT_EQ(m->flat.out[1], 0xBB);
}

TEST(SpcBoot, LoadsAndStartsAProgramThroughThePorts) {
  auto m = bootedMachine();
  ASSERT_TRUE(runUntil(*m, [&] { return m->flat.out[0] == 0xAA && m->flat.out[1] == 0xBB; }, 2000));
  // MOV $F7,#$42 ; BRA $
  const std::vector<uint8_t> program = {0x8F, 0x42, 0xF7, 0x2F, 0xFE};
  const uint16_t dest = 0x0300;
  m->flat.in[2] = (uint8_t)dest;
  m->flat.in[3] = (uint8_t)(dest >> 8);
  m->flat.in[1] = 0x01;
  m->flat.in[0] = 0xCC;
  ASSERT_TRUE(runUntil(*m, [&] { return m->flat.out[0] == 0xCC; }, 2000));
  for (size_t k = 0; k < program.size(); k++) {
    m->flat.in[1] = program[k];
    m->flat.in[0] = (uint8_t)k;
    ASSERT_TRUE(runUntil(*m, [&] { return m->flat.out[0] == (uint8_t)k; }, 2000)) << k;
  }
  const uint8_t end = (uint8_t)(program.size() + 1);
  m->flat.in[2] = (uint8_t)dest;
  m->flat.in[3] = (uint8_t)(dest >> 8);
  m->flat.in[1] = 0x00;
  m->flat.in[0] = end;
  ASSERT_TRUE(runUntil(*m, [&] { return m->flat.out[3] == 0x42; }, 2000));
  EXPECT_EQ(m->flat.out[0], end);
  for (size_t k = 0; k < program.size(); k++) EXPECT_EQ(m->flat.mem[dest + k], program[k]);
  m->step();
  m->step();
  EXPECT_EQ(m->spc->pc, 0x0303);
}

}  // namespace spctest
