/*
 * Changes the launcher's key, pad and hot-key bindings and keeps the labels in the model in step
 * with them. A setter checks the profile and the ranges, picks the store by the profile's id,
 * writes the binding, and then sets the one label or reads the display back. Hot keys go to
 * config.ini, pad maps of the psx and n64 profiles to a store keyed by the pad's guid, and other
 * bindings to the console's file or the shared keybinds. Players count from 1 in the public
 * functions, while many of the stores count from 0. Calls that are out of range are dropped
 * without a message.
 */
#include "launcher/binds/binds_facade.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/config/key_codes.h"
#include "host/config/key_names.h"
#include "launcher/binds/binds_file.h"
#include "launcher/binds/binds_load.h"
#include "launcher/binds/console_binds.h"
#include "launcher/binds/keybinds_store.h"
#include "launcher/binds/pad_map_store.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/model_text.h"

namespace {

// The chords the hot-key labels were last built from (chord mode only).
char s_hotkey_chords[kLauncherHotkeyCount][64];

// Each pointer on the way is checked, so callers may pass a null model and get false.
bool profile_is(const LauncherModel *m, const char *id) {
  return m && m->profile && m->profile->id && std::strcmp(m->profile->id, id) == 0;
}
bool has_profile(const LauncherModel *m) { return m && m->profile; }
bool player_in(int player, int last) { return player >= 1 && player <= last; }

void set_label(char (&dst)[kLauncherLabelSize], const char *text) { launcher_text::copy_text(dst, text); }

bool blank(char c) { return c == ' ' || c == '\t'; }
// The first text is given by length and need not end in a zero. Only the letters A to Z are
// folded.
bool equal_no_case(const char *a, size_t n, const char *b) {
  if (std::strlen(b) != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x + 32);
    if (y >= 'A' && y <= 'Z') y = char(y + 32);
    if (x != y) return false;
  }
  return true;
}
std::string trim(const char *p, size_t n) {
  while (n && blank(*p)) ++p, --n;
  while (n && (blank(p[n - 1]) || p[n - 1] == '\r')) --n;
  return std::string(p, n);
}

// Calls fn(hotkey, value) for every hot-key line of the named section of
// config.ini, the value still raw (everything after the "=").
template <typename Fn>
void for_each_hotkey_line(const char *section, Fn fn) {
  size_t len = 0;
  // The buffer is freed at the end of this function, so fn must copy what it wants to keep. When
  // the file cannot be read, fn is not called and the callers' defaults stand.
  char *text = read_whole(launcher_binds_config_path(), &len);
  if (!text) return;
  bool inside = false;
  binds_for_each_line(text, len, [&](const char *start, size_t n) {
    const std::string line = trim(start, n);
    if (!line.empty() && line[0] == '[') {
      const size_t close = line.find(']');
      // In "[KeyMap]" the bracket is at 7, so the name has 6 characters; "[KeyMap" without the
      // bracket has size 7 and gives the same 6.
      const size_t name_len = (close == std::string::npos ? line.size() : close) - 1;
      inside = equal_no_case(line.data() + 1, name_len, section);
      return true;
    }
    // The split is at the first equals sign, so a value may hold further ones.
    const size_t eq = line.find('=');
    if (!inside || eq == std::string::npos) return true;
    const std::string key = trim(line.data(), eq);
    // Keys that are no hot key match nothing and are skipped. A key that appears twice calls fn
    // twice, and both callers overwrite, so the later call decides the label.
    for (int h = 0; h < kLauncherHotkeyCount; ++h)
      if (equal_no_case(key.data(), key.size(), kHotkeyKey[h].key)) fn(h, line.substr(eq + 1));
    return true;
  });
  std::free(text);
}

// The value cut at the first of `stops`, blanks trimmed, at most `max`.
std::string hotkey_value(const std::string &raw, const char *stops, size_t max) {
  // With the stops "#," the raw text " L2+DpadUp, Lb # note" gives "L2+DpadUp": the comma ends the
  // first chord and the blank in front is trimmed.
  const size_t cut = raw.find_first_of(stops);
  std::string v = trim(raw.data(), cut == std::string::npos ? raw.size() : cut);
  if (v.size() > max) v.resize(max);
  return v;
}

