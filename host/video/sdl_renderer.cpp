/*
 * Presents frames through SDL's 2D renderer and keeps the list of renderers to choose from.
 * RendererApply turns a choice into settings and a driver hint, which matter only if set before
 * SdlRenderer_Init creates the renderer. For a frame, BeginDraw sizes the texture, works out the
 * destination and hands out locked pixels; EndDraw unlocks them, draws the texture, serves a
 * waiting capture and presents. The two share the texture and both rectangles, so they belong in
 * pairs. The renderer list is built on the first call that needs it and then kept.
 */
#include "host/video/sdl_renderer.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "host/config/config.h"
#include "host/crash/host_report.h"
#include "host/services/process/host_process.h"
#include "host/services/state/host_state.h"
#include "host/video/present.h"
#include "host/video/present_geometry.h"
#include "runtime/rtl/game_host_descriptor.h"

RendererFuncs g_renderer_funcs;
// The entries must follow the member order of RendererFuncs.
const RendererFuncs kSdlRendererFuncs = {SdlRenderer_Init,      SdlRenderer_Destroy, SdlRenderer_GetOutputSize,
                                         SdlRenderer_BeginDraw, SdlRenderer_EndDraw, SdlRenderer_Reconfigure};
int g_present_horizontal_scale = 1;
int g_present_square_pixels = 0;
int g_present_dim = 0;

namespace {

SDL_Renderer *g_renderer;
SDL_Texture *g_texture;
int g_texture_w, g_texture_h;
// Both rectangles are set by BeginDraw and used by EndDraw: this one is the place in the output,
// the next the part of the texture to show.
int g_sdl_present_rect[4];
int g_sdl_renderer_rect[4];

constexpr int kMaxRenderers = 12;
int g_renderer_count;
char g_renderer_id[kMaxRenderers][32];
char g_renderer_label[kMaxRenderers][32];
// Points into g_renderer_label, in the array form that RendererLabels returns.
const char *g_renderer_label_ptr[kMaxRenderers];

// A pending read-back. The targets belong to the caller and must stay valid until EndDraw has
// filled them.
struct CaptureRequest {
  std::vector<uint32_t> *pixels;
  int *width, *height;
};
CaptureRequest g_capture;

// SDL2 knows nearest and linear only: the pixel-art mode falls back to the
// configured linear filtering.
SDL_ScaleMode ConfiguredScaleMode() {
  return g_config.linear_filtering ? SDL_ScaleModeLinear : SDL_ScaleModeNearest;
}

// SDL2 has no adaptive vsync through the renderer: -1 becomes 1.
void ApplyVsync() { SDL_RenderSetVSync(g_renderer, VSyncInterval() != 0 ? 1 : 0); }


// The recorded size changes only on success, because BeginDraw compares against it to decide
// whether the texture still fits.
SDL_Texture *CreateTexture(int w, int h) {
  SDL_Texture *t = SDL_CreateTexture(g_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
  if (t) {
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_NONE);
    SDL_SetTextureScaleMode(t, ConfiguredScaleMode());
    g_texture_w = w;
    g_texture_h = h;
  }
  return t;
}

// The caller must leave room for the entry. Names and labels longer than 31 characters are cut.
void AddRenderer(const char *id, const char *label) {
  snprintf(g_renderer_id[g_renderer_count], 32, "%s", id);
  snprintf(g_renderer_label[g_renderer_count], 32, "%s", label);
  g_renderer_count++;
}

// A driver without an entry here is shown under its own SDL name.
const char *DriverLabel(const char *name) {
  static const char *const kLabels[][2] = {
      {"direct3d", "Direct3D 9"}, {"direct3d11", "Direct3D 11"}, {"direct3d12", "Direct3D 12"},
      {"vulkan", "Vulkan"},       {"metal", "Metal"},             {"gpu", "SDL3_GPU"},
      {"software", "Software"},
  };
  for (const auto &l : kLabels)
    if (strcmp(name, l[0]) == 0) return l[1];
  return name;
}

}  // namespace

