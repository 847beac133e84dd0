/*
 * Builds the host's menu rows from small getter and setter functions and hands them to the
 * settings menu, which calls them back as the player moves through it. Setters for stored settings
 * change g_config and raise g_config_dirty, and HostSettingsWriteBack later turns that mark into
 * one file write. Rows that act on the running host go through the hooks, which are checked for
 * null at each use. The order of the add calls is the order of the rows on screen.
 */
#include "host/menu/host_rows.h"

#include <cstdio>

#include "host/audio/audio_device.h"
#include "host/config/config.h"
#include "host/config/config_writer.h"
#include "host/menu/settings_menu.h"
#include "host/services/ovl/osd.h"
#include "host/services/state/host_state.h"
#include "host/states/savestate.h"
#include "runtime/rtl/game_host_descriptor.h"

namespace {

// The struct is copied, but win_flags and quit_requested still point at the host's own variables,
// which must outlive the menu.
HostRowsHooks s_hooks;

const char *const kLayouts[4] = {"OFF", "DUAL", "FLIP GRIP", "FLIP GRIP R"};

// The window's own flag wins over the config when there is a window, so the row stays right if
// fullscreen was switched by other means.
int SetFullscreenGet(void *) { return s_hooks.win_flags ? int(*s_hooks.win_flags & 1) : g_config.fullscreen != 0; }
void SetFullscreenSet(void *, int v) {
  const bool on = v != 0;
  // Needed because the flag below is toggled, not set: a request for the state already in force
  // would otherwise flip it the wrong way.
  if (on == bool(SetFullscreenGet(nullptr))) return;
  if (s_hooks.win_flags) *s_hooks.win_flags ^= 1u;
  if (s_hooks.set_window_fullscreen) s_hooks.set_window_fullscreen(on);
  g_config.fullscreen = on;
  g_config_dirty = true;
}

int SetMode7Get(void *) { return g_config.mode7_enabled != 0; }
void SetMode7Set(void *, int v) {
  g_config.mode7_enabled = v != 0;
  g_config_dirty = true;
}

int SetFpsGet(void *) { return snes_osd_fps_visible(); }
// Goes straight to the on-screen display and leaves the config unmarked, so this row alone causes
// no rewrite of the file.
void SetFpsSet(void *, int v) { snes_osd_set_fps_visible(v != 0); }

int SetLayoutGet(void *) { return g_config.lumerai_layout; }
void SetLayoutSet(void *, int v) {
  g_config.lumerai_layout = v;
  g_config_dirty = true;
}

int SetVolumeGet(void *) { return g_config.volume; }
void SetVolumeSet(void *, int v) {
  v = v < 0 ? 0 : v > 100 ? 100 : v;
  g_config.volume = v;
  g_config_dirty = true;
  // Updates the mixer at once, so the new level does not depend on the config being written or
  // read again.
  g_sdl_audio_mixer_volume = AudioMixerVolumeFor(v);
}
void SetPercentText(void *, int value, char *buf, int size) { std::snprintf(buf, size_t(size), "%d%%", value); }

void SetActSaveStates(void *) {
  // The actions close the menu first, which ends its frozen loop after the current pass. This one
  // then only leaves a request flag, so the browser is not opened from inside a menu callback.
  snes_settings_menu_close();
  g_savestate_menu_hotkey = true;
}
void SetActReset(void *) {
  snes_settings_menu_close();
  if (s_hooks.reset_console) s_hooks.reset_console();
}
void SetActQuit(void *) {
  snes_settings_menu_close();
  if (s_hooks.quit_requested) *s_hooks.quit_requested = true;
}

void add(const SnesSettingsMenuItem &item) { snes_settings_menu_add(&item); }

SnesSettingsMenuItem title(const char *label) {
  SnesSettingsMenuItem it{};
  it.kind = kSettingTitle;
  it.label = label;
  return it;
}

SnesSettingsMenuItem toggle(const char *label, int (*get)(void *), void (*set)(void *, int)) {
  SnesSettingsMenuItem it{};
  it.kind = kSettingToggle;
  it.label = label;
  it.get = get;
  it.set = set;
  return it;
}

SnesSettingsMenuItem action(const char *label, void (*fn)(void *), bool confirm) {
  SnesSettingsMenuItem it{};
  it.kind = kSettingAction;
  it.label = label;
  it.action = fn;
  it.confirm = confirm;
  return it;
}

}  // namespace

void HostRowsSetHooks(const HostRowsHooks &hooks) { s_hooks = hooks; }

void RegisterHostSettings(const GameHostDescriptor *game) {
  add(title("DISPLAY"));
  add(toggle("FULLSCREEN", SetFullscreenGet, SetFullscreenSet));
  SnesSettingsMenuItem mode7 = toggle("HD MODE 7", SetMode7Get, SetMode7Set);
  // Makes the menu show its next-launch note while this row is selected.
  mode7.next_launch = 1;
  add(mode7);
  add(toggle("FPS COUNTER", SetFpsGet, SetFpsSet));
  if (game && game->lumerai_live) {
    SnesSettingsMenuItem layout{};
    layout.kind = kSettingChoice;
    layout.label = "LUMERAI SCREEN";
    layout.get = SetLayoutGet;
    layout.set = SetLayoutSet;
    // A choice's value is an index into this table, so lumerai_layout 2 shows "FLIP GRIP";
    // choice_count has to match the table's length.
    layout.choices = kLayouts;
    layout.choice_count = 4;
    add(layout);
  }
  add(title("AUDIO"));
  SnesSettingsMenuItem volume{};
  volume.kind = kSettingNumber;
  volume.label = "VOLUME";
  volume.get = SetVolumeGet;
  volume.set = SetVolumeSet;
  volume.value_text = SetPercentText;
  volume.min = 0;
  volume.max = 100;
  // Steps are relative to the current value and the ends are clamped: 98 goes up to 100, but down
  // to 93.
  volume.step = 5;
  add(volume);
}

void RegisterHostSystemSettings() {
  add(title("SYSTEM"));
  add(action("SAVE STATES", SetActSaveStates, false));
  // The confirm flag makes the menu ask for a second press before it runs the action, as for
  // quitting below.
  add(action("RESET GAME", SetActReset, true));
  add(action("QUIT GAME", SetActQuit, true));
}

bool HostSettingsWriteBack(const char *path) {
  // The mark is cleared after the write, so calls from several places still rewrite the file once
  // per batch of changes.
  if (!g_config_dirty) return false;
  WriteConfigFile(path);
  g_config_dirty = false;
  return true;
}
