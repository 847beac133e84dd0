/*
 * Edits the input side of the launcher model: each player's source and pad mode, stick, mouse and
 * gyro tuning, and the captures that wait for a key or pad code. A begin call records the wanted
 * button in the capture fields, a set_captured call writes the arriving code into the settings
 * block, and a cancel call or the next map-all step ends or moves the wait; storing a code leaves
 * the capture active. Button and assist captures share one set of fields, hotkey and camera
 * captures have their own, and starting one kind switches off the others.
 */
#include "launcher/model/model_capture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "launcher/binds/binds_facade.h"
#include "launcher/model/model_text.h"

namespace {

constexpr int kSourceKeyboard = 1;
constexpr int kSourceGamepad = 2;
constexpr int kPadModeAnalog = 1;
constexpr int kPadModeDigital = 2;
constexpr int kCameraKeyCount = 12;
constexpr int kAssistSlots = 8;

// The PS1 pad's buttons in the order a person walks through them: d-pad,
// left stick, face buttons, right stick, shoulders, then Start, Select and
// the stick clicks.
constexpr int kMapAllOrder[kLauncherMaxButtons] = {0, 1, 2,  3,  16, 17, 18, 19, 6,  5,  7,  4,
                                                   20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};

// Out-of-range players are held to the nearest valid one instead of refused, so the result can
// index the per-player arrays directly: 9 becomes 7 and -1 becomes 0.
int hold_player(int player) { return std::clamp(player, 0, kLauncherMaxPlayers - 1); }
int tab_player(const LauncherModel *m) { return hold_player(m->config_player); }

// A half-offered pad-mode feature is treated as none at all.
bool pad_modes_on(const LauncherModel *m) { return m->pad_modes_offered && m->pad_modes_offered_2; }
// When the profile brings its own modes, their ids and button counts replace the built-in analog
// and digital pair, and a change of source no longer touches the mode.
bool has_mode_table(const LauncherModel *m) {
  return m->profile && m->profile->pad_modes && m->profile->pad_mode_count > 0;
}
// Player 1 has a pad-mode entry of its own; the others share the second.
int mode_entry(int player) { return player <= 0 ? 0 : 1; }

// The limit is applied in 64 bits before the cast, so a large count cannot wrap, and the result
// never exceeds the 24 columns of the binding tables. Without a profile 12 buttons are assumed.
int profile_button_count(const LauncherModel *m) {
  if (!m->profile) return 12;
  return static_cast<int>(std::min<uint64_t>(m->profile->button_count, kLauncherMaxButtons));
}

// The button count of the player's current mode, which decides where a captured code may be
// stored. A mode id that the table does not hold falls through to the profile's full count. Player
// 5, for example, is looked up through the shared entry 1.
int player_button_count(const LauncherModel *m, int player) {
  if (has_mode_table(m)) {
    const int mode = m->settings.pad_mode[mode_entry(player)];
    for (int k = 0; k < m->profile->pad_mode_count; ++k)
      if (m->profile->pad_modes[k].id == mode) return std::clamp(m->profile->pad_modes[k].buttons, 0, kLauncherMaxButtons);
  }
  return profile_button_count(m);
}

// Without a mode table a keyboard has only the digital layout and a fresh
// gamepad starts analog.
void follow_source_with_pad_mode(LauncherModel *m, int player) {
  if (!pad_modes_on(m) || has_mode_table(m)) return;
  const int source = m->settings.player_source[player];
  if (source == kSourceKeyboard)
    m->settings.pad_mode[player] = kPadModeDigital;
  else if (source == kSourceGamepad)
    m->settings.pad_mode[player] = kPadModeAnalog;
}

// NaN needs its own test because every comparison with it is false, so the clamp would hand it
// through into the settings.
float hold_float(float v, float lo, float hi) {
  if (std::isnan(v)) return lo;
  return std::clamp(v, lo, hi);
}

int hold_percent(long long v) { return static_cast<int>(std::clamp(v, 0ll, 100ll)); }

// Begins a capture for a binding button and returns false, with nothing changed, when the button
// is outside the profile. The map-all fields are left alone on purpose of the sequence: each of
// its steps starts here and must not end the run.
bool start_button_capture(LauncherModel *m, int button, int slot, bool pad) {
  if (button < 0 || button >= profile_button_count(m)) return false;
  m->capture_active = true;
  m->capture_index = button;
  m->capture_slot = slot;
  m->capture_pad = pad;
  m->capture_mouse_ok = true;
  m->camera_capture_active = false;
  m->capture_assist = false;
  m->hotkey_capture_active = false;
  return true;
}

bool is_profile(const LauncherModel *m, const char *id) {
  return m->profile && m->profile->id && std::strcmp(m->profile->id, id) == 0;
}

// One step of map-all: from the gamepad when the tab's player is a gamepad
// player with a known pad, else from the keyboard.
void start_map_all_step(LauncherModel *m, int button) {
  // The source is read again at each step, so a run follows a change of device made between two
  // buttons. A gamepad player whose GUID is empty is asked for keys.
  const int player = tab_player(m);
  const bool pad = m->settings.player_source[player] == kSourceGamepad && m->settings.pad_guid[player][0];
  m->map_all_pad = pad;
  if (pad)
    launcher_model_begin_pad_capture(m, button);
  else
    launcher_model_begin_capture(m, button);
}

}  // namespace