bool SdlRenderer_Init(SDL_Window *window) {
  if (g_config.shader) fprintf(stderr, "Warning: Shaders are supported only with the OpenGL backend\n");
  // SDL reads this hint while it creates the renderer, so it has to be set first.
  if (g_config.output_method == 1) SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  SDL_Renderer *renderer = SDL_CreateRenderer(window, -1, 0);
  if (!renderer) {
    fprintf(stderr, "Failed to create renderer: %s\n", SDL_GetError());
    return false;
  }
  g_renderer = renderer;
  if (g_config.output_method != 1) ApplyVsync();
  if (HostGetenv("HOST_PROFILE") || HostGetenv("FRAME_TIMING")) {
    SDL_RendererInfo info;
    const char *name = SDL_GetRendererInfo(renderer, &info) == 0 && info.name ? info.name : "(unknown)";
    // -2 means the flags could not be read, as distinct from 0 for vsync off.
    const int vsync = SDL_GetRendererInfo(renderer, &info) == 0 ? ((info.flags & SDL_RENDERER_PRESENTVSYNC) ? 1 : 0)
                                                                 : -2;
    SDL_DisplayMode mode;
    const int display = SDL_GetWindowDisplayIndex(window);
    const double hz =
        display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0 ? mode.refresh_rate : 60.0;
    printf("Renderer: %s (vsync=%d display_hz=%.3f simulation_hz=%.6f)\n", name, vsync, hz, g_simulation_hz);
  }
  g_texture = CreateTexture(g_snes_width, g_snes_height);
  if (!g_texture) {
    fprintf(stderr, "Failed to create texture: %s\n", SDL_GetError());
    return false;
  }
  return true;
}

// The texture belongs to the renderer and goes first. The pointers are cleared so that a second
// call does nothing and the other functions see that there is no renderer.
void SdlRenderer_Destroy() {
  if (g_texture) SDL_DestroyTexture(g_texture);
  if (g_renderer) SDL_DestroyRenderer(g_renderer);
  g_texture = nullptr;
  g_renderer = nullptr;
  g_texture_w = g_texture_h = 0;
}

bool SdlRenderer_GetOutputSize(int *width, int *height) {
  if (!g_renderer || SDL_GetRendererOutputSize(g_renderer, width, height) != 0) {
    *width = 0;
    *height = 0;
    return false;
  }
  return true;
}

void SdlRenderer_BeginDraw(int width, int height, uint32_t **pixels, int *pitch) {
  *pixels = nullptr;
  *pitch = 0;
  // The texture is replaced only when the frame size changes, for instance when a frame switches
  // to double-width lines.
  if (!g_texture || g_texture_w != width || g_texture_h != height) {
    if (g_texture) SDL_DestroyTexture(g_texture);
    g_texture = CreateTexture(width, height);
    if (!g_texture) Die("SDL texture allocation failed");
  }
  SDL_SetTextureBlendMode(g_texture, SDL_BLENDMODE_NONE);
  int ow = 0, oh = 0;
  SdlRenderer_GetOutputSize(&ow, &oh);
  PresentRect r = PresentFitRect(ow, oh, width, height, g_present_horizontal_scale, g_present_square_pixels,
                                 g_config.ignore_aspect_ratio != 0, g_config.display_aspect);
  if (g_game && g_game->fit_viewport) {
    GameViewportRect v = {r.x, r.y, r.w, r.h};
    // The game's hook gets the width in normal pixels: a 512-wide frame at horizontal scale 2 is
    // passed as 256. It may move or resize the rectangle, and its result is what EndDraw draws to.
    g_game->fit_viewport(width / (g_present_horizontal_scale > 0 ? g_present_horizontal_scale : 1), height, ow, oh,
                         &v);
    r = {v.x, v.y, v.w, v.h};
  }
  g_sdl_present_rect[0] = r.x;
  g_sdl_present_rect[1] = r.y;
  g_sdl_present_rect[2] = r.w;
  g_sdl_present_rect[3] = r.h;
  g_sdl_renderer_rect[0] = 0;
  g_sdl_renderer_rect[1] = 0;
  g_sdl_renderer_rect[2] = width;
  g_sdl_renderer_rect[3] = height;
  SDL_Rect src = {0, 0, width, height};
  void *p;
  // The function returns nothing, so a null pixel pointer with pitch 0 is how a caller can tell
  // that the lock failed.
  if (SDL_LockTexture(g_texture, &src, &p, pitch) != 0) {
    fprintf(stderr, "Failed to lock texture: %s\n", SDL_GetError());
    *pitch = 0;
    return;
  }
  *pixels = static_cast<uint32_t *>(p);
}

