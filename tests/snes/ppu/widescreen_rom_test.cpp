// A 65816 program builds a BG1 map through the VRAM port while the shadow
// tile map is armed: the map writes are learned at the layer's world origin,
// and a wide picture then shows, left of the console's picture, the world
// tiles the widescreen logic filled in, and right of it the map's own tiles.
#include <gtest/gtest.h>

#include "ppu_test_support.h"
#include "runtime/interp/interp816.h"
#include "snes/cart/cart.h"
#include "snes/machine/machine_fixture.h"
#include "snes/wsmap/wsmap.h"
#include "support/test_support.h"
#include "widescreen_scene_support.h"

namespace ppuscene {
namespace {

constexpr uint16_t kPassWord = 0x600D;

uint8_t bus_read(void *mem, uint32_t adr) { return snes_read(static_cast<Snes *>(mem), adr); }
void bus_write(void *mem, uint32_t adr, uint8_t v) { snes_write(static_cast<Snes *>(mem), adr, v); }

class WidescreenRom : public machinetest::MachineTest {
 protected:
  void TearDown() override {
    WsShadowReset();
    WsShadowUseVram(0);
    machinetest::MachineTest::TearDown();
  }
  uint16_t ram_word(int a) const { return uint16_t(snes->ram[a] | snes->ram[a + 1] << 8); }
  // Runs the interpreter until `done` holds or 60 frames have passed.
  bool run_until(Interp816Cpu *cpu, const std::function<bool()> &done) {
    const uint64_t limit = snes->master_clock + 60ull * kSnesFrameClocks;
    while (snes->master_clock < limit) {
      if (done()) return true;
      const int cycles = interp816_runOpcode(cpu);
      g_cpu.master = snes->master_clock + uint64_t(cycles > 0 ? cycles : 1) * 8;
      snes_sync_master_clock(snes, g_cpu.master);
    }
    return done();
  }
};

TEST_F(WidescreenRom, ShadowMapLearnsTheProgramsMapWrites) {
  const std::vector<uint8_t> rom = testsupport::read_file(testsupport::rom_path("ppu_wide_shadow"));
  ASSERT_FALSE(rom.empty());
  ASSERT_TRUE(snes_loadRom(snes, rom.data(), rom.size()));
  snes_reset(snes, true);
  Interp816Cpu *cpu = interp816_init(snes, bus_read, bus_write);
  interp816_reset(cpu);
  ASSERT_TRUE(run_until(cpu, [&] { return ram_word(0x14) == 1; }));
  // BG1's world origin: world tile column 32 at the map's scroll 0.
  WsShadowReset();
  WsShadowSetWorld(0, 256, 0);
  WsShadowFrame(snes->ppu, 0);
  snes->ram[0x16] = 1;
  ASSERT_TRUE(run_until(cpu, [&] { return ram_word(0x10) == kPassWord; }));
  interp816_free(cpu);

  Ppu *ppu = snes->ppu;
  int wrong = 0;
  for (int r = 0; r < 28; r++) {
    for (int c = 0; c < 32; c++) {
      uint16_t e = 0;
      if (!WsShadowLookupWorldTile(0, 32 + c, r, &e) || e != ppu->vram[0x400 + r * 32 + c]) wrong++;
    }
  }
  EXPECT_EQ(wrong, 0) << "map writes not learned at the world origin";
  EXPECT_EQ(ppu->vram[0x400 + 5], 1 + 5);  // the program's map: tile 1 + (c & 7), palette (c >> 3) & 3
  EXPECT_EQ(ppu->vram[0x400 + 13], (1 + 5) | 1 << 10);

  // The widescreen logic knows the world left of the origin: tile 8 of palette 3.
  for (int r = 0; r < 28; r++)
    for (int c = 0; c < 32; c++) WsShadowPrefillTile(0, c, r, uint16_t(8 | 3 << 10));
  const WideFrame f = render_wide(ppu, 64);
  EXPECT_TRUE(matches_golden("wide_shadow_rom", f.px, f.width, 224));
  const uint16_t c8 = ppu->cgram[3 * 16 + 8];
  const uint32_t marker = uint32_t(ppu_bright_channel(c8 & 31, 15)) << 16 |
                          uint32_t(ppu_bright_channel((c8 >> 5) & 31, 15)) << 8 | ppu_bright_channel((c8 >> 10) & 31, 15);
  for (int row : {0, 100, 215}) {
    EXPECT_EQ(f.at(-60, row), marker) << row;
    EXPECT_EQ(f.at(-3, row), marker) << row;
    // Right of the picture nothing is known: the map's own (wrapped) tiles.
    EXPECT_EQ(f.at(260, row), f.at(4, row)) << row;
    EXPECT_EQ(f.at(319, row), f.at(63, row)) << row;
  }
  // Once the layer is no longer placed, the left side shows the map too.
  WsShadowFrame(ppu, 0);
  const WideFrame g = render_wide(ppu, 64);
  EXPECT_EQ(g.at(-60, 100), g.at(196, 100));
  EXPECT_NE(g.at(-60, 100), marker);
}

}  // namespace
}  // namespace ppuscene
