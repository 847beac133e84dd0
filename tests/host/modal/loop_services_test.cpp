// What the main loop asks of the frozen-game loops between frames: the pad
// buttons held across a loop's end kept from the game until released, pad
// commands held back while a loop runs (bar the prompt's own command), the
// overlay screen opened only when the game agrees, and the in-game launcher
// on its command or pad chord unless another frozen loop owns the pad.
#include "host/modal/loop_services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/config/keymap.h"
#include "host/config/pad_gesture.h"
#include "host/ingame/ingame_launcher.h"
#include "host/input/host_commands.h"
#include "host/input/input_devices.h"
#include "host/menu/settings_menu.h"
#include "launcher/zazuro_launcher.h"
#include "host/services/state/host_state.h"
#include "runtime/rtl/game_host_descriptor.h"
#include "tests/host/input/input_fixture.h"
#include "tests/host/modal/scripted_host.h"

namespace {

constexpr uint32_t kA = 1u << 8, kB = 1u << 0, kX = 1u << 9, kSelect = 1u << 2;

std::vector<std::string> s_calls;
int s_open_answer = 0;

int lumerai_open() {
  s_calls.push_back("open");
  return s_open_answer;
}
int lumerai_image(uint32_t **, int *, int *) {
  s_calls.push_back("image");
  return 0;  // the screen closes at once
}
void reset_view() { s_calls.push_back("reset_view"); }
int launcher_run(const char *, ZazuroLauncherCSettings *, const ZazuroLauncherCSpec *, const char *, const char *, char *,
                 size_t) {
  s_calls.push_back("launcher");
  return 2;  // no window: nothing to commit
}

class LoopServices : public modaltest::ScriptedLoop<inputtest::InputFixture> {
 protected:
  void SetUp() override {
    modaltest::ScriptedLoop<inputtest::InputFixture>::SetUp();
    saved_game_ = g_game;
    game_.lumerai_open = lumerai_open;
    game_.lumerai_image = lumerai_image;
    game_.reset_view = reset_view;
    g_game = &game_;
    const InGameLauncherOps ops{launcher_run, nullptr, nullptr, nullptr, nullptr, nullptr};
    InGameLauncherSetOps(&ops);
    s_calls.clear();
    g_reset_clock = false;
    g_launcher_gesture = PadGesture{};
  }
  void TearDown() override {
    g_game = saved_game_;
    InGameLauncherSetOps(nullptr);
    g_launcher_gesture = PadGesture{};
    g_overlay_modal = false;
    modaltest::ScriptedLoop<inputtest::InputFixture>::TearDown();
  }
  GameHostDescriptor game_{};
  const GameHostDescriptor *saved_game_ = nullptr;
};

TEST_F(LoopServices, ButtonsHeldAcrossALoopReachTheGameOnlyAfterRelease) {
  struct Step {
    uint32_t held, guest, mask_after;
  } steps[] = {
      {kA | kX, kX, kA},  // A was held when the menu closed: kept back, X passes
      {kA, 0, kA},        // still held: still kept back
      {kX, kX, 0},        // released: the mask forgets it
      {kA | kX, kA | kX}, // pressed anew: the game sees it
  };
  g_overlay_release_mask = kA | kB;
  for (const Step &s : steps) {
    SCOPED_TRACE(s.held);
    EXPECT_EQ(LoopGuestWord(s.held), s.guest);
    EXPECT_EQ(g_overlay_release_mask, s.mask_after);
  }
}

TEST_F(LoopServices, PadCommandsWaitWhileAFrozenLoopRuns) {
  complete();
  GamepadSeat *s = InputTakeSeat(0, 7, nullptr);
  auto press_volume_up = [&] {  // L2 + DpadUp: the volume command
    HandleGamepadAxisInput(s, 4, 20000);
    HandleGamepadInput(s, 11, true);
    HandleGamepadInput(s, 11, false);
    HandleGamepadAxisInput(s, 4, 0);
  };
  g_overlay_modal = true;
  press_volume_up();
  EXPECT_EQ(g_config.volume, 50) << "not carried out during a frozen loop";
  EXPECT_EQ(g_prompt_result, -1);

  // The prompt that this command opened: the same press confirms it, but
  // not in the prompt's first 250 ms.
  g_prompt.showing = 1;
  g_prompt.same_key_command = kCmdVolumeUp;
  g_prompt.opened_at = host_.now;
  host_.now += 100;
  press_volume_up();
  EXPECT_EQ(g_prompt_result, -1);
  host_.now += 150;
  press_volume_up();
  EXPECT_EQ(g_prompt_result, 1);
  EXPECT_EQ(g_config.volume, 50);

  g_overlay_modal = false;
  press_volume_up();
  EXPECT_EQ(g_config.volume, 55);
}

TEST_F(LoopServices, OverlayScreenOpensOnlyWhenTheGameAgrees) {
  struct Case {
    const char *name;
    bool hotkey, requested;
    int answer;
    bool served;
    std::vector<std::string> calls;
  } cases[] = {
      {"nothing asked", false, false, 1, false, {}},
      {"game declines", true, false, 0, false, {"open"}},
      {"command", true, false, 1, true, {"open", "image", "reset_view"}},
      {"test switch", false, true, 1, true, {"open", "image", "reset_view"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    s_calls.clear();
    g_reset_clock = false;
    g_lumerai_hotkey = c.hotkey;
    s_open_answer = c.answer;
    bool running = true;
    EXPECT_EQ(LoopServicesOverlay(&running, c.requested), c.served);
    EXPECT_EQ(s_calls, c.calls);
    EXPECT_FALSE(g_lumerai_hotkey);
    EXPECT_FALSE(g_lumerai_open);
    EXPECT_EQ(g_reset_clock, c.calls.size() > 1) << "the game resumes with a re-armed clock";
    EXPECT_TRUE(running);
  }
}

TEST_F(LoopServices, LauncherOnItsCommandOrChordUnlessTheGameLacksIt) {
  PadGestureConfigure(&g_launcher_gesture, "Select+A", "Select+L3", "launcher", "LauncherGesture");
  uint32_t held = 0;
  host_.pad = [&held](uint32_t) { return held; };
  struct Case {
    const char *name;
    int enabled;
    bool hotkey;
    uint32_t held;
    bool ran;
  } cases[] = {
      {"command", 1, true, 0, true},
      {"command, game without the launcher", 0, true, 0, false},
      {"nothing asked", 1, false, 0, false},
      {"chord completes", 1, false, kSelect | kA, true},
      {"chord still held", 1, false, kSelect | kA, false},
      {"chord released", 1, false, kSelect, false},
      {"chord again", 1, false, kSelect | kA, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    s_calls.clear();
    game_.in_game_launcher = c.enabled;
    g_open_launcher_hotkey = c.hotkey;
    held = c.held;
    bool running = true;
    const char *reason = "loop ended";
    testing::internal::CaptureStderr();
    EXPECT_EQ(LoopServicesLauncher(&running, &reason), c.ran);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(s_calls.size(), c.ran ? 1u : 0u);
    EXPECT_FALSE(g_open_launcher_hotkey) << "the request is used up either way";
    EXPECT_TRUE(running);
  }
}

}  // namespace
