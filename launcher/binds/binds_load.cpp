#include "launcher/binds/binds_load.h"

#include <cstring>

#include "launcher/binds/config_ini.h"
#include "launcher/binds/keybinds_store.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/model_text.h"

namespace {

// Consoles whose stores differ; every other profile keeps its keys in
// keybinds.ini.
enum class Console { kPsx, kN64, kNes, kGenesis, kGb, kGba, kOther };

Console console_of(const LauncherModel *model) {
  const char *id = (model && model->profile && model->profile->id) ? model->profile->id : "";
  if (std::strcmp(id, "psx") == 0) return Console::kPsx;
  if (std::strcmp(id, "n64") == 0) return Console::kN64;
  if (std::strcmp(id, "nes") == 0) return Console::kNes;
  if (std::strcmp(id, "genesis") == 0) return Console::kGenesis;
  if (std::strcmp(id, "gb") == 0 || std::strcmp(id, "gbc") == 0) return Console::kGb;
  if (std::strcmp(id, "gba") == 0) return Console::kGba;
  return Console::kOther;
}

void set_label(char (&dst)[kLauncherLabelSize], const char *text) { launcher_text::copy_text(dst, text); }

// SNES, GBA and every console without a binding file of its own: the
// keybinds.ini keys of players 1 and 2, and for the SNES the [GamepadMap]
// lists.
void keybinds_labels(LauncherModel *model, int player, bool gba) {
  if (player > 2) return;
  const int p = player - 1;
  const int *index = gba ? kGbaKbIndex : kKbIndexSnes;
  const int count = gba ? 10 : 12;
  for (int i = 0; i < count; ++i)
    set_label(model->key_labels[p][i], scancode_label(zazuroui_keybinds_get_button(player, index[i])));
  if (!is_snes_profile(model)) return;
  char tokens[12][kSnesTokenSize];
  snes_gamepad_read_controls(p, tokens);
  for (int i = 0; i < 12; ++i) {
    char label[32];
    snes_gamepad_label(tokens[i], label);
    set_label(model->pad_labels[p][i], label);
  }
}

}  // namespace

void launcher_binds_load(LauncherModel *model, const char *config_path, const char *keybinds_path) {
  if (!model) return;
  g_launcher_config_path = config_path;
  g_launcher_keybinds_path = keybinds_path;
  switch (console_of(model)) {
    case Console::kPsx:
      // Merge: the PS1 keyboard bindings (rui_psx_binds_*, default "keybinds.ini"),
      // then the PS1 per-pad store "input.ini" in that file's folder
      // (rui_psx_pad_binds_*), then fill in the missing PS1 pad names.
      break;
    case Console::kN64:
      // Merge: the N64 bindings (rui_n64_binds_*, default "input.cfg"), then the
      // N64 per-pad store at the path derived from it (rui_n64_pad_binds_*).
      break;
    case Console::kNes:
      // Merge: the NES bindings (rui_nes_binds_*, default "keybinds.ini"), then
      // the two zapper flags into the model (both on when the file has none).
      break;
    case Console::kGenesis:
      // Merge: the Genesis bindings (rui_genesis_binds_*, default "settings.ini").
      break;
    case Console::kGb:
      // Merge: the GB bindings (rui_gb_binds_*, default "runtime_prefs.ini").
      break;
    case Console::kGba:
    case Console::kOther:
      // Always the working folder's keybinds.ini, whatever the descriptor says:
      // the host reads that one.
      zazuroui_keybinds_init(nullptr);
      break;
  }
  if (!model->profile) return;
  for (int player = 1; player <= kLauncherMaxPlayers; ++player) reload_player_display(model, player);
  // Merge: the NES camera labels (launcher_binds_refresh_camera) and the
  // hot-key labels come with their stores.
}

void reload_player_display(LauncherModel *model, int player) {
  if (!model || !model->profile || player < 1 || player > kLauncherMaxPlayers) return;
  const int p = player - 1;
  std::memset(model->key_labels[p], 0, sizeof model->key_labels[p]);
  std::memset(model->key2_labels[p], 0, sizeof model->key2_labels[p]);
  std::memset(model->pad_labels[p], 0, sizeof model->pad_labels[p]);
  switch (console_of(model)) {
    case Console::kPsx:
      // Merge: players 1..8, 24 buttons: key labels from PS1 keyboard slot 0,
      // second-slot labels from slot 1 (players 6..8 read as unbound), pad
      // labels from the PS1 per-pad store's label of the player's GUID.
      break;
    case Console::kNes:
      // Merge: players 1..8 (3..8 unbound), 8 buttons: the NES key of the player.
      break;
    case Console::kGenesis:
      // Merge: players 1..8 (3..8 unbound), 12 buttons: the Genesis key, and the
      // Genesis pad binding as the pad label.
      break;
    case Console::kGb:
      // Merge: player 1 only, 8 buttons: GB slot 0 and GB slot 1.
      break;
    case Console::kN64:
      // Merge: players 1..8, 18 buttons: the input.cfg keyboard device binding
      // (the same for every player), and the N64 per-pad store source of the
      // player's GUID as the pad label.
      break;
    case Console::kGba:
      keybinds_labels(model, player, true);
      break;
    case Console::kOther:
      keybinds_labels(model, player, false);
      break;
  }
}
