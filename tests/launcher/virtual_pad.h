// SDL2 virtual joysticks as the launcher's tests drive them.
#pragma once
#include <SDL.h>

#include <cstdint>

// Sets a virtual pad's axis so that the game-controller reading is `value`.
// SDL's mapping of a virtual pad reads the triggers across the whole
// joystick range (-32,768 reads as released), so the joystick value that
// gives a trigger reading is searched for; the sticks pass through as they
// are.
inline void virtual_pad_set_axis(SDL_GameController *pad, SDL_Joystick *joy, int axis, int value) {
  const auto reads = [&](int raw) {
    SDL_JoystickSetVirtualAxis(joy, axis, int16_t(raw));
    SDL_GameControllerUpdate();
    return int(SDL_GameControllerGetAxis(pad, SDL_GameControllerAxis(axis)));
  };
  if (axis != SDL_CONTROLLER_AXIS_TRIGGERLEFT && axis != SDL_CONTROLLER_AXIS_TRIGGERRIGHT) {
    reads(value);
    return;
  }
  int lo = -32768, hi = 32767;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (reads(mid) < value)
      lo = mid + 1;
    else
      hi = mid;
  }
  reads(lo);
}
