// The launcher's C interface as the desktop host sees it: the launch
// and settings records that travel into a launcher run and back, the mod
// provider table with its row records, and the window entry.
#pragma once
#include <cstddef>
#include <cstdint>

struct ZazuroLauncherCModPackage {
  char id[96];
  char version[32];
  char name[128];
  char author[96];
  char description[512];
  int32_t enabled;
  int32_t option_count;
};

struct ZazuroLauncherCModFeature {
  char id[96];
  char package_id[96];
  char version[32];
  char package_name[128];
  char name[128];
  char author[96];
  char description[512];
  char group[64];
  char status[256];
  int32_t enabled;
  int32_t option_count;
};

enum { kZazuroLauncherOptionInteger = 2 };

struct ZazuroLauncherCModOption {
  char id[96];
  char label[128];
  char description[512];
  char value[128];
  char default_value[128];
  int32_t type;
  int64_t minimum, maximum, step;
};

// A slot the host never calls itself; it only copies it.
using ZazuroLauncherCSlotFn = void (*)();

// 30 slots; slot 0 is the user pointer every entry gets back first. Entries
// return 1 on success and 0 otherwise unless noted.
struct ZazuroLauncherCModProvider {
  void *user;                                                                              // 0
  int (*package_count)(void *user);                                                        // 1
  int (*package_get)(void *user, int index, ZazuroLauncherCModPackage *row);               // 2
  int (*package_option_get)(void *user, const char *package, int index, ZazuroLauncherCModOption *row);  // 3
  ZazuroLauncherCSlotFn slots4_8[5];                                                       // 4..8
  int (*package_enable)(void *user, const char *package, int on);                          // 9
  ZazuroLauncherCSlotFn slot10;                                                            // 10
  int (*package_option_set)(void *user, const char *package, const char *option, const char *value);  // 11
  int (*commit)(void *user, const char *rom_path);                                         // 12
  ZazuroLauncherCSlotFn slot13;                                                            // 13
  int (*feature_count)(void *user);                                                        // 14
  int (*feature_get)(void *user, int index, ZazuroLauncherCModFeature *row);               // 15
  int (*feature_option_get)(void *user, const char *package, const char *feature, int index,
                            ZazuroLauncherCModOption *row);                                // 16
  ZazuroLauncherCSlotFn slot17;                                                            // 17
  int (*feature_enable)(void *user, const char *package, const char *feature, int on);     // 18
  int (*feature_option_set)(void *user, const char *package, const char *feature, const char *option,
                            const char *value);                                            // 19
  ZazuroLauncherCSlotFn slots20_29[10];                                                    // 20..29
};

static_assert(sizeof(ZazuroLauncherCModProvider) == 30 * sizeof(void *), "the provider table has 30 slots");

// What the launcher may offer and how it identifies the ROM.
struct ZazuroLauncherCSpec {
  const char *title;
  const char *subtitle;
  uint32_t rom_crc32;
  int32_t rom_crc32_set;
  const uint8_t (*rom_sha256_list)[32];
  int32_t rom_sha256_count;
  const char *const *rom_sha1_list;  // 40-digit hex texts
  int32_t rom_sha1_count;
  int32_t widescreen_offered;
  int32_t players;
  int32_t msu1_offered;
  const char *sram_path;
  const char *console_name;
  const char *config_path;
  const char *media_noun;
  const char *const *aspect_table;  // labels
  int32_t aspect_count;
  const char *const *renderer_labels;
  int32_t renderer_count;
  const ZazuroLauncherCModProvider *mod_provider;
  int32_t rewind_offered;
  const char *aspect_label;
  const char *aspect_help;
  int32_t shader_offered;
  int32_t in_game;
  int32_t in_game_gesture;
  int32_t fixed_flags[4];  // the launcher's own meaning; the host sets all four
  int32_t reserved;
};

// The values the user edits.
struct ZazuroLauncherCSettings {
  int32_t output_method;
  int32_t window_scale;
  int32_t fullscreen;
  int32_t ignore_aspect;
  int32_t linear_filter;
  int32_t audio_enabled;
  int32_t audio_freq;
  int32_t volume;  // 0..100
  int32_t player_source[8];  // 0 none, 1 keyboard, 2 gamepad
  int32_t deadzone_percent[8];
  int32_t skip_launcher;
  int32_t reserved;
  int32_t display_aspect;  // 0..2
  int32_t renderer_index;
  int32_t netplay_match;
  int32_t rewind_depth, rewind_interval;
  char shader_path[512];
  int32_t vsync_mode;  // 1 on, 2 off, 3 adaptive
  int32_t rewind_enabled;
  int32_t frame_blend;
  int32_t run_ahead;
};

// Launcher actions.
enum ZazuroLauncherAction {
  kLauncherPlay = 0,
  kLauncherQuit = 1,
  kLauncherNoWindow = 2,
  kLauncherRelaunch = 3,
};

// Runs the launcher window until it closes; the chosen ROM goes into
// rom_out (left empty when unchanged).
int zazuro_launcher_run_window(const char *title, ZazuroLauncherCSpec *spec, ZazuroLauncherCSettings *settings,
                               const char *base_dir, const char *initial_rom, char *rom_out, size_t rom_out_size);
