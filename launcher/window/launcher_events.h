// The launcher's input between SDL and Dear ImGui: routing of each event
// (window/platform/launcher_events_sdl.cpp), the emulated mouse of a touch
// screen, and the mouse state that 1.86's back end would otherwise
// overwrite at the start of every frame.
#pragma once
#include <cstdint>

struct LauncherModel;
struct LauncherPlatformWindow;

// ---- Touch emulation: one tracked finger as a mouse ----------------------

enum class LauncherFingerKind : uint8_t { Down, Up, Motion };

enum LauncherTouchMode : int32_t { kTouchPending = 0, kTouchPressed = 1, kTouchScrolling = 2 };

struct LauncherTouchState {
  bool active;
  int64_t finger;
  float start_x, start_y, last_x, last_y;
  uint32_t start_ms;
  int32_t mode;
};
extern LauncherTouchState g_touch;

// What touch emulation does to the mouse.
struct LauncherTouchOutput {
  void *user;
  void (*use_touch_source)(void *user);
  void (*mouse_pos)(void *user, float x, float y);  // (-FLT_MAX, -FLT_MAX): no mouse
  void (*mouse_button)(void *user, int button, bool down);
  void (*wheel)(void *user, float dx, float dy);
};

constexpr float kTouchDragThresholdSq = 144.0f;  // 12 px
constexpr uint32_t kTouchHoldMs = 349;         // longer than this presses

// One finger event; `x`, `y` in 0..1 of the window, `font_size` the font's
// current size (the wheel step is five lines of it).
void launcher_touch_finger(LauncherTouchState *t, LauncherFingerKind kind, int64_t finger, float x, float y,
                           float logical_w, float logical_h, uint32_t now_ms, float font_size,
                           const LauncherTouchOutput &out);
// Once per frame: a finger held still past the hold time becomes a press.
void launcher_touch_long_press(LauncherTouchState *t, uint32_t now_ms, const LauncherTouchOutput &out);

// ---- The mouse as Dear ImGui 1.86 must see it ----------------------------

// Mouse steps queued by touch emulation, applied after the back end's frame:
// one button change per frame, so a tap's press and release both count.
struct LauncherMouseFeed {
  struct Step {
    bool has_pos;
    float x, y;
    int8_t button;  // -1 no change, else its new state
    float wheel_x, wheel_y;
  };
  Step steps[64];
  int count;
  bool overriding;  // touch drives the mouse until it lets go
  float x, y;
  bool down;
};
extern LauncherMouseFeed g_mouse_feed;

// The output that feeds `g_mouse_feed`.
LauncherTouchOutput launcher_touch_feed_output();
// Applies the queued steps to ImGui's io (after the platform back end's
// NewFrame, before ImGui::NewFrame).
void launcher_mouse_feed_apply();
void launcher_mouse_feed_reset();

// ---- Event routing -------------------------------------------------------

// Set once a pad or joystick button is pressed while no capture runs.
extern bool s_pad_nav_armed;

// SDL's game-controller numbering of the buttons the launcher reads (the
// platform layer checks them against SDL's own names).
enum LauncherPadButton : int {
  kLauncherPadA = 0,
  kLauncherPadB = 1,
  kLauncherPadX = 2,
  kLauncherPadY = 3,
  kLauncherPadStart = 6,
  kLauncherPadLeftShoulder = 9,
  kLauncherPadRightShoulder = 10,
  kLauncherPadUp = 11,
  kLauncherPadDown = 12,
  kLauncherPadLeft = 13,
  kLauncherPadRight = 14,
};

// Gamepad buttons as their events told (bit n: SDL's game-controller button
// n): held now, and pressed during the last pump. Dear ImGui 1.86's back end
// only polls the first controller, so navigation and the views' shortcuts
// take the buttons from here too.
struct LauncherPadButtons {
  uint32_t held;
  uint32_t pressed;
};
extern LauncherPadButtons g_launcher_pad_buttons;
void launcher_pad_button_event(int button, bool down);
// With gamepad navigation on, the held buttons as navigation inputs.
void launcher_pad_buttons_to_nav();

// Waits up to `timeout_ms` for an event and routes it and every pending one.
void launcher_events_pump(LauncherPlatformWindow *win, LauncherModel *model, int timeout_ms);
// After the platform back end's frame: the density-scaled mouse and the
// touch feed into ImGui's io.
void launcher_events_after_backend_frame(LauncherPlatformWindow *win);
// Milliseconds since SDL started: the clock of the touch hold.
uint32_t launcher_events_now_ms();
