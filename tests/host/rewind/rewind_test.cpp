// The rewind ring on a running machine: committing an older snapshot puts the
// machine back exactly where it was then and drops the newer ones; a
// snapshot that outgrew its slot and a refused load behave as the ring
// promises; the switches, the scrub limits and the film layout.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/rewind/rewind.h"
#include "host/rewind/av_machine.h"
#include "runtime/switches/switches.h"

namespace {

class Rewind : public avtest::AvMachine {
 protected:
  void SetUp() override {
    AvMachine::SetUp();
    for (const char *v : {"KESTRUNE_REWIND", "KESTRUNE_REWIND_DEPTH", "KESTRUNE_REWIND_INTERVAL"}) unsetenv(v);
    switches_reload();
    snes_rewind_shutdown();
  }
  void TearDown() override {
    snes_rewind_shutdown();
    snes_rewind_set_defaults(1, 60, 6);
    for (const char *v : {"KESTRUNE_REWIND", "KESTRUNE_REWIND_DEPTH", "KESTRUNE_REWIND_INTERVAL"}) unsetenv(v);
    switches_reload();
    AvMachine::TearDown();
  }
  void start(int depth, int interval) {
    boot_av();
    snes_rewind_set_defaults(1, depth, interval);
    testing::internal::CaptureStderr();
    snes_rewind_configure();
    testing::internal::GetCapturedStderr();
  }
  // One simulated frame as the main loop runs it for rewind; the machine
  // state after it.
  std::vector<uint8_t> frame() {
    Frame f = plain_frame();
    seen_.push_back(f);
    snes_rewind_note_framebuffer(f.picture.data(), int(f.picture.size() / 224), 224);
    testing::internal::CaptureStderr();
    snes_rewind_note_frame();
    testing::internal::GetCapturedStderr();
    return machine_state();
  }
  void run_and_keep(int n) {
    for (int i = 0; i < n; i++) states_.push_back(frame());
  }
  using Frame = avtest::Frame;
  std::vector<std::vector<uint8_t>> states_;  // the state after each frame
  std::vector<Frame> seen_;                     // what each frame left behind
};

using avtest::knobs;

TEST_F(Rewind, CommitAtAgeThreeRestoresThatMomentAndDropsTheNewerSnapshots) {
  start(8, 2);
  run_and_keep(20);
  const RewindInfo before = snes_rewind_info();
  ASSERT_EQ(before.count, 8) << "twenty frames every second frame fill a ring of eight";
  const int fourth_newest = snes_rewind_slot_of_age(3);

  ASSERT_EQ(snes_rewind_open(), 1);
  for (int i = 0; i < 3; i++) snes_rewind_step(-1);
  EXPECT_EQ(snes_rewind_info().sel, 3);
  EXPECT_FLOAT_EQ(snes_rewind_selected_seconds(), 0.1f);
  ASSERT_EQ(snes_rewind_commit(), 1);
  EXPECT_FALSE(snes_rewind_is_open());

  // Snapshots are taken after frames 2, 4, ..., 20: age 3 is frame 14.
  EXPECT_EQ(digest(machine_state()), digest(states_[13])) << "the machine is as it was after frame 14";
  const RewindInfo after = snes_rewind_info();
  EXPECT_EQ(after.count, 5);
  EXPECT_EQ(after.sel, 0);
  EXPECT_EQ(after.frame_tick, 0);
  EXPECT_EQ(snes_rewind_slot_of_age(0), fourth_newest) << "the loaded snapshot is the newest again";

  // The game continues from there as it did the first time: the same state,
  // sound, work RAM and pictures.
  const size_t replay_from = seen_.size();
  for (int i = 14; i < 20; i++) {
    SCOPED_TRACE("frame " + std::to_string(i + 1) + " again");
    EXPECT_EQ(digest(frame()), digest(states_[size_t(i)])) << "machine state";
    const Frame &again = seen_.back(), &first = seen_[size_t(i)];
    EXPECT_TRUE(again.audio == first.audio) << "sound";
    EXPECT_TRUE(again.wram == first.wram) << "work RAM";
    EXPECT_TRUE(again.picture == first.picture) << "picture";
    if (i == 15) {
      EXPECT_EQ(snes_rewind_info().count, 6);
      EXPECT_EQ(snes_rewind_slot_of_age(0), (fourth_newest + 1) % 8)
          << "the next snapshot goes where the third newest was";
    }
  }
  EXPECT_EQ(seen_.size(), replay_from + 6);
}

TEST_F(Rewind, RefusedLoadStaysPutAndClosesTheFilmstrip) {
  start(6, 1);
  run_and_keep(6);
  ASSERT_EQ(snes_rewind_open(), 1);
  snes_rewind_step(-1);
  snes_rewind_step(-1);
  const std::vector<uint8_t> now = machine_state();
  knobs().refuse_loads = true;
  testing::internal::CaptureStderr();
  EXPECT_EQ(snes_rewind_commit(), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  knobs().refuse_loads = false;
  EXPECT_NE(err.find("[snes_rewind] snapshot 2 refused; staying put\n"), std::string::npos) << err;
  EXPECT_FALSE(snes_rewind_is_open());
  EXPECT_EQ(snes_rewind_info().count, 6) << "nothing dropped";
  EXPECT_EQ(digest(machine_state()), digest(now)) << "the game is where it was";
}

TEST_F(Rewind, SnapshotThatOutgrewItsSlotIsNotRecordedThere) {
  start(4, 1);
  run_and_keep(4);  // every slot has its buffer, sized from the first snapshot
  const RewindInfo full = snes_rewind_info();
  ASSERT_EQ(full.count, 4);
  const size_t first = full.blob_size;
  const int head = full.head;
  const size_t old_bytes = [&] {
    size_t n = 0;
    snes_rewind_slot_bytes(head, &n);
    return n;
  }();
  ASSERT_GT(old_bytes, 0u);

  // Just within the slot: 12.5% plus 4 KiB over the first snapshot.
  knobs().padding = uint32_t(first / 8 + 4096 - 64);
  frame();
  EXPECT_EQ(snes_rewind_info().head, (head + 1) % 4) << "a snapshot that still fits is recorded";
  EXPECT_EQ(snes_rewind_info().count, 4);

  const int next = snes_rewind_info().head;
  knobs().padding = uint32_t(first / 8 + 4096 + 64);
  frame();
  const RewindInfo after = snes_rewind_info();
  EXPECT_EQ(after.head, next) << "the head stays on the slot that could not take it";
  EXPECT_EQ(snes_rewind_slot_bytes(next, nullptr), nullptr) << "the slot is marked invalid";

  // Committing that slot's age only closes the filmstrip.
  ASSERT_EQ(snes_rewind_open(), 1);
  snes_rewind_step(-1);
  snes_rewind_step(-1);
  snes_rewind_step(-1);
  ASSERT_EQ(snes_rewind_slot_of_age(snes_rewind_info().sel), next);
  const std::vector<uint8_t> now = machine_state();
  EXPECT_EQ(snes_rewind_commit(), 0);
  EXPECT_FALSE(snes_rewind_is_open());
  EXPECT_EQ(digest(machine_state()), digest(now));

  // Once the game shrinks again the same slot is tried and taken.
  knobs().padding = 0;
  frame();
  EXPECT_EQ(snes_rewind_info().head, (next + 1) % 4);
  EXPECT_NE(snes_rewind_slot_bytes(next, nullptr), nullptr);
}

TEST_F(Rewind, SwitchesAndDefaultsDecideDepthAndInterval) {
  struct Case {
    const char *depth, *interval;
    int host_depth, host_interval;
    int want_depth, want_interval;
  } cases[] = {
      {"2", nullptr, 0, 0, 4, 6},     {"1000", nullptr, 0, 0, 240, 6}, {nullptr, "0", 0, 0, 60, 1},
      {nullptr, "99", 10, 3, 10, 60}, {"", "", 12, 5, 12, 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("depth ") + (c.depth ? c.depth : "unset") + ", interval " +
                 (c.interval ? c.interval : "unset"));
    snes_rewind_shutdown();
    snes_rewind_set_defaults(1, 60, 6);  // the built-in defaults back
    if (c.depth) setenv("KESTRUNE_REWIND_DEPTH", c.depth, 1);
    if (c.interval) setenv("KESTRUNE_REWIND_INTERVAL", c.interval, 1);
    switches_reload();
    snes_rewind_set_defaults(1, c.host_depth ? c.host_depth : 60, c.host_interval ? c.host_interval : 6);
    testing::internal::CaptureStderr();
    snes_rewind_configure();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(snes_rewind_enabled(), 1);
    EXPECT_EQ(snes_rewind_info().depth, c.want_depth);
    EXPECT_EQ(snes_rewind_info().interval, c.want_interval);
    char line[128];
    std::snprintf(line, sizeof line, "[snes_rewind] %d snapshots every %d frames (%.1fs of history)\n", c.want_depth,
                  c.want_interval, c.want_depth * c.want_interval / 60.0);
    EXPECT_EQ(err, line);
    unsetenv("KESTRUNE_REWIND_DEPTH");
    unsetenv("KESTRUNE_REWIND_INTERVAL");
  }
  // Off from the host or from the environment.
  for (int host : {0, 1}) {
    snes_rewind_shutdown();
    snes_rewind_set_defaults(host, 0, 0);
    if (host) setenv("KESTRUNE_REWIND", "0", 1);
    switches_reload();
    snes_rewind_configure();
    EXPECT_EQ(snes_rewind_enabled(), 0);
    EXPECT_EQ(snes_rewind_open(), 0);
    unsetenv("KESTRUNE_REWIND");
  }
  switches_reload();
}

TEST_F(Rewind, OpeningNeedsTwoSnapshotsAndScrubbingStopsAtBothEnds) {
  start(60, 6);
  for (int i = 0; i < 6; i++) frame();
  EXPECT_EQ(snes_rewind_info().count, 1);
  EXPECT_EQ(snes_rewind_open(), 0) << "one snapshot is nothing to go back to";
  EXPECT_FALSE(snes_rewind_is_open());
  for (int i = 0; i < 6 * 29; i++) frame();
  ASSERT_EQ(snes_rewind_info().count, 30);
  ASSERT_EQ(snes_rewind_open(), 1);
  snes_rewind_step(+1);
  EXPECT_EQ(snes_rewind_info().sel, 0) << "right of the newest stays there";
  for (int i = 0; i < 25; i++) snes_rewind_step(-1);
  EXPECT_FLOAT_EQ(snes_rewind_selected_seconds(), 2.5f);
  for (int i = 0; i < 40; i++) snes_rewind_step(-1);
  EXPECT_EQ(snes_rewind_info().sel, 29) << "left of the oldest stays there";
  // While the filmstrip shows, nothing is recorded.
  frame();
  EXPECT_EQ(snes_rewind_info().count, 30);
  EXPECT_EQ(snes_rewind_info().frame_tick, 0);
  snes_rewind_close();
  EXPECT_EQ(snes_rewind_info().sel, 0);
}

}  // namespace
