// The renderer table every presented frame goes through, the SDL 2D-renderer
// back end that fills it, and the renderer list of the launcher and the
// configuration. Every SDL call of the presentation stays in this folder.
#pragma once
#include <cstdint>
#include <vector>

struct SDL_Window;

struct RendererFuncs {
  bool (*Init)(SDL_Window *window);
  void (*Destroy)();
  bool (*GetOutputSize)(int *width, int *height);
  void (*BeginDraw)(int width, int height, uint32_t **pixels, int *pitch);
  void (*EndDraw)();
  void (*Reconfigure)();
};

extern RendererFuncs g_renderer_funcs;
extern const RendererFuncs kSdlRendererFuncs;

// Written by the presentation pass before each frame.
extern int g_present_horizontal_scale;  // 1, or 2 for double-width lines
extern int g_present_square_pixels;     // 0 normal, 1 square pixels, 2 stretch
// Black laid over the whole presented target at this alpha (0 none): the
// still picture of a dimmed pause.
extern int g_present_dim;
constexpr int kPresentDimAlpha = 159;

bool SdlRenderer_Init(SDL_Window *window);
void SdlRenderer_Destroy();
bool SdlRenderer_GetOutputSize(int *width, int *height);
void SdlRenderer_BeginDraw(int width, int height, uint32_t **pixels, int *pitch);
void SdlRenderer_EndDraw();
void SdlRenderer_Reconfigure();

// The destination rectangle of the last BeginDraw (x, y, w, h).
void SdlRenderer_PresentRect(int out[4]);
// The whole render target as ARGB8888 rows (width x 4 bytes apart); false
// when SDL cannot read it.
bool SdlRenderer_ReadBack(std::vector<uint32_t> *pixels, int *width, int *height);
// Asks the next EndDraw to read the finished target back before presenting
// it (after presenting, the target's contents are the driver's to keep or
// not). The sizes are 0 when the read-back failed.
void SdlRenderer_CaptureNextFrame(std::vector<uint32_t> *pixels, int *width, int *height);

// The swap interval the settings ask for: 0 when the game paces itself or
// DisableFrameDelay is on, else 0, 1 or -1 (adaptive) after VSync.
int VSyncInterval();

void RendererEnumerate();
// The list over these render driver names (SDL's, in its order): "Auto",
// "OpenGL", then every non-GL driver by its label; at most 12 entries.
void RendererEnumerateFrom(const char *const *drivers, int count);
int RendererChoice();
void RendererApply(int index);
int RendererCount();
const char *RendererId(int index);
const char *const *RendererLabels();
