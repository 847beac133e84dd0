// Capture routing: which event a running capture takes and what it stores.
#include "launcher/window/capture_route.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/binds/binds_facade.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/model_capture.h"
#include "launcher/window/launcher_backend.h"
#include "launcher/window/platform/launcher_input.h"

namespace {

// Bits 0..14 are the pad's own buttons; 15 and 16 stand for the triggers.
constexpr int kChordBits = 17;
constexpr int kLeftTriggerBit = 15;
constexpr int kRightTriggerBit = 16;
constexpr int kLeftTriggerAxis = 4;
constexpr int kRightTriggerAxis = 5;
const char *const kChordNames[kChordBits] = {"A",  "B",  "X",      "Y",        "Back",     "Guide",
                                             "Start", "L3", "R3",  "L1",       "R1",       "DpadUp",
                                             "DpadDown", "DpadLeft", "DpadRight", "L2", "R2"};
// Modifiers first, then face buttons, then the d-pad: the order a person
// reads a chord in.
const int kChordOrder[kChordBits] = {15, 16, 9, 10, 4, 6, 5, 7, 8, 0, 1, 2, 3, 11, 12, 13, 14};

// With no profile, or a profile without an id, this is false, so every profile-specific rule below
// falls through to the general case.
bool profile_is(const LauncherModel *m, const char *id) {
  return m->profile && m->profile->id && std::strcmp(m->profile->id, id) == 0;
}
int slots_per_button(const LauncherModel *m) { return m->profile ? m->profile->slots_per_button : 1; }
// Clamped because the result indexes the per-player arrays: a negative config_player reads as
// player 0, one past the end as the last player.
int player_of(const LauncherModel *m) {
  return m->config_player < 0 ? 0 : m->config_player >= kLauncherMaxPlayers ? kLauncherMaxPlayers - 1 : m->config_player;
}

bool is_pad_event(LauncherInputKind k) {
  return k == LauncherInputKind::PadButtonDown || k == LauncherInputKind::PadButtonUp || k == LauncherInputKind::PadAxis;
}

// Backspace: "unbound" in the shape of whatever is being captured.
void clear_capture(LauncherModel *m, const LauncherCaptureSink &s) {
  if (m->camera_capture_active) {
    s.store_camera(s.user, m, m->camera_capture_index, 0);
    s.end_camera(s.user, m);
    return;
  }
  if (m->hotkey_capture_active) {
    if (s.pad_hotkeys_on(s.user, m))
      s.store_pad_chord(s.user, m, m->hotkey_capture_index, "");
    else
      s.store_hotkey_key(s.user, m, m->hotkey_capture_index, 0, 0);
    s.end_hotkey(s.user, m);
    return;
  }
  const int player = player_of(m), index = m->capture_index;
  if (m->capture_assist) {
    if (m->capture_pad)
      s.set_captured_pad(s.user, m, 0);
    else
      s.set_captured_key(s.user, m, 0);
  } else if (m->capture_pad) {
    s.bind_pad(s.user, m, player, index, 0, 0, 0);
  } else if (profile_is(m, "psx")) {
    // The PS1 profile clears with scancode 0 and kind -1, which the launcher's sink stores as a
    // plain slot value. The next branch passes kind 0 instead, so that the sink can pick the form
    // of an empty entry.
    s.bind_key(s.user, m, player, index, m->capture_slot, 0, -1);
  } else if (slots_per_button(m) > 1) {
    s.bind_key(s.user, m, player, index, m->capture_slot, -1, 0);
  } else {
    // Slot -1 picks the store for a button with a single key.
    s.bind_key(s.user, m, player, index, -1, 0, -1);
  }
  // Clearing counts as an answer: in a map-all walk, Backspace leaves this button unbound and
  // moves on to the next.
  s.advance_or_end(s.user, m);
}

// Pad hot keys: buttons accumulate into the held mask; the first release
// names the chord.
void route_chord(LauncherModel *m, const LauncherInputEvent &ev, const LauncherCaptureSink &s) {
  int bit = -1;
  bool press = false;
  if (ev.kind == LauncherInputKind::PadButtonDown || ev.kind == LauncherInputKind::PadButtonUp) {
    if (ev.button < 0 || ev.button >= kChordBits) return;
    bit = ev.button;
    press = ev.kind == LauncherInputKind::PadButtonDown;
  } else if (ev.kind == LauncherInputKind::PadAxis &&
             (ev.axis == kLeftTriggerAxis || ev.axis == kRightTriggerAxis)) {
    bit = ev.axis == kLeftTriggerAxis ? kLeftTriggerBit : kRightTriggerBit;
    // Triggers are analog, so press and release use different thresholds: one counts as held above
    // 20000 and released only below 8000. A held trigger wavering around 12000 changes nothing,
    // where a single threshold could end the chord early.
    const bool held = m->pad_chord_mask & (1u << bit);
    if (!held && ev.value > kTriggerPressThreshold)
      press = true;
    else if (held && ev.value < kTriggerReleaseThreshold)
      press = false;
    else
      return;
  } else {
    return;
  }
  const uint32_t mask = 1u << bit;
  if (press) {
    m->pad_chord_mask |= mask;
    return;
  }
  // A release whose press was not seen during this capture, such as a button already down when it
  // began, names nothing.
  if (!(m->pad_chord_mask & mask)) return;
  // Whatever is still held becomes the modifiers. With Back (bit 4) and A (bit 0) down the mask is
  // 0x11; letting go of A leaves others = 0x10 and gives "Back+A", while letting go of Back first
  // gives "A+Back".
  const uint32_t others = m->pad_chord_mask & ~mask;
  // Emptied before storing, so the later releases of the other buttons fail the check above.
  m->pad_chord_mask = 0;
  // All 17 names joined by plus signs take 77 characters, so no chord is cut short here.
  char chord[160];
  launcher_pad_chord_text(others, bit, chord, sizeof chord);
  // Empty text means a lone button that may not stand by itself, such as A.
  if (!chord[0]) {
    s.cancel_all(s.user, m);
    return;
  }
  s.store_pad_chord(s.user, m, m->hotkey_capture_index, chord);
  s.end_hotkey(s.user, m);
}

// Packs the input into one integer by range: button + 1 for a single button, from 100 up for an
// axis direction, from 1000 up for several buttons held together. 0 stays free for unbound, which
// is what clear_capture stores.
void route_assist_pad(LauncherModel *m, const LauncherInputEvent &ev, const LauncherCaptureSink &s) {
  int value = -1;
  if (ev.kind == LauncherInputKind::PadAxis) {
    if (std::abs(ev.value) < kAxisCaptureThreshold) return;
    // Two values per axis, negative direction first: axis 2 gives 104 when pushed negative and 105
    // when pushed positive.
    value = 100 + 2 * ev.axis + (ev.value > 0 ? 1 : 0);
  } else if (ev.kind == LauncherInputKind::PadButtonDown) {
    // The button of this event is added by hand, so the chord holds it even if the queried mask
    // does not show it yet.
    const uint32_t mask = s.pad_held_mask(s.user, ev.which) | (1u << (ev.button & 31));
    // Clearing the lowest set bit leaves something only when two or more are set. Buttons 0 and 4
    // make 0x11, stored as 1017.
    if (mask & (mask - 1)) {
      value = 1000 + int(mask);
    } else {
      const char *label = s.pad_button_label(s.user, ev.which, ev.button);
      // Select alone stores nothing and the capture goes on, so it can be held as the first part
      // of a chord.
      if (label && std::strcmp(label, "select") == 0) return;
      value = ev.button + 1;
    }
  } else {
    return;
  }
  s.set_captured_pad(s.user, m, value);
  s.advance_or_end(s.user, m);
}

// The pad already bound to the player wins; a stored GUID is looked up only for a player whose
// source is 2. The caller decides what -1 means.
int player_pad(const LauncherModel *m, const LauncherCaptureSink &s, int player) {
  if (m->pad_id[player] != 0) return m->pad_id[player];
  if (m->settings.player_source[player] == 2 && m->settings.pad_guid[player][0])
    return s.pad_guid_instance(s.user, m->settings.pad_guid[player]);
  return -1;
}

void route_button_pad(LauncherModel *m, const LauncherInputEvent &ev, const LauncherCaptureSink &s) {
  const int player = player_of(m), index = m->capture_index;
  const bool psx = profile_is(m, "psx");
  const int pad = player_pad(m, s, player);
  // With a known pad, events from other pads are dropped. With none known, PS1 and N64 profiles
  // take nothing, while the rest accept whichever pad moves.
  if (pad >= 0 ? ev.which != pad : (psx || profile_is(m, "n64"))) return;
  // Between map-all steps, input is swallowed until the pad is at rest, or the stick or button
  // that answered the last step could answer this one too. The event that finds the pad at rest is
  // itself not bound.
  if (m->map_all_pad) {
    if (s.pad_at_rest(s.user, ev.which)) m->map_all_pad = false;
    return;
  }
  if (ev.kind == LauncherInputKind::PadAxis) {
    if (std::abs(ev.value) < kAxisCaptureThreshold) return;
    // For PS1, axes 0..3 can bind only to indexes 16..23; higher axes may go to any index.
    if (psx && ev.axis <= 3 && (index < 16 || index > 23)) return;
    s.bind_pad(s.user, m, player, index, 2, ev.axis, ev.value < 0 ? -1 : 1);
  } else if (ev.kind == LauncherInputKind::PadButtonDown) {
    const bool dpad = ev.button >= 11 && ev.button <= 14;
    // PS1 indexes 0..3 each take only their own d-pad button: index 2 accepts button 13 and
    // nothing else. The next line keeps the d-pad away from the other indexes. A refused press
    // returns without advancing, so the capture keeps waiting.
    if (psx && index <= 3 && ev.button != index + 11) return;
    if (psx && index > 3 && dpad) return;
    s.bind_pad(s.user, m, player, index, 1, ev.button, 0);
  } else {
    return;
  }
  s.advance_or_end(s.user, m);
}

void route_keyboard(LauncherModel *m, const LauncherInputEvent &ev, const LauncherCaptureSink &s) {
  const int player = player_of(m), index = m->capture_index;
  const bool multi = slots_per_button(m) > 1;
  int code = -1;
  if (ev.kind == LauncherInputKind::KeyDown) {
    // A key still held from the previous step would otherwise repeat into the buttons that follow.
    if (m->map_all_active && ev.repeat) return;
    code = ev.scancode;
  } else if (ev.kind == LauncherInputKind::MouseButtonDown && multi && m->capture_mouse_ok && !m->capture_assist &&
             ev.button >= 1 && ev.button <= 5) {
    // Mouse buttons become 513..517, above SDL's scancode range, so they share the slot value
    // without clashing with keys.
    code = 512 + ev.button;
  } else {
    return;
  }
  // Assist captures have their own store. Otherwise the slot count picks the shape: N64 slots are
  // marked as a key with kind 1, other multi-slot profiles pass -1, and single-key profiles pass
  // slot -1.
  if (m->capture_assist)
    s.set_captured_key(s.user, m, code);
  else if (multi)
    s.bind_key(s.user, m, player, index, m->capture_slot, code, profile_is(m, "n64") ? 1 : -1);
  else
    s.bind_key(s.user, m, player, index, -1, code, -1);
  s.advance_or_end(s.user, m);
}

}  // namespace

