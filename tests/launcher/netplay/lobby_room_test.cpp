// The lobby room over the fake table: where a dropped row goes, the seat
// swap refusal window on a fake clock, the match settings' limits, both
// sides of the "Lobby Mods" dialog, and the lobby's PLAY with and without
// the provider's apply slot.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/window/ui/lobby_room.h"
#include "launcher/zazuro_launcher_mods.h"
#include "tests/launcher/netplay/netplay_frame_fixture.h"

namespace {

// Exercises the lobby room against recording fakes: drop planning, the service calls a drop makes,
// the drawn room with its dialogs, and the match start. A test fills fake_, usually through
// room(), which also returns a snapshot. Drop tests hand that snapshot to the planner or to the
// apply step, while drawn tests run frame_room() with an explicit time and read the log and the
// windows it left. The model holds pointers to the tables in the fixture, so a slot nulled there
// counts from the next call. Room state outlives a test and is therefore reset before and after
// it.
constexpr int kOk = 13, kWarn = 14;  // theme colours
// Shared by a check that the text shows and a later one that it has gone; a typo in a separate
// copy would let the second pass for the wrong reason. The dash is written as its UTF-8 bytes.
const char kVanilla[] = "The host has not enabled any mods \xE2\x80\x94 vanilla match.";

// A mod provider over plain vectors, with the slots the room uses.
struct FakeMods {
  // Read live by feature_count and feature_get, so a test can replace the rows without building
  // the table again.
  std::vector<ZazuroLauncherCModFeature> features;
  // Holds "enable <id> <0 or 1>" and "apply <rom>" in call order, refused calls included.
  std::vector<std::string> calls;
  // Provider answers run opposite to the netplay fake's operations: here 1 is success and 0 a
  // refusal, there 0 is success.
  int apply_answer = 1;
  int enable_answer = 1;
  // Value-initialised first, so a slot not assigned below stays null. Lambdas without captures
  // convert to C function pointers, which is why the object travels through `user`; this FakeMods
  // must stay at its address while the table is in use.
  ZazuroLauncherCModProvider table() {
    ZazuroLauncherCModProvider t{};
    t.user = this;
    t.feature_count = [](void *u) { return int(self(u).features.size()); };
    // The sign is tested before the cast, since -1 as size_t would be a huge index. On a bad index
    // `out` is left untouched.
    t.feature_get = [](void *u, int i, ZazuroLauncherCModFeature *out) {
      if (i < 0 || size_t(i) >= self(u).features.size()) return 0;
      *out = self(u).features[size_t(i)];
      return 1;
    };
    // Records before answering and ignores the package id. The feature's `enabled` flag is not
    // changed, so the list keeps showing the state the test gave it.
    t.feature_enable = [](void *u, const char *, const char *id, int on) {
      self(u).calls.push_back(std::string("enable ") + id + " " + std::to_string(on));
      return self(u).enable_answer;
    };
    // Fixed text, so a test can tell the provider's own reason from a message made by the
    // launcher.
    t.error = [](void *) { return "provider says no"; };
    t.apply_mods_for_rom = [](void *u, const char *rom) {
      self(u).calls.push_back(std::string("apply ") + rom);
      return self(u).apply_answer;
    };
    return t;
  }
  // The cast holds because table() stores `this` in `user` as a FakeMods pointer.
  static FakeMods &self(void *u) { return *static_cast<FakeMods *>(u); }
};

// Id and name are the same text, so a recorded "enable Turbo 1" can be matched to the row drawn as
// "Turbo". With hidden_unless_on set and `on` false, the host's list is expected to leave the
// feature out.
ZazuroLauncherCModFeature feature(const char *name, bool on, bool hidden_unless_on) {
  ZazuroLauncherCModFeature f{};
  std::snprintf(f.id, sizeof f.id, "%s", name);
  std::snprintf(f.package_id, sizeof f.package_id, "pkg");
  std::snprintf(f.name, sizeof f.name, "%s", name);
  f.enabled = on ? 1 : 0;
  f.hidden_unless_enabled = hidden_unless_on ? 1 : 0;
  return f;
}

// The tag is always "v1", which is the start of the note expected on a missing row.
NetplayLobbyMod lobby_mod(const char *name, bool installed) {
  NetplayLobbyMod r{};
  std::snprintf(r.name, sizeof r.name, "%s", name);
  std::snprintf(r.tag, sizeof r.tag, "v1");
  r.installed = installed ? 1 : 0;
  return r;
}

// Adds a four-seat room with two spectator places to the frame fixture, a mod provider, and
// helpers that find windows, type into fields and count colours.
class LobbyRoomTest : public NetplayFrameTest {
 protected:
  void SetUp() override {
    NetplayFrameTest::SetUp();
    lobby_room_reset();
    // A global that would carry over from an earlier test; cleared so that the settings are read
    // from this test's fake again.
    g_lobby_settings_synced = false;
    fake_.ints["in_lobby"] = 1;
    fake_.ints["seat_capacity"] = 4;
    fake_.ints["spectators_enabled"] = 1;
    fake_.ints["spectator_capacity"] = 2;
    // With capacity 2 this makes slots 8 and 9 the spectator places S1 and S2. Slots 0 to 3 are P1
    // to P4, and 4 to 7 belong to neither table.
    fake_.ints["first_spectator_slot"] = 8;
  }
  void TearDown() override {
    // Undone before the base fixture goes, in the reverse order of SetUp.
    lobby_room_reset();
    NetplayFrameTest::TearDown();
  }

