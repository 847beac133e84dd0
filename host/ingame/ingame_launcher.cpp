/*
 * Opens the launcher over a frozen game and then resumes, quits or restarts according to the
 * outcome. RunInGameLauncher keeps copies of g_config and the mod state from before the window
 * opens, and restart_reason compares them with what the launcher left behind. A restart is only
 * requested here, by filling g_relaunch and clearing *running. The window steps come from
 * InGameLauncherSetOps, and any of them may be null.
 */
#include "host/ingame/ingame_launcher.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/config/config.h"
#include "host/config/config_text.h"
#include "host/control/host_control.h"
#include "host/crash/host_report.h"
#include "host/input/input_devices.h"
#include "host/loop/main_loop.h"
#include "host/modal/modal.h"
#include "host/rom/rom_choice.h"
#include "host/services/paths/exe_paths.h"
#include "host/services/state/host_state.h"
#include "host/shutdown/relaunch.h"
#include "launcher/zazuro_launcher.h"
#include "runtime/rtl/game_host_descriptor.h"
#include "runtime/snapshot/snapshot.h"
#include "runtime/switches/host_getenv.h"

namespace {

// Created on first use with every step null, so the code works before InGameLauncherSetOps has
// been called.
InGameLauncherOps &Ops() {
  static InGameLauncherOps ops;
  return ops;
}

// Owns `data` and frees it, so pass it by pointer or reference: a copy would free the same block
// twice. `present` tells a missing file from an empty one.
struct WholeFile {
  char *data = nullptr;
  size_t size = 0;
  bool present = false;
  ~WholeFile() { std::free(data); }
};

void read_mod_state(WholeFile *f) {
  const char *path = Ops().mod_state_path ? Ops().mod_state_path() : nullptr;
  if (!path || !*path) return;
  f->data = ReadWholeFile(path, &f->size);
  f->present = f->data != nullptr;
}

// Two missing files are equal. Sizes are compared first, so memcmp does not read past the shorter
// file.
bool same_file(const WholeFile &a, const WholeFile &b) {
  if (a.present != b.present) return false;
  return !a.present || (a.size == b.size && std::memcmp(a.data, b.data, a.size) == 0);
}

// The first change a running game cannot take, or null.
const char *restart_reason(const Config &before, const char *rom_now, const char *rom_out, const WholeFile &mods) {
  // An empty rom_out means the ROM was kept, and another path to the same image is no change
  // either.
  if (rom_out[0] && !SameRomImage(rom_out, rom_now)) return "a different ROM";
  if (g_config.enable_audio != before.enable_audio) return "audio output";
  if (g_config.output_method != before.output_method || std::strcmp(g_config.renderer, before.renderer) != 0)
    return "the renderer";
  if (g_config.audio_freq != before.audio_freq) return "the audio rate";
  // The mod state is compared byte by byte, so any difference in the file's text counts as a
  // change.
  WholeFile after;
  read_mod_state(&after);
  if (!same_file(mods, after)) return "the mods";
  if (HostGetenv("INGAME_LAUNCHER_SELFTEST_RESTART")) {
    const char *prefix = g_game && g_game->env_prefix ? g_game->env_prefix : nullptr;
    for (const char *name : {"INGAME_LAUNCHER_SELFTEST", "INGAME_LAUNCHER_SELFTEST_RESTART"}) {
      // Blanks the self-test's switches under both prefixes, so a program that inherits this
      // environment does not get their old values and restart again.
      setenv((std::string("KESTRUNE_") + name).c_str(), "", 1);
      if (prefix && *prefix) setenv((std::string(prefix) + "_" + name).c_str(), "", 1);
    }
    return "the self-test";
  }
  return nullptr;
}

void apply_live(const Config &before) {
  ApplyLiveSettings(before);
  host_report_breadcrumb("in-game launcher CLOSED - settings applied, guest resuming");
}

}  // namespace

// Copies the table, so the caller's may be a local, as it is in InGameLauncherInstallSdl; null
// clears every step.
void InGameLauncherSetOps(const InGameLauncherOps *ops) { Ops() = ops ? *ops : InGameLauncherOps{}; }

