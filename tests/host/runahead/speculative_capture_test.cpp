// Speculative capture photographs a picture a few scripted frames ahead and
// always rolls the machine back; its one-shot grab callback is cleared
// whether or not the capture worked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/rewind/av_machine.h"
#include "host/runahead/runahead.h"
#include "host/video/frame_draw.h"

namespace {

using avtest::knobs;

int s_stop_at;  // the index at which stop_fn fires; -1 never
std::vector<int> s_inputs_asked;
int s_grabs;

uint32_t input(int i, void *) {
  s_inputs_asked.push_back(i);
  return 0;
}
int stop(int i, void *) { return i == s_stop_at; }
void grab(void *) { s_grabs++; }

class SpeculativeCapture : public avtest::AvMachine {
 protected:
  int capture(int max_frames, int stop_at, std::vector<uint32_t> *dst, int *w, int *h, std::string *err) {
    s_stop_at = stop_at;
    s_inputs_asked.clear();
    testing::internal::CaptureStderr();
    const int r = snes_host_speculative_capture(input, stop, nullptr, max_frames, 0, dst->data(), int(dst->size()),
                                                w, h);
    *err = testing::internal::GetCapturedStderr();
    return r;
  }
};

TEST_F(SpeculativeCapture, TakesThePictureAfterTheStopAndRollsBack) {
  boot_av();
  for (int i = 0; i < 20; i++) plain_frame();
  const uint32_t counter = snes_frame_counter;

  // What the machine shows four frames on, run plainly on a copy of the state.
  std::vector<uint8_t> image(RtlSaveSnapshotToMemory(nullptr, 0));
  image.resize(RtlSaveSnapshotToMemory(image.data(), image.size()));
  for (int i = 0; i < 4; i++) RtlRunFrame(0);
  const std::vector<uint32_t> expected = draw();
  ASSERT_EQ(RtlLoadSnapshotFromMemory(image.data(), image.size()), 1);
  const std::vector<uint8_t> reloaded = machine_state();
  const int run_before = knobs().frames_run;

  std::vector<uint32_t> dst(800 * 240, 0);
  int w = 0, h = 0;
  std::string err;
  s_grabs = 0;
  snes_host_speculative_set_grab(grab);
  ASSERT_EQ(capture(8, 2, &dst, &w, &h, &err), 1) << err;
  EXPECT_EQ(s_inputs_asked, (std::vector<int>{0, 1, 2, 3})) << "frames 0-2 and the one after the stop";
  EXPECT_EQ(knobs().frames_run - run_before, 4);
  EXPECT_EQ(s_grabs, 1);
  EXPECT_EQ(w, g_raster_width);
  EXPECT_EQ(h, g_raster_height);
  EXPECT_NE(err.find("[capture] ok: 3 frames in "), std::string::npos) << err;
  // The picture: the raster's rows, the same as the plain run's fourth frame.
  const int stride = int(expected.size() / 224);
  int differ = 0;
  for (int y = 0; y < h && y < 224; y++)
    for (int x = 0; x < w && x < stride; x++) differ += (dst[size_t(y) * w + x] & 0xFFFFFF) != (expected[size_t(y) * stride + x] & 0xFFFFFF);
  EXPECT_EQ(differ, 0);
  EXPECT_EQ(snes_frame_counter, counter);
  EXPECT_EQ(digest(machine_state()), digest(reloaded)) << "rolled back";

  // A stop that never fires: nothing captured, still rolled back, and the
  // grab callback was cleared by the capture before.
  ASSERT_EQ(capture(5, -1, &dst, &w, &h, &err), 0);
  EXPECT_EQ(s_grabs, 1);
  EXPECT_NE(err.find("[capture] failed: 6 frames in "), std::string::npos) << err;
  EXPECT_EQ(digest(machine_state()), digest(reloaded));
  // Too small a destination fails after drawing.
  std::vector<uint32_t> small(16);
  ASSERT_EQ(capture(4, 0, &small, &w, &h, &err), 0);
  EXPECT_NE(err.find("[capture] failed: 1 frames in "), std::string::npos) << err;
  EXPECT_EQ(digest(machine_state()), digest(reloaded));
}

}  // namespace
