#include "host/video/sdl_platform.h"

#include <SDL.h>

#include <cstdlib>

#include "host/config/keymap.h"

namespace {

struct AudioFeed {
  PlatformAudioFill fill;
  void *user;
};
AudioFeed g_audio_feed;
PlatformCommandHook g_command_hook;

void AudioThunk(void *user, Uint8 *stream, int len) {
  const AudioFeed *feed = static_cast<const AudioFeed *>(user);
  feed->fill(feed->user, reinterpret_cast<int16_t *>(stream), len);
}

}  // namespace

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

void PlatformSetCommandHook(PlatformCommandHook hook) { g_command_hook = hook; }

bool PlatformPumpEvents() {
  SDL_Event e;
  bool running = true;
  while (SDL_PollEvent(&e)) {
    if (e.type == SDL_QUIT) running = false;
    if (e.type == SDL_KEYDOWN && !e.key.repeat && g_command_hook) {
      // The key map's codes are SDL's own key and modifier numbers.
      if (const int command = FindCmdForSdlKey(uint32_t(e.key.keysym.sym), e.key.keysym.mod))
        g_command_hook(command);
    }
  }
  return running;
}

int PlatformAudioDeviceCount() { return SDL_GetNumAudioDevices(0); }

const char *PlatformAudioDeviceName(int index) {
  const char *n = SDL_GetAudioDeviceName(index, 0);
  return n ? n : "(unnamed)";
}

uint32_t PlatformOpenAudio(int freq, PlatformAudioFill fill, void *user, int *actual_freq, int *actual_channels) {
  g_audio_feed = {fill, user};
  SDL_AudioSpec want = {}, have = {};
  want.freq = freq;
  want.format = AUDIO_S16LSB;
  want.channels = 2;
  want.samples = 1024;
  want.callback = AudioThunk;
  want.userdata = &g_audio_feed;
  // The resampler follows the device's rate; the sample format and the
  // channel count stay as asked.
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (id == 0) return 0;
  *actual_freq = have.freq;
  *actual_channels = have.channels;
  return id;
}

void PlatformPauseAudio(uint32_t device, bool paused) {
  if (device) SDL_PauseAudioDevice(device, paused ? 1 : 0);
}

void PlatformCloseAudio(uint32_t device) {
  if (device) SDL_CloseAudioDevice(device);
}
