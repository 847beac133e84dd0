// The other consoles' panels in the launcher window of the stand-in host on
// a real X server: the PS1 memory cards, the N64 Transfer Pak tiles and
// their dialog opened by keyboard, the GBA solar sensor; and the SNES
// descriptor, which shows none of them. Pictures are compared with
// reviewed references.
#include <gtest/gtest.h>

#include <string>

#include "launcher/theme/launcher_theme.h"
#include "support/test_support.h"
#include "tests/launcher/launcher_demo_output.h"
#include "tests/launcher/launcher_window_fixture.h"

namespace {

#ifndef KESTRUNE_LAUNCHER_DEMO
#define KESTRUNE_LAUNCHER_DEMO ""
#endif

// Window of 1,100 x 980 points at scale 1, tall enough for the tiles under
// the dashboard's cards and for the solar panel under the settings' audio.
constexpr const char kSize[] = "size:1100x980; wait:5; ";

class LauncherViewsConsoles : public LauncherWindowTest {
 protected:
  // Runs the demo with `env` ("NAME=value" words), the script, a shot at
  // its end, and quits.
  LauncherShot run(const std::string &env, const std::string &script, const char *name) {
    return demo_shot(env, kSize + script, std::string("shot_") + name + ".png");
  }
};

// The two cards sit in the dashboard's right column under the player cards;
// the block strips are the row at y 555..580, slot 1 left of x 745.
TEST_F(LauncherViewsConsoles, MemoryCardsShowTheirUsedBlocks) {
  const LauncherTheme &theme = launcher_theme_default();
  struct Case {
    const char *cards;
    int used[2];
    const char *reference;  // null: no picture kept
  };
  const Case cases[] = {{"1,3", {1, 3}, "views_consoles_memcards.png"}, {"0,1", {0, 1}, nullptr}};
  for (const Case &c : cases) {
    const LauncherShot shot = run(std::string("LNG_DEMO_CONSOLE=psx LNG_DEMO_CARDS=") + c.cards, "", "psx");
    ASSERT_FALSE(shot.rgb.empty()) << c.cards;
    // A used block shows about 70 pixels of the highlight colour inside
    // its frame.
    for (int slot = 0; slot < 2; ++slot) {
      const int x0 = slot == 0 ? 440 : 745, x1 = slot == 0 ? 745 : 1076;
      const int squares = count_near(shot, theme.primary, x0, 555, x1, 580);
      EXPECT_GE(squares, c.used[slot] * 55) << c.cards << " slot " << slot + 1;
      EXPECT_LE(squares, c.used[slot] * 85) << c.cards << " slot " << slot + 1;
    }
    if (c.reference) expect_matches_reference(crop_shot(shot, 436, 408, 640, 256), c.reference, "PS1 memory cards 1 and 3");
  }
}

TEST_F(LauncherViewsConsoles, TransferPakTilesAndTheirDialogByKeyboard) {
  const LauncherShot tiles = run("LNG_DEMO_CONSOLE=n64", "", "n64");
  ASSERT_FALSE(tiles.rgb.empty());
  expect_matches_reference(crop_shot(tiles, 20, 598, 1060, 224), "views_consoles_tpak_tiles.png", "N64 four tiles");

  // PLAY has the focus at start: up to the page, in (the game card's
  // Browse), down past the first tile's picture to its Configure, press.
  const LauncherShot dialog = run("LNG_DEMO_CONSOLE=n64",
                                  "key:Up; wait:2; key:space; wait:2; key:Down; wait:2; key:Down; wait:2; "
                                  "key:space; wait:30; ",
                                  "n64_dialog");
  ASSERT_FALSE(dialog.rgb.empty());
  expect_matches_reference(crop_shot(dialog, 320, 196, 460, 590), "views_consoles_tpak_dialog.png",
                           "Transfer Pak dialog of port 1");
}

TEST_F(LauncherViewsConsoles, SolarSensorStartsAtFullSun900) {
  const LauncherShot shot = run("LNG_DEMO_CONSOLE=gba", "view:settings; wait:3; ", "gba");
  ASSERT_FALSE(shot.rgb.empty());
  expect_matches_reference(crop_shot(shot, 548, 376, 518, 420), "views_consoles_solar.png", "GBA system and solar");
}

// Where the PS1 cards and the N64 tiles go, the SNES dashboard has only
// the window's background: no panel border, no button or block fill.
TEST_F(LauncherViewsConsoles, TheSnesDescriptorShowsNoneOfThem) {
  const LauncherTheme &theme = launcher_theme_default();
  struct Case {
    const char *env;
    int x0, y0, x1, y1;
    bool panels;
  };
  const Case cases[] = {
      {"LNG_DEMO_CONSOLE=psx", 440, 420, 1076, 660, true},  {"", 440, 420, 1076, 660, false},
      {"LNG_DEMO_CONSOLE=n64", 24, 600, 1076, 820, true},   {"", 440, 600, 1076, 820, false},
  };
  for (const Case &c : cases) {
    const LauncherShot shot = run(c.env, "", "snes");
    ASSERT_FALSE(shot.rgb.empty()) << c.env;
    const int border = count_near(shot, theme.border, c.x0, c.y0, c.x1, c.y1);
    const int control = count_near(shot, theme.control, c.x0, c.y0, c.x1, c.y1);
    if (c.panels) {
      EXPECT_GT(border, 500) << c.env;
      EXPECT_GT(control, 5000) << c.env;
    } else {
      EXPECT_LT(border, 50) << c.env;
      EXPECT_LT(control, 50) << c.env;
    }
  }
}

}  // namespace
