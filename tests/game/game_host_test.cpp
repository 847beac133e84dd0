/*
 * Checks the game's side of the host interface: the descriptor the host is given, the hooks that
 * size and place the picture, and the host's refusal of an incomplete descriptor. The hooks take
 * no settings as arguments; they read g_host_view and the world state record, so the tests set
 * those globals first and reset or restore them afterwards. The hooks answer through pointers, and
 * the tests preload these with -1 or a proposed size to tell an answer from an untouched value.
 */
#include <gtest/gtest.h>
#include <string>

#include "game/entry/game_host.h"
#include "game/world/world_state.h"
#include "host/entry/desktop_main.h"
#include "host/services/state/host_state.h"
#include "runtime/rtl/game_info.h"

namespace {

TEST(GameHost, DescriptorCarriesTheGameAndItsDefaults) {
  EXPECT_STREQ(kGameHost.display_name, "Orvandel Usa");
  EXPECT_STREQ(kGameHost.default_rom_name, "rom.sfc");
  EXPECT_EQ(kGameHost.game_info, &kGameInfo);
  EXPECT_STREQ(kGameInfo.title, "orvandelusa");
  EXPECT_STREQ(kGameInfo.save_name, "save");
  EXPECT_EQ(kGameHost.pad_seats, 1);
  EXPECT_EQ(kGameHost.fit_viewport, QelViewport);
  EXPECT_EQ(kGameHost.hd_frame_provider, nullptr);
}

TEST(GameHost, ViewportFitsByTheDisplayAspect) {
  struct Case {
    int aspect, pic_w, pic_h, win_w, win_h;
    GameViewportRect want;
  };
  // The picture fills the window in one direction and is centred in the other. With square pixels
  // 1080 x 256 / 224 gives 1234 columns, and (1920 - 1234) / 2 leaves 343 on the left.
  const Case cases[] = {
      {0, 256, 224, 1920, 1080, {240, 0, 1440, 1080}},  // 4:3
      {1, 256, 224, 1920, 1080, {343, 0, 1234, 1080}},  // square pixels, 8:7
      {2, 256, 224, 1920, 1080, {420, 0, 1080, 1080}},  // 1:1 frame
      {7, 256, 224, 1920, 1080, {240, 0, 1440, 1080}},  // out of range counts as 4:3
      {0, 256, 224, 800, 1000, {0, 200, 800, 600}},     // narrow window: full width
      {0, 256, 224, 0, 1000, {0, 0, 0, 0}},             // no window
  };
  for (const Case &c : cases) {
    g_host_view.display_aspect = c.aspect;
    GameViewportRect r{-1, -1, -1, -1};
    QelViewport(c.pic_w, c.pic_h, c.win_w, c.win_h, &r);
    EXPECT_EQ(r.x, c.want.x) << c.aspect << " " << c.win_w;
    EXPECT_EQ(r.y, c.want.y);
    EXPECT_EQ(r.w, c.want.w);
    EXPECT_EQ(r.h, c.want.h);
  }
  // Back to 4:3, since later tests read the same global.
  g_host_view.display_aspect = 0;
  GameViewportRect untouched{1, 2, 3, 4};
  QelViewport(0, 224, 1920, 1080, &untouched);  // no picture: nothing happens
  EXPECT_EQ(untouched.w, 3);
}

TEST(GameHost, PrepareFrameWithWidescreenOffWritesNothing) {
  g_host_view.widescreen = 0;
  int w = -1, h = -1;
  QelPrepareFrame(1920, 1080, &w, &h);
  EXPECT_EQ(w, -1);
  EXPECT_EQ(h, -1);
  g_host_view.widescreen = 1;
  // Only the width is answered. A 16:9 window is 4/3 as wide as a 4:3 one, and 256 x 4/3 is 341.3,
  // which the expected 342 covers with an even number.
  QelPrepareFrame(1920, 1080, &w, &h);
  EXPECT_EQ(w, 342);
  EXPECT_EQ(h, -1);
  g_host_view.widescreen = 0;
}

// The wide frame, its square pixels and the native 256 x 224 game frame
// reach the host only for a renderer that is on with a ROM that passed the
// stock gate; every other run gets what a run with the renderer off gets.
TEST(GameHost, PresentationHooksAskTheSwitchAndTheStockGate) {
  const QelWorldState saved = *QelWorldStateRecord();
  struct Case {
    bool enabled, verified;
    int geometry_w, geometry_h;  // from a proposed 256 x 224 in a 4:3 window
    GameViewportRect fit;        // a 256 x 224 picture in a 1920 x 1080 window
    int prepared_w, prepared_h;  // widescreen margins on, proposals of -1
  };
  // Only the last row has both conditions met: 448 x 336 is 4:3 at one and a half times the native
  // height, the fit turns to square pixels although display_aspect is 0, and the widescreen
  // margins give way to 256 x 224.
  const Case kCases[] = {
      {false, false, 256, 224, {240, 0, 1440, 1080}, 342, -1},
      {false, true, 256, 224, {240, 0, 1440, 1080}, 342, -1},
      {true, false, 256, 224, {240, 0, 1440, 1080}, 342, -1},
      {true, true, 448, 336, {343, 0, 1234, 1080}, 256, 224},
  };
  g_host_view.display_aspect = 0;
  for (const Case &c : kCases) {
    QelWorldState *w = QelWorldStateRecord();
    // The row fills in the whole decision, so an earlier test's outcome cannot leak into it.
    w->decided = 1;
    w->enabled = c.enabled;
    w->stock_verified = c.verified;
    w->view_units = 6;
    const std::string name = std::string(c.enabled ? "on" : "off") + (c.verified ? ", stock" : ", not stock");

    int gw = 256, gh = 224;
    QelPresentationGeometry(1280, 960, &gw, &gh);
    EXPECT_EQ(gw, c.geometry_w) << name;
    EXPECT_EQ(gh, c.geometry_h) << name;

    GameViewportRect r{-1, -1, -1, -1};
    QelViewport(256, 224, 1920, 1080, &r);
    EXPECT_EQ(r.x, c.fit.x) << name;
    EXPECT_EQ(r.y, c.fit.y) << name;
    EXPECT_EQ(r.w, c.fit.w) << name;
    EXPECT_EQ(r.h, c.fit.h) << name;

    g_host_view.widescreen = 1;
    int pw = -1, ph = -1;
    QelPrepareFrame(1920, 1080, &pw, &ph);
    g_host_view.widescreen = 0;
    EXPECT_EQ(pw, c.prepared_w) << name;
    EXPECT_EQ(ph, c.prepared_h) << name;
  }
  *QelWorldStateRecord() = saved;
}

TEST(GameHost, HostRefusesADescriptorWithoutNameOrGameInfo) {
  GameHostDescriptor d = kGameHost;
  d.display_name = nullptr;
  char arg0[] = "orvandel";
  char *argv[] = {arg0, nullptr};
  testing::internal::CaptureStderr();
  EXPECT_EQ(kestrune_desktop_main(&d, 1, argv), 2);
  d = kGameHost;
  d.game_info = nullptr;
  EXPECT_EQ(kestrune_desktop_main(&d, 1, argv), 2);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("kestrune_desktop_main: descriptor needs display_name and game_info"), std::string::npos);
}

}  // namespace
