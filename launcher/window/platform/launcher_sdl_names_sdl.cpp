/*
 * Checks plain ints against SDL's enum limits before casting them, so an out-of-range keyboard
 * code comes back as an empty string and an out-of-range pad input as null, without SDL being
 * asked.
 */
#include <SDL.h>

#include "launcher/window/platform/launcher_sdl_names.h"

const char *launcher_scancode_name(int scancode) {
  if (scancode <= 0 || scancode >= SDL_NUM_SCANCODES) return "";
  const char *name = SDL_GetScancodeName(SDL_Scancode(scancode));
  return name ? name : "";
}

const char *launcher_pad_button_text(int button) {
  if (button < 0 || button >= SDL_CONTROLLER_BUTTON_MAX) return nullptr;
  return SDL_GameControllerGetStringForButton(SDL_GameControllerButton(button));
}

const char *launcher_pad_axis_text(int axis) {
  if (axis < 0 || axis >= SDL_CONTROLLER_AXIS_MAX) return nullptr;
  return SDL_GameControllerGetStringForAxis(SDL_GameControllerAxis(axis));
}
