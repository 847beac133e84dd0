// The netplay session interface. The session layer itself (transports,
// lobby, input exchange, rollback) is not part of this system: every session
// operation reports that no session runs, so callers take their offline
// path. The configuration record, the profile capabilities and the
// return-to-lobby request are real.
#pragma once
#include <cstdint>

struct SnesNetplayConfig {
  int32_t enabled;
  int32_t local_slot;
  int32_t slot_count;
  int32_t reserved0[2];
  int32_t input_player;
  int32_t input_delay;  // frames
  int32_t rollback_prediction;
  int32_t rollback_mode;  // 1 rollback, 0 lock-step
  uint32_t session_id;
  char bind_address[64];
  char peer_address[64];
  int32_t transport;  // 0 direct, 1 ICE, 2 LAN
  uint8_t reserved1[16];
};

// Loopback only unless SNES_NET_BIND names another interface: a host must
// not listen on every interface by default.
constexpr const char *kNetplayDefaultBind = "127.0.0.1:7777";
constexpr const char *kNetplayDefaultPeer = "127.0.0.1:7778";

// Zeroes the record and sets the defaults; null does nothing.
void snes_netplay_config_defaults(SnesNetplayConfig *config);
// The SNES_NETPLAY, SNES_NET_* and SNES_RB_PREDICTION overrides, in record
// order; empty values count as unset. Null does nothing.
void snes_netplay_apply_env(SnesNetplayConfig *config);

struct SnesNetplayProfiles {
  int32_t values[5];
  const void *pointer;
};
extern SnesNetplayProfiles g_profiles;
void snes_netplay_set_profile_caps(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, const void *pointer);

void snes_netplay_request_return_to_lobby();
int snes_netplay_return_to_lobby_requested();
void snes_netplay_clear_return_to_lobby();

// Session operations: fixed offline answers.
void snes_netplay_set_sync_byte_hooks(const void *hooks);
int snes_netplay_rollback_active();
int snes_netplay_quiesced();
int snes_netplay_draining();
int snes_netplay_active();
int snes_netplay_is_running();
const char *snes_netplay_transport_name();
int snes_netplay_ice_failed();
int snes_netplay_local_slot();
int snes_netplay_is_spectator();
int snes_netplay_slot_count();
int snes_netplay_input_player();
uint32_t snes_netplay_sim_tick();
uint32_t snes_netplay_frames_finished();
int snes_netplay_start(const SnesNetplayConfig *config);
void snes_netplay_shutdown();
void snes_netplay_connect_wait_reset();
int snes_netplay_connect_timed_out();
void snes_netplay_stage_local(uint32_t input);
int snes_netplay_needs_local_sample();
int snes_netplay_input_desync();
int snes_netplay_peer_disconnected();
int snes_netplay_poll_admit();
void snes_netplay_pump();
void snes_netplay_apply_host_sync();
void snes_netplay_finish_frame();
int snes_netplay_remote_lead();
int snes_netplay_input_delay();
uint32_t snes_netplay_published_inputs();
uint32_t snes_netplay_active_mask();
int snes_netplay_refusal();
int snes_netplay_is_host();
int snes_netplay_menu_open();
int snes_netplay_menu_paused();
int snes_netplay_menu_ready();
int snes_netplay_menu_idle();
void snes_netplay_menu_cursor(int cursor);
int snes_netplay_menu_save(int slot);
int snes_netplay_menu_load(int slot);
int snes_netplay_menu_close();
int snes_netplay_request_save(int slot);
int snes_netplay_request_load(int slot);
int snes_netplay_state_barrier();
void snes_netplay_diag_tick();
void snes_netplay_log_peer_disconnect();
void snes_netplay_note_slow_operation(const char *what, double seconds);
