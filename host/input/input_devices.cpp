/*
 * Collects pad bits from gamepads, raw joysticks and the keyboard, and merges them into the input
 * word of players 1 and 2 and the pad states of later seats. Gamepad buttons pass through
 * HandleGamepadInput, which turns edges into commands; pad commands change bits here and others go
 * to the modal or to HandleCommand. Sticks are kept per seat as ready d-pad bits, and triggers
 * become buttons. HostInputWord polls the keyboard players before it builds its word, and that
 * poll also fills the seat keys PushExtraSeats reads.
 */
#include "host/input/input_devices.h"

#include <cmath>
#include <cstring>

#include "host/config/config.h"
#include "host/config/key_codes.h"
#include "host/config/keybinds.h"
#include "host/config/keymap.h"
#include "host/input/host_commands.h"
#include "host/modal/modal.h"
#include "host/services/paths/exe_paths.h"
#include "host/services/state/host_state.h"
#include "platform/posix/platform.h"
#include "runtime/rtl/game_host_descriptor.h"
#include "runtime/rtl/rtl.h"

GamepadSeat g_gamepad[kSeats] = {
    {0, -1, nullptr, 0, 0, 0, {}, 0, 0, 0, 0}, {0, -1, nullptr, 0, 1, 0, {}, 0, 0, 0, 0},
    {0, -1, nullptr, 0, 2, 0, {}, 0, 0, 0, 0}, {0, -1, nullptr, 0, 3, 0, {}, 0, 0, 0, 0},
    {0, -1, nullptr, 0, 4, 0, {}, 0, 0, 0, 0}, {0, -1, nullptr, 0, 5, 0, {}, 0, 0, 0, 0},
    {0, -1, nullptr, 0, 6, 0, {}, 0, 0, 0, 0}, {0, -1, nullptr, 0, 7, 0, {}, 0, 0, 0, 0}};
uint32_t g_pad_buttons;
uint16_t g_seat_pad[kSeats];
uint16_t g_seat_keys[kSeats];
uint32_t g_mouse_buttons;
int g_pad_probe_cmd;

namespace {

void set_bit16(uint16_t *word, int bit, bool on) {
  if (on) *word = uint16_t(*word | (1u << bit));
  else *word = uint16_t(*word & ~(1u << bit));
}

void set_bit32(uint32_t *word, int bit, bool on) {
  if (on) *word |= 1u << bit;
  else *word &= ~(1u << bit);
}

// Zeroing alone is not enough: a joystick_id of 0 would look like a seated device, and `seat`
// picks the row of the gamepad map.
void clear_seat(GamepadSeat *s, int index) {
  *s = {};
  s->joystick_id = -1;
  s->seat = uint8_t(index);
}

// The d-pad bits of each 45-degree sector, from up clockwise.
constexpr uint8_t kStickSectors[8] = {0x10, 0x90, 0x80, 0xA0, 0x20, 0x60, 0x40, 0x50};

}  // namespace

// The pad words are wiped with the seats, because an emptied seat no longer knows which commands
// to release.
void InputSeatsReset() {
  for (int i = 0; i < kSeats; i++) clear_seat(&g_gamepad[i], i);
  g_pad_buttons = 0;
  std::memset(g_seat_pad, 0, sizeof g_seat_pad);
}

int InputSeatCount() {
  const int n = g_game ? g_game->pad_seats : 0;
  return n < 3 ? 2 : (n > kSeats ? kSeats : n);
}

// The descriptor's seat count limits both the preferred seat and the search, so a preferred seat
// of 5 with a count of 2 falls back to seat 0 or 1.
int InputChooseSeat(int preferred) {
  const int count = InputSeatCount();
  auto usable = [](int i) { return g_config.enable_gamepad[i] && g_gamepad[i].joystick_id == -1; };
  if (preferred >= 0 && preferred < count && usable(preferred)) return preferred;
  for (int i = 0; i < count; i++)
    if (usable(i)) return i;
  return -1;
}

GamepadSeat *InputSeatFor(int32_t joystick_id) {
  // Empty seats hold -1, so a lookup for -1 would otherwise return the first empty seat as if it
  // held a device.
  if (joystick_id < 0) return nullptr;
  for (GamepadSeat &s : g_gamepad)
    if (s.joystick_id == joystick_id) return &s;
  return nullptr;
}

