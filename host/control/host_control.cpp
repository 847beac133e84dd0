/*
 * Applies host settings to the running program: window mode and scale, vsync, frame blending,
 * run-ahead and renderer choice. The single setters store a value in g_config and, where needed,
 * carry its effect to the window or video code, while ApplyLiveSettings compares a whole new
 * configuration with the previous one. Window, renderer and gamepad actions go through a
 * replaceable table of operations, whose entries are tested before use because they may be null.
 */
#include "host/control/host_control.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/config/config_writer.h"
#include "host/crash/host_report.h"
#include "host/loop/main_loop.h"
#include "host/runahead/runahead.h"
#include "host/services/state/host_state.h"
#include "host/video/frame_blend.h"
#include "host/video/present.h"
#include "runtime/rtl/game_host_descriptor.h"
#include "runtime/rtl/rtl.h"
#include "video/gl/opengl_renderer.h"

bool g_new_ppu;

namespace {
constexpr uint32_t kFullscreenBit = 0x1;

// Null selects the default table. Only the pointer is kept, so an installed table must outlive its
// use.
const HostControlOps *s_ops;
const HostControlOps &Ops() { return s_ops ? *s_ops : HostControlDefaultOps(); }

void mark_dirty() { g_config_dirty = true; }

// The flag changes even when no window operation is installed, so window_fullscreen_now still has
// an answer.
void window_fullscreen(bool on) {
  const HostWindowOps &w = Ops().window;
  if (on)
    g_win_flags |= kFullscreenBit;
  else
    g_win_flags &= ~kFullscreenBit;
  if (w.set_fullscreen) w.set_fullscreen(on);
  if (w.show_cursor) w.show_cursor(!on);
}

bool window_fullscreen_now() {
  const HostWindowOps &w = Ops().window;
  return w.fullscreen ? w.fullscreen() : (g_win_flags & kFullscreenBit) != 0;
}

void renderer_reconfigure() {
  if (Ops().renderer_reconfigure) Ops().renderer_reconfigure();
}

// The blender is created on first use and kept when blending is turned off. Each call resets it.
void frame_blend_steps() {
  if (g_config.frame_blend && !g_blend) g_blend = zazuro_frame_blend_create();
  // Still null here means creation failed; clearing the setting makes the getter report that
  // blending is off.
  if (g_config.frame_blend && !g_blend) {
    std::fputs("[video] frame blending unavailable (out of memory)\n", stderr);
    g_config.frame_blend = 0;
  }
  if (g_blend) zazuro_frame_blend_reset(g_blend);
  g_blend_frame = 0;
  if (g_config.frame_blend) host_report_breadcrumb("frame blending on ([Graphics] FrameBlend)");
}

// Without a game override the width is 5/4 of the frame width, rounded to nearest: 256 gives 1282
// / 4 = 320.
void base_size(int *w, int *h) {
  *w = g_game && g_game->window_width ? g_game->window_width() : (5 * kestrune_desktop_frame_width() + 2) / 4;
  *h = g_game && g_game->window_height ? g_game->window_height() : 240;
}
}  // namespace

void HostControlSetOps(const HostControlOps *ops) { s_ops = ops; }

int kestrune_desktop_frame_width() { return g_snes_width > 0 ? g_snes_width : 256; }
int kestrune_desktop_frame_height() { return g_snes_height > 0 ? g_snes_height : 224; }
void kestrune_desktop_request_clock_reset() { g_reset_clock = true; }
bool kestrune_host_frame_is_live() { return !RtlSpeculativeFrame(); }

void kestrune_desktop_set_widescreen(int on) {
  g_config.widescreen = on != 0;
  WriteConfigFile(g_active_config_file);
}

void kestrune_set_fullscreen(int on) {
  g_config.fullscreen = on > 0;
  mark_dirty();
  window_fullscreen(on > 0);
}
int kestrune_get_fullscreen() { return g_config.fullscreen; }

void kestrune_set_vsync(int mode) {
  // Clamping comes before the narrowing cast, so -1 becomes 0 rather than 255.
  g_config.vsync = uint8_t(std::clamp(mode, 0, 2));
  mark_dirty();
  kestrune_opengl_set_vsync(VSyncInterval());
  renderer_reconfigure();
}
int kestrune_get_vsync() { return g_config.vsync; }

void kestrune_set_frame_blend(int on) {
  g_config.frame_blend = on != 0;
  mark_dirty();
  frame_blend_steps();
}
void FrameBlendConfigure() { frame_blend_steps(); }
int kestrune_get_frame_blend() { return g_config.frame_blend; }

void kestrune_set_run_ahead(int frames) {
  g_config.run_ahead = std::max(frames, 0);
  snes_runahead_set_frames(g_config.run_ahead);
  mark_dirty();
}
int kestrune_get_run_ahead() { return g_config.run_ahead; }

void kestrune_set_window_scale(int scale) {
  if (window_fullscreen_now()) return;
  g_current_window_scale = std::clamp(scale, 1, 10);
  // A step of 0 fits the requested scale to the screen, and the fitted value is what gets stored:
  // asking for 10 where 4 is the largest stores 4.
  ChangeWindowScale(0);
  g_config.window_scale = uint8_t(g_current_window_scale);
  mark_dirty();
}
int kestrune_get_window_scale() { return g_config.window_scale; }

