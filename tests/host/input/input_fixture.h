// Default bindings, empty seats and cleared command state, so that each
// input test starts from a fresh start-up.
#pragma once
#include <gtest/gtest.h>

#include <cstring>

#include "host/config/config.h"
#include "host/config/keymap.h"
#include "host/input/host_commands.h"
#include "host/input/input_devices.h"

namespace inputtest {

class InputFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    KeyBindingsResetSwitches();
    KeyBindingsReset();
    std::memset(g_config.enable_gamepad, 1, sizeof g_config.enable_gamepad);
    g_config.gamepad_deadzone = 3277;
    g_config.volume = 50;
    for (int &s : g_config.source) s = 0;
    InputSeatsReset();
    g_input_state = 0;
    std::memset(g_seat_keymap, 0, sizeof g_seat_keymap);
    std::memset(g_seat_keys, 0, sizeof g_seat_keys);
    g_turbo = g_paused = false;
    g_savestate_menu_hotkey = g_rewind_hotkey = g_settings_menu_hotkey = g_lumerai_hotkey = false;
    g_open_launcher_hotkey = false;
    g_command_hooks = {};
  }
  void TearDown() override {
    KeyBindingsReset();
    g_command_hooks = {};
  }
  // Completes the tables as the end of a configuration read does.
  static void complete() { KeyBindingsComplete(true); }
};

}  // namespace inputtest
