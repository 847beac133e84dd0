/*
 * Turns the bindings stored for the model's console into the text labels the launcher shows. The
 * profile id picks a console, the console picks its store files, and one helper per store copies
 * labels into the model's fixed-size arrays, a player at a time. launcher_binds_load has to run
 * first, because it sets the two global paths the other functions resolve files from and opens the
 * stores. After a binding changes, reload_player_display can be called alone to rebuild one
 * player's row.
 */
#include "launcher/binds/binds_load.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/binds/binds_facade.h"
#include "launcher/binds/config_ini.h"
#include "launcher/binds/console_binds.h"
#include "launcher/binds/keybinds_store.h"
#include "launcher/binds/pad_map_store.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/model_text.h"

namespace {

// Consoles whose stores differ; every other profile keeps its keys in
// keybinds.ini.
enum class Console { kPsx, kN64, kNes, kGenesis, kGb, kGba, kOther };

// A null model, profile or id reads as "", which matches no name and so gives kOther. "gb" and
// "gbc" both give kGb and therefore share one store.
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

// Taking the array by reference ties the size to kLauncherLabelSize at compile time. The text has
// to be copied, since scancode_label hands back one static buffer that its next call overwrites.
void set_label(char (&dst)[kLauncherLabelSize], const char *text) { launcher_text::copy_text(dst, text); }

// The console's own binding file: the descriptor's path, else the
// console's default name in the working folder.
const char *binding_path(Console console) {
  // A path from the descriptor wins for every console; null or empty falls through to the
  // defaults. The result is either that borrowed text or a literal, so callers must not free it.
  if (g_launcher_keybinds_path && g_launcher_keybinds_path[0]) return g_launcher_keybinds_path;
  switch (console) {
    case Console::kN64:
      return "input.cfg";
    case Console::kGenesis:
      return "settings.ini";
    case Console::kGb:
      return "runtime_prefs.ini";
    default:
      return "keybinds.ini";
  }
}

// The per-controller store beside the binding file (PS1 and N64).
std::string pad_store_path(Console console) {
  // The path is built in a local buffer and returned as a string, so it outlives this call. Only
  // the N64 has its own naming function; any other console gets "input.ini" as the sibling name.
  char out[1024];
  if (console == Console::kN64)
    rui_n64_pad_binds_path(binding_path(console), out, sizeof out);
  else
    rui_pad_binds_sibling_path(binding_path(console), "input.ini", out, sizeof out);
  return out;
}

// p counts from 0 here, while the public functions count players from 1.
const char *player_guid(const LauncherModel *model, int p) { return model->settings.pad_guid[p]; }

// The other consoles' labels, one player (index p) at a time.
void psx_labels(LauncherModel *model, int p) {
  const char *path = binding_path(Console::kPsx);
  const std::string pads = pad_store_path(Console::kPsx);
  // Slot 0 is the primary key and slot 1 the alternate. Players past the fifth get code 0, which
  // scancode_label turns into "(unbound)", but their pad labels are still looked up, by the GUID
  // of their controller.
  for (int b = 0; b < 24; ++b) {
    // The PS1 file holds five players' keys.
    const int primary = p < 5 ? rui_psx_binds_get_slot(path, p, b, 0) : 0;
    const int alternate = p < 5 ? rui_psx_binds_get_slot(path, p, b, 1) : 0;
    set_label(model->key_labels[p][b], scancode_label(uint32_t(primary)));
    set_label(model->key2_labels[p][b], scancode_label(uint32_t(alternate)));
    char label[kLauncherLabelSize];
    rui_psx_pad_binds_label(pads.c_str(), player_guid(model, p), b, label, sizeof label);
    set_label(model->pad_labels[p][b], label);
  }
}

// Keys are read for the first two players only. Later players get code 0, so their eight labels
// read "(unbound)" rather than staying blank.
void nes_labels(LauncherModel *model, int p) {
  for (int b = 0; b < 8; ++b)
    set_label(model->key_labels[p][b],
              scancode_label(uint32_t(p < 2 ? rui_nes_binds_get(binding_path(Console::kNes), p, b) : 0)));
}

void genesis_labels(LauncherModel *model, int p) {
  const char *path = binding_path(Console::kGenesis);
  for (int b = 0; b < 12; ++b) {
    set_label(model->key_labels[p][b], scancode_label(uint32_t(p < 2 ? rui_genesis_binds_get_key(path, p, b) : 0)));
    // These zeros are what genesis_pad_label receives for players past the second, whose pad
    // entries are not read at all.
    int kind = 0, index = 0, direction = 0;
    if (p < 2) rui_genesis_binds_get_pad(path, p, b, &kind, &index, &direction);
    char label[kLauncherLabelSize];
    genesis_pad_label(kind, index, direction, label);
    set_label(model->pad_labels[p][b], label);
  }
}

void gb_labels(LauncherModel *model, int p) {
  // Only the first player has bindings here. The others return early and keep the blank labels
  // that reload_player_display has just cleared.
  if (p != 0) return;
  const char *path = binding_path(Console::kGb);
  for (int b = 0; b < 8; ++b) {
    set_label(model->key_labels[0][b], scancode_label(uint32_t(rui_gb_binds_get_slot(path, b, 0))));
    set_label(model->key2_labels[0][b], scancode_label(uint32_t(rui_gb_binds_get_slot(path, b, 1))));
  }
}

// Every player shares input.cfg's keyboard device (0).
void n64_labels(LauncherModel *model, int p) {
  const char *path = binding_path(Console::kN64);
  const std::string pads = pad_store_path(Console::kN64);
  // The key label is the same for each p, but the pad label depends on that player's GUID. The one
  // buffer serves both, so the key text must be copied out before the pad call refills it.
  for (int b = 0; b < 18; ++b) {
    int kind = 0, value = -1;
    rui_n64_binds_get(path, 0, b, 0, &kind, &value);
    char label[kLauncherLabelSize];
    rui_n64_binds_label(kind, value, label, sizeof label);
    set_label(model->key_labels[p][b], label);
    rui_n64_pad_binds_source(pads.c_str(), player_guid(model, p), b, label, sizeof label);
    set_label(model->pad_labels[p][b], label);
  }
}

// SNES, GBA and every console without a binding file of its own: the
// keybinds.ini keys of players 1 and 2, and for the SNES the [GamepadMap]
// lists.
void keybinds_labels(LauncherModel *model, int player, bool gba) {
  if (player > 2) return;
  // The store call takes the player number from 1, the label arrays the index from 0. The index
  // table turns a label position into a keybinds.ini button: for the SNES, position 4 reads button
  // 0.
  const int p = player - 1;
  const int *index = gba ? kGbaKbIndex : kKbIndexSnes;
  const int count = gba ? 10 : 12;
  for (int i = 0; i < count; ++i)
    set_label(model->key_labels[p][i], scancode_label(zazuroui_keybinds_get_button(player, index[i])));
  // For the other consoles on this path the pad labels stay blank, as cleared by the caller.
  if (!is_snes_profile(model)) return;
  char tokens[12][kSnesTokenSize];
  snes_gamepad_read_controls(p, tokens);
  // The tokens already come in launcher order, so pad label i and key label i describe the same
  // button.
  for (int i = 0; i < 12; ++i) {
    char label[32];
    snes_gamepad_label(tokens[i], label);
    set_label(model->pad_labels[p][i], label);
  }
}

}  // namespace

