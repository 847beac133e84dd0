// Assembled SRAM cartridges run on the interpreter through the guest bus:
// loader, cartridge map and bus together must give the program the SRAM its
// header declares at the map's window.
#include <gtest/gtest.h>

#include "bus_test_support.h"
#include "runtime/interp/interp816.h"
#include "support/test_support.h"

namespace {

uint8_t bus_read(void *mem, uint32_t adr) {
  return cpu_read8(static_cast<CpuState *>(mem), uint8_t(adr >> 16), uint16_t(adr));
}
void bus_write(void *mem, uint32_t adr, uint8_t value) {
  cpu_write8(static_cast<CpuState *>(mem), uint8_t(adr >> 16), uint16_t(adr), value);
}

class GuestBusRom : public bustest::BusBed, public testing::WithParamInterface<const char *> {};

}  // namespace

TEST_P(GuestBusRom, SramProgramReportsPass) {
  const auto file = testsupport::read_file(testsupport::rom_path(GetParam()));
  ASSERT_FALSE(file.empty());
  testing::internal::CaptureStdout();
  const bool loaded = snes_loadRom(&snes, file.data(), file.size());
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(loaded);
  g_rom = cart()->rom;
  g_sram = cart()->sram;
  g_sram_size = cart()->sram_size;
  ASSERT_EQ(g_sram_size, 8192u);

  Interp816Cpu *icpu = interp816_init(&cpu, bus_read, bus_write);
  ASSERT_NE(icpu, nullptr);
  interp816_reset(icpu);
  for (int i = 0; i < 10000 && !icpu->waiting && !icpu->stopped; i++) interp816_runOpcode(icpu);
  EXPECT_TRUE(icpu->waiting);
  interp816_free(icpu);
  EXPECT_EQ(wram[0x10] | (wram[0x11] << 8), 0x600D) << "last case " << (wram[0x12] | (wram[0x13] << 8));
  // The pattern sits at the first and last words of the 8 KiB.
  EXPECT_EQ(cart()->sram[0], 0xA5);
  EXPECT_EQ(cart()->sram[1], 0x5A);
  EXPECT_EQ(cart()->sram[0x1FFE], 0x3C);
  EXPECT_EQ(cart()->sram[0x1FFF], 0xC3);
}

INSTANTIATE_TEST_SUITE_P(Carts, GuestBusRom,
                         testing::Values("cart_sram_lorom", "cart_sram_hirom", "cart_sram_hirom_copier"),
                         [](const testing::TestParamInfo<const char *> &info) { return std::string(info.param); });
