// The frozen-game loops' host on SDL: the menus' event pump, the overlay
// screen's pump with mouse and fingers, the pad word, the clock and the
// window sizes. Every SDL call of the loops is here.
#include <SDL.h>

#include "host/audio/audio_device.h"
#include "host/audio/sdl_audio.h"
#include "host/input/input_devices.h"
#include "host/input/sdl_input.h"
#include "host/modal/modal.h"
#include "host/modal/overlay_screen.h"
#include "host/modal/sdl_modal.h"
#include "host/video/sdl_renderer.h"

namespace {

SDL_Window *s_window;
// Player 1's buttons whose key went down during this pass's pump. A tap
// quicker than one pass (8 ms) is down and up again before the keyboard
// state is read; the menus still see it as a press for one pass.
uint32_t s_tapped;

void pump(bool *running, ModalKeyFn key_down) {
  SDL_Event e;
  s_tapped = 0;
  while (SDL_PollEvent(&e)) {
    if (HandleDeviceEvent(&e)) continue;
    switch (e.type) {
      case SDL_QUIT: *running = false; break;
      case SDL_KEYDOWN:
        if (!e.key.repeat) s_tapped |= KeyboardPlayerBits(0, uint32_t(e.key.keysym.scancode));
        if (key_down) key_down(uint32_t(e.key.keysym.sym), e.key.repeat != 0);
        break;
      // A key let go releases its command's pad bit (and turbo).
      case SDL_KEYUP: HandleInput(uint32_t(e.key.keysym.sym), e.key.keysym.mod, false); break;
      default: break;
    }
  }
  PollLocalControls(HostKeyboardState());
}

void pump_overlay(bool *running) {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (HandleDeviceEvent(&e)) continue;
    switch (e.type) {
      case SDL_QUIT: *running = false; break;
      case SDL_KEYDOWN: OverlayKeyDown(uint32_t(e.key.keysym.sym), e.key.repeat != 0); break;
      case SDL_KEYUP: HandleInput(uint32_t(e.key.keysym.sym), e.key.keysym.mod, false); break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (e.button.which != SDL_TOUCH_MOUSEID)
          OverlayMouseButton(float(e.button.x), float(e.button.y), e.type == SDL_MOUSEBUTTONDOWN);
        break;
      case SDL_MOUSEMOTION:
        if (e.motion.which != SDL_TOUCH_MOUSEID) OverlayMouseMotion(float(e.motion.x), float(e.motion.y));
        break;
      case SDL_FINGERDOWN:
      case SDL_FINGERUP:
      case SDL_FINGERMOTION: OverlayFinger(e.tfinger.x, e.tfinger.y, e.type == SDL_FINGERUP); break;
      default: break;
    }
  }
}

uint32_t pad_word() {
  return (HostInputWord(HostKeyboardState()) & 0xFFF) | g_gamepad[0].stick_pad | s_tapped;
}
uint32_t raw_buttons() { return g_gamepad[0].pressed; }
uint32_t key_modifiers() { return uint32_t(SDL_GetModState()); }
uint32_t now_ms() { return SDL_GetTicks(); }
void sleep_ms(int ms) { SDL_Delay(uint32_t(ms)); }
void pause_audio(bool paused) { SetAudioPaused(paused); }
void reset_audio() { ResetAudioTimeline(); }

bool output_size(int *w, int *h) { return g_renderer_funcs.GetOutputSize && g_renderer_funcs.GetOutputSize(w, h); }
void window_size(int *w, int *h) {
  *w = *h = 0;
  if (s_window) SDL_GetWindowSize(s_window, w, h);
}
void right_stick(int *x, int *y) {
  *x = g_gamepad[0].right_x;
  *y = g_gamepad[0].right_y;
}

}  // namespace

void ModalInstallSdlHost(SDL_Window *window, bool headless) {
  s_window = window;
  ModalHost h{};
  h.pump = pump;
  h.pump_overlay = pump_overlay;
  h.pad_word = pad_word;
  h.raw_buttons = raw_buttons;
  h.key_modifiers = key_modifiers;
  h.now_ms = now_ms;
  h.sleep_ms = sleep_ms;
  h.pause_audio = pause_audio;
  h.reset_audio = reset_audio;
  h.headless = headless;
  ModalSetHost(&h);
  const OverlayWindow w{output_size, window_size, right_stick};
  OverlaySetWindow(&w);
}
