// The in-game launcher's window steps on SDL.
#include <SDL.h>

#include "host/ingame/ingame_launcher.h"
#include "host/ingame/sdl_ingame.h"
#include "host/video/sdl_renderer.h"

namespace {

SDL_Window *s_window;
int s_cursor = SDL_ENABLE;

void hide() {
  s_cursor = SDL_ShowCursor(SDL_QUERY);
  if (s_window) SDL_HideWindow(s_window);
}

// A close of the game window queued while the launcher ran is taken out
// before the quit events are dropped.
bool restore() {
  bool closed = false;
  if (s_window) {
    SDL_ShowWindow(s_window);
    SDL_RaiseWindow(s_window);
    const uint32_t id = SDL_GetWindowID(s_window);
    SDL_PumpEvents();
    SDL_Event events[64];
    const int n = SDL_PeepEvents(events, 64, SDL_GETEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
    for (int i = 0; i < n; i++) {
      if (events[i].window.event == SDL_WINDOWEVENT_CLOSE && events[i].window.windowID == id)
        closed = true;
      else
        SDL_PushEvent(&events[i]);  // the others stay for the main loop
    }
  }
  SDL_FlushEvent(SDL_QUIT);
  SDL_ShowCursor(s_cursor);
  if (g_renderer_funcs.Reconfigure) g_renderer_funcs.Reconfigure();
  return closed;
}

// The game's SDL must outlive the launcher's window.
void preserve_sdl(bool preserve) { zazuro_launcher_set_preserve_sdl(preserve ? 1 : 0); }

}  // namespace

void InGameLauncherInstallSdl(SDL_Window *window, const char *(*current_rom)(), const char *(*mod_state_path)()) {
  s_window = window;
  const InGameLauncherOps ops{nullptr, preserve_sdl, hide, restore, current_rom, mod_state_path};
  InGameLauncherSetOps(&ops);
}