GamepadSeat *InputTakeSeat(int index, int32_t joystick_id, void *raw_joystick) {
  GamepadSeat *s = &g_gamepad[index];
  clear_seat(s, index);
  s->joystick_id = joystick_id;
  s->joystick = raw_joystick;
  s->raw = raw_joystick ? 1 : 0;
  return s;
}

void *InputReleaseSeat(GamepadSeat *seat) {
  // Held buttons are released while the seat still has its `pressed` bits and stored commands.
  // Clearing it first would leave their pad bits or turbo stuck on.
  for (int b = 0; b < kSeatButtons; b++)
    if ((seat->pressed >> b & 1) && seat->press_command[b]) HandleGamepadInput(seat, b, false);
  void *raw = seat->joystick;
  clear_seat(seat, seat->seat);
  return raw;
}

void HandleGamepadInput(GamepadSeat *seat, int button, bool pressed) {
  if (button < 0 || button >= kSeatButtons) return;
  const uint32_t bit = 1u << button;
  // Only changes go on. Trigger axes report a press for every value above the threshold, and this
  // drops the repeats.
  if (((seat->pressed & bit) != 0) == pressed) return;
  // Flipped before the lookup, so the mask handed to the map already contains the new button.
  seat->pressed ^= bit;
  int command;
  if (pressed) {
    command = FindCmdForGamepadButton(seat->seat * kSeatButtons + button, seat->pressed);
    // The command is kept for the release, which must undo what the press did even if other held
    // buttons or the map have changed since.
    seat->press_command[button] = uint16_t(command);
  } else {
    command = seat->press_command[button];
  }
  if (command == kCmdNull) return;
  if (command >= kCmdControls && command < kCmdControlsP2) {
    set_bit32(&g_pad_buttons, kKbdRemap[command - kCmdControls], pressed);
  } else if (command >= kCmdControlsP2 && command < kCmdLoad) {
    set_bit32(&g_pad_buttons, 12 + kKbdRemap[command - kCmdControlsP2], pressed);
  } else if (command >= kCmdControlsP3 && command < kCmdToggleVSync) {
    // Twelve controls per seat, starting at seat 2: index 30 is seat 4, control 6.
    const int index = command - kCmdControlsP3;
    set_bit16(&g_seat_pad[index / 12 + 2], kKbdRemap[index % 12], pressed);
  } else {
    if (pressed) g_pad_probe_cmd = command;
    // Pad bits were handled above, so an open modal takes only the remaining commands, presses and
    // releases alike.
    if (g_overlay_modal) {
      ModalPadCommand(command, pressed);
      return;
    }
    HandleCommand(command, pressed);
  }
}

uint8_t StickPadFor(int x, int y, int deadzone) {
  const float fx = float(x), fy = float(y);
  // Squares are compared to avoid a square root; a stick exactly on the deadzone's edge counts as
  // moved.
  if (fx * fx + fy * fy < float(deadzone) * float(deadzone)) return 0;
  const float g = std::fabs(0.596227f * fx * fy);
  // Approximates the angle without trigonometry: `t` runs from 0 on the x axis to 1 on the y axis.
  // With `q` it gives `p`, the quarter turns clockwise on screen from right, because y grows
  // downward.
  const float t = (fy * fy + g) / (fx * fx + fy * fy + 2 * g + 0.000001f);
  const float q = x < 0 ? 2.0f : (y < 0 ? 4.0f : 0.0f);
  const float p = ((x < 0) == (y < 0)) ? q + t : q - t;
  // A quarter turn is 64 units and a sector 32. The 80 is two sectors, since the table starts at
  // up and not right, plus half a sector to centre each one. Right has p = 0, and 80 >> 5 = 2
  // picks 0x80; up has p = 3, and 272 >> 5 = 8 wraps to 0 and picks 0x10.
  const int sector = ((int(p * 64 + 0.5f) + 80) >> 5) & 7;
  return kStickSectors[sector];
}