void launcher_binds_load(LauncherModel *model, const char *config_path, const char *keybinds_path) {
  if (!model) return;
  // Both paths must be set before anything below, because binding_path and
  // launcher_binds_config_path read them on each call.
  g_launcher_config_path = config_path;
  g_launcher_keybinds_path = keybinds_path;
  switch (console_of(model)) {
    case Console::kPsx:
      rui_psx_binds_init(binding_path(Console::kPsx));
      rui_psx_pad_binds_init(pad_store_path(Console::kPsx).c_str());
      // Needs the pad store opened by the line before it.
      launcher_binds_hydrate_psx_pad_names(model);
      break;
    case Console::kN64:
      rui_n64_binds_init(binding_path(Console::kN64));
      rui_n64_pad_binds_init(pad_store_path(Console::kN64).c_str());
      break;
    case Console::kNes: {
      rui_nes_binds_init(binding_path(Console::kNes));
      // Both options start as true, the values in place before the store is asked.
      bool mouse = true, crosshair = true;
      rui_nes_zapper_get(binding_path(Console::kNes), &mouse, &crosshair);
      model->zapper_mouse = mouse;
      model->zapper_crosshair = crosshair;
      break;
    }
    case Console::kGenesis:
      rui_genesis_binds_init(binding_path(Console::kGenesis));
      break;
    case Console::kGb:
      rui_gb_binds_init(binding_path(Console::kGb));
      break;
    case Console::kGba:
    case Console::kOther:
      // Always the working folder's keybinds.ini, whatever the descriptor says:
      // the host reads that one.
      zazuroui_keybinds_init(nullptr);
      break;
  }
  // Without a profile the console counts as kOther, so keybinds.ini has been opened, but there are
  // no labels to build.
  if (!model->profile) return;
  for (int player = 1; player <= kLauncherMaxPlayers; ++player) reload_player_display(model, player);
  launcher_binds_refresh_camera(model);
  reload_hotkey_display(model);
}

const char *launcher_binds_console_file(const LauncherModel *model) { return binding_path(console_of(model)); }

std::string launcher_binds_pad_store(const LauncherModel *model) { return pad_store_path(console_of(model)); }

// Does nothing for consoles other than the NES, which lets launcher_binds_load call it for any
// profile.
void launcher_binds_refresh_camera(LauncherModel *model) {
  if (!model || console_of(model) != Console::kNes) return;
  for (int key = 0; key < 12; ++key)
    set_label(model->camera_key_labels[key],
              scancode_label(uint32_t(rui_nes_camera_bind_get(binding_path(Console::kNes), key))));
}

// Player counts from 1, and a number outside 1..kLauncherMaxPlayers is ignored.
void reload_player_display(LauncherModel *model, int player) {
  if (!model || !model->profile || player < 1 || player > kLauncherMaxPlayers) return;
  const int p = player - 1;
  // Clearing comes first because the helpers fill only the buttons and slots their console has,
  // and some return without writing. Otherwise labels from an earlier profile would remain.
  std::memset(model->key_labels[p], 0, sizeof model->key_labels[p]);
  std::memset(model->key2_labels[p], 0, sizeof model->key2_labels[p]);
  std::memset(model->pad_labels[p], 0, sizeof model->pad_labels[p]);
  switch (console_of(model)) {
    case Console::kPsx:
      psx_labels(model, p);
      break;
    case Console::kNes:
      nes_labels(model, p);
      break;
    case Console::kGenesis:
      genesis_labels(model, p);
      break;
    case Console::kGb:
      gb_labels(model, p);
      break;
    case Console::kN64:
      n64_labels(model, p);
      break;
    case Console::kGba:
      keybinds_labels(model, player, true);
      break;
    case Console::kOther:
      keybinds_labels(model, player, false);
      break;
  }
}
