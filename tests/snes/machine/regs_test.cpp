// CPU-side registers and the bus map: multiply/divide, the work-RAM port,
// NMITIMEN side effects, general DMA timing, HDMAEN and the $43xx registers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "snes/machine/machine_fixture.h"

namespace machinetest {
namespace {

using RegsTest = MachineTest;

struct MulCase {
  uint8_t a, b;
  uint16_t product;
};

// A write to $4203 starts the multiply with the operand already in $4202, so the two writes must
// come in this order. The product is read straight back with the clock standing still: $12 * $34
// is 18 * 52 = 936, or $03A8.
TEST_F(RegsTest, MultiplyIsAtOnce) {
  const MulCase cases[] = {{0x12, 0x34, 0x03A8}, {0xFF, 0xFF, 0xFE01}, {0x00, 0x80, 0x0000}, {0x80, 0x02, 0x0100}};
  for (const MulCase &c : cases) {
    snes_writeReg(snes, 0x4202, c.a);
    snes_writeReg(snes, 0x4203, c.b);
    EXPECT_EQ(snes_readReg(snes, 0x4216) | snes_readReg(snes, 0x4217) << 8, c.product) << int(c.a) << "*" << int(c.b);
  }
}

struct DivCase {
  uint16_t dividend;
  uint8_t divisor;
  uint16_t quotient, remainder;
};

// A divisor of zero is a defined case here: the quotient reads $FFFF and the remainder is the
// dividend itself, even for 0/0. Otherwise it is plain integer division, as in $1234 / $10 = $0123
// remainder 4.
TEST_F(RegsTest, DivideIncludingByZero) {
  const DivCase cases[] = {
      {0x1234, 0x00, 0xFFFF, 0x1234}, {0x1234, 0x10, 0x0123, 0x0004}, {0xFFFF, 0xFF, 0x0101, 0x0000},
      {0x0005, 0x07, 0x0000, 0x0005}, {0x0000, 0x00, 0xFFFF, 0x0000},
  };
  for (const DivCase &c : cases) {
    snes_writeReg(snes, 0x4204, uint8_t(c.dividend));
    snes_writeReg(snes, 0x4205, uint8_t(c.dividend >> 8));
    // The divisor write starts the division, so both dividend bytes must be in place before it.
    snes_writeReg(snes, 0x4206, c.divisor);
    EXPECT_EQ(snes_readReg(snes, 0x4214) | snes_readReg(snes, 0x4215) << 8, c.quotient) << c.dividend << "/" << int(c.divisor);
    // The remainder comes back through $4216/$4217, the same pair that returns the product, so a
    // multiply and a divide overwrite each other's result.
    EXPECT_EQ(snes_readReg(snes, 0x4216) | snes_readReg(snes, 0x4217) << 8, c.remainder) << c.dividend << "/" << int(c.divisor);
  }
}

TEST_F(RegsTest, ResetValuesAndSoftResetKeepsRamAndClock) {
  EXPECT_EQ(snes->htime, 0x1FF);
  EXPECT_EQ(snes->vtime, 0x1FF);
  EXPECT_EQ(snes->multiplicand, 0xFF);
  // These two follow from the other reset operands: $FF * $FF = $FE01 and $FFFF / $FF = $0101.
  EXPECT_EQ(snes->product, 0xFE01);
  EXPECT_EQ(snes->dividend, 0xFFFF);
  EXPECT_EQ(snes->quotient, 0x0101);
  EXPECT_EQ(snes->wrio_latch, 1);

  snes->ram[0x1234] = 0x77;
  // 12345 clocks are nine lines of 1364 plus 69, so the beam stands inside a line and the later
  // check for h = 0 shows that the reset moved it.
  snes_sync_master_clock(snes, 12345);
  // Move the H timer, product and quotient off their reset values first; otherwise the checks
  // after the soft reset would pass even if it did nothing.
  snes_writeReg(snes, 0x4207, 1);
  snes_writeReg(snes, 0x4203, 3);
  snes_writeReg(snes, 0x4206, 3);
  snes_reset(snes, false);
  EXPECT_EQ(snes->ram[0x1234], 0x77);
  EXPECT_EQ(snes->master_clock, 12345u);
  EXPECT_EQ(snes->h, 0);
  EXPECT_EQ(snes->htime, 0x1FF);
  EXPECT_EQ(snes->vtime, 0x1FF);
  EXPECT_EQ(snes->product, 0xFE01);
  EXPECT_EQ(snes->quotient, 0x0101);
  snes_reset(snes, true);
  EXPECT_EQ(snes->ram[0x1234], 0x00);
}

TEST_F(RegsTest, WramPortWrapsAt17Bits) {
  snes_writeBBus(snes, 0x81, 0xFF);
  snes_writeBBus(snes, 0x82, 0xFF);
  snes_writeBBus(snes, 0x83, 0xFF);  // only bit 0 counts
  EXPECT_EQ(snes->wram_port_addr, 0x1FFFFu);
  // The first byte lands on the last cell of work RAM, the address wraps from $1FFFF to 0, and the
  // second byte lands there, leaving the address at 1.
  snes_writeBBus(snes, 0x80, 0xAB);
  snes_writeBBus(snes, 0x80, 0xCD);
  EXPECT_EQ(snes->ram[0x1FFFF], 0xAB);
  EXPECT_EQ(snes->ram[0x00000], 0xCD);
  EXPECT_EQ(snes->wram_port_addr, 1u);

  // The same wrap on the read side, this time through full bus addresses; a read of $2180 steps
  // the address just as a write does.
  snes_write(snes, 0x002181, 0xFF);
  snes_write(snes, 0x002182, 0xFF);
  snes_write(snes, 0x002183, 0x01);
  EXPECT_EQ(snes_read(snes, 0x002180), 0xAB);
  EXPECT_EQ(snes_read(snes, 0x002180), 0xCD);
  EXPECT_EQ(snes->wram_port_addr, 1u);
  // The address registers read nothing.
  EXPECT_EQ(snes_readBBus(snes, 0x81), 0);
  // Bit 0 of $02 is clear, so address bit 16 stays 0 and the low 16 bits are left as they were.
  snes_writeBBus(snes, 0x83, 0x02);
  EXPECT_EQ(snes->wram_port_addr, 0x00001u);
}

// The hook gets no context pointer, so what it records has to live at namespace scope, and a test
// must clear it before use.
std::vector<std::string> g_log_tags;
std::vector<uint32_t> g_log_addrs;
void log_hook(uint32_t addr, uint8_t, const char *tag) {
  g_log_tags.push_back(tag);
  g_log_addrs.push_back(addr);
}

TEST_F(RegsTest, WorkRamMirrorAndWriteLogTags) {
  g_log_tags.clear();
  g_log_addrs.clear();
  snes_set_wram_write_log_hook(log_hook);
  snes_write(snes, 0x7E0010, 0x11);
  snes_write(snes, 0x000010, 0x22);
  snes_write(snes, 0x7F0010, 0x33);
  // Setting the port address is not itself a work-RAM write, which is why five bus writes leave
  // four log entries. The logged addresses are offsets into work RAM, so $7F0010 appears as
  // $10010.
  snes_write(snes, 0x802181, 0x40);
  snes_write(snes, 0x802180, 0x44);
  EXPECT_EQ(snes->ram[0x10], 0x22);
  EXPECT_EQ(snes->ram[0x10010], 0x33);
  EXPECT_EQ(snes_read(snes, 0xBF0010), 0x22);
  EXPECT_EQ(snes_read(snes, 0x7E0040), 0x44);
  EXPECT_EQ(g_log_tags, (std::vector<std::string>{"snes_write", "snes_write_mirror", "snes_write", "wmdata"}));
  EXPECT_EQ(g_log_addrs, (std::vector<uint32_t>{0x10, 0x10, 0x10010, 0x40}));
}

TEST_F(RegsTest, NmitimenBits) {
  // $B1 sets bit 7 (NMI), bits 5 and 4 (V and H timers) and bit 0 (automatic pad reading).
  snes_writeReg(snes, 0x4200, 0xB1);
  EXPECT_EQ(snes->nmi_enable, 1);
  EXPECT_EQ(snes->v_irq_enable, 1);
  EXPECT_EQ(snes->h_irq_enable, 1);
  EXPECT_EQ(snes->auto_joypad_enable, 1);
  EXPECT_EQ(snes_readReg(snes, 0x4200), 0);  // write-only
  // Raise the IRQ by hand: a write that keeps either timer on must leave it pending, while one
  // that turns both off, like $80 below, drops it.
  snes->irq_pending = 1;
  snes_writeReg(snes, 0x4200, 0x10);
  EXPECT_EQ(snes->irq_pending, 1);  // one timer still on
  EXPECT_EQ(snes->nmi_enable, 0);
  snes_writeReg(snes, 0x4200, 0x80);
  EXPECT_EQ(snes->irq_pending, 0);
}

TEST_F(RegsTest, HtimeVtimeNineBits) {
  snes_writeReg(snes, 0x4207, 0x34);
  // Bit 0 of the high byte becomes bit 8 of the timer and the other bits are dropped, so $FF over
  // $34 gives $134.
  snes_writeReg(snes, 0x4208, 0xFF);
  snes_writeReg(snes, 0x4209, 0x56);
  snes_writeReg(snes, 0x420A, 0x00);
  EXPECT_EQ(snes->htime, 0x134);
  EXPECT_EQ(snes->vtime, 0x056);
}

TEST_F(RegsTest, LateVtimeWriteIsCounted) {
  snes_writeReg(snes, 0x420A, 0);
  snes_writeReg(snes, 0x4200, 0x20);
  snes_sync_master_clock(snes, 100 * 1364 + 5);
  snes_writeReg(snes, 0x4209, 50);
  EXPECT_EQ(snes->late_vtime_writes, 1u);
  EXPECT_EQ(snes->last_late_vtime, 50);
  EXPECT_EQ(snes->late_vtime_line, 100);
  snes_writeReg(snes, 0x4209, 150);  // still ahead
  EXPECT_EQ(snes->late_vtime_writes, 1u);
}

TEST_F(RegsTest, WrioDrivesRdio) {
  EXPECT_EQ(snes_readReg(snes, 0x4213), 0xFF);  // WRIO powers on as $FF
  snes_writeReg(snes, 0x4201, 0xC0);
  EXPECT_EQ(snes_readReg(snes, 0x4213), 0xC0);
  // $65 has bit 7 clear, unlike $FF and $C0, and that is what takes the latch to 0.
  snes_writeReg(snes, 0x4201, 0x65);
  EXPECT_EQ(snes_readReg(snes, 0x4213), 0x65);
  EXPECT_EQ(snes->wrio_latch, 0);
}

TEST_F(RegsTest, UnhandledRegistersReadZero) {
  for (uint16_t a : {0x4200, 0x4201, 0x420B, 0x420D, 0x420F, 0x4220, 0x4100})
    EXPECT_EQ(snes_readReg(snes, a), 0) << std::hex << a;
  EXPECT_EQ(snes_readBBus(snes, 0x84), 0);
}

TEST_F(RegsTest, DmaChannelRegistersThroughTheBus) {
  EXPECT_EQ(snes_read(snes, 0x004300), 0xFF);  // reset: mode 7 and every flag
  EXPECT_EQ(snes_read(snes, 0x004372), 0xFF);
  // $09 is mode 1 with bit 3, the fixed A address; bit 7 is clear, so the transfer runs from the A
  // bus to the B bus.
  snes_write(snes, 0x004350, 0x09);
  snes_write(snes, 0x004351, 0x18);
  snes_write(snes, 0x004352, 0x34);
  snes_write(snes, 0x004353, 0x12);
  snes_write(snes, 0x004354, 0x7E);
  snes_write(snes, 0x004355, 0x00);
  snes_write(snes, 0x004356, 0x08);
  const DmaChannel &c = snes->dma->channel[5];
  EXPECT_EQ(c.mode, 1);
  EXPECT_EQ(c.fixed, 1);
  EXPECT_EQ(c.fromB, 0);
  EXPECT_EQ(c.bAdr, 0x18);
  EXPECT_EQ(c.aAdr, 0x1234);
  EXPECT_EQ(c.aBank, 0x7E);
  EXPECT_EQ(c.size, 0x0800);
  EXPECT_EQ(snes_read(snes, 0x804350), 0x09);
  EXPECT_EQ(snes_read(snes, 0x00435C), 0x00);
}

TEST_F(RegsTest, HdmaenRecordsAndEnables) {
  snes_writeReg(snes, 0x420C, 0x05);
  EXPECT_EQ(g_kestrune_last_hdmaen, 0x05);
  EXPECT_EQ(snes->dma->channel[0].hdmaActive, 1);
  EXPECT_EQ(snes->dma->channel[1].hdmaActive, 0);
  EXPECT_EQ(snes->dma->channel[2].hdmaActive, 1);
  EXPECT_EQ(dma_hdma_pending_init_get(snes->dma), 0x05);
  // A second write replaces the pending set: channel 0 is dropped, where merging would have left
  // $05.
  snes_writeReg(snes, 0x420C, 0x04);
  EXPECT_EQ(dma_hdma_pending_init_get(snes->dma), 0x04);
}

std::vector<uint64_t> g_charges;
void record_charge(Snes *, uint64_t clocks) { g_charges.push_back(clocks); }

// Gives channel 0 a size of 16 bytes and records each charge in place of moving the beam. The base
// SetUp has to run first, since it creates the machine and clears the hook; the base TearDown
// removes the hook again.
class GeneralDmaTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    g_charges.clear();
    snes_set_master_clock_charge_hook(record_charge);
    snes_set_hdma_beam_enabled(snes, false);  // the whole charge is taken at once
    snes_write(snes, 0x004305, 16);
    snes_write(snes, 0x004306, 0);
  }
};

