/*
 * Carries start-up from parsed arguments to a ROM path the host can load, with g_game as the
 * source of the per-game choices. HostApplyDescriptor fills g_launcher_title and
 * HostReadConfiguration sets g_active_config_file and g_config; HostChooseRom reads all three, so
 * it has to come after both. HostChooseRom also starts the mod runtime early and commits its plan
 * last, once the ROM is known. HostInstallCommandHooks stands apart from that chain and fills
 * g_command_hooks with the actions behind the host's commands.
 */
#include "host/entry/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/cli/host_args.h"
#include "host/codegen/codegen_host.h"
#include "host/services/paths/mods_root.h"
#include "host/config/config.h"
#include "host/config/config_writer.h"
#include "host/config/key_codes.h"
#include "host/config/key_names.h"
#include "host/config/keymap.h"
#include "host/config/pad_gesture.h"
#include "host/control/host_control.h"
#include "host/input/host_commands.h"
#include "host/launch/launcher_handoff.h"
#include "host/loop/main_loop.h"
#include "host/services/ovl/osd.h"
#include "host/states/savestate.h"
#include "runtime/rtl/rtl.h"
#include "host/menu/host_rows.h"
#include "host/rom/rom_choice.h"
#include "host/rom/rom_identity.h"
#include "host/services/paths/exe_paths.h"
#include "host/services/process/host_process.h"
#include "host/services/report/breadcrumbs.h"
#include "host/services/state/host_state.h"
#include "host/video/present.h"
#include "launcher/zazuro_launcher.h"
#include "modruntime/mod_queries_c.h"
#include "modruntime/mod_resources_c.h"
#include "modruntime/mod_runtime_c.h"
#include "platform/posix/platform.h"
#include "platform/posix/platform_filedialog.h"
#include "runtime/coverage/coverage.h"
#include "runtime/rtl/game_host_descriptor.h"
#include "runtime/switches/host_getenv.h"
#include "runtime/switches/switches.h"
#include "video/gl/opengl_renderer.h"

char g_window_title[128];
char g_launcher_title[160];
const char *g_program_path;
bool g_mods_ready;
char g_mod_state_path[1100];
char *g_rom_path;
char g_rom_path_online[1024];

namespace {

// Null and "" count alike, so an optional descriptor string or path needs just one test.
bool empty(const char *s) { return !s || !*s; }

// Cuts the text to size - 1 characters and terminates it; a null source gives "", and a size of 0
// leaves dst untouched.
void copy_cut(char *dst, size_t size, const char *src) {
  if (!size) return;
  std::snprintf(dst, size, "%s", src ? src : "");
}

// The state-menu pad binding's value when the game asks for one and the
// file left it unset.
constexpr int kStateMenuPadDefault = 1384;

void print_usage(const char *program) { kestrune_host_args_usage(program, nullptr); }

// Handed to LauncherHandOff as its commit callback. It supplies the configuration file, so
// g_active_config_file must be set before the launcher opens.
void launcher_commit(const ZazuroLauncherCSettings *settings, void *) {
  LauncherCommit(settings, g_active_config_file);
}

}  // namespace

// Titles the descriptor leaves null or empty are built from display_name: "Foo" gives a launcher
// title of "Foo", an em dash (the three escaped UTF-8 bytes) and "Launcher".
void HostApplyDescriptor() {
  const GameHostDescriptor *d = g_game;
  if (!empty(d->window_title)) std::snprintf(g_window_title, sizeof g_window_title, "%s", d->window_title);
  else std::snprintf(g_window_title, sizeof g_window_title, "%s (Zazuroiled)", d->display_name);
  if (!empty(d->launcher_title)) std::snprintf(g_launcher_title, sizeof g_launcher_title, "%s", d->launcher_title);
  else std::snprintf(g_launcher_title, sizeof g_launcher_title, "%s \xE2\x80\x94 Launcher", d->display_name);
  // A rate or size of zero or less means the game has no wish of its own, and the global keeps the
  // value it already had.
  if (d->simulation_hz > 0) g_simulation_hz = d->simulation_hz;
  if (d->base_width >= 1) g_snes_width = d->base_width;
  if (d->base_height >= 1) g_snes_height = d->base_height;
  kestrune_opengl_set_viewport(d->fit_viewport);
}

