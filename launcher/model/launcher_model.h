// The launcher's whole state in one plain record, built once per launcher
// run from the descriptor, the settings block and the ROM known so far, and
// changed only through the launcher_model_ operations. No pointers into
// itself; every text is a fixed array, always NUL-terminated. It is large
// (tens of kilobytes): callers keep it on the heap.
#pragma once
#include <cstddef>
#include <cstdint>

#include "launcher/profile/launcher_profile.h"
#include "launcher/zazuro_launcher.h"
#include "launcher/zazuro_launcher_netplay.h"

enum LauncherView {
  kViewDashboard = 0,
  kViewSettings = 1,
  kViewController = 2,
  kViewNetplay = 3,
  kViewMods = 4,
  kViewAssistTools = 5,
  kViewCredits = 6,
  kViewLobby = 7,
  kViewNetplayMode = 8,
  kViewSignIn = 9,
  kViewCount = 10,
};

// The model's result code: the frame loop runs while it is 0.
enum LauncherResult {
  kResultRunning = 0,
  kResultLaunch = 1,
  kResultQuit = 2,
  kResultRelaunch = 3,
};

constexpr int kLauncherMaxPlayers = 8;
constexpr int kLauncherMaxButtons = 24;
constexpr int kLauncherHotkeyCount = 20;
constexpr int kLauncherMaxDiscs = 8;
constexpr size_t kLauncherPathSize = 512;
constexpr size_t kLauncherLabelSize = 32;
constexpr size_t kDiscIdentitySize = 272;
constexpr size_t kTpakInfoSize = 152;

// The disc identity record as a host's identify callback fills it.
struct LauncherDiscIdentity {
  char serial[16];
  char region[8];
  int32_t identified;
  int32_t disc_number;
  int32_t disc_count;
  int32_t value_a;
  char title[65];
  char note[160];
  int32_t value_b;
};
static_assert(sizeof(LauncherDiscIdentity) == kDiscIdentitySize, "disc identity record");

struct LauncherModel {
  // 1. Descriptor copies.
  char title[128];
  char subtitle[128];
  char console_name[64];
  bool widescreen_offered;
  bool msu1_offered;
  bool pad_modes_offered;
  bool pad_modes_offered_2;
  bool hide_player_cards;
  bool window_size_offered;
  bool renderer_offered;
  bool supersampling_offered;
  bool antialiasing_offered;
  bool texture_filter_offered;
  bool screen_model_offered;
  bool frame_interp_offered;
  bool spu_hq_offered;
  bool skip_fmv_offered;
  bool reserved_flag_a;
  bool bios_required;
  bool deadzone_step_offered;
  bool hide_bindings;
  bool mouse_offered;
  bool integer_scale_offered;
  bool hdpack_offered;
  bool solar_offered;
  bool motion_offered;
  bool sharp_filter_offered;
  bool affine_filter_offered;
  bool perspective_offered;
  bool rewind_offered;
  bool vsync_offered;
  bool shader_offered;
  bool fmv_filter_offered;
  bool frame_blend_offered;
  bool run_ahead_offered;
  char msu1_prompt[512];
  char msu1_patch_path[512];
  bool msu1_pending;   // the MSU-1 patch should be offered now
  bool msu1_declined;  // applied or dismissed this run
  char sram_path[512];
  bool sram_present;
  // Password group.
  char password_text_path[512];
  char password_file_path[512];
  char password_label[64];
  int32_t password_file_min_size;
  int32_t password_offset;
  char password_text[128];
  // Light gun.
  bool zapper_offered;
  bool zapper_mouse;
  bool zapper_crosshair;
  // Memory cards of slots 1 and 2.
  uint32_t memcard_used_mask[2];
  bool memcard_inspected[2];
  bool memcard_formatted[2];
  bool memcard_new[2];
  // Host callbacks.
  int (*disc_identify)(const char *path, void *record272);
  int (*sbi_convert)(const char *disc_path, const char *sbi_path, char *out_path, size_t out_size, char *message,
                     size_t message_size);
  int (*memcard_inspect)(const char *path, ZazuroLauncherCMemcardInfo *info);
  int (*bios_check)(const char *path, ZazuroLauncherCBiosCheck *result);
  // Sidecars.
  char rom_sidecar_name[128];  // "rom.cfg" when the descriptor names none
  void (*sidecar_notify)(void *user, const char *rom_path, const char *bios_path);
  void (*disc_set_notify)(void *user, const char *const *disc_paths, int count, const char *bios_path);
  void *sidecar_user;
  // Set-up group.
  bool setup_forced;
  ZazuroLauncherCJobFn prepare;
  ZazuroLauncherCJobFn prepare_to_output;
  ZazuroLauncherCJobFn rebuild;
  ZazuroLauncherCJobFn pgo;
  ZazuroLauncherCJobFn fmv_timing;
  int (*toolchain_ready)(void);
  int (*toolchain_ensure)(int mode, const char *archive, char *error, size_t error_size,
                          ZazuroLauncherCProgressFn progress, void *user);
  int (*toolchain_update)(char *local, size_t local_size, char *remote, size_t remote_size);
  const char *(*toolchain_status)(void);
  char prepare_button_label[128];
  char prepare_step_text[512];
  char prepare_step_label[128];
  char prepare_status_text[128];
  char prepare_done_text[128];
  char rebuild_status_text[128];
  char rebuild_done_text[128];
  char pgo_status_text[128];
  char pgo_done_text[128];
  char fmv_timing_status_text[128];
  char fmv_timing_done_text[128];
  bool prepare_uses_media;
  bool auto_build_after_prepare;
  bool auto_restart_after_build;
  bool sources_required;
  bool toolchain_required;
  // Set by the job poll.
  bool built;
  char relaunch_exe[512];
  char cover_art_path[512];
  // Transfer Pak.
  int32_t tpak_count;
  int (*tpak_inspect)(const char *rom_path, const char *save_path, void *record152);
  uint8_t tpak_info[4][kTpakInfoSize];
  bool tpak_info_valid[4];
  // Lists (read through the descriptor's own pointers during the run).
  const char *const *audio_devices;
  int32_t audio_device_count;
  const char *const *renderer_labels;
  int32_t renderer_count;
  uint32_t offer_flags;  // the feature offers packed, bit by LauncherOffer
  bool netplay_usable;   // offered and a table given
  bool setup_offered;
  const ZazuroLauncherCNetplayCallbacks *netplay;
  const ZazuroLauncherCModProvider *mod_provider;
  const ZazuroLauncherCAchievements *achievements;
  bool rom_patch_offered;
  char rom_patch_note[512];
  char patch_cache_dir[512];
  char patch_release_sha1[41];

