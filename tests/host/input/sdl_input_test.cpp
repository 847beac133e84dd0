// SDL's events into seats, pad bits and commands: virtual gamepads plugged
// in and out, and key events pushed into SDL's queue, all without a window.
#include "host/input/sdl_input.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/config/key_codes.h"
#include "host/services/paths/exe_paths.h"
#include "tests/host/input/input_fixture.h"
#include "tests/host/input/virtual_pad.h"

namespace {

using inputtest::InputFixture;

std::string s_calls;  // hooks reached, in order

class SdlInput : public InputFixture {
 protected:
  static void SetUpTestSuite() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0) << SDL_GetError();
  }
  static void TearDownTestSuite() { SDL_Quit(); }
  void SetUp() override {
    InputFixture::SetUp();
    complete();
    s_calls.clear();
    g_command_hooks.state_slot = [](bool save, int slot) { s_calls += (save ? "save" : "load") + std::to_string(slot) + " "; };
    g_command_hooks.console_reset = [] { s_calls += "reset "; };
    g_command_hooks.dim_paused_picture = [] { s_calls += "dim "; };
    g_command_hooks.toggle_fullscreen = [] { s_calls += "fullscreen "; };
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  // Pumps SDL until its queue is drained by the host's pump; stdout of the
  // pump is returned.
  static std::string pump() {
    testing::internal::CaptureStdout();
    for (int i = 0; i < 3; i++) {
      SDL_PumpEvents();
      EXPECT_FALSE(HostPumpEvents(nullptr, nullptr));
    }
    return testing::internal::GetCapturedStdout();
  }
  static int attach(const char *name) { return testsupport::attach_virtual_gamepad(name); }
  static SDL_Joystick *seat_joystick(int seat) { return SDL_JoystickFromInstanceID(g_gamepad[seat].joystick_id); }
  static void push_key(SDL_Keycode sym, uint16_t mod, bool down) {
    SDL_Event e;
    SDL_zero(e);
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
  static size_t count(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
  }
};

TEST_F(SdlInput, VirtualGamepadsAreSeatedOnceDriveThePadAndReleaseOnRemoval) {
  const int first = attach("Kestrune test pad");
  ASSERT_GE(first, 0) << SDL_GetError();
  std::string out = pump();
  EXPECT_EQ(count(out, "Found controller 'Kestrune test pad' assigning to player 1\n"), 1u) << out;
  ASSERT_NE(g_gamepad[0].joystick_id, -1);
  EXPECT_EQ(kestrune_host_seat_gamepad_id(0), g_gamepad[0].joystick_id);
  EXPECT_EQ(GetActiveControllers(), 1u << 30);
  // Offering it again, as the start-up enumeration does for what is
  // present, leaves it where it sits.
  const int32_t id = g_gamepad[0].joystick_id;
  testing::internal::CaptureStdout();
  OpenAllGamepads();
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(count(out, "[Gamepad] SDL reports 1 joystick(s). enable_gamepad=[1,1,1,1,1]\n"), 1u) << out;
  EXPECT_EQ(count(out, "[Gamepad]   #0 name=Kestrune test pad is_game_controller=1\n"), 1u) << out;
  EXPECT_EQ(count(out, "assigning"), 0u) << out;
  EXPECT_EQ(g_gamepad[0].joystick_id, id);
  EXPECT_EQ(g_gamepad[1].joystick_id, -1);
  SDL_Joystick *joy = seat_joystick(0);
  ASSERT_NE(joy, nullptr);
  // Triggers rest at the bottom of their range.
  SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
  SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);

  // South button: SNES B (input-word bit 0); the stick pushed right.
  SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_A, 1);
  SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_LEFTX, 20000);
  pump();
  EXPECT_EQ(g_pad_buttons, 1u);
  EXPECT_EQ(g_gamepad[0].stick_pad, 0x80);

  // A second gamepad plugged in: one seat, one line, even after more pumps.
  const int second = attach("Kestrune second pad");
  ASSERT_GE(second, 0);
  out = pump() + pump();
  EXPECT_EQ(count(out, "assigning to player"), 1u) << out;
  EXPECT_EQ(count(out, "Found controller 'Kestrune second pad' assigning to player 2\n"), 1u) << out;
  EXPECT_EQ(GetActiveControllers(), 3u << 30);
  int seated = 0;
  for (const GamepadSeat &s : g_gamepad) seated += s.joystick_id != -1;
  EXPECT_EQ(seated, 2);

  // Unplugging the first, its button still down, releases what it held.
  ASSERT_EQ(SDL_JoystickDetachVirtual(first), 0) << SDL_GetError();
  pump();
  EXPECT_EQ(g_gamepad[0].joystick_id, -1);
  EXPECT_EQ(g_pad_buttons, 0u);
  EXPECT_EQ(g_gamepad[0].stick_pad, 0);
  EXPECT_NE(g_gamepad[1].joystick_id, -1);
  EXPECT_EQ(GetActiveControllers(), 1u << 31);

  // Player 2's L2 chord: DpadUp with the left trigger is a volume step on
  // seat 0 only; on seat 1 it is player 2's Up.
  SDL_Joystick *joy2 = seat_joystick(1);
  ASSERT_NE(joy2, nullptr);
  SDL_JoystickSetVirtualAxis(joy2, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
  SDL_JoystickSetVirtualAxis(joy2, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
  SDL_JoystickSetVirtualButton(joy2, SDL_CONTROLLER_BUTTON_DPAD_UP, 1);
  pump();
  EXPECT_EQ(g_pad_buttons, 1u << (12 + 4));
  ASSERT_EQ(SDL_JoystickDetachVirtual(0), 0);
  pump();
  EXPECT_EQ(g_pad_buttons, 0u);
  EXPECT_EQ(GetActiveControllers(), 0u);
}

TEST_F(SdlInput, TriggerChordOnPlayerOneReachesTheHost) {
  const int index = attach("Kestrune chord pad");
  ASSERT_GE(index, 0);
  pump();
  SDL_Joystick *joy = seat_joystick(0);
  ASSERT_NE(joy, nullptr);
  SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
  SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);  // L2 fully in
  pump();
  SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_START, 1);  // L2+Start: save-state menu
  SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_DPAD_DOWN, 1);  // L2+DpadDown: volume down
  pump();
  EXPECT_TRUE(g_savestate_menu_hotkey);
  EXPECT_EQ(g_config.volume, 45);
  EXPECT_EQ(g_pad_buttons, 0u);  // neither reached the game
  ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0);
  pump();
}

