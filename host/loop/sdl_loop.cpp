/*
 * Asks SDL for the refresh rate of the window's display and for millisecond sleeps.
 */
#include "host/loop/sdl_loop.h"

#include <SDL.h>

double LoopDisplayRefresh(SDL_Window *window) {
  if (!window) return 60;
  const int index = SDL_GetWindowDisplayIndex(window);
  SDL_DisplayMode mode;
  // SDL reports 0 for an unspecified rate.
  if (index < 0 || SDL_GetCurrentDisplayMode(index, &mode) != 0 || mode.refresh_rate <= 0) return 60;
  return mode.refresh_rate;
}

void LoopSleepMs(int ms) { SDL_Delay(ms > 0 ? Uint32(ms) : 0); }
