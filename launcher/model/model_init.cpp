// Building the launcher model from the host's descriptor, its settings block
// and the ROM known so far. Everything the views may rely on for the whole
// run is settled here: the copies are cut to their fields, the settings are
// held to what the descriptor offers, and the start state of the set-up
// wizard is decided once.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "launcher/model/launcher_model.h"
#include "launcher/model/model_jobs.h"
#include "launcher/model/model_media.h"
#include "launcher/model/model_setup.h"
#include "launcher/model/model_text.h"

using launcher_text::copy_text;
using launcher_text::copy_text_or;

namespace {

// Player 1's default keys, as the key labels show them before the binding
// stores are read.
constexpr const char *kP1Defaults[12] = {"Up", "Down", "Left", "Right", "X",     "Z",
                                         "S",  "A",    "D",    "C",     "Enter", "RShift"};

// Reading a null descriptor as an all-zero one gives every "not offered"
// default in one place.
const ZazuroLauncherCSpec kNoSpec{};

// Unlike std::clamp, this stays defined when lo is above hi; the result is then hi.
int hold(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }
float hold(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

bool one_of(int v, std::initializer_list<int> set) { return std::find(set.begin(), set.end(), v) != set.end(); }

// Tests by opening the file, so a path that exists but may not be read counts as absent. Null and
// empty paths are accepted and give false.
bool readable(const char *path) {
  if (!path || !*path) return false;
  FILE *f = std::fopen(path, "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

// Folds the separate offer fields into one bit mask, where any non-zero flag sets its bit. The
// fields are also copied one by one into the model, so a new offer shown in both forms needs an
// entry in both places.
uint32_t pack_offers(const ZazuroLauncherCSpec &s) {
  const struct {
    int32_t flag;
    uint32_t bit;
  } offers[] = {
      {s.widescreen_offered, kOfferWidescreen},
      {s.window_size_offered, kOfferWindowSize},
      {s.renderer_offered, kOfferRenderer},
      {s.supersampling_offered, kOfferSupersampling},
      {s.antialiasing_offered, kOfferAntialiasing},
      {s.texture_filter_offered, kOfferTextureFilter},
      {s.screen_model_offered, kOfferScreenModel},
      {s.frame_interp_offered, kOfferFrameInterp},
      {s.spu_hq_offered, kOfferSpuHq},
      {s.skip_fmv_offered, kOfferSkipFmv},
      {s.mouse_offered, kOfferMouse},
      {s.integer_scale_offered, kOfferIntegerScale},
      {s.hdpack_offered, kOfferHdPack},
      {s.perspective_offered, kOfferPerspective},
      {s.fmv_filter_offered, kOfferFmvFilter},
      {s.shader_offered, kOfferShader},
  };
  uint32_t flags = 0;
  for (const auto &o : offers)
    if (o.flag) flags |= o.bit;
  return flags;
}

// Group 1 of the record: what the descriptor offers and the host callbacks.
void copy_descriptor_group1(LauncherModel *m, const ZazuroLauncherCSpec &s) {
  copy_text(m->title, s.title ? s.title : "Unknown Game");
  copy_text(m->subtitle, s.subtitle);
  copy_text(m->console_name, s.console_name);
  m->widescreen_offered = s.widescreen_offered;
  m->msu1_offered = s.msu1_offered;
  m->pad_modes_offered = s.pad_modes_offered;
  m->pad_modes_offered_2 = s.pad_modes_offered_2;
  m->hide_player_cards = s.hide_player_cards;
  m->window_size_offered = s.window_size_offered;
  m->renderer_offered = s.renderer_offered;
  m->supersampling_offered = s.supersampling_offered;
  m->antialiasing_offered = s.antialiasing_offered;
  m->texture_filter_offered = s.texture_filter_offered;
  m->screen_model_offered = s.screen_model_offered;
  m->frame_interp_offered = s.frame_interp_offered;
  m->spu_hq_offered = s.spu_hq_offered;
  m->skip_fmv_offered = s.skip_fmv_offered;
  m->reserved_flag_a = s.reserved_flag_a;
  m->bios_required = s.bios_required;
  m->deadzone_step_offered = s.deadzone_step_offered;
  m->hide_bindings = s.hide_bindings;
  m->mouse_offered = s.mouse_offered;
  m->integer_scale_offered = s.integer_scale_offered;
  m->hdpack_offered = s.hdpack_offered;
  m->solar_offered = s.solar_offered;
  m->motion_offered = s.motion_offered;
  m->sharp_filter_offered = s.sharp_filter_offered;
  m->affine_filter_offered = s.affine_filter_offered;
  m->perspective_offered = s.perspective_offered;
  m->rewind_offered = s.rewind_offered;
  m->vsync_offered = s.vsync_offered;
  m->shader_offered = s.shader_offered;
  m->fmv_filter_offered = s.fmv_filter_offered;
  m->frame_blend_offered = s.frame_blend_offered;
  m->run_ahead_offered = s.run_ahead_offered;
  copy_text(m->msu1_prompt, s.msu1_prompt);
  copy_text(m->msu1_patch_path, s.msu1_patch_path);
  copy_text(m->sram_path, s.sram_path);
  // Tests the model's copy of the path, the one used from here on, and records the answer once; a
  // save file created later does not change the flag here.
  m->sram_present = readable(m->sram_path);

  copy_text(m->password_text_path, s.password_text_path);
  copy_text(m->password_file_path, s.password_file_path);
  // The second label wins when it has text; an empty one counts as missing and falls through to
  // the first label, then to "Password".
  if (s.password_label_2 && *s.password_label_2)
    copy_text(m->password_label, s.password_label_2);
  else
    copy_text_or(m->password_label, s.password_label, "Password");
  m->password_file_min_size = s.password_file_min_size;
  m->password_offset = s.password_offset;
  m->zapper_offered = s.zapper_offered;

  m->disc_identify = s.disc_identify;
  m->sbi_convert = s.sbi_convert;
  m->memcard_inspect = s.memcard_inspect;
  m->bios_check = s.bios_check;
  copy_text_or(m->rom_sidecar_name, s.rom_sidecar_name, "rom.cfg");
  m->sidecar_notify = s.sidecar_notify;
  m->disc_set_notify = s.disc_set_notify;
  m->sidecar_user = s.sidecar_user;

  m->setup_forced = s.setup_forced;
  m->setup_offered = s.setup_offered;
  // Without the set-up offer its callbacks and texts are read as absent, so
  // the defaults below stand in for the texts.
  const ZazuroLauncherCSpec &w = s.setup_offered ? s : kNoSpec;
  m->prepare = w.prepare;
  m->prepare_to_output = w.prepare_to_output;
  m->rebuild = w.rebuild;
  m->pgo = w.pgo;
  m->fmv_timing = w.fmv_timing;
  m->toolchain_ready = w.toolchain_ready;
  m->toolchain_ensure = w.toolchain_ensure;
  m->toolchain_update = s.toolchain_update;
  m->toolchain_status = s.toolchain_status;
  // Only a null text gets the default here; an empty string from the descriptor is passed on as it
  // is.
  copy_text(m->prepare_button_label, w.prepare_button_label ? w.prepare_button_label : "Prepare disc\u2026");
  copy_text(m->prepare_step_text, w.prepare_step_text);
  copy_text(m->prepare_step_label, w.prepare_step_label);
  copy_text(m->prepare_status_text, w.prepare_status_text ? w.prepare_status_text : "Preparing disc image\u2026");
  copy_text(m->prepare_done_text, w.prepare_done_text ? w.prepare_done_text : "Disc ready.");
  copy_text(m->rebuild_status_text, w.rebuild_status_text ? w.rebuild_status_text : "Building game\u2026");
  copy_text(m->rebuild_done_text, w.rebuild_done_text ? w.rebuild_done_text : "Build complete.");
  copy_text(m->pgo_status_text, w.pgo_status_text);
  copy_text(m->pgo_done_text, w.pgo_done_text);
  copy_text(m->fmv_timing_status_text, w.fmv_timing_status_text);
  copy_text(m->fmv_timing_done_text, w.fmv_timing_done_text);
  m->prepare_uses_media = w.prepare_uses_media;
  m->auto_build_after_prepare = w.auto_build_after_prepare;
  m->auto_restart_after_build = w.auto_restart_after_build;
  m->sources_required = w.sources_required;
  m->toolchain_required = w.toolchain_required;

  copy_text_or(m->cover_art_path, s.cover_art_path, "assets/img/boxart.tga");
  m->tpak_count = hold(s.tpak_count, 0, 4);
  m->tpak_inspect = s.tpak_inspect;
  m->audio_devices = s.audio_devices;
  // A count without its list is read as zero, and so is a negative count, so a loop up to the
  // count never touches a null list. The list itself is not copied: the descriptor's array must
  // stay alive as long as the model uses it. The other lists follow the same rule.
  m->audio_device_count = s.audio_devices ? std::max(s.audio_device_count, 0) : 0;
  m->renderer_labels = s.renderer_labels;
  m->renderer_count = s.renderer_labels ? std::max(s.renderer_count, 0) : 0;
  m->offer_flags = pack_offers(s);
  // Needs both the flag and the callback table. The table pointer is stored even when netplay is
  // not offered, so code here asks usable_netplay instead of testing the pointer.
  m->netplay_usable = s.netplay_offered && s.netplay;
  m->netplay = s.netplay;
  m->mod_provider = s.mods;
  m->achievements = s.achievements;
  m->rom_patch_offered = s.rom_patch_offered;
  copy_text(m->rom_patch_note, s.rom_patch_note);
  copy_text(m->patch_cache_dir, s.patch_cache_dir);
  copy_text(m->patch_release_sha1, s.patch_release_sha1);
}

// Group 3: choice lists, texts, the expected identity and the disc table.
void copy_descriptor_group3(LauncherModel *m, const ZazuroLauncherCSpec &s) {
  m->aspect_labels = s.aspect_labels;
  m->aspect_count = s.aspect_labels ? std::max(s.aspect_count, 0) : 0;
  m->aspect_experimental = s.aspect_experimental;
  copy_text(m->aspect_row_label, s.aspect_row_label ? s.aspect_row_label : "Aspect ratio");
  copy_text(m->aspect_row_help, s.aspect_row_help);
  m->adaptive_view_offered = s.adaptive_view_offered;
  m->layouts = s.layouts;
  m->layout_count = s.layouts ? std::max(s.layout_count, 0) : 0;
  m->assist_tools = s.assist_tools;
  copy_text(m->assist_text, s.assist_text);
  m->virtual_stylus_offered = s.virtual_stylus_offered;
  m->raw_bindings = s.raw_bindings;
  m->assist_action_names = s.assist_action_names;
  m->assist_action_count = hold(s.assist_action_count, 0, 8);
  copy_text(m->credits_text, s.credits_text);
  // The lower limit is at least 2 and the upper limit is never below it, so later clamping has an
  // ordered range. A descriptor giving 4 and 3 ends up with 4 to 4.
  m->fast_forward_min = std::max(2, s.fast_forward_min);
  m->fast_forward_max = std::max(s.fast_forward_max, m->fast_forward_min);
  // All eight slots are filled, whatever the action count, and a missing table gives zeros.
  for (int i = 0; i < 8; ++i) {
    m->default_assist_keys[i] = s.default_key_binds ? s.default_key_binds[i] : 0;
    m->default_assist_pads[i] = s.default_pad_binds ? s.default_pad_binds[i] : 0;
  }
  // Zero means the descriptor did not say and becomes two players, while a negative count is held
  // to one. The profile may lower the number again later in launcher_model_init.
  m->players = s.players == 0 ? 2 : hold(s.players, 1, kLauncherMaxPlayers);
  m->expected_crc32 = s.crc32;
  m->has_crc32 = s.has_crc32;
  m->sha256_list = s.sha256_list;
  m->sha256_count = s.sha256_list ? s.sha256_count : 0;
  m->sha1_list = s.sha1_list;
  m->sha1_count = s.sha1_list ? s.sha1_count : 0;
  m->multitap_analog_modes = hold(s.multitap_analog_modes, 0, 2);
  m->aspect_mask = s.aspect_mask;
  m->identity_offered = s.identity_offered;
  copy_text(m->identity_note, s.identity_note);
  copy_text(m->media_noun, s.media_noun ? s.media_noun : "ROM");
  m->languages = s.languages;
  m->language_count = s.languages ? std::max(s.language_count, 0) : 0;

  // The disc table: the leading records with a path, at most eight.
  int usable = 0;
  if (s.discs)
    while (usable < s.disc_count && usable < kLauncherMaxDiscs && s.discs[usable].path && s.discs[usable].path[0])
      ++usable;
  // Dropping the pointer with the count means a non-null table has at least one usable disc.
  m->discs = usable > 0 ? s.discs : nullptr;
  m->disc_usable = usable;
}

// The settings block's own rules, whatever the descriptor offers.
void normalise_settings(LauncherModel *m) {
  // Reads the offers and the fast-forward limits from the model, so both descriptor groups must be
  // copied before this runs.
  ZazuroLauncherCSettings &st = m->settings;
  launcher_settings_hold_rewind(&st);
  if (m->sharp_filter_offered) {
    st.linear_filter = st.linear_filter ? 1 : 0;
    // The two filters exclude each other; when the incoming block has both on, linear wins.
    if (st.linear_filter) st.sharp_filter = 0;
  }
  if (m->frame_blend_offered) st.frame_blend = st.frame_blend ? 1 : 0;
  if (m->run_ahead_offered) st.run_ahead = hold(st.run_ahead, 0, 4);
  if (m->rom_patch_offered) {
    // A patch cannot be enabled without a path. When patches are not offered, both the switch and
    // the path are cleared below, so an old choice cannot come back.
    if (!st.rom_patch_path[0]) st.rom_patch_enabled = 0;
  } else {
    st.rom_patch_enabled = 0;
    st.rom_patch_path[0] = '\0';
  }
  // A prepared patch is made again in every run.
  st.patch_source_rom[0] = '\0';
  st.patched_sha1[0] = '\0';
  st.patched_crc32[0] = '\0';
  for (int32_t &on : st.memcard_enabled) on = on >= 0 ? 1 : 0;
  if (!m->adaptive_view_offered) st.adaptive_view = 0;
  // Launch data belongs to one session, so whatever the incoming block held is wiped before the
  // views can act on it.
  std::memset(&st.netplay_launch, 0, sizeof st.netplay_launch);
  // Zero or less means unset and takes the lower limit. With limits 2 and 8, a stored 0 becomes 2
  // and a stored 12 becomes 8.
  st.fast_forward_speed = st.fast_forward_speed <= 0
                              ? m->fast_forward_min
                              : hold(st.fast_forward_speed, m->fast_forward_min, m->fast_forward_max);
  // Texts from the caller's block are terminated whatever it held.
  auto terminate = [](auto &text) { text[sizeof text - 1] = '\0'; };
  terminate(st.msu1_dir);
  terminate(st.bios_path);
  for (auto &t : st.memcard_path) terminate(t);
  terminate(st.audio_device);
  for (auto &t : st.tpak_rom) terminate(t);
  for (auto &t : st.tpak_save) terminate(t);
  terminate(st.hdpack_dir);
  terminate(st.player_name);
  for (auto &t : st.pad_guid) terminate(t);
  terminate(st.solar_zip);
  terminate(st.solar_country);
  terminate(st.identity_name);
  terminate(st.shader_path);
  terminate(st.rom_patch_path);
}

void select_start_disc(LauncherModel *m) {
  if (m->disc_usable <= 0) {
    m->disc_selected = -1;
    return;
  }
  // The setting counts from 1 and the model from 0: with three usable discs, 2 gives index 1 and 9
  // gives index 2. Zero or less gives -1, no stored choice.
  m->disc_selected = std::max(std::min(m->disc_usable, m->settings.selected_disc) - 1, -1);
}

// The netplay table when the model may call it: offered and given.
const ZazuroLauncherCNetplayCallbacks *usable_netplay(const LauncherModel *m) {
  return m->netplay_usable ? m->netplay : nullptr;
}

void take_netplay_defaults(LauncherModel *m) {
  copy_text(m->np_player_name, m->settings.player_name);
  m->np_lobby_server[0] = '\0';
  const ZazuroLauncherCNetplayCallbacks *np = usable_netplay(m);
  // The callback is optional; without it the server text stays empty.
  if (np && np->lobby_server_url) copy_text(m->np_lobby_server, np->lobby_server_url(np->user));
  // With no player name the lobby name stays empty, as the model was zeroed, instead of reading
  // "'s Lobby".
  if (m->np_player_name[0]) std::snprintf(m->np_lobby_name, sizeof m->np_lobby_name, "%s's Lobby", m->np_player_name);
  copy_text(m->np_port, "7777");
  copy_text(m->np_host_address, "Detecting...");
  copy_text(m->np_direct_address, "127.0.0.1");
  copy_text(m->np_direct_port, "7777");
  m->np_input_delay = 6;
  m->np_prediction = 10;
  m->np_rollback = true;
  m->np_connect_on_open = false;
  m->np_join_text[0] = '\0';
  m->np_join_pending = false;
  // A lobby needs room for two, so a one-player title still gets 2.
  m->np_max_players = m->players < 1 ? 2 : hold(m->players, 2, 8);
  m->np_selected_lobby = -1;
}

// A descriptor that opens netplay at start may find the player already in a
// lobby: the join text and the session's match settings are taken then.
void open_netplay_at_start(LauncherModel *m, const ZazuroLauncherCSpec &s) {
  if (!s.netplay_open_at_start || !m->netplay_usable) return;
  m->view = kViewNetplay;
  m->np_connect_on_open = true;
  const ZazuroLauncherCNetplayCallbacks *np = usable_netplay(m);
  // When the player is not in a lobby yet, the view and the connect flag set above stay, but no
  // join text or match setting is taken.
  if (!np || !np->in_lobby || !np->in_lobby(np->user)) return;
  copy_text(m->np_join_text, s.netplay_join_text);
  m->np_join_pending = m->np_join_text[0] != '\0';
  if (np->rollback_enabled) m->np_rollback = np->rollback_enabled(np->user) != 0;
  if (np->input_delay) {
    const int delay = np->input_delay(np->user);
    // A reported delay below 2 is not used and the default of 6 stands.
    m->np_input_delay = delay >= 2 ? delay : 6;
  }
}

void check_pad_modes(LauncherModel *m) {
  if (!m->pad_modes_offered) return;
  ZazuroLauncherCSettings &st = m->settings;
  // With only the first offer flag set there is no choice to keep, so all players get the
  // descriptor's single mode.
  if (!m->pad_modes_offered_2) {
    for (int32_t &mode : st.pad_mode) mode = m->multitap_analog_modes;
    return;
  }
  const LauncherSystemProfile *p = m->profile;
  for (int i = 0; i < kLauncherMaxPlayers; ++i) {
    if (p->pad_modes && p->pad_mode_count > 0) {
      // A stored mode is valid only if its id is in the profile's list; ids need not match
      // positions, so they are compared one by one. An unknown id becomes the list's first entry.
      bool known = false;
      for (int k = 0; k < p->pad_mode_count && !known; ++k) known = p->pad_modes[k].id == st.pad_mode[i];
      if (!known) st.pad_mode[i] = p->pad_modes[0].id;
    } else {
      // Without a list, 0 is replaced by 1. The keyboard test comes second and so overrides it: a
      // keyboard player ends with mode 2 whatever was stored.
      if (st.pad_mode[i] == 0) st.pad_mode[i] = 1;
      if (st.player_source[i] == 1) st.pad_mode[i] = 2;
    }
  }
}

void inspect_tpaks(LauncherModel *m) {
  for (int p = 0; p < m->tpak_count; ++p) lm_refresh_tpak_info(m, p);
}

// Picks the first renderer whose label contains "OpenGL", skipping null labels, and falls back to
// entry 0 when none does.
int first_opengl_renderer(const LauncherModel *m) {
  for (int i = 0; i < m->renderer_count; ++i)
    if (m->renderer_labels[i] && std::strstr(m->renderer_labels[i], "OpenGL")) return i;
  return 0;
}

// The settings of offered features held to the choices that exist.
void validate_offered(LauncherModel *m) {
  ZazuroLauncherCSettings &st = m->settings;
  // A label list takes precedence over the mask; with neither, the stored aspect is left alone.
  if (m->aspect_count > 0) {
    st.aspect = hold(st.aspect, 0, m->aspect_count - 1);
  } else if (m->aspect_mask) {
    // The index is held to 31 because shifting a 32-bit value further is undefined. The loop then
    // steps down to the nearest allowed entry: with bits 0 and 3 set, a stored 5 becomes 3 and a
    // stored 2 becomes 0. Index 0 is accepted without looking at its bit.
    int idx = hold(st.aspect, 0, 31);
    while (idx > 0 && !(uint32_t(m->aspect_mask) & (1u << idx))) --idx;
    st.aspect = idx;
  }
  st.display_layout = m->layout_count > 0 ? hold(st.display_layout, 0, m->layout_count - 1) : 0;
  if (m->window_size_offered && !one_of(st.window_width, {960, 1280, 1600, 1920})) st.window_width = 960;
  // Zero is read as unset and becomes 1, meaning the range starts at 1 even for a fresh block.
  if (m->supersampling_offered) st.supersampling = hold(st.supersampling == 0 ? 1 : st.supersampling, 1, 4);
  if (m->screen_model_offered) {
    const int kinds = m->profile->screen_kinds ? m->profile->screen_kind_count : 4;
    // The inner max keeps the upper bound at 0 or above when the profile reports no kinds.
    st.screen_kind = hold(st.screen_kind, 0, std::max(kinds, 1) - 1);
  }
  if (m->texture_filter_offered) st.texture_filter = st.texture_filter ? 1 : 0;
  if (m->fmv_filter_offered && (st.fmv_filter < 1 || st.fmv_filter > 4)) st.fmv_filter = 4;
  if (m->renderer_offered) {
    // Without labels the renderer is held to 0 or 1. With labels, a number outside the list is not
    // moved to the nearest end but replaced by the OpenGL choice.
    if (m->renderer_count <= 0)
      st.renderer = hold(st.renderer, 0, 1);
    else if (st.renderer < 0 || st.renderer >= m->renderer_count)
      st.renderer = first_opengl_renderer(m);
  }
  if (m->frame_interp_offered && !one_of(st.interp_fps, {0, 90, 120, 144, 165, 240})) st.interp_fps = 0;
  if (m->vsync_offered && (st.vsync < 1 || st.vsync > 3)) st.vsync = 1;
  if (m->language_count > 0) st.language = hold(st.language, 0, m->language_count - 1);
  if (m->deadzone_step_offered) {
    const int first = st.deadzone_pct[0];
    // Rounds down to a step of 5 and then caps at 50: 17 becomes 15, 63 becomes 60 and then 50.
    // Entry 0 decides for both entries, so a different value in entry 1 is lost.
    const int stepped = hold(first >= 0 ? first / 5 * 5 : 0, 0, 50);
    st.deadzone_pct[0] = st.deadzone_pct[1] = stepped;
  }
  if (m->mouse_offered) {
    // A sensitivity above zero marks the mouse settings as already set up, so only that value is
    // limited. Zero or less makes the block below write the full set of mouse defaults, including
    // keyboard as player 1's source. The lower limit of 0.01 keeps a configured value from looking
    // unset on the next start.
    if (st.mouse_sensitivity > 0.0f) {
      st.mouse_sensitivity = hold(st.mouse_sensitivity, 0.01f, 0.5f);
    } else {
      st.player_source[0] = 1;
      st.mouse_enabled = 1;
      st.mouse_sensitivity = 0.06f;
      st.mouse_invert_x = 0;
      st.mouse_invert_y = 1;
      st.mouse_bind[0] = 0;
      st.mouse_bind[1] = 2;
      st.mouse_bind[2] = -1;
    }
  }
  if (m->motion_offered)
    st.gyro_sensitivity = st.gyro_sensitivity > 0.0f ? hold(st.gyro_sensitivity, 0.25f, 4.0f) : 1.0f;
  if (m->profile->ws_cells_default) st.ws_cells = st.ws_cells == 0 ? 8 : hold(st.ws_cells, 1, 16);
}

// A readable path from the host wins. Otherwise the remembered name is tried, from disc.cfg too
// when the profile has disc verdicts. If neither lookup succeeds, the host's path is still passed
// on, so launcher_model_set_rom must cope with a null or unreadable one.
void take_rom(LauncherModel *m, const char *rom_path) {
  char remembered[1024] = {};
  const char *path = rom_path;
  if (!readable(rom_path)) {
    if (lm_try_cached_rom_name(m->rom_sidecar_name, remembered, sizeof remembered) ||
        (m->profile->disc_verdicts && lm_try_cached_rom_name("disc.cfg", remembered, sizeof remembered)))
      path = remembered;
  }
  launcher_model_set_rom(m, path);
  // Runs after the ROM is set, as do the inspections of the two memory cards.
  launcher_model_password_reload(m);
  lm_inspect_memcard(m, 0);
  lm_inspect_memcard(m, 1);
}

// Resets the view, so anything that opens another view at start must run after it.
void reset_navigation(LauncherModel *m) {
  m->view = kViewDashboard;
  m->result = kResultRunning;
  m->config_player = 0;
  m->setup_open = false;
  m->setup_page = 0;
  m->setup_step = 1;
  m->download_allowed = true;
  m->toolchain_archive[0] = '\0';
  m->job_running = false;
  m->job_phase = 0.0f;
  m->job_fraction = -1.0f;
  m->job_title[0] = m->job_status[0] = m->job_error[0] = '\0';
  m->pgo_confirm_pending = false;
  m->fmv_timing_confirm_pending = false;
}

void decide_setup(LauncherModel *m) {
  // Without the set-up offer the wizard stays closed. With it, it opens when forced, when the ROM
  // is absent or its size label is "--", or when a required BIOS is neither verified nor waiting
  // to be regenerated.
  if (m->setup_offered)
    m->setup_open = m->setup_forced || !m->rom_present || std::strcmp(m->rom_size_label, "--") == 0 ||
                    (m->bios_required && !m->bios_verified && !m->bios_needs_regen);
  if (!m->toolchain_required) {
    m->toolchain_is_ready = true;
    m->setup_page = 1;
    return;
  }
  // A missing callback counts as not ready, so a required toolchain then leads to the wizard's
  // toolchain page whenever the wizard is open.
  m->toolchain_is_ready = m->toolchain_ready && m->toolchain_ready() != 0;
  if (!m->toolchain_is_ready) {
    const char *status = m->toolchain_status ? m->toolchain_status() : nullptr;
    if (status && *status) copy_text(m->job_status, status);
  } else if (m->toolchain_update) {
    // The host asks the network (up to 15 seconds): the answer comes on a
    // thread of its own, and the poll takes it into the model.
    launcher_model_start_update_check(m);
  }
  // Page 0 is shown only when the wizard is open and the toolchain is not ready or has an update;
  // in other cases it starts at page 1.
  m->setup_page = (m->setup_open && (!m->toolchain_is_ready || m->toolchain_has_update)) ? 0 : 1;
}

void seed_binding_labels(LauncherModel *m) {
  // A profile may report more buttons than the label tables hold, so the loop stops at the tables'
  // size.
  const uint64_t count = std::min<uint64_t>(m->profile->button_count, kLauncherMaxButtons);
  for (uint64_t b = 0; b < count; ++b) {
    // Only the first twelve buttons of the first row have default names; later buttons and the
    // other rows start as "(unbound)".
    copy_text(m->key_labels[0][b], b < 12 ? kP1Defaults[b] : "(unbound)");
    copy_text(m->key_labels[1][b], "(unbound)");
    copy_text(m->pad_labels[0][b], "(unbound)");
    copy_text(m->pad_labels[1][b], "(unbound)");
  }
  for (auto &label : m->hotkey_labels) label[0] = '\0';
}

}  // namespace

// Builds the model in a fixed order, as later steps read what earlier ones settled. A null
// descriptor acts as one that offers nothing, and null settings start from an all-zero block.
void launcher_model_init(LauncherModel *model, const ZazuroLauncherCSettings *settings, const ZazuroLauncherCSpec *spec,
                         const char *rom_path) {
  if (!model) return;
  LauncherModel *m = model;
  // Wipes the model byte by byte, including any running state it held, so call this only on a
  // model that is not in use. Fields that no step sets stay zero.
  std::memset(m, 0, sizeof *m);
  const ZazuroLauncherCSpec &s = spec ? *spec : kNoSpec;

  copy_descriptor_group1(m, s);
  copy_descriptor_group3(m, s);

  if (settings) std::memcpy(&m->settings, settings, sizeof m->settings);
  normalise_settings(m);
  select_start_disc(m);

  for (int i = 0; i < m->assist_action_count; ++i) {
    // Zero means no binding was stored, so the descriptor's default fills it; a stored binding is
    // kept. Slots past the action count are left alone.
    if (m->settings.assist_keys[i] == 0) m->settings.assist_keys[i] = m->default_assist_keys[i];
    if (m->settings.assist_pads[i] == 0) m->settings.assist_pads[i] = m->default_assist_pads[i];
  }

  // Must follow normalise_settings, which terminates the player name copied here.
  take_netplay_defaults(m);

  if (s.defaults) {
    std::memcpy(&m->defaults, s.defaults, sizeof m->defaults);
    m->can_restore_defaults = true;
  }
  // What a player's binding reset puts back when the launcher keeps the
  // bindings itself: the descriptor's default block when it has one, else
  // the bindings the host handed in.
  if (m->raw_bindings) {
    const ZazuroLauncherCSettings &from = s.defaults ? m->defaults : m->settings;
    // Both tables must have the same size, as the copies below move whole tables; a changed field
    // shape fails to compile instead of reading past the end.
    static_assert(sizeof m->default_key_binds == sizeof from.key_binds, "binding table shape");
    std::memcpy(m->default_key_binds, from.key_binds, sizeof m->default_key_binds);
    std::memcpy(m->default_pad_binds, from.pad_binds, sizeof m->default_pad_binds);
    m->binding_defaults_taken = true;
  }

  // From here on the profile is dereferenced without a null check, so it has to be set before the
  // pad modes, the offered settings and the ROM are handled.
  m->profile = launcher_profile_for_spec(spec);
  if (m->profile->max_players > 0) m->players = hold(m->players, 1, m->profile->max_players);

  check_pad_modes(m);
  inspect_tpaks(m);
  validate_offered(m);
  take_rom(m, rom_path);
  reset_navigation(m);

  // Without the set-up offer toolchain_required is also 0, so this clears the update and status
  // callbacks that were taken straight from the descriptor. It must come before decide_setup,
  // which calls them.
  if (!m->toolchain_required) {
    m->toolchain_ready = nullptr;
    m->toolchain_ensure = nullptr;
    m->toolchain_update = nullptr;
    m->toolchain_status = nullptr;
  }
  launcher_model_refresh_bios_status(m);

  // After reset_navigation, which would put the view back to the dashboard.
  open_netplay_at_start(m, s);

  // Reads the ROM and BIOS state, so it waits until take_rom and the BIOS refresh have run.
  decide_setup(m);
  seed_binding_labels(m);
}
