// General DMA: the byte engine moving real bytes between the A bus and the
// B bus, the unit-index and address stepping rules, and the clocks a timed
// transfer charges to the master clock.
#include <gtest/gtest.h>

#include <vector>

#include "snes/machine/machine_fixture.h"

namespace machinetest {
namespace {

class DmaTransferTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    snes_write(snes, 0x2115, 0x80);  // VRAM address steps after the high byte
    snes_write(snes, 0x2116, 0x00);
    snes_write(snes, 0x2117, 0x00);
  }
  // Programs channel `ch` for an A-to-B transfer.
  void channel(int ch, uint8_t control, uint8_t b_adr, uint32_t a24, uint16_t size) {
    program_dma_channel(snes, ch, control, b_adr, a24, size);
  }
  void put(uint32_t wram, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) ram_[wram++ & 0x1FFFF] = b;
  }
  // Runs an enabled transfer to its end without timing.
  void run_untimed(uint8_t enable) {
    dma_startDma(snes->dma, enable, false);
    int guard = 0;
    while (dma_cycle(snes->dma) && guard < 1 << 22) guard++;
    ASSERT_FALSE(snes->dma->dmaBusy);
  }
  uint16_t vram(uint16_t word) const { return snes->ppu->vram[word]; }
};

// Mode 1 to $2118 alternates low and high data ports; mode 3 pairs them.
TEST_F(DmaTransferTest, ModesReachTheirBBusRegisters) {
  put(0x1000, {0x11, 0x22, 0x33, 0x44});
  channel(0, 0x01, 0x18, 0x7E1000, 4);
  run_untimed(0x01);
  EXPECT_EQ(vram(0), 0x2211);
  EXPECT_EQ(vram(1), 0x4433);
  EXPECT_EQ(snes->ppu->vram_addr, 2);

  // Mode 3: $2118, $2118, $2119, $2119; the second low byte wins, the
  // first high byte completes word 2, the last lands in word 3.
  snes_write(snes, 0x2116, 0x02);
  channel(1, 0x03, 0x18, 0x7E1000, 4);
  run_untimed(0x02);
  EXPECT_EQ(vram(2), 0x3322);
  EXPECT_EQ(vram(3), 0x4400);

  // Mode 4 walks four consecutive registers: address low/high, then data.
  put(0x1010, {0x40, 0x00, 0xCD, 0xAB});
  channel(2, 0x04, 0x16, 0x7E1010, 4);
  run_untimed(0x04);
  EXPECT_EQ(vram(0x40), 0xABCD);
}

TEST_F(DmaTransferTest, UnitIndexRestartsAfterEachTransfer) {
  put(0x1000, {1, 2, 3, 4, 5, 6});
  channel(0, 0x03, 0x18, 0x7E1000, 6);
  run_untimed(0x01);
  EXPECT_EQ(snes->dma->channel[0].offIndex, 0);
  EXPECT_EQ(snes->dma->channel[0].size, 0);
  EXPECT_EQ(snes->dma->channel[0].aAdr, 0x1006);
  // Had the index survived at 2, this would start on the high port.
  snes_write(snes, 0x2116, 0x10);
  put(0x1000, {0xA1, 0xA2});
  channel(0, 0x01, 0x18, 0x7E1000, 2);
  run_untimed(0x01);
  EXPECT_EQ(vram(0x10), 0xA2A1);
}

TEST_F(DmaTransferTest, FixedAndDecrementingSources) {
  put(0x2000, {0x5A});
  channel(0, 0x09, 0x18, 0x7E2000, 4);  // mode 1, fixed
  run_untimed(0x01);
  EXPECT_EQ(vram(0), 0x5A5A);
  EXPECT_EQ(vram(1), 0x5A5A);
  EXPECT_EQ(snes->dma->channel[0].aAdr, 0x2000);

  // Counting down from $7F:0001 reads $0001, $0000, then wraps to $7F:FFFF.
  put(0x10000, {0xB0, 0xB1});
  ram_[0x1FFFF] = 0xBF;
  ram_[0x0FFFF] = 0xEE;  // the same offset in bank $7E must not be read
  snes_write(snes, 0x2116, 0x20);
  channel(1, 0x10, 0x18, 0x7F0001, 3);  // mode 0, decrement
  snes_write(snes, 0x2115, 0x00);       // step after the low byte
  run_untimed(0x02);
  EXPECT_EQ(vram(0x20) & 0xFF, 0xB1);
  EXPECT_EQ(vram(0x21) & 0xFF, 0xB0);
  EXPECT_EQ(vram(0x22) & 0xFF, 0xBF);
  EXPECT_EQ(snes->dma->channel[1].aAdr, 0xFFFE);
  EXPECT_EQ(snes->dma->channel[1].aBank, 0x7F);
}

