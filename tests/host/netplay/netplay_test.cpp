// Netplay configuration: defaults and the environment overrides by table;
// the session interface answers as a machine with no session.
#include "host/netplay/netplay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Lays environment variables over a default configuration and checks the resulting fields, then
// checks what the session functions answer when no session could be started. Defaults must be
// filled in before the environment is applied, because an unset variable leaves its field as it
// was. EnvScope keeps the cases apart by clearing the variables listed here and later restoring
// them, so a variable a new case sets belongs in this list too.
const char *const kVars[] = {"SNES_NETPLAY",   "SNES_NET_SLOT",       "SNES_NET_SLOTS", "SNES_NET_INPUT_PLAYER",
                             "SNES_NET_DELAY", "SNES_RB_PREDICTION",  "SNES_NET_MODE",  "SNES_NET_SESSION_ID",
                             "SNES_NET_BIND",  "SNES_NET_PEER",       "SNES_NET_TRANSPORT"};

// Saves only variables that exist, so one that was unset before is unset again afterwards, while
// one set to an empty text comes back empty.
struct EnvScope {
  std::vector<std::pair<std::string, std::string>> saved;
  EnvScope() {
    for (const char *v : kVars) {
      // The value is copied into a string before unsetenv, since the pointer from getenv need not
      // survive a change to the environment.
      if (const char *old = std::getenv(v)) saved.emplace_back(v, old);
      unsetenv(v);
    }
  }
  ~EnvScope() {
    // Clearing comes first so that variables a case added, which have no saved value, do not stay
    // behind.
    for (const char *v : kVars) unsetenv(v);
    for (auto &s : saved) setenv(s.first.c_str(), s.second.c_str(), 1);
  }
};

TEST(NetplayConfig, DefaultsListenOnLoopbackOnly) {
  SnesNetplayConfig c;
  // The fill makes a field that the defaults fail to write show up as garbage instead of passing
  // by chance as 0.
  std::memset(&c, 0xAB, sizeof c);
  snes_netplay_config_defaults(&c);
  EXPECT_EQ(c.enabled, 0);
  EXPECT_EQ(c.local_slot, 0);
  EXPECT_EQ(c.slot_count, 2);
  EXPECT_EQ(c.reserved0[0], 0);
  EXPECT_EQ(c.reserved0[1], 0);
  EXPECT_EQ(c.input_player, -1);
  EXPECT_EQ(c.input_delay, 2);
  EXPECT_EQ(c.rollback_prediction, 0);
  EXPECT_EQ(c.rollback_mode, 1);
  EXPECT_EQ(c.session_id, 1u);
  EXPECT_STREQ(c.bind_address, "127.0.0.1:7777");
  EXPECT_STREQ(c.peer_address, "127.0.0.1:7778");
  EXPECT_EQ(c.transport, 0);
  for (uint8_t b : c.reserved1) EXPECT_EQ(b, 0);
  // Both calls must accept null; returning without a crash is the whole check.
  snes_netplay_config_defaults(nullptr);
  snes_netplay_apply_env(nullptr);
}