// ---- Sources and tuning --------------------------------------------------

int launcher_model_cycle_player_src(LauncherModel *model, int player) {
  // Steps none, keyboard, gamepad and back to none; an unknown stored value also goes to none. The
  // pad's id, name and GUID stay as they were, since launcher_model_set_source is what fills them.
  // Returns the player actually changed.
  const int p = hold_player(player);
  if (!model) return p;
  int32_t &source = model->settings.player_source[p];
  source = source == 0 ? kSourceKeyboard : source == kSourceKeyboard ? kSourceGamepad : 0;
  follow_source_with_pad_mode(model, p);
  return p;
}

void launcher_model_set_source(LauncherModel *model, int player, int source, int instance_id, const char *name,
                               const char *guid) {
  if (!model) return;
  const int p = hold_player(player);
  // A source outside 0..2 is held to the nearest one, so 5 counts as a gamepad. For the other
  // sources the pad's id, name and GUID are cleared, so no earlier pad stays attached to the
  // player.
  const int kind = std::clamp(source, 0, kSourceGamepad);
  const bool pad = kind == kSourceGamepad;
  model->settings.player_source[p] = kind;
  model->pad_id[p] = pad ? instance_id : 0;
  launcher_text::copy_text(model->pad_name[p], pad ? (name && name[0] ? name : "Gamepad") : "");
  launcher_text::copy_text(model->settings.pad_guid[p], pad ? guid : "");
  follow_source_with_pad_mode(model, p);
}

void launcher_model_set_pad_mode(LauncherModel *model, int player, int mode) {
  if (!model || !pad_modes_on(model)) return;
  const int p = hold_player(player);
  // Players 2 to 8 write the same entry, so a mode chosen for one of them holds for all of them
  // here.
  int32_t &entry = model->settings.pad_mode[mode_entry(p)];
  if (has_mode_table(model)) {
    const LauncherSystemProfile *prof = model->profile;
    // Only an id found in the profile's table is taken; any other leaves the current mode in
    // place.
    for (int k = 0; k < prof->pad_mode_count; ++k)
      if (prof->pad_modes[k].id == mode) entry = mode;
    return;
  }
  // Without a table the mode is held to analog or digital, and a keyboard player's request for
  // analog is dropped, in line with follow_source_with_pad_mode.
  mode = std::clamp(mode, kPadModeAnalog, kPadModeDigital);
  if (mode != kPadModeDigital && model->settings.player_source[p] == kSourceKeyboard) return;
  entry = mode;
}

int launcher_model_active_button_count(const LauncherModel *model, int player) {
  if (!model) return 0;
  return player_button_count(model, player);
}

int launcher_model_deadzone_delta(LauncherModel *model, int player, int delta) {
  if (!model) return 0;
  int32_t &dz = model->settings.deadzone_pct[hold_player(player)];
  // The sum is formed in 64 bits so that an extreme delta cannot overflow before the clamp: 95
  // plus 10 gives 105 and is stored as 100.
  dz = hold_percent(static_cast<long long>(dz) + delta);
  return dz;
}

void launcher_model_set_deadzone(LauncherModel *model, int player, int value) {
  if (!model) return;
  model->settings.deadzone_pct[hold_player(player)] = hold_percent(value);
}

