// The netplay dialogs over the fake service: the rules that enable their
// buttons, what each action sends and the message it leaves on a refusal,
// and the dialogs drawn headless (without a table too).
#include "launcher/window/ui/netplay_dialogs.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/netplay/netplay_ports.h"
#include "launcher/window/ui/emoji_text.h"
#include "support/scratch_dir.h"
#include "tests/launcher/netplay/fake_netplay_table.h"
#include "tests/launcher/netplay/netplay_frame_fixture.h"

namespace {

// Tests the netplay dialogs in two layers: rules and button actions called directly, then whole
// dialogs drawn in headless frames. An action test fills the model and g_np_dialogs as the input
// fields would, sets the fake's answers, calls one action, and checks its result, the recorded
// calls and the message left behind. Port checks run through g_np_port_probes, which a test can
// replace to force a result; the action fixture restores the real ones around each test. Both
// fixtures clear g_np_dialogs, since that state lives outside the model.
template <size_t N>
void put(char (&field)[N], const char *text) {
  std::snprintf(field, N, "%s", text);
}

// A UDP port held for the test's life, so a probe finds it taken.
class HeldUdpPort {
 public:
  // A failure on the way leaves port_ at 0, so a test has to check for a positive port before
  // relying on it.
  HeldUdpPort() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // Bound on all interfaces, so a probe of the same port collides whichever local address it
    // uses.
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    // Port 0 lets the system pick a free one, so the test does not depend on a fixed number being
    // unused.
    a.sin_port = 0;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) return;
    socklen_t len = sizeof a;
    // The chosen port is known only after the bind, and it comes back in network byte order.
    if (::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len) == 0) port_ = ntohs(a.sin_port);
  }
  ~HeldUdpPort() {
    // The socket can be open even when the bind failed, so this tests the descriptor and not the
    // port.
    if (fd_ >= 0) ::close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

int no_port(int, int) { return -1; }
int no_bind(char *, size_t) { return -1; }
int any_port_free(int) { return 1; }

// Positional initialisers, so the order has to match the struct: port check, port search, guest
// bind.
const NetplayPortProbes kRealProbes = {launcher_udp_port_available, launcher_udp_find_free_port,
                                       launcher_udp_prepare_guest_bind};

// The actions write the network settings file into the working folder: each
// test runs inside its own scratch folder.
class NetplayDialogs : public testsupport::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    // Read before the chdir, as TearDown needs the old folder to return to.
    ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    model_ = std::make_unique<LauncherModel>();
    launcher_model_init(model_.get(), nullptr, nullptr, nullptr);
    table_ = fake_.table();
    // Both the flag and the pointer are set, after launcher_model_init so that it cannot overwrite
    // them.
    model_->netplay_usable = true;
    // The model points at the fixture's table_, so a slot nulled there later takes effect at once.
    model_->netplay = &table_;
    g_np_dialogs = {};
    g_np_port_probes = kRealProbes;
    // An address and a lobby name that pass the checks, so a test only has to spoil the one input
    // it is about.
    put(m()->np_host_address, "192.168.1.20");
    put(m()->np_lobby_name, "Room");
  }
  void TearDown() override {
    g_np_port_probes = kRealProbes;
    g_np_dialogs = {};
    // Leaves the scratch folder before the base fixture cleans up. A non-fatal failure is used so
    // that the base TearDown still runs.
    if (chdir(cwd_) != 0) ADD_FAILURE() << "cannot return to " << cwd_;
    ScratchDir::TearDown();
  }
  LauncherModel *m() { return model_.get(); }

  char cwd_[4096];
  // Declared before the table and the model that point to it; members are destroyed in reverse
  // order, so the fake outlives both.
  FakeNetplay fake_;
  ZazuroLauncherCNetplayCallbacks table_{};
  std::unique_ptr<LauncherModel> model_;
};

}  // namespace

// ---- Rules ------------------------------------------------------------------

