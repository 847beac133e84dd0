// The self-test pad through SDL's virtual joysticks.
#include <SDL.h>

#include "host/selftest/pad_selftest.h"

// Attaches a virtual game controller with six axes and fifteen buttons, opens it and returns the
// SDL_Joystick as an opaque pointer, or null if either step fails; the two setters cast that
// pointer back and ignore null.
void *SelftestPadOpen(const char *name, int player) {
  SDL_VirtualJoystickDesc desc;
  SDL_zero(desc);
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = 6;
  desc.nbuttons = 15;
  desc.name = name;
  const int index = SDL_JoystickAttachVirtualEx(&desc);
  if (index < 0) return nullptr;
  SDL_Joystick *joy = SDL_JoystickOpen(index);
  if (joy) SDL_JoystickSetPlayerIndex(joy, player);
  return joy;
}

void SelftestPadButton(void *pad, int button, bool down) {
  if (pad) SDL_JoystickSetVirtualButton(static_cast<SDL_Joystick *>(pad), button, down ? SDL_PRESSED : SDL_RELEASED);
}

void SelftestPadAxis(void *pad, int axis, int value) {
  // The cast keeps 16 bits, so value must lie in -32768..32767.
  if (pad) SDL_JoystickSetVirtualAxis(static_cast<SDL_Joystick *>(pad), axis, int16_t(value));
}