// Null means that the part has no other wording, and the caller then shows it as written.
const char *chord_word(const std::string &part) {
  static const struct {
    const char *name, *word;
  } kWords[] = {{"DpadUp", "Up"}, {"DpadDown", "Down"}, {"DpadLeft", "Left"},
                {"DpadRight", "Right"}, {"Lb", "L1"}, {"Rb", "R1"}};
  for (const auto &w : kWords)
    if (equal_no_case(part.data(), part.size(), w.name)) return w.word;
  return nullptr;
}

// "L2+DpadUp" shown as "L2 + Up".
void chord_label(const char *chord, char (&out)[kLauncherLabelSize]) {
  std::string shown;
  const char *p = chord;
  // Each round takes the text up to the next plus sign. The separator goes in before every part
  // but the first.
  while (*p) {
    const char *plus = std::strchr(p, '+');
    const size_t n = plus ? size_t(plus - p) : std::strlen(p);
    const std::string part = trim(p, n);
    if (!shown.empty()) shown += " + ";
    const char *word = chord_word(part);
    shown += word ? word : part;
    if (!plus) break;
    p = plus + 1;
  }
  set_label(out, shown.c_str());
}

// Needed where one stored binding can show in the labels of several players, as with the n64 file,
// which is addressed by device and not by player.
void reload_all(LauncherModel *m) {
  for (int player = 1; player <= kLauncherMaxPlayers; ++player) reload_player_display(m, player);
}

// SDL's gamepad buttons 0..14 as the config.ini lists name them; the
// shoulders keep their list spelling.
const char *const kSnesCaptureTokens[15] = {"A",  "B",  "X",      "Y",        "Back",     "Guide",   "Start", "L3",
                                            "R3", "Lb", "Rb",     "DpadUp",   "DpadDown", "DpadLeft", "DpadRight"};
// SDL numbers the gamepad axes from 0, with the four stick directions first and the two triggers
// at 4 and 5.
constexpr int kLeftTriggerAxis = 4;
constexpr int kRightTriggerAxis = 5;

// The list token of a captured pad input; false when the SNES lists cannot
// hold it.
bool snes_capture_token(int kind, int index, int direction, const char **token) {
  // Kind 0 is accepted whatever the index and direction are.
  if (kind == 0) {
    *token = "";
    return true;
  }
  if (kind == 1 && index >= 0 && index < 15) {
    *token = kSnesCaptureTokens[index];
    return true;
  }
  // Only a trigger pulled in the positive direction has a token: axis 4 with direction 1 gives
  // "L2", while a stick axis is refused.
  if (kind == 2 && direction > 0 && (index == kLeftTriggerAxis || index == kRightTriggerAxis)) {
    *token = index == kLeftTriggerAxis ? "L2" : "R2";
    return true;
  }
  return false;
}

}  // namespace

bool is_n64_profile(const LauncherModel *model) { return profile_is(model, "n64"); }
// Both ids share one path through this code: one player, eight buttons and two slots.
bool is_gb_profile(const LauncherModel *model) { return profile_is(model, "gb") || profile_is(model, "gbc"); }

// Gives the table that turns a button's place in the launcher into its index in the shared
// keybinds, and how many entries may be used. Each profile but gba gets the SNES table, and so
// does a null model. out_count may be null.
const int *active_kb_index(const LauncherModel *model, int *out_count) {
  const bool gba = profile_is(model, "gba");
  if (out_count) *out_count = gba ? 10 : 12;
  return gba ? kGbaKbIndex : kKbIndexSnes;
}

// For an axis only a negative direction gives the minus sign; zero counts as plus. A button
// without a known name reads as unbound, while an axis without one still shows as "axis" with its
// sign.
void genesis_pad_label(int kind, int index, int direction, char out[32]) {
  if (kind == 1) {
    const char *name = rui_pad_button_text(index);
    std::snprintf(out, 32, "%s", name ? name : "(unbound)");
  } else if (kind == 2) {
    const char *name = rui_pad_axis_text(index);
    std::snprintf(out, 32, "%s%s", name ? name : "axis", direction < 0 ? "-" : "+");
  } else {
    std::snprintf(out, 32, "(unbound)");
  }
}

// ---- Hot keys ----

