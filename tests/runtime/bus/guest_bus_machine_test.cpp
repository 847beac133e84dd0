// The guest bus in front of a whole machine: register writes and reads
// reach the machine's own units.
#include <gtest/gtest.h>

#include "bus_test_support.h"

namespace {

class GuestBusMachine : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = g_snes;
    g_snes = snes_init(g_ram);
    ASSERT_NE(g_snes, nullptr);
    snes_reset(g_snes, true);
    cpu_state_init(&g_cpu, g_ram);
    std::vector<uint8_t> rom(0x8000, 0xEA);
    ASSERT_TRUE(cart_load(g_snes->cart, kCartLoRom, rom.data(), 0x8000, 0x800));
    g_rom = g_snes->cart->rom;
    g_sram = g_snes->cart->sram;
    g_sram_size = g_snes->cart->sram_size;
    g_main_cpu_cycles_estimate = 0;
    g_apu_pace_cycles_estimate = 0;
  }
  void TearDown() override {
    snes_free(g_snes);
    g_snes = saved_;
    g_rom = nullptr;
    g_sram = nullptr;
    g_sram_size = 0;
  }

 private:
  Snes *saved_ = nullptr;
};

}  // namespace

TEST_F(GuestBusMachine, MultiplierThroughCpuRegisters) {
  cpu_write8(&g_cpu, 0x00, 0x4202, 12);
  cpu_write8(&g_cpu, 0x80, 0x4203, 11);  // banks $80-$BF reach the same registers
  EXPECT_EQ(cpu_read16(&g_cpu, 0x00, 0x4216), 132);
  EXPECT_EQ(g_main_cpu_cycles_estimate, 3u * 256);
}

TEST_F(GuestBusMachine, WorkRamPortAndWordRegisterWrites) {
  cpu_write16(&g_cpu, 0x00, 0x2181, 0x4321);  // $2181 then $2182
  cpu_write8(&g_cpu, 0x00, 0x2183, 0x01);
  cpu_write8(&g_cpu, 0x00, 0x2180, 0x77);
  EXPECT_EQ(g_ram[0x14321], 0x77);
  EXPECT_EQ(cpu_read8(&g_cpu, 0x7F, 0x4321), 0x77);
}

TEST_F(GuestBusMachine, LowMirrorWordStoreSendsItsHighByteToRegister2000) {
  g_ram[0x2000] = 0xEE;
  cpu_write16(&g_cpu, 0x00, 0x1FFF, 0x1234);
  EXPECT_EQ(g_ram[0x1FFF], 0x34);
  EXPECT_EQ(g_ram[0x2000], 0xEE);  // the register, not work RAM
  EXPECT_EQ(g_cpu.open_bus, 0x12);
}

TEST_F(GuestBusMachine, ApuPortAccessesCountTowardBothEstimates) {
  cpu_read8(&g_cpu, 0x00, 0x2140);
  cpu_read16(&g_cpu, 0x00, 0x2142);
  cpu_write8(&g_cpu, 0x00, 0x2141, 0x00);
  cpu_read8(&g_cpu, 0x00, 0x2180);  // the work-RAM port is not an APU port
  EXPECT_EQ(g_main_cpu_cycles_estimate, 4u * 256);
  EXPECT_EQ(g_apu_pace_cycles_estimate, 3u * 256);
}
