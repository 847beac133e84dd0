// Player seats for gamepads and raw joysticks, button edges through the
// gamepad map, the left stick as a d-pad, triggers as buttons, the keyboard
// players of "keybinds.ini", players 3 to 8 for the machine and the
// presence bits of the input word. SDL's side is sdl_input.cpp.
#pragma once
#include <cstdint>

constexpr int kSeats = 8;
constexpr int kSeatButtons = 17;  // SDL's 15 gamepad buttons and the two triggers
constexpr int kTriggerPress = 16000, kTriggerRelease = 12000;

struct GamepadSeat {
  uint32_t pressed;  // bit per button 0-16
  int32_t joystick_id;  // -1: empty
  void *joystick;       // the opened raw joystick; null for mapped gamepads
  uint8_t raw;
  uint8_t seat;
  uint8_t stick_pad;  // Up 0x10, Down 0x20, Left 0x40, Right 0x80
  uint16_t press_command[kSeatButtons];
  int16_t left_x, left_y, right_x, right_y;
};

extern GamepadSeat g_gamepad[kSeats];
// Gamepad pad bits of players 1 and 2 (input-word layout).
extern uint32_t g_pad_buttons;
// Gamepad and keyboard ("keybinds.ini") pad bits of seats 3-8, by seat.
extern uint16_t g_seat_pad[kSeats];
extern uint16_t g_seat_keys[kSeats];
extern uint32_t g_mouse_buttons;
// The host command that the last pad press triggered (0 for none); read by
// the pad probe.
extern int g_pad_probe_cmd;

// Marks every seat empty (start-up).
void InputSeatsReset();
// Seats a gamepad may take: the descriptor's count, 2 below 3, at most 8.
int InputSeatCount();
// The seat a new device takes: `preferred` when it is below the seat count,
// enabled and empty, else the first enabled empty seat; -1 when none is.
int InputChooseSeat(int preferred);
// The seat holding `joystick_id`, or null.
GamepadSeat *InputSeatFor(int32_t joystick_id);
// Clears seat `index` and gives it the device.
GamepadSeat *InputTakeSeat(int index, int32_t joystick_id, void *raw_joystick);
// Releases every held button's command and empties the seat; returns the
// raw joystick it held (for the caller to close), or null.
void *InputReleaseSeat(GamepadSeat *seat);

void HandleGamepadInput(GamepadSeat *seat, int button, bool pressed);
void HandleGamepadAxisInput(GamepadSeat *seat, int axis, int value);
// Left-stick d-pad bits for a stick position (SDL's y grows downward).
uint8_t StickPadFor(int x, int y, int deadzone);

// A key event: the key map's command for the key and modifiers, if any.
void HandleInput(uint32_t keycode, uint32_t modifiers, bool pressed);
// The B key with "diagnostics/on.txt" beside the program: a screenshot per
// press (not per repeat); true when it took the key.
bool DiagnosticKey(uint32_t keycode, bool repeat);
// Keyboard players from "keybinds.ini"; `keyboard` is indexed by scancode.
void PollLocalControls(const uint8_t *keyboard);
// The buttons of a keyboard seat (0-7) that one key alone holds, 0 when the
// seat is not on the keyboard.
uint16_t KeyboardPlayerBits(int seat, uint32_t scancode);
// Players 3-8 to the machine for frame `frame`.
void PushExtraSeats(uint32_t frame);
// The word of players 1 and 2 for the next frame from every local source:
// the keyboard players polled from `keyboard`, the key map's and the
// gamepads' pad bits, the first two seats' sticks and the presence bits. A
// keyboard direction of a player wins over that player's stick.
uint32_t HostInputWord(const uint8_t *keyboard);
// Bits 30 and 31 of the input word: players 1 and 2 have an input source.
uint32_t GetActiveControllers();
// The SDL joystick id on seat 0-7; -1 for other seats, empty seats and raw
// joysticks.
int kestrune_host_seat_gamepad_id(int seat);