// A quarter of the base size is added as slack before dividing, so a scale that falls slightly
// short still counts. With a 320x240 base, a 1920x1200 area and borders of 31 on top and 1
// elsewhere, width gives 1998 / 320 = 6 and height 1228 / 240 = 5, so the result is 5; without
// slack, height would give 4.
int WindowScaleLargest(bool area_known, int usable_w, int usable_h, int base_w, int base_h, int top, int left,
                       int bottom, int right) {
  if (!area_known || base_w <= 0 || base_h <= 0) return 10;
  return std::min((base_w / 4 + usable_w - left - right) / base_w, (base_h / 4 + usable_h - top - bottom) / base_h);
}

// Centres the window on the pointer, then pulls it inside the area. The left and top limits come
// last, so a window too big for the area keeps its top left corner in view and overflows at the
// right or bottom.
void WindowPlaceAtPointer(int px, int py, int w, int h, int ax, int ay, int aw, int ah, int top, int left, int bottom,
                          int right, int *x, int *y) {
  int nx = px - w / 2, ny = py - h / 2;
  nx = std::min(nx, ax + aw - w - right);
  ny = std::min(ny, ay + ah - h - bottom);
  *x = std::max(nx, ax + left);
  *y = std::max(ny, ay + top);
}

void ChangeWindowScale(int step) {
  const HostWindowOps &w = Ops().window;
  if (window_fullscreen_now() || (w.minimized_or_maximized && w.minimized_or_maximized())) return;
  int bw, bh;
  base_size(&bw, &bh);
  int ax = 0, ay = 0, aw = 0, ah = 0;
  const bool known = w.usable_area && w.usable_area(&ax, &ay, &aw, &ah);
  int top = 31, left = 1, bottom = 1, right = 1;
  // The defaults are set again because a failed borders call may have overwritten some of the
  // values.
  if (known && !(w.borders && w.borders(&top, &left, &bottom, &right))) top = 31, left = 1, bottom = 1, right = 1;
  const int largest = WindowScaleLargest(known, aw, ah, bw, bh, top, left, bottom, right);
  // The lower bound is applied last, so the scale stays at least 1 even when the largest fitting
  // scale is 0.
  g_current_window_scale = std::max(std::min(g_current_window_scale + step, largest), 1);
  const int ww = g_current_window_scale * bw, wh = g_current_window_scale * bh;
  if (w.resize) w.resize(ww, wh);
  if (known) {
    // The centre of the area serves as the pointer position when no pointer operation is
    // installed.
    int px = ax + aw / 2, py = ay + ah / 2;
    if (w.pointer) w.pointer(&px, &py);
    int x, y;
    WindowPlaceAtPointer(px, py, ww, wh, ax, ay, aw, ah, top, left, bottom, right, &x, &y);
    if (w.move) w.move(x, y);
  } else if (w.centre) {
    w.centre();
  }
}

int kestrune_desktop_new_renderer() { return g_ppu_render_flags & 1; }

void kestrune_desktop_set_new_renderer(int on) {
  g_config.new_renderer = on != 0;
  g_ppu_render_flags = (g_ppu_render_flags & ~1u) | (on != 0 ? 1u : 0u);
  // An active widescreen view keeps this on even when the setting is off, so it can differ from
  // the render flag that the getter reads.
  g_new_ppu = on != 0 || g_ws_active;
}

// This is a one-time copy, so it has to run again after g_config changes.
void HostViewSync() {
  g_host_view.display_aspect = g_config.display_aspect;
  g_host_view.widescreen = g_config.widescreen;
  g_host_view.renderer_opengl = g_config.output_method == 2;
  g_host_view.shader_preset_set = g_config.shader && *g_config.shader;
  g_host_view.linear_filter = g_config.linear_filtering;
  g_host_view.frame_blend = g_config.frame_blend;
  g_host_view.mode7_scale = int(g_config.mode7_scale);
}

// Expects g_config to hold the new values already and `previous` the old ones. Fullscreen is
// handled first because ChangeWindowScale does nothing while the window is fullscreen.
void ApplyLiveSettings(const Config &previous) {
  const HostControlOps &ops = Ops();
  if (g_config.fullscreen != previous.fullscreen) window_fullscreen(g_config.fullscreen != 0);
  // An explicit size counts only when both dimensions are set, and it then keeps the scale from
  // resizing the window.
  const bool size_set = g_config.window_width != 0 && g_config.window_height != 0;
  if (!size_set && !g_config.fullscreen &&
      (g_config.window_scale != previous.window_scale || g_config.display_aspect != previous.display_aspect ||
       g_config.fullscreen != previous.fullscreen)) {
    // A scale of 0 keeps the current one.
    if (g_config.window_scale != 0) g_current_window_scale = std::min<int>(g_config.window_scale, 10);
    ChangeWindowScale(0);
  }
  kestrune_opengl_set_vsync(VSyncInterval());
  renderer_reconfigure();
  if (g_config.frame_blend != previous.frame_blend) frame_blend_steps();
  HostViewSync();
  if (ops.reload_bindings) ops.reload_bindings();
  bool sources_changed = false;
  for (int i = 0; i < 8; i++)
    sources_changed |= g_config.source[i] != previous.source[i] || g_config.enable_gamepad[i] != previous.enable_gamepad[i];
  if (sources_changed) {
    // Closing comes before opening, and one pass serves however many of the eight seats changed.
    if (ops.close_gamepads) ops.close_gamepads();
    if (ops.open_gamepads) ops.open_gamepads();
  }
}
