/*
 * Shows SDL's warning box without a parent window; null strings become empty.
 */
#include <SDL.h>

#include "launcher/window/platform/launcher_pickers.h"

void launcher_pickers_sdl_message_box(const char *title, const char *text) {
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, title ? title : "", text ? text : "", nullptr);
}
