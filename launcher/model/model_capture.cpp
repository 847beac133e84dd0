#include "launcher/model/model_capture.h"

#include <algorithm>
#include <cstdint>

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
