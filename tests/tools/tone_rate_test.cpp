// The apu_tone ROM in this process, where the emulated time is the CPU's
// master clock itself rather than a count of frames: with master-clock
// pacing the S-DSP's output after any number of frames is that clock times
// 32,040 / 21,477,270, to within the two sample-boundary roundings (start
// and end, under one output frame each), however long frames ran over their
// deadlines.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "runtime/driver/driver_test_machine.h"
#include "runtime/cpu/cpu_state.h"
#include "runtime/driver/generic_frame_driver.h"
#include "runtime/regio/regio.h"
#include "runtime/regio/regio_internal.h"
#include "runtime/rtl/rtl.h"
#include "snes/apu/apu.h"
#include "snes/dsp/dsp.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"
#include "support/test_support.h"

namespace {

class ToneRate : public ::testing::Test {
 protected:
  void SetUp() override {
    rom_ = testsupport::read_file(testsupport::rom_path("apu_tone"));
    ASSERT_FALSE(rom_.empty());
    g_cpu = CpuState{};
    RtlRegisterGame(snes_generic_frame_driver_game_info("apu_tone"));
    ASSERT_NE(SnesInit(rom_.data(), rom_.size()), nullptr);
    snes_generic_frame_driver_reset();
    RtlApuUseMasterClock(true, 0);
    rtl_apu_set_spc_offset(0);
    PpuBeginDrawing(g_ppu, nullptr, 0, 0);
  }
  void TearDown() override {
    RtlApuUseMasterClock(false, 0);
    rtl_apu_set_spc_offset(0);
    RtlRegisterGame(nullptr);
    g_apu_frame_time_valid = false;
    for (uint64_t &c : g_apu_frame_clock) c = 0;
    snes_frame_counter = 0;
    snes_set_master_clock_charge_hook(nullptr);
    snes_set_wram_write_log_hook(nullptr);
    drivertest::free_machine();
  }

  // Runs `frames` frames, draining the output ring after each; returns the
  // output frames made.
  uint64_t run(int frames) {
    uint64_t made = 0;
    std::vector<int16_t> buf(2 * kDspRingFrames);
    for (int f = 0; f < frames; f++) {
      RtlRunFrame(0);
      g_rtl_game_info->draw_ppu_frame();
      made += uint64_t(dsp_getSamples(g_snes->apu->dsp, buf.data(), int(kDspRingFrames)));
    }
    return made;
  }

  std::vector<uint8_t> rom_;
};

TEST_F(ToneRate, OutputFollowsTheMasterClockExactly) {
  uint64_t made = 0;
  for (int chunk : {1, 59, 240, 301}) {  // 1, 60, 300 and 601 frames
    made += run(chunk);
    const double seconds = double(g_cpu.master) / 21477270.0;
    SCOPED_TRACE(seconds);
    EXPECT_NEAR(double(made), seconds * 32040.0, 2.0);
  }
  EXPECT_EQ(uint16_t(g_ram[0x10] | g_ram[0x11] << 8), 0x600D) << "the upload went through";
  // The first frame ends at the first start of vblank, every later one a
  // field on.
  EXPECT_GE(g_cpu.master, uint64_t(600) * kSnesFrameClocks + 225 * kSnesLineClocks - 4 * 300);
}

}  // namespace
