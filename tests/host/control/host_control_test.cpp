// The host control setters without a window: what each records in the
// configuration, the dirty mark, and what it asks of the window, renderer
// and gamepads (recorded by a fake table); then ApplyLiveSettings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../config/config_fixture.h"
#include "host/control/host_control.h"
#include "host/loop/main_loop.h"
#include "host/services/state/host_state.h"
#include "host/video/frame_blend.h"
#include "host/video/present.h"

namespace {

// Static members let the captureless lambdas below reach the log and switches without an object.
// They outlive a test, which is why SetUp resets them.
struct Calls {
  static std::vector<std::string> log;
  static bool area, fullscreen_now;
  static HostControlOps ops() {
    HostControlOps o{};
    o.window.exists = [] { return true; };
    o.window.fullscreen = [] { return fullscreen_now; };
    o.window.set_fullscreen = [](bool on) { log.push_back(on ? "fullscreen" : "windowed"); };
    o.window.show_cursor = [](bool on) { log.push_back(on ? "cursor" : "no-cursor"); };
    // With area false the display size is unknown: scales are then limited to 10 and the window is
    // centred instead of placed at the pointer.
    o.window.usable_area = [](int *x, int *y, int *w, int *h) {
      if (!area) return false;
      *x = 0, *y = 0, *w = 1280, *h = 720;
      return true;
    };
    o.window.resize = [](int w, int h) { log.push_back("resize " + std::to_string(w) + "x" + std::to_string(h)); };
    // The pointer sits near the right edge, so a window centred on it has to be pushed back
    // inside.
    o.window.pointer = [](int *x, int *y) { *x = 1200, *y = 100; };
    o.window.move = [](int x, int y) { log.push_back("move " + std::to_string(x) + "," + std::to_string(y)); };
    o.window.centre = [] { log.push_back("centre"); };
    o.renderer_reconfigure = [] { log.push_back("reconfigure"); };
    o.reload_bindings = [] { log.push_back("bindings"); };
    o.close_gamepads = [] { log.push_back("close-pads"); };
    o.open_gamepads = [] { log.push_back("open-pads"); };
    return o;
  }
};
std::vector<std::string> Calls::log;
bool Calls::area, Calls::fullscreen_now;

class HostControl : public ConfigDirTest {
 protected:
  void SetUp() override {
    ConfigDirTest::SetUp();
    Calls::log.clear();
    Calls::area = Calls::fullscreen_now = false;
    // The table is a member, so its address stays valid until TearDown withdraws it.
    ops_ = Calls::ops();
    HostControlSetOps(&ops_);
    g_config_dirty = false;
    g_current_window_scale = 2;
    g_win_flags = 0x20;
  }
  void TearDown() override {
    // Withdrawn before the fixture, and ops_ with it, is destroyed.
    HostControlSetOps(nullptr);
    g_config_dirty = false;
    ConfigDirTest::TearDown();
  }
  HostControlOps ops_;
};

TEST_F(HostControl, SettersRecordTheValueMarkTheConfigurationAndActAtOnce) {
  struct Case {
    const char *what;
    void (*act)();
    int (*read)();
    int want;
    std::vector<std::string> calls;
  };
  // want is the value read back after limiting: vsync stays within 0 to 2, fullscreen becomes 0 or
  // 1, a negative run-ahead becomes 0 and the scale stays within 1 to 10. calls is the exact
  // sequence of requests; run-ahead has none, as it is recorded without asking anything of the
  // window or renderer.
  const Case kCases[] = {
      {"vsync 7", [] { kestrune_set_vsync(7); }, kestrune_get_vsync, 2, {"reconfigure"}},
      {"vsync -3", [] { kestrune_set_vsync(-3); }, kestrune_get_vsync, 0, {"reconfigure"}},
      {"vsync 1", [] { kestrune_set_vsync(1); }, kestrune_get_vsync, 1, {"reconfigure"}},
      {"fullscreen 2", [] { kestrune_set_fullscreen(2); }, kestrune_get_fullscreen, 1, {"fullscreen", "no-cursor"}},
      {"fullscreen -1", [] { kestrune_set_fullscreen(-1); }, kestrune_get_fullscreen, 0, {"windowed", "cursor"}},
      {"run-ahead -4", [] { kestrune_set_run_ahead(-4); }, kestrune_get_run_ahead, 0, {}},
      {"run-ahead 3", [] { kestrune_set_run_ahead(3); }, kestrune_get_run_ahead, 3, {}},
      {"scale 0", [] { kestrune_set_window_scale(0); }, kestrune_get_window_scale, 1, {"resize 320x240", "centre"}},
      {"scale 25", [] { kestrune_set_window_scale(25); }, kestrune_get_window_scale, 10,
       {"resize 3200x2400", "centre"}},
      // 1280 x 720 usable with the assumed borders: min((80 + 1278) / 320,
      // (60 + 688) / 240) = 3; placed at the pointer, pushed inside.
      {"scale 25 on a small display",
       [] {
         // Set inside the action because the loop clears the switch before each row. At scale 3
         // the window is 960 x 720: x = 1200 - 480 = 720 is pushed back to 1280 - 960 - 1 = 319,
         // and y = 100 - 360 = -260 is raised to 31, the top border, even though the bottom then
         // lies below the area.
         Calls::area = true;
         kestrune_set_window_scale(25);
       },
       kestrune_get_window_scale, 3, {"resize 960x720", "move 319,31"}},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.what);
    Calls::log.clear();
    Calls::area = false;
    // Cleared for each row, so the mark checked below must come from that row's own setter.
    g_config_dirty = false;
    c.act();
    EXPECT_EQ(c.read(), c.want);
    EXPECT_TRUE(g_config_dirty);
    EXPECT_EQ(Calls::log, c.calls);
  }
  EXPECT_EQ(g_win_flags & 1, 0u) << "the fullscreen bit follows the last setting";
}