// Looks up each key under each of the three modifier states, 36 look-ups per command. A later
// match overwrites an earlier one, so a command bound to both F7 and Shift+R is printed with the
// Shift+R binding, because 'r' stands after F7 in kKeys.
void HostKeymapDump() {
  static const int kProbe[] = {75, 76, 77, 78, 79, 72, 67, 66, 82};
  struct Key {
    uint32_t keycode, scancode;
  };
  static const Key kKeys[] = {
      {kc::kKeypadPlus, sc::kKeypadPlus}, {kc::kKeypadMinus, sc::kKeypadMinus},
      {KeycodeFromScancode(sc::kF11), sc::kF11}, {KeycodeFromScancode(sc::kF12), sc::kF12},
      {'f', 9}, {'p', 19}, {'=', 46}, {'-', 45},
      {KeycodeFromScancode(sc::kF7), sc::kF7}, {KeycodeFromScancode(sc::kF8), sc::kF8},
      {'r', 21}, {'l', 15},
  };
  // The masks are cut down to one bit each, so a look-up carries at most a single modifier bit.
  static const struct {
    uint32_t mods;
    const char *prefix;
  } kMods[] = {{0, ""}, {kModShift & 1, "Shift+"}, {kModCtrl & 0x40, "Ctrl+"}};
  for (int cmd : kProbe) {
    char binding[64] = "";
    for (const Key &k : kKeys)
      for (const auto &m : kMods)
        if (FindCmdForSdlKey(k.keycode, m.mods) == cmd)
          std::snprintf(binding, sizeof binding, "%s%s", m.prefix, KeyScancodeName(k.scancode));
    char name[64];
    ConfigCommandName(cmd, name, sizeof name);
    std::fprintf(stderr, "[keymap] %s = %s\n", name, binding[0] ? binding : "(unbound among the probed keys)");
  }
}

// The order matters here: game presets go in first, then the files are parsed, then values are
// fixed up, and only then are volume, gestures and coverage derived from g_config.
void HostReadConfiguration(const HostArgs &args) {
  const GameHostDescriptor *d = g_game;
  if (d->state_menu_pad_binding) ConfigEnableStateMenuPadBinding();
  if (d->state_menu_default_keys) ConfigUseStateMenuDefaults();
  if (d->in_game_launcher) ConfigUseInGameLauncherDefaults();
  ConfigSetPadSeats(d->pad_seats);

  ParseConfigFile(args.config);
  // The main file stays the active one even when the local overlay is parsed after it, so
  // migrations and launcher commits are given args.config and not the overlay.
  g_active_config_file = args.config;
  if (platform_file_exists("config.local.ini")) ParseConfigOverlay("config.local.ini");

  // Has to follow both parses, since 0 is what marks the binding as unset; a nonzero value from
  // either file is kept.
  if (d->state_menu_pad_binding && g_config.save_state_menu_pad == 0)
    g_config.save_state_menu_pad = kStateMenuPadDefault;
  // The online achievements service is not part of this edition.
  g_config.retro_achievements = 0;

  RegisterHostSettings(d);
  if (d->rewind_keys) ConfigEnableRewindKeys();
  if (d->install_settings) d->install_settings();

  // Clamping comes before scaling so the result stays within 0 to 128, SDL's mixer range. The
  // added 48 rounds to a near step: 70 gives (8960 + 48) / 100 = 90, 30 gives 38, and 100 gives
  // 12848 / 100 = 128. An unclamped 150 would come out as 192.
  if (g_config.volume < 0) g_config.volume = 0;
  if (g_config.volume > 100) g_config.volume = 100;
  g_sdl_audio_mixer_volume = (g_config.volume * 128 + 48) / 100;

  // Runs after the files are parsed and before the migrations, so the dump shows the bindings as
  // they were read.
  if (HostGetenv("KEYMAP_DUMP")) HostKeymapDump();
  ConfigRunMigrations(g_active_config_file);

  host_report_breadcrumb("config parsed: output=%d new_renderer=%d scale=%d fullscreen=%d audio=%d freq=%d samples=%d",
                         g_config.output_method, g_config.new_renderer, g_config.window_scale, g_config.fullscreen,
                         g_config.enable_audio, g_config.audio_freq, g_config.audio_samples);

  PadGestureConfigure(&g_rewind_gesture, g_config.rewind_gesture, "Select+R3", "rewind", "RewindGesture");
  // Uses the same descriptor flag that RunInGameLauncher tests, so the gesture is set up just for
  // games where it can open something.
  if (d->in_game_launcher)
    PadGestureConfigure(&g_launcher_gesture, g_config.launcher_gesture, "Select+L3", "launcher", "LauncherGesture");

  // The command-line flag can only turn exposure on; without it the configured value is passed
  // through.
  tier2_capture_configure(args.expose_coverage_mod ? 1 : g_config.expose_coverage_mod, g_config.coverage_capture,
                          args.coverage_capture);
}

