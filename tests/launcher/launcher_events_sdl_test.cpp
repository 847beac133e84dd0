// Event routing with SDL's own queue: events pushed on the dummy video
// driver reach the capture router, touch emulation and the quit flag the
// way real ones would.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <memory>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/window/capture_route.h"
#include "launcher/window/launcher_events.h"
#include "launcher/window/platform/launcher_platform.h"

namespace {

class LauncherEventsSdl : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    ImGui::CreateContext();
    model_ = std::make_unique<LauncherModel>();
    win_.width = 1000;
    win_.height = 500;
    win_.input_density = 1.0f;
    g_touch = LauncherTouchState{};
    launcher_mouse_feed_reset();
  }
  void TearDown() override {
    ImGui::DestroyContext();
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
  }
  void push_key(SDL_Scancode sc, bool repeat = false) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    e.key.repeat = repeat;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
  void push_pad(Uint32 type, int button) {
    SDL_Event e{};
    e.type = type;
    e.cbutton.which = 0;
    e.cbutton.button = Uint8(button);
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
  void push_finger(Uint32 type, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.x = x;
    e.tfinger.y = y;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
  void pump() { launcher_events_pump(&win_, model_.get(), 16); }

  std::unique_ptr<LauncherModel> model_;
  LauncherPlatformWindow win_{};
};

TEST_F(LauncherEventsSdl, EscapeAndBackspaceEndCaptures) {
  struct Case {
    const char *name;
    void (*start)(LauncherModel *);
    SDL_Scancode key;
  };
  const Case cases[] = {
      {"escape, key capture", [](LauncherModel *m) { m->capture_active = true; }, SDL_SCANCODE_ESCAPE},
      {"backspace, key capture", [](LauncherModel *m) { m->capture_active = true; }, SDL_SCANCODE_BACKSPACE},
      {"escape, hot key", [](LauncherModel *m) { m->hotkey_capture_active = true; }, SDL_SCANCODE_ESCAPE},
      {"backspace, camera", [](LauncherModel *m) { m->camera_capture_active = true; }, SDL_SCANCODE_BACKSPACE},
  };
  for (const Case &c : cases) {
    *model_ = LauncherModel{};
    c.start(model_.get());
    push_key(c.key);
    pump();
    EXPECT_FALSE(launcher_capture_any_active(model_.get())) << c.name;
  }
  // A held Backspace's repeats clear nothing.
  *model_ = LauncherModel{};
  model_->capture_active = true;
  push_key(SDL_SCANCODE_BACKSPACE, true);
  pump();
  EXPECT_TRUE(model_->capture_active);
}

TEST_F(LauncherEventsSdl, PadPressesArmNavigationOnlyOutsideCaptures) {
  struct Case {
    const char *name;
    bool capture;
    Uint32 type;
    bool armed;
  };
  const Case cases[] = {
      {"pad press", false, SDL_CONTROLLERBUTTONDOWN, true},
      {"joystick press", false, SDL_JOYBUTTONDOWN, true},
      {"pad release", false, SDL_CONTROLLERBUTTONUP, false},
      {"pad press during a capture", true, SDL_CONTROLLERBUTTONDOWN, false},
  };
  for (const Case &c : cases) {
    *model_ = LauncherModel{};
    model_->hotkey_capture_active = c.capture;
    s_pad_nav_armed = false;
    push_pad(c.type, 0);
    pump();
    EXPECT_EQ(s_pad_nav_armed, c.armed) << c.name;
  }
}

// Dear ImGui 1.86 sees a key as it is when the frame starts: a key that
// goes down and up within one pump is down for that frame, up on the next,
// and two taps in one pump are two presses, a frame apart.
TEST_F(LauncherEventsSdl, KeyTapsLastOneFrame) {
  struct Case {
    const char *name;
    std::vector<std::vector<Uint32>> pumps;  // the events of each pump
    std::vector<bool> down_after;            // the key's state after each pump
  };
  const Case cases[] = {
      {"down and up in one pump", {{SDL_KEYDOWN, SDL_KEYUP}, {}}, {true, false}},
      {"down, then up a pump later", {{SDL_KEYDOWN}, {SDL_KEYUP}}, {true, false}},
      {"down only", {{SDL_KEYDOWN}, {}}, {true, true}},
      {"up alone", {{SDL_KEYUP}}, {false}},
      {"two taps in one pump",
       {{SDL_KEYDOWN, SDL_KEYUP, SDL_KEYDOWN, SDL_KEYUP}, {}, {}, {}},
       {true, false, true, false}},
  };
  ImGuiIO &io = ImGui::GetIO();
  for (const Case &c : cases) {
    for (bool &k : io.KeysDown) k = false;
    for (size_t i = 0; i < c.pumps.size(); i++) {
      for (Uint32 type : c.pumps[i]) {
        SDL_Event e{};
        e.type = type;
        e.key.keysym.scancode = SDL_SCANCODE_SPACE;
        e.key.keysym.sym = SDLK_SPACE;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
      }
      pump();
      EXPECT_EQ(io.KeysDown[SDL_SCANCODE_SPACE], c.down_after[i]) << c.name << " pump " << i;
    }
    pump();  // nothing held back into the next case
  }
}

// Keys held back behind another keep their order: Down twice then Space,
// all in one slow frame, is Down, (up), Down, (up) and Space a frame each,
// as a user pressing them one after another meant.
TEST_F(LauncherEventsSdl, KeysAfterAHeldBackOneKeepTheirOrder) {
  const auto push = [&](Uint32 type, SDL_Scancode sc) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  };
  for (SDL_Scancode sc : {SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_SPACE}) {
    push(SDL_KEYDOWN, sc);
    push(SDL_KEYUP, sc);
  }
  ImGuiIO &io = ImGui::GetIO();
  for (bool &k : io.KeysDown) k = false;
  std::vector<std::pair<bool, bool>> seen;  // Down and Space after each pump
  for (int i = 0; i < 6; i++) {
    pump();
    seen.emplace_back(io.KeysDown[SDL_SCANCODE_DOWN], io.KeysDown[SDL_SCANCODE_SPACE]);
  }
  const std::vector<std::pair<bool, bool>> want = {{true, false}, {false, false}, {true, false},
                                                   {false, true}, {false, false}, {false, false}};
  EXPECT_EQ(seen, want);
}

