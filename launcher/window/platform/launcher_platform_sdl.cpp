// The launcher window through SDL2: start-up, fitting and placing the
// window on the usable screen, its metrics, icon, buffer swap and close.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/entry/launcher_entry.h"
#include "launcher/window/platform/launcher_fit.h"
#include "launcher/window/platform/launcher_platform.h"
#include "launcher/zazuro_launcher.h"

namespace {

// Cleared by a launcher opened from inside the game, which still needs SDL.
int s_quit_sdl = 1;

// LNG_FORCE_USABLE_BOUNDS stands in for the screen, at the origin.
bool forced_area(LauncherArea *area) {
  // `area` is written only when the variable parses; if it is unset, empty or malformed, the
  // caller goes on to ask SDL.
  const char *env = std::getenv("LNG_FORCE_USABLE_BOUNDS");
  int w = 0, h = 0;
  if (!env || !*env || !launcher_parse_bounds(env, &w, &h)) return false;
  *area = {0, 0, w, h};
  return true;
}

// The forced area wins over every display. On false `area` keeps what the caller put in it.
bool usable_area(int display, LauncherArea *area) {
  if (forced_area(area)) return true;
  SDL_Rect r;
  if (SDL_GetDisplayUsableBounds(display, &r) != 0) return false;
  *area = {r.x, r.y, r.w, r.h};
  return true;
}

// Only a flag of exactly 1 shuts SDL down; any other value leaves it running.
void quit_sdl_if_owned() {
  if (s_quit_sdl == 1) SDL_Quit();
}

// Size and place the new window by its requested logical size.
void place_window(LauncherPlatformWindow *win, LauncherSize size) {
  // `size` is in logical points while SDL sizes the window in its own units, so the density
  // converts between them; 1 stands in for an unset density.
  const float d = win->input_density > 0.0f ? win->input_density : 1.0f;
  LauncherArea area{};
  const int display = SDL_GetWindowDisplayIndex(win->window);
  if (!usable_area(display < 0 ? 0 : display, &area)) {
    // With no known screen area there is nothing to fit into. The window was created at the
    // logical size, which is already right at density 1; at 1.5 a 1280x720 request has to grow to
    // 1920x1080 and be centred again.
    if (d != 1.0f) {
      SDL_SetWindowSize(win->window, int(size.width * d), int(size.height * d));
      SDL_SetWindowPosition(win->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
    return;
  }
  LauncherBorders borders{};
  // SDL may not know the borders, for example before the window manager has framed the window;
  // they then count as zero.
  if (SDL_GetWindowBordersSize(win->window, &borders.top, &borders.left, &borders.bottom, &borders.right) != 0)
    borders = {};
  const LauncherPlacement place = launcher_place_window(size.width, size.height, d, area, borders);
  SDL_SetWindowSize(win->window, place.width, place.height);
  SDL_SetWindowPosition(win->window, place.x, place.y);
  if (place.maximise) SDL_MaximizeWindow(win->window);
}

}  // namespace

void launcher_platform_set_quit_sdl(int flag) { s_quit_sdl = flag; }

// Inverts the flag: a nonzero `preserve` stores 0 and keeps SDL running, while 0 stores 1.
void zazuro_launcher_set_preserve_sdl(int preserve) { launcher_platform_set_quit_sdl(!preserve); }

bool launcher_platform_open(LauncherPlatformWindow *win, const char *title, int width, int height) {
  // Cleared before anything can fail, so after a failed open the handles are null and
  // launcher_platform_close skips them. `win` must not be null, and a record that is still open
  // would lose its window and context here.
  std::memset(win, 0, sizeof *win);
  launcher_boot_timing_mark("rui:platform_open:begin");
  // Needed before SDL_Init in a program whose main() is not wrapped by SDL.
  SDL_SetMainReady();
  // Hints for the joystick drivers have to be set before SDL_Init starts them.
  SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_PS5, "1");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != 0) {
    std::fprintf(stderr, "[launcher] SDL_Init failed: %s\n", SDL_GetError());
    return false;
  }
  SDL_version version;
  SDL_GetVersion(&version);
  std::fprintf(stderr, "[launcher] SDL runtime %d.%d.%d (%s)\n", version.major, version.minor, version.patch,
               SDL_GetRevision());

  // SDL reads these attributes when it creates the window and the context, so they must come
  // before both.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);

