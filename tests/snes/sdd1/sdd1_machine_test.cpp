// The S-DD1 behind the machine's own DMA channels: a channel aimed at banks
// $C0 and up delivers the decompressed block when the chip has it enabled
// and armed, plain ROM bytes otherwise, and 65,536 bytes for a count of 0.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "snes/cart/cart.h"
#include "snes/machine/machine_fixture.h"
#include "snes/sdd1/sdd1.h"
#include "snes/sdd1/sdd1_test_encoder.h"
#include "support/state_bytes.h"

namespace machinetest {
namespace {

class Sdd1Dma : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    std::vector<uint8_t> rom(0x200000);
    for (size_t i = 0; i < rom.size(); i++) rom[i] = uint8_t(i * 13 + (i >> 9));
    for (size_t i = 0; i < data_.size(); i++) data_[i] = uint8_t((i & 15) < 9 ? i >> 6 : (i * 37) >> 3);
    const std::vector<uint8_t> packed = sdd1test::Encoder::encode(data_, 0x00);
    std::memcpy(&rom[0x110000], packed.data(), packed.size());  // $C1:0000 through $4804 = 1
    ASSERT_TRUE(cart_load(snes->cart, kCartSdd1, rom.data(), uint32_t(rom.size()), 0x2000));
    ASSERT_NE(snes->cart->sdd1, nullptr);
    rom_ = rom;
    snes_write(snes, 0x4804, 0x01);
    snes_write(snes, 0x2115, 0x80);
    snes_write(snes, 0x2116, 0x00);
    snes_write(snes, 0x2117, 0x00);
  }
  void channel(int ch, uint8_t control, uint8_t b_adr, uint32_t a24, uint16_t size) {
    program_dma_channel(snes, ch, control, b_adr, a24, size);
  }
  void run(uint8_t enable) {
    snes_write(snes, 0x420B, enable);
    int guard = 0;
    while (dma_cycle(snes->dma) && guard < 1 << 22) guard++;
    ASSERT_FALSE(snes->dma->dmaBusy);
  }
  uint16_t vram(uint16_t word) const { return snes->ppu->vram[word]; }

  std::vector<uint8_t> data_ = std::vector<uint8_t>(2048);
  std::vector<uint8_t> rom_;
};

TEST_F(Sdd1Dma, EnabledAndArmedChannelDeliversDecompressedBytes) {
  snes_write(snes, 0x4800, 0x04);
  snes_write(snes, 0x4801, 0x04);
  channel(2, 0x01, 0x18, 0xC10000, 2048);
  run(0x04);
  for (int w = 0; w < 1024; w++) ASSERT_EQ(vram(uint16_t(w)), data_[2 * w] | data_[2 * w + 1] << 8) << "word " << w;
  EXPECT_EQ(snes_read(snes, 0x004801), 0) << "the channel's bit is cleared after its block";
  EXPECT_EQ(snes_read(snes, 0x004800), 0x04);
}

TEST_F(Sdd1Dma, ChannelNotArmedReadsPlainRom) {
  snes_write(snes, 0x4800, 0x04);
  channel(2, 0x01, 0x18, 0xC10000, 64);
  run(0x04);
  for (int w = 0; w < 32; w++) ASSERT_EQ(vram(uint16_t(w)), rom_[0x110000 + 2 * w] | rom_[0x110001 + 2 * w] << 8);
}

TEST_F(Sdd1Dma, CountZeroDeliversSixtyFourKilobytes) {
  snes_write(snes, 0x4800, 0x01);
  snes_write(snes, 0x4801, 0x01);
  snes_write(snes, 0x2181, 0);
  snes_write(snes, 0x2182, 0);
  snes_write(snes, 0x2183, 0);
  channel(0, 0x00, 0x80, 0xC10000, 0);
  run(0x01);
  for (size_t i = 0; i < data_.size(); i++) ASSERT_EQ(ram_[i], data_[i]) << i;
  EXPECT_EQ(snes->wram_port_addr, 0x10000u) << "65,536 bytes went through the port";
  EXPECT_EQ(snes_read(snes, 0x004801), 0);
}

// The S-CPU itself reading the block a channel's registers point at: the
// chip serves it decompressed, then disarms the channel.
TEST_F(Sdd1Dma, CpuReadsOfAnArmedChannelsSourceAreDecompressed) {
  // The chip offers itself for $8000-$FFFF of banks $C0 and up.
  const std::vector<uint8_t> packed = sdd1test::Encoder::encode(data_, 0x00);
  std::memcpy(snes->cart->rom + 0x118000, packed.data(), packed.size());
  channel(5, 0x01, 0x18, 0xC18000, 64);
  EXPECT_EQ(snes_read(snes, 0xC18000), packed[0]) << "not enabled: plain ROM";
  snes_write(snes, 0x4800, 0x20);
  snes_write(snes, 0x4801, 0x20);
  EXPECT_EQ(snes_read(snes, 0xC18001), packed[1]) << "another address: plain ROM";
  for (int i = 0; i < 64; i++) ASSERT_EQ(snes_read(snes, 0xC18000), data_[i]) << i;
  EXPECT_EQ(snes_read(snes, 0x004801), 0);
  EXPECT_EQ(snes_read(snes, 0xC18000), packed[0]) << "disarmed after the block";
}

std::vector<uint8_t> save_machine(Snes *snes) { return testsupport::save_state(snes, snes_saveload); }

void load_machine(Snes *snes, std::vector<uint8_t> &image) {
  ASSERT_TRUE(testsupport::load_state(snes, snes_saveload, image));
}

// A machine state taken part-way through the transfer: the byte engine and
// the chip resume together, and the state round-trips byte for byte.
TEST_F(Sdd1Dma, MachineStateSavedMidTransferResumes) {
  snes_write(snes, 0x4800, 0x04);
  snes_write(snes, 0x4801, 0x04);
  channel(2, 0x01, 0x18, 0xC10000, 2048);
  snes_write(snes, 0x420B, 0x04);
  int last = -1;
  for (int i = 0; i < 777; i++) dma_transferNextByte(snes->dma, nullptr, &last);
  std::vector<uint8_t> image = save_machine(snes);
  load_machine(snes, image);
  EXPECT_TRUE(save_machine(snes) == image) << "save, load, save: the same bytes";

  // Finish the transfer (the chip's block is spent), go back and resume:
  // the chip rebuilds the block and skips the 777 bytes already sent.
  while (snes->dma->dmaBusy) dma_transferNextByte(snes->dma, nullptr, &last);
  for (int w = 0; w < 1024; w++) snes->ppu->vram[w] = 0;
  load_machine(snes, image);
  EXPECT_NE(vram(100), 0) << "the loaded state holds what was sent before the save";
  while (snes->dma->dmaBusy) dma_transferNextByte(snes->dma, nullptr, &last);
  for (int w = 0; w < 1024; w++) ASSERT_EQ(vram(uint16_t(w)), data_[2 * w] | data_[2 * w + 1] << 8) << "word " << w;
  EXPECT_EQ(snes_read(snes, 0x004801), 0);
}

}  // namespace
}  // namespace machinetest
