// The beam-exact frame driver on test ROMs, under both of its strategies:
// interrupts where the beam raises them (beam_irq), the late NMI of a frame
// that turns NMI on inside vblank, agreement with the generic driver on the
// DMA ROMs, and snapshots that resume where the driver stood.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/driver/beam_frame_driver.h"
#include "runtime/driver/beam_test_machine.h"
#include "runtime/driver/generic_frame_driver.h"
#include "runtime/snapshot/snapshot.h"
#include "snes/machine/snes.h"

namespace {

using beamtest::wram_word;

// beam_irq's work RAM (see beam_irq.s).
constexpr uint32_t kNmiCount = 0x20, kWakes = 0x22, kIrqCount = 0x24, kPhase = 0x26, kLogN = 0x27;
constexpr uint32_t kLogV = 0x28, kLogH = 0x30, kFirstNmi = 0x3C;

struct Strategy {
  bool exact;
  const char *name;
};

class BeamIrqRom : public beamtest::BeamMachine, public ::testing::WithParamInterface<Strategy> {};

TEST_P(BeamIrqRom, IrqsRunOnTheLinesAndDotsTheBeamRaisedThem) {
  use_exact(GetParam().exact);
  boot_beam("beam_irq");
  frames(5);
  // One frame's IRQs: the V-count IRQ at line 60, the H+V IRQ at line 120
  // (dot 64), then the H IRQ at dot 64 of the next four lines.
  ASSERT_EQ(g_ram[kLogN], 6);
  EXPECT_EQ(g_ram[kPhase], 3) << "the last H IRQ turned them off";
  const uint8_t lines[6] = {60, 120, 121, 122, 123, 124};
  for (int i = 0; i < 6; i++) EXPECT_EQ(g_ram[kLogV + i], lines[i]) << "IRQ " << i;
  // The handler latches the counters about 46 CPU cycles (some 350 master
  // clocks, under 100 dots) after the IRQ point: the interrupt entry and
  // the prologue up to the latch. It never runs before the point, nor a
  // line late.
  constexpr int kLatency = 100;
  for (int i = 1; i < 6; i++) {
    EXPECT_GE(g_ram[kLogH + i], 64) << "IRQ " << i;
    EXPECT_LT(g_ram[kLogH + i], 64 + kLatency) << "IRQ " << i;
  }
  EXPECT_LT(g_ram[kLogH], kLatency) << "the V-count IRQ comes at the start of its line";
  EXPECT_EQ(wram_word(kFirstNmi), 225) << "the first NMI comes with vblank";
}

TEST_P(BeamIrqRom, NmiTurnedOnInsideVblankFiresAtOnceOnlyInTheExactStrategy) {
  use_exact(GetParam().exact);
  boot_beam("beam_irq");
  // Frame 1 boots and polls for vblank up to its end; frame 2 starts with NMI
  // off, turns it on while the NMI flag is latched; frames 3-5 start with NMI.
  frames(5);
  const int nmis = GetParam().exact ? 4 : 3;
  EXPECT_EQ(wram_word(kNmiCount), nmis);
  EXPECT_EQ(wram_word(kIrqCount), 6 * nmis) << "each NMI arms six IRQs";
  // The main loop wakes for every interrupt that finds it in WAI; the late
  // NMI of the exact strategy comes before the loop's first WAI.
  EXPECT_EQ(wram_word(kWakes), 7 * nmis - (GetParam().exact ? 1 : 0));
}

TEST_P(BeamIrqRom, FramesRunFromOneVblankStartToTheNext) {
  use_exact(GetParam().exact);
  boot_beam("beam_irq");
  for (int f = 0; f < 4; f++) {
    RtlRunFrame(0);
    EXPECT_EQ(g_snes->v, 225) << "frame " << f;
    EXPECT_LT(g_snes->h, 200) << "frame " << f;
    EXPECT_GE(g_cpu.master, g_snes->master_clock - 1) << "the beam never runs ahead of the CPU";
  }
}

TEST_P(BeamIrqRom, SnapshotResumesWhereTheDriverStood) {
  use_exact(GetParam().exact);
  boot_beam("beam_irq");
  frames(3);
  std::vector<uint8_t> image(RtlSaveSnapshotToMemory(nullptr, 0));
  ASSERT_FALSE(image.empty());
  ASSERT_EQ(RtlSaveSnapshotToMemory(image.data(), image.size()), image.size());
  uint32_t pc_saved = 0;
  bool halted_saved = false;
  snes_beam_frame_driver_get_position(&pc_saved, &halted_saved);
  ASSERT_NE(pc_saved, 0u);

  frames(3);
  const std::vector<uint8_t> ram_after(g_ram, g_ram + sizeof g_ram);
  const uint64_t master_after = g_cpu.master;
  uint32_t pc_after = 0;
  bool halted_after = false;
  snes_beam_frame_driver_get_position(&pc_after, &halted_after);

  // Somewhere else entirely before the load.
  snes_beam_frame_driver_set_position(0x00ABCD, !halted_saved);
  ASSERT_EQ(RtlLoadSnapshotFromMemory(image.data(), image.size()), 1) << RtlSnapshotLastError();
  uint32_t pc = 0;
  bool halted = false;
  snes_beam_frame_driver_get_position(&pc, &halted);
  EXPECT_EQ(pc, pc_saved);
  EXPECT_EQ(halted, halted_saved);

  frames(3);
  EXPECT_EQ(g_cpu.master, master_after);
  snes_beam_frame_driver_get_position(&pc, &halted);
  EXPECT_EQ(pc, pc_after);
  EXPECT_EQ(halted, halted_after);
  for (size_t i = 0; i < ram_after.size(); i++) ASSERT_EQ(g_ram[i], ram_after[i]) << "work RAM offset " << i;
}

TEST_P(BeamIrqRom, ConsoleResetBootsAgain) {
  use_exact(GetParam().exact);
  boot_beam("beam_irq");
  frames(4);
  ASSERT_GT(wram_word(kNmiCount), 0);
  RtlReset(1);
  uint32_t pc = 1;
  snes_beam_frame_driver_get_position(&pc, nullptr);
  EXPECT_EQ(pc, 0u) << "the GameInfo's driver reset";
  frames(2);
  EXPECT_EQ(wram_word(kNmiCount), GetParam().exact ? 1 : 0) << "only the late NMI of the second frame, if any";
}

const Strategy kStrategies[] = {{false, "Plain"}, {true, "Exact"}};
INSTANTIATE_TEST_SUITE_P(Strategies, BeamIrqRom, ::testing::ValuesIn(kStrategies),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- agreement with the generic driver ----

struct Agreement {
  const char *rom;
  bool exact;
  // The stack page keeps the last NMI's return address. dma_hdma holds its
  // V-count IRQ with I set, which releases WAI at once on the console: the
  // exact strategy keeps running that loop up to 12 clocks past the frame
  // end, so its NMI interrupts the loop elsewhere than the generic driver's,
  // which stops every frame at the WAI.
  bool same_stack;
};

class BeamAgreesWithGeneric : public beamtest::BeamMachine, public ::testing::WithParamInterface<Agreement> {};

// The CPU parts of twenty frames (the drawing is left out: the generic
// driver runs the line IRQ there, the beam driver in the CPU part).
TEST_P(BeamAgreesWithGeneric, SameWorkRamAfterTwentyFrames) {
  boot(GetParam().rom, snes_generic_frame_driver_game_info("generic"));
  snes_generic_frame_driver_set_boot_policy(nullptr);
  snes_generic_frame_driver_reset();
  frames(20);
  const std::vector<uint8_t> generic_ram(g_ram, g_ram + sizeof g_ram);
  ASSERT_GT(wram_word(0x20), 0) << "the ROM took NMIs";

  use_exact(GetParam().exact);
  boot_beam(GetParam().rom);
  frames(20);
  for (size_t i = 0; i < generic_ram.size(); i++) {
    if (!GetParam().same_stack && i >= 0x100 && i < 0x200) continue;
    ASSERT_EQ(g_ram[i], generic_ram[i]) << "work RAM offset " << i;
  }
}

const Agreement kAgreements[] = {
    {"dma_vblank", false, true}, {"dma_vblank", true, true}, {"dma_hdma", false, true}, {"dma_hdma", true, false}};
INSTANTIATE_TEST_SUITE_P(DmaRoms, BeamAgreesWithGeneric, ::testing::ValuesIn(kAgreements), [](const auto &info) {
  return std::string(info.param.rom) + (info.param.exact ? "_Exact" : "_Plain");
});

}  // namespace