// Each row starts from the defaults, so a check sees the effect of that row's variables alone. For
// SNES_NETPLAY, "0", "0x" and an empty text leave netplay off, while "yes" turns it on.
TEST(NetplayConfig, EnvironmentOverrides) {
  // Longer than the address field can hold: the last row expects the first 63 characters, and
  // reading them back as a C string also needs a terminator after them.
  const std::string peer100(100, 'p');
  struct Row {
    const char *what;
    std::vector<std::pair<const char *, std::string>> env;
    // A plain function pointer takes only lambdas without captures, so a check cannot use locals
    // such as peer100.
    void (*check)(const SnesNetplayConfig &);
  } rows[] = {
      {"nothing set", {}, [](const SnesNetplayConfig &c) {
         EXPECT_EQ(c.enabled, 0);
         EXPECT_EQ(c.rollback_mode, 1);
         EXPECT_STREQ(c.bind_address, "127.0.0.1:7777");
       }},
      {"SNES_NETPLAY 0", {{"SNES_NETPLAY", "0"}}, [](const SnesNetplayConfig &c) { EXPECT_EQ(c.enabled, 0); }},
      {"SNES_NETPLAY 0x", {{"SNES_NETPLAY", "0x"}}, [](const SnesNetplayConfig &c) { EXPECT_EQ(c.enabled, 0); }},
      {"SNES_NETPLAY yes", {{"SNES_NETPLAY", "yes"}}, [](const SnesNetplayConfig &c) { EXPECT_EQ(c.enabled, 1); }},
      {"SNES_NETPLAY empty", {{"SNES_NETPLAY", ""}}, [](const SnesNetplayConfig &c) { EXPECT_EQ(c.enabled, 0); }},
      {"numbers", {{"SNES_NET_SLOT", "3"}, {"SNES_NET_SLOTS", "4"}, {"SNES_NET_INPUT_PLAYER", "1"},
                   {"SNES_NET_DELAY", "7frames"}, {"SNES_RB_PREDICTION", "-2"}, {"SNES_NET_SESSION_ID", "4000000000"}},
       [](const SnesNetplayConfig &c) {
         EXPECT_EQ(c.local_slot, 3);
         EXPECT_EQ(c.slot_count, 4);
         EXPECT_EQ(c.input_player, 1);
         // Parsing stops at the first character that is no digit, so "7frames" gives 7.
         EXPECT_EQ(c.input_delay, 7);
         EXPECT_EQ(c.rollback_prediction, -2);
         // Above 2147483647, the largest signed 32-bit value, so the id has to survive as
         // unsigned.
         EXPECT_EQ(c.session_id, 4000000000u);
       }},
      {"a text that is no number gives 0", {{"SNES_NET_SLOTS", "many"}, {"SNES_NET_INPUT_PLAYER", "x"}},
       [](const SnesNetplayConfig &c) {
         // A variable that is set but not numeric overwrites the default: 2 slots become 0, and
         // the input player goes from -1 to 0.
         EXPECT_EQ(c.slot_count, 0);
         EXPECT_EQ(c.input_player, 0);
       }},
      {"mode rb keeps rollback", {{"SNES_NET_MODE", "rb"}},
       [](const SnesNetplayConfig &c) { EXPECT_EQ(c.rollback_mode, 1); }},
      {"mode rollback", {{"SNES_NET_MODE", "rollback"}},
       [](const SnesNetplayConfig &c) { EXPECT_EQ(c.rollback_mode, 1); }},
      {"mode of another word turns rollback off", {{"SNES_NET_MODE", "lockstep"}},
       [](const SnesNetplayConfig &c) { EXPECT_EQ(c.rollback_mode, 0); }},
      {"mode RB in capitals is another word", {{"SNES_NET_MODE", "RB"}},
       [](const SnesNetplayConfig &c) { EXPECT_EQ(c.rollback_mode, 0); }},
      {"empty mode keeps the default", {{"SNES_NET_MODE", ""}},
       [](const SnesNetplayConfig &c) { EXPECT_EQ(c.rollback_mode, 1); }},
      {"transport ice", {{"SNES_NET_TRANSPORT", "ice"}}, [](const SnesNetplayConfig &c) { EXPECT_EQ(c.transport, 1); }},
      {"transport LAN", {{"SNES_NET_TRANSPORT", "LAN"}}, [](const SnesNetplayConfig &c) { EXPECT_EQ(c.transport, 2); }},
      {"transport Ice leaves it", {{"SNES_NET_TRANSPORT", "Ice"}},
       [](const SnesNetplayConfig &c) { EXPECT_EQ(c.transport, 0); }},
      {"bind on every interface when asked", {{"SNES_NET_BIND", "0.0.0.0:9000"}},
       [](const SnesNetplayConfig &c) { EXPECT_STREQ(c.bind_address, "0.0.0.0:9000"); }},
      {"a 100-character peer is cut to 63", {{"SNES_NET_PEER", peer100}},
       [](const SnesNetplayConfig &c) { EXPECT_EQ(std::string(c.peer_address), std::string(63, 'p')); }},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    // Must be built before the row's setenv calls, as it clears the variables; it is destroyed at
    // the end of each pass, before the next row.
    EnvScope scope;
    for (const auto &kv : r.env) setenv(kv.first, kv.second.c_str(), 1);
    SnesNetplayConfig c;
    snes_netplay_config_defaults(&c);
    snes_netplay_apply_env(&c);
    r.check(c);
  }
  // Enabling is never undone by a later "0".
  EnvScope scope;
  SnesNetplayConfig c;
  snes_netplay_config_defaults(&c);
  // Starting from 1 tells "leaves the field alone" apart from "writes 0", which the "0" row above
  // cannot do because its default is already 0.
  c.enabled = 1;
  setenv("SNES_NETPLAY", "0", 1);
  snes_netplay_apply_env(&c);
  EXPECT_EQ(c.enabled, 1);
}

