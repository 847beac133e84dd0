// The OpenGL presenter: the second renderer table behind the host's
// presentation. It owns an OpenGL 3.3 core (or ES 3.0) context on the game
// window, scales each frame into the fitted viewport through a built-in
// filter or a shader preset, takes screenshots and swaps the window.
#pragma once
#include <cstdint>
#include <vector>

struct GameViewportRect;
struct RendererFuncs;
struct SDL_Window;

extern const RendererFuncs kOpenGLRendererFuncs;

// Reads OpenGLES, sets the context attributes and fills `out`. Called
// before the window exists.
void OpenGLRenderer_Create(RendererFuncs *out);
// Whether the host should retry Init with an ES context: never.
bool OpenGLRenderer_FallbackToGles();

bool OpenGLRenderer_Init(SDL_Window *window);
void OpenGLRenderer_Destroy();
bool OpenGLRenderer_GetOutputSize(int *width, int *height);
void OpenGLRenderer_BeginDraw(int width, int height, uint32_t **pixels, int *pitch);
void OpenGLRenderer_EndDraw();
void OpenGLRenderer_Reconfigure();
void OpenGLRenderer_RequestScreenshot();

// 2 while frames have double-width lines, else 1; returns the stored value.
int kestrune_opengl_set_horizontal_scale(int scale);
// The HD frame for the next EndDraw; valid only between BeginDraw and it.
void kestrune_opengl_set_hd(const void *frame, const uint32_t *overlay, int overlay_pitch);
// The game's viewport hook: the fitted rectangle (x, y from the bottom, w,
// h) for a frame of frame_w console pixels across, which it may change.
using OpenGLViewportHook = void (*)(int frame_w, int frame_h, int window_w, int window_h, GameViewportRect *rect);
void kestrune_opengl_set_viewport(OpenGLViewportHook hook);
void kestrune_opengl_set_vsync(int interval);

// Reads the finished window back at the next EndDraw, before the swap, as
// 0x00RRGGBB words with the top row first; sizes 0 when it failed.
void OpenGLRenderer_CaptureNextFrame(std::vector<uint32_t> *pixels, int *width, int *height);
// The viewport of the last EndDraw (x, y from the bottom, w, h).
void OpenGLRenderer_Viewport(int out[4]);