void reload_hotkey_display(LauncherModel *model) {
  if (!has_profile(model)) return;
  if (launcher_binds_pad_hotkeys()) {
    // The defaults go in first and the file's lines over them, so a hot key without a line shows
    // its default.
    for (int h = 0; h < kLauncherHotkeyCount; ++h) launcher_text::copy_text(s_hotkey_chords[h], kPadHotkeyDef[h]);
    for_each_hotkey_line("GamepadMap", [](int h, const std::string &raw) {
      // A pad hot key may list several chords separated by commas, and only the first is shown.
      // The key branch below stops at "#" alone, so there a comma stays in the text.
      const std::string v = hotkey_value(raw, "#,", sizeof s_hotkey_chords[h] - 1);
      launcher_text::copy_text(s_hotkey_chords[h], v.c_str());
    });
    // The labels are made only after all lines are read, from the chords that finally stand.
    for (int h = 0; h < kLauncherHotkeyCount; ++h) chord_label(s_hotkey_chords[h], model->hotkey_labels[h]);
    return;
  }
  for (int h = 0; h < kLauncherHotkeyCount; ++h) set_label(model->hotkey_labels[h], kHotkeyKey[h].key_default);
  for_each_hotkey_line("KeyMap", [model](int h, const std::string &raw) {
    set_label(model->hotkey_labels[h], hotkey_value(raw, "#", kLauncherLabelSize - 1).c_str());
  });
}

void launcher_binds_set_hotkey(LauncherModel *model, int hotkey, int keycode, int modifiers) {
  if (!has_profile(model) || hotkey < 0 || hotkey >= kLauncherHotkeyCount) return;
  std::string text;
  char utf8[8];
  // A keycode of 0, or one without a name, leaves the text empty, which clears the binding in the
  // file and shows "(unbound)".
  const char *name = keycode ? KeyKeycodeName(uint32_t(keycode), utf8) : nullptr;
  if (name && name[0]) {
    // The host's [KeyMap] reader takes the modifiers in this order; SDL's
    // KMOD bits for either key of a pair (key_codes.h).
    const uint32_t mods = uint32_t(modifiers);
    if (mods & kModCtrl) text += "Ctrl+";
    if (mods & kModAlt) text += "Alt+";
    if (mods & kModShift) text += "Shift+";
    text += name;
    // With Ctrl and Shift held and a key named F1 the text is "Ctrl+Shift+F1". Longer texts are
    // cut to 63 characters, for the file as well as for the label.
    if (text.size() > 63) text.resize(63);
  }
  launcher_ini_kv_write(launcher_binds_config_path(), "KeyMap", kHotkeyKey[hotkey].key, text.c_str());
  set_label(model->hotkey_labels[hotkey], text.empty() ? "(unbound)" : text.c_str());
}

void launcher_binds_set_pad_hotkey(LauncherModel *model, int hotkey, const char *chord) {
  if (!has_profile(model) || hotkey < 0 || hotkey >= kLauncherHotkeyCount) return;
  launcher_ini_kv_write(launcher_binds_config_path(), "GamepadMap", kHotkeyKey[hotkey].key, chord ? chord : "");
  // Reading the file again sends the new chord through the same shortening as the others. A null
  // chord has been written as an empty value.
  reload_hotkey_display(model);
}

// ---- Keys and pad inputs ----

void launcher_binds_set_button(LauncherModel *model, int player, int button, int code) {
  if (!has_profile(model)) return;
  const char *path = launcher_binds_console_file(model);
  if (is_n64_profile(model)) {
    // Slot 0 and kind 1, the kind that stands for a key in the n64 file.
    if (player_in(player, 8) && button >= 0 && button < 18) launcher_binds_set_field(model, player, button, 0, 1, code);
  } else if (profile_is(model, "psx")) {
    launcher_binds_set_button_slot(model, player, button, 0, code);
  } else if (profile_is(model, "nes")) {
    if (!player_in(player, 2) || button < 0 || button >= 8) return;
    rui_nes_binds_set(path, player - 1, button, code);
    set_label(model->key_labels[player - 1][button], scancode_label(uint32_t(code)));
  } else if (profile_is(model, "genesis")) {
    if (!player_in(player, 2) || button < 0 || button >= 12) return;
    rui_genesis_binds_set_key(path, player - 1, button, code);
    set_label(model->key_labels[player - 1][button], scancode_label(uint32_t(code)));
  } else if (is_gb_profile(model)) {
    if (player == 1) launcher_binds_set_button_slot(model, 1, button, 0, code);
  } else {
    int count = 0;
    // The limit depends on the profile: 10 buttons for gba, 12 for the rest that come this way.
    const int *index = active_kb_index(model, &count);
    if (!player_in(player, 2) || button < 0 || button >= count) return;
    // Duplicates stay: one key may serve several buttons.
    zazuroui_keybinds_set_button(player, index[button], uint32_t(code));
    // The setter above takes the player counted from 1, unlike the nes and genesis stores. The
    // change is saved at once.
    zazuroui_keybinds_save();
    set_label(model->key_labels[player - 1][button], scancode_label(uint32_t(code)));
  }
}

