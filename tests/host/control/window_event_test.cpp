// The window events the control functions take from the loop's pump, on
// SDL's dummy video driver with the resize recorded by a fake table.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/bringup/bringup.h"
#include "host/control/host_control.h"
#include "host/input/input_devices.h"
#include "host/input/sdl_input.h"
#include "host/video/sdl_platform.h"

namespace {

// At namespace scope so that the captureless resize lambda can append to it.
std::vector<std::string> g_resizes;

TEST(WindowEvents, CtrlWheelScalesAndShiftDoubleClickTogglesTheBorder) {
  // Must precede the start of SDL, which reads the variable when it picks its video driver.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  ASSERT_TRUE(PlatformSdlInit(true));
  SDL_Window *window = PlatformCreateWindow("t", 320, 240, 0);
  ASSERT_NE(window, nullptr);
  HostControlOps ops = HostControlDefaultOps();
  // Fixed answers about the window state keep the result independent of what the dummy driver
  // reports.
  ops.window.fullscreen = [] { return false; };
  ops.window.minimized_or_maximized = [] { return false; };
  ops.window.usable_area = nullptr;
  ops.window.resize = [](int w, int h) { g_resizes.push_back(std::to_string(w) + "x" + std::to_string(h)); };
  ops.window.centre = nullptr;
  HostControlSetOps(&ops);
  HostControlAttach(window, nullptr);
  g_current_window_scale = 2;
  g_win_flags = 0x20;

  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.y = 1;
  SDL_SetModState(KMOD_NONE);
  HostControlWindowEvent(&wheel, nullptr);
  EXPECT_TRUE(g_resizes.empty()) << "a wheel without Ctrl scrolls nothing";
  SDL_SetModState(KMOD_LCTRL);
  HostControlWindowEvent(&wheel, nullptr);
  // The sign of the wheel counts, not its size. From scale 2 the first event gives 3, then -2
  // steps down once to 2 and once more to 1. The last event stays at 1 but still asks for a
  // resize, hence 320x240 twice.
  wheel.wheel.y = -2;
  HostControlWindowEvent(&wheel, nullptr);
  HostControlWindowEvent(&wheel, nullptr);
  HostControlWindowEvent(&wheel, nullptr);
  EXPECT_EQ(g_resizes, (std::vector<std::string>{"960x720", "640x480", "320x240", "320x240"}));

  SDL_Event click{};
  click.type = SDL_MOUSEBUTTONDOWN;
  click.button.button = SDL_BUTTON_LEFT;
  click.button.clicks = 2;
  SDL_SetModState(KMOD_NONE);
  HostControlWindowEvent(&click, nullptr);
  EXPECT_EQ(g_win_flags & SDL_WINDOW_BORDERLESS, 0u) << "Shift is needed";
  SDL_SetModState(KMOD_LSHIFT);
  click.button.clicks = 1;
  HostControlWindowEvent(&click, nullptr);
  EXPECT_EQ(g_win_flags & SDL_WINDOW_BORDERLESS, 0u) << "a single click does nothing";
  click.button.clicks = 2;
  HostControlWindowEvent(&click, nullptr);
  EXPECT_NE(g_win_flags & SDL_WINDOW_BORDERLESS, 0u);
  // The same event again toggles the border back, so the flag ends as it began.
  HostControlWindowEvent(&click, nullptr);
  EXPECT_EQ(g_win_flags & SDL_WINDOW_BORDERLESS, 0u);

  SDL_SetModState(KMOD_NONE);
  // The window is detached before it is destroyed, and the table withdrawn before the local ops
  // goes out of scope.
  HostControlAttach(nullptr, nullptr);
  HostControlSetOps(nullptr);
  PlatformDestroyWindow(window);
  PlatformSdlQuit();
}

}  // namespace

namespace {

// A virtual gamepad seated by the input devices: live settings that leave
// the pad sources alone keep it and its pad word; a changed source closes it,
// clears the words and seats it again.
TEST(LiveSettingsPads, ReopenedOnlyWhenTheSourcesChange) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  ASSERT_TRUE(PlatformSdlInit(false));
  // Six axes, fifteen buttons and no hats. SDL must already be running for this, and a build
  // without virtual joysticks returns a negative index, which skips the test.
  const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
  if (index < 0) {
    PlatformSdlQuit();
    GTEST_SKIP() << "no virtual joystick: " << SDL_GetError();
  }
  // The real gamepad steps; no window, and no bindings file written here.
  HostControlOps ops = HostControlDefaultOps();
  ops.reload_bindings = nullptr;
  ops.renderer_reconfigure = nullptr;
  HostControlSetOps(&ops);
  for (int i = 0; i < 8; i++) g_config.enable_gamepad[i] = 1;
  // Empties the seats first, so the virtual pad can take the first one.
  InputSeatsReset();
  OpenAllGamepads();
  ASSERT_GE(g_gamepad[0].joystick_id, 0) << "the virtual pad took seat 1";
  const int32_t id = g_gamepad[0].joystick_id;

  Config previous = g_config;
  // A marker in the pad word: reopening the pads would clear it, so its survival shows that they
  // were left alone.
  g_pad_buttons = 0x80;
  ApplyLiveSettings(previous);
  EXPECT_EQ(g_pad_buttons, 0x80u);
  EXPECT_EQ(g_gamepad[0].joystick_id, id);

  previous = g_config;
  // Picks a source that differs from the current one, whatever that is.
  g_config.source[0] = previous.source[0] == 2 ? 1 : 2;
  ApplyLiveSettings(previous);
  EXPECT_EQ(g_pad_buttons, 0u) << "the seats' words were cleared";
  // SDL's instance id belongs to the attached device, so closing and reopening the pad gives the
  // same number; the cleared word above is what shows that it was reopened.
  EXPECT_EQ(g_gamepad[0].joystick_id, id) << "and the pad was seated again";
  g_config.source[0] = previous.source[0];

  // Controllers are closed while their seats still hold the instance ids; the reset that follows
  // would lose them.
  for (GamepadSeat &seat : g_gamepad)
    if (seat.joystick_id >= 0)
      if (SDL_GameController *pad = SDL_GameControllerFromInstanceID(seat.joystick_id)) SDL_GameControllerClose(pad);
  InputSeatsReset();
  HostControlSetOps(nullptr);
  SDL_JoystickDetachVirtual(index);
  PlatformSdlQuit();
}

}  // namespace