TEST(NetplayDialogRules, CreateLobbyNeedsAValidPortAndAKnownAddress) {
  // Both ends of 1..65535 pass and their neighbours fail. The twenty-digit number must not wrap
  // round into the range, and a leading space is refused although strtol would skip it. The two
  // words are texts the address field can hold in place of an address.
  const struct {
    const char *port, *address;
    bool ok;
  } cases[] = {
      {"7777", "192.168.1.20", true},   {"1", "10.0.0.1", true},
      {"65535", "10.0.0.1", true},      {"0", "10.0.0.1", false},
      {"65536", "10.0.0.1", false},     {"99999999999999999999", "10.0.0.1", false},
      {"77a7", "10.0.0.1", false},      {"-1", "10.0.0.1", false},
      {" 7777", "10.0.0.1", false},     {"", "10.0.0.1", false},
      {"7777", "", false},              {"7777", "Unavailable", false},
      {"7777", "Detecting...", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(np_host_inputs_ok(c.port, c.address), c.ok) << "'" << c.port << "' at '" << c.address << "'";
  // Null counts as invalid input, for the port and for the address.
  EXPECT_FALSE(np_port_text_ok(nullptr));
  EXPECT_FALSE(np_host_inputs_ok("7777", nullptr));
}

TEST(NetplayDialogRules, MaxPlayersFollowTheTitle) {
  // The title's count is held to 2..8, so 12 gives 8 and an unknown 0 or a negative gives 2. A
  // choice is offered only when the limit is above 2, as 2 leaves nothing to pick.
  const struct {
    int title, limit;
    bool choosable;
  } cases[] = {{0, 2, false}, {-1, 2, false}, {1, 2, false}, {2, 2, false}, {3, 3, true}, {4, 4, true}, {12, 8, true}};
  for (const auto &c : cases) {
    EXPECT_EQ(np_max_players_limit(c.title), c.limit) << c.title;
    EXPECT_EQ(np_max_players_choosable(c.title), c.choosable) << c.title;
  }
}

TEST(NetplayDialogRules, LobbyNameFollowsOnlyTheOldDefault) {
  EXPECT_TRUE(np_lobby_name_follows_player("", "Ann"));
  EXPECT_TRUE(np_lobby_name_follows_player("Ann's Lobby", "Ann"));
  EXPECT_FALSE(np_lobby_name_follows_player("Friday Night", "Ann"));
  // The whole text is compared; a name that only begins with the default is the player's own.
  EXPECT_FALSE(np_lobby_name_follows_player("Ann's Lobby!", "Ann"));
  EXPECT_FALSE(np_lobby_name_follows_player("Bob's Lobby", "Ann"));
}

TEST(NetplayDialogRules, ReportReasonOutOfRangeIsHarassment) {
  // The list has seven entries, 0 to 6. An index outside it becomes 0, so a stale or negative
  // selection still gives a valid key and a matching label.
  const struct {
    int index;
    const char *key, *label;
  } cases[] = {{0, "harassment", "Harassment"}, {1, "hate_speech", "Hate speech"},
               {5, "cheating_claim", "Cheating claim"}, {6, "other", "Something else"},
               {7, "harassment", "Harassment"},   {-3, "harassment", "Harassment"}};
  for (const auto &c : cases) {
    EXPECT_STREQ(np_report_reason_key(c.index), c.key) << c.index;
    EXPECT_STREQ(np_report_reason_label(c.index), c.label) << c.index;
  }
  EXPECT_EQ(np_report_reason(9), 0);
}

TEST(NetplayDialogRules, AutomatchLabelShowsTheQueueTime) {
  // Only state 1 shows a time. 65 seconds is 1:05 and 600 is 10:00: seconds are padded to two
  // digits, minutes are not.
  const struct {
    int state, seconds;
    const char *text;
  } cases[] = {
      {1, 65, "\xE2\x9A\xA1 Queued 1:05"},
      {1, 0, "\xE2\x9A\xA1 Queued 0:00"},
      {1, 600, "\xE2\x9A\xA1 Queued 10:00"},
      {0, 65, "\xE2\x9A\xA1 Automatch"},
      {2, 65, "\xE2\x9A\xA1 Automatch"},
  };
  for (const auto &c : cases) {
    char label[80], restored[1024];
    np_automatch_label(c.state, c.seconds, label, sizeof label);
    // The label holds its emoji in the form used for drawing, so it is turned back before being
    // compared with UTF-8 text.
    emoji_restore(label, restored);
    EXPECT_STREQ(restored, c.text) << c.state << " " << c.seconds;
  }
}

// ---- Host Lobby -------------------------------------------------------------

TEST_F(NetplayDialogs, CreateLobbyOnABusyLanPortStopsBeforeTheService) {
  // Stays bound until the test ends, so the real probe finds the port taken.
  HeldUdpPort held;
  ASSERT_GT(held.port(), 0);
  std::snprintf(m()->np_port, sizeof m()->np_port, "%d", held.port());
  // A LAN lobby must use the very port typed, so a busy one is an error; otherwise the launcher
  // searches for a free port instead.
  g_np_dialogs.host_lan_only = true;
  m()->np_host_dialog_open = true;

  EXPECT_FALSE(np_host_create(m()));
  const std::string want =
      "Port " + std::to_string(held.port()) + " is already in use. Choose a different port for this LAN lobby.";
  EXPECT_EQ(np_host_create_status(), want);
  // The probe comes before the service call, so a busy port leaves no half-made lobby behind.
  EXPECT_EQ(fake_.count("host_lobby"), 0);
  EXPECT_TRUE(m()->np_host_dialog_open);
}

TEST_F(NetplayDialogs, CreateLobbyWithNoFreePortNearby) {
  // Not a LAN lobby, so the search is used. Its -1 becomes a message naming the typed port, 7790.
  g_np_port_probes.find_free_port = no_port;
  put(m()->np_port, "7790");
  EXPECT_FALSE(np_host_create(m()));
  EXPECT_STREQ(np_host_create_status(), "No free UDP port near 7790. Try again.");
  EXPECT_EQ(fake_.count("host_lobby"), 0);
}

TEST_F(NetplayDialogs, CreateLobbyRefusesInvalidInputsWithoutCalling) {
  for (const char *port : {"0", "65536", "77x", ""}) {
    put(m()->np_port, port);
    EXPECT_FALSE(np_host_create(m())) << port;
  }
  // The port is valid again, so the last refusal can only come from the address.
  put(m()->np_port, "7777");
  put(m()->np_host_address, "Detecting...");
  EXPECT_FALSE(np_host_create(m()));
  EXPECT_EQ(fake_.count("host_lobby"), 0);
}

TEST_F(NetplayDialogs, CreateLobbyRefusedNameKeepsTheDialog) {
  fake_.ints["name_rejected"] = 1;
  m()->np_host_dialog_open = true;
  EXPECT_FALSE(np_host_create(m()));
  EXPECT_STREQ(m()->np_lobby_name_message, "That lobby name can't be used. Please rename the lobby.");
  // The lobby name is what gets checked here, not the player's name.
  EXPECT_EQ(fake_.last_args("name_rejected"), "Room");
  EXPECT_EQ(fake_.count("host_lobby"), 0);
  EXPECT_TRUE(m()->np_host_dialog_open);
}

TEST_F(NetplayDialogs, CreateLobbyOnlineTakesTheFreePortTheProbeFound) {
  // Finds a port other than the one asked for: 7777 + 3 = 7780, and that number must then appear
  // in the call, in the port field and in the room address.
  g_np_port_probes.find_free_port = [](int first, int) { return first + 3; };
  put(m()->np_port, "7777");
  m()->np_max_players = 4;
  fake_.ints["is_connected"] = 1;
  m()->np_host_dialog_open = true;

  ASSERT_TRUE(np_host_create(m()));
  // The two spaces in a row enclose an empty argument. The trailing 4 is the player limit set
  // above.
  EXPECT_EQ(fake_.last_args("host_lobby"), "Room 192.168.1.20:7780  0 4");
  EXPECT_STREQ(m()->np_port, "7780");
  EXPECT_STREQ(m()->np_room_address, "192.168.1.20:7780");
  EXPECT_EQ(m()->np_lobby_seats, 4);
  EXPECT_FALSE(m()->np_in_lan_lobby);
  EXPECT_FALSE(m()->np_host_dialog_open);
  EXPECT_EQ(fake_.count("refresh_lobbies"), 1);  // connected and listed first
  EXPECT_STREQ(np_host_create_status(), "");
}

TEST_F(NetplayDialogs, CreateLobbyServiceRefusals) {
  // The local check always passes, so the LAN refusals must come from the service's own answer.
  g_np_port_probes.port_available = any_port_free;
  put(m()->np_port, "7777");
  // -4 is the service's "port taken" and gets the same two texts as the local probes, chosen by
  // the LAN switch. -1 falls to the general message.
  const struct {
    bool lan;
    int result;
    const char *status;
  } cases[] = {
      {true, -4, "Port 7777 is already in use. Choose a different port for this LAN lobby."},
      {false, -4, "No free UDP port near 7777. Try again."},
      {true, -1, "Could not create lobby."},
  };
  for (const auto &c : cases) {
    g_np_dialogs.host_lan_only = c.lan;
    fake_.ints["host_lobby"] = c.result;
    // Opened again for each case, so that the check below shows this refusal kept it open.
    m()->np_host_dialog_open = true;
    EXPECT_FALSE(np_host_create(m()));
    EXPECT_STREQ(np_host_create_status(), c.status);
    EXPECT_TRUE(m()->np_host_dialog_open);
  }
}

TEST_F(NetplayDialogs, HostingNamelessWithoutSignInAsksForAName) {
  // With neither a player name nor a sign-in there is nothing to build a lobby name from, so the
  // name dialog opens in place of the host dialog.
  m()->np_player_name[0] = '\0';
  m()->np_lobby_name[0] = '\0';
  np_open_host_lobby(m());
  EXPECT_TRUE(m()->np_name_dialog_open);
  EXPECT_FALSE(m()->np_host_dialog_open);
  EXPECT_STREQ(g_np_dialogs.name_edit, "");

  // A signed-in account is name enough.
  m()->np_name_dialog_open = false;
  // 2 is the signed-in state; the account name then fills the empty lobby name, "Velvet" giving
  // "Velvet's Lobby".
  fake_.ints["sign_in_state"] = 2;
  fake_.texts["account_name"] = "Velvet";
  np_open_host_lobby(m());
  EXPECT_FALSE(m()->np_name_dialog_open);
  EXPECT_TRUE(m()->np_host_dialog_open);
  EXPECT_STREQ(m()->np_lobby_name, "Velvet's Lobby");
}

// ---- Player Name ------------------------------------------------------------

TEST_F(NetplayDialogs, RejectedNamesKeepTheDialogOpen) {
  m()->np_name_dialog_open = true;
  put(g_np_dialogs.name_edit, "badword");
  // The name check comes first, so set_player_name must not be reached.
  fake_.ints["name_rejected"] = 1;
  EXPECT_FALSE(np_name_save(m()));
  EXPECT_STREQ(m()->np_name_message, "That name can't be used. Please pick another one.");
  EXPECT_TRUE(m()->np_name_dialog_open);
  EXPECT_EQ(fake_.count("set_player_name"), 0);

  // Signed in, the account service may refuse it too.
  fake_.ints["name_rejected"] = 0;
  fake_.ints["sign_in_state"] = 2;
  // A non-zero answer is a refusal, so the name passes the first check and is stopped by the
  // second.
  fake_.ints["set_account_name"] = 1;
  // Emptied so that the same text below has to be written by the second attempt.
  m()->np_name_message[0] = '\0';
  EXPECT_FALSE(np_name_save(m()));
  EXPECT_STREQ(m()->np_name_message, "That name can't be used. Please pick another one.");
  EXPECT_TRUE(m()->np_name_dialog_open);
  // The account is asked before the player name is passed on, so a refusal leaves the old one in
  // use.
  EXPECT_EQ(fake_.count("set_player_name"), 0);
}

TEST_F(NetplayDialogs, SavingANameRenamesOnlyTheDefaultLobbyName) {
  const struct {
    const char *lobby, *after;
  } cases[] = {{"Ann's Lobby", "Bea's Lobby"}, {"", "Bea's Lobby"}, {"Friday Night", "Friday Night"}};
  for (const auto &c : cases) {
    // Set again for each case, because a save changes it to "Bea" and the default would no longer
    // match "Ann's Lobby".
    put(m()->np_player_name, "Ann");
    put(m()->np_lobby_name, c.lobby);
    put(g_np_dialogs.name_edit, "Bea");
    m()->np_name_dialog_open = true;
    ASSERT_TRUE(np_name_save(m()));
    EXPECT_STREQ(m()->np_player_name, "Bea");
    EXPECT_STREQ(m()->np_lobby_name, c.after) << c.lobby;
    EXPECT_FALSE(m()->np_name_dialog_open);
    EXPECT_EQ(fake_.last_args("set_player_name"), "Bea");
  }
}

TEST_F(NetplayDialogs, CancellingWithoutANameLeavesNetplay) {
  m()->np_player_name[0] = '\0';
  m()->view = kViewNetplay;
  m()->np_name_dialog_open = true;
  g_np_dialogs.name_asked = true;
  np_name_cancel(m());
  // A player without a name cannot stay on the netplay page, so cancelling goes back to the
  // dashboard. name_asked is cleared along with it.
  EXPECT_EQ(m()->view, kViewDashboard);
  EXPECT_FALSE(g_np_dialogs.name_asked);
  EXPECT_FALSE(m()->np_name_dialog_open);
}

// ---- Joining ----------------------------------------------------------------

TEST_F(NetplayDialogs, JoiningWithoutAFreeGuestPort) {
  // Fails the guest's local port before the service is asked, for both ways of joining.
  g_np_port_probes.prepare_guest_bind = no_bind;
  fake_.lobbies.push_back(np_lobby("lan:10.0.0.5:7777", 4, true));
  m()->np_selected_lobby = 0;
  m()->np_password_prompt = true;
  EXPECT_FALSE(np_join_locked(m()));
  // The guest's search is reported as starting at 7778, although the host's port is 7777 in both
  // attempts.
  EXPECT_STREQ(m()->np_status, "No free UDP port near 7778. Try again.");
  EXPECT_TRUE(m()->np_password_prompt);

  put(m()->np_direct_address, "10.0.0.5");
  put(m()->np_direct_port, "7777");
  // Emptied so that the direct join has to write the message itself.
  m()->np_status[0] = '\0';
  g_np_dialogs.direct_open = true;
  EXPECT_FALSE(np_join_direct(m()));
  EXPECT_STREQ(m()->np_status, "No free UDP port near 7778. Try again.");
  EXPECT_TRUE(g_np_dialogs.direct_open);
  EXPECT_EQ(fake_.count("join_lobby"), 0);
}

TEST_F(NetplayDialogs, JoinDirectResults) {
  // Answers 0 for success and writes the local address, which must arrive as the last argument of
  // join_lobby.
  g_np_port_probes.prepare_guest_bind = [](char *out, size_t size) {
    std::snprintf(out, size, "0.0.0.0:7790");
    return 0;
  };
  put(m()->np_direct_address, "10.0.0.5");
  put(m()->np_direct_port, "7781");
  put(g_np_dialogs.direct_password, "pw");
  // -3 and -2 have messages of their own. -9 stands for the remaining codes and gets the general
  // one.
  const struct {
    int result;
    const char *status;
  } refusals[] = {
      {-3, "No response from that IP:port. Check the host is in the LAN waiting room, UDP is forwarded, and the "
           "firewall allows the game port."},
      {-2, "Incorrect password."},
      {-9, "Could not join (lobby full, already started, or game/version mismatch)."},
  };
  for (const auto &c : refusals) {
    fake_.ints["join_lobby"] = c.result;
    g_np_dialogs.direct_open = true;
    EXPECT_FALSE(np_join_direct(m()));
    EXPECT_STREQ(m()->np_status, c.status);
    EXPECT_TRUE(g_np_dialogs.direct_open);
  }
  // The service would now accept, so only the length check can refuse the next attempt.
  fake_.ints["join_lobby"] = 0;
  // An address too long for the record's endpoint is not cut and tried.
  put(m()->np_direct_address, "a-very-long-host-name.example.internal");
  m()->np_status[0] = '\0';
  // The refusals above already called the service, so the count is compared with its value before
  // the attempt.
  const int calls = fake_.count("join_lobby");
  EXPECT_FALSE(np_join_direct(m()));
  EXPECT_EQ(fake_.count("join_lobby"), calls);
  EXPECT_STREQ(m()->np_status, "Could not join (lobby full, already started, or game/version mismatch).");

  put(m()->np_direct_address, "10.0.0.5");
  ASSERT_TRUE(np_join_direct(m()));
  // The endpoint carries the "lan:" prefix here, while the room address shown to the player goes
  // without it.
  EXPECT_EQ(fake_.last_args("join_lobby"), "lan:10.0.0.5:7781 [pw] 0.0.0.0:7790");
  EXPECT_TRUE(m()->np_in_lan_lobby);
  EXPECT_STREQ(m()->np_room_address, "10.0.0.5:7781");
  EXPECT_STREQ(m()->np_status, "");
  EXPECT_FALSE(g_np_dialogs.direct_open);
}

// ---- Report -----------------------------------------------------------------

TEST_F(NetplayDialogs, ReportSendsTheKeyAndNote) {
  put(m()->np_report_message_id, "msg-42");
  put(m()->np_report_note, "rude");
  // An index into the reasons: 4 is sent as the key "spam", not as the number or the label.
  m()->np_report_reason = 4;
  m()->np_report_open = true;
  fake_.ints["report_messages"] = 1;
  // A non-zero answer is a failed send, which keeps the dialog open so that the note is not lost.
  EXPECT_FALSE(np_send_report(m()));
  EXPECT_STREQ(g_np_dialogs.report_message, "Could not send the report. Are you still connected?");
  EXPECT_TRUE(m()->np_report_open);

  fake_.ints["report_messages"] = 0;
  ASSERT_TRUE(np_send_report(m()));
  EXPECT_EQ(fake_.last_args("report_messages"), "msg-42 1 spam rude");
  EXPECT_FALSE(m()->np_report_open);
  EXPECT_STREQ(m()->np_status, "Report sent to the moderation queue.");

  // Nothing to report without the slot.
  table_.report_messages = nullptr;
  m()->np_report_open = true;
  EXPECT_FALSE(np_send_report(m()));
  EXPECT_TRUE(m()->np_report_open);
}

// ---- Drawn ------------------------------------------------------------------

namespace {

// The same dialogs through real frames, to show that flags open and close them and that pressing a
// button reaches the action.
class NetplayDialogFrames : public NetplayFrameTest {
 protected:
  void SetUp() override {
    NetplayFrameTest::SetUp();
    // Cleared after the base SetUp, so the first frame starts with no dialog raised.
    g_np_dialogs = {};
  }
  void TearDown() override {
    g_np_dialogs = {};
    NetplayFrameTest::TearDown();
  }
  void draw() {
    frame([&] { draw_netplay_dialogs(model_.get(), theme_); });
  }
  // The dialog was drawn in the last frame.
  static bool showing(const char *title) {
    // A closed window can still be found by name, so Active has to confirm that it was drawn.
    ImGuiWindow *w = window_named(title);
    return w && w->Active;
  }
};

}  // namespace

TEST_F(NetplayDialogFrames, EveryDialogDrawsWithoutATable) {
  model_->netplay = nullptr;
  model_->netplay_usable = false;
  // Raised by itself first, then closed, so that the loop starts from a screen without a popup.
  model_->np_name_dialog_open = true;
  draw();
  EXPECT_TRUE(showing("Player Name"));
  // Each raised in turn, as the pages would; none needs the service to draw.
  const struct {
    const char *title;
    bool *flag;
  } dialogs[] = {
      {"Network Settings", &g_np_dialogs.settings_open}, {"Host Lobby", &model_->np_host_dialog_open},
      {"Join Lobby", &model_->np_password_prompt},        {"Join Direct", &g_np_dialogs.direct_open},
      {"Ignored & Blocked", &model_->np_moderation_open}, {"Report Message", &model_->np_report_open},
  };
  model_->np_name_dialog_open = false;
  draw();
  draw();
  EXPECT_FALSE(showing("Player Name"));
  for (const auto &d : dialogs) {
    *d.flag = true;
    // Two frames, so that the popup is drawn settled and not only in the frame that opens it.
    draw();
    draw();
    EXPECT_NE(window_named(d.title), nullptr) << d.title;
    EXPECT_TRUE(showing(d.title)) << d.title;
    *d.flag = false;
    draw();  // the frame that finds the flag cleared closes it
    draw();
    EXPECT_FALSE(showing(d.title)) << d.title;
  }
  // The automatch dialogs need the service.
  g_np_dialogs.automatch_open = true;
  draw();
  EXPECT_FALSE(showing("Automatch"));
}

TEST_F(NetplayDialogFrames, SaveWithARejectedNameKeepsTheDialog) {
  model_->np_name_dialog_open = true;
  put(g_np_dialogs.name_edit, "badword");
  fake_.ints["name_rejected"] = 1;
  draw();
  draw();
  ImGuiWindow *popup = window_named("Player Name");
  ASSERT_NE(popup, nullptr);
  // Activates the button by id, so the test does not depend on where the dialog lays it out.
  activate(id_in(popup, {"Save"}));
  draw();
  draw();
  // Shows that the press went through the same name check the direct tests use, with the text of
  // the edit field.
  EXPECT_EQ(fake_.last_args("name_rejected"), "badword");
  EXPECT_STREQ(model_->np_name_message, "That name can't be used. Please pick another one.");
  EXPECT_TRUE(model_->np_name_dialog_open);
  EXPECT_TRUE(showing("Player Name"));

  fake_.ints["name_rejected"] = 0;
  // The window record is still valid as the dialog never closed, so the second press can reuse the
  // pointer.
  activate(id_in(popup, {"Save"}));
  draw();
  draw();
  draw();
  EXPECT_FALSE(model_->np_name_dialog_open);
  EXPECT_STREQ(model_->np_player_name, "badword");
  EXPECT_FALSE(showing("Player Name"));
}

TEST_F(NetplayDialogFrames, MatchFoundFollowsTheServiceState) {
  // State 2 alone raises the dialog; no flag is set by the test.
  fake_.ints["automatch_state"] = 2;
  fake_.match_offer.seconds_left = 9;
  draw();
  draw();
  EXPECT_TRUE(showing("Match found"));
  ImGuiWindow *popup = window_named("Match found");
  ASSERT_NE(popup, nullptr);
  activate(id_in(popup, {"Accept"}));
  draw();
  draw();
  // "1" is the answer for accepting.
  EXPECT_EQ(fake_.last_args("answer_match"), "1");
  // Accepting does not end the offer by itself here; the dialog goes once the service leaves state
  // 2.
  fake_.ints["automatch_state"] = 0;
  draw();
  draw();
  EXPECT_FALSE(showing("Match found"));
  EXPECT_FALSE(g_np_dialogs.match_found);
}

// Queue names come from the server: one holding "##" is shown whole (a
// widget label would hide what follows), an empty one shows its id, and
// pressing a queue joins that one.
TEST_F(NetplayDialogFrames, AutomatchQueuesShowTheServersNamesWhole) {
  NetplayQueueInfo ranked{}, casual{};
  std::snprintf(ranked.id, sizeof ranked.id, "ranked-1");
  std::snprintf(ranked.label, sizeof ranked.label, "Ranked##1v1");
  // The label stays empty, which makes the dialog show the id instead.
  std::snprintf(casual.id, sizeof casual.id, "casual-2");
  fake_.queues = {ranked, casual};
  // The number of queues is an answer apart from the vector, so both have to be set.
  fake_.ints["queue_count"] = 2;
  g_np_dialogs.automatch_open = true;
  draw();
  draw();
  ASSERT_TRUE(showing("Automatch"));
  EXPECT_TRUE(logged("Ranked##1v1")) << log_;
  EXPECT_TRUE(logged("casual-2")) << log_;

  // The second queue's button: "##queue" under its index.
  const int index = 1;
  // The index is hashed with the window's id as seed and the label with that result, as
  // PushID(int) followed by a widget would. Using the index keeps a server's text out of the id.
  activate(ImHashStr("##queue", 0, ImHashData(&index, sizeof index, window_named("Automatch")->ID)));
  draw();
  // The id is sent, not the shown name, and it is that of the second queue, so the press reached
  // the right row.
  EXPECT_EQ(fake_.last_args("join_queue"), "casual-2");
  EXPECT_FALSE(g_np_dialogs.automatch_open);
}
