// The one door the capture loop, the model and the views use into the
// binding stores: each operation picks the store of the model's console,
// changes it (the store writes its file at once) and rebuilds the labels
// the views show. Every operation does nothing for a null model, a model
// without a console profile, another console's profile, or a player,
// button or hot key out of range. Players are 1..8 unless said otherwise.
// Main thread only.
#pragma once
#include <cstddef>

#include "launcher/binds/config_ini.h"

struct LauncherModel;

// ---- Hot keys ----
// Rebuilds the twenty hot-key labels: gamepad chords from [GamepadMap]
// when pad hot keys are on, else keyboard combinations from [KeyMap].
void reload_hotkey_display(LauncherModel *model);
// Binds hot key 0..19 to an SDL keycode (0 clears it) with SDL's modifier
// mask; written to [KeyMap] as "Ctrl+Alt+Shift+<key name>".
void launcher_binds_set_hotkey(LauncherModel *model, int hotkey, int keycode, int modifiers);
// Binds a gamepad chord ("L2+Start"; null or "" for none) to hot key 0..19.
void launcher_binds_set_pad_hotkey(LauncherModel *model, int hotkey, const char *chord);

// ---- Keys and pad inputs ----
void launcher_binds_set_button(LauncherModel *model, int player, int button, int code);
// Slot 0 or 1 of a button (PS1, GB and GBC).
void launcher_binds_set_button_slot(LauncherModel *model, int player, int button, int slot, int code);
// One N64 input.cfg entry (kind 1 a key; the other kinds go to the pad
// device when the player is on a gamepad).
void launcher_binds_set_field(LauncherModel *model, int player, int input, int slot, int kind, int value);
// kind 0 clears, 1 gamepad button `index`, 2 gamepad axis `index` with the
// sign of `direction`.
void launcher_binds_set_pad_button(LauncherModel *model, int player, int button, int kind, int index, int direction);
// The launcher-to-keybinds.ini button index table of the model's console.
const int *active_kb_index(const LauncherModel *model, int *out_count);
// A Genesis pad binding as its label.
void genesis_pad_label(int kind, int index, int direction, char out[32]);
// The console's default bindings for one player.
void launcher_binds_reset_player(LauncherModel *model, int player);
// Rebuilds the labels of players 1 to 8.
void launcher_binds_refresh(LauncherModel *model);
bool is_n64_profile(const LauncherModel *model);
// "gb" or "gbc".
bool is_gb_profile(const LauncherModel *model);

// ---- NES extras ----
void launcher_binds_set_zapper(bool mouse, bool crosshair);
// Camera key 0..11.
void launcher_binds_set_camera(LauncherModel *model, int key, int code);
void launcher_binds_reset_camera(LauncherModel *model);

// ---- Gamepads without a name of their own ----
// "Controller <guid>" for a GUID shorter than 8 characters, "Controller …"
// and its last 8 for a longer one, "Controller" without one.
void launcher_binds_fallback_pad_name(const char *guid, char out[64]);

// ---- PS1 gamepad profiles ("input.ini" beside the PS1 key file) ----
void launcher_binds_hydrate_psx_pad_names(LauncherModel *model);
// Every frame: players on a gamepad get a connected or remembered pad.
void launcher_binds_sync_psx_pad_sources(LauncherModel *model, const LauncherBindsPad *pads, int pad_count);
// Before a launch: every player on a gamepad saves the profile of its pad.
void launcher_binds_prepare_psx_launch(LauncherModel *model, const LauncherBindsPad *pads, int pad_count);
// Another player index 0..7 on a gamepad holds exactly this GUID.
bool psx_guid_claimed_by_other(const LauncherModel *model, int player_index, const char *guid);
// Player index 0..7 (clamped).
void launcher_binds_apply_psx_pad_profile(LauncherModel *model, int player_index);
void launcher_binds_save_psx_gamepad(LauncherModel *model, int player);
void launcher_binds_rename_psx_gamepad(LauncherModel *model, int player, const char *name);
void launcher_binds_delete_psx_gamepad(LauncherModel *model, int player);
void launcher_binds_save_psx_keyboard(LauncherModel *model, int player);
int launcher_binds_psx_known_count();
int launcher_binds_psx_known_at(int i, char *guid_out, size_t guid_size, char *label_out, size_t label_size);
bool launcher_binds_psx_name_is_custom(const char *guid);

// ---- N64 gamepad profiles ("input.ini" beside input.cfg) ----
void launcher_binds_save_n64_gamepad(LauncherModel *model, int player);
void launcher_binds_rename_n64_gamepad(LauncherModel *model, int player, const char *name);
void launcher_binds_delete_n64_gamepad(LauncherModel *model, int player);