void RunInGameLauncher(bool *running, const char **exit_reason) {
  if (!g_game || !g_game->in_game_launcher) return;
  InGameLauncherOps &ops = Ops();
  // Must be copied before the launcher's settings are committed, since it is the "before" side of
  // each later comparison.
  const Config before = g_config;
  // Turbo and held mouse buttons are dropped here so they are not still in force when the game
  // resumes.
  g_turbo = false;
  g_mouse_buttons = 0;
  WholeFile mods;
  read_mod_state(&mods);
  ModalFreeze("in-game launcher OPEN - guest frozen until RESUME (or closing the launcher window)");
  if (ops.hide_game_window) ops.hide_game_window();
  if (ops.set_preserve_sdl) ops.set_preserve_sdl(true);

  static ZazuroLauncherCSettings settings;
  static ZazuroLauncherCSpec spec;
  LauncherSeed(&settings, &spec, g_active_config_file, 1);
  const char *rom_now = ops.current_rom ? ops.current_rom() : "";
  if (!rom_now) rom_now = "";
  char rom_out[1024] = {};
  const LauncherRunWindowFn run = ops.run ? ops.run : zazuro_launcher_run_window;
  const char *title = g_game && g_game->launcher_title ? g_game->launcher_title : "";
  const int action = run(title, &settings, &spec, ".", rom_now[0] ? rom_now : nullptr, rom_out, sizeof rom_out);
  if (ops.set_preserve_sdl) ops.set_preserve_sdl(false);
  host_report_breadcrumb("in-game launcher: action=%d rom=%s", action, rom_out[0] ? rom_out : "(unchanged)");
  // Action 2 discards the edits and falls through the branches below to a plain thaw. Both 0
  // (resume) and 1 (quit) save them first.
  if (action != 2) LauncherCommit(&settings, g_active_config_file);

  // Closing the game window while the launcher ran is a request to quit;
  // dropping it with the launcher's own quit events would lose it.
  const bool closed = ops.restore_game_window && ops.restore_game_window();
  // A closed game window outranks the launcher's answer, so the game quits even if the player
  // chose to resume.
  if (closed) {
    *running = false;
    if (exit_reason) *exit_reason = "game window closed during the in-game launcher";
  } else if (action == 1) {
    *running = false;
    if (exit_reason) *exit_reason = "player quit from the in-game launcher";
  } else if (action == 0) {
    const char *reason = restart_reason(before, rom_now, rom_out, mods);
    if (!reason) {
      apply_live(before);
    } else {
      // A resume state is saved only for the same ROM, because it would not fit another one.
      // Changing just the audio rate saves the state and sets both `resume` and `wanted`; a
      // different ROM restarts afresh with `resume` at 0.
      const bool same_rom = !rom_out[0] || SameRomImage(rom_out, rom_now);
      std::snprintf(g_relaunch.rom, sizeof g_relaunch.rom, "%s", rom_out[0] ? rom_out : rom_now);
      g_relaunch.resume = 0;
      if (same_rom && kestrune_abspath("saves/resume.sav", g_relaunch.resume_state, sizeof g_relaunch.resume_state))
        g_relaunch.resume = RtlSaveSnapshot(g_relaunch.resume_state) ? 1 : 0;
      // With the same ROM and no saved state a restart would lose the player's progress, so the
      // game keeps running and takes what it can now.
      if (!same_rom || g_relaunch.resume) {
        g_relaunch.wanted = 1;
        *running = false;
        if (exit_reason) *exit_reason = "in-game launcher: restarting to apply a setting";
        host_report_breadcrumb("in-game launcher: %s changed, which a running game cannot take; restarting%s", reason,
                               g_relaunch.resume ? " from this moment" : "");
      } else {
        host_report_breadcrumb(
            "in-game launcher: %s changed but the game could not be saved to restart; it applies next time the game "
            "starts",
            reason);
        apply_live(before);
      }
    }
  }
  // Each path after ModalFreeze arrives here, quitting ones included, so the freeze is undone
  // whatever the outcome. The clock reset follows because real time went by while the guest stood
  // still.
  ModalThaw("in-game launcher closed");
  g_reset_clock = true;
}
