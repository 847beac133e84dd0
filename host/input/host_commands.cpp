/*
 * Carries out one host command for a press or a release. Pad commands set or clear a bit on both
 * edges and turbo follows the button, while the rest act on the press only. Those either change
 * shared state directly, raise a flag for the main loop, or go through `call`, which skips a hook
 * that is null. The range tests depend on the order of the ids, so a command is compared with a
 * range only after the earlier ranges have been ruled out.
 */
#include "host/input/host_commands.h"

#include <algorithm>
#include <cstdio>

#include "host/audio/audio_device.h"
#include "host/config/config.h"
#include "host/config/keymap.h"
#include "host/services/state/host_state.h"
#include "runtime/rtl/game_host_descriptor.h"

uint32_t g_input_state;
uint16_t g_seat_keymap[8];
bool g_rewind_hotkey;
bool g_settings_menu_hotkey;
bool g_lumerai_hotkey;
bool g_open_launcher_hotkey;
HostCommandHooks g_command_hooks;

namespace {

void set_bit(uint32_t *word, int bit, bool on) {
  if (on) *word |= 1u << bit;
  else *word &= ~(1u << bit);
}

template <typename Fn, typename... Args>
void call(Fn fn, Args... args) {
  if (fn) fn(args...);
}

}  // namespace

void HandleCommand(int command, bool pressed) {
  if (command <= kCmdNull || command > kCmdLast) return;
  if (command < kCmdControlsP2) {
    set_bit(&g_input_state, kKbdRemap[command - kCmdControls], pressed);
    return;
  }
  if (command < kCmdLoad) {
    set_bit(&g_input_state, 12 + kKbdRemap[command - kCmdControlsP2], pressed);
    return;
  }
  if (command >= kCmdControlsP3 && command < kCmdToggleVSync) {
    const int index = command - kCmdControlsP3;
    // The bit helper works on 32 bits, so the seat's word is widened, changed and narrowed back.
    // Index 17 gives seat 17 / 12 + 2 = 3 and control 17 % 12 = 5.
    uint32_t word = g_seat_keymap[index / 12 + 2];
    set_bit(&word, kKbdRemap[index % 12], pressed);
    g_seat_keymap[index / 12 + 2] = uint16_t(word);
    return;
  }
  if (command == kCmdTurbo) {
    g_turbo = pressed;
    return;
  }
  // Releases stop here; without this, each toggle below would flip twice per key stroke.
  if (!pressed) return;
  if (command < kCmdSave) return call(g_command_hooks.state_slot, false, command - kCmdLoad);
  if (command < kCmdFullscreen) return call(g_command_hooks.state_slot, true, command - kCmdSave);
  switch (command) {
    case kCmdFullscreen: return call(g_command_hooks.toggle_fullscreen);
    case kCmdReset: return call(g_command_hooks.console_reset);
    case kCmdPause:
      g_paused = !g_paused;
      g_pause_dimmed = false;
      return;
    case kCmdPauseDimmed:
      g_paused = !g_paused;
      g_pause_dimmed = false;
      if (g_paused) call(g_command_hooks.dim_paused_picture);
      return;
    case kCmdWindowBigger: return call(g_command_hooks.change_window_scale, 1);
    case kCmdWindowSmaller: return call(g_command_hooks.change_window_scale, -1);
    case kCmdDisplayPerf: return call(g_command_hooks.toggle_perf_display);
    case kCmdToggleRenderer:
      // The hook is tested by hand because the message must not appear when nothing was toggled.
      if (!g_command_hooks.toggle_renderer) return;
      g_command_hooks.toggle_renderer();
      // The toggle keeps its new bit in the configuration's NewRenderer.
      std::printf("New renderer = %x\n", g_config.new_renderer ? 1u : 0u);
      return;
    case kCmdToggleWidescreen:
      std::printf("Widescreen is a per-title presentation setting; see the launcher's Mods page.\n");
      return;
    case kCmdVolumeUp: return HandleVolumeAdjustment(1);
    case kCmdVolumeDown: return HandleVolumeAdjustment(-1);
    case kCmdSaveStateMenu: g_savestate_menu_hotkey = true; return;
    case kCmdRewind: g_rewind_hotkey = true; return;
    case kCmdScreenshot: return call(g_command_hooks.screenshot);
    case kCmdSettingsMenu: g_settings_menu_hotkey = true; return;
    case kCmdLumerai: g_lumerai_hotkey = true; return;
    case kCmdOpenLauncher:
      if (g_game && g_game->in_game_launcher) g_open_launcher_hotkey = true;
      return;
    case kCmdToggleVSync: return call(g_command_hooks.toggle_vsync);
    case kCmdToggleFrameBlend: return call(g_command_hooks.toggle_frame_blend);
    case kCmdToggleRunAhead:
      // Values below -1 are raised to -1 first, so the result is at least 0: -5 becomes 0, and 2
      // becomes 3.
      g_config.run_ahead = std::max(g_config.run_ahead, -1) + 1;
      g_config_dirty = true;
      return call(g_command_hooks.apply_run_ahead, g_config.run_ahead);
    default: return;
  }
}
