// Host functions that change presentation settings while the game runs.
// Each setter changes the running window or subsystem at once, records the
// value in the configuration and marks it for the rewrite at shutdown.
#pragma once
#include <cstdint>

#include "host/config/config.h"

// Window and presentation state the setters keep in step.
// g_win_flags and g_current_window_scale are bring-up's, g_ppu_render_flags
// and g_ws_active the presentation's, g_active_config_file the host state's.
#include "host/bringup/bringup.h"
#include "host/services/state/host_state.h"
#include "host/video/present.h"
#include "host/video/sdl_renderer.h"
extern bool g_new_ppu;                // the renderer choice handed to the PPU

// What the setters do to the world outside the settings record. The window
// side is SDL's; the gamepads are the input devices'. Null entries are
// skipped, so the setters also work without a window (headless).
struct HostWindowOps {
  bool (*exists)();
  bool (*fullscreen)();
  bool (*minimized_or_maximized)();
  void (*set_fullscreen)(bool on);  // switches the window
  void (*show_cursor)(bool shown);
  bool (*usable_area)(int *x, int *y, int *w, int *h);
  bool (*borders)(int *top, int *left, int *bottom, int *right);
  void (*resize)(int w, int h);
  void (*pointer)(int *x, int *y);  // global mouse position
  void (*move)(int x, int y);
  void (*centre)();
};
struct HostControlOps {
  HostWindowOps window;
  void (*renderer_reconfigure)();
  void (*reload_bindings)();
  void (*close_gamepads)();  // closes seated controllers and clears the seats and pad words
  void (*open_gamepads)();
};
struct SDL_Window;
// The window and the program path the default table works on (null window:
// the window steps are skipped).
void HostControlAttach(SDL_Window *window, const char *program_path);
// The window events the main loop's pump leaves over: Ctrl and the mouse
// wheel change the window scale, Shift and a double click of the left button
// toggle the border (outside fullscreen). Matches the pump's HostEventFn.
union SDL_Event;
void HostControlWindowEvent(const SDL_Event *event, void *user);
// Null restores the default table (the SDL window, the renderer table, the
// bindings file).
void HostControlSetOps(const HostControlOps *ops);
const HostControlOps &HostControlDefaultOps();

int kestrune_desktop_frame_width();
int kestrune_desktop_frame_height();
void kestrune_desktop_request_clock_reset();
bool kestrune_host_frame_is_live();
void kestrune_desktop_set_widescreen(int on);
void kestrune_set_fullscreen(int on);
int kestrune_get_fullscreen();
void kestrune_set_vsync(int mode);
// VSyncInterval() is the renderer table's (host/video/sdl_renderer.h).
int kestrune_get_vsync();
void kestrune_set_frame_blend(int on);
void FrameBlendConfigure();
int kestrune_get_frame_blend();
void kestrune_set_run_ahead(int frames);
int kestrune_get_run_ahead();
void kestrune_set_window_scale(int scale);
void ChangeWindowScale(int step);
int kestrune_get_window_scale();
int kestrune_desktop_new_renderer();
void kestrune_desktop_set_new_renderer(int on);
// After the in-game launcher edited the configuration: `previous` is the
// record as it was before.
void ApplyLiveSettings(const Config &previous);
// Hands the presentation settings the game's hooks read their values.
void HostViewSync();

// The largest window scale whose window fits the usable area (a quarter of
// the base may hang over); 10 when the area is unknown.
int WindowScaleLargest(bool area_known, int usable_w, int usable_h, int base_w, int base_h, int top, int left,
                       int bottom, int right);
// The window's top-left corner centred on the pointer, pushed back inside
// the usable area with room for the borders.
void WindowPlaceAtPointer(int pointer_x, int pointer_y, int w, int h, int area_x, int area_y, int area_w, int area_h,
                          int top, int left, int bottom, int right, int *x, int *y);
