/*
 * Fills the netplay configuration and answers session queries with the fixed values of a session
 * that is not running. snes_netplay_config_defaults clears the whole record, so it must run before
 * snes_netplay_apply_env, which replaces only the fields whose environment variables are set. The
 * state kept here is the profile record and the return-to-lobby flag. The session calls do not
 * read the configuration.
 */
#include "host/netplay/netplay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

SnesNetplayProfiles g_profiles;

namespace {

int s_return_to_lobby;

// Empty values count as unset.
const char *env(const char *value) { return value && *value ? value : nullptr; }

// Parsing stops at the first character that is not part of the number: "3x" gives 3, and text
// without a number gives 0. No range is checked.
int32_t decimal(const char *text) { return int32_t(std::strtol(text, nullptr, 10)); }

// Text longer than 63 characters is cut, and the result is always terminated.
void copy_address(char (&dst)[64], const char *text) { std::snprintf(dst, sizeof dst, "%s", text); }

}  // namespace

void snes_netplay_config_defaults(SnesNetplayConfig *c) {
  if (!c) return;
  // Fields not assigned below stay 0, among them enabled, local_slot, rollback_prediction and
  // transport.
  std::memset(c, 0, sizeof *c);
  c->slot_count = 2;
  c->input_player = -1;
  c->input_delay = 2;
  c->rollback_mode = 1;
  c->session_id = 1;
  copy_address(c->bind_address, kNetplayDefaultBind);
  copy_address(c->peer_address, kNetplayDefaultPeer);
}

void snes_netplay_apply_env(SnesNetplayConfig *c) {
  if (!c) return;
  // This can only switch netplay on: a value starting with 0 leaves enabled as it was.
  if (const char *v = env(std::getenv("SNES_NETPLAY")); v && v[0] != '0') c->enabled = 1;
  if (const char *v = env(std::getenv("SNES_NET_SLOT"))) c->local_slot = decimal(v);
  if (const char *v = env(std::getenv("SNES_NET_SLOTS"))) c->slot_count = decimal(v);
  if (const char *v = env(std::getenv("SNES_NET_INPUT_PLAYER"))) c->input_player = decimal(v);
  if (const char *v = env(std::getenv("SNES_NET_DELAY"))) c->input_delay = decimal(v);
  if (const char *v = env(std::getenv("SNES_RB_PREDICTION"))) c->rollback_prediction = decimal(v);
  // Any other non-empty value selects 0, and the comparison is case-sensitive, so "ROLLBACK" gives
  // 0 as well.
  if (const char *v = env(std::getenv("SNES_NET_MODE")))
    c->rollback_mode = !std::strcmp(v, "rollback") || !std::strcmp(v, "rb");
  if (const char *v = env(std::getenv("SNES_NET_SESSION_ID"))) c->session_id = uint32_t(std::strtoul(v, nullptr, 10));
  if (const char *v = env(std::getenv("SNES_NET_BIND"))) copy_address(c->bind_address, v);
  if (const char *v = env(std::getenv("SNES_NET_PEER"))) copy_address(c->peer_address, v);
  // An unknown name keeps the earlier transport. Only all-lower and all-upper spellings match, so
  // "Ice" changes nothing.
  if (const char *v = env(std::getenv("SNES_NET_TRANSPORT"))) {
    if (!std::strcmp(v, "ice") || !std::strcmp(v, "ICE")) c->transport = 1;
    else if (!std::strcmp(v, "lan") || !std::strcmp(v, "LAN")) c->transport = 2;
  }
}

void snes_netplay_set_profile_caps(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, const void *pointer) {
  // Replaces the whole record on each call; the data behind the pointer is neither read nor copied
  // here.
  g_profiles = {{a, b, c, d, e}, pointer};
}

void snes_netplay_request_return_to_lobby() { s_return_to_lobby = 1; }
// Reading does not consume the request; it stays set until snes_netplay_clear_return_to_lobby.
int snes_netplay_return_to_lobby_requested() { return s_return_to_lobby; }
void snes_netplay_clear_return_to_lobby() { s_return_to_lobby = 0; }

void snes_netplay_set_sync_byte_hooks(const void *) {}
int snes_netplay_rollback_active() { return 0; }
int snes_netplay_quiesced() { return 0; }
int snes_netplay_draining() { return 0; }
int snes_netplay_active() { return 0; }
int snes_netplay_is_running() { return 0; }
const char *snes_netplay_transport_name() { return "none"; }
int snes_netplay_ice_failed() { return 0; }
int snes_netplay_local_slot() { return -1; }
int snes_netplay_is_spectator() { return 0; }
// A constant equal to the default slot_count; SNES_NET_SLOTS=4 changes the configuration but not
// this answer.
int snes_netplay_slot_count() { return 2; }
int snes_netplay_input_player() { return 0; }
uint32_t snes_netplay_sim_tick() { return 0; }
uint32_t snes_netplay_frames_finished() { return 0; }
// The configuration is not examined, so even a null pointer gets -1.
int snes_netplay_start(const SnesNetplayConfig *) { return -1; }
void snes_netplay_shutdown() {}
void snes_netplay_connect_wait_reset() {}
int snes_netplay_connect_timed_out() { return 0; }
void snes_netplay_stage_local(uint32_t) {}
int snes_netplay_needs_local_sample() { return 0; }
int snes_netplay_input_desync() { return 0; }
int snes_netplay_peer_disconnected() { return 0; }
// Unlike the neighbouring queries this one answers 1, so a caller polling for admission is let
// through at once.
int snes_netplay_poll_admit() { return 1; }
void snes_netplay_pump() {}
void snes_netplay_apply_host_sync() {}
void snes_netplay_finish_frame() {}
int snes_netplay_remote_lead() { return 0; }
int snes_netplay_input_delay() { return 2; }
uint32_t snes_netplay_published_inputs() { return 0; }
uint32_t snes_netplay_active_mask() { return 0; }
int snes_netplay_refusal() { return 0; }
int snes_netplay_is_host() { return 0; }
int snes_netplay_menu_open() { return 0; }
int snes_netplay_menu_paused() { return 0; }
int snes_netplay_menu_ready() { return 0; }
int snes_netplay_menu_idle() { return 0; }
void snes_netplay_menu_cursor(int) {}
// The menu's save and load, like the two requests below, return 0 for whatever slot is passed and
// do nothing else.
int snes_netplay_menu_save(int) { return 0; }
int snes_netplay_menu_load(int) { return 0; }
int snes_netplay_menu_close() { return 0; }
int snes_netplay_request_save(int) { return 0; }
int snes_netplay_request_load(int) { return 0; }
int snes_netplay_state_barrier() { return 0; }
void snes_netplay_diag_tick() {}
void snes_netplay_log_peer_disconnect() {}
void snes_netplay_note_slow_operation(const char *, double) {}