TEST_F(SdlInput, PushedKeysReachTheGameAndTheHostThroughTheKeyMap) {
  const uint16_t shift = KMOD_LSHIFT, ctrl = KMOD_LCTRL;
  struct Case {
    const char *what;
    SDL_Keycode sym;
    uint16_t mod;
    bool down;
    const char *calls;
  } cases[] = {
      {"F1 loads slot 1", SDLK_F1, 0, true, "load0 "},
      {"Shift+F1 saves slot 1", SDLK_F1, shift, true, "save0 "},
      {"F10 loads slot 10", SDLK_F10, 0, true, "load9 "},
      {"Shift+F3 saves slot 3", SDLK_F3, shift, true, "save2 "},
      {"a release does nothing for slots", SDLK_F1, 0, false, ""},
      {"Ctrl+r resets", SDLK_r, ctrl, true, "reset "},
      {"p pauses dimmed", SDLK_p, 0, true, "dim "},
      {"Alt+Return toggles fullscreen", SDLK_RETURN, KMOD_LALT, true, "fullscreen "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    s_calls.clear();
    push_key(c.sym, c.mod, c.down);
    pump();
    EXPECT_EQ(s_calls, c.calls);
  }
  // The dimmed pause paused; Shift+p (plain pause) resumes.
  EXPECT_TRUE(g_paused);
  push_key(SDLK_p, shift, true);
  pump();
  EXPECT_FALSE(g_paused);

  // Turbo follows Tab while held.
  push_key(SDLK_TAB, 0, true);
  pump();
  EXPECT_TRUE(g_turbo);
  push_key(SDLK_TAB, 0, false);
  pump();
  EXPECT_FALSE(g_turbo);

  // Volume on the keypad: two up, one down, from 50.
  push_key(SDLK_KP_PLUS, 0, true);
  push_key(SDLK_KP_PLUS, 0, true);
  push_key(SDLK_KP_MINUS, 0, true);
  pump();
  EXPECT_EQ(g_config.volume, 55);

  // Requests the main loop serves.
  push_key(SDLK_ESCAPE, 0, true);
  push_key(SDLK_F11, 0, true);
  push_key(SDLK_F12, 0, true);
  push_key(SDLK_i, 0, true);
  pump();
  EXPECT_TRUE(g_settings_menu_hotkey);
  EXPECT_TRUE(g_savestate_menu_hotkey);
  EXPECT_TRUE(g_rewind_hotkey);
  EXPECT_TRUE(g_lumerai_hotkey);

  // Player 1's keys set and clear their bits (Up is bit 4, A is bit 8).
  push_key(SDLK_UP, 0, true);
  push_key(SDLK_x, 0, true);
  pump();
  EXPECT_EQ(g_input_state, (1u << 4) | (1u << 8));
  push_key(SDLK_UP, 0, false);
  pump();
  EXPECT_EQ(g_input_state, 1u << 8);
}

TEST_F(SdlInput, DiagnosticsKeyTakesOneScreenshotPerPress) {
  // The switch file beside the program turns the B key into the screenshot
  // key; B is bound to Pause here to show the key goes no further.
  char path[4096];
  ASSERT_TRUE(kestrune_exe_dir_path("diagnostics/on.txt", path, sizeof path));
  const std::filesystem::path file(path);
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << "on\n";
  char value[] = "b";
  KeyBindingsReset();
  ASSERT_TRUE(KeyMapHandleLine("Pause", value));
  complete();
  int shots = 0;
  static int *s_shots;
  s_shots = &shots;
  g_command_hooks.screenshot = [] { ++*s_shots; };
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = SDLK_b;
  for (int repeat : {0, 1, 1}) {  // an odd count: Pause would stay toggled
    e.key.repeat = uint8_t(repeat);
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
  pump();
  std::filesystem::remove(file);
  std::filesystem::remove(file.parent_path());  // only when empty
  EXPECT_EQ(shots, 1);
  EXPECT_FALSE(g_paused);
}

TEST_F(SdlInput, QuitAndOtherEventsArePassedOn) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_MOUSEWHEEL;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  e.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  int others = 0;
  EXPECT_TRUE(HostPumpEvents([](const SDL_Event *ev, void *user) {
    if (ev->type == SDL_MOUSEWHEEL) ++*static_cast<int *>(user);
  }, &others));
  EXPECT_EQ(others, 1);
}

}  // namespace
