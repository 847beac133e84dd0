// Processor time of one lobby-list frame (view 3) on a busy lobby server:
// 1,000 lobbies, 40 players online and a server chat, served by the tests'
// fake netplay table and drawn through draw_ui in a headless Dear ImGui
// context at 1100x880 (no GL). The median of several batches counts.
//   bench_netplay_lobby_list [batches]
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bench_imgui.h"
#include "launcher/model/launcher_model.h"
#include "launcher/theme/launcher_theme.h"
#include "launcher/window/ui/launcher_imgui.h"
#include "tests/launcher/netplay/fake_netplay_table.h"

namespace {

constexpr int kW = 1100, kH = 880;
constexpr int kFramesPerBatch = 50;
constexpr double kFloorMs = 4.0;
constexpr int kLobbies = 1000, kPlayers = 40, kChatLines = 30;

void fill(FakeNetplay &f) {
  for (int i = 0; i < kLobbies; i++) {
    NetplayLobbyInfo l = np_lobby("relay:lobby", 2 + i % 3, i % 7 == 0);
    std::snprintf(l.name, sizeof l.name, "Lobby number %d of the evening", i);
    std::snprintf(l.country, sizeof l.country, "%s", i % 2 ? "se" : "jp");
    l.players = 1 + i % 2;
    l.latency_ms = i % 5 == 0 ? -1 : 20 + i % 180;
    l.link_kind = i % 11 == 0 ? 1 : 0;
    l.spectators_allowed = i % 3 == 0;
    l.spectator_places = 4;
    l.spectators_present = i % 4;
    f.lobbies.push_back(l);
  }
  for (int i = 0; i < kPlayers; i++) {
    NetplayOnlinePlayer p{};
    std::snprintf(p.name, sizeof p.name, "Player %d", i);
    std::snprintf(p.account_id, sizeof p.account_id, "acct-%d", i);
    std::snprintf(p.where, sizeof p.where, "Lobby number %d of the evening", i);
    p.in_lobby = i % 2;
    p.hosting = i % 4 == 0;
    p.is_local = i == 0;
    f.online_players.push_back(p);
  }
  for (int i = 0; i < kChatLines; i++) f.server_chat.push_back(np_chat_line(i + 1, "Someone", "anyone up for a match?"));
  f.ints["lobby_count"] = kLobbies;
  f.ints["online_player_count"] = kPlayers;
  f.ints["server_chat_count"] = kChatLines;
  f.ints["is_connected"] = 1;
}

int frame(LauncherModel *m, FakeNetplay &f) {
  f.calls.clear();  // the fake records every call; only this frame's are kept
  return bench_imgui_frame([m] { draw_ui(m, launcher_theme_default(), kW, kH); });
}

}  // namespace

int main(int argc, char **argv) {
  const int batches = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  if (!bench_imgui_begin(kW, kH)) {
    std::fprintf(stderr, "bench_netplay_lobby_list: the font atlas did not build\n");
    ImGui::DestroyContext();
    return 1;
  }
  FakeNetplay fake;
  fill(fake);
  const ZazuroLauncherCNetplayCallbacks table = fake.table();
  std::unique_ptr<LauncherModel> m(new LauncherModel);
  launcher_model_init(m.get(), nullptr, nullptr, nullptr);
  m->netplay_usable = true;
  m->netplay = &table;
  m->np_mode = 2;
  std::snprintf(m->np_player_name, sizeof m->np_player_name, "Bench");
  launcher_model_set_view(m.get(), kViewNetplay);

  bool ok = true;
  for (int i = 0; i < 10; i++) frame(m.get(), fake);
  const BenchFigure f = bench_batches(batches, kFramesPerBatch, [&] { ok &= frame(m.get(), fake) > 0; });
  // The list was there: its rows were fetched in the last frame.
  const int vertices = frame(m.get(), fake), rows = fake.count("get_lobby");
  ok &= m->view == kViewNetplay && rows > 0;
  std::printf("launcher lobby list, no GL (%d lobbies, %d rows in sight, %d vertices, %d players online, %dx%d)  "
              "%.3f ms median  (min %.3f, max %.3f, %d x %d frames)%s  floor at most %.1f ms: %s\n",
              kLobbies, rows, vertices, kPlayers, kW, kH, f.median, f.lo, f.hi, batches, kFramesPerBatch,
              ok ? "" : "  LIST NOT DRAWN", kFloorMs, f.median <= kFloorMs ? "met" : "MISSED");
  ImGui::DestroyContext();
  return ok ? 0 : 1;
}
