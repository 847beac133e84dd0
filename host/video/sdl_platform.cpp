#include "host/video/sdl_platform.h"

#include <SDL.h>

#include <cstdlib>

SDL_HitTestResult HitTestCallback(SDL_Window *window, const SDL_Point *point, void *user);

bool PlatformSdlInit(bool video_only) {
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  SDL_SetMainReady();
  const Uint32 what = video_only ? SDL_INIT_VIDEO : SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER;
  return SDL_Init(what) == 0;
}

void PlatformSdlQuit() { SDL_Quit(); }

const char *PlatformSdlError() { return SDL_GetError(); }

const char *PlatformVideoDriver() {
  const char *d = SDL_GetCurrentVideoDriver();
  return d ? d : "(none)";
}

const char *PlatformAudioDriver() {
  const char *d = SDL_GetCurrentAudioDriver();
  return d ? d : "(none)";
}

bool PlatformDisplayAvailable() {
  const char *driver = getenv("SDL_VIDEODRIVER");
  if (driver && *driver) return true;
  const char *x11 = getenv("DISPLAY"), *wayland = getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

SDL_Window *PlatformCreateWindow(const char *title, int width, int height, uint32_t flags) {
  SDL_Window *w =
      SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, Uint32(flags));
  if (w) SDL_SetWindowHitTest(w, HitTestCallback, nullptr);
  return w;
}

void PlatformDestroyWindow(SDL_Window *window) {
  if (window) SDL_DestroyWindow(window);
}

void PlatformWindowSize(SDL_Window *window, int *width, int *height) { SDL_GetWindowSize(window, width, height); }

int PlatformAudioDeviceCount() { return SDL_GetNumAudioDevices(0); }

const char *PlatformAudioDeviceName(int index) {
  const char *n = SDL_GetAudioDeviceName(index, 0);
  return n ? n : "(unnamed)";
}
