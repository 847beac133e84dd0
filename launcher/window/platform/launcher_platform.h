// The launcher's own window (an OpenGL 3.3 core context through SDL), its
// size and density metrics, and the pictures the views draw as GL textures.
// Main thread only; textures live while the window's context is current.
#pragma once
#include <cstdint>

struct SDL_Window;
typedef void *SDL_GLContext;

struct LauncherPlatformWindow {
  SDL_Window *window;  // null when closed
  SDL_GLContext gl_context;
  int32_t width, height;              // logical points the views lay out in
  int32_t pixel_width, pixel_height;  // drawable size
  float ui_scale;                     // display or forced scale; fonts rasterise at it
  float input_density;                // pixels per logical point when we scale ourselves, else 1
  uint8_t quit_requested;             // a quit event or close request arrived
};

// A GL texture name (0: none) and its size in pixels.
struct LauncherTexture {
  uint32_t id, width, height;
};

// Zeroes the record, starts SDL, opens the window fitted to the usable
// screen area and makes its context current. False after printing SDL's
// error; SDL is then shut down unless preserved.
bool launcher_platform_open(LauncherPlatformWindow *win, const char *title, int width, int height);
void launcher_platform_refresh_metrics(LauncherPlatformWindow *win);
// Ignores a null or empty path, a closed window and pictures that fail to load.
void launcher_platform_set_icon(LauncherPlatformWindow *win, const char *path);
void launcher_platform_present(LauncherPlatformWindow *win);
// Destroys context and window; shuts SDL down unless it is preserved.
void launcher_platform_close(LauncherPlatformWindow *win);
// 1 (the default): closing the window shuts SDL down.
void launcher_platform_set_quit_sdl(int flag);
// Resizes the window to width x height points and re-reads the metrics;
// false for a closed window or a non-positive side.
bool launcher_platform_resize(LauncherPlatformWindow *win, int width, int height);

// 8-bit RGBA, rows top first; null for a null or empty path, a decode
// failure or an empty picture. Free with launcher_image_free.
uint8_t *launcher_image_load_rgba(const char *path, int *w, int *h);
void launcher_image_free(uint8_t *pixels);
// Both fill `tex` (left at {0, 0, 0} when the picture does not decode) and
// return it. The colour key is the top-left pixel; a tolerance of 0 or less
// keys out the exact colour only.
LauncherTexture *launcher_texture_load(LauncherTexture *tex, const char *path);
LauncherTexture *launcher_texture_load_colorkey(LauncherTexture *tex, const char *path, int tolerance);
// Deletes the GL texture when there is one and clears the name; null is fine.
void launcher_texture_free(LauncherTexture *tex);
