// The SA-1's units with its processor held in reset: the arithmetic unit,
// the ROM mapper, BW-RAM protection, the bit reader, DMA and both character
// conversions, driven through the two buses as the processors would.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "snes/sa1/sa1.h"

namespace {

struct Sa1Fixture : ::testing::Test {
  std::vector<uint8_t> rom, bwram;
  Sa1 *chip = nullptr;

  void make(uint32_t rom_size, uint32_t bwram_size) {
    sa1_destroy(chip);
    rom.assign(rom_size, 0);
    for (uint32_t i = 0; i < rom_size; i++) rom[i] = uint8_t(i ^ (i >> 8) ^ (i >> 16) * 37);
    bwram.assign(bwram_size, 0);
    chip = sa1_create(rom.data(), rom_size, bwram.empty() ? nullptr : bwram.data(), bwram_size);
    ASSERT_NE(chip, nullptr);
  }
  void SetUp() override { make(0x100000, 0x20000); }
  void TearDown() override { sa1_destroy(chip); }

  // The SA-1's own bus, as its program would use it.
  void sa1_w(uint32_t a, uint8_t v) { sa1_bus_write(chip, a, v); }
  uint8_t sa1_r(uint32_t a) { return sa1_bus_read(chip, a); }
  void sa1_w16(uint32_t a, uint16_t v) {
    sa1_w(a, uint8_t(v));
    sa1_w(a + 1, uint8_t(v >> 8));
  }
  void cpu_w(uint8_t bank, uint16_t a, uint8_t v) { sa1_cpu_write(chip, bank, a, v); }
  uint8_t cpu_r(uint8_t bank, uint16_t a) { return sa1_cpu_read(chip, bank, a, 0x5A); }
  uint64_t result() {
    uint64_t r = 0;
    for (int i = 0; i < 5; i++) r |= uint64_t(sa1_r(0x2306 + i)) << (8 * i);
    return r;
  }
};

TEST_F(Sa1Fixture, ArithmeticUnitMultipliesAndDividesSigned) {
  struct Row {
    const char *what;
    uint8_t mode;  // $2250
    int16_t a;
    uint16_t b;
    uint8_t bytes[5];
  } rows[] = {
      {"-1 x 1", 0, -1, 1, {0xFF, 0xFF, 0xFF, 0xFF, 0x00}},
      {"-300 x 200", 0, -300, 200, {0xA0, 0x15, 0xFF, 0xFF, 0x00}},  // -60000
      {"32767 x -32768", 0, 32767, 0x8000, {0x00, 0x80, 0x00, 0xC0, 0x00}},
      {"-7 / 2: remainder 1, quotient -4", 1, -7, 2, {0xFC, 0xFF, 0x01, 0x00, 0x00}},
      {"7 / 2", 1, 7, 2, {0x03, 0x00, 0x01, 0x00, 0x00}},
      {"divisor is unsigned: -1 / 65535", 1, -1, 0xFFFF, {0xFF, 0xFF, 0xFE, 0xFF, 0x00}},
      {"divide by 0", 1, 1234, 0, {0, 0, 0, 0, 0}},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    sa1_w(0x2250, r.mode);
    sa1_w16(0x2251, uint16_t(r.a));
    sa1_w16(0x2253, r.b);
    for (int i = 0; i < 5; i++) EXPECT_EQ(sa1_r(0x2306 + i), r.bytes[i]) << "byte " << i;
    // B is consumed by every operation, A only by a division.
    EXPECT_EQ(chip->r.op_b, 0);
    EXPECT_EQ(chip->r.op_a, r.mode == 1 ? 0 : uint16_t(r.a));
  }
}

TEST_F(Sa1Fixture, AccumulateKeepsFortyBitsAndFlagsOverflow) {
  sa1_w(0x2250, 2);  // accumulate, result cleared
  sa1_w16(0x2251, 0x7FFF);
  for (int i = 0; i < 300; i++) sa1_w16(0x2253, 0x7FFF);
  // 300 x 0x3FFF0001 needs 37 bits.
  EXPECT_EQ(result(), 300ull * 0x3FFF0001ull);
  EXPECT_EQ(sa1_r(0x230B), 0);
  // The sum falls below zero: overflow, low 40 bits kept.
  sa1_w(0x2250, 2);
  sa1_w16(0x2251, uint16_t(-2));
  sa1_w16(0x2253, 3);
  EXPECT_EQ(result(), 0xFFFFFFFFFAull);
  EXPECT_EQ(sa1_r(0x230B), 0x80);
  // Writing $2250 with bit 1 starts over from 0.
  sa1_w(0x2250, 2);
  EXPECT_EQ(result(), 0u);
}

TEST_F(Sa1Fixture, MapperAreasBankRegistersAndModuloRom) {
  make(0x300000, 0x2000);  // 3 MiB: not a power of two
  struct Row {
    const char *what;
    uint8_t reg[4];  // $2220-$2223
    uint8_t bank;
    uint16_t address;
    uint32_t offset;
  } rows[] = {
      {"bank $00 LoROM", {0, 1, 2, 3}, 0x00, 0x8000, 0x000000},
      {"bank $1F", {0, 1, 2, 3}, 0x1F, 0xFFFF, 0x0FFFFF},
      {"bank $20 without mapping bit", {0, 1, 2, 3}, 0x20, 0x8123, 0x100123},
      {"bank $80 is the third area", {0, 1, 2, 3}, 0x80, 0x8000, 0x200000},
      {"bank $A0 wraps past 3 MiB", {0, 1, 2, 3}, 0xA0, 0x8000, 0x000000},
      {"mapping bit of area 1 picks its bank", {0, 0x82, 2, 3}, 0x21, 0x8004, 0x208004},
      {"mapping bit of area 0", {0x81, 1, 2, 3}, 0x01, 0x8000, 0x108000},
      {"bank $C0 through register 0", {2, 1, 2, 3}, 0xC0, 0x1234, 0x201234},
      {"bank $D5 through register 1", {0, 1, 2, 3}, 0xD5, 0xABCD, 0x15ABCD},
      {"bank $F0 register 3 wraps", {0, 1, 2, 3}, 0xF0, 0x0000, 0x000000},
      {"bank $C0 register 4 modulo", {4, 1, 2, 3}, 0xC0, 0x0010, 0x100010},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    for (int i = 0; i < 4; i++) cpu_w(0x00, uint16_t(0x2220 + i), r.reg[i]);
    const uint8_t *p = sa1_cpu_memory_ptr(chip, r.bank, r.address);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(uint32_t(p - rom.data()), r.offset);
    EXPECT_EQ(cpu_r(r.bank, r.address), rom[r.offset]);
    EXPECT_EQ(sa1_r(uint32_t(r.bank) << 16 | r.address), rom[r.offset]);
  }
  // Unmapped: low addresses of banks $00-$3F outside the windows, banks $70.
  EXPECT_EQ(cpu_r(0x00, 0x5000), 0x5A);
  EXPECT_EQ(sa1_cpu_memory_ptr(chip, 0x70, 0x8000), nullptr);
}

TEST_F(Sa1Fixture, BwRamProtectionOnBothSides) {
  struct Row {
    const char *what;
    uint8_t cpu_we, sa1_we, area;
    uint32_t offset;
    bool lands;
  } rows[] = {
      {"below 256 << 0, no enable", 0, 0, 0, 0x00FF, false},
      {"at 256 << 0", 0, 0, 0, 0x0100, true},
      {"below 256 << 4", 0, 0, 4, 0x0FFF, false},
      {"at 256 << 4", 0, 0, 4, 0x1000, true},
      {"after reset the area is 15", 0, 0, 15, 0x1FFFF, false},
      {"S-CPU enable", 0x80, 0, 15, 0x0000, true},
      {"SA-1 enable", 0, 0x80, 15, 0x0000, true},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    cpu_w(0x00, 0x2226, r.cpu_we);
    sa1_w(0x2227, r.sa1_we);
    cpu_w(0x00, 0x2228, r.area);
    bwram.assign(bwram.size(), 0);
    cpu_w(0x40 | uint8_t(r.offset >> 16), uint16_t(r.offset), 0x11);
    EXPECT_EQ(bwram[r.offset], r.lands ? 0x11 : 0) << "S-CPU write";
    bwram.assign(bwram.size(), 0);
    sa1_w(0x400000 + r.offset, 0x22);
    EXPECT_EQ(bwram[r.offset], r.lands ? 0x22 : 0) << "SA-1 write";
  }
  // The $6000 windows go through their own bank registers.
  cpu_w(0x00, 0x2226, 0x80);
  cpu_w(0x00, 0x2224, 0x03);
  cpu_w(0x00, 0x6001, 0x33);
  EXPECT_EQ(bwram[0x6001], 0x33);
  sa1_w(0x2225, 0x05);
  sa1_w(0x006002, 0x44);
  EXPECT_EQ(bwram[0xA002], 0x44);
  EXPECT_EQ(cpu_r(0x80, 0x6001), 0x33);
}

TEST_F(Sa1Fixture, BitmapViewPacksPixels) {
  sa1_w(0x2227, 0x80);
  sa1_w(0x223F, 0x00);  // 4bpp
  sa1_w(0x600001, 0x0B);
  sa1_w(0x600000, 0x0C);
  EXPECT_EQ(bwram[0], 0xBC);
  EXPECT_EQ(sa1_r(0x600001), 0x0B);
  sa1_w(0x223F, 0x80);  // 2bpp
  sa1_w(0x600007, 0x02);  // byte 1, bits 6-7
  EXPECT_EQ(bwram[1], 0x80);
  // The $6000 window as a bitmap: pixel offset from the window's bank.
  sa1_w(0x2225, 0x80);
  sa1_w(0x006004, 0x03);
  EXPECT_EQ(bwram[1], 0x83);
}

TEST_F(Sa1Fixture, BitReaderWidthsAndAdvance) {
  // ROM bytes at $00:8000: 0x5A, 0xC3, 0x96, 0xF0 (LoROM offset 0).
  const uint8_t data[] = {0x5A, 0xC3, 0x96, 0xF0, 0x0F};
  std::memcpy(rom.data(), data, sizeof data);
  sa1_w(0x2259, 0x00);
  sa1_w(0x225A, 0x80);
  sa1_w(0x225B, 0x00);
  EXPECT_EQ(sa1_r(0x230C), 0x5A);
  EXPECT_EQ(sa1_r(0x230D), 0xC3);
  sa1_w(0x2258, 0x04);  // fixed mode: the write itself advances 4 bits
  EXPECT_EQ(sa1_r(0x230C), 0x35);  // bits 4-11 of C35A
  EXPECT_EQ(sa1_r(0x230D), 0x6C);  // bits 12-19 of 96C35A
  sa1_w(0x2258, 0x00);  // width 0 means 16 bits
  EXPECT_EQ(chip->r.vbr_addr, 0x008002u);
  EXPECT_EQ(chip->r.vbr_offset, 4);
  EXPECT_EQ(sa1_r(0x230C), 0x09);  // bits 4-11 of F096
  // Auto-increment: each read of $230D advances by the width.
  sa1_w(0x225B, 0x00);  // the high byte rewinds the bit offset
  sa1_w(0x2259, 0x00);
  sa1_w(0x2258, 0x85);
  EXPECT_EQ(sa1_r(0x230D), 0xC3);
  EXPECT_EQ(chip->r.vbr_offset, 5);
  EXPECT_EQ(sa1_r(0x230C), 0x1A);  // bits 5-12 of C35A
  // I-RAM is a source as well; unmapped banks read 0xFF.
  chip->iram[0x10] = 0x77;
  sa1_w(0x2258, 0x00);
  sa1_w(0x2259, 0x10);
  sa1_w(0x225A, 0x30);
  sa1_w(0x225B, 0x00);
  EXPECT_EQ(sa1_r(0x230C), 0x77);
  sa1_w(0x225B, 0x70);
  EXPECT_EQ(sa1_r(0x230C), 0xFF);
}

TEST_F(Sa1Fixture, NormalDmaCopiesWholeCountsAndRaisesItsFlag) {
  struct Row {
    const char *what;
    uint8_t control;  // $2230
    uint32_t src, dst;
    uint16_t count;
    uint32_t copied;
  } rows[] = {
      {"ROM to I-RAM", 0x80, 0x008010, 0x000100, 16, 16},
      {"ROM to BW-RAM, count 0 = 65,536", 0x84, 0xC00000, 0x000000, 0, 65536},
      {"I-RAM to BW-RAM", 0x86, 0x000000, 0x010000, 32, 32},
      {"BW-RAM to I-RAM", 0x81, 0x000100, 0x000600, 64, 64},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    bwram.assign(bwram.size(), 0xEE);
    for (int i = 0; i < 0x800; i++) chip->iram[i] = uint8_t(i * 3);
    sa1_w(0x2227, 0x80);
    sa1_w(0x220B, 0x20);
    sa1_w(0x2230, r.control);
    sa1_w16(0x2238, r.count);
    for (int i = 0; i < 3; i++) sa1_w(0x2232 + i, uint8_t(r.src >> (8 * i)));
    const bool to_bwram = r.control & 4;
    // The transfer starts with $2236 (to I-RAM) or $2237 (to BW-RAM).
    sa1_w(0x2235, uint8_t(r.dst));
    sa1_w(0x2236, uint8_t(r.dst >> 8));
    EXPECT_EQ(chip->r.sa1_dma_flag, to_bwram ? 0 : 1);
    sa1_w(0x2237, uint8_t(r.dst >> 16));
    EXPECT_EQ(sa1_r(0x2301) & 0x20, 0x20);
    EXPECT_EQ(chip->r.dma_count, 0);
    auto source_byte = [&](uint32_t i) -> uint8_t {
      switch (r.control & 3) {
        case 0: return rom[(r.src >= 0xC00000 ? r.src & 0xFFFFF : r.src & 0x7FFF) + i];
        case 1: return bwram[r.src + i];
        default: return uint8_t(((r.src + i) & 0x7FF) * 3);
      }
    };
    for (uint32_t i = 0; i < r.copied; i++) {
      const uint8_t got = to_bwram ? bwram[r.dst + i] : chip->iram[(r.dst + i) & 0x7FF];
      if (got != source_byte(i)) FAIL() << "byte " << i;
    }
    if (to_bwram && r.dst + r.copied < bwram.size()) EXPECT_EQ(bwram[r.dst + r.copied], 0xEE);
  }
}

// One row of eight 4bpp pixels 1..8 in planar form: planes 0 and 1 go to
// the row's word, planes 2 and 3 to the word 16 bytes on.
constexpr uint8_t kPlanes[4] = {0xAA, 0x66, 0x1E, 0x01};

TEST_F(Sa1Fixture, CharacterConversionType2FromTheBitmapRegisters) {
  sa1_w(0x2230, 0xA0);  // DMA, conversion, type 2
  sa1_w(0x2231, 0x01);  // 4bpp
  sa1_w(0x2235, 0x40);
  sa1_w(0x2236, 0x00);  // destination $0040 of I-RAM
  sa1_w(0x2237, 0x00);
  for (int x = 0; x < 8; x++) sa1_w(0x2240 + x, uint8_t(x + 1));
  EXPECT_EQ(chip->iram[0x40], kPlanes[0]);
  EXPECT_EQ(chip->iram[0x41], kPlanes[1]);
  EXPECT_EQ(chip->iram[0x50], kPlanes[2]);
  EXPECT_EQ(chip->iram[0x51], kPlanes[3]);
  // The second half of the register file makes the next row.
  for (int x = 0; x < 8; x++) sa1_w(0x2248 + x, x == 0 ? 0x0F : 0);
  EXPECT_EQ(chip->iram[0x42], 0x80);
  EXPECT_EQ(chip->iram[0x43], 0x80);
  EXPECT_EQ(chip->iram[0x52], 0x80);
  EXPECT_EQ(chip->iram[0x53], 0x80);
  EXPECT_EQ(chip->cc2_line, 2);
  // Clearing the DMA enable restarts the rows.
  sa1_w(0x2230, 0x00);
  EXPECT_EQ(chip->cc2_line, 0);
}

TEST_F(Sa1Fixture, CharacterConversionType1AnswersBwRamReads) {
  // A 4bpp bitmap four characters wide (16 bytes a line) at BW-RAM $1000.
  const uint32_t src = 0x1000;
  const uint8_t row0[4] = {0x21, 0x43, 0x65, 0x87};  // pixels 1..8
  std::memcpy(&bwram[src], row0, 4);
  std::memcpy(&bwram[src + 4], row0, 4);  // character 1, row 0
  bwram[src + 4 + 16 * 7] = 0x0F;         // character 1, row 7, pixel 0
  sa1_w(0x2230, 0xB0);  // DMA, conversion, type 1
  sa1_w(0x2231, 0x09);  // 4bpp, virtual width 2^2 characters
  sa1_w(0x2232, uint8_t(src));
  sa1_w(0x2233, uint8_t(src >> 8));
  sa1_w(0x2234, 0);
  sa1_w(0x2235, 0x00);
  sa1_w(0x2236, 0x02);  // destination $0200: conversion starts
  EXPECT_EQ(chip->cc1_active, 1);
  cpu_w(0x00, 0x2201, 0x20);
  EXPECT_EQ(sa1_cpu_irq_pending(chip), 1) << "the character-DMA IRQ";
  EXPECT_EQ(cpu_r(0x00, 0x2300) & 0x20, 0x20);

  // The first byte of a character converts it.
  EXPECT_EQ(cpu_r(0x40, uint16_t(src)), kPlanes[0]);
  EXPECT_EQ(cpu_r(0x40, uint16_t(src + 1)), kPlanes[1]);
  EXPECT_EQ(cpu_r(0x40, uint16_t(src + 16)), kPlanes[2]);
  EXPECT_EQ(cpu_r(0x40, uint16_t(src + 17)), kPlanes[3]);
  // Character 1 lies 4 bytes on in the bitmap; its row 7 has pixel 0 = 15.
  EXPECT_EQ(cpu_r(0x40, uint16_t(src + 32)), kPlanes[0]);
  EXPECT_EQ(chip->iram[0x200 + 14], 0x80);
  EXPECT_EQ(chip->iram[0x200 + 15], 0x80);
  EXPECT_EQ(chip->iram[0x200 + 30], 0x80);
  EXPECT_EQ(chip->iram[0x200 + 31], 0x80);
  EXPECT_EQ(sa1_cpu_memory_ptr(chip, 0x40, uint16_t(src)), nullptr) << "no direct pointer while converting";

  // Bit 7 of $2231 ends it: BW-RAM reads are plain again.
  cpu_w(0x00, 0x2231, 0x89);
  EXPECT_EQ(chip->cc1_active, 0);
  EXPECT_EQ(cpu_r(0x40, uint16_t(src)), 0x21);
  cpu_w(0x00, 0x2202, 0x20);
  EXPECT_EQ(sa1_cpu_irq_pending(chip), 0);
}

TEST_F(Sa1Fixture, SwitchedVectorsAndStatusRegisters) {
  rom[0x7FEA] = 0x11;  // the cartridge's own NMI vector
  EXPECT_EQ(cpu_r(0x00, 0xFFEA), 0x11);
  sa1_w16(0x220C, 0xBEEF);
  sa1_w16(0x220E, 0xCAFE);
  sa1_w(0x2209, 0x5C);  // both vectors switched, message 12
  EXPECT_EQ(cpu_r(0x00, 0xFFEA), 0xEF);
  EXPECT_EQ(cpu_r(0x80, 0xFFEB), 0xBE);
  EXPECT_EQ(cpu_r(0x00, 0xFFEE), 0xFE);
  EXPECT_EQ(sa1_cpu_memory_ptr(chip, 0x00, 0xFFEA), nullptr);
  EXPECT_EQ(cpu_r(0x00, 0x2300), 0x5C);
  EXPECT_EQ(cpu_r(0x00, 0x2301), 0x5A) << "other registers read open bus";
  cpu_w(0x00, 0x2200, 0x27);  // still held, message 7
  EXPECT_EQ(sa1_r(0x2301), 0x07);
  // I-RAM write enables per 256-byte page.
  cpu_w(0x00, 0x2229, 0x02);
  cpu_w(0x00, 0x3005, 0x12);
  cpu_w(0x00, 0x3105, 0x34);
  EXPECT_EQ(chip->iram[0x005], 0);
  EXPECT_EQ(chip->iram[0x105], 0x34);
}

}  // namespace