  // 2. ROM-patch state.
  char patch_message[256];
  char patched_rom_path[512];  // when set, the effective ROM path
  char patched_rom_sha1[41];

  // 3. More descriptor copies.
  const char *const *aspect_labels;
  int32_t aspect_count;
  bool aspect_experimental;
  char aspect_row_label[64];
  char aspect_row_help[512];
  bool adaptive_view_offered;
  const char *const *layouts;
  int32_t layout_count;
  bool assist_tools;
  char assist_text[1024];
  bool virtual_stylus_offered;
  bool raw_bindings;
  const char *const *assist_action_names;
  int32_t assist_action_count;
  char credits_text[2048];
  int32_t fast_forward_min;
  int32_t fast_forward_max;
  int32_t default_assist_keys[8];
  int32_t default_assist_pads[8];
  int32_t players;
  uint32_t expected_crc32;
  bool has_crc32;
  const uint8_t (*sha256_list)[32];
  uint64_t sha256_count;
  const char *const *sha1_list;
  uint64_t sha1_count;
  int32_t multitap_analog_modes;
  int32_t aspect_mask;
  bool identity_offered;
  char identity_note[256];
  char media_noun[32];
  const char *const *languages;
  int32_t language_count;

  // 4. The console profile.
  const LauncherSystemProfile *profile;

  // 5. ROM state.
  bool rom_present;
  char rom_path[512];
  char rom_sha1[41];
  char rom_name[128];       // "(none)" without a ROM
  char rom_size_label[48];  // "--" when unknown
  bool crc32_matched;
  bool sha256_matched;
  bool sha1_matched;

  // 6. Disc state.
  const ZazuroLauncherCDisc *discs;
  int32_t disc_usable;
  int32_t disc_selected;  // -1 without discs
  char disc_paths[kLauncherMaxDiscs][512];
  char disc_labels[kLauncherMaxDiscs][32];
  LauncherDiscIdentity disc_identity;

  // 7, 8. The edited settings, and the defaults to restore.
  ZazuroLauncherCSettings settings;
  ZazuroLauncherCSettings defaults;
  bool can_restore_defaults;

