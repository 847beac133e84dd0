/*
 * Connects SDL devices and events to the seats and handlers of the input code. Devices are opened
 * by SDL's device index but seated by instance id, which is what their later events carry. A
 * device with an SDL mapping is used as a game controller and any other as a raw joystick, and a
 * seat's `raw` flag keeps the two event streams apart. HostPumpEvents offers each event to
 * HandleDeviceEvent first, then deals with quit and keys, and passes on what is left.
 */
#include "host/input/sdl_input.h"

#include <SDL.h>

#include <cstdio>

#include "host/config/config.h"
#include "host/input/input_devices.h"

namespace {

const char *name_or_null(const char *name) { return name ? name : "(null)"; }

void release_device(GamepadSeat *seat) {
  // Copied first, because releasing the seat resets its id to -1 and the controller lookup below
  // needs it.
  const SDL_JoystickID id = seat->joystick_id;
  // Only raw joysticks leave their handle in the seat; a game controller is found again through
  // its id.
  if (void *raw = InputReleaseSeat(seat)) {
    SDL_JoystickClose(static_cast<SDL_Joystick *>(raw));
  } else if (SDL_GameController *pad = SDL_GameControllerFromInstanceID(id)) {
    SDL_GameControllerClose(pad);
  }
}

}  // namespace

void OpenAllGamepads() {
  const int n = SDL_NumJoysticks();
  std::printf("[Gamepad] SDL reports %d joystick(s). enable_gamepad=[%d,%d,%d,%d,%d]\n", n,
              g_config.enable_gamepad[0], g_config.enable_gamepad[1], g_config.enable_gamepad[2],
              g_config.enable_gamepad[3], g_config.enable_gamepad[4]);
  if (n <= 0) {
    std::printf("[Gamepad] No joysticks detected. On Windows, plug controller in BEFORE launching, or check that "
                "XInput drivers are installed.\n");
    return;
  }
  for (int i = 0; i < n; i++) {
    std::printf("[Gamepad]   #%d name=%s is_game_controller=%d\n", i, name_or_null(SDL_JoystickNameForIndex(i)),
                SDL_IsGameController(i) ? 1 : 0);
    OpenOneGamepad(i);
  }
}

void OpenOneGamepad(int device_index) {
  if (!SDL_IsGameController(device_index)) return OpenOneJoystick(device_index);
  SDL_GameController *pad = SDL_GameControllerOpen(device_index);
  if (!pad) {
    std::printf("Could not open gamepad %d: %s\n", device_index, SDL_GetError());
    return;
  }
  const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
  // The same device can arrive twice, from the start-up scan and from its added event. SDL counts
  // opens, so closing here drops only the extra one.
  if (InputSeatFor(id)) {
    SDL_GameControllerClose(pad);  // already seated: this was a second handle
    return;
  }
  // SDL gives -1 when the pad has no player index, which makes the choice fall to the first usable
  // seat. If none is free the message says player 0.
  const int seat = InputChooseSeat(SDL_GameControllerGetPlayerIndex(pad));
  std::printf("Found controller '%s' assigning to player %d\n", name_or_null(SDL_GameControllerName(pad)), seat + 1);
  // A gamepad without a seat stays open, unused, until it is removed.
  if (seat >= 0) InputTakeSeat(seat, id, nullptr);
}

void OpenOneJoystick(int device_index) {
  SDL_Joystick *joy = SDL_JoystickOpen(device_index);
  if (!joy) {
    std::printf("Could not open raw joystick %d: %s\n", device_index, SDL_GetError());
    return;
  }
  const SDL_JoystickID id = SDL_JoystickInstanceID(joy);
  // A device that is already seated and a lack of free seats both give -1, and both close the
  // handle just opened.
  const int seat = InputSeatFor(id) ? -1 : InputChooseSeat(-1);
  if (seat < 0) {
    SDL_JoystickClose(joy);
    return;
  }
  InputTakeSeat(seat, id, joy);
  std::printf("Found unmapped raw joystick '%s' assigning to player %d\n", name_or_null(SDL_JoystickName(joy)),
              seat + 1);
}

