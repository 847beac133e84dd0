// The shared netplay routines driven through the fake service table: the
// guard without a table, the lobby snapshot, match start, error intake,
// host addresses, joining, connecting, launching, and what the model takes
// from the table when it is built.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/profile/launcher_profile.h"
#include "launcher/window/ui/netplay_shared.h"
#include "tests/launcher/netplay/fake_netplay_table.h"
#include "tests/launcher/netplay/netplay_frame_fixture.h"

namespace {

// The three escaped bytes are one ellipsis character in UTF-8. Status texts are compared byte for
// byte, so three plain dots would not match.
const char kConnecting[] = "Connecting to lobby server\xE2\x80\xA6";

// ---- No table ---------------------------------------------------------------

TEST_F(NetplayModelTest, WithoutAUsableTableEveryRoutineLeavesAllAlone) {
  // Answers that would make every routine act if it were allowed to.
  fake_.texts["last_error"] = "need_players";
  fake_.host_addresses = {np_host_address("10.0.0.2")};
  fake_.lobbies = {np_lobby("lan:10.0.0.2:7777", 4)};
  fake_.members = {np_member(0, "Ada", 40)};
  fake_.launch.valid = 1;
  fake_.ints["launch_ready"] = 1;
  fake_.ints["seat_capacity"] = 4;
  model_->np_selected_lobby = 0;
  std::snprintf(model_->np_player_name, sizeof model_->np_player_name, "Ada");
  const struct {
    const char *name;
    std::function<void(LauncherModel *)> run;
  } routines[] = {
      {"snapshot",
       [this](LauncherModel *m) {
         // The record starts as 0x5A bytes, so a snapshot that merely returned early would be
         // noticed. Even when the guard stops it, the routine has to hand back a zeroed record,
         // because the caller reads it either way.
         LobbySnapshot s;
         std::memset(&s, 0x5A, sizeof s);
         np_lobby_snapshot(m, &table_, &s);
         const LobbySnapshot zero{};
         EXPECT_EQ(std::memcmp(&s, &zero, sizeof s), 0);
       }},
      {"error intake", [this](LauncherModel *m) { np_ingest_last_error(m, &table_); }},
      {"host addresses", [](LauncherModel *m) { np_refresh_host_ip(m); }},
      {"launch", [](LauncherModel *m) { np_try_launch(m); }},
      {"join", [](LauncherModel *m) { np_join_selected(m); }},
      {"connect", [](LauncherModel *m) { np_connect_and_list(m); }},
      {"match start", [](LauncherModel *m) { np_start_match(m); }},
  };
  // Netplay needs both the usable flag and the table pointer, so each state supplies just one of
  // them. The snapshot and the error intake still receive a working table as an argument here,
  // which means the model's own fields have to stop them.
  const struct {
    const char *name;
    bool usable, table;
  } states[] = {{"enabled without a table", true, false}, {"a table but not enabled", false, true}};
  for (const auto &st : states)
    for (const auto &r : routines) {
      model_->netplay_usable = st.usable;
      model_->netplay = st.table ? &table_ : nullptr;
      // The whole model is compared as raw bytes, so a write to a field this test does not name is
      // caught as well. The copy is taken after the two guard fields are set, otherwise they would
      // show up as changes themselves.
      std::vector<unsigned char> before(sizeof(LauncherModel));
      std::memcpy(before.data(), model_.get(), before.size());
      fake_.calls.clear();
      r.run(model_.get());
      EXPECT_EQ(std::memcmp(before.data(), model_.get(), before.size()), 0) << st.name << ": " << r.name;
      // The streamed text is evaluated only when the expectation fails, which is exactly when the
      // call list has a first entry to show.
      EXPECT_TRUE(fake_.calls.empty()) << st.name << ": " << r.name << " called " << fake_.calls.front();
    }
}

// ---- Snapshot ---------------------------------------------------------------

TEST_F(NetplayModelTest, SnapshotSeatCountFallsBackToRememberedThenProfile) {
  // The model keeps a pointer to the profile and belongs to the fixture, so it outlives the test
  // body. A static copy stays valid that long, and changing its player count leaves the shared
  // "snes" profile as it was.
  static LauncherSystemProfile profile;
  profile = *launcher_profile_by_id("snes");
  model_->profile = &profile;
  // Only a capacity taken from the service is written back to the model: 5 replaces the remembered
  // 3. The fallbacks leave the remembered count as it was, so a seat count derived from the
  // profile never turns into a remembered one.
  const struct {
    const char *name;
    bool slot;
    int capacity, remembered, players, seats, remembered_after;
  } cases[] = {
      {"the service's capacity is taken and remembered", true, 5, 3, 4, 5, 5},
      {"capacity 1 falls to the remembered count", true, 1, 3, 4, 3, 3},
      {"capacity 0 and nothing remembered: the profile", true, 0, 0, 4, 4, 0},
      {"a 1-player profile gives 2 seats", true, 1, 0, 1, 2, 0},
      {"a 12-player profile gives 8 seats", true, 1, 0, 12, 8, 0},
      {"no slot: the remembered count", false, 6, 3, 4, 3, 3},
  };
  for (const auto &c : cases) {
    // The table is built anew for each case, because a slot set to null in one case would
    // otherwise still be missing in the next.
    table_ = fake_.table();
    // An absent slot is different from a slot answering 0: the fake still holds a capacity of 6
    // here, and the expected 3 shows that it was not used.
    if (!c.slot) table_.seat_capacity = nullptr;
    fake_.ints["seat_capacity"] = c.capacity;
    model_->np_lobby_seats = c.remembered;
    profile.max_players = c.players;
    LobbySnapshot s;
    np_lobby_snapshot(m(), &table_, &s);
    EXPECT_EQ(s.seat_count, c.seats) << c.name;
    EXPECT_EQ(model_->np_lobby_seats, c.remembered_after) << c.name;
  }
}

// The slot is the member's number in the lobby, not the place in the spectator table. The place is
// the slot less the first spectator slot, so with a first slot of 8, slot 11 is place 3.
NetplayMember spectator(int slot, const char *name) {
  NetplayMember m = np_member(slot, name);
  m.spectating = 1;
  return m;
}

TEST_F(NetplayModelTest, SnapshotPlacesMembersInSeatsAndSpectatorPlaces) {
  fake_.ints["seat_capacity"] = 4;
  fake_.ints["is_host"] = 1;
  fake_.ints["spectators_enabled"] = 1;
  fake_.ints["spectator_capacity"] = 9;
  fake_.ints["first_spectator_slot"] = 8;
  NetplayMember host = np_member(0, "Hana");
  host.is_host = 1;
  host.has_all_mods = 0;  // the host's own mods never count as missing
  NetplayMember ivo = np_member(1, "Ivo"), jun = np_member(3, "Jun"), far = np_member(5, "Far");
  ivo.has_all_mods = jun.has_all_mods = far.has_all_mods = 0;
  // Whether a member is a player or a spectator is decided by the spectating flag and not by the
  // slot number. Ghost has slot 8 without the flag and lands nowhere, and Ned has the flag with
  // slot 7, which would be place -1, and does not fall back to seat 7.
  fake_.members = {host,
                   ivo,
                   np_member(2, ""),  // an open seat
                   jun,
                   far,                     // beyond the 4 seats
                   np_member(8, "Ghost"),   // slot 8 outside the spectator table
                   spectator(8, "Kai"),     // place 0
                   spectator(11, "Lee"),    // place 3, the last of 4
                   spectator(12, "Moe"),    // place 4: beyond the capacity
                   spectator(7, "Ned")};    // before the first spectator slot
  fake_.ints["member_count"] = int(fake_.members.size());
  LobbySnapshot s;
  np_lobby_snapshot(m(), &table_, &s);
  EXPECT_EQ(s.seat_count, 4);
  EXPECT_EQ(s.spectator_capacity, 4);
  EXPECT_EQ(s.first_spectator_slot, 8);
  EXPECT_EQ(fake_.last_args("first_spectator_slot"), "0");
  EXPECT_TRUE(s.local_is_host);
  // Seat 5 reads as occupied although the lobby has 4 seats: the table covers 8 seats whatever the
  // seat count is. Code that walks it has to stop at seat_count itself, as the counts below do.
  // Seat 2 stays open because its member has an empty name.
  const uint8_t seats[8] = {1, 1, 0, 1, 0, 1, 0, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(s.player_occupied[i], seats[i]) << "seat " << i;
  EXPECT_STREQ(s.players[3].name, "Jun");
  const uint8_t places[4] = {1, 0, 0, 1};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s.spectator_occupied[i], places[i]) << "place " << i;
  EXPECT_STREQ(s.spectators[0].name, "Kai");
  EXPECT_STREQ(s.spectators[3].name, "Lee");
  for (const auto &p : s.players) EXPECT_STRNE(p.name, "Ghost");
  // Hana, Ivo and Jun are seated. Far lacks mods too but sits beyond the 4 seats, so he is in
  // neither count, and Hana is exempt as host, which leaves two guests with missing mods.
  EXPECT_EQ(s.seated_count, 3);
  EXPECT_EQ(s.guests_missing_mods, 2);
  EXPECT_STREQ(s.guests_missing_mods_names, "Ivo, Jun");
  EXPECT_FALSE(s.link_layout);

  // Without a first spectator slot the table is gone.
  fake_.ints["first_spectator_slot"] = 0;
  // The same record is filled a second time on purpose: Kai's and Lee's places from the first
  // snapshot have to be cleared, not just hidden by a capacity of 0.
  np_lobby_snapshot(m(), &table_, &s);
  EXPECT_EQ(s.spectator_capacity, 0);
  for (uint8_t o : s.spectator_occupied) EXPECT_EQ(o, 0);
}

TEST_F(NetplayModelTest, SnapshotMissingModNamesAreCutAndLinkLayoutNeedsFourSeats) {
  fake_.ints["seat_capacity"] = 8;
  for (int i = 0; i < 8; ++i) {
    NetplayMember g = np_member(i, std::string(40, char('a' + i)).c_str());
    g.has_all_mods = 0;
    fake_.members.push_back(g);
  }
  fake_.ints["member_count"] = 8;
  LobbySnapshot s;
  np_lobby_snapshot(m(), &table_, &s);
  // Eight names of 40 letters with seven separators would need 334 characters. The text is cut at
  // 159, in the middle of a name, while the count still gives all 8 guests.
  EXPECT_EQ(s.guests_missing_mods, 8);
  EXPECT_EQ(std::strlen(s.guests_missing_mods_names), 159u);
  EXPECT_EQ(std::string(s.guests_missing_mods_names, 42), std::string(40, 'a') + ", ");

  // Four seats are needed, together with either a lobby of kind 1 or an offered link lobby. One of
  // the two is enough at 4 seats, and both together do not help at 3.
  const struct {
    int seats, kind, offered;
    bool link;
  } cases[] = {{4, 1, 0, true}, {4, 0, 1, true}, {4, 0, 0, false}, {3, 1, 1, false}};
  for (const auto &c : cases) {
    fake_.ints["seat_capacity"] = c.seats;
    fake_.ints["lobby_kind"] = c.kind;
    fake_.ints["link_lobby_offered"] = c.offered;
    np_lobby_snapshot(m(), &table_, &s);
    EXPECT_EQ(bool(s.link_layout), c.link) << c.seats << " " << c.kind << " " << c.offered;
  }
}

TEST_F(NetplayModelTest, RecordTextsAreTerminatedBeforeUse) {
  // A service filling every text field to its last byte.
  NetplayMember full = np_member(0, "");
  // The fields are filled without a terminator, as a service might do when a text is too long. The
  // snapshot has to end each one inside its own field, giving up the last byte; otherwise the
  // string calls below would run on into the next field.
  std::memset(full.name, 'n', sizeof full.name);
  std::memset(full.account_id, 'i', sizeof full.account_id);
  std::memset(full.country, 'c', sizeof full.country);
  full.has_all_mods = 0;
  fake_.members = {full, np_member(1, "B")};
  fake_.ints["member_count"] = 2;
  LobbySnapshot s;
  np_lobby_snapshot(m(), &table_, &s);
  EXPECT_EQ(std::strlen(s.players[0].name), 63u);
  EXPECT_EQ(std::strlen(s.players[0].account_id), 39u);
  EXPECT_EQ(std::strlen(s.players[0].country), 3u);
  // Only the first member lacks mods, so the list is that one shortened name with no separator
  // after it.
  EXPECT_EQ(std::strlen(s.guests_missing_mods_names), 63u);

  NetplayHostAddress a{};
  // Every byte of the record is set, so neither the address nor the label has an end. Both have to
  // be terminated before they are compared, listed or copied to the shown address.
  std::memset(&a, 'a', sizeof a);
  fake_.host_addresses = {a};
  np_refresh_host_ip(m());
  ASSERT_EQ(model_->np_host_address_count, 1);
  EXPECT_EQ(std::strlen(model_->np_host_addresses[0].address), 63u);
  EXPECT_EQ(std::strlen(model_->np_host_addresses[0].label), 63u);
  EXPECT_EQ(std::string(model_->np_host_address), std::string(63, 'a'));

  NetplayLobbyInfo lobby{};
  std::memset(lobby.endpoint, 'x', sizeof lobby.endpoint);
  // Four bytes are copied without a terminator, so the prefix runs straight into the x characters.
  // The room address is what follows the prefix.
  std::memcpy(lobby.endpoint, "lan:", 4);
  lobby.seats = 2;
  fake_.lobbies = {lobby};
  model_->np_selected_lobby = 0;
  np_join_selected(m());
  EXPECT_EQ(std::string(model_->np_room_address), std::string(35, 'x'));
}

// ---- Match start ------------------------------------------------------------

TEST_F(NetplayModelTest, MatchStartChoosesDelayAndPredictionFromTheSlowestPeer) {
  NetplayMember local = np_member(0, "Me", 900);  // the local player's own figure never counts
  local.is_local = 1;
  // The highest peer figure decides: 60 and 130 count as 130. An unknown latency of -1 and an
  // empty lobby are both treated as 0 ms, which gives 4 in delay-sync. The prediction follows the
  // delay in use, whoever chose it: the manual 9 gives 13. It is sent only with rollback on and no
  // manual prediction.
  const struct {
    const char *name;
    bool rollback, manual_delay, manual_prediction;
    std::vector<int> peers;
    int delay, prediction;  // -1: not sent
  } cases[] = {
      {"rollback at 130 ms", true, false, false, {60, 130}, 7, 11},
      {"delay-sync at 130 ms", false, false, false, {130}, 7, -1},
      {"delay-sync, latency unknown", false, false, false, {-1}, 4, -1},
      {"delay-sync, nobody else", false, false, false, {}, 4, -1},
      {"manual delay keeps the model's", true, true, false, {130}, -1, 13},
      {"manual prediction", true, false, true, {30}, 3, -1},
  };
  for (const auto &c : cases) {
    // With the calls of the previous case gone, an empty argument text means that the setter was
    // not called in this case.
    fake_.calls.clear();
    fake_.members = {local};
    for (size_t i = 0; i < c.peers.size(); ++i) fake_.members.push_back(np_member(int(i) + 1, "Peer", c.peers[i]));
    fake_.ints["member_count"] = int(fake_.members.size());
    model_->np_rollback = c.rollback;
    model_->np_manual_delay = c.manual_delay;
    model_->np_manual_prediction = c.manual_prediction;
    // Neither starting value equals a result computed for it in the cases, so 9 and 10 afterwards
    // prove that the field was left alone.
    model_->np_input_delay = 9;
    model_->np_prediction = 10;
    np_start_match(m());
    EXPECT_EQ(fake_.last_args("set_rollback_enabled"), c.rollback ? "1" : "0") << c.name;
    EXPECT_EQ(fake_.last_args("set_input_delay"), c.delay < 0 ? "" : std::to_string(c.delay)) << c.name;
    EXPECT_EQ(model_->np_input_delay, c.delay < 0 ? 9 : c.delay) << c.name;
    EXPECT_EQ(fake_.last_args("set_input_prediction"), c.prediction < 0 ? "" : std::to_string(c.prediction))
        << c.name;
    EXPECT_EQ(model_->np_prediction, c.prediction < 0 ? 10 : c.prediction) << c.name;
  }
}

// Readiness of the mods is reported even when the start is then refused. Two missing mods give
// "0", while none missing, or a table without that slot, gives "1". A missing start slot is shown
// to the player just like a refusal.
TEST_F(NetplayModelTest, MatchStartReportsRefusalOrStartsAndLaunches) {
  const struct {
    const char *name;
    bool start_slot;
    int start_answer, launch_ready, missing;
    bool missing_slot;
    const char *status;
    int result;
    const char *mods_ready;
  } cases[] = {
      {"refused", true, -1, 0, 0, true,
       "Could not start lobby (need at least two players, or server rejected start).", kResultRunning, "1"},
      {"no start slot", false, 0, 0, 0, true,
       "Could not start lobby (need at least two players, or server rejected start).", kResultRunning, "1"},
      {"started, peers not ready", true, 0, 0, 2, true, "Starting match\xE2\x80\xA6", kResultRunning, "0"},
      {"started and ready: launched", true, 0, 1, 0, false, "", kResultLaunch, "1"},
  };
  for (const auto &c : cases) {
    table_ = fake_.table();
    if (!c.start_slot) table_.start_match = nullptr;
    if (!c.missing_slot) table_.missing_mod_count = nullptr;
    fake_.ints["start_match"] = c.start_answer;
    fake_.ints["launch_ready"] = c.launch_ready;
    fake_.ints["missing_mod_count"] = c.missing;
    // The launch record is valid in each case, so in the third one only the launch_ready answer of
    // 0 holds the launch back.
    fake_.launch.valid = 1;
    // The last case leaves a launch result behind, and the status has to start from a known text,
    // so both are set again before each start.
    model_->result = kResultRunning;
    std::snprintf(model_->np_status, sizeof model_->np_status, "old");
    np_start_match(m());
    EXPECT_STREQ(model_->np_status, c.status) << c.name;
    EXPECT_EQ(model_->result, c.result) << c.name;
    EXPECT_EQ(fake_.last_args("set_mods_ready"), c.mods_ready) << c.name;
  }
}

// ---- Error intake -----------------------------------------------------------

TEST_F(NetplayModelTest, ErrorCodesBecomeStatusTexts) {
  // A cooldown shows the service's own sentence if there is one. Without the slot, without a text
  // or with an empty one, a text made for the code is used instead. Codes are matched by exact
  // case, so "NEED_PLAYERS" counts as unknown and is shown as it came.
  const struct {
    const char *code;
    const char *matchmaking;  // null: no text
    bool matchmaking_slot;
    const char *status;
  } cases[] = {
      {"need_players", nullptr, true, "Need two players before starting."},
      {"not_host", nullptr, true, "Only the host can start the match."},
      {"game_mismatch", nullptr, true, "This lobby is for a different game."},
      {"missing_endpoints", nullptr, true,
       "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play."},
      {"cooldown", nullptr, true, "Matchmaking: Cooldown For Declining"},
      {"cooldown", "", true, "Matchmaking: Cooldown For Declining"},
      {"cooldown", "ignored", false, "Matchmaking: Cooldown For Declining"},
      {"cooldown", "You declined twice; wait 2 minutes.", true,
       "Matchmaking: You declined twice; wait 2 minutes."},
      {"dragons_ate_it", nullptr, true, "Lobby error: dragons_ate_it"},
      {"NEED_PLAYERS", nullptr, true, "Lobby error: NEED_PLAYERS"},
  };
  for (const auto &c : cases) {
    table_ = fake_.table();
    if (!c.matchmaking_slot) table_.matchmaking_status = nullptr;
    // A matchmaking sentence left from an earlier case would hide the fallback text, so the fake's
    // texts are emptied before the new code is set.
    fake_.texts.clear();
    fake_.calls.clear();
    fake_.texts["last_error"] = c.code;
    if (c.matchmaking) fake_.texts["matchmaking_status"] = c.matchmaking;
    np_ingest_last_error(m(), &table_);
    EXPECT_STREQ(model_->np_status, c.status) << c.code;
    // The code is cleared exactly once, for unknown codes as well as known ones. An error that was
    // shown but not cleared could be taken in again.
    EXPECT_EQ(fake_.count("clear_error"), 1) << c.code;
  }
}

// A rejected player name is wiped and its dialog opened, so the player has to enter another. A
// rejected lobby name opens the host dialog instead. Both messages go to the dialog's own field
// and leave the status line as it was.
TEST_F(NetplayModelTest, NameRejectionsGoToTheirDialogs) {
  std::snprintf(model_->np_player_name, sizeof model_->np_player_name, "Bad Name");
  std::snprintf(model_->np_status, sizeof model_->np_status, "kept");
  fake_.texts["last_error"] = "name_rejected";
  np_ingest_last_error(m(), &table_);
  EXPECT_STREQ(model_->np_name_message, "That name can't be used. Please pick another one.");
  EXPECT_STREQ(model_->np_player_name, "");
  EXPECT_TRUE(model_->np_name_dialog_open);
  EXPECT_STREQ(model_->np_status, "kept");

  fake_.texts["last_error"] = "lobby_name_rejected";
  np_ingest_last_error(m(), &table_);
  EXPECT_STREQ(model_->np_lobby_name_message, "That lobby name can't be used. Please rename the lobby.");
  EXPECT_TRUE(model_->np_host_dialog_open);
  EXPECT_STREQ(model_->np_status, "kept");
  // The calls are not cleared between the two halves, so this is one clear for each rejection.
  EXPECT_EQ(fake_.count("clear_error"), 2);
}

TEST_F(NetplayModelTest, NoErrorCodeChangesAndClearsNothing) {
  std::snprintf(model_->np_status, sizeof model_->np_status, "kept");
  // Two forms of "no error" are tried: no entry at all and an empty text. Neither may clear
  // anything on the service.
  for (bool empty : {false, true}) {
    fake_.texts.clear();
    if (empty) fake_.texts["last_error"] = "";
    np_ingest_last_error(m(), &table_);
    EXPECT_STREQ(model_->np_status, "kept");
    EXPECT_EQ(fake_.count("clear_error"), 0);
  }
}

// ---- Host addresses ---------------------------------------------------------

TEST_F(NetplayModelTest, HostAddressRefresh) {
  // The choice goes in order: the preferred address if it is listed, then the shown one if it is
  // listed, then the first in the list. "Detecting..." is in no list, so it falls through to the
  // first. Of two equal addresses the earlier one stays with its label, here "LAN" and not
  // "Wi-Fi".
  const struct {
    const char *name;
    std::vector<NetplayHostAddress> service;
    const char *local;  // "" : none
    const char *preferred, *shown;
    std::vector<std::string> listed;  // "address|label"
    const char *shown_after;
  } cases[] = {
      {"equal addresses are listed once",
       {np_host_address("10.0.0.2", "LAN"), np_host_address("10.0.0.2", "Wi-Fi")},
       "",
       "",
       "Detecting...",
       {"10.0.0.2|LAN"},
       "10.0.0.2"},
      {"empty addresses are skipped",
       {np_host_address(""), np_host_address("10.0.0.3")},
       "",
       "",
       "",
       {"10.0.0.3|"},
       "10.0.0.3"},
      {"none from the service: the local address",
       {},
       "192.168.1.5",
       "",
       "",
       {"192.168.1.5|Local network"},
       "192.168.1.5"},
      {"nothing at all", {}, "", "", "", {}, "Unavailable"},
      {"the preferred address is kept",
       {np_host_address("10.0.0.2"), np_host_address("10.0.0.9")},
       "",
       "10.0.0.9",
       "10.0.0.2",
       {"10.0.0.2|", "10.0.0.9|"},
       "10.0.0.9"},
      {"without a preference, the shown one",
       {np_host_address("10.0.0.2"), np_host_address("10.0.0.9")},
       "",
       "",
       "10.0.0.9",
       {"10.0.0.2|", "10.0.0.9|"},
       "10.0.0.9"},
      {"a preference no longer listed gives the first",
       {np_host_address("10.0.0.2"), np_host_address("10.0.0.9")},
       "",
       "172.16.0.1",
       "",
       {"10.0.0.2|", "10.0.0.9|"},
       "10.0.0.2"},
  };
  for (const auto &c : cases) {
    fake_.host_addresses = c.service;
    fake_.local_ip = c.local;
    std::snprintf(model_->np_preferred_host_address, sizeof model_->np_preferred_host_address, "%s", c.preferred);
    std::snprintf(model_->np_host_address, sizeof model_->np_host_address, "%s", c.shown);
    // The local address is asked for only as a substitute when the service lists nothing, and it
    // then gets a label of its own.
    np_refresh_host_ip(m());
    std::vector<std::string> listed;
    for (int i = 0; i < model_->np_host_address_count; ++i)
      listed.push_back(std::string(model_->np_host_addresses[i].address) + "|" + model_->np_host_addresses[i].label);
    EXPECT_EQ(listed, c.listed) << c.name;
    EXPECT_STREQ(model_->np_host_address, c.shown_after) << c.name;
    if (!c.listed.empty()) {
      EXPECT_STREQ(model_->np_preferred_host_address, c.shown_after) << c.name;
    }
  }
}

TEST_F(NetplayModelTest, HostAddressesStopAtTheFirstFailedFetch) {
  for (int i = 0; i < 10; ++i) fake_.host_addresses.push_back(np_host_address(("10.0.0." + std::to_string(i)).c_str()));
  np_refresh_host_ip(m());
  EXPECT_EQ(model_->np_host_address_count, 8);
  // Ten addresses are on offer, but the list holds 8 and the fetching ends there, without a ninth
  // request.
  EXPECT_EQ(fake_.count("get_host_address"), 8);
  fake_.calls.clear();
  fake_.host_addresses.resize(2);
  fake_.local_ip = "192.168.1.5";  // not asked: the service listed some
  np_refresh_host_ip(m());
  EXPECT_EQ(model_->np_host_address_count, 2);
  // Two fetches succeed and the third one fails, which is how the end of the service's list is
  // recognised.
  EXPECT_EQ(fake_.count("get_host_address"), 3);
  EXPECT_EQ(fake_.count("local_ip"), 0);
}

// ---- Join, connect, launch --------------------------------------------------

TEST_F(NetplayModelTest, JoiningTheSelectedLobby) {
  static LauncherSystemProfile profile;
  // A copy, since the player count is changed below. 12 is above the limit of 8 seats, so the
  // online case can show that the profile's count is held as well.
  profile = *launcher_profile_by_id("snes");
  profile.max_players = 12;
  model_->profile = &profile;
  // An index of 1 with a single lobby stands for a list that shrank after the selection. Of the
  // failing answers, -3 has a message of its own and -2 gets the general one. Success leaves the
  // status alone. A lobby stating 1 seat is treated as stating none, so the profile's 12 is used
  // and held to 8.
  const struct {
    const char *name;
    int selected;
    NetplayLobbyInfo lobby;
    int answer;
    const char *status;
    bool joined, lan;
    const char *room;
    int seats;
  } cases[] = {
      {"nothing selected", -1, np_lobby("lan:1.2.3.4:7777", 4), 0, "Select a lobby from the server list.", false,
       false, "", 0},
      {"gone from the list", 1, np_lobby("lan:1.2.3.4:7777", 4), 0, "Selected lobby is no longer available.", false,
       false, "", 0},
      {"no lobby at that address", 0, np_lobby("lan:1.2.3.4:7777", 4), -3,
       "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.", true, false, "",
       0},
      {"refused", 0, np_lobby("lan:1.2.3.4:7777", 4), -2, "Could not join lobby.", true, false, "", 0},
      {"a LAN lobby", 0, np_lobby("lan:1.2.3.4:7777", 4), 0, "old", true, true, "1.2.3.4:7777", 4},
      {"an online lobby without seats: the profile's", 0, np_lobby("relay:abc", 1), 0, "old", true, false, "", 8},
  };
  for (const auto &c : cases) {
    fake_.calls.clear();
    fake_.lobbies = {c.lobby};
    fake_.ints["join_lobby"] = c.answer;
    model_->np_selected_lobby = c.selected;
    model_->np_lobby_seats = 0;
    // The flag starts at the opposite of the expected value and the room address as "stale", so a
    // successful join has to write both. For the online lobby that means emptying the address.
    model_->np_in_lan_lobby = !c.lan;
    std::snprintf(model_->np_room_address, sizeof model_->np_room_address, "stale");
    std::snprintf(model_->np_status, sizeof model_->np_status, "old");
    np_join_selected(m());
    EXPECT_STREQ(model_->np_status, c.status) << c.name;
    EXPECT_EQ(fake_.count("join_lobby"), c.joined ? 1 : 0) << c.name;
    if (c.joined) {
      // The recorded arguments are the endpoint, the password in brackets and the local bind
      // address. The bind port depends on what is free on this machine, so only the text before it
      // is compared; rfind from position 0 matches at the start alone.
      EXPECT_EQ(fake_.last_args("join_lobby").rfind(std::string(c.lobby.endpoint) + " [] 0.0.0.0:", 0), 0u)
          << c.name << ": " << fake_.last_args("join_lobby");
    }
    if (c.answer == 0 && c.joined) {
      EXPECT_EQ(model_->np_in_lan_lobby, c.lan) << c.name;
      EXPECT_STREQ(model_->np_room_address, c.room) << c.name;
      EXPECT_EQ(model_->np_lobby_seats, c.seats) << c.name;
    }
  }
}

// A locked lobby opens the prompt before anything is sent. The password typed earlier is wiped, so
// it cannot be offered to a different lobby by accident.
TEST_F(NetplayModelTest, ALockedLobbyAsksForItsPassword) {
  fake_.lobbies = {np_lobby("lan:1.2.3.4:7777", 2, true)};
  model_->np_selected_lobby = 0;
  std::snprintf(model_->np_password, sizeof model_->np_password, "old secret");
  np_join_selected(m());
  EXPECT_TRUE(model_->np_password_prompt);
  EXPECT_STREQ(model_->np_password, "");
  EXPECT_EQ(fake_.count("join_lobby"), 0);
  // Without the join slot an open lobby is left alone.
  fake_.lobbies = {np_lobby("lan:1.2.3.4:7777", 2)};
  // A table may lack the join slot although the lobby is listed. The routine then returns without
  // a message and without marking the lobby as joined.
  table_.join_lobby = nullptr;
  std::snprintf(model_->np_status, sizeof model_->np_status, "old");
  np_join_selected(m());
  EXPECT_STREQ(model_->np_status, "old");
  EXPECT_FALSE(model_->np_in_lan_lobby);
}

TEST_F(NetplayModelTest, ConnectAndList) {
  // A connection is opened only when there is neither a finished one nor one under way. The lobby
  // list is requested in each of the three states, and an empty player name is not sent.
  const struct {
    const char *name, *player;
    int connected, connecting;
    bool connects;
    const char *status;
  } cases[] = {
      {"offline", "Ada", 0, 0, true, kConnecting},
      {"already connected", "Ada", 1, 0, false, "old"},
      {"connecting", "", 0, 1, false, kConnecting},
  };
  for (const auto &c : cases) {
    fake_.calls.clear();
    fake_.ints["is_connected"] = c.connected;
    fake_.ints["is_connecting"] = c.connecting;
    std::snprintf(model_->np_player_name, sizeof model_->np_player_name, "%s", c.player);
    std::snprintf(model_->np_status, sizeof model_->np_status, "old");
    // Reset for each case, since the flag has to be set even when no new connection is needed.
    model_->np_connect_on_open = false;
    np_connect_and_list(m());
    EXPECT_EQ(fake_.count("set_player_name"), c.player[0] ? 1 : 0) << c.name;
    if (c.player[0]) {
      EXPECT_EQ(fake_.last_args("set_player_name"), c.player) << c.name;
    }
    EXPECT_EQ(fake_.count("connect"), c.connects ? 1 : 0) << c.name;
    EXPECT_EQ(fake_.count("refresh_lobbies"), 1) << c.name;
    EXPECT_TRUE(model_->np_connect_on_open) << c.name;
    EXPECT_STREQ(model_->np_status, c.status) << c.name;
  }
}

// The mod provider's side of a launch.
struct ApplyMods {
  // The provider's callbacks are plain function pointers and this test ignores their context
  // argument, so answers and results are kept in static members. They carry over from case to case
  // and have to be set again before each launch.
  static inline int answer = 1;
  static inline const char *error = nullptr;
  static inline std::string rom;
  static int apply(void *, const char *path) {
    // A null path is recorded as a text of its own, so it can be told apart from an apply that was
    // never called, which leaves the string empty.
    rom = path ? path : "(null)";
    return answer;
  }
  static const char *last_error(void *) { return error; }
};

TEST_F(NetplayModelTest, LaunchTakesAReadySessionOnly) {
  ZazuroLauncherCModProvider mods{};
  mods.apply_mods_for_rom = ApplyMods::apply;
  mods.error = ApplyMods::last_error;
  std::snprintf(model_->rom_path, sizeof model_->rom_path, "/roms/game.sfc");
  // The mods are applied before the launch is accepted, and an answer of 0 stops it. The
  // provider's reason then goes into both status lines. An empty reason is replaced by two
  // different texts, one for the lobby and one for the mod page.
  const struct {
    const char *name;
    bool fetched;
    int valid;
    bool provider;
    int apply;
    const char *error;
    int result;
    const char *status, *mod_status;
  } cases[] = {
      {"no record", false, 1, false, 1, nullptr, kResultRunning, "old", "old"},
      {"record not valid", true, 0, false, 1, nullptr, kResultRunning, "old", "old"},
      {"launched", true, 1, false, 1, nullptr, kResultLaunch, "old", "old"},
      {"launched after the mods", true, 1, true, 1, nullptr, kResultLaunch, "old", "old"},
      {"mods refused with a reason", true, 1, true, 0, "missing file", kResultRunning, "Cannot start: missing file",
       "missing file"},
      {"mods refused silently", true, 1, true, 0, "", kResultRunning,
       "Cannot start: this lobby's mods could not be applied on this machine.", "The mod operation failed."},
  };
  for (const auto &c : cases) {
    fake_.calls.clear();
    fake_.failing.clear();
    // The record itself stays valid in this case. It is the failed fetch that has to stop the
    // launch, whatever the record says.
    if (!c.fetched) fake_.failing.insert("get_launch");
    fake_.launch = NetplayLaunchInfo{};
    fake_.launch.valid = c.valid;
    // Marker values: the seat and one byte of the remaining data must both arrive in the settings,
    // which shows that more than the named fields is carried over.
    fake_.launch.local_seat = 2;
    fake_.launch.rest[0] = 0x77;
    model_->mod_provider = c.provider ? &mods : nullptr;
    ApplyMods::answer = c.apply;
    ApplyMods::error = c.error;
    ApplyMods::rom.clear();
    model_->result = kResultRunning;
    model_->settings.netplay_launch = NetplayLaunchInfo{};
    std::snprintf(model_->np_status, sizeof model_->np_status, "old");
    std::snprintf(model_->mod_status, sizeof model_->mod_status, "old");
    np_try_launch(m());
    EXPECT_EQ(model_->result, c.result) << c.name;
    EXPECT_STREQ(model_->np_status, c.status) << c.name;
    EXPECT_STREQ(model_->mod_status, c.mod_status) << c.name;
    const bool launched = c.result == kResultLaunch;
    // The service is told of the start only when the launch really happens. After refused mods it
    // hears nothing, and the settings keep their empty record, so no half-accepted session is left
    // behind.
    EXPECT_EQ(fake_.count("launch_started"), launched ? 1 : 0) << c.name;
    EXPECT_EQ(model_->settings.netplay_launch.local_seat, launched ? 2 : 0) << c.name;
    EXPECT_EQ(model_->settings.netplay_launch.rest[0], launched ? 0x77 : 0) << c.name;
    if (c.provider) {
      EXPECT_EQ(ApplyMods::rom, "/roms/game.sfc") << c.name;
    }
  }
}

// ---- What the model takes at start ------------------------------------------

TEST(NetplayModelInit, TheTableIsReadOnceWhenTheModelIsBuilt) {
  // The match settings are taken over only if netplay opens at start and the service is already in
  // a lobby. Otherwise the model keeps a delay of 6 with rollback on, and the join text is
  // dropped. A reported delay of 1 is replaced by 6, not raised to 2, while the rollback answer
  // beside it is still used.
  const struct {
    const char *name;
    bool open, in_lobby;
    int delay, rollback;
    int want_delay;
    bool want_rollback;
    const char *want_join;
  } cases[] = {
      {"open at start, in a lobby", true, true, 9, 0, 9, false, "lobby 42"},
      {"a delay below 2 gives 6", true, true, 1, 1, 6, true, "lobby 42"},
      {"open at start, no lobby", true, false, 9, 0, 6, true, ""},
      {"not opened at start", false, true, 9, 0, 6, true, ""},
  };
  for (const auto &c : cases) {
    // A fresh fake for each case starts the call counts at zero.
    FakeNetplay fake;
    fake.texts["lobby_server_url"] = "wss://lobby.example/ws";
    fake.ints["in_lobby"] = c.in_lobby;
    fake.ints["input_delay"] = c.delay;
    fake.ints["rollback_enabled"] = c.rollback;
    // Declared before the model, so it is destroyed after it: the spec hands over only a pointer
    // to this table.
    const ZazuroLauncherCNetplayCallbacks table = fake.table();
    ZazuroLauncherCSpec spec{};
    spec.netplay_offered = 1;
    spec.netplay = &table;
    spec.netplay_open_at_start = c.open;
    spec.netplay_join_text = "lobby 42";
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &spec, nullptr);
    EXPECT_STREQ(m->np_lobby_server, "wss://lobby.example/ws") << c.name;
    // The lobby question is asked only when netplay opens at start. The server address on the line
    // above is read in either case.
    EXPECT_EQ(fake.count("in_lobby"), c.open ? 1 : 0) << c.name;
    EXPECT_EQ(m->np_input_delay, c.want_delay) << c.name;
    EXPECT_EQ(m->np_rollback, c.want_rollback) << c.name;
    EXPECT_STREQ(m->np_join_text, c.want_join) << c.name;
    // A pending join goes together with a join text: without the text there must be no join
    // waiting.
    EXPECT_EQ(m->np_join_pending, c.want_join[0] != '\0') << c.name;
  }
  // A table that is not offered is never called.
  FakeNetplay fake;
  const ZazuroLauncherCNetplayCallbacks table = fake.table();
  ZazuroLauncherCSpec spec{};
  spec.netplay = &table;
  // The table is present and opening at start is requested, but netplay_offered stays 0 from the
  // zeroed spec. That alone has to keep the model from calling the table, even for the server
  // address.
  spec.netplay_open_at_start = 1;
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), nullptr, &spec, nullptr);
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_STREQ(m->np_lobby_server, "");
}

}  // namespace
