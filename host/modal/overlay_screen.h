// The game's overlay screen as the host shows it: frozen over the last
// picture with keys, pad navigation and pointer input fed to the game's
// hooks, or live beside the running picture, driven by the right stick and
// the mouse. The host knows nothing of its pages.
#pragma once
#include <cstdint>

// Live layout placement, written by the frame presenter: the canvas shown
// (null when none), the presented surface, the layout size, the canvas in the
// layout (x, y, w, h) and the rotation (0, +1 "flip", -1 "flip_r").
extern const uint32_t *g_live_px;
extern int g_live_buf_w, g_live_buf_h;
extern int g_live_lw, g_live_lh;
extern int g_live_rect[4];
extern int g_live_rot;

// What the pointer mapping needs of the window.
struct OverlayWindow {
  bool (*output_size)(int *w, int *h);  // the renderer's output in pixels
  void (*window_size)(int *w, int *h);  // the window in its own units
  void (*right_stick)(int *x, int *y);  // the first controller's right stick
};
void OverlaySetWindow(const OverlayWindow *window);
// Forgets the script read, the held mouse button and the stick click (tests).
void overlay_screen_reset_module();

void RunLumeraiLoop(bool *running);
int PointerToPanel(float x, float y, int *px, int *py);
int PointerToLive(float x, float y, int *lx, int *ly);
void LiveLumeraiStick();

// The frozen loop's events, from the platform pump.
void OverlayKeyDown(uint32_t key, int repeat);
void OverlayMouseButton(float x, float y, bool down);
void OverlayMouseMotion(float x, float y);
// A finger at (nx, ny) of the window (0..1 each).
void OverlayFinger(float nx, float ny, bool up);