void launcher_model_set_mouse_source(LauncherModel *model, int with_mouse) {
  if (!model || !model->mouse_offered) return;
  // The mouse goes with player 1's keyboard, so that player is moved to the keyboard first, which
  // also drops any pad assigned to it.
  launcher_model_set_source(model, 0, kSourceKeyboard, 0, nullptr, nullptr);
  model->settings.mouse_enabled = with_mouse ? 1 : 0;
}

void launcher_model_set_mouse_sensitivity(LauncherModel *model, float value) {
  if (!model) return;
  model->settings.mouse_sensitivity = hold_float(value, 0.01f, 0.5f);
}

void launcher_model_toggle_mouse_invert_x(LauncherModel *model) {
  if (model) model->settings.mouse_invert_x = model->settings.mouse_invert_x ? 0 : 1;
}

void launcher_model_toggle_mouse_invert_y(LauncherModel *model) {
  if (model) model->settings.mouse_invert_y = model->settings.mouse_invert_y ? 0 : 1;
}

void launcher_model_set_mouse_bind(LauncherModel *model, int mouse_button, int action) {
  if (!model || mouse_button < 0 || mouse_button > 2) return;
  // Every negative action is stored as -1, giving the unbound state a single value.
  model->settings.mouse_bind[mouse_button] = action < 0 ? -1 : action;
}

void launcher_model_set_gyro_sensitivity(LauncherModel *model, float value) {
  if (!model || !model->motion_offered) return;
  model->settings.gyro_sensitivity = hold_float(value, 0.25f, 4.0f);
}

// ---- Captures ------------------------------------------------------------

int launcher_model_begin_capture(LauncherModel *model, int button) {
  // The return value is the profile's button count whether or not the capture began;
  // capture_active and capture_index tell what is being waited for.
  if (!model) return 0;
  start_button_capture(model, button, 0, false);
  return profile_button_count(model);
}

int launcher_model_begin_capture_slot(LauncherModel *model, int button, int slot) {
  if (!model) return 0;
  // Slot 1 is kept and every other value means slot 0.
  start_button_capture(model, button, slot == 1 ? 1 : 0, false);
  return profile_button_count(model);
}

int launcher_model_begin_pad_capture(LauncherModel *model, int button) {
  if (!model) return 0;
  if (!start_button_capture(model, button, 0, true) && model->capture_active) model->capture_pad = true;
  return profile_button_count(model);
}

void launcher_model_begin_assist_capture(LauncherModel *model, int index, int pad) {
  if (!model || !model->assist_tools || !model->raw_bindings) return;
  // The host may name more actions than there are binding slots, so the smaller of its count and 8
  // is the limit; with 10 actions, index 8 is refused.
  if (index < 0 || index >= std::min(model->assist_action_count, kAssistSlots)) return;
  model->capture_active = true;
  model->capture_assist = true;
  model->hotkey_capture_active = false;
  // A button capture of any kind ends the camera capture too.
  model->camera_capture_active = false;
  model->capture_pad = pad != 0;
  model->capture_index = index;
  model->capture_slot = 0;
}

void launcher_model_set_captured_key(LauncherModel *model, int code) {
  // Key codes are ignored while a pad capture waits, and launcher_model_set_captured_pad does the
  // reverse, so a stray press on the other device cannot land in the wrong table.
  if (!model || !model->capture_active || model->capture_pad) return;
  const int i = model->capture_index;
  if (model->capture_assist) {
    if (i >= 0 && i < kAssistSlots) model->settings.assist_keys[i] = code;
    return;
  }
  const int p = tab_player(model);
  // The settings keep the bindings as one flat row of 24 per player: button 5 of player index 1 is
  // entry 29. The limit is the current mode's button count, which can be smaller than the
  // profile's count that admitted the capture.
  if (i >= 0 && i < player_button_count(model, p)) model->settings.key_binds[p * kLauncherMaxButtons + i] = code;
}

void launcher_model_set_captured_pad(LauncherModel *model, int code) {
  if (!model || !model->capture_active || !model->capture_pad) return;
  const int i = model->capture_index;
  if (model->capture_assist) {
    if (i >= 0 && i < kAssistSlots) model->settings.assist_pads[i] = code;
    return;
  }
  const int p = tab_player(model);
  if (i >= 0 && i < player_button_count(model, p)) model->settings.pad_binds[p * kLauncherMaxButtons + i] = code;
}

