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

// The status byte's layout, bit by bit: N V M X D I Z C from bit 7 down.
struct FlagBit {
  const char *name;
  uint8_t CpuState::*mirror;
  uint8_t bit;
};
constexpr FlagBit kFlagBits[8] = {
    {"C", &CpuState::C, 0x01}, {"Z", &CpuState::Z, 0x02},  {"I", &CpuState::I, 0x04}, {"D", &CpuState::Dflag, 0x08},
    {"X", &CpuState::Xf, 0x10}, {"M", &CpuState::M, 0x20}, {"V", &CpuState::V, 0x40}, {"N", &CpuState::N, 0x80},
};

TEST(CpuState, EachMirrorIsItsOwnBitOfTheStatusByte) {
  CpuState c;
  cpu_state_init(&c, nullptr);
  c.E = 0;
  for (int p = 0; p < 256; p++) {
    c.P = uint8_t(p);
    cpu_p_to_mirrors(&c);
    for (const FlagBit &f : kFlagBits) EXPECT_EQ(c.*f.mirror, (p & f.bit) ? 1 : 0) << f.name << " of P=" << p;
    EXPECT_EQ(c.E, 0) << "E is never part of P";
    c.P = 0;
    cpu_mirrors_to_p(&c);
    EXPECT_EQ(c.P, p);
  }
  // Packing: one mirror set gives exactly its bit, every other one set gives
  // all bits but its own.
  for (const FlagBit &f : kFlagBits) {
    for (const FlagBit &g : kFlagBits) c.*g.mirror = 0;
    c.*f.mirror = 1;
    cpu_mirrors_to_p(&c);
    EXPECT_EQ(c.P, f.bit) << f.name;
    for (const FlagBit &g : kFlagBits) c.*g.mirror = 1;
    c.*f.mirror = 0;
    cpu_mirrors_to_p(&c);
    EXPECT_EQ(c.P, 0xFF ^ f.bit) << f.name;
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