TEST_F(DmaTransferTest, BToAReadsTheBBusAndWritesTheABus) {
  put(0x18000, {0xC1, 0xC2, 0xC3});
  snes_write(snes, 0x2181, 0x00);
  snes_write(snes, 0x2182, 0x80);
  snes_write(snes, 0x2183, 0x01);
  channel(0, 0x80, 0x80, 0x7E0300, 3);  // B to A from WMDATA
  run_untimed(0x01);
  EXPECT_EQ(ram_[0x300], 0xC1);
  EXPECT_EQ(ram_[0x301], 0xC2);
  EXPECT_EQ(ram_[0x302], 0xC3);
  EXPECT_EQ(snes->wram_port_addr, 0x18003u);
}

TEST_F(DmaTransferTest, LowestChannelGoesFirstAndSizeZeroMeans65536) {
  // Channel 1 copies all of bank $7E into bank $7F through WMDATA; channel 0
  // first points the port at $7F:0000 with a mode-4 write of $2181-$2184.
  for (uint32_t i = 0; i < 0x10000; i++) ram_[i] = uint8_t(i * 7 + 3);
  put(0x0000, {0x00, 0x00, 0x01, 0x00});
  const uint8_t first[4] = {ram_[0], ram_[1], ram_[2], ram_[3]};
  channel(0, 0x04, 0x81, 0x7E0000, 4);
  channel(1, 0x00, 0x80, 0x7E0000, 0);
  run_untimed(0x03);
  EXPECT_EQ(snes->wram_port_addr, 0x00000u);  // $7F:FFFF + 1 wraps the port
  for (uint32_t i = 0; i < 0x10000; i++) ASSERT_EQ(ram_[0x10000 + i], ram_[i]) << i;
  EXPECT_EQ(ram_[0x10000], first[0]);
  EXPECT_EQ(snes->dma->channel[1].aAdr, 0x0000);
}

// ---- what a byte in flight may do ----

// The OAM notify hook runs in the middle of a byte: it stands for anything
// a transfer touches that could write a register.
Snes *s_hook_snes;
int s_hook_calls;
void start_dma_from_hook(uint8_t, uint16_t, uint8_t) {
  s_hook_calls++;
  snes_write(s_hook_snes, 0x420B, 0x02);
}
void regrow_count_from_hook(uint8_t, uint16_t, uint8_t) {
  s_hook_calls++;
  dma_write(s_hook_snes->dma, 0x4305, 0xFF);
  dma_write(s_hook_snes->dma, 0x4306, 0xFF);
}

