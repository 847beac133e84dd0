// A netplay service table over plain fields, for the shared netplay
// routines' tests: every slot is a C thunk into this object, every call is
// recorded, and each answer can be set, so a failure is injected by the
// answer itself (a refusing code, a fetch that fails, a missing slot nulled
// in the test's own copy of the table).
#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

#include "launcher/zazuro_launcher_netplay.h"

class FakeNetplay {
 public:
  // The table over this object with every function slot filled; the
  // `unused_*` positions stay null.
  ZazuroLauncherCNetplayCallbacks table();

  // Queries and int-result operations answer ints[slot name] (0 when
  // unset: false, none, or success).
  std::map<std::string, int> ints;
  // Text results answer texts[slot name]; an absent name answers null.
  // `clear_error` erases "last_error", as a service does.
  std::map<std::string, std::string> texts;
  // Fetches answer from these; an index past the end, or a slot name in
  // `failing`, fails.
  std::vector<NetplayMember> members;
  std::vector<NetplayChatLine> lobby_chat, server_chat;
  std::vector<NetplayHostAddress> host_addresses;
  std::vector<NetplayLobbyInfo> lobbies;
  std::vector<NetplayLobbyMod> lobby_mods;
  std::vector<NetplayOnlinePlayer> online_players;
  std::vector<NetplayQueueInfo> queues;
  NetplayLaunchInfo launch{};
  NetplayMatchOffer match_offer{};
  std::string local_ip, public_ip, transfer_error;  // empty: the fetch fails
  std::string swap_name;
  int swap_slot = -1;
  std::set<std::string> failing;

  // Every call, as "name" or "name arg arg".
  std::vector<std::string> calls;
  int count(const std::string &name) const;  // calls whose name is `name`
  // The arguments of the last call of `name` ("" when none).
  std::string last_args(const std::string &name) const;

  // For the thunks.
  int ask(const char *name, const std::string &args = "");
  void log(const char *name, const std::string &args = "");
  const char *text(const char *name);
  template <class T>
  int fetch(const char *name, const std::vector<T> &rows, int index, T *out) {
    log(name, std::to_string(index));
    if (failing.count(name) || index < 0 || size_t(index) >= rows.size() || !out) return 0;
    *out = rows[size_t(index)];
    return 1;
  }
};

// Record builders for the tests.
NetplayMember np_member(int slot, const char *name, int latency_ms = -1);
NetplayChatLine np_chat_line(int sequence, const char *sender, const char *text);
NetplayHostAddress np_host_address(const char *address, const char *label = "");
NetplayLobbyInfo np_lobby(const char *endpoint, int seats, bool locked = false);