TEST_F(HostControl, VSyncIntervalFollowsTheSettingUnlessFrameDelayIsOff) {
  struct Case {
    int vsync, disable_delay, want;
  };
  // A vsync setting of 2 becomes -1, the interval SDL uses for adaptive sync. With
  // disable_frame_delay set, the interval is 0 for both settings tried.
  for (const Case &c : {Case{0, 0, 0}, Case{1, 0, 1}, Case{2, 0, -1}, Case{1, 1, 0}, Case{2, 1, 0}}) {
    kestrune_set_vsync(c.vsync);
    g_config.disable_frame_delay = uint8_t(c.disable_delay);
    EXPECT_EQ(VSyncInterval(), c.want) << c.vsync << " " << c.disable_delay;
  }
}

TEST_F(HostControl, WindowScaleIsLeftAloneInFullscreen) {
  Calls::fullscreen_now = true;
  // 4 differs from the requested 2, so a setter that stored its argument despite fullscreen would
  // show up in the read below.
  g_config.window_scale = 4;
  kestrune_set_window_scale(2);
  EXPECT_EQ(kestrune_get_window_scale(), 4);
  EXPECT_FALSE(g_config_dirty);
  EXPECT_TRUE(Calls::log.empty());
}

TEST_F(HostControl, FrameBlendKeepsItsBlenderWhenTurnedOff) {
  // Starting without a blender means that the pointer kept in first was made by the call that
  // turns blending on.
  zazuro_frame_blend_destroy(g_blend);
  g_blend = nullptr;
  kestrune_set_frame_blend(1);
  ZazuroFrameBlend *const first = g_blend;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(kestrune_get_frame_blend(), 1);
  // A non-zero count planted here shows that turning blending off resets the frame counter while
  // keeping the blender.
  g_blend_frame = 77;
  kestrune_set_frame_blend(0);
  EXPECT_EQ(g_blend, first);
  EXPECT_EQ(g_blend_frame, 0u);
  EXPECT_EQ(kestrune_get_frame_blend(), 0);
  kestrune_set_frame_blend(5);
  EXPECT_EQ(g_blend, first) << "turning it on again reuses the blender";
  EXPECT_TRUE(g_config_dirty);
  // The pointer is cleared along with the object, so later code does not find a destroyed blender.
  zazuro_frame_blend_destroy(g_blend);
  g_blend = nullptr;
}

TEST_F(HostControl, WidescreenRewritesTheFileAtOnceWithoutTheDirtyMark) {
  const std::string path = at("config.ini");
  // The global keeps a pointer into path, so it must go back to the literal before path leaves
  // scope at the end of the test.
  g_active_config_file = path.c_str();
  kestrune_desktop_set_widescreen(3);
  // The argument 3 is stored as 1: any such non-zero request is reduced to a flag.
  EXPECT_EQ(g_config.widescreen, 1);
  EXPECT_FALSE(g_config_dirty);
  EXPECT_NE(get("config.ini").find("Widescreen"), std::string::npos) << get("config.ini");
  g_active_config_file = "config.ini";
}