bool launcher_capture_any_active(const LauncherModel *m) {
  return m->capture_active || m->hotkey_capture_active || m->camera_capture_active;
}

// Needs out_size of at least 1, since the terminator is written before anything else.
void launcher_pad_chord_text(uint32_t others, int released, char *out, int out_size) {
  out[0] = '\0';
  if (released < 0 || released >= kChordBits) return;
  // Guide, L3, R3 and the two triggers make a chord alone; any other button needs something held
  // with it.
  const bool alone_counts = released == 5 || released == 7 || released == 8 || released == kLeftTriggerBit ||
                            released == kRightTriggerBit;
  if (!others && !alone_counts) return;
  // Counts the length the full text would need, as snprintf reports it, so it can pass out_size
  // once the buffer is full.
  int at = 0;
  for (int bit : kChordOrder)
    if (others & (1u << bit)) at += std::snprintf(out + at, at < out_size ? out_size - at : 0, "%s+", kChordNames[bit]);
  std::snprintf(out + (at < out_size ? at : out_size - 1), at < out_size ? out_size - at : 1, "%s",
                kChordNames[released]);
}

void launcher_capture_route(LauncherModel *m, const LauncherInputEvent &ev, const LauncherCaptureSink &s) {
  if (!launcher_capture_any_active(m)) return;
  // Escape and Backspace are handled before any capture type, so they work during pad captures as
  // well and can never be bound themselves.
  if (ev.kind == LauncherInputKind::KeyDown && ev.scancode == kScancodeEscape) {
    s.cancel_all(s.user, m);
    return;
  }
  if (ev.kind == LauncherInputKind::KeyDown && ev.scancode == kScancodeBackspace) {
    // Repeats are swallowed without clearing, so holding Backspace in a map-all walk does not
    // empty one button after another.
    if (!ev.repeat) clear_capture(m, s);
    return;
  }
  if (m->hotkey_capture_active) {
    // In keyboard mode, scancodes 224..231 are SDL's modifier keys. They are passed over so that
    // the capture waits for the main key, whose event carries them in mods.
    if (s.pad_hotkeys_on(s.user, m)) {
      route_chord(m, ev, s);
    } else if (ev.kind == LauncherInputKind::KeyDown && (ev.scancode < 224 || ev.scancode > 231)) {
      s.store_hotkey_key(s.user, m, m->hotkey_capture_index, ev.keycode, ev.mods);
      s.end_hotkey(s.user, m);
    }
    return;
  }
  if (m->camera_capture_active) {
    if (ev.kind == LauncherInputKind::KeyDown) {
      // Unlike a hot key, a camera slot accepts a modifier key by itself.
      s.store_camera(s.user, m, m->camera_capture_index, ev.scancode);
      s.end_camera(s.user, m);
    }
    return;
  }
  if (m->capture_pad) {
    if (!is_pad_event(ev.kind)) return;
    if (m->capture_assist)
      route_assist_pad(m, ev, s);
    else
      route_button_pad(m, ev, s);
    return;
  }
  route_keyboard(m, ev, s);
}

