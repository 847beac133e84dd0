// The launcher's C interface: the descriptor the host fills before every
// run (what is launched and what may be offered), the settings block the
// user edits, and the window entry. Both records have a fixed layout shared
// with hosts built separately; the static_asserts below pin it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "launcher/zazuro_launcher_mods.h"

// Progress from a host callback running on the launcher's job thread:
// fraction 0..1, or -1 for text only; the message may be null.
typedef void (*ZazuroLauncherCProgressFn)(void *user, float fraction, const char *message);

// The form every job callback shares: (input path, output path buffer, its
// size, error buffer, its size, progress, user) -> non-zero on success.
typedef int (*ZazuroLauncherCJobFn)(const char *input, char *out_path, size_t out_size, char *error,
                                    size_t error_size, ZazuroLauncherCProgressFn progress, void *user);

// What a BIOS check reports.
struct ZazuroLauncherCBiosCheck {
  int32_t usable;
  int32_t second_flag;
  char message[160];
  int32_t needs_regen;  // differs from the BIOS compiled into the build
};

// What a memory-card inspector reports.
struct ZazuroLauncherCMemcardInfo {
  int32_t valid;
  int32_t used[15];  // block k+1 in use
};

// One disc of a multi-disc title.
struct ZazuroLauncherCDisc {
  int32_t number;     // 1-based; 0 or less: its position + 1
  const char *label;  // "Disc %d" when empty
  const char *path;   // default path
};

// Service tables of other parts of a port; nothing in this program fills
// them, and the launcher reaches them only through these pointers.
struct ZazuroLauncherCNetplayCallbacks;
struct ZazuroLauncherCAchievements;
struct ZazuroLauncherCSettings;