// Text typed faster than the frames come arrives whole and in order, a
// character a pump, however much of it waits.
TEST_F(LauncherEventsSdl, TypingFasterThanTheFramesKeepsTheTextInOrder) {
  const std::string typed = "/home/user/roms/some game (usa).sfc";
  for (char ch : typed) {
    const SDL_Scancode sc = SDL_SCANCODE_A;  // which key does not matter, only that each is a tap
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = sc;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    e = SDL_Event{};
    e.type = SDL_TEXTINPUT;
    e.text.text[0] = ch;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    e = SDL_Event{};
    e.type = SDL_KEYUP;
    e.key.keysym.scancode = sc;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
  ImGuiIO &io = ImGui::GetIO();
  io.InputQueueCharacters.resize(0);
  for (size_t i = 0; i < 2 * typed.size() + 2; i++) pump();
  const std::string got(io.InputQueueCharacters.begin(), io.InputQueueCharacters.end());
  EXPECT_EQ(got, typed);
}

// A pad button pressed twice within one pump is two presses, one a pump.
TEST_F(LauncherEventsSdl, TwoPadTapsInOnePumpAreTwoPresses) {
  g_launcher_pad_buttons = LauncherPadButtons{};
  for (Uint32 type : {SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLERBUTTONUP, SDL_CONTROLLERBUTTONDOWN,
                      SDL_CONTROLLERBUTTONUP})
    push_pad(type, SDL_CONTROLLER_BUTTON_A);
  std::vector<bool> pressed;
  for (int i = 0; i < 3; i++) {
    pump();
    pressed.push_back((g_launcher_pad_buttons.pressed >> SDL_CONTROLLER_BUTTON_A) & 1);
  }
  EXPECT_EQ(pressed, (std::vector<bool>{true, true, false}));
}

// A pad button pressed and let go within one pump still navigates that
// frame, but only while gamepad navigation is on.
TEST_F(LauncherEventsSdl, PadTapsReachNavigation) {
  struct Case {
    const char *name;
    bool nav_on;
    std::vector<Uint32> events;
    float activate;
  };
  const Case cases[] = {
      {"tap in one pump", true, {SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLERBUTTONUP}, 1.0f},
      {"held", true, {SDL_CONTROLLERBUTTONDOWN}, 1.0f},
      {"navigation off", false, {SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLERBUTTONUP}, 0.0f},
  };
  ImGuiIO &io = ImGui::GetIO();
  for (const Case &c : cases) {
    g_launcher_pad_buttons = LauncherPadButtons{};
    for (Uint32 type : c.events) push_pad(type, 0);
    pump();
    for (float &v : io.NavInputs) v = 0.0f;
    if (c.nav_on)
      io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
    else
      io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
    launcher_pad_buttons_to_nav();
    EXPECT_EQ(io.NavInputs[ImGuiNavInput_Activate], c.activate) << c.name;
    EXPECT_EQ(io.NavInputs[ImGuiNavInput_Cancel], 0.0f) << c.name;
  }
}

TEST_F(LauncherEventsSdl, QuitAndFingersFromTheQueue) {
  model_->capture_active = true;  // keeps the events away from the ImGui back end
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&quit), 1);
  pump();
  EXPECT_EQ(win_.quit_requested, 1);

  push_finger(SDL_FINGERDOWN, 0.1f, 0.2f);
  push_finger(SDL_FINGERUP, 0.1f, 0.2f);
  pump();
  EXPECT_FALSE(g_touch.active);
  ASSERT_GE(g_mouse_feed.count, 3);
  launcher_mouse_feed_apply();
  EXPECT_EQ(ImGui::GetIO().MousePos.x, 100.0f);
  EXPECT_EQ(ImGui::GetIO().MousePos.y, 100.0f);
  EXPECT_TRUE(ImGui::GetIO().MouseDown[0]);
  launcher_mouse_feed_apply();
  EXPECT_FALSE(ImGui::GetIO().MouseDown[0]);

  // A drag over 12 px scrolls instead of clicking.
  launcher_mouse_feed_reset();
  push_finger(SDL_FINGERDOWN, 0.0f, 0.0f);
  SDL_Event motion{};
  motion.type = SDL_FINGERMOTION;
  motion.tfinger.x = 0.0f;
  motion.tfinger.y = 0.2f;
  ASSERT_EQ(SDL_PushEvent(&motion), 1);
  push_finger(SDL_FINGERUP, 0.0f, 0.2f);
  pump();
  ImGui::GetIO().MouseWheel = 0;
  for (int i = 0; i < 3; i++) launcher_mouse_feed_apply();
  EXPECT_GT(ImGui::GetIO().MouseWheel, 0.0f);
  EXPECT_FALSE(ImGui::GetIO().MouseDown[0]);
}

}  // namespace
