// The hand-off to the launcher: its settings block seeded from the host's
// settings and committed back, its launch record (ZazuroLauncherCSpec)
// filled from the game's descriptor, and one launcher run with what its
// action means for start-up.
#pragma once
#include <cstddef>
#include <cstdint>

#include "launcher/zazuro_launcher.h"

struct GameHostDescriptor;

// The host settings the launcher edits, by their "config.ini" keys; the
// host copies them out of its configuration record and back.
struct LauncherHostSettings {
  int output_method;        // [Graphics] OutputMethod
  int window_scale;         // WindowScale
  int fullscreen;           // Fullscreen
  int ignore_aspect_ratio;  // IgnoreAspectRatio
  int linear_filtering;     // LinearFiltering
  int display_aspect;       // DisplayAspect
  const char *shader;       // Shader, null when unset
  int vsync;                // VSync: 0 off, 1 on, 2 adaptive
  int frame_blend;          // FrameBlend
  int run_ahead;            // RunAhead
  int enable_audio;         // [Sound] EnableAudio
  int audio_freq;           // AudioFreq
  int volume;               // Volume
  int mixer_volume;         // 0..128, derived from Volume on commit
  int source[8];            // [Controller] SourceP1..8: 0 none, 1 keyboard, 2 gamepad
  int has_source[8];        // whether the file named that SourceP key
  int enable_gamepad[8];    // [GamepadMap] EnableGamepad1..8
  int gamepad_deadzone;     // GamepadDeadzone, 0..32767
  int skip_launcher;        // [General] SkipLauncher
  int rewind_enabled;       // [Rewind] Enabled
  int rewind_depth;         // Depth
  int rewind_interval;      // Interval
  int renderer_index;       // the renderer choice (seed) or the one to apply (commit)
};

// Zeroes the block and fills it from the host settings.
void LauncherSeedSettings(ZazuroLauncherCSettings *settings, const LauncherHostSettings *host,
                          const GameHostDescriptor *desc);
// Writes the edited block back (the caller then rewrites "config.ini" and
// reloads the key and gamepad maps).
void LauncherCommitSettings(const ZazuroLauncherCSettings *settings, LauncherHostSettings *host,
                            const GameHostDescriptor *desc);

// Zeroes the launch record and fills it from the descriptor, the decoded
// ROM identity and the renderer list; the mod provider is the HD-aware
// wrapper over `parent_provider` (may be null). Then, for the desktop
// launcher only, the rebuild host's autowire; then the descriptor's
// customisation hook; last the achievements table is cleared.
void LauncherSeedSpec(ZazuroLauncherCSpec *spec, const GameHostDescriptor *desc, const char *config_path,
                      int in_game, const char *const *renderer_labels, int renderer_count,
                      const ZazuroLauncherCModProvider *parent_provider);

enum LauncherHandOffResult {
  kHandOffResolve = 0,   // go on to ROM resolution
  kHandOffPlay = 1,      // rom_out holds the ROM, taken without a further check
  kHandOffQuit = 2,      // exit 0
  kHandOffRefused = 3,   // exit 1 (play without a ROM)
  kHandOffRelaunch = 4,  // relaunch with rom_out after a rebuild
};

using LauncherRunWindowFn = int (*)(const char *title, ZazuroLauncherCSettings *settings,
                                     const ZazuroLauncherCSpec *spec, const char *base_dir, const char *rom_in,
                                     char *out_path, size_t out_size);

// One launcher run through `run` (null: zazuro_launcher_run_window): for
// every action but "the window could not open" the settings are committed
// through `commit` first. Play writes the ROM to "rom.cfg".
int LauncherHandOff(const char *title, ZazuroLauncherCSpec *spec, ZazuroLauncherCSettings *settings,
                    const char *initial_rom, char *rom_out, size_t rom_out_size, LauncherRunWindowFn run,
                    void (*commit)(const ZazuroLauncherCSettings *settings, void *context), void *context);

// The host's own seed and commit over its configuration record: the
// settings block from g_config, the launch record from the running game's
// descriptor (g_game) and the renderer list; and back into g_config, then
// "config.ini" (`config_path`, null: the working directory's) is rewritten
// and the key and gamepad maps reloaded from it.
void LauncherSeed(ZazuroLauncherCSettings *settings, ZazuroLauncherCSpec *spec, const char *config_path,
                  int in_game);
void LauncherCommit(const ZazuroLauncherCSettings *settings, const char *config_path);
// The host settings as the launcher sees them, copied out of g_config and
// written back into it.
void LauncherHostSettingsFromConfig(LauncherHostSettings *host);
void LauncherHostSettingsToConfig(const LauncherHostSettings *host);