// The start is refused even with enabled set, and the staging, pump and finish calls then run
// before anything is read, so the answers also show that those calls left no trace. The offline
// answers are not all 0: the local slot is -1, the slot count and input delay are 2, and
// poll_admit gives 1.
TEST(NetplaySession, AnswersOffline) {
  struct Row {
    const char *name;
    // Only functions without arguments that return int fit the table; the others are checked one
    // by one after the loop.
    int (*fn)();
    int want;
  } rows[] = {
      {"rollback_active", snes_netplay_rollback_active, 0}, {"quiesced", snes_netplay_quiesced, 0},
      {"draining", snes_netplay_draining, 0},               {"active", snes_netplay_active, 0},
      {"is_running", snes_netplay_is_running, 0},           {"ice_failed", snes_netplay_ice_failed, 0},
      {"local_slot", snes_netplay_local_slot, -1},          {"is_spectator", snes_netplay_is_spectator, 0},
      {"slot_count", snes_netplay_slot_count, 2},           {"input_player", snes_netplay_input_player, 0},
      {"connect_timed_out", snes_netplay_connect_timed_out, 0},
      {"needs_local_sample", snes_netplay_needs_local_sample, 0},
      {"input_desync", snes_netplay_input_desync, 0},       {"peer_disconnected", snes_netplay_peer_disconnected, 0},
      {"poll_admit", snes_netplay_poll_admit, 1},           {"remote_lead", snes_netplay_remote_lead, 0},
      {"input_delay", snes_netplay_input_delay, 2},         {"refusal", snes_netplay_refusal, 0},
      {"is_host", snes_netplay_is_host, 0},                 {"menu_open", snes_netplay_menu_open, 0},
      {"menu_paused", snes_netplay_menu_paused, 0},         {"menu_ready", snes_netplay_menu_ready, 0},
      {"menu_idle", snes_netplay_menu_idle, 0},             {"menu_close", snes_netplay_menu_close, 0},
      {"state_barrier", snes_netplay_state_barrier, 0},
  };
  SnesNetplayConfig c;
  snes_netplay_config_defaults(&c);
  c.enabled = 1;
  EXPECT_EQ(snes_netplay_start(&c), -1);  // asking for a session changes nothing
  snes_netplay_stage_local(0xFFF);
  snes_netplay_pump();
  snes_netplay_finish_frame();
  for (const Row &r : rows) EXPECT_EQ(r.fn(), r.want) << r.name;
  EXPECT_STREQ(snes_netplay_transport_name(), "none");
  EXPECT_EQ(snes_netplay_sim_tick(), 0u);
  // Still 0 although snes_netplay_finish_frame was called once above.
  EXPECT_EQ(snes_netplay_frames_finished(), 0u);
  EXPECT_EQ(snes_netplay_published_inputs(), 0u);
  EXPECT_EQ(snes_netplay_active_mask(), 0u);
  EXPECT_EQ(snes_netplay_menu_save(1), 0);
  EXPECT_EQ(snes_netplay_menu_load(1), 0);
  EXPECT_EQ(snes_netplay_request_save(1), 0);
  EXPECT_EQ(snes_netplay_request_load(1), 0);
}

// The request flag outlives a single call, so this test expects it clear at the start and clears
// it again after use.
TEST(NetplaySession, LobbyRequestAndProfiles) {
  EXPECT_EQ(snes_netplay_return_to_lobby_requested(), 0);
  snes_netplay_request_return_to_lobby();
  EXPECT_EQ(snes_netplay_return_to_lobby_requested(), 1);
  // Asked twice on purpose: reading the request does not use it up, only the clear call does.
  EXPECT_EQ(snes_netplay_return_to_lobby_requested(), 1);
  snes_netplay_clear_return_to_lobby();
  EXPECT_EQ(snes_netplay_return_to_lobby_requested(), 0);
  int marker;
  snes_netplay_set_profile_caps(1, 2, 3, 4, 5, &marker);
  // The five numbers land in argument order, so values[0] is 1 and values[4] is 5.
  for (int i = 0; i < 5; i++) EXPECT_EQ(g_profiles.values[i], i + 1);
  // Only the address is compared, so marker needs no value.
  EXPECT_EQ(g_profiles.pointer, &marker);
}

}  // namespace