// The launcher descriptor. Texts are NUL-terminated UTF-8 the host keeps
// alive for the whole run (null: absent); flags are non-zero for yes; a list
// is a pointer and a count. Zero everywhere means "not offered".
struct ZazuroLauncherCSpec {
  const char *title;  // "Unknown Game" when null
  const char *subtitle;
  uint32_t crc32;  // of the headerless image
  int32_t has_crc32;
  const uint8_t (*sha256_list)[32];
  uint64_t sha256_count;
  const char *const *sha1_list;  // 40 hex digits each, any letter case
  uint64_t sha1_count;
  int32_t widescreen_offered;
  int32_t players;  // 0 means 2; held to 1..8
  int32_t msu1_offered;
  const char *msu1_prompt;
  const char *msu1_patch_path;
  const char *sram_path;
  const char *console_name;  // chooses the console profile
  const char *theme_key;
  const char *config_path;
  const char *keybinds_path;
  int32_t pad_modes_offered;
  int32_t pad_modes_offered_2;
  int32_t multitap_analog_modes;  // 0..2
  int32_t hide_player_cards;
  int32_t aspect_mask;  // bit 1 16:9, bit 2 21:9
  int32_t window_size_offered;
  int32_t renderer_offered;
  int32_t supersampling_offered;
  int32_t antialiasing_offered;
  int32_t texture_filter_offered;
  int32_t screen_model_offered;
  int32_t frame_interp_offered;
  int32_t spu_hq_offered;
  int32_t skip_fmv_offered;
  int32_t reserved_flag_a;
  int32_t reserved_b;
  int32_t bios_required;
  int32_t deadzone_step_offered;
  const char *media_noun;  // "ROM" when null
  const char *const *languages;
  int32_t language_count;
  int (*disc_identify)(const char *path, void *record272);
  int (*memcard_inspect)(const char *path, ZazuroLauncherCMemcardInfo *info);
  const char *cover_art_path;
  const char *const *aspect_labels;
  int32_t aspect_count;
  int32_t aspect_experimental;
  const char *const *audio_devices;
  int32_t audio_device_count;
  const char *const *renderer_labels;
  int32_t renderer_count;
  int32_t tpak_count;  // 0..4
  int (*tpak_inspect)(const char *rom_path, const char *save_path, void *record152);
  int32_t hide_bindings;
  int32_t mouse_offered;
  int32_t integer_scale_offered;
  int32_t hdpack_offered;
  const char *password_text_path;
  const char *password_label;
  const char *password_file_path;
  const char *password_label_2;
  int32_t password_file_min_size;
  int32_t password_offset;
  int32_t zapper_offered;
  int32_t solar_offered;
  int32_t adaptive_view_offered;
  int32_t netplay_offered;
  const ZazuroLauncherCNetplayCallbacks *netplay;
  int32_t netplay_open_at_start;
  const char *netplay_join_text;
  int32_t setup_forced;
  int (*bios_check)(const char *path, ZazuroLauncherCBiosCheck *result);
  ZazuroLauncherCJobFn prepare;
  const char *prepare_button_label;
  const char *prepare_step_text;
  const char *rom_sidecar_name;  // "rom.cfg" when null or empty
  void (*sidecar_notify)(void *user, const char *rom_path, const char *bios_path);
  void *sidecar_user;
  const ZazuroLauncherCModProvider *mods;
  int32_t motion_offered;
  int32_t sharp_filter_offered;
  int32_t affine_filter_offered;
  const char *const *layouts;
  int32_t layout_count;
  int32_t prepare_uses_media;
  const char *prepare_step_label;
  const char *prepare_status_text;
  const char *prepare_done_text;
  ZazuroLauncherCJobFn prepare_to_output;
  ZazuroLauncherCJobFn rebuild;
  int32_t auto_build_after_prepare;
  int32_t auto_restart_after_build;
  const char *rebuild_status_text;
  const char *rebuild_done_text;
  ZazuroLauncherCJobFn pgo;
  const char *pgo_status_text;
  const char *pgo_done_text;
  ZazuroLauncherCJobFn fmv_timing;
  const char *fmv_timing_status_text;
  const char *fmv_timing_done_text;
  int32_t sources_required;
  int32_t toolchain_required;
  int (*toolchain_ready)(void);
  // mode 0 install from `archive` only, 1 download allowed, 2 download an update
  int (*toolchain_ensure)(int mode, const char *archive, char *error, size_t error_size,
                          ZazuroLauncherCProgressFn progress, void *user);
  int32_t perspective_offered;
  int32_t rewind_offered;
  int32_t vsync_offered;
  int32_t setup_offered;  // 0: the set-up callbacks and texts are ignored
  int (*toolchain_update)(char *local, size_t local_size, char *remote, size_t remote_size);
  const char *(*toolchain_status)(void);
  const char *aspect_row_label;
  const char *aspect_row_help;
  const ZazuroLauncherCSettings *defaults;
  int32_t assist_tools;
  const char *assist_text;
  const char *credits_text;
  int32_t raw_bindings;
  const char *const *assist_action_names;
  int32_t assist_action_count;  // 0..8
  int32_t identity_offered;
  const char *identity_note;
  int32_t shader_offered;
  int32_t fmv_filter_offered;
  const int32_t *default_key_binds;  // 8 entries
  const int32_t *default_pad_binds;  // 8 entries
  int32_t fast_forward_min;
  int32_t fast_forward_max;
  int32_t rom_patch_offered;
  const char *rom_patch_note;
  const char *patch_cache_dir;
  const char *patch_release_sha1;
  const ZazuroLauncherCDisc *discs;
  int32_t disc_count;
  const char *icon_path;
  void (*disc_set_notify)(void *user, const char *const *disc_paths, int count, const char *bios_path);
  int32_t virtual_stylus_offered;
  int (*sbi_convert)(const char *disc_path, const char *sbi_path, char *out_path, size_t out_size, char *message,
                     size_t message_size);
  int32_t frame_blend_offered;
  int32_t run_ahead_offered;
  const ZazuroLauncherCAchievements *achievements;
  int32_t in_game;          // never read by the launcher
  int32_t in_game_gesture;  // never read by the launcher
};

// The record of a netplay match that travels to the host with the block;
// only its first two fields mean anything outside the netplay service.
struct NetplayLaunchInfo {
  int32_t valid;
  int32_t local_seat;  // negative: none
  uint8_t rest[228];
};
static_assert(sizeof(NetplayLaunchInfo) == 236, "netplay launch record");

