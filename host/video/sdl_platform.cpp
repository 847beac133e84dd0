/*
 * Wraps SDL's start-up, window and device queries so that callers deal in plain values and
 * strings. PlatformSdlInit has to succeed before a window is created. A failed audio start does
 * not fail the whole start: its message is kept for PlatformAudioInitError. New windows get the
 * hit-test callback that is defined beside the SDL renderer.
 */
#include "host/video/sdl_platform.h"

#include <SDL.h>

#include <cstdlib>

SDL_HitTestResult HitTestCallback(SDL_Window *window, const SDL_Point *point, void *user);

namespace {
char s_audio_init_error[256];
}  // namespace

const char *PlatformAudioInitError() { return s_audio_init_error[0] ? s_audio_init_error : nullptr; }

bool PlatformSdlInit(bool video_only) {
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  // Tells SDL that the program has its own main; on platforms where SDL expects to wrap main,
  // SDL_Init fails without this.
  SDL_SetMainReady();
  if (video_only) return SDL_Init(SDL_INIT_VIDEO) == 0;
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) return false;
  // Sound is optional: an audio driver that cannot start (no sound server,
  // no device) leaves the device open to fail later, and the run goes on
  // silent instead of ending before a window opens.
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) SDL_strlcpy(s_audio_init_error, SDL_GetError(), sizeof s_audio_init_error);
  return true;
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

// Looks at the environment alone, so it can be asked before SDL is up. A variable that is set but
// empty counts as unset.
bool PlatformDisplayAvailable() {
  const char *driver = getenv("SDL_VIDEODRIVER");
  if (driver && *driver) return true;
  const char *x11 = getenv("DISPLAY"), *wayland = getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

bool PlatformDisplayUsableSize(int *width, int *height) {
  SDL_Rect r;
  if (!SDL_WasInit(SDL_INIT_VIDEO) || SDL_GetDisplayUsableBounds(0, &r) != 0 || r.w <= 0 || r.h <= 0) return false;
  *width = r.w;
  *height = r.h;
  return true;
}

SDL_Window *PlatformCreateWindow(const char *title, int width, int height, uint32_t flags) {
  SDL_Window *w =
      SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, Uint32(flags));
  // SDL asks this callback what a point in the window is for; without it a borderless window would
  // have no area to drag or resize by.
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
