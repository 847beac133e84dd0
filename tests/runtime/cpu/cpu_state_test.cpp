#include "runtime/cpu/cpu_state.h"

#include <gtest/gtest.h>

namespace {

TEST(CpuState, InitPowersOnInEmulationModeWith8BitRegisters) {
  uint8_t ram[16];
  CpuState c;
  c.A = 0x1234;
  cpu_state_init(&c, ram);
  EXPECT_EQ(c.P, 0x34);
  EXPECT_EQ(c.M, 1);
  EXPECT_EQ(c.Xf, 1);
  EXPECT_EQ(c.E, 1);
  EXPECT_EQ(c.I, 1);
  EXPECT_EQ(c.S, 0x01FF);
  EXPECT_EQ(c.A, 0);
  EXPECT_EQ(c.wram, ram);
  EXPECT_EQ(c.master, 0u);
}

TEST(CpuState, MirrorsAndPackedFlagsAgreeForEveryByte) {
  CpuState c;
  cpu_state_init(&c, nullptr);
  c.E = 0;
  for (int p = 0; p < 256; p++) {
    c.P = uint8_t(p);
    cpu_p_to_mirrors(&c);
    c.P = 0;
    cpu_mirrors_to_p(&c);
    EXPECT_EQ(c.P, p);
  }
}

TEST(CpuState, PlpOfXFlagClearsIndexHighBytesButKeepsA) {
  CpuState c;
  cpu_state_init(&c, nullptr);
  c.A = 0xABCD;
  c.X = 0x1234;
  c.Y = 0x5678;
  c.E = 0;
  c.P = 0x10;
  cpu_p_to_mirrors(&c);
  EXPECT_EQ(c.X, 0x34);
  EXPECT_EQ(c.Y, 0x78);
  EXPECT_EQ(c.A, 0xABCD);
  EXPECT_EQ(c.E, 0);  // E is never part of P
  EXPECT_EQ(c.M, 0);
}

// Emulation mode keeps both widths at 8 bits whatever byte is pulled, and P
// then reads bits 4 and 5 back as set, as PHP would push them.
TEST(CpuState, PlpInEmulationModeKeepsBothWidthsNarrow) {
  CpuState c;
  cpu_state_init(&c, nullptr);
  c.X = 0x1234;
  c.P = 0x00;
  cpu_p_to_mirrors(&c);
  EXPECT_EQ(c.M, 1);
  EXPECT_EQ(c.Xf, 1);
  EXPECT_EQ(c.X, 0x34);
  EXPECT_EQ(c.I, 0);
  EXPECT_EQ(c.P, 0x30);
  c.P = 0xCF;
  cpu_p_to_mirrors(&c);
  cpu_mirrors_to_p(&c);
  EXPECT_EQ(c.P, 0xFF);
}

}  // namespace
