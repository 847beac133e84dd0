// RDNMI with NMI off, at the start and the end of vblank and across frame
// boundaries: the flag the beam raises at the start of line 225 reads as
// clear for its first 2 clocks, is seen but left set for the 4 after that,
// and is taken by every later read; the end of vblank clears it. The read's
// bus cycle lies past the beam (which stands at the start of the
// instruction), so each position is tried with the beam behind the read and
// with the beam already there. Then rdnmi_fields, whose poll falls at many
// positions around the start of vblank (where the beam-exact driver's frames
// end), runs frame by frame under every driver.
#include <gtest/gtest.h>

#include <cstdint>

#include "runtime/cpu/cpu_state.h"
#include "runtime/driver/beam_test_machine.h"
#include "runtime/driver/generic_frame_driver.h"
#include "runtime/rtl/rtl.h"
#include "snes/machine/snes.h"

namespace {

using beamtest::wram_word;

constexpr uint64_t kVblankStart = 225ull * kSnesLineClocks;
constexpr uint64_t kFieldEnd = 262ull * kSnesLineClocks;
// Where a register read's bus cycle lies after the instruction's start when
// the bus gives no timing of its own (a read from outside the interpreter).
constexpr uint64_t kReadLead = 20;

class RdnmiRead : public beamtest::BeamMachine {
 protected:
  void SetUp() override {
    BeamMachine::SetUp();
    boot_beam("rdnmi_fields");
  }
  // The CPU's clock at the start of the reading instruction, and the beam
  // either there or at the read's bus cycle.
  static void place(uint64_t read_at, bool beam_at_read) {
    g_cpu.master = g_cpu.master_insn_start = read_at - kReadLead;
    snes_sync_master_clock(g_snes, beam_at_read ? read_at : read_at - kReadLead);
  }
  static bool read_flag() { return (snes_readReg(g_snes, 0x4210) & 0x80) != 0; }
};

TEST_F(RdnmiRead, FlagAtEachClockAroundTheStartOfVblank) {
  for (int offset = -24; offset <= 24; offset++) {
    for (bool beam_at_read : {false, true}) {
      snes_reset(g_snes, false);
      g_snes->master_clock = 0;
      g_cpu.master = g_cpu.master_insn_start = 0;
      const uint64_t at = kVblankStart + offset;
      place(at, beam_at_read);
      const bool first = read_flag();
      // Some lines later, well inside vblank.
      place(kVblankStart + 4 * kSnesLineClocks, false);
      const bool second = read_flag();
      const bool third = read_flag();
      SCOPED_TRACE(::testing::Message() << "read " << offset << " clocks into line 225, beam "
                                        << (beam_at_read ? "at the read" : "behind it"));
      EXPECT_EQ(first, offset >= 2);
      EXPECT_EQ(second, offset < 6);
      EXPECT_FALSE(third) << "a read after the first moment takes the flag";
    }
  }
}

TEST_F(RdnmiRead, TheEndOfVblankClearsAFlagNobodyRead) {
  for (int offset = -24; offset <= 24; offset++) {
    for (bool beam_at_read : {false, true}) {
      snes_reset(g_snes, false);
      g_snes->master_clock = 0;
      g_cpu.master = g_cpu.master_insn_start = 0;
      place(kFieldEnd + offset, beam_at_read);
      SCOPED_TRACE(::testing::Message() << "read " << offset << " clocks from the end of vblank, beam "
                                        << (beam_at_read ? "at the read" : "behind it"));
      EXPECT_EQ(read_flag(), offset < 0);
      EXPECT_FALSE(read_flag());
    }
  }
}

// Every frame after the boot frame sees exactly one field; the ROM itself
// checks that each sighting lies on line 225 with the field bit flipped.
enum class Kind { kGeneric, kBeamPlain, kBeamExact };

class RdnmiFrames : public beamtest::BeamMachine, public ::testing::WithParamInterface<Kind> {};

TEST_P(RdnmiFrames, EachFrameSeesOneField) {
  g_cpu.master = g_cpu.master_insn_start = 0;
  if (GetParam() == Kind::kGeneric) {
    snes_generic_frame_driver_set_boot_policy(nullptr);
    snes_generic_frame_driver_reset();
    boot("rdnmi_fields", snes_generic_frame_driver_game_info("test"));
  } else {
    use_exact(GetParam() == Kind::kBeamExact);
    boot_beam("rdnmi_fields");
  }
  RtlRunFrame(0);
  EXPECT_EQ(wram_word(0x20), 0) << "the boot frame ends at the first start of vblank";
  // 130 frames: every pair of delay and poll shape, twice.
  for (int f = 1; f <= 130; f++) {
    RtlRunFrame(0);
    g_rtl_game_info->draw_ppu_frame();
    ASSERT_EQ(wram_word(0x20), f) << "after frame " << f;
    ASSERT_EQ(wram_word(0x10), 0x600D) << "after frame " << f << ": sighting check $" << std::hex
                                       << wram_word(0x10);
  }
}

INSTANTIATE_TEST_SUITE_P(Drivers, RdnmiFrames, ::testing::Values(Kind::kGeneric, Kind::kBeamPlain, Kind::kBeamExact),
                         [](const ::testing::TestParamInfo<Kind> &i) {
                           return i.param == Kind::kGeneric    ? "Generic"
                                  : i.param == Kind::kBeamExact ? "BeamExact"
                                                                : "BeamPlain";
                         });

}  // namespace