  // A non-positive side skips both the fitting here and the placing below, and SDL gets the size
  // as requested.
  LauncherSize size{width, height};
  if (width > 0 && height > 0) {
    LauncherArea area{};
    // No window exists yet to ask for its display, so the first one is used; place_window later
    // asks for the display the window really landed on.
    const bool known = usable_area(0, &area);
    size = launcher_fit_request(width, height, area.width, area.height, known);
  }

  win->window =
      SDL_CreateWindow(title ? title : "Launcher", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, size.width,
                       size.height, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!win->window) {
    std::fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n", SDL_GetError());
    quit_sdl_if_owned();
    return false;
  }
  win->gl_context = SDL_GL_CreateContext(win->window);
  if (!win->gl_context) {
    std::fprintf(stderr, "[launcher] SDL_GL_CreateContext failed: %s\n", SDL_GetError());
    SDL_DestroyWindow(win->window);
    // Nulled so that a later close does not destroy the window twice.
    win->window = nullptr;
    quit_sdl_if_owned();
    return false;
  }
  SDL_GL_MakeCurrent(win->window, win->gl_context);
  SDL_GL_SetSwapInterval(1);
  // place_window reads the input density, so the metrics must be filled in before it; they are
  // read again after it because it changes the size.
  launcher_platform_refresh_metrics(win);

  if (width > 0 && height > 0) {
    place_window(win, size);
    launcher_platform_refresh_metrics(win);
  }
  launcher_boot_timing_mark("rui:platform_open:window+gl_ready");
  return true;
}

void launcher_platform_refresh_metrics(LauncherPlatformWindow *win) {
  if (!win || !win->window) return;
  int point_w = 0, point_h = 0, pixel_w = 0, pixel_h = 0;
  SDL_GetWindowSize(win->window, &point_w, &point_h);
  SDL_GL_GetDrawableSize(win->window, &pixel_w, &pixel_h);
  // SDL2 reports no per-window display scale; on X11 it would be 1 anyway.
  const float display_scale = 1.0f;
  // Settled first, because the logical size and the input density are worked out from it.
  win->ui_scale = launcher_forced_scale(std::getenv("LNG_FORCE_SCALE"), display_scale);
  const LauncherLogicalSize logical = launcher_logical_size(point_w, point_h, pixel_w, pixel_h, win->ui_scale);
  win->width = logical.width;
  win->height = logical.height;
  win->pixel_width = pixel_w;
  win->pixel_height = pixel_h;
  win->input_density = logical.input_density;
}

void launcher_platform_set_icon(LauncherPlatformWindow *win, const char *path) {
  if (!win || !win->window || !path || !*path) return;
  int w = 0, h = 0;
  uint8_t *pixels = launcher_image_load_rgba(path, &w, &h);
  if (!pixels) return;
  // The surface borrows `pixels` instead of copying them, so they may be freed only after the
  // surface is gone. Each row is w * 4 bytes, and RGBA32 means the byte order R, G, B, A on any
  // machine.
  SDL_Surface *surface = SDL_CreateRGBSurfaceWithFormatFrom(pixels, w, h, 32, w * 4, SDL_PIXELFORMAT_RGBA32);
  if (surface) {
    SDL_SetWindowIcon(win->window, surface);
    SDL_FreeSurface(surface);
  }
  launcher_image_free(pixels);
}

void launcher_platform_present(LauncherPlatformWindow *win) {
  if (win && win->window) SDL_GL_SwapWindow(win->window);
}

void launcher_platform_close(LauncherPlatformWindow *win) {
  if (win) {
    // The context goes before the window it was created for. A null `win` still reaches the SDL
    // shutdown below.
    if (win->gl_context) SDL_GL_DeleteContext(win->gl_context);
    if (win->window) SDL_DestroyWindow(win->window);
    win->gl_context = nullptr;
    win->window = nullptr;
  }
  quit_sdl_if_owned();
}

bool launcher_platform_resize(LauncherPlatformWindow *win, int width, int height) {
  if (!win || !win->window || width <= 0 || height <= 0) return false;
  SDL_SetWindowSize(win->window, width, height);
  // The metrics come from SDL and not from the arguments, since the window may not get exactly the
  // size asked for.
  launcher_platform_refresh_metrics(win);
  return true;
}