  // 9. Navigation and outcome.
  int32_t view;
  int32_t result;
  int32_t config_player;  // the controller view's player tab, 0..7

  // 10. Set-up wizard and tool-chain.
  bool setup_open;
  int32_t setup_page;  // 0 tool-chain, 1 media
  int32_t setup_step;
  // The media page finishes by itself once finishing is allowed, with no
  // button (never while a relaunch is pending). No descriptor field sets it
  // yet.
  bool setup_auto_finish;
  bool download_allowed;
  bool toolchain_is_ready;
  bool toolchain_has_update;
  bool toolchain_update_skipped;
  char toolchain_local_version[64];
  char toolchain_remote_version[64];
  char toolchain_archive[512];

  // 11. BIOS.
  bool bios_verified;
  bool bios_second_flag;
  bool bios_needs_regen;
  char bios_status[256];
  char bios_pending_path[512];
  bool bios_confirm_open;
  bool bios_uncommitted;
  char bios_previous_path[512];
  bool setup_regen_mark;
  bool bios_play_prompt_open;

  // 12. Job.
  bool job_running;
  float job_phase;
  float job_fraction;  // -1 when none
  char job_title[128];
  char job_status[256];
  char job_error[256];
  bool pgo_confirm_pending;
  bool fmv_timing_confirm_pending;

  // 13. Netplay. `np_connect_on_open` is also the page's set-up mark: the
  // lobby server was asked to connect since the netplay view was entered.
  char np_player_name[64];
  char np_lobby_server[256];
  char np_lobby_name[96];
  char np_port[16];
  char np_host_address[64];  // the shown host address
  char np_direct_address[64];
  char np_direct_port[16];
  int32_t np_input_delay;
  int32_t np_prediction;
  int32_t np_max_players;
  bool np_rollback;
  bool np_connect_on_open;
  char np_join_text[96];
  bool np_join_pending;
  // The shared netplay routines' state.
  int32_t np_mode;  // 1 LAN and Direct IP, 2 online
  bool np_in_lan_lobby;
  char np_room_address[96];  // a LAN lobby's address and port joined by ":"
  char np_status[160];       // the line every netplay page shows
  int32_t np_selected_lobby;  // -1 none
  bool np_password_prompt;
  char np_password[64];
  NetplayHostAddress np_host_addresses[8];
  int32_t np_host_address_count;
  char np_preferred_host_address[64];
  bool np_manual_delay;
  bool np_manual_prediction;
  bool np_multitap_analog;
  int32_t np_lobby_seats;  // 0 unknown
  bool np_name_dialog_open;
  char np_name_message[128];
  bool np_host_dialog_open;
  char np_lobby_name_message[128];
  bool np_report_open;
  char np_report_message_id[40];
  char np_report_name[64];
  int32_t np_report_reason;
  char np_report_note[512];
  bool np_moderation_open;

  // 14.
  bool restore_defaults_confirm;

  // 15. Per-player pads.
  int32_t pad_id[kLauncherMaxPlayers];
  char pad_name[kLauncherMaxPlayers][64];

  // 16. Capture.
  bool capture_active;
  int32_t capture_index;
  int32_t capture_slot;
  bool capture_pad;
  bool map_all_active;
  bool map_all_pad;
  int32_t map_all_step;
  bool capture_mouse_ok;
  bool camera_capture_active;
  int32_t camera_capture_index;
  bool capture_assist;
  bool hotkey_capture_active;
  int32_t hotkey_capture_index;

  // 17. Binding labels.
  char key_labels[kLauncherMaxPlayers][kLauncherMaxButtons][kLauncherLabelSize];
  char key2_labels[kLauncherMaxPlayers][kLauncherMaxButtons][kLauncherLabelSize];
  char pad_labels[kLauncherMaxPlayers][kLauncherMaxButtons][kLauncherLabelSize];
  char camera_key_labels[12][kLauncherLabelSize];
  char hotkey_labels[kLauncherHotkeyCount][kLauncherLabelSize];

  // 18.
  uint32_t pad_chord_mask;

  // 19. Requests the views raise and the operations clear.
  bool skip_confirm_open;  // "Skip the launcher on boot?" is open
  bool setup_request;      // the set-up wizard was asked for (a disabled PLAY)
  // The Mods page: its tab (0 features, 1 installed packages), the chosen
  // package and feature (indices into the provider's lists), the search
  // text both tabs share, and the status line of the last mod operation.
  uint8_t mods_tab;
  int32_t mod_selected_package;
  int32_t mod_selected_feature;
  char mod_search[96];
  char mod_status[256];