// Any one condition is enough. The video driver must be exactly "dummy", while the NoLauncher
// switch counts as soon as it has a text, whatever that text says.
bool HostLauncherSkipped(const HostArgs &args, bool capture) {
  if (args.paused || args.script || args.framedump || capture || args.no_launcher) return true;
  const char *driver = std::getenv("SDL_VIDEODRIVER");
  if (driver && std::strcmp(driver, "dummy") == 0) return true;
  return switch_text(SwitchId::NoLauncher) != nullptr;
}

// Works through the mod runtime, the launcher and the fallback resolution in that order. `rom`
// must outlive the call, because g_rom_path is left pointing into it.
int HostChooseRom(const HostArgs &args, bool capture, char *rom, size_t size) {
  const GameHostDescriptor *d = g_game;
  rom[0] = 0;
  // A refused file is explained where the user picked it, before the picker
  // opens again.
  kestrune_rom_set_warning_box(platform_warning_box);
  // Built before the next call, which hands the catalogue's pointer and count to the mod runtime.
  HostBuildRomCatalog();
  snes_mod_runtime_set_rom_catalog_c(g_rom_catalog, g_rom_catalog_count);
  // The built-in coverage package's feature is the coverage capture's own
  // switch; the runtime sits above the mod runtime, so it is handed over here.
  snes_mod_runtime_set_coverage_hooks(tier2_capture_set_selection, tier2_capture_enabled, tier2_capture_exposed);
  snes_mod_runtime_set_coverage_source_hook(tier2_capture_setting_source);
  // The mod runtime's checks of chosen ROM files name the known dump a wrong
  // one is; it sits below the host, so the check is handed over here.
  snes_mod_runtime_set_rom_identity_check(snes_rom_identity_check_file);

  // Mods are optional at this stage: without a slug or a root they stay off, and a failed
  // initialization is printed but start-up goes on. g_mods_ready then stays false, which also
  // skips the commit at the end.
  if (!empty(d->game_slug)) {
    char root[1024];
    if (kestrune_mods_root(args.config, root, sizeof root)) {
      if (snes_mod_runtime_initialize_c(root, d->game_slug, d->rom_sha256_hex ? d->rom_sha256_hex : "")) {
        g_mods_ready = true;
        // The buffer's 1,100 bytes hold the longest root, 1,023 characters, plus the 11 of
        // "/state.toml" and the terminator.
        std::snprintf(g_mod_state_path, sizeof g_mod_state_path, "%s/state.toml", root);
      } else {
        std::fprintf(stderr, "mods: unavailable: %s\n", snes_mod_runtime_last_error_c());
      }
    }
  }

  DecodeRomIdentity();
  const bool cmdline_rom = !empty(args.rom);
  char beside[1024] = "";
  if (!cmdline_rom) FindRomBesideExe(beside);

  // The launcher decision: a path it hands back, or the SkipLauncher
  // shortcut, is taken without a further identity check.
  bool resolved = false;
  // A ROM on the command line normally bypasses the launcher, and args.launcher brings it back.
  // That flag does not override HostLauncherSkipped, so a scripted or headless run still opens no
  // window.
  if (!HostLauncherSkipped(args, capture) && !(cmdline_rom && !args.launcher)) {
    char cached[1024] = "";
    // A remembered file that could never load opens the launcher, as a
    // missing one does.
    if (!args.launcher && !cmdline_rom && g_config.skip_launcher && kestrune_rom_cache_read(cached, sizeof cached) &&
        HostRomCouldLoad(cached, 0)) {
      copy_cut(rom, size, cached);
      host_report_breadcrumb("launcher skipped (SkipLauncher=1, cached rom)");
      resolved = true;
    } else {
      ZazuroLauncherCSettings settings;
      ZazuroLauncherCSpec spec;
      LauncherSeed(&settings, &spec, g_active_config_file, 0);
      char initial[1024];
      // The launcher's starting choice is the command line's ROM, then the one beside the program,
      // and the remembered path only when both are empty.
      copy_cut(initial, sizeof initial, cmdline_rom ? args.rom : beside);
      if (!initial[0]) kestrune_rom_cache_read(initial, sizeof initial);
      // Play leaves its path in `rom` and goes on; quit and refused end the process with 0 and 1.
      // Any result not listed leaves `resolved` false, so the ordinary resolution below takes
      // over.
      switch (LauncherHandOff(g_launcher_title, &spec, &settings, initial, rom, size, nullptr, launcher_commit,
                              nullptr)) {
        case kHandOffPlay:
          resolved = true;
          break;
        case kHandOffQuit:
          return 0;
        case kHandOffRefused:
          return 1;
        case kHandOffRelaunch:
          // Should this call come back, the process still ends with 0 instead of going on with
          // this start-up.
          kestrune_codegen_host_relaunch_or_exit(rom);
          return 0;
        default:
          break;
      }
    }
  }

  if (!resolved) {
    if (!HostResolveStartupRom(g_program_path, args.rom, rom, size, print_usage)) return 1;
  } else {
    host_report_breadcrumb("rom resolved: %s", rom);
  }
  // The command line's ROM and the default one beside the program are tried
  // whatever their verdict, and the launcher's is taken as it is; one that
  // is no SNES image at all stops here as a ROM that cannot be loaded.
  // (A "rom.cfg" entry or a pick has passed these checks already.)
  if ((resolved || cmdline_rom || beside[0]) && !HostRomCouldLoad(rom, resolved)) Die("unable to load rom");
  // g_rom_path shares the caller's buffer, so a later change to `rom` shows through it, while
  // g_rom_path_online is a separate copy.
  g_rom_path = rom;
  copy_cut(g_rom_path_online, sizeof g_rom_path_online, rom);

  // The plan can be committed only now because it takes the final ROM path. Unlike a failed
  // initialization, a rejected plan stops start-up.
  if (g_mods_ready && !snes_mod_runtime_commit_c(rom)) {
    std::fprintf(stderr, "mods: plan rejected: %s\n", snes_mod_runtime_last_error_c());
    return 1;
  }
  return -1;
}

