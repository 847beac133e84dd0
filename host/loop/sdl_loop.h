// The loop's few SDL needs: the display's refresh rate and a millisecond
// sleep.
#pragma once

struct SDL_Window;

// The refresh rate of the window's display mode; 60 without a window or mode.
double LoopDisplayRefresh(SDL_Window *window);
void LoopSleepMs(int ms);
