// The netplay front pages in headless frames: without a table (this
// program's case) the mode page and the lobby list still draw and lead
// where they should, and nothing netplay shows on the dashboard; over the
// fake table the lobby list connects once, labels its lobbies, sends the
// blocked list per connection, and the footer's automatch follows the
// service's answers.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>

#include "launcher/script/launcher_script.h"
#include "launcher/window/ui/emoji_text.h"
#include "launcher/window/ui/launcher_imgui.h"
#include "launcher/window/ui/lobby_room.h"
#include "launcher/window/ui/netplay_pages.h"
#include "tests/launcher/netplay/netplay_frame_fixture.h"

namespace {

// Starts from the fixture's lobby and overrides what the list's label and latency depend on. A
// name that is too long is cut to fit its array.
NetplayLobbyInfo named_lobby(const char *name, int link_kind, bool locked) {
  NetplayLobbyInfo l = np_lobby("relay:1", 2, locked);
  std::snprintf(l.name, sizeof l.name, "%s", name);
  l.link_kind = link_kind;
  l.latency_ms = -1;
  return l;
}

// Tests draw a page through frame() or the whole launcher through ui_frame(), then look for text
// in the log and for changes in the model. The pages also keep state outside the model, such as
// g_np_dialogs, which is why it is reset on both sides of a test.
class NetplayPagesTest : public NetplayFrameTest {
 protected:
  // The base is set up first and, in TearDown, taken down last, so the reset runs while the
  // fixture still exists.
  void SetUp() override {
    NetplayFrameTest::SetUp();
    np_pages_reset();
  }
  void TearDown() override {
    np_pages_reset();
    NetplayFrameTest::TearDown();
  }
  // Clears the flag and the pointer together, so the pages see a consistent state with no netplay
  // service.
  void without_table() {
    model_->netplay_usable = false;
    model_->netplay = nullptr;
  }
  // One whole launcher frame, logged.
  void ui_frame() {
    // The log holds one frame at a time, so a text that is missing now cannot be found from an
    // earlier frame.
    log_.clear();
    ImGui::NewFrame();
    log_from_here();
    draw_ui(model_.get(), theme_, 1100, 880);
    // The end of a window may already have finished the log, so it is closed here only if it is
    // still running.
    if (GImGui->LogEnabled) ImGui::LogFinish();
    ImGui::Render();
  }
  // Activates the item `label` of the host window, drawn by `body`.
  template <class Body>
  void activate_in_host(Body body, const char *label) {
    // The first frame makes the window and its items exist, since activate() needs an id from it.
    // The two frames after the request let the item react and then draw the result.
    frame(body);
    // The label is hashed from the window's own id, so this finds items submitted at the window's
    // top level, not ones inside a further pushed id.
    activate(window_named("host")->GetID(label));
    frame(body);
    frame(body);
  }
  LauncherModel *m() { return model_.get(); }
};

// ---- Without a table --------------------------------------------------------

TEST_F(NetplayPagesTest, ModePageWithoutATableOffersGuestPlayAndBothCardsLeadToTheList) {
  without_table();
  launcher_model_set_view(m(), kViewNetplayMode);
  const auto page = [&] { draw_netplay_mode(m(), theme_); };
  frame(page);
  EXPECT_TRUE(logged("NETPLAY"));
  EXPECT_TRUE(logged("This server does not offer sign-in, so you will play as a guest.")) << log_;
  EXPECT_FALSE(logged("Sign in with Discord so your name"));

  // The card's id, the np_mode it must set and the status it must leave; 1 is the LAN mode and 2
  // the online one.
  const struct {
    const char *card;
    int mode;
    const char *status;
  } cases[] = {
      {"lan", 1, ""},
      {"online", 2, "Connecting to lobby server\xE2\x80\xA6"},
  };
  for (const auto &c : cases) {
    // Each pass starts from values that differ from the expected ones, mode 0, flag set and status
    // "old", so the checks pass only if the card wrote them.
    launcher_model_set_view(m(), kViewNetplayMode);
    m()->np_mode = 0;
    m()->np_connect_on_open = true;
    std::snprintf(m()->np_status, sizeof m()->np_status, "old");
    activate_in_host(page, c.card);
    EXPECT_EQ(m()->view, kViewNetplay) << c.card;  // never the sign-in page
    EXPECT_EQ(m()->np_mode, c.mode) << c.card;
    EXPECT_FALSE(m()->np_connect_on_open) << c.card;
    EXPECT_STREQ(m()->np_status, c.status) << c.card;
  }
}

TEST_F(NetplayPagesTest, TheSignInPageHasNoWayInWithoutASignInOffer) {
  // -1 is the answer for an unknown name, so a script cannot open the sign-in page by any of
  // these.
  for (const char *name : {"sign_in", "signin", "sign-in", "login"})
    EXPECT_EQ(launcher_script_view_by_name(name), -1) << name;
  EXPECT_EQ(launcher_script_view_by_name("netplay_mode"), kViewNetplayMode);
  EXPECT_EQ(launcher_script_view_by_name("netplay"), kViewNetplay);

  // Only a service that offers sign-in sends the online card there.
  fake_.ints["sign_in_offered"] = 1;
  // The table is left in place in this test, so the online card can see the offer set above and
  // goes to sign-in instead of the list.
  launcher_model_set_view(m(), kViewNetplayMode);
  activate_in_host([&] { draw_netplay_mode(m(), theme_); }, "online");
  EXPECT_EQ(m()->view, kViewSignIn);
}

TEST_F(NetplayPagesTest, ListWithoutATableDrawsOnlyItsFooterWhoseRefreshClearsTheSelection) {
  without_table();
  launcher_model_set_view(m(), kViewNetplay);
  // Starts off so that the last checks can tell whether Refresh turned it on.
  m()->np_connect_on_open = false;
  m()->np_selected_lobby = 2;
  std::snprintf(m()->np_status, sizeof m()->np_status, "kept");
  ui_frame();
  // Neither the list's heading nor its empty-list message is drawn, so a missing service is not
  // shown as a server without lobbies.
  EXPECT_FALSE(logged("LOBBIES")) << log_;
  EXPECT_FALSE(logged("No lobbies yet"));
  EXPECT_TRUE(logged("Network Settings")) << log_;
  EXPECT_TRUE(logged("Refresh"));

  // In a whole frame the footer belongs to the launcher's main window, not to the "host" window
  // that activate_in_host() uses.
  activate(window_named("##launcher")->GetID("Refresh"));
  ui_frame();
  ui_frame();
  // The selection is an index into the list, with -1 for none. It is cleared even with no service
  // to ask, while the status text is left alone.
  EXPECT_EQ(m()->np_selected_lobby, -1);
  EXPECT_STREQ(m()->np_status, "kept");
  EXPECT_FALSE(m()->np_connect_on_open);
  EXPECT_EQ(m()->view, kViewNetplay);
}

TEST_F(NetplayPagesTest, FooterWithoutATableStillRaisesItsDialogsAndKeepsAutomatchOff) {
  without_table();
  // Draws the footer alone, 900 wide and 10 below the host's origin; the position of the automatch
  // button further down is worked out from these same numbers.
  const auto footer = [&] { draw_netplay_footer(m(), theme_, origin_.x, origin_.y + 10.0f, 900.0f); };
  // The pointer to member names the dialog flag that each button must raise, so one loop can check
  // both buttons.
  const struct {
    const char *label;
    int mode;
    bool NetplayDialogState::*flag;
  } cases[] = {
      {"Network Settings", 2, &NetplayDialogState::settings_open},
      {"Join Direct", 1, &NetplayDialogState::direct_open},
  };
  for (const auto &c : cases) {
    // Shuts the dialogs again, so a flag raised by the previous case cannot satisfy this one.
    np_pages_reset();
    m()->np_mode = c.mode;
    std::snprintf(m()->np_lobby_server, sizeof m()->np_lobby_server, "wss://old.example");
    activate_in_host(footer, c.label);
    EXPECT_TRUE(g_np_dialogs.*c.flag) << c.label;
  }
  // The edit URL starts from the service's, and there is none.
  EXPECT_STREQ(m()->np_lobby_server, "wss://old.example");  // Join Direct leaves it
  // The old URL is still in the model here, because the reset leaves the model alone. Opening
  // Network Settings then has to overwrite it, with an empty text when there is no service to take
  // one from.
  np_pages_reset();
  m()->np_mode = 2;
  activate_in_host(footer, "Network Settings");
  EXPECT_STREQ(m()->np_lobby_server, "");

  // The automatch button, disabled, still explains itself and does nothing.
  const ImVec2 automatch(origin_.x + 900.0f - 95.0f, origin_.y + 10.0f + 23.0f);
  // Clicked by position, as the explanation belongs to the mouse being over the button. The point
  // is 95 left of the footer's right edge and 23 below its top.
  click(footer, automatch);
  // One more frame with the mouse kept in place, so the hover text is drawn and reaches the log.
  frame(footer, automatch);
  EXPECT_TRUE(logged("This build has no automatch support yet")) << log_;
  EXPECT_FALSE(g_np_dialogs.automatch_open);
}

TEST_F(NetplayPagesTest, NoNetplayItemShowsWithoutATable) {
  // Both texts also have a row where a table is present and they must show, so a row expecting
  // nothing cannot pass merely because the wording changed.
  const struct {
    const char *name;
    bool table;
    int view;
    const char *text;
    bool shown;
  } cases[] = {
      {"dashboard, no table", false, kViewDashboard, "NETPLAY", false},
      {"dashboard, no table: no name button", false, kViewDashboard, "Set player name", false},
      {"mode page, no table: no name button", false, kViewNetplayMode, "Set player name", false},
      {"dashboard with a table", true, kViewDashboard, "NETPLAY", true},
      {"mode page with a table", true, kViewNetplayMode, "Set player name", true},
  };
  for (const auto &c : cases) {
    // The flag and the pointer change together, as in without_table(), because the rows alternate
    // between having a table and not.
    model_->netplay_usable = c.table;
    model_->netplay = c.table ? &table_ : nullptr;
    launcher_model_set_view(m(), c.view);
    ui_frame();
    EXPECT_EQ(logged(c.text), c.shown) << c.name;
    EXPECT_FALSE(logged("LOBBIES")) << c.name;
  }
}

// ---- Over the fake table ----------------------------------------------------

// The room follows the service's in-lobby test (or, without that slot, the
// model's LAN-lobby flag) before anything is drawn; leaving it brings back
// the lobby list with the room's dialogs shut and the server asked again.
TEST_F(NetplayPagesTest, TheLobbyRoomFollowsTheInLobbyTest) {
  // A row gives the source of the in-lobby answer, the answer itself, and the views before and
  // after one frame.
  struct Case {
    const char *name;
    bool slot;  // the table has `in_lobby`
    bool in;
    int from, to;
  };
  // Being in a lobby leads to the room from any view, but not being in one changes the view only
  // if the room was showing: settings stay settings.
  const Case cases[] = {
      {"joined from the dashboard", true, true, kViewDashboard, kViewLobby},
      {"joined from the lobby list", true, true, kViewNetplay, kViewLobby},
      {"still in the room", true, true, kViewLobby, kViewLobby},
      {"lobby ended", true, false, kViewLobby, kViewNetplay},
      {"not in one, elsewhere", true, false, kViewSettings, kViewSettings},
      {"LAN lobby flag, no slot", false, true, kViewNetplay, kViewLobby},
      {"LAN lobby flag cleared, no slot", false, false, kViewLobby, kViewNetplay},
  };
  for (const Case &c : cases) {
    // Rebuilt for each case, since a case without the slot sets that pointer to null in the shared
    // table.
    table_ = fake_.table();
    if (!c.slot) table_.in_lobby = nullptr;
    fake_.ints["in_lobby"] = c.in ? 1 : 0;
    // The flag is set only when the slot is missing. With the slot present the flag stays false
    // even for "in", so reaching the room proves that the slot was asked.
    m()->np_in_lan_lobby = !c.slot && c.in;
    launcher_model_set_view(m(), c.from);
    // The dialogs are open only where the room was: an open one would also
    // sync the settings, and its window end the frame's log.
    const bool in_room = c.from == kViewLobby;
    lobby_room_state().settings_open = in_room;
    lobby_room_state().mods_open = in_room;
    // Starts as true so that a move into or out of the room can be seen to clear it; the room must
    // then sync its settings afresh.
    g_lobby_settings_synced = true;
    m()->np_connect_on_open = true;
    // The fake keeps counting across the cases, so the check below compares with the count before
    // this frame.
    const int connects = fake_.count("connect");
    ui_frame();
    EXPECT_EQ(m()->view, c.to) << c.name;
    // "Lobby ended" goes from the room to the list and counts as left, so its dialogs must be
    // shut. "Still in the room" does not, and there they must remain open.
    const bool left = in_room && c.to != kViewLobby;
    if (in_room) {
      EXPECT_EQ(lobby_room_state().settings_open, !left) << c.name;
      EXPECT_EQ(lobby_room_state().mods_open, !left) << c.name;
    }
    if (c.from != c.to) EXPECT_FALSE(g_lobby_settings_synced) << c.name;
    if (left) {
      EXPECT_FALSE(m()->np_in_lan_lobby) << c.name;
      // The list connects again, in the same frame.
      EXPECT_EQ(fake_.count("connect"), connects + 1) << c.name;
    }
    // Left out when the room was already showing, as its open dialogs would end the log before the
    // footer is reached.
    if (c.to == kViewLobby && !in_room) EXPECT_TRUE(logged("Leave Lobby")) << c.name;  // the room's footer
  }
  // This state is shared beyond the test, so both dialogs are shut again for the tests that
  // follow.
  lobby_room_state().settings_open = false;
  lobby_room_state().mods_open = false;
}

TEST_F(NetplayPagesTest, LobbyNamesCarryTheirKindAndLock) {
  // All four pairs of link kind and lock, plus a lobby with an empty name that must get a
  // substitute.
  fake_.lobbies = {named_lobby("Link Shut", 1, true), named_lobby("Link Open", 1, false),
                   named_lobby("Plain Shut", 0, true), named_lobby("Plain Open", 0, false),
                   named_lobby("", 0, false)};
  // The count is a separate answer of the fake and must agree with the vector. Further down it
  // alone goes to 0, with the lobbies still there, and the page then shows its empty message.
  fake_.ints["lobby_count"] = int(fake_.lobbies.size());
  fake_.ints["is_connected"] = 1;
  m()->np_mode = 1;
  frame([&] { draw_netplay(m(), theme_); });
  EXPECT_TRUE(logged("Link Shut  [ZEZ-Ovev] [locked]")) << log_;
  // This text would also be found inside a locked lobby's label, so the next check has to rule the
  // lock out.
  EXPECT_TRUE(logged("Link Open  [ZEZ-Ovev]"));
  EXPECT_FALSE(logged("Link Open  [ZEZ-Ovev] [locked]"));
  EXPECT_TRUE(logged("Plain Shut  [locked]"));
  EXPECT_TRUE(logged("Plain Open"));
  EXPECT_FALSE(logged("Plain Open  ["));
  EXPECT_TRUE(logged("Unnamed lobby"));
  EXPECT_FALSE(logged("No lobbies yet"));

  fake_.ints["lobby_count"] = 0;
  frame([&] { draw_netplay(m(), theme_); });
  EXPECT_TRUE(logged("No lobbies yet - host one."));
}

TEST_F(NetplayPagesTest, PlayersOnlineNeedRoomAndOnlineMode) {
  // Value-initialised, so flags that are not set below are 0: the local player is in no lobby and
  // shows as browsing.
  NetplayOnlinePlayer me{}, host{};
  std::snprintf(me.name, sizeof me.name, "Me");
  me.is_local = 1;
  std::snprintf(host.name, sizeof host.name, "Hostess");
  host.in_lobby = host.hosting = 1;
  fake_.online_players = {me, host};
  fake_.ints["online_player_count"] = 2;
  // The column appears from a width of 880 in online mode. 879 tests the edge, and 960 in LAN mode
  // shows that width alone is not enough.
  const struct {
    float width;
    int mode;
    bool column;
  } cases[] = {{879.0f, 2, false}, {880.0f, 2, true}, {960.0f, 1, false}};
  for (const auto &c : cases) {
    m()->np_mode = c.mode;
    frame([&] {
      // The child window fixes the width that the page has to work with, independent of the size
      // of the host.
      ImGui::BeginChild("page", ImVec2(c.width, 600.0f), false);
      draw_netplay(m(), theme_);
      ImGui::EndChild();
    });
    EXPECT_EQ(logged("PLAYERS ONLINE"), c.column) << c.width << " mode " << c.mode;
    EXPECT_EQ(logged("| Me (you) | Browsing |"), c.column) << c.width;
    EXPECT_EQ(logged("| Hostess | Hosting |"), c.column) << c.width << "\n" << log_;
  }
}

TEST_F(NetplayPagesTest, TheListConnectsOncePerEntryAndReportsAnUnreachableServer) {
  // A stored name keeps the name dialog shut, which the last check relies on, and is what must be
  // sent to the service.
  std::snprintf(m()->np_player_name, sizeof m()->np_player_name, "Ann");
  m()->np_selected_lobby = 3;
  const auto page = [&] { draw_netplay(m(), theme_); };
  // Two frames give two polls but one connect and one refresh: polling belongs to the frame,
  // connecting to the entry into the list.
  frame(page);
  frame(page);
  EXPECT_EQ(fake_.count("connect"), 1);
  EXPECT_EQ(fake_.count("refresh_lobbies"), 1);
  EXPECT_EQ(fake_.last_args("set_player_name"), "Ann");
  EXPECT_EQ(fake_.count("poll"), 2);
  EXPECT_EQ(fake_.last_args("set_presence"), "2");
  // The flag is still set after connecting, so it is not what prevents a second connect; a caller
  // must not read it as "not connected yet".
  EXPECT_TRUE(m()->np_connect_on_open);
  EXPECT_EQ(m()->np_selected_lobby, -1);
  // The fake reports neither connected nor connecting after the attempt, and the page takes that
  // as a failure.
  EXPECT_STREQ(m()->np_status, "Could not reach lobby server.");

  // While connecting the status is left alone; once connected a
  // "Connecting" status is cleared.
  std::snprintf(m()->np_status, sizeof m()->np_status, "Connecting to lobby server\xE2\x80\xA6");
  // Restoring the status and then changing one answer at a time shows that the failure text is not
  // written while an attempt is running.
  fake_.ints["is_connecting"] = 1;
  frame(page);
  EXPECT_STREQ(m()->np_status, "Connecting to lobby server\xE2\x80\xA6");
  fake_.ints["is_connecting"] = 0;
  fake_.ints["is_connected"] = 1;
  frame(page);
  EXPECT_STREQ(m()->np_status, "");
  // Going from failed through connecting to connected is still the same entry, so no further
  // connect is made.
  EXPECT_EQ(fake_.count("connect"), 1);
  EXPECT_FALSE(m()->np_name_dialog_open);  // a name was there
}

TEST_F(NetplayPagesTest, AnEmptyNameIsAskedForOnce) {
  const auto page = [&] { draw_netplay(m(), theme_); };
  frame(page);
  EXPECT_TRUE(m()->np_name_dialog_open);
  // The name is still empty in the next frame, so the dialog stays shut only because the page
  // remembers having asked.
  m()->np_name_dialog_open = false;  // cancelled
  frame(page);
  EXPECT_FALSE(m()->np_name_dialog_open);
}

TEST_F(NetplayPagesTest, TheBlockedListGoesOutOncePerConnection) {
  fake_.ints["is_connected"] = 1;
  const auto page = [&] { draw_netplay(m(), theme_); };
  // The count goes 1, 1 over two connected frames, stays at 1 while disconnected, and becomes 2
  // after reconnecting.
  frame(page);
  frame(page);
  EXPECT_EQ(fake_.count("sync_blocked_list"), 1);
  // The page has to draw a frame while disconnected to notice the drop, which is what makes the
  // next connection count as a new one.
  fake_.ints["is_connected"] = 0;
  frame(page);
  EXPECT_EQ(fake_.count("sync_blocked_list"), 1);
  fake_.ints["is_connected"] = 1;
  frame(page);
  EXPECT_EQ(fake_.count("sync_blocked_list"), 2);
}

TEST_F(NetplayPagesTest, AutomatchActionFollowsTheService) {
  // Being queued comes first and means leave. Otherwise two queues open the chooser, while 0 or 1
  // joins at once. A join result other than 0 is a refusal, explained by the service's status text
  // or, if that is empty, by a fixed sentence.
  const struct {
    const char *name;
    bool queued;
    int queues, join_result;
    const char *why;  // matchmaking_status, null: none
    const char *call, *status;
    bool dialog;
  } cases[] = {
      {"queued: leave", true, 0, 0, nullptr, "leave_queue", "old", false},
      {"several queues: choose", false, 2, 0, nullptr, nullptr, "old", true},
      {"joined", false, 1, 0, nullptr, "join_queue", "", false},
      {"refused with a reason", false, 0, 1, "Cooldown", "join_queue", "Cooldown", false},
      {"refused, no reason", false, 0, 1, "", "join_queue", "Could not join the automatch queue.", false},
  };
  for (const auto &c : cases) {
    // Closes the chooser opened by the "several queues" case; the recorded calls are cleared too,
    // so the counts below belong to one case.
    np_pages_reset();
    fake_.calls.clear();
    fake_.ints["queue_count"] = c.queues;
    fake_.ints["join_queue"] = c.join_result;
    // Null removes the answer altogether, which is not the same as the empty text in the last
    // case.
    if (c.why)
      fake_.texts["matchmaking_status"] = c.why;
    else
      fake_.texts.erase("matchmaking_status");
    std::snprintf(m()->np_status, sizeof m()->np_status, "old");
    np_automatch_action(&table_, c.queued, m());
    EXPECT_STREQ(m()->np_status, c.status) << c.name;
    EXPECT_EQ(g_np_dialogs.automatch_open, c.dialog) << c.name;
    // Checks both calls in every case: the expected one exactly once and the other not at all.
    // Where a case names no call, both counts must be 0.
    for (const char *call : {"leave_queue", "join_queue"})
      EXPECT_EQ(fake_.count(call), c.call && !std::strcmp(call, c.call) ? 1 : 0) << c.name << " " << call;
  }
  np_automatch_action(nullptr, false, m());  // no table: nothing
}

TEST_F(NetplayPagesTest, AutomatchLabelShowsTheQueueTime) {
  // Minutes are not padded and seconds have two digits: 65 seconds is 1 minute and 5, shown as
  // 1:05, and 600 gives 10:00. When not queued, the seconds are ignored.
  const struct {
    bool queued;
    int seconds;
    const char *raw;
  } cases[] = {
      {true, 65, "\xE2\x9A\xA1 Queued 1:05"},
      {true, 0, "\xE2\x9A\xA1 Queued 0:00"},
      {true, 600, "\xE2\x9A\xA1 Queued 10:00"},
      {false, 65, "\xE2\x9A\xA1 Automatch"},
  };
  for (const auto &c : cases) {
    char want[80], got[80];
    // The expected text goes through the same conversion as the label, so the test checks the
    // wording and the time, not how the symbol is represented.
    emoji_display(c.raw, want, sizeof want);
    np_automatch_label(c.queued ? 1 : 0, c.seconds, got, sizeof got);
    EXPECT_STREQ(got, want) << c.raw;
  }
}

}  // namespace