class DmaInFlightTest : public DmaTransferTest {
 protected:
  void SetUp() override {
    DmaTransferTest::SetUp();
    s_hook_snes = snes;
    s_hook_calls = 0;
    snes_write(snes, 0x2102, 0x00);  // OAM word 0
    snes_write(snes, 0x2103, 0x00);
    put(0x1000, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
  }
  void TearDown() override {
    dma_set_oam_xy_notify_hook(nullptr);
    DmaTransferTest::TearDown();
  }
};

TEST_F(DmaInFlightTest, RegisterWriteDuringAByteStartsNoDma) {
  dma_set_oam_xy_notify_hook(start_dma_from_hook);
  channel(0, 0x00, 0x04, 0x7E1000, 8);  // eight bytes to OAM: words 0 and 2 call the hook
  channel(1, 0x01, 0x18, 0x7E1000, 2);  // what the hook's $420B write would start
  run_untimed(0x01);
  EXPECT_EQ(s_hook_calls, 2);
  EXPECT_EQ(snes->dma->channel[0].size, 0);
  EXPECT_EQ(snes->dma->channel[1].size, 2) << "channel 1 never ran";
  EXPECT_EQ(vram(0), 0);
  // Outside a byte the same write starts channel 1 as usual.
  snes_write(snes, 0x420B, 0x02);
  EXPECT_EQ(vram(0), 0x2211);
}

TEST_F(DmaInFlightTest, OneStartMovesNoMoreThanTheCountsItBeganWith) {
  // The hook sets the count back to $FFFF after bytes 2 and 6: the
  // transfer would never end; it stops after the 8 bytes it started with.
  dma_set_oam_xy_notify_hook(regrow_count_from_hook);
  channel(0, 0x00, 0x04, 0x7E1000, 8);
  run_untimed(0x01);
  EXPECT_EQ(s_hook_calls, 2);
  EXPECT_EQ(snes->dma->channel[0].aAdr, 0x1008);
  EXPECT_FALSE(snes->dma->channel[0].dmaActive);
}

TEST_F(DmaInFlightTest, ABusSideReachesNeitherRegistersNorTheBBus) {
  struct Target {
    uint32_t a24;
    bool reaches;
  };
  const Target kTargets[] = {
      {0x002100, false}, {0x0021FF, false}, {0x804000, false}, {0x00420B, false}, {0xBF437F, false},
      {0x001FFF, true},  {0x002200, true},  {0x3F4380, true},  {0x402100, true},  {0x7E4300, true},
      {0xC04200, true},
  };
  for (const Target &t : kTargets)
    EXPECT_EQ(dma_a_bus_reaches(uint8_t(t.a24 >> 16), uint16_t(t.a24)), t.reaches) << std::hex << t.a24;

  // A to B from channel 1's registers: zeros arrive, not $C3 $3C.
  snes_write(snes, 0x4312, 0xC3);
  snes_write(snes, 0x4313, 0x3C);
  channel(0, 0x01, 0x18, 0x004312, 2);
  run_untimed(0x01);
  EXPECT_EQ(vram(0), 0x0000);
  // B to A into CGRAM's data port and the multiplier through the A bus:
  // both writes are dropped.
  snes_write(snes, 0x4202, 3);
  snes_write(snes, 0x4203, 5);
  snes_write(snes, 0x2181, 0x00);
  snes_write(snes, 0x2182, 0x10);
  snes_write(snes, 0x2183, 0x00);
  channel(0, 0x88, 0x80, 0x002122, 2);  // B to A, fixed
  channel(1, 0x80, 0x80, 0x004202, 2);
  run_untimed(0x03);
  EXPECT_EQ(snes->ppu->cgram[0], 0);
  EXPECT_EQ(snes_read(snes, 0x4216), 15);
  EXPECT_EQ(snes->wram_port_addr, 0x1004u) << "the B side still read four bytes";
}

// ---- clocks of a timed transfer ----

std::vector<uint64_t> s_charges;
void record_and_charge(Snes *snes, uint64_t clocks) {
  s_charges.push_back(clocks);
  rtl_snes_charge_master_cycles(snes, clocks);
}

class DmaTimingTest : public DmaTransferTest {
 protected:
  void SetUp() override {
    DmaTransferTest::SetUp();
    s_charges.clear();
    snes_set_master_clock_charge_hook(record_and_charge);
    snes_set_hdma_beam_enabled(snes, true);
  }
};

// Lead-in from the start clock: 16 - ((now + lead) mod 8), lead 30.
uint64_t lead_in_at(uint64_t master) { return 16 - ((master + 30) % 8); }

TEST_F(DmaTimingTest, SixteenBytesChargeLeadInBodyAndEndPad) {
  ScopedEnv env{{"KESTRUNE_DMA_ALIGN", nullptr}, {"KESTRUNE_DMA_END_SPEED", nullptr}, {"KESTRUNE_DMA_LEAD", nullptr}};
  for (uint64_t start = 4000; start < 4008; start++) {
    SCOPED_TRACE(start);
    s_charges.clear();
    g_cpu.master = start;
    snes->master_clock = start;
    channel(0, 0x01, 0x18, 0x7E1000, 16);
    snes_write(snes, 0x420B, 0x01);
    const uint64_t li = lead_in_at(start);
    const uint64_t body = 8 + 16 * 8;  // one channel switch, sixteen slots
    const uint64_t pad = 6 - ((li + body) % 6);
    // Lead-in, the channel's first slot, sixteen bytes, then the pad.
    ASSERT_EQ(s_charges.size(), 1u + 1u + 16u + 1u);
    EXPECT_EQ(s_charges.front(), li);
    EXPECT_EQ(s_charges.back(), pad);
    EXPECT_EQ(g_cpu.master - start, li + body + pad);
    EXPECT_EQ(snes->master_clock, g_cpu.master);
    EXPECT_EQ(snes->dma->channel[0].size, 0);
  }
}

TEST_F(DmaTimingTest, EachChannelChargesItsOwnSwitch) {
  ScopedEnv env{{"KESTRUNE_DMA_ALIGN", "0"}};
  g_cpu.master = snes->master_clock = 100;
  channel(0, 0x00, 0x18, 0x7E1000, 3);
  channel(5, 0x00, 0x19, 0x7E1000, 2);
  snes_write(snes, 0x420B, 0x21);
  EXPECT_EQ(g_cpu.master - 100, 12u + (8 + 3 * 8) + (8 + 2 * 8));
}

}  // namespace
}  // namespace machinetest
