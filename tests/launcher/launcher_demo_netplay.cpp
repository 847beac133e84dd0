// The demo's netplay switch (the netplay pages' window tests).
// LNG_DEMO_NETPLAY=list offers the fake service table connected to a lobby
// server with three lobbies (a locked and an open link lobby, a plain LAN
// one), a local and a public address and the player name "Bea", so the lobby list
// and the host dialog can be reached. LNG_DEMO_NETPLAY=room is the same
// table already in a lobby as the guest Bea: the host Ada in P1, Bea in P2,
// Cyd watching from S1, and a host mod list of two where "Widescreen" is
// not installed here and can be downloaded; leaving it ends the stay. Any other value (or none) leaves netplay off, as the
// program ships.
#include "tests/launcher/launcher_demo_netplay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/launcher/netplay/fake_netplay_table.h"

namespace {

FakeNetplay g_fake;
ZazuroLauncherCNetplayCallbacks g_table{};

template <size_t N>
void put(char (&dst)[N], const char *text) {
  std::snprintf(dst, N, "%s", text);
}

NetplayLobbyInfo lobby(const char *endpoint, const char *name, int link_kind, bool locked, int players) {
  NetplayLobbyInfo l = np_lobby(endpoint, 2, locked);
  put(l.name, name);
  l.link_kind = link_kind;
  l.players = players;
  l.latency_ms = link_kind ? 48 : -1;
  put(l.country, "SE");
  return l;
}

NetplayLobbyMod lobby_mod(const char *name, const char *tag, bool installed) {
  NetplayLobbyMod r{};
  put(r.name, name);
  put(r.tag, tag);
  r.installed = installed ? 1 : 0;
  return r;
}

void fill_list() {
  g_fake.ints["is_connected"] = 1;
  g_fake.texts["lobby_server_url"] = "wss://lobby.example";
  g_fake.texts["local_player_name"] = "Bea";
  g_fake.local_ip = "192.168.1.20";
  g_fake.public_ip = "203.0.113.7";
  g_fake.lobbies = {lobby("relay:1", "Evening Duel", 1, true, 1), lobby("relay:2", "Open Link", 1, false, 1),
                    lobby("lan:192.168.1.30:7777", "Basement LAN", 0, false, 2)};
  g_fake.ints["lobby_count"] = int(g_fake.lobbies.size());
}

// Leaving the room leaves it for the fake service too, as a real one would,
// so "Leave Lobby" lands on the lobby list instead of the room opening again.
void (*s_fake_leave)(void *) = nullptr;
void leave_room(void *user) {
  if (s_fake_leave) s_fake_leave(user);
  g_fake.ints["in_lobby"] = 0;
}

void fill_room() {
  g_fake.ints["in_lobby"] = 1;
  g_fake.ints["seat_capacity"] = 4;
  g_fake.ints["spectators_enabled"] = 1;
  g_fake.ints["spectator_capacity"] = 2;
  g_fake.ints["first_spectator_slot"] = 8;
  NetplayMember ada = np_member(0, "Ada", 31), bea = np_member(1, "Bea", 12), cyd = np_member(8, "Cyd", 77);
  ada.is_host = 1;
  bea.is_local = 1;
  cyd.spectating = 1;
  g_fake.members = {ada, bea, cyd};
  g_fake.ints["member_count"] = 3;
  g_fake.lobby_mods = {lobby_mod("Turbo", "v1.2", true), lobby_mod("Widescreen", "v2.0", false)};
  g_fake.ints["lobby_mod_count"] = 2;
  g_fake.ints["missing_mod_count"] = 1;
  g_fake.ints["can_download_mods"] = 1;
  g_fake.ints["mod_download_state"] = 100;  // no download running
  g_fake.ints["mod_download_progress"] = -1;
}

}  // namespace

void demo_netplay(ZazuroLauncherCSpec *spec, ZazuroLauncherCSettings *settings) {
  const char *v = std::getenv("LNG_DEMO_NETPLAY");
  const std::string kind = v ? v : "";
  if (kind != "list" && kind != "room") return;
  fill_list();
  if (kind == "room") fill_room();
  g_table = g_fake.table();
  if (kind == "room") {
    s_fake_leave = g_table.leave_lobby;
    g_table.leave_lobby = leave_room;
  }
  spec->netplay_offered = 1;
  spec->netplay = &g_table;
  put(settings->player_name, "Bea");
}
