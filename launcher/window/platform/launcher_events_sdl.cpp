// SDL's side of the launcher's input: each event scaled, checked for a quit,
// handed to touch emulation, to the capture router or to Dear ImGui.
#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/window/capture_route.h"
#include "launcher/window/launcher_events.h"
#include "launcher/window/platform/launcher_platform.h"

namespace {

// The launcher names the buttons it reads by SDL's numbers.
static_assert(int(kLauncherPadA) == SDL_CONTROLLER_BUTTON_A &&
              int(kLauncherPadB) == SDL_CONTROLLER_BUTTON_B &&
              int(kLauncherPadX) == SDL_CONTROLLER_BUTTON_X &&
              int(kLauncherPadY) == SDL_CONTROLLER_BUTTON_Y &&
              int(kLauncherPadStart) == SDL_CONTROLLER_BUTTON_START &&
              int(kLauncherPadLeftShoulder) == SDL_CONTROLLER_BUTTON_LEFTSHOULDER &&
              int(kLauncherPadRightShoulder) == SDL_CONTROLLER_BUTTON_RIGHTSHOULDER &&
              int(kLauncherPadUp) == SDL_CONTROLLER_BUTTON_DPAD_UP &&
              int(kLauncherPadDown) == SDL_CONTROLLER_BUTTON_DPAD_DOWN &&
              int(kLauncherPadLeft) == SDL_CONTROLLER_BUTTON_DPAD_LEFT &&
              int(kLauncherPadRight) == SDL_CONTROLLER_BUTTON_DPAD_RIGHT);

void scale_coordinates(SDL_Event *e, float density) {
  switch (e->type) {
    case SDL_MOUSEMOTION:
      e->motion.x = int(e->motion.x / density);
      e->motion.y = int(e->motion.y / density);
      e->motion.xrel = int(e->motion.xrel / density);
      e->motion.yrel = int(e->motion.yrel / density);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      e->button.x = int(e->button.x / density);
      e->button.y = int(e->button.y / density);
      break;
    case SDL_MOUSEWHEEL:
      e->wheel.mouseX = int(e->wheel.mouseX / density);
      e->wheel.mouseY = int(e->wheel.mouseY / density);
      break;
    default:
      break;
  }
}

bool from_touch_mouse(const SDL_Event &e) {
  switch (e.type) {
    case SDL_MOUSEMOTION:
      return e.motion.which == SDL_TOUCH_MOUSEID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      return e.button.which == SDL_TOUCH_MOUSEID;
    case SDL_MOUSEWHEEL:
      return e.wheel.which == SDL_TOUCH_MOUSEID;
    default:
      return false;
  }
}

LauncherInputEvent input_event_of(const SDL_Event &e) {
  LauncherInputEvent ev{};
  ev.kind = LauncherInputKind::Other;
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      ev.kind = e.type == SDL_KEYDOWN ? LauncherInputKind::KeyDown : LauncherInputKind::KeyUp;
      ev.scancode = e.key.keysym.scancode;
      ev.keycode = e.key.keysym.sym;
      ev.mods = e.key.keysym.mod;
      ev.repeat = e.key.repeat != 0;
      break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      ev.kind = e.type == SDL_CONTROLLERBUTTONDOWN ? LauncherInputKind::PadButtonDown : LauncherInputKind::PadButtonUp;
      ev.which = e.cbutton.which;
      ev.button = e.cbutton.button;
      break;
    case SDL_CONTROLLERAXISMOTION:
      ev.kind = LauncherInputKind::PadAxis;
      ev.which = e.caxis.which;
      ev.axis = e.caxis.axis;
      ev.value = e.caxis.value;
      break;
    case SDL_MOUSEBUTTONDOWN:
      ev.kind = LauncherInputKind::MouseButtonDown;
      ev.button = e.button.button;
      break;
    case SDL_JOYBUTTONDOWN:
      ev.kind = LauncherInputKind::JoyButtonDown;
      ev.which = e.jbutton.which;
      ev.button = e.jbutton.button;
      break;
    default:
      break;
  }
  return ev;
}

void route_finger(LauncherPlatformWindow *win, const SDL_Event &e) {
  const LauncherFingerKind kind = e.type == SDL_FINGERDOWN ? LauncherFingerKind::Down
                                  : e.type == SDL_FINGERUP ? LauncherFingerKind::Up
                                                           : LauncherFingerKind::Motion;
  launcher_touch_finger(&g_touch, kind, e.tfinger.fingerId, e.tfinger.x, e.tfinger.y, float(win->width),
                        float(win->height), SDL_GetTicks(), ImGui::GetFontSize(), launcher_touch_feed_output());
}

