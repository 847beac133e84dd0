#include "launcher/model/model_capture.h"

#include <algorithm>
#include <cstdint>

#include "launcher/model/model_text.h"

namespace {

int button_count(const LauncherModel *m) {
  if (!m->profile) return 12;
  return static_cast<int>(std::min<uint64_t>(m->profile->button_count, kLauncherMaxButtons));
}

}  // namespace

int launcher_model_begin_capture(LauncherModel *model, int player, int index, int pad) {
  if (!model) return 0;
  const int count = button_count(model);
  if (index < 0 || index >= count) return count;
  model->config_player = std::clamp(player, 0, kLauncherMaxPlayers - 1);
  model->capture_active = true;
  model->capture_index = index;
  model->capture_slot = 0;
  model->capture_pad = pad != 0;
  model->capture_mouse_ok = true;
  model->capture_assist = false;
  model->hotkey_capture_active = false;
  model->camera_capture_active = false;
  return count;
}

void launcher_model_begin_hk_capture(LauncherModel *model, int index) {
  if (!model || index < 0 || index >= kLauncherHotkeyCount) return;
  model->capture_active = false;
  model->camera_capture_active = false;
  model->hotkey_capture_active = true;
  model->hotkey_capture_index = index;
}

void launcher_model_cancel_captures(LauncherModel *model) {
  if (!model) return;
  model->capture_active = false;
  model->capture_pad = false;
  model->capture_assist = false;
  model->map_all_active = false;
  model->map_all_pad = false;
  model->map_all_step = 0;
  model->hotkey_capture_active = false;
  model->camera_capture_active = false;
}

void launcher_model_begin_assist_capture(LauncherModel *model, int index, int pad) {
  if (!model || index < 0 || index >= model->assist_action_count) return;
  model->capture_active = true;
  model->capture_assist = true;
  model->hotkey_capture_active = false;
  model->capture_pad = pad != 0;
  model->capture_index = index;
  model->capture_slot = 0;
}

void launcher_model_reset_assist_bindings(LauncherModel *model) {
  if (!model || !model->raw_bindings) return;
  for (int i = 0; i < 8; i++) {
    model->settings.assist_keys[i] = model->default_assist_keys[i];
    model->settings.assist_pads[i] = model->default_assist_pads[i];
  }
}

// --- Input sources: stand in until the full capture operations land; they set
// the fields those operations own, within the ranges those keep, without
// the binding-store side effects and the pad-mode rule that follows a
// change of source.
void launcher_model_set_source(LauncherModel *model, int player, int source, int instance_id, const char *name,
                               const char *key) {
  if (!model || player < 0 || player >= kLauncherMaxPlayers || source < 0 || source > 2) return;
  const bool pad = source == 2;
  model->settings.player_source[player] = source;
  model->pad_id[player] = pad ? instance_id : 0;
  launcher_text::copy_text(model->pad_name[player], pad ? (name && name[0] ? name : "Gamepad") : "");
  launcher_text::copy_bounded(model->settings.pad_guid[player], sizeof model->settings.pad_guid[player],
                              pad ? key : "");
}
void launcher_model_set_mouse_source(LauncherModel *model, int with_mouse) {
  if (!model || !model->mouse_offered) return;
  launcher_model_set_source(model, 0, 1, 0, nullptr, nullptr);
  model->settings.mouse_enabled = with_mouse ? 1 : 0;
}
// Player 1 keeps entry 0, every other player entry 1; only a mode the
// profile lists, or 1 and 2 without a list, is stored.
void launcher_model_set_pad_mode(LauncherModel *model, int player, int mode) {
  if (!model || !model->pad_modes_offered || player < 0 || player >= kLauncherMaxPlayers) return;
  const LauncherSystemProfile *p = model->profile;
  int32_t &entry = model->settings.pad_mode[player == 0 ? 0 : 1];
  if (p && p->pad_modes && p->pad_mode_count > 0) {
    for (int k = 0; k < p->pad_mode_count; ++k)
      if (p->pad_modes[k].id == mode) entry = mode;
    return;
  }
  mode = std::clamp(mode, 1, 2);
  if (mode != 2 && model->settings.player_source[player] == 1) return;
  entry = mode;
}