  // The room of every drop case: the host Ada in P1, Bea in P2, P3 and P4
  // open, Cyd watching from S1, S2 open. `local` names the local player.
  LobbySnapshot room(bool host, const char *local) {
    // Slot 8 is the first spectator slot, so Cyd sits in S1.
    NetplayMember ada = np_member(0, "Ada"), bea = np_member(1, "Bea"), cyd = np_member(8, "Cyd");
    ada.is_host = 1;
    cyd.spectating = 1;
    // strcmp gives 0 on a match, hence the negation. A name matching none of the three would leave
    // the room without a local player.
    for (NetplayMember *m : {&ada, &bea, &cyd}) m->is_local = !std::strcmp(m->name, local);
    fake_.members = {ada, bea, cyd};
    // The count is a separate answer from the vector, so a test that adds a member has to raise
    // both.
    fake_.ints["member_count"] = 3;
    // Independent of ada.is_host: the member record says who the host is, this answer says whether
    // the local player is. Some tests therefore pass false with "Ada" as the local name.
    fake_.ints["is_host"] = host ? 1 : 0;
    LobbySnapshot s{};
    // Goes through table_, so slots must be nulled before room() is called if the snapshot is to
    // see them missing. It also logs calls, which is why tests clear fake_.calls afterwards.
    np_lobby_snapshot(model_.get(), &table_, &s);
    return s;
  }

  // The time is passed in rather than read from a clock, which lets the refusal window be tested
  // to the half second.
  void draw_room(double now) { draw_lobby_room(model_.get(), theme_, now); }
  void frame_room(double now) {
    frame([&] { draw_room(now); });
  }
  bool popup_open(const char *name) {
    // ImGui keeps a window's record after it closes, so finding it by name is not enough; Active
    // says it was drawn in the latest frame.
    ImGuiWindow *w = window_named(name);
    return w && w->Active;
  }
  // Types `text` into the field `id` of the window `window`, the field's
  // text selected first as a keyboard activation does.
  void type_into(const char *window, const char *id, const char *text, double now) {
    ImGuiWindow *w = window_named(window);
    // A fatal assertion in a helper leaves only the helper. The caller goes on, and its own checks
    // then fail as well.
    ASSERT_NE(w, nullptr) << window;
    activate(w->GetID(id));
    // The requested activation takes effect during a frame, so the field owns the input only after
    // this one.
    frame_room(now);
    ASSERT_EQ(GImGui->ActiveId, w->GetID(id)) << id;
    // Characters are queued here and read by the next frame. The cast keeps a negative char from
    // turning into a huge code point; each byte is one character, so the text has to be ASCII.
    for (const char *c = text; *c; ++c) ImGui::GetIO().AddInputCharacter(static_cast<unsigned char>(*c));
    frame_room(now);
  }
  // How many vertices of `window` are drawn in theme colour `n`.
  int vertices_in(const char *window, int n) {
    ImGuiWindow *w = window_named(window);
    // -1 fails both kinds of check made on this count, "greater than 0" and "equal to 0", so a
    // missing window cannot pass as one without warnings.
    if (!w) return -1;
    const float *c = launcher_theme_color(theme_, n);
    // Uses ImGui's own float-to-packed conversion, so that rounding matches the vertex colours.
    // The match is exact: a vertex drawn with another alpha is not counted.
    const ImU32 want = ImGui::ColorConvertFloat4ToU32(ImVec4(c[0], c[1], c[2], c[3]));
    int count = 0;
    for (const ImDrawVert &v : w->DrawList->VtxBuffer)
      if (v.col == want) ++count;
    return count;
  }

