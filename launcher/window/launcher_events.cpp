// Touch emulation and the mouse feed; no SDL here (the routing of SDL's
// events lives in platform/launcher_events_sdl.cpp).
#include "launcher/window/launcher_events.h"

#include <imgui.h>

#include <cfloat>

// The one finger being followed; starts inactive, so the first Down claims it.
LauncherTouchState g_touch;
LauncherMouseFeed g_mouse_feed;
bool s_pad_nav_armed;
LauncherPadButtons g_launcher_pad_buttons;

namespace {

// Turns the movement since the last event into wheel units. With a font size of 16 one unit is 80
// px, so a finger moving 40 px down gives 0.5. The fixed 60 keeps the divisor away from zero when
// the font size is zero or tiny.
void scroll(const LauncherTouchState &t, float x, float y, float font_size, const LauncherTouchOutput &out) {
  const float s = 5.0f * font_size < 1.0f ? 60.0f : 5.0f * font_size;
  out.wheel(out.user, (x - t.last_x) / s, (y - t.last_y) / s);
}

}  // namespace

// A finger starts pending and ends as a tap, a scroll or a press. Moving beyond the threshold
// makes it a scroll, while launcher_touch_long_press turns one that stays pending into a press,
// which then drags.
void launcher_touch_finger(LauncherTouchState *t, LauncherFingerKind kind, int64_t finger, float nx, float ny,
                           float logical_w, float logical_h, uint32_t now_ms, float font_size,
                           const LauncherTouchOutput &out) {
  out.use_touch_source(out.user);
  const float x = nx * logical_w, y = ny * logical_h;
  if (kind == LauncherFingerKind::Down) {
    // A second finger neither moves the mouse nor replaces the first; its later events fail the id
    // check below.
    if (t->active) return;
    *t = LauncherTouchState{true, finger, x, y, x, y, now_ms, kTouchPending};
    out.mouse_pos(out.user, x, y);
    return;
  }
  if (!t->active || finger != t->finger) return;
  if (kind == LauncherFingerKind::Motion) {
    if (t->mode == kTouchScrolling) {
      scroll(*t, x, y, font_size, out);
    } else if (t->mode == kTouchPressed) {
      out.mouse_pos(out.user, x, y);
    } else {
      const float dx = x - t->start_x, dy = y - t->start_y;
      // Squared lengths avoid a root: a move of 8 by 8 gives 128 and stays pending, 9 by 9 gives
      // 162 and scrolls.
      if (dx * dx + dy * dy > kTouchDragThresholdSq) {
        t->mode = kTouchScrolling;
        scroll(*t, x, y, font_size, out);
      }
    }
    // Updated while pending too, so the first scroll step covers only the latest motion and the
    // view does not jump by the whole threshold.
    t->last_x = x;
    t->last_y = y;
    return;
  }
  if (t->mode == kTouchPressed) {
    out.mouse_button(out.user, 0, false);
  } else if (t->mode == kTouchPending) {
    // A tap clicks where the finger landed, not where it drifted to before lifting.
    out.mouse_pos(out.user, t->start_x, t->start_y);
    out.mouse_button(out.user, 0, true);
    out.mouse_button(out.user, 0, false);
  }
  out.mouse_pos(out.user, -FLT_MAX, -FLT_MAX);
  t->active = false;
}

void launcher_touch_long_press(LauncherTouchState *t, uint32_t now_ms, const LauncherTouchOutput &out) {
  // Unsigned subtraction stays right when the millisecond counter wraps. The press comes from 350
  // ms on.
  if (!t->active || t->mode != kTouchPending || now_ms - t->start_ms <= kTouchHoldMs) return;
  out.use_touch_source(out.user);
  out.mouse_pos(out.user, t->start_x, t->start_y);
  out.mouse_button(out.user, 0, true);
  t->mode = kTouchPressed;
}

// ---- The feed ------------------------------------------------------------

