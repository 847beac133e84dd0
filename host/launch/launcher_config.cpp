// The launcher's records filled from, and written back into, the host's own
// configuration record.
#include <cstdlib>
#include <cstring>

#include "host/config/config.h"
#include "host/config/config_writer.h"
#include "host/config/keymap.h"
#include "host/hdpack/hd_package.h"
#include "host/entry/startup.h"
#include "host/launch/launcher_handoff.h"
#include "host/services/state/host_state.h"
#include "host/video/sdl_renderer.h"
#include "modruntime/mod_provider_c.h"
#include "runtime/rtl/game_host_descriptor.h"

namespace {
// The shader text the configuration keeps after a commit: the record owns a
// heap copy.
void set_shader(const char *path) {
  // The old text is freed before the new one is copied, so `path` must not point into it. A null
  // or empty path leaves the record with null.
  std::free(g_config.shader);
  g_config.shader = path && *path ? strdup(path) : nullptr;
}

// The table the HD wrapper goes over: the game's own, else the mod
// runtime's once it has started (null before, like no table at all).
const ZazuroLauncherCModProvider *parent_provider(const GameHostDescriptor *game) {
  const void *own = game && game->launcher_provider ? game->launcher_provider() : nullptr;
  if (own) return static_cast<const ZazuroLauncherCModProvider *>(own);
  return g_mods_ready ? snes_mod_runtime_launcher_provider_c() : nullptr;
}
}  // namespace

// Takes a flat copy of the configuration that the launcher code can edit without touching the
// record. LauncherHostSettingsToConfig is the way back.
void LauncherHostSettingsFromConfig(LauncherHostSettings *h) {
  std::memset(h, 0, sizeof *h);
  const Config &c = g_config;
  h->output_method = c.output_method;
  h->window_scale = c.window_scale;
  h->fullscreen = c.fullscreen;
  h->ignore_aspect_ratio = c.ignore_aspect_ratio;
  h->linear_filtering = c.linear_filtering;
  h->display_aspect = c.display_aspect;
  // Borrowed from the record, not copied; the way back relies on this pointer to see whether the
  // shader was replaced.
  h->shader = c.shader;
  h->vsync = c.vsync;
  h->frame_blend = c.frame_blend;
  h->run_ahead = c.run_ahead;
  h->enable_audio = c.enable_audio;
  h->audio_freq = c.audio_freq;
  h->volume = c.volume;
  h->mixer_volume = g_sdl_audio_mixer_volume;
  for (int i = 0; i < 8; i++) {
    h->source[i] = c.source[i];
    // Tells a source set for the player from a default, so the launcher code can derive one from
    // the gamepad flag instead.
    h->has_source[i] = ConfigHasPlayerSource(i) ? 1 : 0;
    h->enable_gamepad[i] = c.enable_gamepad[i];
  }
  h->gamepad_deadzone = c.gamepad_deadzone;
  h->skip_launcher = c.skip_launcher;
  h->rewind_enabled = c.rewind_enabled;
  h->rewind_depth = c.rewind_depth;
  h->rewind_interval = c.rewind_interval;
  // The renderer does not come from the record here, and LauncherHostSettingsToConfig does not
  // store it; LauncherCommit hands it to RendererApply.
  h->renderer_index = RendererChoice();
}

void LauncherHostSettingsToConfig(const LauncherHostSettings *h) {
  Config &c = g_config;
  c.output_method = uint8_t(h->output_method);
  c.window_scale = uint8_t(h->window_scale);
  c.fullscreen = uint8_t(h->fullscreen);
  c.ignore_aspect_ratio = uint8_t(h->ignore_aspect_ratio);
  c.linear_filtering = uint8_t(h->linear_filtering);
  c.display_aspect = uint8_t(h->display_aspect);
  // Compares pointers, not text. An equal pointer means no new shader was given, and passing it to
  // set_shader would free the text before copying it.
  if (h->shader != c.shader) set_shader(h->shader);
  c.vsync = uint8_t(h->vsync);
  c.frame_blend = uint8_t(h->frame_blend);
  c.run_ahead = h->run_ahead;
  c.enable_audio = uint8_t(h->enable_audio);
  c.audio_freq = uint16_t(h->audio_freq);
  c.volume = h->volume;
  g_sdl_audio_mixer_volume = h->mixer_volume;
  for (int i = 0; i < 8; i++) {
    // Seats without a source of their own keep what the record holds, so a default is not turned
    // into an explicit choice.
    if (!h->has_source[i]) continue;
    c.source[i] = h->source[i];
    c.enable_gamepad[i] = uint8_t(h->enable_gamepad[i]);
  }
  c.gamepad_deadzone = h->gamepad_deadzone;
  c.skip_launcher = uint8_t(h->skip_launcher);
  c.rewind_enabled = uint8_t(h->rewind_enabled);
  c.rewind_depth = h->rewind_depth;
  c.rewind_interval = h->rewind_interval;
}

// Fills both launcher structures. The renderers are enumerated before their labels and count are
// read, and the Mode 7 fields are bound before LauncherSeedSpec builds the mod provider.
void LauncherSeed(ZazuroLauncherCSettings *settings, ZazuroLauncherCSpec *spec, const char *config_path,
                  int in_game) {
  LauncherHostSettings host;
  LauncherHostSettingsFromConfig(&host);
  LauncherSeedSettings(settings, &host, g_game);
  RendererEnumerate();
  // The Mods page's "High-resolution Mode 7" entry edits the configuration
  // record itself, so the commit writes its switch and detail with the rest.
  const HdMode7Binding mode7 = {&g_config.mode7_enabled, &g_config.mode7_scale, &g_config.mode7_supersample,
                                &g_config_dirty};
  HdProviderBind(&mode7);
  LauncherSeedSpec(spec, g_game, config_path, in_game, RendererLabels(), RendererCount(), parent_provider(g_game));
}

void LauncherCommit(const ZazuroLauncherCSettings *settings, const char *config_path) {
  LauncherHostSettings host;
  // Starting from the current configuration keeps the values that LauncherCommitSettings leaves
  // alone, such as the shader when the game offers no choice.
  LauncherHostSettingsFromConfig(&host);
  LauncherCommitSettings(settings, &host, g_game);
  LauncherHostSettingsToConfig(&host);
  RendererApply(host.renderer_index);
  // Written only after the record and the renderer hold the new choices. The two reloads then read
  // the key and gamepad maps from the file as it now stands.
  WriteConfigFile(config_path);
  ConfigReloadKeyMap(config_path);
  ConfigReloadGamepadMap(config_path);
}
