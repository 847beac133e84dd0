// The launcher's edits of the host's "config.ini": a single-key editor that
// keeps every other line, the hot-key names of [KeyMap] and [GamepadMap], the
// SNES pad button lists of [GamepadMap] and the saved pad profiles, one
// "[Controller.<GUID>]" section per physical gamepad.
#pragma once
#include <cstddef>
#include <cstdint>

struct LauncherModel;

// Paths taken by launcher_binds_load. Borrowed from the descriptor, so its
// texts must outlive the launcher run; null or empty means the default name
// in the working folder.
extern const char *g_launcher_config_path;
extern const char *g_launcher_keybinds_path;
// The "config.ini" every edit here goes to.
const char *launcher_binds_config_path();

// Sets `key` in `section` of the INI file at `path`, keeping every other line
// byte for byte (line ends become line feeds). A null value writes an empty
// one. Section, key and value lose their control bytes first, so no value
// can end its line early. Failures are silent.
void launcher_ini_kv_write(const char *path, const char *section, const char *key, const char *value);

// One hot key: its name in [KeyMap] and [GamepadMap], the label shown while
// [KeyMap] does not name it (empty: none), its default gamepad chord (null:
// none) and whether a gamepad chord may trigger it at all.
struct LauncherHotkeyKey {
  const char *key;
  const char *key_default;
  const char *pad_default;
  bool chord;
};
inline constexpr const char *kPadHotkeyDef[20] = {
    nullptr,      nullptr,       nullptr,        nullptr,      nullptr,      nullptr,      nullptr,
    "L2+DpadUp",  "L2+DpadDown", "L2+X",         nullptr,      nullptr,      nullptr,      nullptr,
    "L2+Back",    "L2+Start",    "L2+R1",        "L2+L1",      "L2+R3",      "L2+L3",
};
inline constexpr LauncherHotkeyKey kHotkeyKey[20] = {
    {"Fullscreen", "Alt+Return", kPadHotkeyDef[0], false},
    {"Reset", "Ctrl+R", kPadHotkeyDef[1], true},
    {"Pause", "Shift+P", kPadHotkeyDef[2], true},
    {"PauseDimmed", "P", kPadHotkeyDef[3], false},
    {"Turbo", "Tab", kPadHotkeyDef[4], true},
    {"WindowBigger", "", kPadHotkeyDef[5], false},
    {"WindowSmaller", "", kPadHotkeyDef[6], false},
    {"VolumeUp", "Keypad +", kPadHotkeyDef[7], true},
    {"VolumeDown", "Keypad -", kPadHotkeyDef[8], true},
    {"DisplayPerf", "F", kPadHotkeyDef[9], true},
    {"ToggleRenderer", "R", kPadHotkeyDef[10], false},
    {"SolarBrighter", "", kPadHotkeyDef[11], false},
    {"SolarDimmer", "", kPadHotkeyDef[12], false},
    {"SolarLive", "", kPadHotkeyDef[13], false},
    {"Rewind", "F8", kPadHotkeyDef[14], true},
    {"SaveStateMenu", "F7", kPadHotkeyDef[15], true},
    {"Save", "", kPadHotkeyDef[16], true},
    {"Load", "", kPadHotkeyDef[17], true},
    {"SettingsMenu", "Escape", kPadHotkeyDef[18], true},
    {"Lumerai", "I", kPadHotkeyDef[19], true},
};

// Gamepad chords instead of keyboard combinations: LNG_PAD_HOTKEYS begins
// with "1".
bool launcher_binds_pad_hotkeys();
// The hot keys a gamepad chord may trigger (bit n for hot key n).
uint32_t launcher_binds_pad_hotkey_mask();
// The config.ini name of launcher pad button n (0..14 SDL's numbering, 15 and
// 16 the triggers); null above 16.
const char *launcher_binds_pad_button_name(int n);

// SNES button lists hold twelve tokens in config order: Up, Down, Left,
// Right, Select, Start, A, B, X, Y, L, R. The launcher shows Up, Down, Left,
// Right, A, B, X, Y, L, R, Start, Select; these map its positions to config
// positions and to keybinds.ini button indexes.
constexpr int kSnesPadButtons = 12;
constexpr size_t kSnesTokenSize = 48;
extern const int kSnesUiToGamepadConfig[12];
extern const int kKbIndexSnes[12];
extern const int kGbaKbIndex[10];

// The [GamepadMap] list of player index 0 ("Controls") or 1 ("ControlsP2"),
// defaults where the file gives no token.
void snes_gamepad_read_config_order(int player_index, char tokens[12][kSnesTokenSize]);
void snes_gamepad_write_config_order(int player_index, const char tokens[12][kSnesTokenSize]);
// The same list in launcher order.
void snes_gamepad_read_controls(int player_index, char tokens[12][kSnesTokenSize]);
void snes_gamepad_reset_player(int player_index);
// The label of a pad token into `out` (32 bytes).
void snes_gamepad_label(const char *token, char out[32]);
// Case-insensitive equality of two whole texts; null reads as "".
bool token_eq(const char *a, const char *b);

// The label of a key code: "(unbound)", "Mouse1".."Mouse5" for 513..517, or
// SDL's scancode name. A static buffer the next call overwrites.
const char *scancode_label(uint32_t code);
bool is_snes_profile(const LauncherModel *model);

// One key of the pad's "[Controller.<guid>]" section into out; true when the
// value found is not empty.
bool snes_profile_get(const char *guid, const char *key, char *out, size_t out_size);

// Pad profiles of SNES players 1 and 2 (other players and consoles are left
// alone; a player without a pad GUID too).
bool launcher_binds_snes_profile_exists(const LauncherModel *model, int player);
void launcher_binds_apply_snes_pad_profile(LauncherModel *model, int player);
void launcher_binds_save_snes_gamepad(LauncherModel *model, int player);
void launcher_binds_rename_snes_gamepad(LauncherModel *model, int player, const char *name);
void launcher_binds_delete_snes_gamepad(LauncherModel *model, int player);

// A connected gamepad as the window's pad list holds it.
struct LauncherBindsPad {
  uint32_t id;
  const char *name;
  const char *guid;
};
// Gives SNES players 1 and 2 on a gamepad without one a listed pad, and pads
// their display names; run every frame with the connected pads.
void launcher_binds_hydrate_snes_pad_names(LauncherModel *model, const LauncherBindsPad *pads, int pad_count);
