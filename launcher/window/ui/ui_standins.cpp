// Stand-ins for interfaces whose owners are not built yet (see
// ui_standins.h). Each keeps its caller's row working in the plainest way
// that is still honest: nothing is pretended to succeed that did not.
#include "launcher/window/ui/ui_standins.h"

#include <algorithm>
#include <cstdio>

#include "launcher/model/launcher_model.h"
#include "launcher/model/model_media.h"
#include "launcher/model/model_text.h"
#include "launcher/window/ui/launcher_panels.h"

// --- MSU-1 and save RAM: stand in until ROM patching and the save-RAM
// operations land. Patching is refused in the log; dismissing the offer works.
void launcher_model_apply_msu1_patch(LauncherModel *) {
  std::fprintf(stderr, "[rui] MSU-1 patching is not available in this build\n");
}
void launcher_model_skip_msu1_patch(LauncherModel *model) {
  if (!model) return;
  model->msu1_pending = false;
  model->msu1_declined = true;
}
void launcher_model_password_commit(LauncherModel *, const char *) {
  std::fprintf(stderr, "[rui] saving passwords is not available in this build\n");
}
void launcher_model_import_sram(LauncherModel *, const char *) {
  std::fprintf(stderr, "[rui] importing a battery save is not available in this build\n");
}
void launcher_model_clear_sram(LauncherModel *) {
  std::fprintf(stderr, "[rui] clearing the battery save is not available in this build\n");
}

// --- Input sources: stand in until the capture operations land; they set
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

// --- BIOS path: stands in until the media set-up operations land, for the
// file browser's BIOS kind. It stores the path where the model keeps it,
// without the confirmation and host notices the full operation adds.
void launcher_model_request_bios_path(LauncherModel *model, const char *path) {
  if (!model || !path) return;
  launcher_text::copy_text(model->settings.bios_path, path);
  launcher_model_refresh_bios_status(model);
}

// --- Binding facade: stands in until it lands; nothing to rebuild yet.
void launcher_binds_refresh(LauncherModel *) {}

// --- Other consoles' dashboard and settings panels: stand in until their
// part lands. None is offered, so no view draws them.
int avail_identity(const LauncherModel *) { return 0; }
int avail_save(const LauncherModel *) { return 0; }
int avail_tpak(const LauncherModel *) { return 0; }
int avail_system(const LauncherModel *) { return 0; }
int avail_solar(const LauncherModel *) { return 0; }
void panel_identity_draw(LauncherModel *, const LauncherTheme &) {}
void panel_save_draw(LauncherModel *, const LauncherTheme &) {}
void panel_tpak_draw(LauncherModel *, const LauncherTheme &) {}
void panel_system_draw(LauncherModel *, const LauncherTheme &) {}
void panel_solar_draw(LauncherModel *, const LauncherTheme &) {}