TEST_F(HostControl, SmallQueriesAndTheRendererChoice) {
  // A size that is not yet positive is reported as 256 x 224, so the expectation follows whichever
  // state the globals are in.
  EXPECT_EQ(kestrune_desktop_frame_width(), g_snes_width > 0 ? g_snes_width : 256);
  EXPECT_EQ(kestrune_desktop_frame_height(), g_snes_height > 0 ? g_snes_height : 224);
  g_reset_clock = false;
  kestrune_desktop_request_clock_reset();
  EXPECT_TRUE(g_reset_clock);
  g_reset_clock = false;
  EXPECT_TRUE(kestrune_host_frame_is_live());
  g_ws_active = false;
  kestrune_desktop_set_new_renderer(1);
  EXPECT_EQ(kestrune_desktop_new_renderer(), 1);
  EXPECT_TRUE(g_new_ppu);
  kestrune_desktop_set_new_renderer(0);
  EXPECT_EQ(kestrune_desktop_new_renderer(), 0);
  EXPECT_FALSE(g_new_ppu);
  // The same request for 0 that switched g_new_ppu off above must now leave it on. The flag is put
  // back afterwards because it is global.
  g_ws_active = true;
  kestrune_desktop_set_new_renderer(0);
  EXPECT_TRUE(g_new_ppu) << "widescreen needs the new renderer";
  g_ws_active = false;
}

TEST_F(HostControl, ApplyLiveSettingsReopensPadsOnlyWhenSourcesChange) {
  struct Case {
    const char *what;
    void (*edit)();
    std::vector<std::string> calls;
  };
  // Window requests come first, then the renderer and the bindings, and the pads last, closed
  // before they are opened. The edits to the pad settings flip the current value, so they make a
  // difference whatever the configuration started with. A fixed window size suppresses the resize
  // that a new scale would otherwise cause.
  const Case kCases[] = {
      {"nothing changed", [] {}, {"reconfigure", "bindings"}},
      {"source of player 2", [] { g_config.source[1] = g_config.source[1] == 2 ? 1 : 2; },
       {"reconfigure", "bindings", "close-pads", "open-pads"}},
      {"gamepad 8 enabled", [] { g_config.enable_gamepad[7] = !g_config.enable_gamepad[7]; },
       {"reconfigure", "bindings", "close-pads", "open-pads"}},
      {"window scale", [] { g_config.window_scale = 3; }, {"resize 960x720", "centre", "reconfigure", "bindings"}},
      {"window scale with a fixed size",
       [] {
         g_config.window_scale = 3;
         g_config.window_width = 800;
         g_config.window_height = 600;
       },
       {"reconfigure", "bindings"}},
      {"fullscreen", [] { g_config.fullscreen = 1; }, {"fullscreen", "no-cursor", "reconfigure", "bindings"}},
      {"display aspect", [] { g_config.display_aspect = 1; }, {"resize 640x480", "centre", "reconfigure", "bindings"}},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.what);
    g_config.window_scale = 2;
    g_config.window_width = g_config.window_height = 0;
    g_config.fullscreen = 0;
    g_config.display_aspect = 0;
    // Reset by hand because an earlier row may have changed it, and restoring g_config below does
    // not cover it.
    g_current_window_scale = 2;
    // Taken before the edit: ApplyLiveSettings finds what changed by comparing this copy with
    // g_config.
    const Config previous = g_config;
    c.edit();
    Calls::log.clear();
    ApplyLiveSettings(previous);
    EXPECT_EQ(Calls::log, c.calls);
    EXPECT_EQ(g_host_view.display_aspect, g_config.display_aspect);
    g_config = previous;
  }
}

TEST(WindowPlacement, CentredOnThePointerAndKeptInsideTheArea) {
  struct Case {
    int px, py, want_x, want_y;
  };
  // A 640 x 480 window in a 1920 x 1040 area at (0, 40), borders 31/1/1/1.
  const Case kCases[] = {{960, 540, 640, 300}, {0, 0, 1, 71}, {1919, 1079, 1279, 599}, {330, 300, 10, 71}};
  // Half the window is taken off the pointer position: (960, 540) gives (960 - 320, 540 - 240) =
  // (640, 300). At (0, 0) the borders hold it at x = 1 and y = 40 + 31 = 71. At (1919, 1079) the
  // limits are 1920 - 640 - 1 = 1279 and 40 + 1040 - 480 - 1 = 599. In the last row x = 10 fits,
  // but y = 60 is raised to 71.
  for (const Case &c : kCases) {
    int x, y;
    WindowPlaceAtPointer(c.px, c.py, 640, 480, 0, 40, 1920, 1040, 31, 1, 1, 1, &x, &y);
    EXPECT_EQ(x, c.want_x) << c.px;
    EXPECT_EQ(y, c.want_y) << c.py;
  }
  EXPECT_EQ(WindowScaleLargest(false, 0, 0, 320, 240, 31, 1, 1, 1), 10);
  // Height decides here: (60 + 1040 - 32) / 240 = 4, while the width would allow (80 + 1918) / 320
  // = 6. Without a known area the limit is 10.
  EXPECT_EQ(WindowScaleLargest(true, 1920, 1040, 320, 240, 31, 1, 1, 1), 4);
}

}  // namespace
