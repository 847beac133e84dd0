// Stand-ins for interfaces whose owners are not built yet (see
// ui_standins.h). Each keeps its caller's row working in the plainest way
// that is still honest: nothing is pretended to succeed that did not.
#include "launcher/window/ui/ui_standins.h"

#include <algorithm>
#include <cstdio>

#include "launcher/model/launcher_model.h"
#include "launcher/model/model_text.h"
#include "launcher/window/ui/launcher_panels.h"

// --- Disc set: stands in until the media set-up operations land. The model
// already counts the usable discs of the descriptor.
int launcher_model_disc_count(const LauncherModel *model) {
  return model ? std::clamp(int(model->disc_usable), 0, kLauncherMaxDiscs) : 0;
}
int launcher_model_disc_number(const LauncherModel *model) {
  return model && model->disc_selected >= 0 ? model->disc_selected + 1 : 0;
}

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
// the fields those operations own, without the binding-store side effects.
void launcher_model_set_source(LauncherModel *model, int player, int source, int instance_id, const char *name,
                               const char *key) {
  if (!model || player < 0 || player >= kLauncherMaxPlayers || source < 0 || source > 2) return;
  model->settings.player_source[player] = source;
  model->pad_id[player] = source == 2 ? instance_id : -1;
  launcher_text::copy_text(model->pad_name[player], source == 2 ? name : "");
  launcher_text::copy_bounded(model->settings.pad_guid[player], sizeof model->settings.pad_guid[player],
                              source == 2 ? key : "");
}
void launcher_model_set_mouse_source(LauncherModel *model, int with_mouse) {
  if (!model) return;
  model->settings.player_source[0] = 1;
  model->settings.mouse_enabled = with_mouse ? 1 : 0;
}
void launcher_model_set_pad_mode(LauncherModel *model, int player, int mode) {
  if (!model || player < 0 || player >= kLauncherMaxPlayers) return;
  model->settings.pad_mode[player] = mode;
}

// --- File pickers: stand in until the native pickers and the built-in
// browser land. No native picker exists; the built-in one is only logged.
int launcher_native_file_picker_available() { return 0; }
int launcher_try_pick_file(const char *, const char *const *, int, const char *, char *, size_t) { return -1; }
int launcher_pick_file(const char *, const char *const *, int, const char *, char *, size_t) { return 0; }
void open_builtin_file_picker(int, const char *title, const char *const *, int, const char *, bool) {
  std::fprintf(stderr, "[rui] file browser not available in this build: %s\n", title ? title : "");
}
void apply_builtin_picker_selection(LauncherModel *model, const char *path) {
  if (model && path && path[0]) launcher_model_set_rom(model, path);
}

// --- Binding stores: stand in until the stores land; nothing to write yet.
void launcher_binds_apply_snes_pad_profile(LauncherModel *, int) {}
void launcher_binds_refresh(LauncherModel *) {}

// --- Gamepads: stands in until the frame loop polls them; none connected.
const LauncherUiPad *launcher_ui_pads(int *count) {
  if (count) *count = 0;
  return nullptr;
}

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
