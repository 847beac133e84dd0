// Touch emulation: one finger as a mouse, fed finger events with times, and
// the mouse feed that hands the result to Dear ImGui one button change per
// frame.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cfloat>
#include <string>
#include <vector>

#include "launcher/window/launcher_events.h"

namespace {

// The touch code reports "no mouse position" as -FLT_MAX, which is spelled "none" here to keep
// expectations readable. %g keeps six significant digits, so small float errors from scaling don't
// show up in the compared text.
std::string num(float v) {
  if (v == -FLT_MAX) return "none";
  char b[32];
  std::snprintf(b, sizeof b, "%g", v);
  return b;
}

struct Trace {
  std::vector<std::string> calls;
};

// Builds an output that writes each position, button and wheel call into the trace as text, in
// call order. The lambdas capture nothing and reach the trace through the user pointer, so the
// Trace must outlive the returned output. Calls to use_touch_source are accepted but leave no
// entry.
LauncherTouchOutput recording(Trace *t) {
  LauncherTouchOutput o{};
  o.user = t;
  o.use_touch_source = [](void *) {};
  o.mouse_pos = [](void *u, float x, float y) {
    static_cast<Trace *>(u)->calls.push_back("pos " + num(x) + "," + num(y));
  };
  o.mouse_button = [](void *u, int b, bool down) {
    static_cast<Trace *>(u)->calls.push_back(std::string(down ? "down " : "up ") + std::to_string(b));
  };
  o.wheel = [](void *u, float dx, float dy) {
    static_cast<Trace *>(u)->calls.push_back("wheel " + num(dx) + "," + num(dy));
  };
  return o;
}

// A finger event in window points on a 1000 x 500 window, or a frame's
// long-press check at a time.
struct Step {
  // Any letter other than these is handled as motion by run().
  char what;  // 'd' down, 'm' motion, 'u' up, 'f' frame
  float x, y;
  // Time on one running clock, not the gap since the previous step; a hold is measured between two
  // of these.
  uint32_t ms;
  int64_t finger = 0;
};

// Plays the steps against a fresh touch state and returns the recorded calls, so cases can't
// affect each other. A frame step passes on only its time; its x and y are ignored.
std::vector<std::string> run(const std::vector<Step> &steps, float font_size = 16.0f) {
  LauncherTouchState t{};
  Trace trace;
  const LauncherTouchOutput out = recording(&trace);
  for (const Step &s : steps) {
    if (s.what == 'f') {
      launcher_touch_long_press(&t, s.ms, out);
      continue;
    }
    const LauncherFingerKind kind = s.what == 'd'   ? LauncherFingerKind::Down
                                    : s.what == 'u' ? LauncherFingerKind::Up
                                                    : LauncherFingerKind::Motion;
    // Finger positions go in as fractions of the window, with the window's size beside them: x 100
    // becomes 0.1 of 1000 and comes back as 100 in the trace.
    launcher_touch_finger(&t, kind, s.finger, s.x / 1000.0f, s.y / 500.0f, 1000.0f, 500.0f, s.ms, font_size, out);
  }
  return trace.calls;
}

using Calls = std::vector<std::string>;

TEST(LauncherTouch, FingerGestures) {
  struct Case {
    const char *name;
    std::vector<Step> steps;
    float font_size;
    Calls calls;
  };
  // Nothing is pressed on contact: a tap's press and release both come when the finger lifts, at
  // the place it first touched, so a wobble to 108,58 still clicks 100,50. Past 12 px the gesture
  // scrolls instead and never clicks. With font size 16 a wheel unit is 80 px, so 13 px give
  // 0.1625 and the next 40 px give 0.5. A hold begun at 1000 isn't yet one at 1349, but presses at
  // 1350, and later motion then moves the mouse rather than the wheel.
  const Case cases[] = {
      {"tap", {{'d', 100, 50, 0}, {'u', 100, 50, 80}}, 16, {"pos 100,50", "pos 100,50", "down 0", "up 0", "pos none,none"}},
      {"small wobble is still a tap at the start",
       {{'d', 100, 50, 0}, {'m', 108, 58, 20}, {'u', 108, 58, 40}},
       16,
       {"pos 100,50", "pos 100,50", "down 0", "up 0", "pos none,none"}},
      {"drag over 12 px scrolls by 1/(5 x font size)",
       {{'d', 100, 100, 0}, {'m', 100, 113, 20}, {'m', 100, 153, 40}, {'u', 100, 153, 60}},
       16,
       {"pos 100,100", "wheel 0,0.1625", "wheel 0,0.5", "pos none,none"}},
      {"exactly 12 px is not a drag", {{'d', 0, 0, 0}, {'m', 12, 0, 10}, {'u', 12, 0, 20}}, 16,
       {"pos 0,0", "pos 0,0", "down 0", "up 0", "pos none,none"}},
      {"no font yet: step of 60", {{'d', 0, 0, 0}, {'m', 60, 0, 10}, {'u', 60, 0, 20}}, 0,
       {"pos 0,0", "wheel 1,0", "pos none,none"}},
      {"hold of 350 ms presses, then drags the mouse",
       {{'d', 200, 100, 1000}, {'f', 0, 0, 1349}, {'f', 0, 0, 1350}, {'m', 240, 100, 1400}, {'u', 240, 100, 1450}},
       16,
       {"pos 200,100", "pos 200,100", "down 0", "pos 240,100", "up 0", "pos none,none"}},
      {"hold after a drag started does not press",
       {{'d', 0, 0, 0}, {'m', 50, 0, 10}, {'f', 0, 0, 900}, {'u', 50, 0, 950}},
       16,
       {"pos 0,0", "wheel 0.625,0", "pos none,none"}},
      {"a second finger is ignored",
       {{'d', 10, 10, 0}, {'d', 300, 300, 5, 2}, {'m', 400, 300, 6, 2}, {'u', 300, 300, 7, 2}, {'u', 10, 10, 8}},
       16,
       {"pos 10,10", "pos 10,10", "down 0", "up 0", "pos none,none"}},
  };
  for (const Case &c : cases) EXPECT_EQ(run(c.steps, c.font_size), c.calls) << c.name;
}

// The feed as ImGui sees it, frame by frame.
class LauncherMouseFeedTest : public ::testing::Test {
 protected:
  // The feed takes no handle, so events left by one test could reach the next without the reset.
  // GetIO in frame() needs the context created here.
  void SetUp() override {
    ImGui::CreateContext();
    launcher_mouse_feed_reset();
  }
  void TearDown() override { ImGui::DestroyContext(); }
  // Plays one frame: sets the input as a back end would, lets the feed override it, and describes
  // the result. Only the left button and the vertical wheel are reported.
  std::string frame() {
    ImGuiIO &io = ImGui::GetIO();
    // No touch in these tests lands on -1,-1, so seeing it in the result means the feed left the
    // mouse alone.
    io.MousePos = ImVec2(-1, -1);  // what the back end would have set
    // Cleared on each frame, so a "down" in the result was put there by the feed on that frame and
    // isn't left over.
    io.MouseDown[0] = false;
    io.MouseWheel = io.MouseWheelH = 0;
    launcher_mouse_feed_apply();
    return num(io.MousePos.x) + "," + num(io.MousePos.y) + (io.MouseDown[0] ? " down" : " up") +
           (io.MouseWheel != 0 ? " wheel " + num(io.MouseWheel) : "");
  }
};

// Both finger events arrive before the first frame, yet press and release must land on separate
// frames, or ImGui would never see the button down. The release still happens at 100,50, and the
// pointer leaves one frame later, so the click ends where it began.
TEST_F(LauncherMouseFeedTest, ATapIsPressedOnOneFrameAndReleasedOnTheNext) {
  LauncherTouchState t{};
  const LauncherTouchOutput out = launcher_touch_feed_output();
  launcher_touch_finger(&t, LauncherFingerKind::Down, 0, 0.1f, 0.1f, 1000, 500, 0, 16, out);
  launcher_touch_finger(&t, LauncherFingerKind::Up, 0, 0.1f, 0.1f, 1000, 500, 30, 16, out);
  EXPECT_EQ(frame(), "100,50 down");
  EXPECT_EQ(frame(), "100,50 up");
  EXPECT_EQ(frame(), "none,none up");
  EXPECT_EQ(frame(), "-1,-1 up");  // the back end's mouse again
}

TEST_F(LauncherMouseFeedTest, ScrollingReachesTheWheelAndAHoldStaysDown) {
  LauncherTouchState t{};
  const LauncherTouchOutput out = launcher_touch_feed_output();
  launcher_touch_finger(&t, LauncherFingerKind::Down, 0, 0.0f, 0.0f, 1000, 500, 0, 16, out);
  // 0.16 of 500 is 80 px, and 80 / (5 * 16) is one wheel unit. The pointer stays at the starting
  // point while scrolling.
  launcher_touch_finger(&t, LauncherFingerKind::Motion, 0, 0.0f, 0.16f, 1000, 500, 10, 16, out);
  EXPECT_EQ(frame(), "0,0 up wheel 1");
  launcher_touch_finger(&t, LauncherFingerKind::Up, 0, 0.0f, 0.16f, 1000, 500, 20, 16, out);
  // A scroll has no button to release, so the pointer leaves on the very next frame.
  EXPECT_EQ(frame(), "none,none up");

  launcher_touch_finger(&t, LauncherFingerKind::Down, 0, 0.5f, 0.5f, 1000, 500, 100, 16, out);
  // 400 ms after the touch at 100, past the 350 ms a hold needs.
  launcher_touch_long_press(&t, 500, out);
  EXPECT_EQ(frame(), "500,250 down");
  // No new event came in and frame() cleared the button, so the feed itself has to keep it down
  // until the finger lifts.
  EXPECT_EQ(frame(), "500,250 down");
  launcher_touch_finger(&t, LauncherFingerKind::Up, 0, 0.5f, 0.5f, 1000, 500, 600, 16, out);
  EXPECT_EQ(frame(), "500,250 up");
  EXPECT_EQ(frame(), "none,none up");
}

}  // namespace