TEST_F(GeneralDmaTest, AlignedChargeForSixteenBytes) {
  ScopedEnv env{{"KESTRUNE_DMA_ALIGN", nullptr}, {"KESTRUNE_DMA_END_SPEED", nullptr}, {"KESTRUNE_DMA_LEAD", nullptr}};
  // Sixteen successive start clocks cover each phase of an 8-clock cycle twice, since the
  // alignment depends on where the transfer starts.
  for (uint64_t now = 1000; now < 1016; now++) {
    g_charges.clear();
    g_cpu.master = now;
    snes_write(snes, 0x004305, 16);  // the last transfer counted the size down to 0
    snes_writeReg(snes, 0x420B, 0x01);
    ASSERT_EQ(g_charges.size(), 1u);
    const uint64_t t = g_charges[0];
    // Eight clocks a byte plus eight for the channel: 136. The bounds below allow 9 to 16 clocks
    // before it and 1 to 6 after, so the charge lies between 146 and 158, and being a multiple of
    // 6 it is 150 or 156.
    const uint64_t body = 16 * 8 + 8;
    EXPECT_GE(t, body + 9 + 1);
    EXPECT_LE(t, body + 16 + 6);
    EXPECT_EQ(t % 6, 0u) << "the end pad rounds the charge to the end speed";
  }
}

