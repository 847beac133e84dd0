// The drawing-time HDMA replay, line by line: what each line writes to the
// PPU, the repeat flag, indirect tables, the address map and the bounds
// checks that stop a channel whose table leaves work RAM or the ROM.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "runtime/driver/simple_hdma.h"
#include "runtime/rtl/rtl.h"
#include "snes/cart/cart.h"
#include "snes/dma/dma.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"
#include "runtime/driver/driver_test_machine.h"
#include "support/test_support.h"

namespace {

constexpr uint8_t kNone = 0xEE;

class SimpleHdmaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rom_ = testsupport::read_file(testsupport::rom_path("dma_hdma"));
    ASSERT_FALSE(rom_.empty());
    static GameInfo bare{};
    drivertest::free_machine();
    RtlRegisterGame(&bare);
    ASSERT_NE(SnesInit(rom_.data(), rom_.size()), nullptr);
  }
  void TearDown() override { drivertest::free_machine(); }

  static DmaChannel channel(uint8_t mode, bool indirect, uint8_t b_adr, uint32_t table24, uint8_t ind_bank = 0x7E) {
    DmaChannel c{};
    c.hdmaActive = 1;
    c.mode = mode;
    c.indirect = indirect;
    c.bAdr = b_adr;
    c.aAdr = uint16_t(table24);
    c.aBank = uint8_t(table24 >> 16);
    c.indBank = ind_bank;
    return c;
  }
  static void put(uint32_t wram, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) g_ram[wram++ & 0x1FFFF] = b;
  }
  // What WH0 and WH1 hold after each of `lines` replay steps.
  static std::vector<std::pair<uint8_t, uint8_t>> replay(SimpleHdma *h, int lines) {
    std::vector<std::pair<uint8_t, uint8_t>> out;
    for (int i = 0; i < lines; i++) {
      g_ppu->r.wh0 = g_ppu->r.wh1 = kNone;
      SimpleHdma_DoLine(h);
      out.push_back({g_ppu->r.wh0, g_ppu->r.wh1});
    }
    return out;
  }
  std::vector<uint8_t> rom_;
};

TEST_F(SimpleHdmaTest, DirectTableFromRomHonoursTheRepeatFlag) {
  // The ROM's own table: $83 $10 $11 $12 | $02 $20 | $81 $30 | $00.
  const uint8_t pattern[] = {0x83, 0x10, 0x11, 0x12, 0x02, 0x20, 0x81, 0x30, 0x00};
  const auto at = std::search(rom_.begin(), rom_.end(), std::begin(pattern), std::end(pattern));
  ASSERT_NE(at, rom_.end());
  const uint32_t lorom = 0x008000 + uint32_t(at - rom_.begin());
  const DmaChannel regs = channel(0, false, 0x26, lorom);
  SimpleHdma h;
  SimpleHdma_Init(&h, &regs);
  EXPECT_EQ(g_snes->hdma_beam_off, 1) << "the replay takes over from the beam";
  const auto got = replay(&h, 8);
  const uint8_t expect[8] = {0x10, 0x11, 0x12, 0x20, kNone, 0x30, kNone, kNone};
  for (int i = 0; i < 8; i++) EXPECT_EQ(got[i].first, expect[i]) << "line " << i;
  EXPECT_EQ(h.table, nullptr) << "a zero counter ends the channel";
}

TEST_F(SimpleHdmaTest, IndirectTableInWorkRam) {
  put(0x0400, {0x02, 0x00, 0x05, 0x82, 0x10, 0x85, 0x00});
  put(0x0500, {0x40, 0x41});
  put(0x18510, {0x50, 0x51, 0x52, 0x53});
  const DmaChannel regs = channel(1, true, 0x26, 0x7E0400, 0x7F);
  SimpleHdma h;
  SimpleHdma_Init(&h, &regs);
  const auto got = replay(&h, 5);
  // The first pointer ($7F:0500) holds zeros; the second ($7F:8510) data.
  EXPECT_EQ(got[0], std::make_pair(uint8_t(0x00), uint8_t(0x00)));
  EXPECT_EQ(got[1], std::make_pair(kNone, kNone));
  EXPECT_EQ(got[2], std::make_pair(uint8_t(0x50), uint8_t(0x51)));
  EXPECT_EQ(got[3], std::make_pair(uint8_t(0x52), uint8_t(0x53)));
  EXPECT_EQ(got[4], std::make_pair(kNone, kNone));
}

TEST_F(SimpleHdmaTest, InactiveChannelAndEveryModeLength) {
  DmaChannel off = channel(0, false, 0x26, 0x7E0400);
  off.hdmaActive = 0;
  SimpleHdma h;
  SimpleHdma_Init(&h, &off);
  EXPECT_EQ(h.table, nullptr);

  // Mode 4 writes four consecutive registers: WH0-WH3.
  put(0x0600, {0x01, 0xA0, 0xA1, 0xA2, 0xA3, 0x00});
  const DmaChannel m4 = channel(4, false, 0x26, 0x7E0600);
  SimpleHdma_Init(&h, &m4);
  SimpleHdma_DoLine(&h);
  EXPECT_EQ(g_ppu->r.wh0, 0xA0);
  EXPECT_EQ(g_ppu->r.wh1, 0xA1);
  EXPECT_EQ(g_ppu->r.wh2, 0xA2);
  EXPECT_EQ(g_ppu->r.wh3, 0xA3);
  EXPECT_EQ(h.mode, 4);
}

TEST_F(SimpleHdmaTest, AddressMap) {
  struct Case {
    uint32_t address;
    const uint8_t *expect;
  } cases[] = {
      {0x7E1234, g_ram + 0x1234},   {0x7FFFFF, g_ram + 0x1FFFF}, {0x001FFF, g_ram + 0x1FFF},
      {0xBF0010, g_ram + 0x0010},   {0x808000, g_rom},           {0x018001, g_rom + 0x8001},
      {0x004300, nullptr},          {0x802100, nullptr},
  };
  for (const Case &c : cases) EXPECT_EQ(SimpleHdma_GetPtr(c.address), c.expect) << std::hex << c.address;
}

TEST_F(SimpleHdmaTest, TablesThatLeaveMemoryStopTheirChannel) {
  // A counter in the last byte of work RAM whose data would lie past it.
  put(0x1FFFF, {0x81});
  const DmaChannel tail = channel(0, false, 0x26, 0x7FFFFF);
  SimpleHdma h;
  SimpleHdma_Init(&h, &tail);
  g_ppu->r.wh0 = kNone;
  SimpleHdma_DoLine(&h);
  EXPECT_EQ(h.table, nullptr);
  EXPECT_EQ(g_ppu->r.wh0, kNone);
  EXPECT_EQ(h.rep_count, 0x80) << "the counter still counts the cut-short line";

  // An indirect pointer at the DMA registers maps nowhere: nothing is written.
  put(0x0700, {0x01, 0x00, 0x43, 0x00});
  const DmaChannel to_regs = channel(0, true, 0x26, 0x7E0700, 0x00);
  SimpleHdma_Init(&h, &to_regs);
  g_ppu->r.wh0 = kNone;
  SimpleHdma_DoLine(&h);
  EXPECT_EQ(h.table, nullptr);
  EXPECT_EQ(g_ppu->r.wh0, kNone);

  // A table that starts outside both maps never runs.
  const DmaChannel bbus = channel(0, false, 0x26, 0x002100);
  SimpleHdma_Init(&h, &bbus);
  EXPECT_EQ(h.table, nullptr);
}

}  // namespace
