// The launcher's frame in the real window, run by the stand-in host
// `launcher_demo` under Xvfb: the dashboard on both sides of its column
// break, PLAY clicked by the script, and the keyboard's and the gamepad's
// navigation reaching PLAY and the top bar through script steps.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "support/picture_compare.h"
#include "tests/launcher/launcher_window_fixture.h"
#include "support/test_support.h"
#include "tests/launcher/launcher_demo_output.h"

namespace {

#ifndef KESTRUNE_LAUNCHER_DEMO
#define KESTRUNE_LAUNCHER_DEMO ""
#endif



// Pixels that differ between two pictures of one size, rows y0..y1 only.
size_t differing_rows(const LauncherShot &a, const LauncherShot &b, int y0, int y1) {
  const size_t from = size_t(y0) * a.w, to = size_t(y1) * a.w;
  return testsupport::differing_pixels(a.rgb.data() + from * 3, b.rgb.data() + from * 3, to - from);
}

// The window the scripts set: 1,100 x 880 points at scale 1. PLAY is
// 210 x 46 at the right end of the footer, its bottom 38 points above the
// window's; its middle is what a click aims at.
constexpr int kW = 1100, kH = 880;
constexpr int kPlayX = kW - 24 - 105, kPlayY = kH - 38 - 23;

class LauncherViewsFrame : public LauncherWindowTest {
 protected:
  void SetUp() override {
    LauncherWindowTest::SetUp();
    if (dir_.empty()) return;  // skipped, or no folder
    rom_ = at("demo.sfc");
    rom_bytes_.assign(64 * 1024, 0xFF);
    ASSERT_TRUE(testsupport::write_file(rom_, rom_bytes_));
  }

  struct Run {
    std::string out, err;
  };
  // The demo with `env` ("NAME=value" words, shell-quoted) and `script`.
  Run demo(const std::string &env, const std::string &script, bool with_rom = true) {
    const std::string cmd = "cd '" + dir_ + "' && env SDL_VIDEODRIVER=x11 LNG_FORCE_USABLE_BOUNDS=1200x950 " + env +
                            " 'LNG_SCRIPT=" + script + "' timeout 60 " + KESTRUNE_LAUNCHER_DEMO + " " +
                            (with_rom ? rom_ : "") + " 2>" + at("err.txt");
    Run r;
    testsupport::run_command(cmd, &r.out);
    r.out = launcher_demo_results(r.out);
    r.err = testsupport::read_text(at("err.txt"));
    return r;
  }
  std::string rom_crc_hex() const {
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", zazuroui_crc32_compute(rom_bytes_.data(), rom_bytes_.size()));
    return crc;
  }

  std::string rom_;
  std::vector<uint8_t> rom_bytes_;
};


TEST_F(LauncherViewsFrame, DashboardSplitsIntoTwoColumnsAt820) {
  struct Case {
    int width;
    const char *reference;
  };
  const Case cases[] = {{819, "views_frame_dashboard_819.png"}, {820, "views_frame_dashboard_820.png"}};
  std::vector<LauncherShot> shots;
  for (const Case &c : cases) {
    const std::string png = at("dash_" + std::to_string(c.width) + ".png");
    const Run r = demo("", "size:" + std::to_string(c.width) + "x880;wait:5;shot:" + png + ";quit");
    shots.push_back(read_shot(png));
    ASSERT_EQ(shots.back().w, c.width) << r.err;
    ASSERT_EQ(shots.back().h, 880) << r.err;
    expect_matches_reference(shots.back(), c.reference, c.reference);
  }
  // One point wider and the body is laid out anew: its right half, where
  // the player cards come up beside the game card, is not the same picture.
  LauncherShot right[2];
  for (int i = 0; i < 2; i++) {
    right[i].w = 380;
    right[i].h = 600;
    for (int y = 120; y < 720; y++)
      for (int x = 420; x < 800; x++)
        for (int ch = 0; ch < 3; ch++) right[i].rgb.push_back(shots[i].rgb[(size_t(y) * shots[i].w + x) * 3 + ch]);
  }
  EXPECT_GT(differing_rows(right[0], right[1], 0, 600), size_t(380 * 600 / 20));
}

TEST_F(LauncherViewsFrame, PlayClickedByTheScript) {
  const std::string click = "size:" + std::to_string(kW) + "x" + std::to_string(kH) + ";wait:3;click:" +
                            std::to_string(kPlayX) + "," + std::to_string(kPlayY) + ";wait:20";
  struct Case {
    const char *name;
    std::string env;
    bool with_rom;
    std::string first_lines;  // result and settings lines, up to the edited values
    std::string commits;      // the fake provider's commit line
  };
  const Case cases[] = {
      {"a verified ROM launches", "LNG_DEMO_CRC32=" + rom_crc_hex(), true, "result=0 out=" + rom_ + "\nsettings changed",
       "commits=1 path=" + rom_},
      // The run goes on after a failed commit, so the script's end quits it.
      {"a failing commit does not launch", "DEMO_COMMIT_FAIL=1 'DEMO_COMMIT_ERROR=disk full'", true,
       "result=1 out=(unwritten)\nsettings untouched", "commits=1 path=" + rom_},
      {"PLAY without a ROM is disabled", "", false, "result=1 out=(unwritten)\nsettings untouched",
       "commits=0 path=(none)"},
  };
  for (const Case &c : cases) {
    const Run r = demo(c.env, click, c.with_rom);
    EXPECT_EQ(r.out.substr(0, c.first_lines.size()), c.first_lines) << c.name << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find("\n" + c.commits + "\n"), std::string::npos) << c.name << "\n" << r.out;
  }
}

