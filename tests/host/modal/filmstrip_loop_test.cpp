// The rewind filmstrip as the main loop runs it on a running machine: the
// request, the pad scrubbing and committing, the dumped picture against a
// reviewed reference, and the state generation the main loop must not take
// for a jump of the timeline.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/bringup/bringup.h"
#include "host/input/host_commands.h"
#include "host/modal/scripted_host.h"
#include "host/rewind/av_machine.h"
#include "host/rewind/rewind.h"

namespace {

class Filmstrip : public modaltest::ScriptedLoop<avtest::AvMachine> {
 protected:
  void SetUp() override {
    ScriptedLoop::SetUp();
    snes_rewind_shutdown();
    boot_av();
    snes_rewind_set_defaults(1, 8, 2);
    testing::internal::CaptureStderr();
    snes_rewind_configure();
    testing::internal::GetCapturedStderr();
  }
  void TearDown() override {
    snes_rewind_shutdown();
    snes_rewind_set_defaults(1, 60, 6);
    g_rewind_hotkey = false;
    ScriptedLoop::TearDown();
  }
  // Frames as the main loop runs them with rewind recording; the last
  // picture becomes the frozen one.
  void run(int n) {
    for (int i = 0; i < n; i++) {
      const avtest::Frame f = plain_frame();
      last_ = f.picture;
      snes_rewind_note_framebuffer(last_.data(), int(last_.size() / 224), 224);
      testing::internal::CaptureStderr();
      snes_rewind_note_frame();
      testing::internal::GetCapturedStderr();
      states_.push_back(machine_state());
    }
    g_frozen_frame = last_.data();
    g_frozen_w = int(last_.size() / 224);
    g_frozen_h = 224;
  }
  std::vector<uint32_t> last_;
  std::vector<std::vector<uint8_t>> states_;
};

TEST_F(Filmstrip, PadScrubsAndCommitsAndTheDumpShowsTheFilm) {
  run(8);  // four snapshots: the film's four right cells
  ASSERT_EQ(snes_rewind_info().count, 4);
  const std::string dump = dir_ + "/strip.ppm";
  setenv("KESTRUNE_REWIND_DUMP", dump.c_str(), 1);
  // Left at 20 ms and again at 60 ms, A at 100 ms: two snapshots back.
  host_.pad = [](uint32_t t) -> uint32_t {
    if ((t >= 16 && t < 24) || (t >= 56 && t < 64)) return 0x040;
    if (t >= 96 && t < 104) return 0x100;
    return 0;
  };
  g_rewind_hotkey = true;
  bool running = true;
  g_state_generation = 0;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(RunRewindRequest(&running));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(g_rewind_hotkey);
  EXPECT_FALSE(snes_rewind_is_open());
  EXPECT_EQ(snes_rewind_info().count, 2) << "the two newer snapshots are gone";
  // Snapshots after frames 2, 4, 6, 8: two back is frame 4.
  EXPECT_EQ(digest(machine_state()), digest(states_[3]));
  EXPECT_EQ(g_state_generation, RtlStateGeneration()) << "the main loop keeps the ring";
  EXPECT_EQ(host_.audio_paused, (std::vector<bool>{true, false}));
  EXPECT_NE(err.find("(512x448, rewind filmstrip)"), std::string::npos) << err;
  expect_dump_matches(dump, "rewind_filmstrip");
}

TEST_F(Filmstrip, RequestIsRefusedWithOneSnapshotAndBClosesWithoutLoading) {
  run(2);
  g_rewind_hotkey = true;
  bool running = true;
  EXPECT_FALSE(RunRewindRequest(&running)) << "one snapshot: the game keeps running";
  EXPECT_TRUE(host_.audio_paused.empty());
  EXPECT_EQ(host_.presents, 0);

  run(4);
  const std::vector<uint8_t> now = machine_state();
  host_.pad = [](uint32_t t) -> uint32_t {
    if (t >= 16 && t < 24) return 0x040;
    if (t >= 40 && t < 48) return 0x001;
    return 0;
  };
  g_rewind_hotkey = true;
  EXPECT_TRUE(RunRewindRequest(&running));
  EXPECT_EQ(snes_rewind_info().count, 3) << "nothing dropped";
  EXPECT_EQ(digest(machine_state()), digest(now)) << "the game resumes from the frozen moment";

  // Escape from the keyboard closes as well; Return commits the newest.
  for (uint32_t key : {0x1Bu, 0x0Du}) {
    host_.pad = nullptr;
    host_.events = [key](bool *, ModalKeyFn down) { down(key, 0); };
    g_rewind_hotkey = true;
    EXPECT_TRUE(RunRewindRequest(&running));
    EXPECT_FALSE(snes_rewind_is_open());
    EXPECT_EQ(snes_rewind_info().count, 3);
  }
}

TEST_F(Filmstrip, HeldDirectionRepeatsAfterItsDelay) {
  run(16);  // eight snapshots
  // Left held from 16 ms: one step at once, repeats from 366 ms every 90 ms
  // or more; Escape at 600 ms.
  host_.pad = [](uint32_t t) -> uint32_t { return t >= 16 && t < 600 ? 0x040 : 0; };
  int selected_at_close = -1;
  host_.events = [&](bool *, ModalKeyFn down) {
    if (host_.now - host_.start >= 600) {
      selected_at_close = snes_rewind_info().sel;
      down(0x1B, 0);
    }
  };
  g_rewind_hotkey = true;
  bool running = true;
  EXPECT_TRUE(RunRewindRequest(&running));
  // 16: press; 368, 464, 560 (8 ms passes): three repeats.
  EXPECT_EQ(selected_at_close, 4);
}

}  // namespace
