// The gamepads while the launcher runs: opened when SDL lists them, kept
// open between polls, closed when unplugged or at the end. Main thread.
#pragma once
#include <cstdint>

constexpr int kLauncherMaxOpenPads = 8;

struct LauncherGamepad {
  uint32_t id;     // SDL joystick instance id
  char name[64];   // SDL's name, or "Gamepad"
  char guid[40];   // SDL's GUID text (32 hex digits)
  int32_t gyro_valid;
  float gyro;  // third gyroscope component, rad/s, when gyro_valid
};

// Fills at most min(max, 8) records for the pads SDL lists now, in its
// order, opening new ones and closing unplugged ones. 0 for a null `out` or
// max < 1. With `with_gyro`, the pads' gyroscopes are switched on and read.
int launcher_input_poll(LauncherGamepad *out, int max, bool with_gyro);
// All 26 buttons released and all six axes within -7,999..7,999; a pad that
// is not open counts as at rest.
bool launcher_input_gamepad_at_rest(uint32_t id);
// Bit b while button b (SDL's numbering, 0..25) is held; 0 when not open.
uint32_t launcher_input_gamepad_button_mask(uint32_t id);
// Gyroscopes off, every pad closed, the table freed.
void launcher_input_shutdown();
