// The sound unit paced by the master clock under the beam-exact driver: the
// bridge's flushes only note its catch-ups during a frame, and the frame's
// end runs them, speculative frames included, so between frames nothing is
// left noted and a frame's sound is the same however often it was looked at.
#include <gtest/gtest.h>

#include "runtime/driver/beam_test_machine.h"
#include "snes/apu/apu.h"

namespace {

bool s_noted_mid_frame;
bool note_slice() {
  if (g_snes && g_snes->apu && apu_hasDeferred(g_snes->apu)) s_noted_mid_frame = true;
  return false;
}

class BeamSoundNotes : public beamtest::BeamMachine {
 protected:
  void TearDown() override {
    RtlSetSpeculativeFrame(false);
    RtlApuUseMasterClock(false, 0);
    beamtest::BeamMachine::TearDown();
  }
};

TEST_F(BeamSoundNotes, FramesEndWithNothingNoted) {
  RtlApuUseMasterClock(true, 0);
  boot_beam("dsp_combo");
  SnesBeamFrameHooks hooks{};
  hooks.slice_done = note_slice;
  snes_beam_frame_driver_set_hooks(&hooks);
  s_noted_mid_frame = false;
  for (bool speculative : {false, true, true, false}) {
    RtlSetSpeculativeFrame(speculative);
    const uint64_t spc_before = g_snes->apu->spcCycle;
    frames(4);
    EXPECT_FALSE(apu_hasDeferred(g_snes->apu)) << speculative;
    // Four frames are about 68,000 SPC cycles: the unit ran them.
    EXPECT_GT(g_snes->apu->spcCycle, spc_before + 60000) << speculative;
  }
  EXPECT_TRUE(s_noted_mid_frame);
}

}  // namespace
