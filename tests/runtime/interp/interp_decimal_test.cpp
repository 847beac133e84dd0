// Decimal-mode ADC and SBC against a digit-by-digit BCD reference: every
// 8-bit operand pair in both carry states, and a sample of 16-bit pairs.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "interp_harness.h"

using namespace interptest;

namespace {

struct BcdResult {
  uint32_t value;
  uint8_t c, v, z, n;
};

// Adds (or subtracts) `digits` BCD digits one at a time, the way the decimal
// adjust of the 65C816 does it: each digit sum above 9 is pushed past 15 by
// adding 6 and carries; a digit difference below 0 borrows and is brought
// back by adding 10 (keeping 4 bits). Digits A-F are taken at face value.
// V is the signed overflow of the binary addition of the top digit, over
// the already adjusted lower digits (taken before the top digit's adjust);
// subtraction adds the inverted operand for that purpose.
BcdResult bcdAdd(uint32_t a, uint32_t b, int carry, int digits, bool subtract) {
  uint32_t result = 0;
  int c = carry;  // for subtraction: 1 = no borrow
  const int top = digits - 1;
  const uint32_t sign = 1u << (digits * 4 - 1);
  uint8_t v = 0;
  for (int i = 0; i < digits; i++) {
    int da = (a >> (4 * i)) & 0xF;
    int db = (b >> (4 * i)) & 0xF;
    int d;
    if (!subtract) {
      d = da + db + c;
      if (i == top) {
        uint32_t inter = result | ((uint32_t)d << (4 * i));
        v = ((~(a ^ b) & (a ^ inter)) & sign) != 0;
      }
      if (d > 9) {
        d += 6;
        c = 1;
      } else {
        c = 0;
      }
    } else {
      if (i == top) {
        uint32_t binv = (~b) & ((1u << (digits * 4)) - 1);
        uint32_t inter = result | ((uint32_t)(da + (15 - db) + c) << (4 * i));
        v = ((~(a ^ binv) & (a ^ inter)) & sign) != 0;
      }
      d = da - db - (1 - c);
      if (d < 0) {
        d += 10;
        c = 0;
      } else {
        c = 1;
      }
    }
    result |= (uint32_t)(d & 0xF) << (4 * i);
  }
  return BcdResult{result, (uint8_t)c, v, (uint8_t)(result == 0), (uint8_t)((result & sign) != 0)};
}

struct Rig {
  FlatBus bus;
  Interp816Cpu cpu{};
  Rig() { cpu = make_cpu(&bus); }

  // Runs ADC #v or SBC #v at the given width with D = 1.
  void run(bool subtract, uint16_t a, uint16_t v, uint8_t carry, bool wide) {
    cpu.PC = 0x9000;
    cpu.M = wide ? 0 : 1;
    cpu.Dflag = 1;
    cpu.A = a;
    cpu.C = carry;
    bus.poke(0x019000, subtract ? 0xE9 : 0x69);
    bus.poke16(0x019001, v);
    interp816_runOpcode(&cpu);
  }
};

std::string describe(bool sub, uint32_t a, uint32_t b, int c) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s A=%04X op=%04X C=%d", sub ? "SBC" : "ADC", a, b, c);
  return buf;
}

}  // namespace

TEST(InterpDecimal, SpotValues) {
  Rig rig;
  rig.run(false, 0x0009, 0x01, 0, false);
  EXPECT_EQ(rig.cpu.A & 0xFF, 0x10);
  EXPECT_EQ(rig.cpu.C, 0);
  rig.run(false, 0x0099, 0x01, 0, false);
  EXPECT_EQ(rig.cpu.A & 0xFF, 0x00);
  EXPECT_EQ(rig.cpu.C, 1);
  EXPECT_EQ(rig.cpu.Z, 1);
  rig.run(true, 0x0010, 0x01, 1, false);
  EXPECT_EQ(rig.cpu.A & 0xFF, 0x09);
  EXPECT_EQ(rig.cpu.C, 1);
  rig.run(true, 0x0000, 0x01, 1, false);
  EXPECT_EQ(rig.cpu.A & 0xFF, 0x99);
  EXPECT_EQ(rig.cpu.C, 0);
  rig.run(false, 0x9999, 0x0001, 0, true);
  EXPECT_EQ(rig.cpu.A, 0x0000);
  EXPECT_EQ(rig.cpu.C, 1);
  rig.run(true, 0x1000, 0x0001, 1, true);
  EXPECT_EQ(rig.cpu.A, 0x0999);
  EXPECT_EQ(rig.cpu.C, 1);
}