void SdlRenderer_EndDraw() {
  if (!g_renderer || !g_texture) return;
  SDL_UnlockTexture(g_texture);
  // Any scaling filter asks for pixel art, which SDL2 lacks: linear setting.
  SDL_SetTextureScaleMode(g_texture, ConfiguredScaleMode());
  SDL_SetRenderDrawColor(g_renderer, 0, 0, 0, 255);
  SDL_RenderClear(g_renderer);
  const SDL_Rect src = {g_sdl_renderer_rect[0], g_sdl_renderer_rect[1], g_sdl_renderer_rect[2],
                        g_sdl_renderer_rect[3]};
  const SDL_FRect dst = {float(g_sdl_present_rect[0]), float(g_sdl_present_rect[1]), float(g_sdl_present_rect[2]),
                         float(g_sdl_present_rect[3])};
  SDL_RenderCopyF(g_renderer, g_texture, &src, &dst);
  // Drawn after the frame and over the whole target, so the borders are covered too. At alpha 159
  // each colour keeps 96/255 of its value, about 38 percent. The blend mode is put back so that
  // later drawing is not blended.
  if (g_present_dim > 0) {
    SDL_SetRenderDrawBlendMode(g_renderer, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(g_renderer, 0, 0, 0, Uint8(g_present_dim));
    SDL_RenderFillRect(g_renderer, nullptr);
    SDL_SetRenderDrawBlendMode(g_renderer, SDL_BLENDMODE_NONE);
  }
  if (g_capture.pixels) {
    const CaptureRequest c = g_capture;
    // Cleared before the read, so a request is served once and a failed one is not tried again on
    // the next frame.
    g_capture = {};
    if (!SdlRenderer_ReadBack(c.pixels, c.width, c.height)) {
      c.pixels->clear();
      *c.width = 0;
      *c.height = 0;
    }
  }
  SDL_RenderPresent(g_renderer);
}

// Only the vsync and the texture filtering are applied again; the renderer stays on the driver it
// was created with.
void SdlRenderer_Reconfigure() {
  if (!g_renderer) return;
  if (g_config.output_method != 1) ApplyVsync();
  if (g_texture) SDL_SetTextureScaleMode(g_texture, ConfiguredScaleMode());
}

// Only one request is held: a second call before the next EndDraw replaces the first.
void SdlRenderer_CaptureNextFrame(std::vector<uint32_t> *pixels, int *width, int *height) {
  g_capture = {pixels, width, height};
}

void SdlRenderer_PresentRect(int out[4]) { memcpy(out, g_sdl_present_rect, sizeof g_sdl_present_rect); }

// On failure the sizes are left untouched, and the vector may already have been resized and
// zeroed; EndDraw therefore clears all three itself.
bool SdlRenderer_ReadBack(std::vector<uint32_t> *pixels, int *width, int *height) {
  int w = 0, h = 0;
  if (!SdlRenderer_GetOutputSize(&w, &h) || w <= 0 || h <= 0) return false;
  pixels->assign(size_t(w) * size_t(h), 0);
  if (SDL_RenderReadPixels(g_renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels->data(), w * 4) != 0) return false;
  *width = w;
  *height = h;
  return true;
}

// The checks run in order of rank: a game with its own rate comes first, then the frame delay
// switch, then the vsync setting. With vsync 2 and the frame delay disabled the result is still 0.
int VSyncInterval() {
  if (g_game && g_game->desired_hz && g_game->desired_hz(0) > 0.0) return 0;
  if (g_config.disable_frame_delay) return 0;
  if (g_config.vsync == 0) return 0;
  return g_config.vsync == 2 ? -1 : 1;
}

// Starts the list afresh. The drivers direct3d, opengl and software give Auto, OpenGL, Direct3D 9
// and Software. The two fixed entries leave room for ten drivers.
void RendererEnumerateFrom(const char *const *drivers, int count) {
  g_renderer_count = 0;
  AddRenderer("auto", "Auto");
  AddRenderer("opengl", "OpenGL");
  for (int i = 0; i < count && g_renderer_count < kMaxRenderers; i++) {
    const char *name = drivers[i];
    if (!name || !*name) continue;
    // The GL drivers are all behind the one "OpenGL" entry.
    if (!strcmp(name, "opengl") || !strcmp(name, "opengles2") || !strcmp(name, "opengles")) continue;
    AddRenderer(name, DriverLabel(name));
  }
  // The pointers are set once the labels are in place, and only for the entries in use.
  for (int i = 0; i < g_renderer_count; i++) g_renderer_label_ptr[i] = g_renderer_label[i];
}

void RendererEnumerate() {
  // The list never holds fewer than two entries once built, so a count of 0 means it has not been
  // built yet.
  if (g_renderer_count != 0) return;
  const char *names[64];
  int n = 0;
  const int drivers = SDL_GetNumRenderDrivers();
  for (int i = 0; i < drivers && n < 64; i++) {
    SDL_RendererInfo info;
    if (SDL_GetRenderDriverInfo(i, &info) == 0) names[n++] = info.name;
  }
  RendererEnumerateFrom(names, n);
}

int RendererChoice() {
  RendererEnumerate();
  // A renderer named in the configuration wins; the output method is consulted only when there is
  // no name.
  const char *want = g_config.renderer[0] ? g_config.renderer
                     : g_config.output_method == 2 ? "opengl"
                     : g_config.output_method == 1 ? "software"
                                                   : "auto";
  for (int i = 0; i < g_renderer_count; i++)
    if (strcmp(g_renderer_id[i], want) == 0) return i;
  if (strcmp(want, "auto") != 0)
    fprintf(stderr, "[video] Renderer '%s' is not available in this build; using Auto\n", want);
  // Index 0 is the Auto entry, which RendererEnumerateFrom adds first.
  return 0;
}

// Writes both the name and the output method, so that the two settings agree and RendererChoice
// finds the same entry later. An index outside the list is taken as Auto.
void RendererApply(int index) {
  RendererEnumerate();
  if (index < 0 || index >= g_renderer_count) index = 0;
  const char *id = g_renderer_id[index];
  snprintf(g_config.renderer, sizeof g_config.renderer, "%s", id);
  if (!strcmp(id, "opengl")) {
    g_config.output_method = 2;
  } else if (!strcmp(id, "software")) {
    g_config.output_method = 1;
  } else if (!strcmp(id, "auto")) {
    // Auto takes OpenGL when mode7_enabled is set. Otherwise method 0 goes through the SDL
    // renderer with no driver hint from here.
    g_config.output_method = g_config.mode7_enabled ? 2 : 0;
  } else {
    g_config.output_method = 0;
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, id);
    host_report_breadcrumb("renderer request: %s ([Graphics] Renderer)", id);
  }
}

int RendererCount() {
  RendererEnumerate();
  return g_renderer_count;
}

// Does not build the list itself: until one of the other accessors has done so, each index gives
// the empty string.
const char *RendererId(int index) { return index >= 0 && index < g_renderer_count ? g_renderer_id[index] : ""; }

const char *const *RendererLabels() {
  RendererEnumerate();
  return g_renderer_label_ptr;
}

SDL_HitTestResult HitTestCallback(SDL_Window *window, const SDL_Point *point, void *) {
  int w = 0, h = 0;
  SDL_GetWindowSize(window, &w, &h);
  // SDL's desktop fullscreen flag contains this bit as well, so the test covers both kinds of
  // fullscreen.
  const bool fullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
  const bool ctrl = (SDL_GetModState() & KMOD_CTRL) != 0;
  // The cast is direct, so HitRegion has to keep the numbering of SDL's results.
  return SDL_HitTestResult(HitTestRegion(fullscreen, ctrl, point->x, point->y, w, h));
}
