// The model's small core operations: committing the settings, moving between
// views, restoring the descriptor's defaults, the ROM path queries and the
// shared label and name tables.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "launcher/model/launcher_model.h"
#include "launcher/model/model_text.h"

namespace {

constexpr const char *kViewNames[] = {"Dashboard", "Settings",     "Controller", "Netplay",
                                      "Mods",      "Assist Tools", "Credits",    "Lobby"};
constexpr const char *kButtonNames[] = {"Up", "Down", "Left", "Right", "A", "B", "X", "Y", "L", "R", "Start", "Select"};
// The array takes its size from kLauncherHotkeyCount: one name too many fails to compile, while a
// missing one leaves a null entry that name_at would hand out.
constexpr const char *kHotkeyNames[kLauncherHotkeyCount] = {
    "Fullscreen",
    "Reset",
    "Pause",
    "Pause (dimmed)",
    "Fast-forward",
    "Window bigger",
    "Window smaller",
    "Volume up",
    "Volume down",
    "FPS readout",
    "Toggle renderer",
    "Solar level up",
    "Solar level down",
    "Resume live solar",
    "Rewind",
    "Save states menu",
    "Quick save",
    "Quick load",
    "Settings menu",
    "Lumerai screen",
};
constexpr const char *kSourceNames[] = {"None", "Keyboard", "Gamepad"};

// N is deduced from the table, so the range check follows a table that grows. An index outside it
// yields "?" instead of null.
template <size_t N>
const char *name_at(const char *const (&table)[N], int index) {
  return (index >= 0 && size_t(index) < N) ? table[index] : "?";
}

bool one_of(int v, std::initializer_list<int> set) { return std::find(set.begin(), set.end(), v) != set.end(); }

}  // namespace

// A value outside the list falls to the default, not to its nearest neighbour: a depth of 190
// becomes 50 and an interval of 10 becomes 15.
void launcher_settings_hold_rewind(ZazuroLauncherCSettings *settings) {
  if (!settings) return;
  if (!one_of(settings->rewind_depth, {50, 100, 150, 200})) settings->rewind_depth = 50;
  if (!one_of(settings->rewind_interval, {1, 4, 8, 12, 15, 30})) settings->rewind_interval = 15;
}

// The whole block is copied, so dst also receives what launcher_model_init corrected, not only the
// user's edits.
void launcher_model_commit(const LauncherModel *model, ZazuroLauncherCSettings *dst) {
  if (!model || !dst) return;
  std::memcpy(dst, &model->settings, sizeof *dst);
}

// An unknown view is ignored. Leaving netplay drops the pending auto-connect, so the request does
// not outlive the visit; setting netplay again while in it keeps the flag.
void launcher_model_set_view(LauncherModel *model, int view) {
  if (!model || view < 0 || view >= kViewCount) return;
  if (model->view == kViewNetplay && view != kViewNetplay) model->np_connect_on_open = false;
  model->view = view;
}

void launcher_model_open_config(LauncherModel *model, int player) {
  if (!model) return;
  model->config_player = std::clamp(player, 0, kLauncherMaxPlayers - 1);
  launcher_model_set_view(model, kViewController);
}

int launcher_model_can_restore_defaults(const LauncherModel *model) {
  return (model && model->can_restore_defaults) ? 1 : 0;
}

void launcher_model_request_restore_defaults(LauncherModel *model) {
  if (model && model->can_restore_defaults) model->restore_defaults_confirm = true;
}

void launcher_model_cancel_restore_defaults(LauncherModel *model) {
  if (model) model->restore_defaults_confirm = false;
}

// The confirmation flag is cleared even when there are no defaults to restore, so the question
// cannot stay open.
void launcher_model_restore_defaults(LauncherModel *model) {
  if (!model) return;
  if (model->can_restore_defaults) {
    std::memcpy(&model->settings, &model->defaults, sizeof model->settings);
    // The defaults were copied raw from the descriptor, so the rewind and run-ahead limits are
    // applied again here; a run_ahead of 7 becomes 4.
    launcher_settings_hold_rewind(&model->settings);
    model->settings.run_ahead = std::clamp(model->settings.run_ahead, 0, 4);
  }
  model->restore_defaults_confirm = false;
}

const char *launcher_model_rom_path(const LauncherModel *model) { return model ? model->rom_path : ""; }

const char *launcher_model_effective_rom_path(const LauncherModel *model) {
  if (!model) return "";
  return model->patched_rom_path[0] ? model->patched_rom_path : model->rom_path;
}

// Each kind of checksum the descriptor gives must match: a matching CRC-32 beside a failed SHA-1
// is not verified. With no expected checksum at all the answer is false.
bool launcher_model_rom_verified(const LauncherModel *model) {
  if (!model || !model->rom_present) return false;
  const bool crc = model->has_crc32;
  const bool sha256 = model->sha256_count > 0;
  const bool sha1 = model->sha1_count > 0;
  if (!crc && !sha256 && !sha1) return false;
  return (!crc || model->crc32_matched) && (!sha256 || model->sha256_matched) && (!sha1 || model->sha1_matched);
}

// The text lives in a static buffer that the next call overwrites, so a caller that keeps it must
// copy it.
const char *launcher_model_scale_label(const LauncherModel *model) {
  static char label[8];
  if (!model) return "";
  const int scale = model->settings.window_scale;
  // The cap makes the longest label "999999x", which with its terminator fills the eight bytes
  // exactly.
  std::snprintf(label, sizeof label, "%dx", scale < 2 ? 1 : std::min(scale, 999999));
  return label;
}

const char *launcher_model_freq_label(const LauncherModel *model) {
  static char label[16];
  if (!model) return "";
  std::snprintf(label, sizeof label, "%d Hz", model->settings.audio_freq);
  return label;
}

// The result may point into the model or into a static GUID buffer shared by all players, so use
// it before the next call.
const char *launcher_model_player_src_label(const LauncherModel *model, int player) {
  if (!model) return "";
  const int p = std::clamp(player, 0, kLauncherMaxPlayers - 1);
  const int source = std::clamp(int(model->settings.player_source[p]), 0, 2);
  if (source == 1) {
    if (player <= 0 && model->mouse_offered) return model->settings.mouse_enabled ? "Keyboard + Mouse" : "Keyboard";
    return "Keyboard";
  }
  if (source == 2) {
    const char *name = model->pad_name[p];
    // The name "Gamepad" is only a placeholder, so the GUID is preferred over it as the more
    // telling label.
    if (name[0] && std::strcmp(name, "Gamepad") != 0) return name;
    // The stored GUID may fill its whole field; show it terminated.
    static char guid[sizeof model->settings.pad_guid[0] + 1];
    launcher_text::copy_bounded(guid, sizeof guid, model->settings.pad_guid[p], sizeof model->settings.pad_guid[p]);
    return guid[0] ? guid : "Gamepad";
  }
  return "None";
}

const char *launcher_view_name(int index) { return name_at(kViewNames, index); }
const char *launcher_button_name(int index) { return name_at(kButtonNames, index); }
const char *launcher_hotkey_name(int index) { return name_at(kHotkeyNames, index); }
const char *launcher_source_name(int source) { return name_at(kSourceNames, source); }