// Only the psx and gb profiles have a second slot here; for the others the call does nothing. The
// display is read back because a label may depend on both slots.
void launcher_binds_set_button_slot(LauncherModel *model, int player, int button, int slot, int code) {
  if (!has_profile(model) || slot < 0 || slot > 1) return;
  const char *path = launcher_binds_console_file(model);
  if (profile_is(model, "psx")) {
    if (!player_in(player, 8) || button < 0 || button >= 24) return;
    rui_psx_binds_set_slot(path, player - 1, button, slot, code);
    reload_player_display(model, player);
  } else if (is_gb_profile(model)) {
    if (player != 1 || button < 0 || button >= 8) return;
    rui_gb_binds_set_slot(path, button, slot, code);
    reload_player_display(model, 1);
  }
}

void launcher_binds_set_field(LauncherModel *model, int player, int input, int slot, int kind, int value) {
  if (!is_n64_profile(model) || !player_in(player, 8) || input < 0 || input >= 18) return;
  // Device 0 is the keyboard and 1 the pad. A key, kind 1, goes to device 0 even for a player
  // whose source is 2; other kinds go to device 1 only for such a player.
  const int device = (kind != 1 && model->settings.player_source[player - 1] == 2) ? 1 : 0;
  rui_n64_binds_set(launcher_binds_console_file(model), device, input, slot, kind, value);
  reload_all(model);
}

void launcher_binds_set_pad_button(LauncherModel *model, int player, int button, int kind, int index, int direction) {
  if (!has_profile(model) || !player_in(player, 8)) return;
  const int p = player - 1;
  // The psx and n64 branches refuse a player without a guid, since their pad maps are stored under
  // it. The SNES and genesis branches store by player number and do not need one.
  const char *guid = model->settings.pad_guid[p];
  if (profile_is(model, "psx")) {
    if (!guid[0] || button < 0 || button >= 24) return;
    const std::string store = launcher_binds_pad_store(model);
    rui_psx_pad_binds_set(store.c_str(), guid, button, kind, index, direction);
    rui_psx_pad_binds_remember(store.c_str(), guid, model->pad_name[p], -1);
    char label[kLauncherLabelSize];
    rui_psx_pad_binds_label(store.c_str(), guid, button, label, sizeof label);
    set_label(model->pad_labels[p][button], label);
  } else if (is_n64_profile(model)) {
    if (!guid[0] || button < 0 || button >= 18) return;
    const std::string store = launcher_binds_pad_store(model);
    rui_n64_pad_binds_set(store.c_str(), guid, button, kind, index, direction);
    rui_n64_pad_binds_remember(store.c_str(), guid, model->pad_name[p], -1);
    // input.cfg's pad device: 2 a button, 3 and 4 an axis by direction.
    const int cfg_kind = kind == 1 ? 2 : kind == 2 ? (direction < 0 ? 4 : 3) : 0;
    // The n64 input is stored twice, in the pad's own map and in the console file under device 1.
    // A button with index 3 goes in as kind 2 and value 3, an axis pushed negative as kind 4, and
    // anything else as kind 0 with value -1.
    rui_n64_binds_set(launcher_binds_console_file(model), 1, button, 0, cfg_kind, cfg_kind ? index : -1);
    char label[kLauncherLabelSize];
    rui_n64_pad_binds_source(store.c_str(), guid, button, label, sizeof label);
    set_label(model->pad_labels[p][button], label);
  } else if (is_snes_profile(model)) {
    const char *token = nullptr;
    // The token is worked out before anything is read or written, so an input that the lists
    // cannot hold leaves them unchanged.
    if (!player_in(player, 2) || button < 0 || button >= 12 || !snes_capture_token(kind, index, direction, &token))
      return;
    char tokens[12][kSnesTokenSize];
    // The list is rewritten as a whole, so all twelve tokens are read first and eleven go back as
    // they were. The table is needed because the launcher's button order differs from the one in
    // the file.
    snes_gamepad_read_config_order(p, tokens);
    launcher_text::copy_bounded(tokens[kSnesUiToGamepadConfig[button]], kSnesTokenSize, token);
    snes_gamepad_write_config_order(p, tokens);
    char label[32];
    snes_gamepad_label(token, label);
    set_label(model->pad_labels[p][button], label);
  } else if (profile_is(model, "genesis")) {
    if (!player_in(player, 2) || button < 0 || button >= 12) return;
    rui_genesis_binds_set_pad(launcher_binds_console_file(model), p, button, kind, index, direction);
    char label[32];
    genesis_pad_label(kind, index, direction, label);
    set_label(model->pad_labels[p][button], label);
  }
}