bool HandleDeviceEvent(const SDL_Event *e) {
  if (e->type == SDL_MOUSEBUTTONDOWN || e->type == SDL_MOUSEBUTTONUP) {
    // Buttons 1 to 5 become bits 0 to 4, so the right button, 3, sets mask 4. Other buttons give
    // an empty mask and change nothing. The event still returns false below, so the pump's `other`
    // sees it too.
    const uint32_t bit = e->button.button >= 1 && e->button.button <= 5 ? 1u << (e->button.button - 1) : 0;
    if (e->type == SDL_MOUSEBUTTONDOWN) g_mouse_buttons |= bit;
    else g_mouse_buttons &= ~bit;
  }
  switch (e->type) {
    case SDL_CONTROLLERDEVICEADDED:
      // For added events `which` is a device index; for removed events it is an instance id.
      OpenOneGamepad(e->cdevice.which);
      return true;
    case SDL_JOYDEVICEADDED:
      // A mapped gamepad also sends its gamepad event, which seats it.
      if (!SDL_IsGameController(e->jdevice.which)) OpenOneJoystick(e->jdevice.which);
      return true;
    case SDL_CONTROLLERDEVICEREMOVED:
      if (GamepadSeat *s = InputSeatFor(e->cdevice.which)) release_device(s);
      return true;
    case SDL_JOYDEVICEREMOVED:
      // A mapped gamepad sends this event as well, and its seat is left to the controller event
      // above.
      if (GamepadSeat *s = InputSeatFor(e->jdevice.which); s && s->raw) release_device(s);
      return true;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      // Buttons from 15 up are dropped because 15 and 16 stand for the triggers in the seat's
      // button numbering.
      if (GamepadSeat *s = InputSeatFor(e->cbutton.which); s && e->cbutton.button < 15)
        HandleGamepadInput(s, e->cbutton.button, e->type == SDL_CONTROLLERBUTTONDOWN);
      return true;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
      // Without the `raw` test a mapped gamepad would be handled twice, the second time with its
      // unmapped button numbers.
      if (GamepadSeat *s = InputSeatFor(e->jbutton.which); s && s->raw && e->jbutton.button < 15)
        HandleGamepadInput(s, e->jbutton.button, e->type == SDL_JOYBUTTONDOWN);
      return true;
    case SDL_CONTROLLERAXISMOTION:
      if (GamepadSeat *s = InputSeatFor(e->caxis.which)) HandleGamepadAxisInput(s, e->caxis.axis, e->caxis.value);
      return true;
    case SDL_JOYAXISMOTION:
      if (GamepadSeat *s = InputSeatFor(e->jaxis.which); s && s->raw)
        HandleGamepadAxisInput(s, e->jaxis.axis, e->jaxis.value);
      return true;
    default:
      return false;
  }
}

bool HostPumpEvents(HostEventFn other, void *user) {
  SDL_Event e;
  bool quit = false;
  while (SDL_PollEvent(&e)) {
    if (HandleDeviceEvent(&e)) continue;
    switch (e.type) {
      // Quit is only noted, so the events queued behind it are still handled.
      case SDL_QUIT: quit = true; break;
      case SDL_KEYDOWN:
        // Only the key down can be taken by the diagnostics; the matching key up still goes to
        // HandleInput.
        if (!DiagnosticKey(uint32_t(e.key.keysym.sym), e.key.repeat != 0))
          HandleInput(uint32_t(e.key.keysym.sym), e.key.keysym.mod, true);
        break;
      case SDL_KEYUP: HandleInput(uint32_t(e.key.keysym.sym), e.key.keysym.mod, false); break;
      default:
        if (other) other(&e, user);
        break;
    }
  }
  return quit;
}

const uint8_t *HostKeyboardState() { return SDL_GetKeyboardState(nullptr); }

bool HostReadPlayerOneController(uint32_t *buttons, int axes[6]) {
  *buttons = 0;
  for (int i = 0; i < 6; i++) axes[i] = 0;
  const GamepadSeat &seat = g_gamepad[0];
  if (seat.joystick_id == -1) return false;
  // An explicit source for player 1 must be 2, the gamepad; without one, the enable flag decides.
  if (ConfigHasPlayerSource(0) ? g_config.source[0] != 2 : !g_config.enable_gamepad[0]) return false;
  if (seat.raw) {
    SDL_Joystick *joy = static_cast<SDL_Joystick *>(seat.joystick);
    const int count = SDL_JoystickNumButtons(joy);
    for (int b = 0; b < count && b < 15; b++)
      if (SDL_JoystickGetButton(joy, b)) *buttons |= 1u << b;
    const int n = SDL_JoystickNumAxes(joy);
    for (int a = 0; a < n && a < 6; a++) axes[a] = SDL_JoystickGetAxis(joy, a);
    return true;
  }
  SDL_GameController *pad = SDL_GameControllerFromInstanceID(seat.joystick_id);
  if (!pad) return false;
  // Both limits apply, so the loop never asks for a button beyond those this SDL defines.
  for (int b = 0; b < 26 && b < SDL_CONTROLLER_BUTTON_MAX; b++)
    if (SDL_GameControllerGetButton(pad, SDL_GameControllerButton(b))) *buttons |= 1u << b;
  for (int a = 0; a < 6; a++) axes[a] = SDL_GameControllerGetAxis(pad, SDL_GameControllerAxis(a));
  return true;
}
