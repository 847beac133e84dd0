// The host's start-up from the configuration presets to the resolved ROM:
// the settings read and fixed up, the key map dump and migrations, the pad
// gestures and coverage inputs, the ROM catalogue and the mod runtime, the
// launcher decision and hand-off, and ROM resolution.
#pragma once
#include <cstddef>

struct HostArgs;

// Process-wide start-up state.
extern char g_window_title[128];
extern char g_launcher_title[160];
extern const char *g_program_path;         // argv[0], null when there was none
extern bool g_mods_ready;
extern char g_mod_state_path[1100];
extern char *g_rom_path;                   // the resolved ROM (points at the run's path buffer)
extern char g_rom_path_online[1024];       // the online service's copy

// Formats the window and launcher titles and the picture rates and sizes
// from the running game's descriptor (g_game).
void HostApplyDescriptor();

// Presets, configuration files, post-read fixes, settings rows, volume, the
// key map dump, migrations, the "config parsed" line, gestures and coverage
// capture inputs.
void HostReadConfiguration(const HostArgs &args);

// The ROM catalogue, the mod runtime, the launcher decision and hand-off and
// ROM resolution. Returns -1 with the ROM path in `rom` (1,024 bytes) when
// start-up goes on, else the process's exit code.
int HostChooseRom(const HostArgs &args, bool capture, char *rom, size_t size);

// Nine host commands probed over twelve keys, printed to standard error as
// "[keymap] NAME = BINDING".
void HostKeymapDump();

// The launcher is skipped (ROM resolution follows) for scripted, captured or
// headless runs and when the user said so.
bool HostLauncherSkipped(const HostArgs &args, bool capture);

// Gives the input layer's commands their actions: state slots, fullscreen,
// console reset, window scale, frame-rate display, renderer, vsync, frame
// blending and run-ahead (the screenshot is bring-up's).
void HostInstallCommandHooks();