TEST_F(LauncherViewsFrame, KeyboardAndGamepadNavigationReachPlayAndTheTopBar) {
  const std::string size = "size:" + std::to_string(kW) + "x" + std::to_string(kH) + ";wait:3;";
  // From PLAY, up crosses the body to the top bar's "Settings" and down
  // comes back. The pad is armed by its right face button, which also
  // puts the focus on PLAY.
  struct Case {
    const char *name;
    std::string steps;
    bool launches;  // else the Settings view is open at the end
  };
  const std::string kUp = "key:up;wait:1;", kDown = "key:down;wait:1;";
  const std::string pUp = "gbtn:down:11;gbtn:up:11;wait:1;", pDown = "gbtn:down:12;gbtn:up:12;wait:1;";
  const std::string pArm = "gbtn:down:1;gbtn:up:1;wait:1;", pA = "gbtn:down:0;gbtn:up:0;wait:3;";
  const Case cases[] = {
      {"keys to Settings", kUp + kUp + "key:space;wait:3;", false},
      {"keys to Settings and back to PLAY", kUp + kUp + kDown + kDown + "key:space;wait:3;", true},
      {"Backspace focuses PLAY", kUp + kUp + "key:backspace;wait:1;key:space;wait:3;", true},
      {"pad to Settings", pArm + pUp + pUp + pA, false},
      {"pad to Settings and back to PLAY", pArm + pUp + pUp + pDown + pDown + pA, true},
  };
  const std::string direct_png = at("direct.png");
  demo("", size + "view:settings;wait:3;shot:" + direct_png + ";quit");
  const LauncherShot direct = read_shot(direct_png);
  ASSERT_EQ(direct.w, kW);
  for (const Case &c : cases) {
    const std::string png = at("nav.png");
    std::remove(png.c_str());
    const Run r = demo("", size + c.steps + "shot:" + png + ";quit");
    const std::string want = c.launches ? "result=0 out=" + rom_ : "result=1 out=(unwritten)";
    EXPECT_EQ(r.out.substr(0, want.size()), want) << c.name << "\n" << r.out << r.err;
    if (c.launches) continue;
    // Above the footer (where the focus ring may differ) the picture is the
    // Settings view the script opened directly.
    const LauncherShot s = read_shot(png);
    ASSERT_EQ(s.w, kW) << c.name << "\n" << r.err;
    ASSERT_EQ(s.h, kH) << c.name;
    const int above_footer = kH - 120;
    EXPECT_TRUE(testsupport::few_enough_differ(differing_rows(s, direct, 0, above_footer), size_t(kW) * above_footer))
        << c.name << ": " << differing_rows(s, direct, 0, above_footer) << " pixels differ";
  }
}

}  // namespace
