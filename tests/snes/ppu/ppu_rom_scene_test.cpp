// Scenes built by 65816 programs: the ROM sets the PPU up through the
// register ports on the interpreter over the machine's bus, then the frame is
// drawn from the machine's own PPU and compared with its golden picture.
// Both goldens equal, pixel for pixel, what the reference machine showed for
// these ROMs after 60 frames (checked once; the ROMs set every PPU register
// and memory first, since the console powers on with them holding anything).
#include <gtest/gtest.h>

#include "ppu_test_support.h"
#include "runtime/interp/interp816.h"
#include "snes/cart/cart.h"
#include "snes/machine/machine_fixture.h"
#include "support/test_support.h"

namespace ppuscene {
namespace {

constexpr uint16_t kPassWord = 0x600D;

uint8_t bus_read(void *mem, uint32_t adr) { return snes_read(static_cast<Snes *>(mem), adr); }
void bus_write(void *mem, uint32_t adr, uint8_t v) { snes_write(static_cast<Snes *>(mem), adr, v); }

class PpuRomScene : public machinetest::MachineTest {
 protected:
  // Runs the ROM until it reports; returns the mailbox word.
  uint16_t run(const char *rom_name) {
    const std::vector<uint8_t> rom = testsupport::read_file(testsupport::rom_path(rom_name));
    EXPECT_FALSE(rom.empty());
    if (rom.empty()) return 0;
    EXPECT_TRUE(snes_loadRom(snes, rom.data(), rom.size()));
    snes_reset(snes, true);
    Interp816Cpu *cpu = interp816_init(snes, bus_read, bus_write);
    interp816_reset(cpu);
    uint16_t result = 0;
    const uint64_t limit = 60ull * kSnesFrameClocks;
    while (snes->master_clock < limit && !result) {
      const int cycles = interp816_runOpcode(cpu);
      g_cpu.master = snes->master_clock + uint64_t(cycles > 0 ? cycles : 1) * 8;
      snes_sync_master_clock(snes, g_cpu.master);
      result = uint16_t(snes->ram[0x10] | snes->ram[0x11] << 8);
    }
    interp816_free(cpu);
    return result;
  }
};

TEST_F(PpuRomScene, Mode1LayersAndSprites) {
  ASSERT_EQ(run("ppu_scene_mode1"), kPassWord);
  EXPECT_TRUE(matches_golden("rom_mode1", render(snes->ppu), 256, 224));
}

TEST_F(PpuRomScene, Mode7Rotation) {
  ASSERT_EQ(run("ppu_scene_mode7"), kPassWord);
  EXPECT_TRUE(matches_golden("rom_mode7", render(snes->ppu), 256, 224));
}

}  // namespace
}  // namespace ppuscene
