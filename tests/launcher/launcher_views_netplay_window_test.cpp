// The netplay pages in the launcher window of the stand-in host on a real X
// server. Without a service table (as the program ships) the mode page and
// the lobby list still draw when a script opens them, and the dashboard has
// no way in. Over the fake table the pages are walked by key presses as a
// user would: the NETPLAY button, the LAN card, the lobby list, the host
// dialog; and a player already in a lobby gets the room and its mods
// dialog. Pictures are compared with reviewed references.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"
#include "tests/launcher/launcher_window_fixture.h"

namespace {

#ifndef KESTRUNE_LAUNCHER_DEMO
#define KESTRUNE_LAUNCHER_DEMO ""
#endif

constexpr const char kSize[] = "size:1100x880; wait:5; ";
// Dashboard to the lobby list by keys: PLAY has the cursor at start, the
// NETPLAY button is left of it, the mode page gives it to the LAN card.
constexpr const char kToLobbyList[] = "key:Left; wait:2; key:space; wait:3; key:space; wait:3; ";

class LauncherViewsNetplay : public LauncherWindowTest {
 protected:
  void SetUp() override {
    LauncherWindowTest::SetUp();
    if (dir_.empty()) return;
    // Off the window, so that no row is drawn hovered; the fixture puts it
    // back in the middle afterwards.
    testsupport::run_command("command -v xdotool >/dev/null && xdotool mousemove 1279 1023", nullptr);
  }
  LauncherShot run(const std::string &env, const std::string &script, const char *name) {
    return demo_shot(env, kSize + script, std::string("shot_") + name + ".png");
  }
};

TEST_F(LauncherViewsNetplay, WithoutATableThePagesDrawAndTheDashboardHasNoWayIn) {
  // The mode page: both cards, the online one offering guest play.
  const LauncherShot mode = run("", "view:netplay_mode; wait:3; ", "null_mode");
  ASSERT_FALSE(mode.rgb.empty());
  expect_matches_reference(crop_shot(mode, 0, 110, 1100, 260), "views_netplay_null_mode.png", "mode page");

  // The lobby list: an empty body over the footer's buttons.
  const LauncherShot list = run("", "view:netplay; wait:3; ", "null_list");
  ASSERT_FALSE(list.rgb.empty());
  expect_matches_reference(crop_shot(list, 0, 110, 1100, 770), "views_netplay_null_list.png", "empty lobby list");

  // The dashboard's footer row: PLAY alone without a table, NETPLAY beside
  // it with one.
  const LauncherShot plain = run("", "", "null_dashboard");
  const LauncherShot offered = run("LNG_DEMO_NETPLAY=list", "", "list_dashboard");
  ASSERT_FALSE(plain.rgb.empty());
  ASSERT_FALSE(offered.rgb.empty());
  expect_matches_reference(crop_shot(plain, 0, 780, 1100, 100), "views_netplay_null_footer.png", "dashboard footer");
  // Left of PLAY the table's NETPLAY button, where the plain dashboard
  // shows the background (its reference above).
  EXPECT_NE(testsupport::differing_pixels(crop_shot(plain, 680, 790, 180, 60).rgb.data(),
                                          crop_shot(offered, 680, 790, 180, 60).rgb.data(), 180 * 60),
            0u)
      << "the table's NETPLAY button shows where the plain dashboard has none";
}

TEST_F(LauncherViewsNetplay, TheLobbyListAndTheHostDialogByKeys) {
  const LauncherShot list = run("LNG_DEMO_NETPLAY=list", kToLobbyList, "lobbies");
  ASSERT_FALSE(list.rgb.empty());
  // The locked link lobby with both suffixes, the open one with the link
  // suffix only, the LAN one with none; the cursor on "Host Lobby".
  expect_matches_reference(crop_shot(list, 0, 110, 1100, 200), "views_netplay_lobbies.png", "lobby list");
  expect_matches_reference(crop_shot(list, 0, 780, 1100, 100), "views_netplay_list_footer.png", "list footer");

  const LauncherShot host = run("LNG_DEMO_NETPLAY=list", std::string(kToLobbyList) + "key:space; wait:5; ", "host");
  ASSERT_FALSE(host.rgb.empty());
  expect_matches_reference(crop_shot(host, 290, 234, 520, 412), "views_netplay_host_dialog.png", "Host Lobby dialog");
}

TEST_F(LauncherViewsNetplay, APlayerInALobbyGetsTheRoomAndItsModsByKeys) {
  // In a lobby from the start: the room opens at once, whatever view the
  // run began on.
  const LauncherShot room = run("LNG_DEMO_NETPLAY=room", "", "room");
  ASSERT_FALSE(room.rgb.empty());
  expect_matches_reference(crop_shot(room, 0, 110, 1100, 770), "views_netplay_room.png",
                           "seats, spectators and the room footer");

  // Right twice from PLAY's place reaches "View Mods".
  const LauncherShot mods =
      run("LNG_DEMO_NETPLAY=room", "key:Right; wait:2; key:Right; wait:2; key:space; wait:5; ", "room_mods");
  ASSERT_FALSE(mods.rgb.empty());
  expect_matches_reference(crop_shot(mods, 266, 170, 568, 542), "views_netplay_guest_mods.png",
                           "the guest's Lobby Mods, one missing");
}

}  // namespace
