/*
 * Checks the runtime's public calls for pad state, game title, machine creation, reset and the
 * interrupt stack frame. The tests share process-wide state, such as the registered game, g_sram
 * and g_cpu. Those that register a local GameInfo therefore unregister it before it goes out of
 * scope. Counting callbacks stand in for a game's hooks and show how often creation and reset call
 * them.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/rtl/rtl.h"
#include "snes/joypad/joypad.h"
#include "snes/machine/snes.h"
#include "support/test_support.h"

namespace {

int g_initialize_calls;
int g_hardware_resets;
void count_initialize() { g_initialize_calls++; }
void count_hardware_reset() { g_hardware_resets++; }

TEST(RtlApi, PadStateClearsOppositeDirectionsAndKeepsTwelveBits) {
  constexpr uint32_t kUp = 1 << 4, kDown = 1 << 5, kA = 1 << 8;
  RtlSetPadState(0, kUp | kDown | kA);
  EXPECT_EQ(RtlGetPadState(0), kA);
  // Twenty set bits are cut to twelve, 0xFFF. Both direction pairs (bits 4 to 7) then cancel,
  // leaving 0xF0F.
  RtlSetPadState(0, 0xFFFFF);
  EXPECT_EQ(RtlGetPadState(0), 0xF0Fu);  // B Y Select Start A X L R
  RtlSetPadState(0, 0);
}

TEST(RtlApi, LastFramePeriodsIsOneWithoutExtendedTiming) { EXPECT_DOUBLE_EQ(RtlLastFramePeriods(), 1.0); }

TEST(RtlApi, TitleFallsBackToUnknown) {
  RtlRegisterGame(nullptr);
  EXPECT_STREQ(rtl_game_title(), "unknown");
  // A registered game with a null title is treated like no game at all.
  GameInfo g{};
  RtlRegisterGame(&g);
  EXPECT_STREQ(rtl_game_title(), "unknown");
  g.title = "orvandelusa";
  EXPECT_STREQ(rtl_game_title(), "orvandelusa");
  RtlRegisterGame(nullptr);
}

TEST(RtlApi, InitWithoutRomGivesZeroedBatteryRamAndCallsInitialize) {
  GameInfo g{};
  g.initialize = count_initialize;
  RtlRegisterGame(&g);
  g_initialize_calls = 0;
  ASSERT_NE(SnesInit(nullptr, 0), nullptr);
  EXPECT_EQ(g_initialize_calls, 1);
  ASSERT_NE(g_sram, nullptr);
  EXPECT_EQ(g_sram_size, 2048u);
  for (uint32_t i = 0; i < g_sram_size; i++) ASSERT_EQ(g_sram[i], 0);
  RtlRegisterGame(nullptr);
}

TEST(RtlApi, InitWithRomBootsTheMachineAndResetKeepsSramOnlyWhenAsked) {
  auto rom = testsupport::read_file(testsupport::rom_path("boot_lorom"));
  ASSERT_FALSE(rom.empty());
  GameInfo g{};
  g.initialize = count_initialize;
  g.hardware_reset = count_hardware_reset;
  RtlRegisterGame(&g);
  g_initialize_calls = 0;
  ASSERT_NE(SnesInit(rom.data(), rom.size()), nullptr);
  EXPECT_EQ(g_initialize_calls, 1);
  ASSERT_NE(g_rom, nullptr);
  EXPECT_EQ(std::memcmp(g_rom, rom.data(), rom.size()), 0);
  EXPECT_EQ(g_cpu.wram, g_ram);
  EXPECT_EQ(g_snes_cpu->e, 0);  // native mode after the build
  EXPECT_EQ(g_snes_cpu->sp, 0x01FF);

  // A fake battery: reset with bit 0 clear zeroes it, with bit 0 set keeps it.
  static uint8_t battery[64];
  // g_sram belongs to the machine, so the pointer and size are kept and put back before the test
  // ends.
  uint8_t *saved = g_sram;
  uint32_t saved_size = g_sram_size;
  g_sram = battery;
  g_sram_size = sizeof battery;
  uint64_t generation = RtlStateGeneration();
  g_hardware_resets = 0;
  // The battery is refilled on each pass, so the second reset does not depend on what the first
  // one left.
  for (int flags : {1, 0}) {
    std::memset(battery, 0x5A, sizeof battery);
    g_ram[0x100] = 0x77;
    RtlReset(flags);
    EXPECT_EQ(g_ram[0x100], 0);  // work RAM is cleared either way
    EXPECT_EQ(battery[10], flags ? 0x5A : 0);
  }
  EXPECT_EQ(g_hardware_resets, 2);
  EXPECT_EQ(RtlStateGeneration(), generation + 2);
  EXPECT_EQ(snes_frame_counter, 0u);
  g_sram = saved;
  g_sram_size = saved_size;
  RtlRegisterGame(nullptr);
}

TEST(RtlApi, InterruptFramePushesNoBankInEmulationMode) {
  for (int e : {0, 1}) {
    SCOPED_TRACE(e);
    cpu_state_init(&g_cpu, g_ram);
    g_cpu.E = uint8_t(e);
    g_cpu.S = 0x01F0;
    g_cpu.N = 1;
    g_cpu.C = 1;
    g_cpu.Dflag = 1;
    g_cpu.I = 0;
    // Native mode pushes bank 0x12, then 0xAB, 0xCD and P, taking S from 0x01F0 to 0x01EC.
    // Emulation mode leaves out the bank and ends at 0x01ED, so each later byte sits one address
    // higher.
    cpu_push_interrupt_frame_at(0x12ABCD);
    int pushed = e ? 3 : 4;
    EXPECT_EQ(g_cpu.S, 0x01F0 - pushed);
    if (!e) EXPECT_EQ(g_ram[0x01F0], 0x12);
    EXPECT_EQ(g_ram[0x01F0 - (e ? 0 : 1)], 0xAB);
    EXPECT_EQ(g_ram[0x01F0 - (e ? 1 : 2)], 0xCD);
    uint8_t p = g_ram[0x01F0 - (e ? 2 : 3)];
    EXPECT_EQ(p & 0x81, 0x81);  // N and C as they were
    EXPECT_EQ(p & 0x08, 0x08);  // D before the interrupt
    EXPECT_EQ(g_cpu.I, 1);
    EXPECT_EQ(g_cpu.Dflag, 0);
    // The packed P must agree with the separate flags: I (0x04) set and D (0x08) clear.
    EXPECT_EQ(g_cpu.P & 0x0C, 0x04);
  }
}

}  // namespace