  // 20. The model-side binding tables a player reset puts back, and whether
  // they were taken.
  int32_t default_key_binds[kLauncherMaxPlayers][kLauncherMaxButtons];
  int32_t default_pad_binds[kLauncherMaxPlayers][kLauncherMaxButtons];
  bool binding_defaults_taken;
};

// Bits of `offer_flags`.
enum LauncherOffer : uint32_t {
  kOfferWidescreen = 1u << 0,
  kOfferWindowSize = 1u << 1,
  kOfferRenderer = 1u << 2,
  kOfferSupersampling = 1u << 3,
  kOfferAntialiasing = 1u << 4,
  kOfferTextureFilter = 1u << 5,
  kOfferScreenModel = 1u << 6,
  kOfferFrameInterp = 1u << 7,
  kOfferSpuHq = 1u << 8,
  kOfferSkipFmv = 1u << 9,
  kOfferMouse = 1u << 10,
  kOfferIntegerScale = 1u << 11,
  kOfferHdPack = 1u << 12,
  kOfferPerspective = 1u << 13,
  kOfferFmvFilter = 1u << 14,
  kOfferShader = 1u << 15,
};

// --- Core (initialisation, commit, views, queries, names) ---

// Builds the model; every argument may be null.
void launcher_model_init(LauncherModel *model, const ZazuroLauncherCSettings *settings,
                         const ZazuroLauncherCSpec *spec, const char *rom_path);
// Copies the edited settings whole into dst (when non-null).
void launcher_model_commit(const LauncherModel *model, ZazuroLauncherCSettings *dst);
void launcher_model_set_view(LauncherModel *model, int view);
void launcher_model_open_config(LauncherModel *model, int player);
int launcher_model_can_restore_defaults(const LauncherModel *model);
void launcher_model_request_restore_defaults(LauncherModel *model);
void launcher_model_cancel_restore_defaults(LauncherModel *model);
void launcher_model_restore_defaults(LauncherModel *model);
const char *launcher_model_rom_path(const LauncherModel *model);
const char *launcher_model_effective_rom_path(const LauncherModel *model);
bool launcher_model_rom_verified(const LauncherModel *model);
const char *launcher_model_scale_label(const LauncherModel *model);
const char *launcher_model_freq_label(const LauncherModel *model);
const char *launcher_model_player_src_label(const LauncherModel *model, int player);
const char *launcher_view_name(int index);
const char *launcher_button_name(int index);
const char *launcher_hotkey_name(int index);
const char *launcher_source_name(int source);

// The rules the settings block is held to when the model takes it; shared by
// the initialisation and the restore.
void launcher_settings_hold_rewind(ZazuroLauncherCSettings *settings);

// Reads a remembered media path back ("rom.cfg" and its kin): the name in
// the working folder, then beside the executable. True with the path in
// out (out_size bytes) when a non-empty first line names a readable file.
bool lm_try_cached_rom_name(const char *name, char *out, size_t out_size);

// --- ROM identity ---

// Takes `path` (may be null) as the ROM and identifies it; returns whether
// the MSU-1 patch should be offered now.
bool launcher_model_set_rom(LauncherModel *model, const char *path);
// Above this size a file is not read: the verdicts stay false.
constexpr long long kLauncherHashLimit = 64ll << 20;

uint32_t zazuroui_crc32_compute(const void *data, size_t len);
void zazuroui_sha256_compute(const void *data, size_t len, uint8_t out[32]);
void zazuroui_sha1_compute(const void *data, size_t len, uint8_t out[20]);
void zazuroui_sha1_hex(const uint8_t digest[20], char out[41]);

// --- Settings operations ---

int launcher_model_cycle_scale(LauncherModel *model);
void launcher_model_set_scale(LauncherModel *model, int scale);
int launcher_model_cycle_fullscreen(LauncherModel *model);
void launcher_model_set_fullscreen(LauncherModel *model, int mode);
int launcher_model_toggle_fullscreen(LauncherModel *model);
const char *launcher_model_fullscreen_label(const LauncherModel *model);
void launcher_model_cycle_window_size(LauncherModel *model);
const char *launcher_model_window_size_label(const LauncherModel *model);
void launcher_model_toggle_integer_scale(LauncherModel *model);