// ---- The running launcher's sink ----------------------------------------

namespace {

void end_all(void *, LauncherModel *m) { launcher_model_cancel_captures(m); }
void end_hotkey_only(void *, LauncherModel *m) {
  m->hotkey_capture_active = false;
  // Buttons held when the capture ends must not count as modifiers in the next one.
  m->pad_chord_mask = 0;
}
void end_camera_only(void *, LauncherModel *m) { m->camera_capture_active = false; }
// The router ends the hot-key and camera captures itself after a store.
void store_camera(void *, LauncherModel *m, int slot, int scancode) { launcher_binds_set_camera(m, slot, scancode); }
void store_hotkey_key(void *, LauncherModel *m, int index, int keycode, int mods) {
  launcher_binds_set_hotkey(m, index, keycode, mods);
}
void store_pad_chord(void *, LauncherModel *m, int index, const char *chord) {
  launcher_binds_set_pad_hotkey(m, index, chord);
}
bool pad_hotkeys_on(void *, const LauncherModel *) { return launcher_binds_pad_hotkeys(); }
// The router's players are 0-based, the facade's 1-based.
void bind_pad(void *, LauncherModel *m, int player, int index, int kind, int value, int dir) {
  launcher_binds_set_pad_button(m, player + 1, index, kind, value, dir);
}
void bind_key(void *, LauncherModel *m, int player, int index, int slot, int scancode, int kind) {
  // Tested before kind, so a single-key store ignores kind altogether.
  if (slot < 0) {
    launcher_binds_set_button(m, player + 1, index, scancode);
  } else if (kind == 1) {
    launcher_binds_set_field(m, player + 1, index, slot, 1, scancode);
  } else if (kind == 0) {
    // Unbound in the multi-slot shape: input.cfg's empty entry, else slot 0.
    if (is_n64_profile(m))
      launcher_binds_set_field(m, player + 1, index, slot, 0, -1);
    else
      launcher_binds_set_button_slot(m, player + 1, index, slot, 0);
  } else {
    launcher_binds_set_button_slot(m, player + 1, index, slot, scancode);
  }
}
// Assist captures keep their values in the settings block.
void set_captured_pad(void *, LauncherModel *m, int value) { launcher_model_set_captured_pad(m, value); }
void set_captured_key(void *, LauncherModel *m, int value) { launcher_model_set_captured_key(m, value); }
// After a stored binding a map-all walk takes the next button; any other
// capture ends.
void advance_or_end(void *, LauncherModel *m) {
  if (m->map_all_active)
    launcher_model_map_all_advance(m);
  else
    launcher_model_cancel_captures(m);
}
// A negative id means no pad and must not reach the unsigned cast; it reads as nothing held, and
// in pad_still as at rest.
uint32_t held_buttons(void *, int which) { return which < 0 ? 0 : launcher_input_gamepad_button_mask(uint32_t(which)); }
bool pad_still(void *, int which) { return which < 0 || launcher_input_gamepad_at_rest(uint32_t(which)); }
int listed_pad_by_guid(void *, const char *guid) {
  // Searches the list from the frame loop's last poll; if two pads share a GUID, the first listed
  // wins.
  for (int i = 0; i < g_pad_count; i++)
    if (std::strcmp(g_pads[i].guid, guid) == 0) return int(g_pads[i].id);
  return -1;
}
const char *pad_button_name(void *, int, int button) {
  const char *name = launcher_binds_pad_button_name(button);
  // Never null, so the router can compare the label directly.
  return name ? name : "";
}

}  // namespace

// The user pointer stays null because these callbacks work from the model and globals alone. The
// router calls members without checking them, so a member added to the sink must be assigned here
// too.
LauncherCaptureSink launcher_capture_model_sink() {
  LauncherCaptureSink s{};
  s.cancel_all = end_all;
  s.store_camera = store_camera;
  s.store_hotkey_key = store_hotkey_key;
  s.store_pad_chord = store_pad_chord;
  s.end_hotkey = end_hotkey_only;
  s.end_camera = end_camera_only;
  s.pad_hotkeys_on = pad_hotkeys_on;
  s.bind_pad = bind_pad;
  s.bind_key = bind_key;
  s.set_captured_pad = set_captured_pad;
  s.set_captured_key = set_captured_key;
  s.advance_or_end = advance_or_end;
  s.pad_held_mask = held_buttons;
  s.pad_at_rest = pad_still;
  s.pad_guid_instance = listed_pad_by_guid;
  s.pad_button_label = pad_button_name;
  return s;
}
