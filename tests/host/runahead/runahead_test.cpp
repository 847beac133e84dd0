// Run-ahead on a running machine with sound, sprites and HDMA: it runs
// count + 1 frames per shown frame, shows the picture of the last, and
// leaves the machine, its sound and its frame counter where a plain run
// would be. Failures turn it off, the failed rollback loudly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/rewind/av_machine.h"
#include "host/runahead/runahead.h"
#include "host/services/ovl/osd.h"
#include "host/services/state/host_state.h"
#include "runtime/switches/switches.h"

namespace {

using avtest::knobs;

// The capture callback the test installs: what the host would show.
struct Shown {
  std::vector<uint32_t> picture;
  int grabs[2] = {0, 0};
  uint32_t counter_at_grab = 0;
};

class Runahead : public avtest::AvMachine {
 protected:
  void SetUp() override {
    AvMachine::SetUp();
    quiet([] { snes_runahead_set_frames(0); });
    snes_runahead_set_capture(capture, &shown_);
  }
  void TearDown() override {
    quiet([] { snes_runahead_set_frames(0); });
    snes_runahead_set_capture(nullptr, nullptr);
    snes_runahead_shutdown();
    unsetenv("KESTRUNE_RUNAHEAD");
    switches_reload();
    AvMachine::TearDown();
  }
  template <typename F>
  static std::string quiet(F f) {
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
  }
  static void capture(void *ctx, int grab) {
    Shown *s = static_cast<Shown *>(ctx);
    s->grabs[grab ? 1 : 0]++;
    if (grab) {
      s->picture = draw();
      s->counter_at_grab = snes_frame_counter;
    } else {
      PpuBeginDrawing(g_ppu, nullptr, 0, 0);
      g_rtl_game_info->draw_ppu_frame();
    }
  }
  // One shown frame with run-ahead: what a plain frame leaves, with the
  // picture shown instead of the real frame's.
  avtest::Frame ahead_frame(uint32_t input = 0) {
    shown_.picture.clear();
    EXPECT_EQ(snes_runahead_run_frame(input), 1);
    return collect(shown_.picture);
  }
  Shown shown_;
};

TEST_F(Runahead, TwoFramesAheadLeavesTheMachineWhereAPlainRunIs) {
  // The plain run first: its states, sound and pictures frame by frame.
  boot_av();
  constexpr int kFrames = 40;
  std::vector<avtest::Frame> plain;
  std::vector<std::string> plain_state;
  for (int i = 0; i < kFrames + 2; i++) {
    plain.push_back(plain_frame());
    plain_state.push_back(digest(machine_state()));
  }

  boot_av();
  EXPECT_EQ(quiet([] { snes_runahead_set_frames(2); }), "[runahead] 2 frame(s)\n");
  EXPECT_TRUE(snes_runahead_active());
  for (int i = 0; i < kFrames; i++) {
    SCOPED_TRACE("shown frame " + std::to_string(i + 1));
    const int before = knobs().frames_run;
    const uint32_t counter = snes_frame_counter;
    std::string err;
    avtest::Frame f;
    err = quiet([&] { f = ahead_frame(); });
    if (i > 0) {
      EXPECT_EQ(err, "");
    }
    EXPECT_EQ(knobs().frames_run - before, 3) << "the real frame and two ahead";
    EXPECT_EQ(snes_frame_counter, counter + 1) << "the counter as after the real frame";
    EXPECT_EQ(shown_.counter_at_grab, counter + 3) << "the picture is taken after the third frame";
    EXPECT_TRUE(f.picture == plain[size_t(i) + 2].picture) << "the picture shown is that of two frames later";
    EXPECT_TRUE(f.audio == plain[size_t(i)].audio) << "only the real frame's sound is heard";
    EXPECT_TRUE(f.wram == plain[size_t(i)].wram) << "work RAM";
    EXPECT_EQ(digest(machine_state()), plain_state[size_t(i)]) << "machine state";
  }
  EXPECT_EQ(shown_.grabs[0], kFrames);
  EXPECT_EQ(shown_.grabs[1], kFrames);
}

TEST_F(Runahead, CountFromTheEnvironmentIsClampedAndAnnounced) {
  struct Case {
    const char *value;
    int frames;
    const char *message;
  } cases[] = {{"9", 4, "[runahead] 4 frame(s)\n"},
               {"-1", 0, "[runahead] 0 frame(s) (off)\n"},
               {"3", 3, "[runahead] 3 frame(s)\n"},
               {"3", 3, ""},  // unchanged: nothing to say
               {"", 3, ""}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("KESTRUNE_RUNAHEAD=") + c.value);
    setenv("KESTRUNE_RUNAHEAD", c.value, 1);
    switches_reload();
    EXPECT_EQ(quiet(snes_runahead_configure), c.message);
    EXPECT_EQ(snes_runahead_frames(), c.frames);
  }
  EXPECT_FALSE(snes_runahead_active()) << "no machine";
}

TEST_F(Runahead, FailedRollbackIsReportedAndTurnsRunAheadOff) {
  boot_av();
  snes_osd_reset();
  quiet([] { snes_runahead_set_frames(2); });
  ahead_frame();
  knobs().refuse_loads = true;
  const uint32_t counter = snes_frame_counter;
  std::string err = quiet([&] { ahead_frame(); });
  knobs().refuse_loads = false;
  EXPECT_NE(err.find("[runahead] rollback load FAILED; disabling run-ahead (the guest has advanced 2 extra frame(s))\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(snes_runahead_frames(), 0);
  EXPECT_EQ(snes_frame_counter, counter + 1);
  EXPECT_TRUE(snes_osd_image(nullptr, nullptr, nullptr)) << "the player is told";
  // From now on the caller runs plain frames.
  EXPECT_EQ(snes_runahead_run_frame(0), 0);
  snes_osd_reset();
}

TEST_F(Runahead, UnrewindableGameTurnsItOffAfter120FramesInARow) {
  boot_av();
  quiet([] { snes_runahead_set_frames(1); });
  knobs().unrewindable = true;
  for (int i = 0; i < 119; i++) ahead_frame();
  knobs().unrewindable = false;
  ahead_frame();  // one frame that can be rolled back starts the count again
  knobs().unrewindable = true;
  std::string err;
  for (int i = 0; i < 119; i++) err += quiet([&] { ahead_frame(); });
  EXPECT_EQ(err, "");
  EXPECT_EQ(snes_runahead_frames(), 1);
  const int before = knobs().frames_run;
  err = quiet([&] { ahead_frame(); });
  EXPECT_EQ(err, "[runahead] this build cannot rewind the game's execution position; disabling run-ahead\n");
  EXPECT_EQ(snes_runahead_frames(), 0);
  EXPECT_EQ(knobs().frames_run - before, 1) << "an unrewindable frame runs plain, its picture captured";
}

TEST_F(Runahead, WithoutCaptureItStaysOff) {
  boot_av();
  quiet([] { snes_runahead_set_frames(2); });
  snes_runahead_set_capture(nullptr, nullptr);
  const std::string err = quiet([] { EXPECT_EQ(snes_runahead_run_frame(0), 0); });
  EXPECT_EQ(knobs().frames_run, 0) << "the caller runs the frame";
  EXPECT_EQ(snes_runahead_frames(), 0);
  // The warning is printed at most once per run, whichever it was.
  EXPECT_TRUE(err == "" || err == "[runahead] host provided no frame capture; disabling run-ahead\n") << err;
}

}  // namespace
