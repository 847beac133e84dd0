// The record a game hands to the desktop host's entry point: its name, ROM
// identity and picture geometry, its GameInfo, and the optional hooks through
// which the host lets the game draw, pace and decorate frames. A null text or
// hook means the game provides none and the host applies its default.
#pragma once
#include <cstddef>
#include <cstdint>

struct GameInfo;
struct SnesHdFrame;
struct SnesRomRevision;

// What the after-frame hook is told about the frame just simulated.
struct HostFrameReport {
  uint32_t frame;                   // its number, 1 for the first
  double seconds_since_start;       // of the run
  double seconds_since_frame_start; // of this frame's simulation
  int32_t audio_rate;               // the output rate in Hz, 0 without audio
};

// What a game's own hi-res composer gets: the raster picture, the double-
// width line surface, the PPU's 240 per-line hi-res flags (line y at index
// (y + 1) mod 240), the two pitches in bytes, and the compose size.
struct HiresComposeContext {
  const uint32_t *raster;
  const uint32_t *hires;
  const bool *line_flags;
  uint64_t raster_pitch, hires_pitch;
  int32_t width, height;
};

struct GameViewportRect {
  int x, y, w, h;
};

struct GameAspectChoice {
  const char *label;
  double aspect;
};

struct GameLauncherExtra {
  const char *id;
  const char *label;
};

struct GameHostDescriptor {
  const char *display_name;
  const char *window_title;
  const char *launcher_title;
  const char *region_label;
  const char *default_rom_name;
  const char *rom_sha256_hex;
  const char *rom_crc32_hex;
  const char *game_slug;
  const char *build_version;
  const char *env_prefix;
  const char *sram_path;
  const char *default_config_text;
  const GameInfo *game_info;
  int32_t pad_seats;
  int32_t launcher_flag_a;
  int32_t launcher_flag_b;
  double simulation_hz;
  int32_t base_width;
  int32_t base_height;
  int32_t widescreen_capable;
  int32_t state_menu_default_keys;
  int32_t display_aspect_option;
  int32_t offer_shader_choice;
  void *(*spc_player_factory)();
  const void *(*launcher_provider)();
  SnesHdFrame *(*hd_frame_provider)();
  void (*install_settings)();
  void (*rom_loaded)(const uint8_t *rom, size_t size);
  void (*reset_view)();
  void (*before_frame)();
  void (*after_frame)(const HostFrameReport *report);
  // Non-zero keeps a paced frame's simulation deadline on its fixed
  // schedule instead of re-basing a late frame on its start time.
  int (*keep_frame_schedule)();
  void (*prepare_frame)(int avail_w, int avail_h, int *out_w, int *out_h);
  void (*begin_sim_frame)(uint32_t frame);
  void (*end_sim_frame)(const uint32_t *pixels, uint32_t frame);
  int (*draw_scene_view)(uint32_t *out, int out_pitch, const uint32_t *picture, int w, int h, int pass);
  // Given 0: above 0 when the game paces presentation itself. Given the
  // display's refresh: the presentation rate, 0 or less for the simulation's.
  double (*desired_hz)(double display_hz);
  int (*window_width)();
  int (*window_height)();
  int (*lumerai_open)();
  int (*lumerai_input)(uint32_t buttons);
  void (*lumerai_nav)(uint32_t buttons, uint32_t now_ms);
  void (*lumerai_key)(uint32_t key, int repeat);
  void (*lumerai_pointer)(int x, int y, int down);
  int (*lumerai_image)(uint32_t **pixels, int *width, int *height);  // 0: the overlay screen closed
  int (*lumerai_live)(uint32_t **pixels, int *w, int *h);
  void (*fit_viewport)(int pic_w, int pic_h, int win_w, int win_h, GameViewportRect *out);
  const GameAspectChoice *aspect_table;
  int32_t aspect_count;
  const char *aspect_label;
  const char *aspect_help;
  const GameLauncherExtra *launcher_extra;
  int32_t launcher_extra_count;
  int32_t rewind_keys;
  int32_t in_game_launcher;
  void (*launcher_customize)(void *launcher_spec);
  void (*game_shutdown)();
  const SnesRomRevision *rom_catalog_extra;  // further known dumps of the game
  int32_t rom_catalog_extra_count;
  const char *rom_label;
  void (*sim_frame_done)(const uint32_t *pixels, uint32_t frame);
  void (*presentation_geometry)(int win_w, int win_h, int *out_w, int *out_h);
  int32_t state_menu_pad_binding;
  int (*hires_compose)(uint32_t *dst, size_t pitch, const HiresComposeContext *context, int w, int h,
                       double alpha);
};
