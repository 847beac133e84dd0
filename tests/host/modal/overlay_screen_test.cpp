// The overlay-screen loop against a stub game that records every hook call,
// and the pointer mappings through the picture's fit and the live layout's
// rotation.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "host/config/config.h"
#include "host/modal/overlay_screen.h"
#include "host/modal/scripted_host.h"
#include "host/selftest/pad_selftest.h"
#include "host/services/state/host_state.h"
#include "runtime/rtl/game_host_descriptor.h"

namespace {

struct Call {
  std::string hook;
  int a, b, c;
  bool operator==(const Call &) const = default;
};
std::vector<Call> s_calls;
int s_images;  // passes on which the stub shows its picture before it closes
int s_passes;  // navigation calls so far: one per pass
uint32_t s_page[64 * 32];

void nav(uint32_t buttons, uint32_t now) {
  s_passes++;
  s_calls.push_back({"nav", int(buttons), int(now), 0});
}
void key(uint32_t k, int repeat) { s_calls.push_back({"key", int(k), repeat, 0}); }
void ptr(int x, int y, int down) { s_calls.push_back({"pointer", x, y, down}); }
int image(uint32_t **px, int *w, int *h) {
  s_calls.push_back({"image", s_passes, 0, 0});
  if (s_passes > s_images) return 0;
  *px = s_page, *w = 64, *h = 32;
  return 1;
}

struct Window {
  int ow = 1024, oh = 896, ww = 512, wh = 448;
  int rx = 0, ry = 0;
};
Window s_win;
bool output_size(int *w, int *h) { return *w = s_win.ow, *h = s_win.oh, true; }
void window_size(int *w, int *h) { *w = s_win.ww, *h = s_win.wh; }
void right_stick(int *x, int *y) { *x = s_win.rx, *y = s_win.ry; }

class OverlayScreen : public modaltest::ModalLoop {
 protected:
  void SetUp() override {
    modaltest::ModalLoop::SetUp();
    game_.lumerai_nav = nav;
    game_.lumerai_key = key;
    game_.lumerai_pointer = ptr;
    game_.lumerai_image = image;
    saved_game_ = g_game;
    g_game = &game_;
    s_calls.clear();
    s_win = Window{};
    const OverlayWindow w{output_size, window_size, right_stick};
    OverlaySetWindow(&w);
    ConfigClear();
    overlay_screen_reset_module();
  }
  void TearDown() override {
    g_game = saved_game_;
    OverlaySetWindow(nullptr);
    g_live_px = nullptr;
    g_present_square_pixels = 0;
    ConfigClear();
    modaltest::ModalLoop::TearDown();
  }
  GameHostDescriptor game_{};
  const GameHostDescriptor *saved_game_ = nullptr;
};

TEST_F(OverlayScreen, ClosesWhenItsImageHookReturnsZero) {
  struct Case {
    int images, presents;
  } cases[] = {{0, 0}, {3, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE("pictures before closing: " + std::to_string(c.images));
    s_calls.clear();
    host_.presents = 0;
    s_images = c.images, s_passes = 0;
    g_lumerai_open = true;
    bool running = true;
    RunLumeraiLoop(&running);
    EXPECT_FALSE(g_lumerai_open);
    EXPECT_FALSE(g_overlay_modal);
    EXPECT_EQ(host_.presents, c.presents);
    EXPECT_EQ(s_passes, c.images + 1);
    // Each pass navigates, then asks for the picture (the presentation asks
    // again for what it draws).
    std::string order;
    for (const Call &call : s_calls) order += call.hook == "nav" ? 'n' : 'i';
    std::string want = "ni";
    for (int i = 0; i < c.images; i++) want = "nii" + want;
    EXPECT_EQ(order, want);
  }
}

TEST_F(OverlayScreen, NavigationCarriesThePadAndTheScript) {
  setenv("KESTRUNE_LUMERAI_SCRIPT", "Q,E", 1);
  host_.pad = [](uint32_t t) -> uint32_t { return t < 8 ? 0x008 : 0; };
  s_images = 9, s_passes = 0;
  g_lumerai_open = true;
  bool running = true;
  RunLumeraiLoop(&running);
  std::vector<uint32_t> buttons;
  for (const Call &c : s_calls)
    if (c.hook == "nav") buttons.push_back(uint32_t(c.a));
  ASSERT_EQ(buttons.size(), 10u);
  const std::vector<uint32_t> want = {0x008, 0, 0x400, 0, 0, 0, 0, 0, 0x800, 0};
  EXPECT_EQ(buttons, want) << "the pad word, with L on pass 2 and R on pass 8";
}

TEST_F(OverlayScreen, MouseAndFingersReachThePanel) {
  // A 512 x 448 surface whose panel is the stub's 64 x 32 picture, centred.
  g_panel_draw_w = 512, g_panel_draw_h = 448;
  g_panel_rect[0] = 224, g_panel_rect[1] = 208, g_panel_rect[2] = 64, g_panel_rect[3] = 32;
  g_config.ignore_aspect_ratio = 1;
  // Pressed outside, released inside: only the release, with down = 0.
  OverlayMouseButton(10, 10, true);
  OverlayMouseMotion(20, 20);
  OverlayMouseButton(240, 220, false);
  // Pressed inside, dragged, released outside.
  OverlayMouseButton(230, 210, true);
  OverlayMouseMotion(231, 212);
  OverlayMouseMotion(5, 5);
  OverlayMouseButton(5, 5, false);
  OverlayMouseMotion(240, 220);  // no button held: nothing
  // A finger on the panel and lifted off it.
  OverlayFinger(0.5f, 0.5f, false);
  OverlayFinger(0.0f, 0.0f, true);
  OverlayFinger(0.0f, 0.0f, false);  // off the panel, not lifted: nothing
  const std::vector<Call> want = {
      {"pointer", 16, 12, 0}, {"pointer", 6, 2, 1}, {"pointer", 7, 4, 1}, {"pointer", -219, -203, 0},
      {"pointer", 32, 16, 1}, {"pointer", -224, -208, 0},
  };
  EXPECT_EQ(s_calls, want);
}

TEST_F(OverlayScreen, PanelPointsGoThroughTheFitAndLivePointsThroughTheFlip) {
  g_panel_draw_w = 512, g_panel_draw_h = 448;
  g_panel_rect[0] = 0, g_panel_rect[1] = 0, g_panel_rect[2] = 512, g_panel_rect[3] = 448;
  // 4:3 look in a 1280 x 896 output: 1195 wide, 42 pixels left and right.
  s_win = {1280, 896, 1280, 896, 0, 0};
  g_config.display_aspect = 0;
  struct Case {
    float x, y;
    int hit, px, py;
  } cases[] = {{639.5f, 448, 1, 256, 224}, {42, 0, 1, 0, 0}, {30, 0, 0, -5, 0}, {1236.9f, 895, 1, 511, 447},
               {1237, 10, 0, 512, 5}};
  for (const Case &c : cases) {
    int px = -99, py = -99;
    EXPECT_EQ(PointerToPanel(c.x, c.y, &px, &py), c.hit) << c.x << "," << c.y;
    EXPECT_EQ(px, c.px) << c.x << "," << c.y;
    EXPECT_EQ(py, c.py) << c.x << "," << c.y;
  }
  g_config.ignore_aspect_ratio = 1;
  int px = 0, py = 0;
  EXPECT_EQ(PointerToPanel(10, 0, &px, &py), 1);
  EXPECT_EQ(px, 4) << "the whole output maps onto the surface";

  // The "flip" layout: a 512 x 448 layout turned onto a 448 x 512 surface,
  // presented stretched into a window of the same size.
  static const uint32_t canvas[4] = {};
  g_live_px = canvas;
  g_live_buf_w = 448, g_live_buf_h = 512;
  g_live_lw = 512, g_live_lh = 448;
  g_live_rot = 1;
  g_live_rect[0] = 0, g_live_rect[1] = 0, g_live_rect[2] = 256, g_live_rect[3] = 224;
  g_present_square_pixels = 2;
  s_win = {448, 512, 448, 512, 0, 0};
  int lx = -1, ly = -1;
  // The layout's top-left pixel sits at the surface's top-right.
  EXPECT_EQ(PointerToLive(447.5f, 0.5f, &lx, &ly), 1);
  EXPECT_EQ(lx, 0);
  EXPECT_EQ(ly, 0);
  EXPECT_EQ(PointerToLive(437.5f, 20.5f, &lx, &ly), 1);
  EXPECT_EQ(lx, 40) << "twice the canvas point";
  EXPECT_EQ(ly, 20);
  EXPECT_EQ(PointerToLive(0.5f, 0.5f, &lx, &ly), 0) << "the layout's bottom-left is outside the canvas";
  g_live_px = nullptr;
  EXPECT_EQ(PointerToLive(447.5f, 0.5f, &lx, &ly), 0) << "no live canvas";
}

TEST_F(OverlayScreen, RightStickPagesAndItsClickIsA) {
  static const uint32_t canvas[4] = {};
  g_live_px = canvas;
  uint32_t raw = 0;
  static uint32_t *s_raw;
  s_raw = &raw;
  ModalHost h = *ModalGetHost();
  h.raw_buttons = [] { return *s_raw; };
  ModalSetHost(&h);
  struct Step {
    int x, y;
    uint32_t raw, want;
  } steps[] = {
      {20000, 0, 0, 0x080},       {0, -20000, 0, 0x010},  {10000, 10000, 0, 0},  // inside the radius
      {0, 0, 0x100, 0},           {0, 0, 0, 0x100},                               // a tap: A on release
      {0, 0, 0x100, 0},           {20000, 0, 0x100, 0x800}, {0, 0, 0, 0},         // click + right: R, no A
      {-20000, 0, 0x100, 0x400},  {0, 0, 0x8100, 0},      {0, 20000, 0, 0x020},
  };
  for (const Step &s : steps) {
    s_win.rx = s.x, s_win.ry = s.y;
    raw = s.raw;
    s_calls.clear();
    LiveLumeraiStick();
    ASSERT_EQ(s_calls.size(), 1u);
    EXPECT_EQ(uint32_t(s_calls[0].a), s.want) << s.x << "," << s.y << " raw " << s.raw;
  }
}

// The overlay-screen half of the pad self-test: the screen marks itself
// opened on its first pass and presses the virtual pad's buttons on the
// schedule (Start again and again, the screen's own controls in between);
// a screen that never closes fails the test and ends the run at pass 140.
class OverlaySelftest : public OverlayScreen {
 protected:
  void SetUp() override {
    OverlayScreen::SetUp();
    setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    g_selftest_pad = SelftestPadOpen("kestrune self-test pad", 0);
    ASSERT_NE(g_selftest_pad, nullptr) << SDL_GetError();
    g_selftest_lumerai = 1;
    g_selftest_pad_phase = 3;
    g_selftest_pad_opened = 0;
    g_selftest_pad_failed = 0;
    game_.lumerai_nav = [](uint32_t, uint32_t) {
      // The pad's buttons as this pass left them.
      SDL_JoystickUpdate();
      uint32_t held = 0;
      for (int b = 0; b < 15; b++)
        if (SDL_JoystickGetButton(static_cast<SDL_Joystick *>(g_selftest_pad), b)) held |= 1u << b;
      s_held.push_back(held);
      s_passes++;
    };
    s_held.clear();
    s_passes = 0;
  }
  void TearDown() override {
    SDL_Joystick *joy = static_cast<SDL_Joystick *>(g_selftest_pad);
    const SDL_JoystickID id = SDL_JoystickInstanceID(joy);
    SDL_JoystickClose(joy);
    for (int i = 0; i < SDL_NumJoysticks(); i++)
      if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    g_selftest_pad = nullptr;
    g_selftest_lumerai = 0;
    g_selftest_pad_phase = 0;
    g_selftest_pad_opened = 0;
    g_selftest_pad_failed = 0;
    unsetenv("KESTRUNE_LUMERAI_SELFTEST_CONTROLS");
    unsetenv("KESTRUNE_LUMERAI_SELFTEST_GESTURE");
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    OverlayScreen::TearDown();
  }
  static std::vector<uint32_t> s_held;  // per pass
};
std::vector<uint32_t> OverlaySelftest::s_held;

constexpr uint32_t bit(int b) { return 1u << b; }

int count_of(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

TEST_F(OverlaySelftest, PressesOnTheScheduleAndGivesUpAtPass140) {
  constexpr int kStart = 6;
  struct Case {
    const char *name;
    const char *controls, *gesture;  // switches, null: unset
    // Buttons held on passes 2, 6, 14, 30, 46 and 94 (each release-all pass
    // lets go of the previous control).
    uint32_t held[6];
  } cases[] = {
      {"default", nullptr, nullptr,
       {bit(kStart), bit(kStart) | bit(12), bit(kStart) | bit(14), bit(kStart) | bit(13),
        bit(kStart) | bit(10), bit(kStart) | bit(0)}},
      {"controls", "1", nullptr,
       {bit(kStart), bit(kStart) | bit(4), bit(kStart) | bit(12), bit(kStart) | bit(0),
        bit(kStart) | bit(1), bit(kStart) | bit(0)}},
      {"gesture: no Start", nullptr, "1", {0, bit(12), bit(14), bit(13), bit(10), bit(0)}},
  };
  const int passes[6] = {2, 6, 14, 30, 46, 94};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.controls) setenv("KESTRUNE_LUMERAI_SELFTEST_CONTROLS", c.controls, 1);
    else unsetenv("KESTRUNE_LUMERAI_SELFTEST_CONTROLS");
    if (c.gesture) setenv("KESTRUNE_LUMERAI_SELFTEST_GESTURE", c.gesture, 1);
    else unsetenv("KESTRUNE_LUMERAI_SELFTEST_GESTURE");
    SelftestPadReleaseAll();
    s_held.clear();
    s_passes = 0;
    s_images = 1000;  // the screen never closes by itself
    g_selftest_pad_opened = g_selftest_pad_failed = 0;
    g_lumerai_open = true;
    bool running = true;
    testing::internal::CaptureStderr();
    RunLumeraiLoop(&running);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(running) << "pass 140 ends the run";
    EXPECT_FALSE(g_lumerai_open);
    EXPECT_EQ(g_selftest_pad_opened & 4u, 4u);
    EXPECT_EQ(g_selftest_pad_failed, 1);
    EXPECT_EQ(count_of(err, "[lumerai_selftest_pad] FAIL: controller did not close modal\n"), 1) << err;
    ASSERT_EQ(s_held.size(), 140u) << "passes 0-139 ran";
    for (int i = 0; i < 6; i++) EXPECT_EQ(s_held[size_t(passes[i])], c.held[i]) << "pass " << passes[i];
  }
}

TEST_F(OverlaySelftest, AScreenThatClosesPassesAndOtherTestsLeaveItAlone) {
  struct Case {
    const char *name;
    int lumerai, phase;
    uint32_t opened;
  } cases[] = {{"overlay test", 1, 3, 4}, {"browser phase", 1, 1, 0}, {"other test", 0, 3, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    g_selftest_lumerai = c.lumerai;
    g_selftest_pad_phase = c.phase;
    g_selftest_pad_opened = g_selftest_pad_failed = 0;
    s_held.clear();
    s_passes = 0;
    s_images = 20;
    g_lumerai_open = true;
    bool running = true;
    testing::internal::CaptureStderr();
    RunLumeraiLoop(&running);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "[lumerai_selftest_pad]"), 0) << err;
    EXPECT_TRUE(running);
    EXPECT_EQ(g_selftest_pad_opened, c.opened);
    EXPECT_EQ(g_selftest_pad_failed, 0);
    EXPECT_EQ(s_held.size(), 21u);
  }
}

}  // namespace
