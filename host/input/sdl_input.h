// SDL's side of the input devices: seating gamepads and joysticks as SDL
// reports them, their events, and the pump that turns pending SDL events
// into pad bits and commands.
#pragma once
#include <cstdint>

union SDL_Event;

// Seats every joystick present; logs what SDL reports.
void OpenAllGamepads();
// Seat one device by SDL's device index.
void OpenOneGamepad(int device_index);
void OpenOneJoystick(int device_index);
// Joystick and gamepad events (axis, buttons, added, removed): handled and
// true; every other event false. Mouse buttons are tracked on the way.
bool HandleDeviceEvent(const SDL_Event *event);

// Drains SDL's pending events. Device events and keys are handled here (a
// key down goes to DiagnosticKey, then HandleInput; a key up to
// HandleInput); every other event is handed to `other` when given. True
// when a quit event was among them.
using HostEventFn = void (*)(const SDL_Event *event, void *user);
bool HostPumpEvents(HostEventFn other, void *user);
// SDL's keyboard state by scancode, for PollLocalControls.
const uint8_t *HostKeyboardState();
// Player 1's controller as the state-menu pad binding reads it: a raw
// joystick's buttons (15 bits) and first six axes, or a gamepad's buttons
// 0-25 and six axes. False (all zero) when player 1 has no controller or is
// not played on one.
bool HostReadPlayerOneController(uint32_t *buttons, int axes[6]);