void launcher_model_toggle_filter(LauncherModel *model);
void launcher_model_cycle_scaling_filter(LauncherModel *model);
const char *launcher_model_scaling_filter_label(const LauncherModel *model);
void launcher_model_toggle_affine_filter(LauncherModel *model);
void launcher_model_toggle_texture_filter(LauncherModel *model);
const char *launcher_model_texture_filter_label(const LauncherModel *model);
void launcher_model_cycle_fmv_filter(LauncherModel *model);
const char *launcher_model_fmv_filter_label(const LauncherModel *model);

void launcher_model_toggle_widescreen(LauncherModel *model);
void launcher_model_toggle_adaptive_view(LauncherModel *model);
void launcher_model_cycle_view_mode(LauncherModel *model);
const char *launcher_model_view_mode_label(const LauncherModel *model);
bool launcher_model_aspect_offered(const LauncherModel *model, int kind);
void launcher_model_cycle_aspect(LauncherModel *model);
const char *launcher_model_aspect_label(const LauncherModel *model);
void launcher_model_cycle_display_layout(LauncherModel *model);
const char *launcher_model_display_layout_label(const LauncherModel *model);
int launcher_model_ws_cells_delta(LauncherModel *model, int delta);
const char *launcher_model_ws_cells_label(const LauncherModel *model);

int launcher_model_renderer_count(const LauncherModel *model);
const char *launcher_model_renderer_label_at(const LauncherModel *model, int index);
const char *launcher_model_renderer_label(const LauncherModel *model);
void launcher_model_toggle_renderer(LauncherModel *model);
void launcher_model_set_renderer(LauncherModel *model, int index);
void launcher_model_set_shader_path(LauncherModel *model, const char *path);
void launcher_model_clear_shader_path(LauncherModel *model);
// The MSU-1 and HD-pack switches (each only when offered) and their
// folders (null: none; at most 511 bytes).
void launcher_model_toggle_msu1(LauncherModel *model);
void launcher_model_set_msu1_dir(LauncherModel *model, const char *path);
void launcher_model_toggle_hdpack(LauncherModel *model);
void launcher_model_set_hdpack_dir(LauncherModel *model, const char *path);
void launcher_model_cycle_supersampling(LauncherModel *model);
const char *launcher_model_supersampling_label(const LauncherModel *model);
void launcher_model_cycle_aa(LauncherModel *model);
const char *launcher_model_aa_label(const LauncherModel *model);
int launcher_model_toggle_geometry_correction(LauncherModel *model);
bool launcher_model_geometry_correction_inert(const LauncherModel *model);
void launcher_model_toggle_perspective_texturing(LauncherModel *model);
void launcher_model_cycle_screen_kind(LauncherModel *model);
const char *launcher_model_screen_kind_label(const LauncherModel *model);

void launcher_model_toggle_frame_blend(LauncherModel *model);
void launcher_model_set_run_ahead(LauncherModel *model, int frames);
void launcher_model_set_vsync(LauncherModel *model, int mode);
void launcher_model_cycle_vsync(LauncherModel *model);
void launcher_model_toggle_vsync(LauncherModel *model);
const char *launcher_model_vsync_label(const LauncherModel *model);
int launcher_model_toggle_frame_interp(LauncherModel *model);
int launcher_model_cycle_interp_fps(LauncherModel *model);
const char *launcher_model_interp_fps_label(const LauncherModel *model);
void launcher_model_toggle_rewind_enabled(LauncherModel *model);
void launcher_model_cycle_rewind_depth(LauncherModel *model);
const char *launcher_model_rewind_depth_label(const LauncherModel *model);
void launcher_model_cycle_rewind_interval(LauncherModel *model);
const char *launcher_model_rewind_interval_label(const LauncherModel *model);
int launcher_model_toggle_skip_fmv(LauncherModel *model);
int launcher_model_toggle_turbo_loads(LauncherModel *model);

void launcher_model_cycle_freq(LauncherModel *model);
void launcher_model_volume_delta(LauncherModel *model, int delta);
int launcher_model_toggle_spu_hq(LauncherModel *model);
void launcher_model_set_audio_device(LauncherModel *model, const char *name);
const char *launcher_model_audio_device_label(const LauncherModel *model);
void launcher_model_cycle_language(LauncherModel *model);
const char *launcher_model_language_label(const LauncherModel *model);
int launcher_model_cycle_deadzone_pct(LauncherModel *model);
const char *launcher_model_deadzone_pct_label(const LauncherModel *model);