void route_event(LauncherPlatformWindow *win, LauncherModel *model, SDL_Event *e) {
  if (win->input_density != 1.0f && win->input_density > 0.0f) scale_coordinates(e, win->input_density);
  if (e->type == SDL_QUIT ||
      (e->type == SDL_WINDOWEVENT && e->window.event == SDL_WINDOWEVENT_CLOSE))
    win->quit_requested = 1;
  if (from_touch_mouse(*e)) return;
  if (e->type == SDL_FINGERDOWN || e->type == SDL_FINGERUP || e->type == SDL_FINGERMOTION) {
    route_finger(win, *e);
    return;
  }
  // A release always counts, so no button stays held behind a capture.
  if (e->type == SDL_CONTROLLERBUTTONUP) launcher_pad_button_event(e->cbutton.button, false);
  if (launcher_capture_any_active(model)) {
    static const LauncherCaptureSink sink = launcher_capture_model_sink();
    launcher_capture_route(model, input_event_of(*e), sink);
    return;
  }
  if (e->type == SDL_CONTROLLERBUTTONDOWN || e->type == SDL_JOYBUTTONDOWN) s_pad_nav_armed = true;
  if (e->type == SDL_CONTROLLERBUTTONDOWN) launcher_pad_button_event(e->cbutton.button, true);
  ImGui_ImplSDL2_ProcessEvent(e);
}

bool driver_reports_global_mouse() {
  const char *driver = SDL_GetCurrentVideoDriver();
  if (!driver) return false;
  for (const char *name : {"windows", "cocoa", "x11", "DIVE", "VMAN"})
    if (std::strcmp(driver, name) == 0) return true;
  return false;
}

}  // namespace

namespace {

// Dear ImGui 1.86 reads a key as the state it is in when the frame starts,
// so a key that goes down and up within one pump (a script's key step, a
// quick tap at a slow frame) would never be seen, and two taps would be one.
// A pump takes one event of each key: a key's next event waits for the next
// pump. A pad button is taken as pressed even when it is let go in the same
// pump, so only its second press waits. Once an event waits, every later key,
// text and pad button event waits behind it, in order; others go on at once.
// Typing faster than the frames come (a slow frame, a script's burst) grows
// the queue instead of taking events out of their order.
std::vector<SDL_Event> s_deferred;

// The events that keep their order behind a held-back one.
bool ordered_input(const SDL_Event &e) {
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
    case SDL_TEXTEDITING:
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      return true;
    default:
      return false;
  }
}

struct PumpInputs {
  bool key_seen[SDL_NUM_SCANCODES];
  bool button_down[SDL_CONTROLLER_BUTTON_MAX];
  bool holding;
};

// Whether the event waits for the next pump; notes what the pump has taken.
bool waits_for_next_pump(PumpInputs &p, const SDL_Event &e) {
  if (!ordered_input(e)) return false;
  if (p.holding) return true;
  if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
    const SDL_Scancode sc = e.key.keysym.scancode;
    if (sc < 0 || sc >= SDL_NUM_SCANCODES) return false;
    if (p.key_seen[sc]) return p.holding = true;
    p.key_seen[sc] = true;
  } else if (e.type == SDL_CONTROLLERBUTTONDOWN && e.cbutton.button < SDL_CONTROLLER_BUTTON_MAX) {
    if (p.button_down[e.cbutton.button]) return p.holding = true;
    p.button_down[e.cbutton.button] = true;
  }
  return false;
}

}  // namespace

void launcher_events_pump(LauncherPlatformWindow *win, LauncherModel *model, int timeout_ms) {
  g_launcher_pad_buttons.pressed = 0;
  PumpInputs inputs{};
  std::vector<SDL_Event> held_back;
  held_back.swap(s_deferred);
  auto take = [&](SDL_Event *e) {
    if (waits_for_next_pump(inputs, *e)) {
      s_deferred.push_back(*e);
      return;
    }
    route_event(win, model, e);
  };
  for (SDL_Event &h : held_back) take(&h);
  SDL_Event e;
  if (!SDL_WaitEventTimeout(&e, held_back.empty() ? timeout_ms : 0)) return;
  do {
    take(&e);
  } while (SDL_PollEvent(&e));
}

void launcher_events_after_backend_frame(LauncherPlatformWindow *win) {
  ImGuiIO &io = ImGui::GetIO();
  if (win->input_density != 1.0f && win->width > 0 && win->height > 0) {
    const Uint32 flags = SDL_GetWindowFlags(win->window);
    if (flags & SDL_WINDOW_MINIMIZED) {
      io.DisplaySize = ImVec2(0, 0);
    } else {
      io.DisplaySize = ImVec2(float(win->width), float(win->height));
      io.DisplayFramebufferScale = ImVec2(win->ui_scale, win->ui_scale);
    }
    if ((flags & SDL_WINDOW_INPUT_FOCUS) && driver_reports_global_mouse()) {
      int gx = 0, gy = 0, wx = 0, wy = 0;
      SDL_GetGlobalMouseState(&gx, &gy);
      SDL_GetWindowPosition(win->window, &wx, &wy);
      io.MousePos = ImVec2(float(gx - wx) / win->input_density, float(gy - wy) / win->input_density);
    }
  }
  launcher_mouse_feed_apply();
  launcher_pad_buttons_to_nav();
}

// The frame loop's clock for the touch hold.
uint32_t launcher_events_now_ms() { return SDL_GetTicks(); }