void HandleGamepadAxisInput(GamepadSeat *seat, int axis, int value) {
  switch (axis) {
    case 0:
    case 1:
      (axis == 0 ? seat->left_x : seat->left_y) = int16_t(value);
      // An event carries one axis, so the direction is worked out from the stored pair.
      seat->stick_pad = StickPadFor(seat->left_x, seat->left_y, g_config.gamepad_deadzone);
      return;
    case 2: seat->right_x = int16_t(value); return;
    case 3: seat->right_y = int16_t(value); return;
    case 4:
    case 5: {
      const int button = axis == 4 ? 15 : 16;
      // The gap between the thresholds stops a trigger from chattering: 16000 presses, 13000
      // changes nothing, 11999 releases.
      if (value >= kTriggerPress) HandleGamepadInput(seat, button, true);
      else if (value < kTriggerRelease) HandleGamepadInput(seat, button, false);
      return;
    }
    default: return;
  }
}

void HandleInput(uint32_t keycode, uint32_t modifiers, bool pressed) {
  const int command = FindCmdForSdlKey(keycode, modifiers);
  if (command) HandleCommand(command, pressed);
}

bool DiagnosticKey(uint32_t keycode, bool repeat) {
  // Looked up once: whether the diagnostics file sits beside the program.
  static int s_diagnostics = -1;
  if (keycode != 'b') return false;
  // The answer is kept for the whole run, so adding or removing the file after the first B press
  // has no effect until a restart.
  if (s_diagnostics < 0) {
    char path[4096];
    s_diagnostics = kestrune_exe_dir_path("diagnostics/on.txt", path, sizeof path) && platform_file_exists(path);
  }
  if (!s_diagnostics) return false;
  if (!repeat && g_command_hooks.screenshot) g_command_hooks.screenshot();
  return true;
}

void PollLocalControls(const uint8_t *keyboard) {
  uint32_t word = 0;
  for (int player = 0; player < kSeats; player++) {
    const bool on_keyboard = g_config.source[player] == 1;
    // A seat that is not on the keyboard reads as 0, so its keys do not stay held when its source
    // changes.
    const uint16_t bits = on_keyboard ? keybinds_read_player_desktop(keyboard, g_mouse_buttons, player + 1) : 0;
    if (player < 2) word |= uint32_t(bits & 0xFFF) << (12 * player);
    else g_seat_keys[player] = bits;
  }
  g_input_state = word;
}

uint16_t KeyboardPlayerBits(int seat, uint32_t scancode) {
  if (seat < 0 || seat >= kSeats || g_config.source[seat] != 1 || scancode < 1 || scancode >= sc::kCount) return 0;
  // Builds a keyboard with just this key down and runs the normal reader on it, so the answer
  // follows the same bindings as play does.
  uint8_t keyboard[sc::kCount] = {};
  keyboard[scancode] = 1;
  return keybinds_read_player_desktop(keyboard, 0, seat + 1);
}

void PushExtraSeats(uint32_t frame) {
  (void)frame;  // the capture script's words are not part of this build
  const int seats = InputSeatCount();
  const int machine = RtlPlayerCount();
  // The smaller of the two counts wins, but at least 2; the loop starts at seat 2, so a count of 2
  // pushes nothing.
  int count = machine >= seats ? seats : machine;
  if (count < 2) count = 2;
  for (int pad = 2; pad < count && pad < kSeats; pad++) {
    const uint32_t word = g_seat_keys[pad] | g_seat_keymap[pad] | g_gamepad[pad].stick_pad | g_seat_pad[pad];
    RtlSetPadState(pad, word & 0xFFF);
  }
}

uint32_t HostInputWord(const uint8_t *keyboard) {
  // 0xF0 covers player 1's four directions and 0xF0000 the same bits twelve higher for player 2.
  // The cleared stick stays at 0 until its next axis event.
  if (g_input_state & 0xF0) g_gamepad[0].stick_pad = 0;
  if (g_input_state & 0xF0000) g_gamepad[1].stick_pad = 0;
  PollLocalControls(keyboard);
  return g_pad_buttons | g_input_state | g_gamepad[0].stick_pad | uint32_t(g_gamepad[1].stick_pad) << 12 |
         GetActiveControllers();
}

uint32_t GetActiveControllers() {
  uint32_t bits = 0;
  if (g_config.source[0] == 1 || g_gamepad[0].joystick_id != -1) bits |= 1u << 30;
  if (g_config.source[1] == 1 || g_gamepad[1].joystick_id != -1) bits |= 1u << 31;
  return bits;
}

int kestrune_host_seat_gamepad_id(int seat) {
  if (seat < 0 || seat >= kSeats || g_gamepad[seat].raw) return -1;
  return g_gamepad[seat].joystick_id;
}
