// The netplay routines without drawing: the table guard, record sealing,
// the seat and match rules, the snapshot, error intake, host addresses,
// launch, joining, connecting and the match start.
#include "launcher/window/ui/netplay_shared.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_model.h"
#include "launcher/model/model_text.h"
#include "launcher/netplay/netplay_moderation.h"
#include "launcher/netplay/netplay_ports.h"

using launcher_text::copy_text;

bool g_lobby_settings_synced = false;

namespace {

// The array reference lets N be the field's own size, so a full field loses its last character and
// an already terminated shorter text stays as it is. A pointer argument would not compile.
template <size_t N>
void seal_text(char (&field)[N]) {
  field[N - 1] = '\0';
}

template <size_t N>
void status(LauncherModel *m, const char (&text)[N]) {
  copy_text(m->np_status, text);
}

int profile_players(const LauncherModel *m) { return m->profile ? m->profile->max_players : 0; }

// A count of 0 or less means the profile names no limit and gives 2; otherwise 1 becomes 2, 4
// stays 4 and 12 becomes 8.
int held_players(int players) { return players <= 0 ? 2 : std::clamp(players, 2, 8); }

bool starts_with(const char *text, const char *prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The fixed messages of the error codes the lobby server sends.
struct ErrorText {
  const char *code, *text;
};
// np_ingest_last_error matches these codes by exact comparison, and a code absent here is shown
// raw as "Lobby error: ...". A hex escape in a text takes in every hex digit after it, so the
// character that follows must not be one; here it is a space.
constexpr ErrorText kErrorTexts[] = {
    {"password_invalid", "That password can't be used. Use a shorter one without control characters."},
    {"need_players", "Need two players before starting."},
    {"missing_endpoints", "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play."},
    {"relay_unavailable",
     "Lobby UDP SFU is unavailable. Fix INPUT_RELAY_* on the lobby server (online matches require it)."},
    {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
    {"not_host", "Only the host can start the match."},
    {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy zazuro-net-server main."},
    {"connect_timeout_ice", "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
    {"connect_timeout_lan",
     "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
    {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
    {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
    {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
    {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
    {"version_mismatch", "Game version does not match the lobby."},
    {"game_mismatch", "This lobby is for a different game."},
    {"peer_needs_mods",
     "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
    {"need_mods", "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
    {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
};

}  // namespace

// A non-null result also proves the model non-null, which is why the routines below test just the
// table before they use the model.
const ZazuroLauncherCNetplayCallbacks *np_table(const LauncherModel *model) {
  return model && model->netplay_usable ? model->netplay : nullptr;
}

// The overloads run right after a service slot has filled a record and before its texts are
// compared, measured or copied, since those operations rely on a terminator. Numbers and flags
// pass through unchanged.
void np_seal(NetplayMember &r) {
  seal_text(r.name);
  seal_text(r.account_id);
  seal_text(r.country);
}
void np_seal(NetplayChatLine &r) {
  seal_text(r.sender);
  seal_text(r.message_id);
  seal_text(r.sender_account_id);
  seal_text(r.text);
}
void np_seal(NetplayHostAddress &r) {
  seal_text(r.address);
  seal_text(r.label);
}
void np_seal(NetplayLobbyInfo &r) {
  seal_text(r.endpoint);
  seal_text(r.name);
  seal_text(r.country);
}
void np_seal(NetplayLobbyMod &r) {
  seal_text(r.tag);
  seal_text(r.name);
  seal_text(r.status);
  seal_text(r.host_runs);
}
void np_seal(NetplayOnlinePlayer &r) {
  seal_text(r.name);
  seal_text(r.account_id);
  seal_text(r.country);
  seal_text(r.where);
}
void np_seal(NetplayQueueInfo &r) {
  seal_text(r.id);
  seal_text(r.label);
  seal_text(r.description);
  seal_text(r.release);
}
void np_seal(NetplayMatchOffer &r) {
  seal_text(r.opponent);
  seal_text(r.handle);
  seal_text(r.country);
  seal_text(r.queue);
}

// ---- Rules ------------------------------------------------------------------

int np_seat_count(int service_capacity, int remembered, int profile_players) {
  // The service's capacity wins from 2 up, then the remembered count, then the profile. With
  // capacity 0, remembered 4 and a two-player profile the result is 4; a capacity of 12 ends at 8.
  int seats = held_players(profile_players);
  if (service_capacity >= 2)
    seats = service_capacity;
  else if (remembered >= 1)
    seats = remembered;
  return std::clamp(seats, 2, 8);
}

// A first slot below 1 means the service has given no spectator range, so there are no places even
// when spectators are enabled.
int np_spectator_places(bool enabled, int capacity, int first_slot) {
  if (!enabled || first_slot < 1) return 0;
  return std::clamp(capacity, 0, 4);
}

// Without rollback the latency is counted in steps of 33 ms, rounded up, capped at 17 and raised
// by 3: 100 ms gives 132 / 33 = 4, so a delay of 7. The range is 4 to 20, and an unknown latency
// of 0 gets 4.
int np_auto_input_delay(bool rollback, int latency_ms) {
  if (!rollback) return latency_ms <= 0 ? 4 : std::min((latency_ms + 32) / 33, 17) + 3;
  const struct {
    int below, delay;
  } steps[] = {{50, 3}, {80, 4}, {120, 6}, {160, 7}, {200, 8}, {260, 9}};
  // The first match wins, so the steps must stay in ascending order. The bound is exclusive: 49 ms
  // gives 3, 50 ms gives 4, and 260 ms or more falls through to 10.
  for (const auto &s : steps)
    if (latency_ms < s.below) return s.delay;
  return 10;
}

// A delay of 0 counts as 2 and gives 6, a delay of 6 gives 10, and from 12 up the result stays at
// 16.
int np_auto_prediction(int delay) { return std::min(std::max(delay, 2) + 4, 16); }

// Trims in place and returns a pointer into the caller's buffer, so the result lives no longer
// than that buffer. Just spaces are removed, not tabs. Null, empty or all-space input gives null
// and leaves the buffer unchanged.
const char *np_chat_trim(char *input) {
  if (!input) return nullptr;
  char *start = input;
  while (*start == ' ') ++start;
  if (!*start) return nullptr;
  char *end = start + std::strlen(start);
  while (end > start && end[-1] == ' ') --end;
  *end = '\0';
  return start;
}

// Looks at the first two characters alone, so "usa" yields U and S. The outputs are written on
// success only; on false the caller's letters keep their old values.
bool np_country_letters(const char *code, char *first, char *second) {
  if (!code || !code[0] || !code[1]) return false;
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; };
  const char a = upper(code[0]), b = upper(code[1]);
  if (a < 'A' || a > 'Z' || b < 'A' || b > 'Z') return false;
  *first = a;
  *second = b;
  return true;
}

// ---- Snapshot ---------------------------------------------------------------

void np_lobby_snapshot(LauncherModel *model, const ZazuroLauncherCNetplayCallbacks *table, LobbySnapshot *snapshot) {
  if (!snapshot) return;
  // Every early return below leaves an empty snapshot with seat_count 0. The list of names further
  // down also needs this, as it is built by appending to an empty text.
  std::memset(snapshot, 0, sizeof *snapshot);
  // The model's own table serves just as the guard here; the calls go through the table passed in.
  const ZazuroLauncherCNetplayCallbacks *np = np_table(model);
  if (!np || !table) return;
  np = table;
  LobbySnapshot &s = *snapshot;
  s.local_is_host = np->is_host && np->is_host(np->user) ? 1 : 0;

  // A capacity below 2 counts as not reported, so the remembered seat count stands. A real one is
  // stored in the model and holds the layout steady when a later call reports nothing.
  const int capacity = np->seat_capacity ? np->seat_capacity(np->user) : 0;
  if (capacity >= 2) model->np_lobby_seats = capacity;
  s.seat_count = np_seat_count(capacity, model->np_lobby_seats, profile_players(model));

  if (np->spectators_enabled && np->spectators_enabled(np->user)) {
    s.first_spectator_slot = np->first_spectator_slot ? np->first_spectator_slot(np->user, 0) : 0;
    const int places = np->spectator_capacity ? np->spectator_capacity(np->user) : 0;
    s.spectator_capacity = np_spectator_places(true, places, s.first_spectator_slot);
  }

  const int members = np->get_member && np->member_count ? np->member_count(np->user) : 0;
  for (int i = 0; i < members; ++i) {
    NetplayMember m{};
    // A failed read skips this member and the walk goes on, so one bad entry does not hide those
    // after it.
    if (!np->get_member(np->user, i, &m)) continue;
    np_seal(m);
    // A member without a name is stored but leaves the seat unoccupied, so it is not counted
    // below.
    const uint8_t occupied = m.name[0] ? 1 : 0;
    if (m.spectating) {
      // Spectator slots are numbered from the first spectator slot: if that is 8 with 4 places,
      // slot 9 is place 1 and slot 12 is dropped. This needs first_spectator_slot and
      // spectator_capacity set beforehand.
      const int place = m.slot - s.first_spectator_slot;
      if (place < 0 || place >= s.spectator_capacity) continue;
      s.spectators[place] = m;
      s.spectator_occupied[place] = occupied;
    } else if (m.slot >= 0 && m.slot < 8) {
      s.players[m.slot] = m;
      s.player_occupied[m.slot] = occupied;
    }
  }

  // Counting by seat rather than by member means two records for the same slot count once, and a
  // player stored beyond seat_count is left out.
  for (int i = 0; i < s.seat_count; ++i) {
    if (!s.player_occupied[i]) continue;
    ++s.seated_count;
    const NetplayMember &m = s.players[i];
    // The host is exempt, so the count and the names cover guests alone.
    if (m.is_host || m.has_all_mods) continue;
    ++s.guests_missing_mods;
    char *names = s.guests_missing_mods_names;
    // Each name goes behind the text so far, with a comma from the second on: "Ana", then "Ana,
    // Bo". The size passed on is the room left, so names that do not fit are cut and the text
    // stays terminated.
    const size_t used = std::strlen(names);
    std::snprintf(names + used, sizeof s.guests_missing_mods_names - used, "%s%s", used ? ", " : "", m.name);
  }

  const bool link_kind = np->lobby_kind && np->lobby_kind(np->user) == 1;
  const bool link_offered = np->link_lobby_offered && np->link_lobby_offered(np->user);
  // Both link conditions still need at least four seats: a link lobby with 3 seats keeps the
  // ordinary layout.
  s.link_layout = s.seat_count > 3 && (link_kind || link_offered) ? 1 : 0;
}

// ---- Errors -----------------------------------------------------------------

void np_ingest_last_error(LauncherModel *model, const ZazuroLauncherCNetplayCallbacks *table) {
  if (!np_table(model) || !table || !table->last_error) return;
  const ZazuroLauncherCNetplayCallbacks *np = table;
  const char *raw = np->last_error(np->user);
  if (!raw || !raw[0]) return;
  // Taken before any further call: the service's text lasts only until then.
  char code[128];
  copy_text(code, raw);

  if (!std::strcmp(code, "name_rejected")) {
    copy_text(model->np_name_message, "That name can't be used. Please pick another one.");
    // np_connect_and_list sends non-empty names only, so emptying this one keeps the rejected name
    // from being sent again.
    model->np_player_name[0] = '\0';
    model->np_name_dialog_open = true;
  } else if (!std::strcmp(code, "lobby_name_rejected")) {
    copy_text(model->np_lobby_name_message, "That lobby name can't be used. Please rename the lobby.");
    model->np_host_dialog_open = true;
  } else if (!std::strcmp(code, "cooldown")) {
    const char *why = np->matchmaking_status ? np->matchmaking_status(np->user) : nullptr;
    std::snprintf(model->np_status, sizeof model->np_status, "Matchmaking: %s",
                  why && why[0] ? why : "Cooldown For Declining");
  } else {
    const ErrorText *known = nullptr;
    for (const ErrorText &e : kErrorTexts)
      if (!std::strcmp(code, e.code)) known = &e;
    if (known)
      copy_text(model->np_status, known->text);
    else
      std::snprintf(model->np_status, sizeof model->np_status, "Lobby error: %s", code);
  }
  // Cleared last, once the code is copied and the matchmaking reason read. An error left in place
  // would be handled again on the next call and reopen its dialog.
  if (np->clear_error) np->clear_error(np->user);
}

// ---- Host addresses ---------------------------------------------------------

namespace {

// Compares the exact text with the entries kept so far, so one address offered twice appears once,
// under its first label.
bool listed(const LauncherModel *m, const char *address) {
  for (int i = 0; i < m->np_host_address_count; ++i)
    if (!std::strcmp(m->np_host_addresses[i].address, address)) return true;
  return false;
}

}  // namespace

void np_refresh_host_ip(LauncherModel *model) {
  const ZazuroLauncherCNetplayCallbacks *np = np_table(model);
  if (!np) return;
  LauncherModel &m = *model;
  m.np_host_address_count = 0;
  std::memset(m.np_host_addresses, 0, sizeof m.np_host_addresses);
  if (np->get_host_address) {
    for (int i = 0; i < 8; ++i) {
      NetplayHostAddress a{};
      // Unlike the member walk, the first failure ends the list. With at most eight rounds and one
      // entry per round, the count cannot pass 8.
      if (!np->get_host_address(np->user, i, &a)) break;
      np_seal(a);
      if (!a.address[0] || listed(&m, a.address)) continue;
      m.np_host_addresses[m.np_host_address_count++] = a;
    }
  }
  if (m.np_host_address_count == 0 && np->local_ip) {
    char address[64] = {};
    if (np->local_ip(np->user, address, sizeof address)) {
      address[sizeof address - 1] = '\0';
      if (address[0]) {
        NetplayHostAddress &a = m.np_host_addresses[m.np_host_address_count++];
        copy_text(a.address, address);
        copy_text(a.label, "Local network");
      }
    }
  }
  if (m.np_host_address_count == 0) {
    // The preferred address is left alone here, so the player's choice applies again once an
    // address can be found.
    copy_text(m.np_host_address, "Unavailable");
    return;
  }
  // The preference comes first, then the address shown last, then entry 0. The pointer refers to
  // one of the two buffers overwritten below, so the search settles on an index before either copy
  // is made.
  const char *wanted = m.np_preferred_host_address[0] ? m.np_preferred_host_address : m.np_host_address;
  int pick = 0;
  for (int i = 0; i < m.np_host_address_count; ++i)
    if (!std::strcmp(m.np_host_addresses[i].address, wanted)) {
      pick = i;
      break;
    }
  copy_text(m.np_host_address, m.np_host_addresses[pick].address);
  // A fallback becomes the new preference: if the wanted address is gone, the first entry replaces
  // it from now on.
  copy_text(m.np_preferred_host_address, m.np_host_addresses[pick].address);
}

// ---- Launch, join, connect ----------------------------------------------------

void np_try_launch(LauncherModel *model) {
  const ZazuroLauncherCNetplayCallbacks *np = np_table(model);
  if (!np || !np->get_launch) return;
  NetplayLaunchInfo info{};
  // No valid launch yet is not an error: nothing changes and no message appears, so the call can
  // be repeated.
  if (!np->get_launch(np->user, &info) || !info.valid) return;
  const ZazuroLauncherCModProvider *mods = model->mod_provider;
  // The mods go first, because a failure must return before the launch info is stored, the service
  // is told or the result is set. A provider without this slot counts as having nothing to apply.
  if (mods && mods->apply_mods_for_rom && !mods->apply_mods_for_rom(mods->user, model->rom_path)) {
    const char *err = mods->error ? mods->error(mods->user) : nullptr;
    const bool said = err && err[0];
    copy_text(model->mod_status, said ? err : "The mod operation failed.");
    // The prefix "Cannot start: " takes 14 characters, so 16 extra bytes hold it together with a
    // full mod_status.
    char line[sizeof model->mod_status + 16];
    std::snprintf(line, sizeof line, "Cannot start: %s",
                  said ? model->mod_status : "this lobby's mods could not be applied on this machine.");
    copy_text(model->np_status, line);
    return;
  }
  model->settings.netplay_launch = info;
  if (np->launch_started) np->launch_started(np->user);
  model->result = kResultLaunch;
}

void np_join_selected(LauncherModel *model) {
  const ZazuroLauncherCNetplayCallbacks *np = np_table(model);
  if (!np) return;
  LauncherModel &m = *model;
  if (m.np_selected_lobby < 0) {
    status(&m, "Select a lobby from the server list.");
    return;
  }
  NetplayLobbyInfo lobby{};
  // The selection is an index into the service's list, which may have changed since the click, so
  // the entry is read anew and may be gone.
  if (!np->get_lobby || !np->get_lobby(np->user, m.np_selected_lobby, &lobby)) {
    status(&m, "Selected lobby is no longer available.");
    return;
  }
  np_seal(lobby);
  // A locked lobby is not joined here: the prompt opens with an empty password, and no UDP port is
  // prepared.
  if (lobby.locked) {
    m.np_password[0] = '\0';
    m.np_password_prompt = true;
    return;
  }
  if (!np->join_lobby) return;
  char bind[32];
  if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
    status(&m, "No free UDP port near 7778. Try again.");
    return;
  }
  const int r = np->join_lobby(np->user, &lobby, "", bind);
  // This code has its own message and must be tested before the general failure, which would
  // otherwise catch it.
  if (r == -3) {
    status(&m, "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
    return;
  }
  if (r != 0) {
    status(&m, "Could not join lobby.");
    return;
  }
  // Set only after a successful join, so a failed one leaves the room state alone. The prefix
  // "lan:" is 4 characters long, hence the + 4 for the bare address.
  m.np_in_lan_lobby = starts_with(lobby.endpoint, "lan:");
  copy_text(m.np_room_address, m.np_in_lan_lobby ? lobby.endpoint + 4 : "");
  // np_seat_count uses this value until the service reports a capacity: a listing with 0 seats and
  // a four-player profile gives 4.
  m.np_lobby_seats = lobby.seats >= 2 ? lobby.seats : held_players(profile_players(&m));
}

void np_connect_and_list(LauncherModel *model) {
  const ZazuroLauncherCNetplayCallbacks *np = np_table(model);
  if (!np) return;
  if (model->np_player_name[0] && np->set_player_name) np->set_player_name(np->user, model->np_player_name);
  // Read before connect is called, so the "Connecting" status appears even if the connection is up
  // at once. An attempt under way is not started a second time, while the list is requested in
  // every case.
  const bool connected = np->is_connected && np->is_connected(np->user);
  const bool connecting = np->is_connecting && np->is_connecting(np->user);
  if (!connected && !connecting && np->connect) np->connect(np->user);
  if (np->refresh_lobbies) np->refresh_lobbies(np->user);
  model->np_connect_on_open = true;
  if (!connected) status(model, "Connecting to lobby server\xE2\x80\xA6");
}

// ---- Match start ------------------------------------------------------------

void np_start_match(LauncherModel *model) {
  const ZazuroLauncherCNetplayCallbacks *np = np_table(model);
  if (!np) return;
  LauncherModel &m = *model;
  if (np->set_rollback_enabled) np->set_rollback_enabled(np->user, m.np_rollback ? 1 : 0);

  // The slowest other member decides. The local player is left out, and with nobody else the
  // latency stays 0, which gives a delay of 3 with rollback and 4 without.
  int latency = 0;
  const int members = np->get_member && np->member_count ? np->member_count(np->user) : 0;
  for (int i = 0; i < members; ++i) {
    NetplayMember member{};
    if (!np->get_member(np->user, i, &member)) continue;
    np_seal(member);
    if (!member.is_local) latency = std::max(latency, member.latency_ms);
  }

  // A delay set by hand is neither replaced nor sent here.
  if (!m.np_manual_delay && np->set_input_delay) {
    m.np_input_delay = np_auto_input_delay(m.np_rollback, latency);
    np->set_input_delay(np->user, m.np_input_delay);
  }
  // Follows the delay step because it builds on np_input_delay, whether automatic or manual. With
  // rollback and a worst latency of 90 ms the delay is 6 and the prediction 10.
  if (m.np_rollback && !m.np_manual_prediction && np->set_input_prediction) {
    m.np_prediction = np_auto_prediction(m.np_input_delay);
    np->set_input_prediction(np->user, m.np_prediction);
  }
  if (np->set_mods_ready) {
    // A table that cannot count missing mods is taken as having none, so the player is reported
    // ready.
    const bool ready = !np->missing_mod_count || np->missing_mod_count(np->user) == 0;
    np->set_mods_ready(np->user, ready ? 1 : 0);
  }
  if (!np->start_match || np->start_match(np->user, &m.settings) != 0) {
    status(&m, "Could not start lobby (need at least two players, or server rejected start).");
    return;
  }
  // Emptied before the launch attempt, so that a "Cannot start" message from np_try_launch stays
  // visible.
  m.np_status[0] = '\0';
  if (np->launch_ready && np->launch_ready(np->user))
    np_try_launch(&m);
  else
    status(&m, "Starting match\xE2\x80\xA6");
}