TEST(InterpDecimal, ReferenceAgreesWithKnownSums) {
  // The reference itself on textbook cases, so a shared mistake cannot hide.
  EXPECT_EQ(bcdAdd(0x58, 0x46, 1, 2, false).value, 0x05u);
  EXPECT_EQ(bcdAdd(0x58, 0x46, 1, 2, false).c, 1);
  EXPECT_EQ(bcdAdd(0x12, 0x34, 0, 2, false).value, 0x46u);
  EXPECT_EQ(bcdAdd(0x46, 0x12, 1, 2, true).value, 0x34u);
  EXPECT_EQ(bcdAdd(0x40, 0x13, 1, 2, true).value, 0x27u);
  EXPECT_EQ(bcdAdd(0x12, 0x21, 1, 2, true).value, 0x91u);
  EXPECT_EQ(bcdAdd(0x12, 0x21, 1, 2, true).c, 0);
  EXPECT_EQ(bcdAdd(0x1234, 0x8766, 0, 4, false).value, 0x0000u);
  EXPECT_EQ(bcdAdd(0x1234, 0x8766, 0, 4, false).c, 1);
}

TEST(InterpDecimal, EightBitExhaustive) {
  Rig rig;
  int failures = 0;
  for (int sub = 0; sub < 2; sub++)
    for (uint32_t a = 0; a < 256; a++)
      for (uint32_t b = 0; b < 256; b++)
        for (int c = 0; c < 2; c++) {
          rig.run(sub != 0, (uint16_t)(0xAB00 | a), (uint16_t)b, (uint8_t)c, false);
          BcdResult want = bcdAdd(a, b, c, 2, sub != 0);
          const Interp816Cpu &cpu = rig.cpu;
          bool ok = cpu.A == (0xAB00 | want.value) && cpu.C == want.c && cpu.V == want.v && cpu.Z == want.z &&
                    cpu.N == want.n;
          if (!ok && failures++ < 10)
            ADD_FAILURE() << describe(sub, a, b, c) << ": got A=" << std::hex << cpu.A << " C=" << int(cpu.C)
                          << " V=" << int(cpu.V) << " want " << want.value << " C=" << int(want.c)
                          << " V=" << int(want.v);
        }
  EXPECT_EQ(failures, 0);
}

TEST(InterpDecimal, SixteenBitSample) {
  Rig rig;
  std::mt19937 rng(0x816);
  auto bcd = [&rng]() {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v |= (rng() % 10) << (4 * i);
    return v;
  };
  int failures = 0;
  for (int n = 0; n < 200000; n++) {
    // Mostly valid BCD, every fourth pair arbitrary bits.
    uint32_t a = (n % 4 == 3) ? rng() & 0xFFFF : bcd();
    uint32_t b = (n % 4 == 2) ? rng() & 0xFFFF : bcd();
    int c = n & 1;
    bool sub = (n >> 1) & 1;
    rig.run(sub, (uint16_t)a, (uint16_t)b, (uint8_t)c, true);
    BcdResult want = bcdAdd(a, b, c, 4, sub);
    const Interp816Cpu &cpu = rig.cpu;
    bool ok = cpu.A == want.value && cpu.C == want.c && cpu.V == want.v && cpu.Z == want.z && cpu.N == want.n;
    if (!ok && failures++ < 10)
      ADD_FAILURE() << describe(sub, a, b, c) << ": got A=" << std::hex << cpu.A << " C=" << int(cpu.C)
                    << " V=" << int(cpu.V) << " want " << want.value << " C=" << int(want.c)
                    << " V=" << int(want.v);
  }
  EXPECT_EQ(failures, 0);
}
