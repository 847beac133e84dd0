// The joypad test ROM run on the interpreter over the machine's own bus,
// with a minimal driver: the beam follows the CPU's cycles and an NMI is
// raised as the beam enters vblank.
#include <gtest/gtest.h>

#include "runtime/interp/interp816.h"
#include "snes/cart/cart.h"
#include "snes/machine/machine_fixture.h"
#include "support/test_support.h"

namespace machinetest {
namespace {

constexpr uint16_t kPassWord = 0x600D;

uint8_t bus_read(void *mem, uint32_t adr) { return snes_read(static_cast<Snes *>(mem), adr); }
void bus_write(void *mem, uint32_t adr, uint8_t v) { snes_write(static_cast<Snes *>(mem), adr, v); }

class JoypadRomTest : public MachineTest {
 protected:
  // Runs the ROM until it reports or the frame budget is spent; returns the mailbox word.
  uint16_t run(uint16_t pad1, int max_frames) {
    const std::vector<uint8_t> rom = testsupport::read_file(testsupport::rom_path("machine_joypad"));
    EXPECT_FALSE(rom.empty());
    if (rom.empty()) return 0;
    EXPECT_TRUE(snes_loadRom(snes, rom.data(), rom.size()));
    snes_reset(snes, true);
    snes->pad1_input = pad1;
    Interp816Cpu *cpu = interp816_init(snes, bus_read, bus_write);
    interp816_reset(cpu);
    uint16_t result = 0;
    const uint64_t limit = uint64_t(max_frames) * kSnesFrameClocks;
    while (snes->master_clock < limit) {
      const uint16_t line_before = snes->v;
      const int cycles = interp816_runOpcode(cpu);
      g_cpu.master = snes->master_clock + uint64_t(cycles > 0 ? cycles : 1) * 8;
      snes_sync_master_clock(snes, g_cpu.master);
      if (line_before < 225 && snes->v >= 225 && snes->nmi_enable) cpu->nmi_wanted = 1;
      result = uint16_t(snes->ram[0x10] | snes->ram[0x11] << 8);
      if (result) break;
    }
    interp816_free(cpu);
    return result;
  }
};

TEST_F(JoypadRomTest, ReadsPadSeriallyAndThroughAutoRead) {
  EXPECT_EQ(run(kPadB | kPadRight | kPadA | kPadR, 8), kPassWord);
}

TEST_F(JoypadRomTest, ReportsTheAutoReadCaseForOtherButtons) {
  EXPECT_EQ(run(kPadB | kPadRight | kPadA, 8), 0xBAD1);
}

// The same ROM with the pads coming in through the runtime's frame entry: a
// small frame hook runs one frame of the interpreter per RtlRunFrame call.
Interp816Cpu *s_frame_cpu;
Snes *s_frame_snes;

void one_interpreted_frame() {
  const uint64_t end = (s_frame_snes->master_clock / kSnesFrameClocks + 1) * kSnesFrameClocks;
  while (s_frame_snes->master_clock < end) {
    const uint16_t line_before = s_frame_snes->v;
    const int cycles = interp816_runOpcode(s_frame_cpu);
    g_cpu.master = s_frame_snes->master_clock + uint64_t(cycles > 0 ? cycles : 1) * 8;
    snes_sync_master_clock(s_frame_snes, g_cpu.master);
    if (line_before < 225 && s_frame_snes->v >= 225 && s_frame_snes->nmi_enable) s_frame_cpu->nmi_wanted = 1;
  }
}

TEST_F(JoypadRomTest, InputWordOfTheFrameEntryReachesTheRom) {
  const std::vector<uint8_t> rom = testsupport::read_file(testsupport::rom_path("machine_joypad"));
  ASSERT_FALSE(rom.empty());
  ASSERT_TRUE(snes_loadRom(snes, rom.data(), rom.size()));
  snes_reset(snes, true);
  s_frame_snes = snes;
  s_frame_cpu = interp816_init(snes, bus_read, bus_write);
  interp816_reset(s_frame_cpu);
  GameInfo info{};
  info.run_frame = one_interpreted_frame;
  RtlRegisterGame(&info);
  // Pad 1 in bits 0-11 of the input word; Up+Down on pad 2 is cleaned away.
  const uint32_t input = (kPadB | kPadRight | kPadA | kPadR) | ((1u << 4 | 1u << 5) << 12);
  uint16_t result = 0;
  for (int frame = 0; frame < 8 && !result; frame++) {
    RtlRunFrame(input);
    result = uint16_t(snes->ram[0x10] | snes->ram[0x11] << 8);
  }
  EXPECT_EQ(result, kPassWord);
  EXPECT_EQ(snes->pad2_input, 0);
  RtlRegisterGame(nullptr);
  interp816_free(s_frame_cpu);
}

}  // namespace
}  // namespace machinetest