// Ends a button or assist capture together with any map-all run. Hotkey and camera captures go on;
// launcher_model_cancel_captures ends all of them.
void launcher_model_cancel_capture(LauncherModel *model) {
  if (!model) return;
  model->capture_active = false;
  model->capture_pad = false;
  model->capture_assist = false;
  model->map_all_active = false;
  model->map_all_pad = false;
  model->map_all_step = 0;
}

void launcher_model_begin_hk_capture(LauncherModel *model, int index) {
  if (!model || index < 0 || index >= kLauncherHotkeyCount) return;
  // The other kinds are ended before this one is marked, so one incoming press has a single taker.
  launcher_model_cancel_capture(model);
  launcher_model_cancel_camera_capture(model);
  model->hotkey_capture_active = true;
  model->hotkey_capture_index = index;
}

void launcher_model_cancel_hk_capture(LauncherModel *model) {
  if (model) model->hotkey_capture_active = false;
}

void launcher_model_begin_camera_capture(LauncherModel *model, int index) {
  if (!model || index < 0 || index >= kCameraKeyCount) return;
  launcher_model_cancel_capture(model);
  launcher_model_cancel_hk_capture(model);
  model->camera_capture_active = true;
  model->camera_capture_index = index;
}

void launcher_model_cancel_camera_capture(LauncherModel *model) {
  if (model) model->camera_capture_active = false;
}

void launcher_model_cancel_captures(LauncherModel *model) {
  launcher_model_cancel_capture(model);
  launcher_model_cancel_hk_capture(model);
  launcher_model_cancel_camera_capture(model);
}

void launcher_model_reset_player_bindings(LauncherModel *model, int player) {
  // Until the defaults have been taken the tables hold no bindings worth restoring, so the reset
  // does nothing.
  if (!model || !model->raw_bindings || !model->binding_defaults_taken) return;
  const int p = hold_player(player);
  // Each copy covers one player's 24 entries, leaving the neighbouring players' rows in the flat
  // settings array untouched.
  std::memcpy(&model->settings.key_binds[p * kLauncherMaxButtons], model->default_key_binds[p],
              sizeof model->default_key_binds[p]);
  std::memcpy(&model->settings.pad_binds[p * kLauncherMaxButtons], model->default_pad_binds[p],
              sizeof model->default_pad_binds[p]);
}

void launcher_model_reset_assist_bindings(LauncherModel *model) {
  if (!model || !model->raw_bindings) return;
  for (int i = 0; i < kAssistSlots; i++) {
    model->settings.assist_keys[i] = model->default_assist_keys[i];
    model->settings.assist_pads[i] = model->default_assist_pads[i];
  }
}

// ---- Map all buttons -----------------------------------------------------

void launcher_model_begin_map_all(LauncherModel *model) {
  // The walking order is written for this one pad's button numbers, so other profiles never start
  // a run.
  if (!model || !is_profile(model, "psx")) return;
  model->map_all_active = true;
  model->map_all_pad = false;
  model->map_all_step = 0;
  start_map_all_step(model, kMapAllOrder[0]);
}

void launcher_model_map_all_advance(LauncherModel *model) {
  if (!model || !model->map_all_active) return;
  const int done = model->map_all_step;
  // Step 23 is the last entry of the order, so advancing from it ends the run and its capture.
  // Before that, advancing from step 3 gives step 4, which asks for button 16.
  if (done >= kLauncherMaxButtons - 1) {
    launcher_model_cancel_capture(model);
    return;
  }
  model->map_all_step = done + 1;
  const int button = kMapAllOrder[std::max(done + 1, 0)];
  if (button < profile_button_count(model)) start_map_all_step(model, button);
}

// ---- Light gun -------------------------------------------------------------

// The runtime reads both switches from the binding file, so each flip is
// written there at once.
void launcher_model_toggle_zapper_mouse(LauncherModel *model) {
  if (!model || !model->zapper_offered) return;
  model->zapper_mouse = !model->zapper_mouse;
  // One call writes both switches, so flipping one passes the other's current value along
  // unchanged.
  launcher_binds_set_zapper(model->zapper_mouse, model->zapper_crosshair);
}

void launcher_model_toggle_zapper_crosshair(LauncherModel *model) {
  if (!model || !model->zapper_offered) return;
  model->zapper_crosshair = !model->zapper_crosshair;
  launcher_binds_set_zapper(model->zapper_mouse, model->zapper_crosshair);
}
