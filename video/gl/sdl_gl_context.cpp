/*
 * Passes the presenter's context, swap and window requests on to SDL, carrying the context as a
 * plain void pointer so callers need no SDL types. SdlGlRequest only stores attributes that SDL
 * applies later, so it must run before the window and context are created. A failed context or
 * swap interval comes back as null or false, with SDL's text in SdlGlError.
 */
#include "video/gl/sdl_gl_context.h"

#include <SDL.h>

void SdlGlRequest(bool gles, int major, int minor) {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, gles ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, major);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, minor);
}

void *SdlGlCreateContext(SDL_Window *window) {
  SDL_GLContext c = SDL_GL_CreateContext(window);
  if (c) SDL_GL_MakeCurrent(window, c);
  return c;
}

void SdlGlDeleteContext(void *context) {
  if (context) SDL_GL_DeleteContext(context);
}

void SdlGlMakeCurrent(SDL_Window *window, void *context) {
  // Skips null handles, because SDL takes a null context as a request to release the current one.
  if (window && context) SDL_GL_MakeCurrent(window, context);
}

bool SdlGlSetSwapInterval(int interval) { return SDL_GL_SetSwapInterval(interval) == 0; }

bool SdlGlSwapIntervalQuery() {
  // SDL reports -1 both for adaptive sync and when the query is unsupported;
  // only the error text tells them apart.
  SDL_ClearError();
  // The error was cleared just above so that an older failure can't be mistaken for this query's.
  const int v = SDL_GL_GetSwapInterval();
  return v >= 0 || SDL_GetError()[0] == 0;
}

void *SdlGlProcAddress(const char *name) { return SDL_GL_GetProcAddress(name); }

void SdlGlDrawableSize(SDL_Window *window, int *width, int *height) {
  SDL_GL_GetDrawableSize(window, width, height);
}

void SdlGlSwap(SDL_Window *window) { SDL_GL_SwapWindow(window); }

const char *SdlGlError() { return SDL_GetError(); }

SdlGlWindowFacts SdlGlDescribeWindow(SDL_Window *window) {
  SdlGlWindowFacts f = {};
  const int display = SDL_GetWindowDisplayIndex(window);
  // Without a display the name stays null and the mode zero, from the initialiser above.
  if (display >= 0) {
    f.display_name = SDL_GetDisplayName(display);
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(display, &mode) == 0) {
      f.mode_w = mode.w;
      f.mode_h = mode.h;
      f.refresh_hz = mode.refresh_rate;
    }
  }
  const Uint32 flags = SDL_GetWindowFlags(window);
  f.flags = flags;
  f.visible = !(flags & SDL_WINDOW_HIDDEN);
  f.minimized = (flags & SDL_WINDOW_MINIMIZED) != 0;
  f.focused = (flags & SDL_WINDOW_INPUT_FOCUS) != 0;
  return f;
}

double SdlGlNowSeconds() { return double(SDL_GetPerformanceCounter()) / double(SDL_GetPerformanceFrequency()); }

char *SdlGlBasePath() { return SDL_GetBasePath(); }
