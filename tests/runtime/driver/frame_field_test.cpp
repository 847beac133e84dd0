// A frame is one field of the console under every generic driver, whatever
// the program does while it waits: polling HVBJOY or RDNMI for vblank
// (frame_poll), sleeping in WAI between NMIs (frame_wai), or showing a
// picture that changes every frame (anim_frames from its NMI handler,
// anim_poll from a main loop that polls for vblank; both also pin which
// field the picture after N frames is).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/driver/beam_frame_driver.h"
#include "runtime/driver/beam_test_machine.h"
#include "runtime/driver/generic_frame_driver.h"
#include "runtime/rtl/rtl.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"

namespace {

using beamtest::wram_word;

constexpr uint64_t kField = 357368;
// Where a frame stops inside its last instruction: a slow-ROM instruction
// with a register access and a DRAM refresh stall that falls into it.
constexpr uint64_t kLastInstructionSlack = 100;

enum class Kind { kGeneric, kBeamPlain, kBeamExact };

const char *kind_name(const ::testing::TestParamInfo<Kind> &info) {
  switch (info.param) {
    case Kind::kGeneric: return "Generic";
    case Kind::kBeamPlain: return "BeamPlain";
    default: return "BeamExact";
  }
}

class FrameField : public beamtest::BeamMachine, public ::testing::WithParamInterface<Kind> {
 protected:
  void start(const char *rom_name) {
    // As in a fresh process: the beam stands at line 0 at power-on.
    g_cpu.master = g_cpu.master_insn_start = 0;
    if (GetParam() == Kind::kGeneric) {
      snes_generic_frame_driver_set_boot_policy(nullptr);
      snes_generic_frame_driver_reset();
      boot(rom_name, snes_generic_frame_driver_game_info("test"));
    } else {
      use_exact(GetParam() == Kind::kBeamExact);
      boot_beam(rom_name);
    }
  }
  // One frame as the host runs it: the CPU part, then the draw.
  static void frame() {
    RtlRunFrame(0);
    g_rtl_game_info->draw_ppu_frame();
  }
};

// Every driver's frames run from one start of vblank to the next (the first
// from power-on), so each sees exactly one start and one end of vblank.
TEST_P(FrameField, PollingForVblankSeesOneVblankPerFrame) {
  start("frame_poll");
  constexpr uint32_t kStarts = 0x20, kEnds = 0x22, kRdnmis = 0x24;
  constexpr int kFrames = 40;
  frame();  // boots
  for (int f = 1; f < kFrames; f++) {
    const uint64_t master = g_cpu.master;
    const uint16_t starts = wram_word(kStarts), ends = wram_word(kEnds);
    frame();
    EXPECT_EQ(wram_word(kStarts), starts + 1) << "frame " << f;
    EXPECT_EQ(wram_word(kEnds), ends + 1) << "frame " << f;
    const uint64_t ran = g_cpu.master - master;
    EXPECT_GE(ran, kField - kLastInstructionSlack) << "frame " << f;
    EXPECT_LE(ran, kField + kLastInstructionSlack) << "frame " << f;
  }
  // The first frame ends at the first start of vblank, before the program
  // has seen it.
  EXPECT_EQ(wram_word(kEnds), kFrames - 1);
  EXPECT_EQ(wram_word(kStarts), kFrames - 1);
  // Every other vblank start is awaited on RDNMI.
  EXPECT_GE(wram_word(kRdnmis), wram_word(kStarts) / 2 - 1);
  EXPECT_LE(wram_word(kRdnmis), wram_word(kStarts) / 2 + 1);
}

TEST_P(FrameField, SleepingInWaiStillRunsAWholeField) {
  start("frame_wai");
  constexpr uint32_t kNmis = 0x20, kWakes = 0x22;
  // The upload to the sound unit ends in the second frame (as on the
  // console); from then on the CPU sleeps between NMIs.
  for (int f = 0; f < 3; f++) frame();
  ASSERT_EQ(wram_word(0x10), 0x600D);
  for (int f = 3; f < 40; f++) {
    const uint64_t master = g_cpu.master;
    const uint16_t nmis = wram_word(kNmis), wakes = wram_word(kWakes);
    frame();
    EXPECT_EQ(wram_word(kNmis), nmis + 1) << "frame " << f;
    EXPECT_EQ(wram_word(kWakes), wakes + 1) << "frame " << f;
    // A sleeping CPU reaches the frame's end exactly.
    EXPECT_EQ(g_cpu.master - master, kField) << "frame " << f;
    EXPECT_EQ(g_snes->master_clock, g_cpu.master) << "the beam is there too, frame " << f;
  }
}

INSTANTIATE_TEST_SUITE_P(Drivers, FrameField,
                         ::testing::Values(Kind::kGeneric, Kind::kBeamPlain, Kind::kBeamExact), kind_name);

// ---- which field the picture after N frames shows ----

// anim_frames (written by its NMI handler) and anim_poll (written by a main
// loop once it has polled vblank, NMI off): after N frames the picture is
// the field whose count is N - 1 (the boot frame sees no vblank): backdrop
// colour count XOR $7FFF, and band b (14 lines) lit where bit
// ((count + b) mod 16) of $0F35 is set, dark otherwise. The console shows the
// same after N frames under either ROM (checked against the reference for
// N = 2..9).
struct AnimCase {
  const char *rom;
  Kind kind;
};

class AnimFrames : public beamtest::BeamMachine, public ::testing::WithParamInterface<AnimCase> {};

uint32_t expand5(uint32_t c) { return (c << 3) | (c >> 2); }

TEST_P(AnimFrames, PictureAfterNFramesShowsCountNMinusOne) {
  const AnimCase &c = GetParam();
  g_cpu.master = g_cpu.master_insn_start = 0;
  if (c.kind == Kind::kGeneric) {
    snes_generic_frame_driver_set_boot_policy(nullptr);
    snes_generic_frame_driver_reset();
    boot(c.rom, snes_generic_frame_driver_game_info("test"));
  } else {
    use_exact(c.kind == Kind::kBeamExact);
    boot_beam(c.rom);
  }
  const int width = 256 + 2 * g_ppu->side_max;
  std::vector<uint32_t> picture(size_t(width) * 224);
  for (int n = 1; n <= 20; n++) {
    RtlRunFrame(0);
    PpuBeginDrawing(g_ppu, picture.data(), uint32_t(width) * 4, 0);
    g_rtl_game_info->draw_ppu_frame();
    PpuBeginDrawing(g_ppu, nullptr, 0, 0);
    if (n < 2) continue;  // the boot frame shows what the set-up left
    const uint32_t count = uint32_t(n - 1);
    ASSERT_EQ(wram_word(0x20), count) << "after " << n << " frames";
    const uint32_t col = count ^ 0x7FFF;
    const uint32_t lit = expand5(col & 31) << 16 | expand5((col >> 5) & 31) << 8 | expand5((col >> 10) & 31);
    for (int row = 0; row < 224; row++) {
      const int band = row / 14;
      const bool on = (0x0F35 >> ((count + uint32_t(band)) & 15)) & 1;
      const uint32_t px = picture[size_t(row) * width + g_ppu->side_max + 128] & 0xFFFFFF;
      ASSERT_EQ(px, on ? lit : 0u) << "after " << n << " frames, row " << row;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    RomsAndDrivers, AnimFrames,
    ::testing::Values(AnimCase{"anim_frames", Kind::kBeamPlain}, AnimCase{"anim_frames", Kind::kBeamExact},
                      AnimCase{"anim_frames", Kind::kGeneric}, AnimCase{"anim_poll", Kind::kBeamPlain},
                      AnimCase{"anim_poll", Kind::kBeamExact}, AnimCase{"anim_poll", Kind::kGeneric}),
    [](const ::testing::TestParamInfo<AnimCase> &i) {
      const char *k = i.param.kind == Kind::kGeneric ? "Generic" : i.param.kind == Kind::kBeamExact ? "Exact" : "Plain";
      return std::string(i.param.rom) + "_" + k;
    });

}  // namespace