// Each toggle reads the current state when the command fires and sets its opposite, so it stays
// right when a setting was changed by some other way.
void HostInstallCommandHooks() {
  HostCommandHooks &h = g_command_hooks;
  // The third argument is the command number, the base plus the slot: saving slot 3 passes
  // kCmdSave + 3, loading it kCmdLoad + 3.
  h.state_slot = [](bool save, int slot) { RequestStateSlot(save, slot, (save ? kCmdSave : kCmdLoad) + slot); };
  h.toggle_fullscreen = [] { kestrune_set_fullscreen(!kestrune_get_fullscreen()); };
  h.console_reset = [] {
    host_report_breadcrumb("console reset");
    // The console reset runs RtlReset before GameReset; the state slots are given GameReset alone
    // as their hook below.
    RtlReset(1);
    GameReset();
  };
  h.change_window_scale = ChangeWindowScale;
  h.toggle_perf_display = snes_osd_toggle_fps;
  h.toggle_renderer = [] { kestrune_desktop_set_new_renderer(!kestrune_desktop_new_renderer()); };
  h.toggle_vsync = [] { kestrune_set_vsync(kestrune_get_vsync() ? 0 : 1); };
  h.toggle_frame_blend = [] { kestrune_set_frame_blend(!kestrune_get_frame_blend()); };
  h.apply_run_ahead = kestrune_set_run_ahead;
  StateSlotSetResetHook(GameReset);
}
