// The CPU test ROMs on the whole machine, under the generic frame driver and
// both strategies of the beam-exact one. STP (cpu_stp.s): once stopped, the
// CPU runs no further instruction and takes neither the NMI nor the line IRQ
// that keep coming, while the frames still take their full time; a console
// reset starts the program again; a snapshot of a stopped CPU loads stopped.
// The stack ROM (cpu_stack.s), the emulation-mode interrupts (cpu_emu_irq.s)
// and WAI (cpu_wai.s) run on the same machines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/entry/game_frame.h"
#include "game/entry/game_host.h"
#include "runtime/cpu/cpu_state.h"
#include "runtime/driver/beam_test_machine.h"
#include "runtime/driver/generic_frame_driver.h"
#include "runtime/snapshot/snapshot.h"

namespace {

using beamtest::wram_word;

// cpu_stp's work RAM (see cpu_stp.s).
constexpr uint32_t kResult = 0x10, kNmiCount = 0x20, kIrqCount = 0x22, kStopNext = 0x24;
constexpr uint16_t kPass = 0x600D;
// One NTSC field is 262 lines of 1,364 master clocks (4 fewer on every
// other one); a frame may start up to a few dozen clocks late when the last
// instruction of the one before ran past its end.
constexpr uint64_t kFieldClocksAtLeast = 262ull * 1364 - 4;
constexpr uint64_t kOvershootSlack = 100;

enum class Drive { kGame, kGeneric, kBeamPlain, kBeamExact };

const char *drive_name(Drive d) {
  switch (d) {
    case Drive::kGame: return "Game";
    case Drive::kGeneric: return "Generic";
    case Drive::kBeamPlain: return "BeamPlain";
    default: return "BeamExact";
  }
}

class CpuStopRom : public beamtest::BeamMachine, public ::testing::WithParamInterface<Drive> {
 protected:
  void start(const char *rom = "cpu_stp") {
    if (GetParam() == Drive::kGame) {
      g_resume_pc = 0;
      boot(rom, &kGameInfo);
    } else if (GetParam() == Drive::kGeneric) {
      boot(rom, snes_generic_frame_driver_game_info("test"));
      snes_generic_frame_driver_set_boot_policy(nullptr);
      snes_generic_frame_driver_reset();
    } else {
      use_exact(GetParam() == Drive::kBeamExact);
      boot_beam(rom);
    }
  }
  // Whether the driver keeps the IRQ behind I: the game's and the generic
  // one run their line IRQ in the draw, after the CPU part, whatever I is.
  bool masks_irq() const { return GetParam() == Drive::kBeamPlain || GetParam() == Drive::kBeamExact; }
  // A frame as the host runs it (the generic driver takes its line IRQ in
  // the draw).
  static void frame() {
    RtlRunFrame(0);
    if (g_rtl_game_info->draw_ppu_frame) g_rtl_game_info->draw_ppu_frame();
  }
  // Runs frames until the program has stopped; false after 20 frames.
  static bool run_until_stopped() {
    for (int f = 0; f < 20; f++) {
      frame();
      if (g_cpu.stopped) return true;
    }
    return false;
  }
};

TEST_P(CpuStopRom, StoppedCpuRunsNothingWhileTheFramesGoOn) {
  start();
  ASSERT_TRUE(run_until_stopped()) << "result $" << std::hex << wram_word(kResult);
  ASSERT_EQ(wram_word(kResult), kPass);
  ASSERT_EQ(wram_word(kStopNext), 1);
  const uint16_t nmis = wram_word(kNmiCount), irqs = wram_word(kIrqCount);
  EXPECT_GE(nmis, 1);
  EXPECT_GE(irqs, 1);
  const uint64_t start = g_cpu.master;
  constexpr int kFrames = 6;
  for (int f = 0; f < kFrames; f++) {
    const uint64_t before = g_cpu.master;
    frame();
    EXPECT_GE(g_cpu.master - before, kFieldClocksAtLeast - kOvershootSlack) << "frame " << f << ": time stood still";
    EXPECT_EQ(g_cpu.stopped, 1) << "frame " << f;
  }
  EXPECT_GE(g_cpu.master - start, kFrames * kFieldClocksAtLeast - kOvershootSlack);
  EXPECT_EQ(wram_word(kResult), kPass) << "$BAD0 + E1 NMI, E2 IRQ, E3 code past the STP";
  EXPECT_EQ(wram_word(kNmiCount), nmis);
  EXPECT_EQ(wram_word(kIrqCount), irqs);
  EXPECT_TRUE(g_snes->nmi_enable && g_snes->v_irq_enable) << "both stayed armed all along";
}

TEST_P(CpuStopRom, ConsoleResetWakesIt) {
  start();
  ASSERT_TRUE(run_until_stopped());
  g_ram[kResult] = g_ram[kResult + 1] = 0;
  g_ram[kStopNext] = 0;
  RtlReset(1);
  EXPECT_EQ(g_cpu.stopped, 0);
  ASSERT_TRUE(run_until_stopped()) << "the program did not run again after the reset";
  EXPECT_EQ(wram_word(kResult), kPass);
  EXPECT_EQ(wram_word(kStopNext), 1);
}

// Self-checks that end in STP: the run core, its bus and the drivers carry
// every case. cpu_stack is the flat harness's stack ROM; cpu_emu_irq needs
// the machine's NMI and V-count IRQ, taken in emulation mode through $FFFA
// and $FFFE with 3-byte frames whose P has bit 4 (B) clear; cpu_wai has the
// IRQ end WAIs with I set without entering its handler, which only the beam
// driver models; cpu_emu_wrap takes emulation-mode frames that wrap from
// $0100 to $01FF and needs each handler's RTI to hand the CPU back at once,
// which it checks by the line of the next IRQ (beam timing again).
TEST_P(CpuStopRom, SelfChecksPassOnTheMachine) {
  for (const char *rom : {"cpu_stack", "cpu_emu_irq", "cpu_wai", "cpu_emu_wrap"}) {
    const std::string name = rom;
    if (!masks_irq() && (name == "cpu_wai" || name == "cpu_emu_wrap")) continue;
    SCOPED_TRACE(rom);
    start(rom);
    ASSERT_TRUE(run_until_stopped());
    EXPECT_EQ(wram_word(kResult), kPass)
        << "result $" << std::hex << wram_word(kResult) << ", case " << std::dec << wram_word(0x12);
  }
}

INSTANTIATE_TEST_SUITE_P(Drivers, CpuStopRom,
                         ::testing::Values(Drive::kGame, Drive::kGeneric, Drive::kBeamPlain, Drive::kBeamExact),
                         [](const auto &info) { return std::string(drive_name(info.param)); });

class CpuStopSnapshot : public beamtest::BeamMachine, public ::testing::WithParamInterface<bool> {};

TEST_P(CpuStopSnapshot, StoppedCpuLoadsStopped) {
  use_exact(GetParam());
  boot_beam("cpu_stp");
  for (int f = 0; f < 20 && !g_cpu.stopped; f++) frames(1);
  ASSERT_EQ(g_cpu.stopped, 1);
  std::vector<uint8_t> image(RtlSaveSnapshotToMemory(nullptr, 0));
  ASSERT_FALSE(image.empty());
  ASSERT_EQ(RtlSaveSnapshotToMemory(image.data(), image.size()), image.size());
  const std::vector<uint8_t> ram_saved(g_ram, g_ram + sizeof g_ram);

  // Running again from the reset vector: the program clears its counters.
  RtlReset(1);
  frames(1);
  ASSERT_EQ(g_cpu.stopped, 0);
  ASSERT_NE(std::memcmp(g_ram, ram_saved.data(), ram_saved.size()), 0);

  ASSERT_EQ(RtlLoadSnapshotFromMemory(image.data(), image.size()), 1) << RtlSnapshotLastError();
  EXPECT_EQ(g_cpu.stopped, 1);
  frames(4);
  EXPECT_EQ(g_cpu.stopped, 1);
  EXPECT_EQ(std::memcmp(g_ram, ram_saved.data(), ram_saved.size()), 0) << "the stopped program ran on";
}

INSTANTIATE_TEST_SUITE_P(Strategies, CpuStopSnapshot, ::testing::Values(false, true),
                         [](const auto &info) { return std::string(info.param ? "Exact" : "Plain"); });

}  // namespace
