// A virtual SDL gamepad with every standard button and axis, as a player
// would plug one in; returns SDL's device index, or -1.
#pragma once
#include <SDL.h>

namespace testsupport {

inline int attach_virtual_gamepad(const char *name) {
  SDL_VirtualJoystickDesc desc;
  SDL_zero(desc);
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = SDL_CONTROLLER_AXIS_MAX;
  desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  desc.name = name;
  return SDL_JoystickAttachVirtualEx(&desc);
}

}  // namespace testsupport
