// The host's settings record and the reader of "config.ini".
#pragma once
#include <cstddef>
#include <cstdint>

struct Config {
  // [Graphics] (a few also under [Video])
  int window_width, window_height;  // 0 x 0: derived from the scale
  uint8_t new_renderer, ignore_aspect_ratio;
  uint8_t display_aspect;  // 0 4:3, 1 8:7, 2 1:1
  uint8_t fullscreen, window_scale, linear_filtering;
  uint8_t mode7_enabled;
  unsigned mode7_scale, mode7_supersample;
  uint8_t output_method;  // 0 SDL renderer, 1 SDL software, 2 OpenGL
  // An OutputMethod line named a back end; "auto" (or no line) leaves the
  // choice to the renderer choice, and it is written back as "auto".
  uint8_t output_method_set;
  uint8_t no_sprite_limits, enhanced_mode7, no_default_pad_hotkeys, opengl_es, widescreen;
  char *shader;  // heap copy, null = none
  uint8_t frame_blend;
  uint8_t vsync;  // 0 off, 1 on, 2 adaptive
  char renderer[32];
  int run_ahead;
  // [Sound]
  uint8_t enable_audio;
  int volume;
  uint16_t audio_freq;
  uint8_t audio_channels;
  uint16_t audio_samples;
  // [General]
  uint8_t autosave, frame_skip, display_perf_in_title, disable_frame_delay;
  uint8_t enable_snes9x_oracle, skip_launcher, retro_achievements;
  int lumerai_layout;
  // [GamepadMap]
  uint8_t enable_gamepad[8];
  int gamepad_deadzone;
  // [Netplay]
  char player_name[64];
  // [Controller]
  int save_state_menu_pad;
  char rewind_gesture[64], launcher_gesture[64];
  int source[8];  // 0 none, 1 keyboard, 2 gamepad
  // [Rewind]
  uint8_t rewind_enabled;
  int rewind_depth, rewind_interval;
  // [Diagnostics]
  uint8_t expose_coverage_mod;
  int coverage_capture;  // -1 unset
};

extern Config g_config;
extern bool g_config_dirty;

// Section numbers of the headers.
enum ConfigSection {
  kSecKeyMap = 0, kSecGraphics, kSecSound, kSecGeneral, kSecFeatures, kSecGamepadMap, kSecNetplay,
  kSecController, kSecControllerProfile, kSecVideo, kSecRewind, kSecDiagnostics,
};

// Resets the defaulted fields, reads `path` (null: "config.ini") with its
// includes, then completes the key and gamepad maps with their defaults.
void ParseConfigFile(const char *path);
// Reads `path` over the current record: nothing is reset, the bindings are
// not completed. False when the file cannot be read.
bool ParseConfigOverlay(const char *path);
// One file at an include depth; false only when it cannot be read.
bool ParseOneConfigFile(const char *path, int depth);
// Applies one key line of a section; false when it is not understood.
bool HandleIniConfig(int section, const char *key, char *value);
// The section number of a header line ("[Graphics]"), -1 when unknown.
int ConfigSectionFromHeader(const char *line);

// The whole load: writes the built-in default text when `path` is missing,
// reads it, then reads `local_path` (when it exists) as an overlay, and
// completes the bindings once. Null names mean "config.ini" and
// "config.local.ini". The local path is kept for the binding reloads.
void ConfigLoad(const char *path, const char *local_path);
const char *ConfigLocalPath();
// Frees the record's heap texts and zeroes it (for a fresh load).
void ConfigClear();

// Value parsers: digits only (no sign, no blanks), range-checked at every
// digit.
bool SnesHdParseSampling(const char *text, unsigned *out);  // 1..4
bool SnesHdParseScale(const char *text, unsigned *out);     // 1..64
bool SnesDisplayAspect_Parse(const char *text, uint8_t *out);

// Whether a SourceP line of player i + 1 was read.
bool ConfigHasPlayerSource(int i);
bool ConfigDeadzoneMigrated();