// Restores the defaults of what the player is using, and then reads the labels back.
void launcher_binds_reset_player(LauncherModel *model, int player) {
  if (!has_profile(model) || !player_in(player, 8)) return;
  const int p = player - 1;
  const char *path = launcher_binds_console_file(model);
  const char *guid = model->settings.pad_guid[p];
  if (is_n64_profile(model)) {
    // With a pad in use, both places that hold its map are reset and the keyboard bindings stay.
    // Otherwise only device 0 is reset.
    if (model->settings.player_source[p] == 2 && guid[0]) {
      rui_n64_pad_binds_reset(launcher_binds_pad_store(model).c_str(), guid);
      rui_n64_binds_reset_device(path, 1);
    } else {
      rui_n64_binds_reset_device(path, 0);
    }
    reload_all(model);
    return;
  }
  if (profile_is(model, "psx")) {
    // A player with a pad assigned has that pad's map reset and keeps the keys; only without a pad
    // are the keys reset.
    if (guid[0])
      rui_psx_pad_binds_reset(launcher_binds_pad_store(model).c_str(), guid);
    else
      rui_psx_binds_reset(path, p);
  } else if (profile_is(model, "nes") || profile_is(model, "genesis")) {
    // Returns before any store is touched, since these profiles have two players.
    if (player > 2) return;
    if (profile_is(model, "nes"))
      rui_nes_binds_reset(path, p);
    else
      rui_genesis_binds_reset(path, p);
  } else if (is_gb_profile(model)) {
    if (player != 1) return;
    rui_gb_binds_reset(path);
  } else {
    if (player > 2) return;
    // This store counts players from 1, while the SNES pad lists below take the index from 0.
    zazuroui_keybinds_reset_player(player);
    zazuroui_keybinds_save();
    if (is_snes_profile(model)) snes_gamepad_reset_player(p);
  }
  reload_player_display(model, player);
}

void launcher_binds_refresh(LauncherModel *model) {
  // A model that is null or has no profile is left alone.
  if (has_profile(model)) reload_all(model);
}

// ---- NES extras ----

void launcher_binds_set_zapper(bool mouse, bool crosshair) {
  // There is no model to ask for the console's file, so the path comes from the launcher's global,
  // or a file in the working directory when that is not set.
  const char *path = (g_launcher_keybinds_path && g_launcher_keybinds_path[0]) ? g_launcher_keybinds_path : "keybinds.ini";
  rui_nes_zapper_set(path, mouse, crosshair);
}

void launcher_binds_set_camera(LauncherModel *model, int key, int code) {
  // Valid keys are 0 to 11. The profile test also covers a null model.
  if (!profile_is(model, "nes") || key < 0 || key >= 12) return;
  rui_nes_camera_bind_set(launcher_binds_console_file(model), key, code);
  set_label(model->camera_key_labels[key], scancode_label(uint32_t(code)));
}

void launcher_binds_reset_camera(LauncherModel *model) {
  if (!profile_is(model, "nes")) return;
  rui_nes_camera_bind_reset(launcher_binds_console_file(model));
  // After a reset the defaults are known only to the store, so the labels are refreshed as a group
  // instead of being set one at a time.
  launcher_binds_refresh_camera(model);
}