// The settings block: plain values the launcher edits and copies back whole.
// Texts are always NUL-terminated; per-player arrays start with player 1.
struct ZazuroLauncherCSettings {
  int32_t output_method;  // 0 SDL, 1 SDL-Software, 2 OpenGL
  int32_t window_scale;   // 1..6
  int32_t fullscreen;     // 0 off, 1 borderless, 2 exclusive
  int32_t ignore_aspect;
  int32_t linear_filter;
  int32_t widescreen;
  int32_t reserved_c;
  int32_t audio_enabled;
  int32_t audio_freq;
  int32_t volume;  // 0..100
  int32_t player_source[8];  // 0 none, 1 keyboard, 2 gamepad
  int32_t deadzone_pct[8];
  int32_t skip_launcher;
  int32_t msu1_enabled;
  char msu1_dir[512];
  int32_t pad_mode[8];
  int32_t aspect;
  int32_t window_width;  // 960, 1280, 1600, 1920
  int32_t renderer;
  int32_t supersampling;  // 1..4
  int32_t antialiasing;   // 0, 2, 4, 8
  int32_t texture_filter;
  int32_t screen_kind;
  int32_t frame_interp;
  int32_t interp_fps;
  int32_t spu_hq;
  int32_t skip_fmv;
  int32_t turbo_loads;
  int32_t language;
  char bios_path[512];
  char memcard_path[2][512];
  int32_t memcard_enabled[2];
  char audio_device[128];
  char tpak_rom[4][512];
  char tpak_save[4][512];
  int32_t tpak_enabled[4];  // >0 on, <0 off, 0 on when a ROM is set
  int32_t mouse_enabled;
  float mouse_sensitivity;  // 0.01..0.5
  int32_t mouse_invert_x;
  int32_t mouse_invert_y;
  int32_t mouse_bind[3];  // -1 unbound
  int32_t integer_scale;
  int32_t hdpack_enabled;
  char hdpack_dir[512];
  int32_t ws_cells;  // 1..16, 0 means 8
  int32_t adaptive_view;
  char player_name[64];
  NetplayLaunchInfo netplay_launch;
  char pad_guid[8][40];
  float gyro_sensitivity;  // 0.25..4.0
  int32_t sharp_filter;
  int32_t affine_filter;
  char solar_zip[16];
  char solar_country[8];
  int32_t solar_source;
  int32_t solar_manual_step;
  int32_t solar_full_sun;
  int32_t display_layout;
  int32_t geometry_correction;
  int32_t perspective_texturing;
  int32_t multitap_enabled;
  int32_t multitap_analog;
  int32_t assist_enabled;
  int32_t key_binds[192];  // 8 players x 24 buttons
  int32_t pad_binds[192];
  int32_t fast_forward_speed;
  int32_t assist_keys[8];
  int32_t assist_pads[8];
  int32_t rewind_depth;     // 50, 100, 150, 200
  int32_t rewind_interval;  // 1, 4, 8, 12, 15, 30
  char identity_name[64];
  char shader_path[512];
  int32_t fmv_filter;  // 1 nearest, 2 bilinear, 3 sharp, 4 bicubic
  int32_t vsync;       // 1 on, 2 off, 3 adaptive
  int32_t rom_patch_enabled;
  char rom_patch_path[512];
  char patch_source_rom[512];
  char patched_sha1[41];
  char patched_crc32[9];
  int32_t rewind_enabled;
  int32_t selected_disc;   // 1-based
  int32_t virtual_stylus;  // >= 0 on
  int32_t frame_blend;
  int32_t run_ahead;  // 0..4
};

// What zazuro_launcher_run_window returns.
enum ZazuroLauncherAction {
  kLauncherPlay = 0,
  kLauncherQuit = 1,
  kLauncherNoWindow = 2,
  kLauncherRelaunch = 3,
};

// Runs the launcher until the user plays, quits or asks for a relaunch.
// `settings` is read at start and overwritten on play and relaunch only;
// `spec` may be null; `base_dir` is accepted and unused; `rom_in` is the ROM
// known so far (may be null); the ROM to play goes into `out_path`.
int zazuro_launcher_run_window(const char *title, ZazuroLauncherCSettings *settings, const ZazuroLauncherCSpec *spec,
                               const char *base_dir, const char *rom_in, char *out_path, size_t out_size);
// The executable a relaunch should start: 1 with the path, 0 when none was
// recorded by the last run.
int zazuro_launcher_relaunch_exe(char *buf, size_t size);
// Non-zero keeps SDL initialised when the launcher window closes, for a
// launcher opened from inside the running game.
void zazuro_launcher_set_preserve_sdl(int preserve);

#include "launcher/zazuro_launcher_layout.h"
