#include <SDL.h>

#include <string>

#include "launcher/window/platform/launcher_base_path.h"

const char *launcher_base_path() {
  // SDL allocates a fresh copy on every call; the folder does not move.
  static const std::string path = [] {
    char *p = SDL_GetBasePath();
    std::string s = p ? p : "";
    SDL_free(p);
    return s;
  }();
  return path.c_str();
}
