// Turns the next key, mouse or pad event into a binding while a capture
// runs. Free of SDL: the events arrive in our own small record and every
// store goes through a sink, so the rules can be checked without a window.
#pragma once
#include <cstdint>

struct LauncherModel;

enum class LauncherInputKind : uint8_t {
  KeyDown,
  KeyUp,
  PadButtonDown,
  PadButtonUp,
  PadAxis,
  MouseButtonDown,
  JoyButtonDown,
  Other,
};

struct LauncherInputEvent {
  LauncherInputKind kind;
  int32_t scancode;  // key events
  int32_t keycode;
  uint16_t mods;
  bool repeat;
  int32_t which;   // joystick instance id of pad events
  int32_t button;  // pad button, or mouse button 1..5
  int32_t axis;
  int32_t value;  // axis value, -32768..32767
};

// Where the router's outcomes go. Every member must be set.
struct LauncherCaptureSink {
  void *user;
  // Escape, or a chord that means nothing: every capture ends, nothing stored.
  void (*cancel_all)(void *user, LauncherModel *model);
  void (*store_camera)(void *user, LauncherModel *model, int slot, int scancode);
  void (*store_hotkey_key)(void *user, LauncherModel *model, int index, int keycode, int mods);
  void (*store_pad_chord)(void *user, LauncherModel *model, int index, const char *chord);
  void (*end_hotkey)(void *user, LauncherModel *model);
  void (*end_camera)(void *user, LauncherModel *model);
  bool (*pad_hotkeys_on)(void *user, const LauncherModel *model);
  // kind 0 unbound, 1 button (value = button), 2 axis (value = axis, dir -1/+1).
  void (*bind_pad)(void *user, LauncherModel *model, int player, int index, int kind, int value, int dir);
  // slot -1: the button's single key. kind -1: a plain slot value; 0 unbound
  // (scancode -1); 1 a key (the N64 form).
  void (*bind_key)(void *user, LauncherModel *model, int player, int index, int slot, int scancode, int kind);
  void (*set_captured_pad)(void *user, LauncherModel *model, int value);
  void (*set_captured_key)(void *user, LauncherModel *model, int scancode);
  // After a bind: the map-all sequence moves on, or the capture ends.
  void (*advance_or_end)(void *user, LauncherModel *model);
  // The buttons pad `which` holds now, bit per button.
  uint32_t (*pad_held_mask)(void *user, int which);
  bool (*pad_at_rest)(void *user, int which);
  // The instance id of the listed pad with this GUID, -1 when none.
  int (*pad_guid_instance)(void *user, const char *guid);
  // The pad's own label of a button ("select", "a", ...); may be "".
  const char *(*pad_button_label)(void *user, int which, int button);
};

// SDL's numbers for the keys the router singles out.
constexpr int kScancodeEscape = 41;
constexpr int kScancodeBackspace = 42;
constexpr int kAxisCaptureThreshold = 20000;
constexpr int kTriggerPressThreshold = 20000;
constexpr int kTriggerReleaseThreshold = 8000;

// True while any capture runs, so events belong to the router.
bool launcher_capture_any_active(const LauncherModel *model);

// Routes one event during a capture (does nothing when none runs).
void launcher_capture_route(LauncherModel *model, const LauncherInputEvent &ev, const LauncherCaptureSink &sink);

// The chord text for releasing `released` while `others` are held (bit per
// pad button); "" when nothing is held and the button alone means nothing.
void launcher_pad_chord_text(uint32_t others, int released, char *out, int out_size);

// The sink of the running launcher: the stores go to the binding facade,
// cancel and the end of a bind end every capture through the model, the pad
// queries read the open pads and the frame loop's pad list. Assist values
// are not stored yet.
LauncherCaptureSink launcher_capture_model_sink();
