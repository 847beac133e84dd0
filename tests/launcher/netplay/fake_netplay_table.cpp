/*
 * Builds a netplay callback table for tests, backed by a single FakeNetplay object that each
 * callback receives as its user pointer. Callbacks record their name and arguments as one line in
 * calls and answer from what the test stored beforehand: ints, texts, lists, plain members and the
 * failing set. Answers do not follow from earlier calls, so leaving a lobby does not change
 * in_lobby; the exception is clear_error, which drops the stored last_error. A test sets the
 * answers, hands out the table, runs the code under it and then reads the record through count and
 * last_args.
 */
#include "tests/launcher/netplay/fake_netplay_table.h"

#include <cstdio>
#include <cstring>

namespace {

// The user pointer must be the one table() stored; it is dereferenced without a null check.
FakeNetplay &self(void *user) { return *static_cast<FakeNetplay *>(user); }

// A std::string cannot be built from null, and the marker keeps a null argument distinct from an
// empty one in the record.
std::string str(const char *s) { return s ? s : "(null)"; }

template <size_t N>
void put(char (&dst)[N], const char *text) {
  // Null becomes an empty text, and a text too long for the field is cut and still terminated.
  std::snprintf(dst, N, "%s", text ? text : "");
}

// Shared by the callbacks that write into a caller's buffer. It returns 0 and leaves the buffer
// untouched when the name is in failing, the value is empty or there is no room at all; otherwise
// it returns 1, even if the text had to be cut.
int text_out(FakeNetplay &f, const char *name, const std::string &value, char *out, size_t size) {
  // Logged before any refusal, so failed calls are counted too. The argument recorded is the
  // buffer size, not the text.
  f.log(name, std::to_string(size));
  if (f.failing.count(name) || value.empty() || !out || size == 0) return 0;
  std::snprintf(out, size, "%s", value.c_str());
  return 1;
}

// Thunks by shape: Q query, T text, A action, AI action with an int, OI and
// OS operations with an int or a text that answer ints[name].
namespace thunk {

// #name turns the macro argument into the lookup key, so Q(is_host) defines is_host and answers
// ints["is_host"]. Renaming a callback therefore also renames the key that tests must set.
#define Q(name) \
  int name(void *u) { return self(u).ask(#name); }
// A text that was never set comes back as null, not as an empty string. The pointer refers to the
// stored entry and holds only until that entry is changed or erased.
#define T(name) \
  const char *name(void *u) { return self(u).text(#name); }
#define A(name) \
  void name(void *u) { self(u).log(#name); }
#define AI(name) \
  void name(void *u, int v) { self(u).log(#name, std::to_string(v)); }
// AS is an action with a text and returns nothing.
#define AS(name) \
  void name(void *u, const char *s) { self(u).log(#name, str(s)); }
// The argument is recorded but does not affect the answer: download_mod for index 0 and for index
// 1 both return ints["download_mod"].
#define OI(name) \
  int name(void *u, int v) { return self(u).ask(#name, std::to_string(v)); }
#define OS(name) \
  int name(void *u, const char *s) { return self(u).ask(#name, str(s)); }

T(lobby_server_url)
AS(set_lobby_server_url)
A(connect)
Q(is_connected)
A(poll)
AS(set_player_name)
T(local_player_name)
A(refresh_lobbies)
Q(lobby_count)
int get_lobby(void *u, int i, NetplayLobbyInfo *out) { return self(u).fetch("get_lobby", self(u).lobbies, i, out); }
int local_ip(void *u, char *out, size_t size) { return text_out(self(u), "local_ip", self(u).local_ip, out, size); }
int public_ip(void *u, char *out, size_t size) { return text_out(self(u), "public_ip", self(u).public_ip, out, size); }
// Recorded as name, endpoint, password, LAN flag and seats, for example "host_lobby Room (null)
// (null) 0 4". The settings are ignored, and the endpoint buffer is only read, so it must hold a
// terminated text or be null.
int host_lobby(void *u, const char *name, char *endpoint, const char *password, const ZazuroLauncherCSettings *,
               int lan_only, int seats) {
  return self(u).ask("host_lobby", str(name) + " " + str(endpoint) + " " + str(password) + " " +
                                       std::to_string(lan_only) + " " + std::to_string(seats));
}
// The brackets keep an empty password visible as "[]". A null lobby is recorded as "(null)" in
// place of its endpoint.
int join_lobby(void *u, const NetplayLobbyInfo *lobby, const char *password, const char *bind) {
  return self(u).ask("join_lobby", str(lobby ? lobby->endpoint : nullptr) + " [" + str(password) + "] " + str(bind));
}
A(leave_lobby)
Q(in_lobby)
Q(is_host)
Q(member_count)
int get_member(void *u, int i, NetplayMember *out) { return self(u).fetch("get_member", self(u).members, i, out); }
int move_member(void *u, int slot, int target) {
  return self(u).ask("move_member", std::to_string(slot) + " " + std::to_string(target));
}
AI(set_mods_ready)
int start_match(void *u, const ZazuroLauncherCSettings *) { return self(u).ask("start_match"); }
Q(launch_ready)
A(launch_started)
int get_launch(void *u, NetplayLaunchInfo *out) {
  FakeNetplay &f = self(u);
  f.log("get_launch");
  // Succeeds unless told otherwise, unlike the callbacks built on ask, which return 0 until a test
  // sets them. A test makes it refuse by adding "get_launch" to failing.
  if (f.failing.count("get_launch") || !out) return 0;
  *out = f.launch;
  return 1;
}
int get_host_address(void *u, int i, NetplayHostAddress *out) {
  return self(u).fetch("get_host_address", self(u).host_addresses, i, out);
}
AI(kick_member)
T(last_error)
void clear_error(void *u) {
  // After this, last_error answers null until a test stores a new text.
  self(u).log("clear_error");
  self(u).texts.erase("last_error");
}
Q(input_delay)
AI(set_input_delay)
Q(unused_query_34)
Q(seat_capacity)
Q(unused_query_37)
Q(rollback_enabled)
AI(set_rollback_enabled)
Q(input_prediction)
AI(set_input_prediction)
Q(multitap_analog)
AI(set_multitap_analog)
Q(is_connecting)
A(cancel_mod_download)
Q(mod_download_progress)
int mod_transfer_error(void *u, char *out, size_t size) {
  return text_out(self(u), "mod_transfer_error", self(u).transfer_error, out, size);
}
Q(link_lobby_offered)
Q(lobby_kind)
AI(set_lobby_kind)
A(lobby_mods_changed)
Q(lobby_mod_count)
int get_lobby_mod(void *u, int i, NetplayLobbyMod *out) {
  return self(u).fetch("get_lobby_mod", self(u).lobby_mods, i, out);
}
Q(missing_mod_count)
Q(download_all_mods)
Q(can_download_mods)
OI(download_mod)
OI(mod_download_state)
OI(request_seat)
OI(request_swap)
int incoming_swap(void *u, char *name, size_t size, int *their_slot) {
  FakeNetplay &f = self(u);
  // The answer comes from ints["incoming_swap"]. The name and slot are written only when it is
  // nonzero, and each only if the caller passed a place for it.
  const int asked = f.ask("incoming_swap");
  if (asked && name && size) std::snprintf(name, size, "%s", f.swap_name.c_str());
  if (asked && their_slot) *their_slot = f.swap_slot;
  return asked;
}
AI(answer_swap)
Q(swap_result)
A(clear_swap_result)
Q(spectators_allowed)
AI(set_spectators_allowed)
Q(spectators_enabled)
Q(spectator_capacity)
OI(first_spectator_slot)
void offer_memory_card(void *u, int has_card, int offer) {
  self(u).log("offer_memory_card", std::to_string(has_card) + " " + std::to_string(offer));
}
Q(guest_memory_cards_allowed)
AI(set_guest_memory_cards)
OS(lobby_chat_send)
Q(lobby_chat_count)
int lobby_chat_line(void *u, int i, NetplayChatLine *out) {
  return self(u).fetch("lobby_chat_line", self(u).lobby_chat, i, out);
}
Q(host_may_spectate)
Q(online_player_count)
int get_online_player(void *u, int i, NetplayOnlinePlayer *out) {
  return self(u).fetch("get_online_player", self(u).online_players, i, out);
}
OS(server_chat_send)
Q(server_chat_count)
int server_chat_line(void *u, int i, NetplayChatLine *out) {
  return self(u).fetch("server_chat_line", self(u).server_chat, i, out);
}
OS(name_rejected)
Q(sign_in_offered)
Q(begin_sign_in)
Q(sign_in_state)
T(account_name)
T(account_handle)
T(sign_in_error)
A(sign_out)
OS(set_account_name)
int report_messages(void *u, const char *const *ids, int count, const char *reason, const char *note) {
  // Only the first id and the count are recorded, and ids[0] is read only when the count is
  // positive. Ids a and b with reason spam and no note give "report_messages a 2 spam (null)".
  return self(u).ask("report_messages", str(ids && count > 0 ? ids[0] : nullptr) + " " + std::to_string(count) +
                                            " " + str(reason) + " " + str(note));
}
AS(sync_blocked_list)
AI(set_presence)
Q(automatch_available)
Q(queue_count)
int get_queue(void *u, int i, NetplayQueueInfo *out) { return self(u).fetch("get_queue", self(u).queues, i, out); }
// Of the whole queue record only its id is kept in the log.
int join_queue(void *u, const NetplayQueueInfo *q) { return self(u).ask("join_queue", str(q ? q->id : nullptr)); }
A(leave_queue)
Q(automatch_state)
Q(queue_seconds)
Q(queue_waiting)
int get_match_offer(void *u, NetplayMatchOffer *out) {
  FakeNetplay &f = self(u);
  f.log("get_match_offer");
  // Like get_launch, this hands out the stored record by default and refuses only through failing
  // or a null output.
  if (f.failing.count("get_match_offer") || !out) return 0;
  *out = f.match_offer;
  return 1;
}
AI(answer_match)
T(matchmaking_status)

}  // namespace thunk

#undef Q
#undef T
#undef A
#undef AI
#undef AS
#undef OI
#undef OS

}  // namespace

ZazuroLauncherCNetplayCallbacks FakeNetplay::table() {
  // Value initialization leaves a slot without a SLOT line below null, so a new callback needs
  // both a thunk and its line here.
  ZazuroLauncherCNetplayCallbacks t{};
  // The table points back at this object, so the object must outlive each copy of the table and
  // stay at its address.
  t.user = this;
// Ties a field to the thunk of the same name; a thunk whose signature does not fit the field fails
// to compile.
#define SLOT(name) t.name = thunk::name
  SLOT(lobby_server_url);
  SLOT(set_lobby_server_url);
  SLOT(connect);
  SLOT(is_connected);
  SLOT(poll);
  SLOT(set_player_name);
  SLOT(local_player_name);
  SLOT(refresh_lobbies);
  SLOT(lobby_count);
  SLOT(get_lobby);
  SLOT(local_ip);
  SLOT(public_ip);
  SLOT(host_lobby);
  SLOT(join_lobby);
  SLOT(leave_lobby);
  SLOT(in_lobby);
  SLOT(is_host);
  SLOT(member_count);
  SLOT(get_member);
  SLOT(move_member);
  SLOT(set_mods_ready);
  SLOT(start_match);
  SLOT(launch_ready);
  SLOT(launch_started);
  SLOT(get_launch);
  SLOT(get_host_address);
  SLOT(kick_member);
  SLOT(last_error);
  SLOT(clear_error);
  SLOT(input_delay);
  SLOT(set_input_delay);
  SLOT(unused_query_34);
  SLOT(seat_capacity);
  SLOT(unused_query_37);
  SLOT(rollback_enabled);
  SLOT(set_rollback_enabled);
  SLOT(input_prediction);
  SLOT(set_input_prediction);
  SLOT(multitap_analog);
  SLOT(set_multitap_analog);
  SLOT(is_connecting);
  SLOT(cancel_mod_download);
  SLOT(mod_download_progress);
  SLOT(mod_transfer_error);
  SLOT(link_lobby_offered);
  SLOT(lobby_kind);
  SLOT(set_lobby_kind);
  SLOT(lobby_mods_changed);
  SLOT(lobby_mod_count);
  SLOT(get_lobby_mod);
  SLOT(missing_mod_count);
  SLOT(download_all_mods);
  SLOT(can_download_mods);
  SLOT(download_mod);
  SLOT(mod_download_state);
  SLOT(request_seat);
  SLOT(request_swap);
  SLOT(incoming_swap);
  SLOT(answer_swap);
  SLOT(swap_result);
  SLOT(clear_swap_result);
  SLOT(spectators_allowed);
  SLOT(set_spectators_allowed);
  SLOT(spectators_enabled);
  SLOT(spectator_capacity);
  SLOT(first_spectator_slot);
  SLOT(offer_memory_card);
  SLOT(guest_memory_cards_allowed);
  SLOT(set_guest_memory_cards);
  SLOT(lobby_chat_send);
  SLOT(lobby_chat_count);
  SLOT(lobby_chat_line);
  SLOT(host_may_spectate);
  SLOT(online_player_count);
  SLOT(get_online_player);
  SLOT(server_chat_send);
  SLOT(server_chat_count);
  SLOT(server_chat_line);
  SLOT(name_rejected);
  SLOT(sign_in_offered);
  SLOT(begin_sign_in);
  SLOT(sign_in_state);
  SLOT(account_name);
  SLOT(account_handle);
  SLOT(sign_in_error);
  SLOT(sign_out);
  SLOT(set_account_name);
  SLOT(report_messages);
  SLOT(sync_blocked_list);
  SLOT(set_presence);
  SLOT(automatch_available);
  SLOT(queue_count);
  SLOT(get_queue);
  SLOT(join_queue);
  SLOT(leave_queue);
  SLOT(automatch_state);
  SLOT(queue_seconds);
  SLOT(queue_waiting);
  SLOT(get_match_offer);
  SLOT(answer_match);
  SLOT(matchmaking_status);
#undef SLOT
  return t;
}

int FakeNetplay::ask(const char *name, const std::string &args) {
  // Recorded first, so a query without a stored answer still shows up in calls.
  log(name, args);
  // find is used rather than operator[], so asking does not add keys to the test's map; a missing
  // key answers 0.
  const auto it = ints.find(name);
  return it == ints.end() ? 0 : it->second;
}

void FakeNetplay::log(const char *name, const std::string &args) {
  // Empty arguments add no trailing space, so set_player_name with an empty text is recorded as
  // the bare name.
  calls.push_back(args.empty() ? std::string(name) : std::string(name) + " " + args);
}

const char *FakeNetplay::text(const char *name) {
  log(name);
  const auto it = texts.find(name);
  return it == texts.end() ? nullptr : it->second.c_str();
}

// Counts calls with and without arguments. The space after the name keeps longer names apart:
// "get_lobby" does not count "get_lobby_mod 0".
int FakeNetplay::count(const std::string &name) const {
  int n = 0;
  for (const std::string &c : calls)
    if (c == name || c.rfind(name + " ", 0) == 0) ++n;
  return n;
}

// Searches from the newest call back and returns what follows the name, so "move_member 2 0" gives
// "2 0". Calls recorded without arguments are passed over, and the result is empty when none
// matches.
std::string FakeNetplay::last_args(const std::string &name) const {
  for (auto it = calls.rbegin(); it != calls.rend(); ++it)
    if (it->rfind(name + " ", 0) == 0) return it->substr(name.size() + 1);
  return "";
}

NetplayMember np_member(int slot, const char *name, int latency_ms) {
  NetplayMember m{};
  m.slot = slot;
  put(m.name, name);
  m.latency_ms = latency_ms;
  // Members count as having all mods by default; a test about missing mods has to clear this.
  // Fields not set here are zero.
  m.has_all_mods = 1;
  return m;
}

NetplayChatLine np_chat_line(int sequence, const char *sender, const char *text) {
  NetplayChatLine l{};
  // The caller chooses the number, so a test decides whether lines follow on, repeat or leave
  // gaps.
  l.sequence = sequence;
  put(l.sender, sender);
  put(l.text, text);
  return l;
}

NetplayHostAddress np_host_address(const char *address, const char *label) {
  NetplayHostAddress a{};
  put(a.address, address);
  put(a.label, label);
  return a;
}

// Only the endpoint, seats and lock are filled in; a test that needs another field, such as a
// name, sets it on the result.
NetplayLobbyInfo np_lobby(const char *endpoint, int seats, bool locked) {
  NetplayLobbyInfo l{};
  put(l.endpoint, endpoint);
  l.seats = seats;
  l.locked = locked ? 1 : 0;
  return l;
}
