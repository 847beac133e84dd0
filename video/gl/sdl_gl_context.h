// The window system's side of the OpenGL presenter: context attributes, the
// context itself, swapping, sizes and the facts logged at start-up. Every
// SDL call of the OpenGL path is in sdl_gl_context.cpp.
#pragma once
#include <cstdint>

struct SDL_Window;

// Attributes for the next context: ES 3.0, or a core profile of the version.
void SdlGlRequest(bool gles, int major, int minor);
// A context on `window`, made current; null when none could be created.
void *SdlGlCreateContext(SDL_Window *window);
void SdlGlDeleteContext(void *context);
void SdlGlMakeCurrent(SDL_Window *window, void *context);
// Sets the swap interval; false when the driver refused it.
bool SdlGlSetSwapInterval(int interval);
bool SdlGlSwapIntervalQuery();
void *SdlGlProcAddress(const char *name);
void SdlGlDrawableSize(SDL_Window *window, int *width, int *height);
void SdlGlSwap(SDL_Window *window);
const char *SdlGlError();

struct SdlGlWindowFacts {
  const char *display_name;  // null when unknown
  int mode_w, mode_h;
  double refresh_hz;
  unsigned long long flags;
  bool visible, minimized, focused;
};
SdlGlWindowFacts SdlGlDescribeWindow(SDL_Window *window);

// High-resolution counter in seconds.
double SdlGlNowSeconds();
// The executable's folder with its trailing separator; null when unknown.
// The caller frees it with free().
char *SdlGlBasePath();