  FakeMods mods_;
  // A fixture member because the model stores its address, which must stay valid for as long as
  // frames are drawn.
  ZazuroLauncherCModProvider mods_table_{};
};

// ---- Drops --------------------------------------------------------------------

TEST_F(LobbyRoomTest, WhereADroppedRowGoes) {
  // `dragged` and `target` are slots. Example: Ada drags 1 onto 9, which is S2 as 9 - 8 = 1 is the
  // second place, and as host she moves Bea there outright. Bea making the same drop can only ask
  // for the place.
  const struct {
    const char *name;
    bool host;
    const char *local;
    bool has_move, may_spectate;
    int dragged, target;
    LobbyDropKind kind;
    bool taken;
  } cases[] = {
      {"host moves a guest seat to seat", true, "Ada", true, false, 1, 2, kLobbyDropMove, false},
      {"host moves a guest into the spectators", true, "Ada", true, false, 1, 9, kLobbyDropMove, false},
      {"host moves a guest onto an occupied seat", true, "Ada", true, false, 1, 0, kLobbyDropMove, false},
      {"host moves nobody from an open seat", true, "Ada", true, false, 2, 3, kLobbyDropNothing, false},
      {"guest asks for an open seat", false, "Bea", true, false, 1, 2, kLobbyDropSeat, false},
      {"guest asks an occupant to swap", false, "Bea", true, false, 1, 0, kLobbyDropSwap, false},
      {"guest asks for an open spectator place", false, "Bea", true, false, 1, 9, kLobbyDropSeat, false},
      {"guest asks a spectator to swap", false, "Bea", true, false, 1, 8, kLobbyDropSwap, true},
      {"guest cannot move another player", false, "Bea", true, false, 0, 2, kLobbyDropNothing, false},
      {"spectator onto the host's seat", false, "Cyd", true, false, 8, 0, kLobbyDropHostMustPlay, false},
      {"host to the spectators, may not spectate", true, "Ada", true, false, 0, 9, kLobbyDropHostMustPlay, false},
      {"host to the spectators, may spectate", true, "Ada", true, true, 0, 9, kLobbyDropMove, false},
      {"host without move may spectate: asks", true, "Ada", false, true, 0, 9, kLobbyDropSeat, false},
      {"host's own seat to seat asks like a guest", true, "Ada", true, true, 0, 2, kLobbyDropSeat, false},
      {"beyond the seat count", true, "Ada", true, false, 1, 4, kLobbyDropNothing, false},
      {"beyond the spectator places", true, "Ada", true, false, 1, 10, kLobbyDropNothing, false},
      {"a dragged slot no table has", true, "Ada", true, false, 5, 2, kLobbyDropNothing, false},
      {"onto its own row", false, "Bea", true, false, 1, 1, kLobbyDropNothing, false},
  };
  for (const auto &c : cases) {
    const LobbySnapshot s = room(c.host, c.local);
    const LobbyDropPlan plan = lobby_plan_drop(s, c.dragged, c.target, c.has_move, c.may_spectate);
    EXPECT_EQ(plan.kind, c.kind) << c.name;
    // True for one case, Bea from 1 onto Cyd in 8. Her swap onto seat 0 stays within the seats and
    // leaves it false, and that difference decides whether a missing swap slot is reported.
    EXPECT_EQ(plan.missing_swap_is_taken, c.taken) << c.name;
  }
}

// Carries drops through to the service. Operations answer 0 for success, so setting the named slot
// to 1 injects a refusal. The expected texts show the numbering: slot 2 is "P3" and slot 9 is
// "S2".
TEST_F(LobbyRoomTest, ADropCallsTheServiceAndReportsRefusals) {
  const struct {
    const char *name;
    bool host;
    const char *local;
    const char *null_slot;  // taken out of the table, or ""
    const char *answer;     // the slot answering 1 (a refusal), or ""
    int dragged, target;
    const char *call, *args, *status;
  } cases[] = {
      {"a refused move", true, "Ada", "", "move_member", 1, 2, "move_member", "1 2", "Could not move Bea to P3."},
      {"the host may not spectate", true, "Ada", "host_may_spectate", "", 0, 9, "", "",
       "This room cannot run the match with the host in the spectator table."},
      {"a refused swap", false, "Bea", "", "request_swap", 1, 0, "request_swap", "0",
       "Could not ask Ada to swap seats."},
      {"no swap slot, crossing", false, "Bea", "request_swap", "", 1, 8, "", "", "S1 is taken."},
      {"no swap slot, same table", false, "Bea", "request_swap", "", 1, 0, "", "", "old"},
      {"a refused seat", false, "Bea", "", "request_seat", 1, 3, "request_seat", "3",
       "Could not move to P4 (seat refused by the host)."},
      {"no seat slot", false, "Bea", "request_seat", "", 1, 9, "", "",
       "Could not move to S2 (seat refused by the host)."},
      {"a granted seat", false, "Bea", "", "", 1, 2, "request_seat", "2", "old"},
  };
  for (const auto &c : cases) {
    // Answers stay in the map between cases, so an earlier refusal would leak into the next one.
    fake_.ints.erase("move_member");
    fake_.ints.erase("request_swap");
    fake_.ints.erase("request_seat");
    if (c.answer[0]) fake_.ints[c.answer] = 1;
    // A fresh table brings back the slot that the previous case nulled.
    table_ = fake_.table();
    if (!std::strcmp(c.null_slot, "host_may_spectate")) table_.host_may_spectate = nullptr;
    if (!std::strcmp(c.null_slot, "request_swap")) table_.request_swap = nullptr;
    if (!std::strcmp(c.null_slot, "request_seat")) table_.request_seat = nullptr;
    // Taken after the slots are nulled, so snapshot and drop work with the same table.
    const LobbySnapshot s = room(c.host, c.local);
    fake_.calls.clear();
    // A marker: finding "old" afterwards proves that the drop wrote no status, which is how a
    // granted seat differs from a refused one.
    std::snprintf(model_->np_status, sizeof model_->np_status, "old");
    lobby_apply_drop(model_.get(), s, c.dragged, c.target);
    if (c.call[0]) {
      EXPECT_EQ(fake_.count(c.call), 1) << c.name;
      EXPECT_EQ(fake_.last_args(c.call), c.args) << c.name;
    }
    // With an empty `call` this covers all three operations, so a drop that stops early must have
    // asked for nothing.
    for (const char *other : {"move_member", "request_swap", "request_seat"})
      if (std::strcmp(other, c.call) != 0) EXPECT_EQ(fake_.count(other), 0) << c.name << ": " << other;
    EXPECT_STREQ(model_->np_status, c.status) << c.name;
  }
}

// Seat 1 to 9 crosses the tables but moves Bea, and 0 to 2 moves the host within the seats;
// neither may ask. Only 0 to 9 meets both conditions.
TEST_F(LobbyRoomTest, OnlyTheHostsOwnCrossingDropAsksWhetherItMaySpectate) {
  const LobbySnapshot host = room(true, "Ada");
  fake_.calls.clear();
  lobby_apply_drop(model_.get(), host, 1, 9);  // somebody else
  lobby_apply_drop(model_.get(), host, 0, 2);  // its own, same table
  EXPECT_EQ(fake_.count("host_may_spectate"), 0);
  lobby_apply_drop(model_.get(), host, 0, 9);
  EXPECT_EQ(fake_.count("host_may_spectate"), 1);
  // The answer was never set, so the fake says 0, meaning no, and the drop ends with this message.
  EXPECT_STREQ(model_->np_status, "This room cannot run the match with the host in the spectator table.");
}

// ---- The room -------------------------------------------------------------------

TEST_F(LobbyRoomTest, OutsideALobbyOnlyTheLeavingLineShows) {
  fake_.ints["in_lobby"] = 0;
  room(true, "Ada");
  // Building the room may itself fetch members; clearing makes the get_member check below count
  // the frame alone.
  fake_.calls.clear();
  frame_room(1.0);
  EXPECT_TRUE(logged("Leaving lobby\xE2\x80\xA6"));
  EXPECT_FALSE(logged("PLAYERS"));
  EXPECT_EQ(fake_.count("get_member"), 0);

  // Without a service the room draws nothing at all, not even the leaving line.
  model_->netplay = nullptr;
  frame_room(1.0);
  EXPECT_TRUE(nothing_logged()) << log_;
}

TEST_F(LobbyRoomTest, TheSeatTablesShowTheRoom) {
  room(true, "Ada");
  frame_room(1.0);
  for (const char *text : {"PLAYERS", "  2 / 4 seated", "Players", "Spectators", "P1", "P4", "S1", "S2", "Ada", "Bea",
                           "Cyd", "Open seat", "Open slot", "Host", "Connected", "Watching", "Waiting",
                           "Drag a row to move a player; drag between the tables to move somebody in or out of play.",
                           "CHAT", "Say hello \xE2\x80\x94 everyone in the room sees this."})
    EXPECT_TRUE(logged(text)) << text << "\n" << log_;

  // A two-console room whose second console is empty says so; a player in
  // P4 makes it a four-player match.
  fake_.ints["lobby_kind"] = 1;
  fake_.ints["spectators_enabled"] = 0;
  // Builds the members again after the layout change. Seats 2 and 3, shown as P3 and P4, are
  // vacant, which is what makes the second console empty.
  room(true, "Ada");
  frame_room(1.0);
  EXPECT_TRUE(logged("Console B \xE2\x80\x94 Players 3 & 4")) << log_;
  EXPECT_TRUE(logged("Console B is empty")) << log_;
  // Slot 3 is P4. Dee alone is enough to end the empty state, though P3 stays open.
  NetplayMember dee = np_member(3, "Dee");
  fake_.members.push_back(dee);
  fake_.ints["member_count"] = 4;
  frame_room(1.0);
  EXPECT_TRUE(logged("Dee")) << log_;
  EXPECT_FALSE(logged("Console B is empty")) << log_;
}

// ---- Seat-swap requests ---------------------------------------------------------

TEST_F(LobbyRoomTest, KeepMySeatRefusesRequestsForThirtySeconds) {
  // Ada is local but not host, so the dialog concerns the player in seat 0.
  room(false, "Ada");
  fake_.ints["incoming_swap"] = 1;
  fake_.swap_name = "Bea";
  // Slot 1 is named "P2" in the dialog's text.
  fake_.swap_slot = 1;
  frame_room(100.0);
  EXPECT_TRUE(popup_open("Swap seats?"));
  EXPECT_TRUE(logged(" wants to swap seats with you.")) << log_;
  EXPECT_TRUE(logged("They are in P2; you would move there.")) << log_;
  // Merely showing the dialog must not answer the request.
  EXPECT_EQ(fake_.count("answer_swap"), 0);

  ImGuiWindow *dialog = window_named("Swap seats?");
  ASSERT_NE(dialog, nullptr);
  activate(dialog->GetID("Keep my seat"));
  // The press is handled in this frame and starts the window at 100.0, so it runs to 130.0.
  frame_room(100.0);
  EXPECT_FALSE(GImGui->OpenPopupStack.Size > 0);
  EXPECT_EQ(fake_.count("answer_swap"), 1);
  // "0" is the answer no; accepting sends "1".
  EXPECT_EQ(fake_.last_args("answer_swap"), "0");

  // Within the window a new request is answered no at once, without a
  // dialog, and the room counts the seconds down.
  fake_.calls.clear();
  // The fake still reports the request, so it counts as a new one. 130 - 110 leaves 20 seconds,
  // and the room says 21: the line counts a second that has just begun as a whole one.
  frame_room(110.0);
  EXPECT_FALSE(popup_open("Swap seats?"));
  EXPECT_EQ(fake_.count("answer_swap"), 1);
  EXPECT_EQ(fake_.last_args("answer_swap"), "0");
  EXPECT_TRUE(logged("Declining seat requests for another 21 s.")) << log_;
  frame_room(129.5);
  EXPECT_FALSE(popup_open("Swap seats?"));
  // Two because the calls were not cleared after the frame at 110.0; this frame adds one refusal.
  EXPECT_EQ(fake_.count("answer_swap"), 2);

  // Once it is over the player is asked again.
  fake_.calls.clear();
  // Exactly thirty seconds after the press: the end is not part of the window, so the dialog is
  // back.
  frame_room(130.0);
  EXPECT_TRUE(popup_open("Swap seats?"));
  EXPECT_EQ(fake_.count("answer_swap"), 0);
  EXPECT_FALSE(logged("Declining seat requests")) << log_;
}

TEST_F(LobbyRoomTest, ASpectatorAskingToSwapIsNamedByItsPlace) {
  room(false, "Ada");
  fake_.ints["incoming_swap"] = 1;
  // No name is set, so the dialog falls back to "Another player". Slot 9 is the second spectator
  // place, hence S2.
  fake_.swap_slot = 9;
  frame_room(1.0);
  EXPECT_TRUE(logged("Another player")) << log_;
  EXPECT_TRUE(logged("They are watching from S2; you would move there and they would take your seat.")) << log_;
  ImGuiWindow *dialog = window_named("Swap seats?");
  ASSERT_NE(dialog, nullptr);
  activate(dialog->GetID("Swap"));
  frame_room(1.0);
  frame_room(1.0);
  EXPECT_EQ(fake_.last_args("answer_swap"), "1");
  // Accepting must not start the refusal window; only keeping the seat does.
  EXPECT_EQ(lobby_decline_seconds_left(2.0), 0);
}

// ---- Lobby Settings -------------------------------------------------------------

TEST_F(LobbyRoomTest, LobbySettingsHoldsDelayAndPredictionToTheirRanges) {
  room(true, "Ada");
  fake_.ints["rollback_enabled"] = 1;
  // This value and the prediction below lie inside their ranges, so the first frame must show them
  // unchanged and any later change comes from typing.
  fake_.ints["input_delay"] = 6;
  fake_.ints["input_prediction"] = 10;
  model_->np_in_lan_lobby = true;
  std::snprintf(model_->np_room_address, sizeof model_->np_room_address, "10.0.0.2:7777");
  // The manual flags are set before the frame so that both number fields are there to type into.
  model_->np_manual_delay = true;
  model_->np_manual_prediction = true;
  lobby_room_state().settings_open = true;
  frame_room(1.0);
  ASSERT_TRUE(popup_open("Lobby Settings"));
  EXPECT_TRUE(logged("LAN IP Address")) << log_;
  EXPECT_EQ(model_->np_input_delay, 6);
  EXPECT_EQ(model_->np_prediction, 10);

  // The member pointer lets one loop read whichever field the case edits. Delay is held to 2..20
  // and prediction to 2..16: typing 25 as delay stores and sends 20, and typing 20 as prediction
  // gives 16.
  const struct {
    const char *field, *typed, *sent;
    int32_t LauncherModel::*value;
    int expected;
  } cases[] = {
      {"##input_delay", "1", "set_input_delay", &LauncherModel::np_input_delay, 2},
      {"##input_prediction", "1", "set_input_prediction", &LauncherModel::np_prediction, 2},
      {"##input_delay", "25", "set_input_delay", &LauncherModel::np_input_delay, 20},
      {"##input_prediction", "20", "set_input_prediction", &LauncherModel::np_prediction, 16},
  };
  for (const auto &c : cases) {
    type_into("Lobby Settings", c.field, c.typed, 1.0);
    EXPECT_EQ((*model_).*(c.value), c.expected) << c.field << " " << c.typed;
    // The service must receive the limited number, not the typed one.
    EXPECT_EQ(fake_.last_args(c.sent), std::to_string(c.expected)) << c.field << " " << c.typed;
  }
  // Read once for the host: its own edits are not undone by the service.
  EXPECT_EQ(model_->np_input_delay, 20);
}

// ---- Lobby Mods -----------------------------------------------------------------

TEST_F(LobbyRoomTest, TheHostsModListSkipsFeaturesHiddenWhileOff) {
  // An enabled feature shows even when marked hidden, as "Free camera" does. The two notes differ:
  // one is for a list whose features are all held back, the other for a provider with none.
  const struct {
    const char *name;
    std::vector<ZazuroLauncherCModFeature> features;
    std::vector<const char *> shown, hidden;
    const char *note;  // the empty list's text, or null
  } cases[] = {
      {"mixed",
       {feature("Turbo", true, false), feature("Debug overlay", false, true), feature("Widescreen", false, false),
        feature("Free camera", true, true)},
       {"Turbo", "Widescreen", "Free camera"},
       {"Debug overlay"},
       nullptr},
      {"only hidden ones off", {feature("Debug overlay", false, true)}, {}, {"Debug overlay"},
       "No mods enabled \xE2\x80\x94 vanilla match."},
      {"none installed", {}, {}, {}, "No mod features installed."},
  };
  room(true, "Ada");
  for (const auto &c : cases) {
    mods_.features = c.features;
    mods_table_ = mods_.table();
    model_->mod_provider = &mods_table_;
    // Set again for each case so that the dialog is open whatever the frame before did.
    lobby_room_state().mods_open = true;
    frame_room(1.0);
    ASSERT_TRUE(popup_open("Lobby Mods")) << c.name;
    EXPECT_TRUE(logged("Everyone in this lobby runs the mods you pick here.")) << c.name;
    for (const char *s : c.shown) EXPECT_TRUE(logged(s)) << c.name << ": " << s << "\n" << log_;
    for (const char *h : c.hidden) EXPECT_FALSE(logged(h)) << c.name << ": " << h;
    if (c.note) EXPECT_TRUE(logged(c.note)) << c.name << "\n" << log_;
    // The prefix "No mod" matches both notes, so one check rules out either.
    if (!c.note) EXPECT_FALSE(logged("No mod")) << c.name;
  }
}

TEST_F(LobbyRoomTest, SwitchingAFeatureTellsTheLobbyOrKeepsTheProvidersError) {
  room(true, "Ada");
  mods_.features = {feature("Turbo", false, false)};
  mods_table_ = mods_.table();
  model_->mod_provider = &mods_table_;
  lobby_room_state().mods_open = true;
  frame_room(1.0);
  ImGuiWindow *list = window_named("##lobby_mod_features");
  ASSERT_NE(list, nullptr);
  const int row = 0;
  // Rebuilds ImGui's id by hand: the row number is hashed with the list window's id as seed, as
  // PushID(int) does, and the label is hashed with that result. It must follow any change in how
  // the list nests its ids.
  const ImGuiID checkbox = ImHashStr("##en", 0, ImHashData(&row, sizeof row, list->ID));

  activate(checkbox);
  frame_room(1.0);
  ASSERT_FALSE(mods_.calls.empty());
  EXPECT_EQ(mods_.calls.back(), "enable Turbo 1");
  // Sent only once the provider has agreed; the refusal below leaves this count at 1.
  EXPECT_EQ(fake_.count("lobby_mods_changed"), 1);
  EXPECT_STREQ(model_->mod_status, "");

  mods_.calls.clear();
  // 0 is the provider's refusal, which makes the room fetch its error text.
  mods_.enable_answer = 0;
  activate(checkbox);
  frame_room(1.0);
  ASSERT_FALSE(mods_.calls.empty());
  EXPECT_EQ(fake_.count("lobby_mods_changed"), 1);
  EXPECT_STREQ(model_->mod_status, "provider says no");
  // The error is stored when the press is handled; one more frame shows that it stays on screen.
  frame_room(1.0);
  EXPECT_TRUE(logged("provider says no")) << log_;  // under the list
}

TEST_F(LobbyRoomTest, TheGuestSeesEachModAndTheMissingOneInTheWarningColour) {
  // Bea is not the host, so the dialog lists the lobby's mods instead of the provider's switches.
  room(false, "Bea");
  mods_table_ = mods_.table();
  model_->mod_provider = &mods_table_;
  lobby_room_state().mods_open = true;

  // No rows: a vanilla match.
  frame_room(1.0);
  ASSERT_TRUE(popup_open("Lobby Mods"));
  EXPECT_TRUE(logged("The host picks this lobby's mods.")) << log_;
  EXPECT_TRUE(logged(kVanilla)) << log_;

  // Both installed: two "OK" rows, nothing in the warning colour.
  fake_.lobby_mods = {lobby_mod("Turbo", true), lobby_mod("Widescreen", true)};
  // The number of rows is its own answer; without it the vector above would go unread.
  fake_.ints["lobby_mod_count"] = 2;
  frame_room(1.0);
  EXPECT_FALSE(logged(kVanilla));
  EXPECT_TRUE(logged("You have every mod this lobby needs.")) << log_;
  EXPECT_GT(vertices_in("##lobby_mod_rows", kOk), 0);
  // Zero here makes the later check mean something: warning-coloured vertices then come from the
  // missing mod and not from the list's usual drawing.
  EXPECT_EQ(vertices_in("##lobby_mod_rows", kWarn), 0);

  // One missing: its row is "--" in the warning colour, with its note.
  fake_.lobby_mods[1].installed = 0;
  // Also separate from the rows: the installed flag drives the row's mark, this count the sentence
  // below the list.
  fake_.ints["missing_mod_count"] = 1;
  fake_.ints["can_download_mods"] = 1;
  frame_room(1.0);
  EXPECT_TRUE(logged("OK")) << log_;
  EXPECT_TRUE(logged("--")) << log_;
  EXPECT_TRUE(logged("v1  \xE2\x80\x94 not installed")) << log_;
  EXPECT_TRUE(logged("1 mod(s) unavailable. The match cannot start until they are.")) << log_;
  EXPECT_TRUE(logged("Download")) << log_;
  EXPECT_FALSE(logged("You have every mod this lobby needs."));
  EXPECT_GT(vertices_in("##lobby_mod_rows", kOk), 0);
  EXPECT_GT(vertices_in("##lobby_mod_rows", kWarn), 0);
}

// ---- PLAY in a lobby ----------------------------------------------------------------

TEST_F(LobbyRoomTest, PlayAppliesTheLobbysModsOnlyThroughAnExistingSlot) {
  // The path has to reach the provider unchanged, as "apply game.sfc" shows.
  std::snprintf(model_->rom_path, sizeof model_->rom_path, "game.sfc");
  fake_.ints["launch_ready"] = 1;
  // Together with launch_ready this meets the service's side of a launch, leaving the mods as the
  // only thing that can stop it.
  fake_.launch.valid = 1;
  // A missing provider and a missing slot both count as nothing to apply, and the match starts.
  // Only a slot that exists and answers 0 stops it.
  const struct {
    const char *name;
    bool provider, slot;
    int answer;
    bool launched;
    const char *applied;  // the provider's call, or ""
  } cases[] = {
      {"no provider", false, false, 1, true, ""},
      {"a provider without the slot", true, false, 1, true, ""},
      {"the slot applies", true, true, 1, true, "apply game.sfc"},
      {"the slot refuses", true, true, 0, false, "apply game.sfc"},
  };
  for (const auto &c : cases) {
    mods_.calls.clear();
    mods_.apply_answer = c.answer;
    mods_table_ = mods_.table();
    // Nulled after table(), which fills it in again for every case.
    if (!c.slot) mods_table_.apply_mods_for_rom = nullptr;
    model_->mod_provider = c.provider ? &mods_table_ : nullptr;
    // Otherwise a launch from the case before would still be read as this one's result.
    model_->result = 0;
    model_->np_status[0] = '\0';
    fake_.calls.clear();
    np_start_match(model_.get());
    EXPECT_EQ(model_->result == kResultLaunch, c.launched) << c.name;
    // The service must not hear of a start that the mods stopped.
    EXPECT_EQ(fake_.count("launch_started"), c.launched ? 1 : 0) << c.name;
    EXPECT_EQ(mods_.calls.size(), c.applied[0] ? 1u : 0u) << c.name;
    if (c.applied[0] && !mods_.calls.empty()) EXPECT_EQ(mods_.calls[0], c.applied) << c.name;
    // The launcher's prefix is followed by the provider's own error text.
    if (!c.launched) EXPECT_STREQ(model_->np_status, "Cannot start: provider says no") << c.name;
  }
}

}  // namespace