TEST_F(GeneralDmaTest, ZeroWriteChargesNothingAligned) {
  ScopedEnv env{{"KESTRUNE_DMA_ALIGN", nullptr}};
  snes_writeReg(snes, 0x420B, 0x00);
  EXPECT_TRUE(g_charges.empty());
}

TEST_F(GeneralDmaTest, UnalignedChargeIsTwelvePlusBody) {
  ScopedEnv env{{"KESTRUNE_DMA_ALIGN", "0"}};
  snes_writeReg(snes, 0x420B, 0x00);
  snes_writeReg(snes, 0x420B, 0x01);
  snes_write(snes, 0x004305, 16);  // the last transfer counted the size down to 0
  snes_write(snes, 0x004315, 0);
  snes_write(snes, 0x004316, 0);  // size 0 moves 65,536 bytes
  snes_writeReg(snes, 0x420B, 0x03);
  // A write of 0 still costs the fixed 12 clocks. The last entry adds both channels to it: 136 for
  // channel 0 and 65,536 * 8 + 8 = 524,296 for channel 1.
  EXPECT_EQ(g_charges, (std::vector<uint64_t>{12, 12 + 136, 12 + 136 + 524296}));
}

TEST_F(GeneralDmaTest, WithoutHookTheBeamTakesTheCharge) {
  ScopedEnv env{{"KESTRUNE_DMA_ALIGN", "0"}};
  snes_set_master_clock_charge_hook(nullptr);
  snes_writeReg(snes, 0x420B, 0x01);
  // 12 + 136 clocks from a clock of 0; that is less than one line, so h shows the same number.
  EXPECT_EQ(snes->master_clock, 148u);
  EXPECT_EQ(snes->h, 148);
}

}  // namespace
}  // namespace machinetest