namespace {

LauncherMouseFeed::Step *next_step() {
  LauncherMouseFeed &f = g_mouse_feed;
  if (f.count == int(sizeof f.steps / sizeof f.steps[0])) return nullptr;  // a stuck queue drops new steps
  LauncherMouseFeed::Step *s = &f.steps[f.count++];
  *s = LauncherMouseFeed::Step{false, 0, 0, -1, 0, 0};
  return s;
}
// 1.86 has no mouse source; the back end's own mouse is what we override.
void feed_touch_source(void *) {}
void feed_pos(void *, float x, float y) {
  if (LauncherMouseFeed::Step *s = next_step()) {
    s->has_pos = true;
    s->x = x;
    s->y = y;
  }
}
void feed_button(void *, int button, bool down) {
  // Only the left button is emulated; others take no place in the queue.
  if (button != 0) return;
  if (LauncherMouseFeed::Step *s = next_step()) s->button = down ? 1 : 0;
}
void feed_wheel(void *, float dx, float dy) {
  if (LauncherMouseFeed::Step *s = next_step()) {
    s->wheel_x = dx;
    s->wheel_y = dy;
  }
}

}  // namespace

LauncherTouchOutput launcher_touch_feed_output() {
  return LauncherTouchOutput{nullptr, feed_touch_source, feed_pos, feed_button, feed_wheel};
}

void launcher_mouse_feed_reset() { g_mouse_feed = LauncherMouseFeed{}; }

// A tap queues position, press, release and "no mouse". The first frame applies position and
// press, the second the release, the third takes the mouse away.
void launcher_mouse_feed_apply() {
  LauncherMouseFeed &f = g_mouse_feed;
  ImGuiIO &io = ImGui::GetIO();
  int used = 0;
  bool button_changed = false, moved = false;
  for (; used < f.count; used++) {
    const LauncherMouseFeed::Step &s = f.steps[used];
    // One button change per frame, and a release is seen where the finger
    // was before the mouse goes away on the next frame.
    if (s.button >= 0 && button_changed) break;
    if (s.has_pos && s.x == -FLT_MAX && button_changed) break;
    if (s.button >= 0) {
      button_changed = true;
      f.down = s.button == 1;
    }
    if (s.has_pos) {
      moved = true;
      f.x = s.x;
      f.y = s.y;
      f.overriding = s.x != -FLT_MAX;
    }
    // Added rather than assigned, so several scroll steps in one frame sum up with the back end's
    // own wheel.
    io.MouseWheelH += s.wheel_x;
    io.MouseWheel += s.wheel_y;
  }
  // Steps left for later frames move to the front in their order.
  for (int i = used; i < f.count; i++) f.steps[i - used] = f.steps[i];
  f.count -= used;
  // The frame that ends the override still writes once, through `moved`, so ImGui sees the mouse
  // leave; after that the back end's values stand.
  if (f.overriding || button_changed || moved) {
    io.MousePos = ImVec2(f.x, f.y);
    io.MouseDown[0] = f.down;
  }
}

// ---- Gamepad buttons from events -----------------------------------------

void launcher_pad_button_event(int button, bool down) {
  // The masks have 32 bits, and a shift outside 0..31 is undefined.
  if (button < 0 || button >= 32) return;
  const uint32_t bit = 1u << button;
  if (down) {
    g_launcher_pad_buttons.held |= bit;
    // A release leaves this bit alone; the next pump clears it.
    g_launcher_pad_buttons.pressed |= bit;
  } else {
    g_launcher_pad_buttons.held &= ~bit;
  }
}

void launcher_pad_buttons_to_nav() {
  ImGuiIO &io = ImGui::GetIO();
  if (!(io.ConfigFlags & ImGuiConfigFlags_NavEnableGamepad)) return;
  struct Map {
    int button;
    ImGuiNavInput input;
  };
  static const Map kMap[] = {
      {kLauncherPadA, ImGuiNavInput_Activate},
      {kLauncherPadB, ImGuiNavInput_Cancel},
      {kLauncherPadX, ImGuiNavInput_Menu},
      {kLauncherPadY, ImGuiNavInput_Input},
      {kLauncherPadUp, ImGuiNavInput_DpadUp},
      {kLauncherPadDown, ImGuiNavInput_DpadDown},
      {kLauncherPadLeft, ImGuiNavInput_DpadLeft},
      {kLauncherPadRight, ImGuiNavInput_DpadRight},
      {kLauncherPadLeftShoulder, ImGuiNavInput_FocusPrev},
      {kLauncherPadRightShoulder, ImGuiNavInput_FocusNext},
  };
  io.BackendFlags |= ImGuiBackendFlags_HasGamepad;
  // A button pressed and released within one pump still counts this frame.
  const uint32_t down = g_launcher_pad_buttons.held | g_launcher_pad_buttons.pressed;
  // Only ever sets inputs, so whatever the back end polled from its own controller stays.
  for (const Map &m : kMap)
    if (down & (1u << m.button)) io.NavInputs[m.input] = 1.0f;
}
