// The world renderer's wide picture in a real window: the game program built
// with a test ROM's digest as its stock digest, run under a display server
// with the built-in settings and a 16:9 window, photographed by the X
// server's own tools. The console picture sits 1:1 in the middle of the wide
// picture, black around it; switched off (by the environment or by the
// persisted selection), or in the shipped program, the window shows today's
// picture. The suite's Xvfb
// pass sets KESTRUNE_TEST_X11; elsewhere these are skipped.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "host/config/config_writer.h"
#include "support/test_support.h"

namespace {

using testsupport::Picture;

std::string Capture(const std::string &cmd) {
  std::string out;
  testsupport::run_command(cmd, &out);
  return out;
}

// Where a picture lands in a window: fitted to it at the given shape and
// centred, as the host presents it. OpenGL counts rows from the bottom, so
// an odd row of slack falls above the picture.
struct Rect {
  int x, y, w, h;
};
Rect Fit(double aspect, int win_w, int win_h) {
  Rect r{};
  if (double(win_w) / win_h > aspect) {
    r.h = win_h;
    r.w = int(win_h * aspect + 0.5);
  } else {
    r.w = win_w;
    r.h = int(win_w / aspect + 0.5);
  }
  r.x = (win_w - r.w) / 2;
  r.y = win_h - r.h - (win_h - r.h) / 2;
  return r;
}

struct Shown {
  int pic_w, pic_h;   // the picture the game presents
  int left, top;      // the console picture's place in it
  double aspect;      // the shape the window fits it to
};

// Compares a screenshot with the runner's picture: every console pixel,
// sampled at its centre, and the window black outside the console picture
// (a pixel's slack at its edges for the scaling).
void ExpectShows(const Picture &win, const Picture &ref, const Shown &s, const char *what) {
  const Rect fit = Fit(s.aspect, win.w, win.h);
  const double sx = double(fit.w) / s.pic_w, sy = double(fit.h) / s.pic_h;
  int wrong = 0, lit = 0;
  for (int y = 0; y < 224; y++) {
    for (int x = 0; x < 256; x++) {
      const int wx = fit.x + int((s.left + x + 0.5) * sx), wy = fit.y + int((s.top + y + 0.5) * sy);
      const uint8_t *r = &ref.rgb[(size_t(y) * 256 + x) * 3], *w = &win.rgb[(size_t(wy) * win.w + wx) * 3];
      wrong += r[0] != w[0] || r[1] != w[1] || r[2] != w[2];
      lit += r[0] + r[1] + r[2] > 0;
    }
  }
  EXPECT_EQ(wrong, 0) << what;
  EXPECT_GT(lit, 256 * 224 / 4) << what << ": the reference picture should not be mostly black";
  const int x0 = fit.x + int(s.left * sx) - 1, x1 = fit.x + int((s.left + 256) * sx) + 1;
  const int y0 = fit.y + int(s.top * sy) - 1, y1 = fit.y + int((s.top + 224) * sy) + 1;
  int outside_lit = 0;
  for (int y = 0; y < win.h; y++) {
    for (int x = 0; x < win.w; x++) {
      if (x >= x0 && x < x1 && y >= y0 && y < y1) continue;
      const uint8_t *w = &win.rgb[(size_t(y) * win.w + x) * 3];
      outside_lit += w[0] + w[1] + w[2] > 0;
    }
  }
  EXPECT_EQ(outside_lit, 0) << what << ": the window should be black around the console picture";
}

// Runs the program in `dir` (its working folder, with config.ini there) and
// photographs its window once it shows the expected picture, or until a
// generous deadline; the last screenshot is returned.
Picture Photograph(const std::string &program, const std::string &dir, const std::string &env, const std::string &rom,
                   const Picture &ref, const Shown &s) {
  const std::string game = testsupport::private_program(program);
  const std::string pid = Capture("cd '" + dir + "' && " + env +
                                  " SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy KESTRUNE_LOG_FILE=0 '" + game +
                                  "' --config '" + dir + "/config.ini' --rom '" + rom +
                                  "' --exit-at-frame 3600 >'" + dir + "/out' 2>'" + dir + "/err' & echo $!");
  struct Stop {
    std::string pid;
    ~Stop() {
      // Gone, window and all, before the next run looks for its window.
      if (!pid.empty())
        std::system(("kill " + pid + " 2>/dev/null; for i in $(seq 100); do kill -0 " + pid +
                     " 2>/dev/null || break; sleep 0.05; done")
                        .c_str());
    }
  } stop{pid.substr(0, pid.find('\n'))};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(45);
  std::string id;
  while (id.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    id = testsupport::game_window_id();
  }
  if (id.empty()) return {};
  Picture win;
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    if (std::system(("import -window " + id + " -depth 8 '" + dir + "/shot.ppm'").c_str()) != 0) continue;
    win = testsupport::read_ppm(dir + "/shot.ppm");
    if (win.w != 1280 || win.h != 720) continue;
    // Shown once the console picture's middle pixel is there.
    const Rect fit = Fit(s.aspect, win.w, win.h);
    const int wx = fit.x + int((s.left + 128.5) * fit.w / s.pic_w), wy = fit.y + int((s.top + 112.5) * fit.h / s.pic_h);
    if (std::equal(&ref.rgb[(112 * 256 + 128) * 3], &ref.rgb[(112 * 256 + 128) * 3 + 3],
                   &win.rgb[(size_t(wy) * win.w + wx) * 3]))
      break;
  }
  return win;
}

TEST(WorldWindow, WidePictureCentresTheConsolePictureAndSwitchingOffRestoresTodays) {
  if (!getenv("KESTRUNE_TEST_X11") || !getenv("DISPLAY")) GTEST_SKIP() << "needs a display server";
  const std::string rom = testsupport::rom_path("world_stock_scene");
  const std::string refdir = testsupport::make_temp_dir();
  ASSERT_EQ(std::system(("'" KESTRUNE_HEADLESS "' --rom '" + rom + "' --frames 60 --png '" + refdir +
                         "/ref.png' >/dev/null 2>&1 && convert '" + refdir + "/ref.png' -depth 8 '" + refdir +
                         "/ref.ppm'")
                            .c_str()),
            0);
  const Picture ref = testsupport::read_ppm(refdir + "/ref.ppm");
  ASSERT_EQ(ref.w, 256);
  ASSERT_EQ(ref.h, 224);

  // The wide picture of a 16:9 window is 598 x 336, presented at its own
  // shape; today's picture is the console's, its pixels 7:6 by default.
  const Shown wide{598, 336, 171, 56, 598.0 / 336.0};
  const Shown today{256, 224, 0, 0, 7.0 / 6.0 * 256 / 224};
  const std::string selection_off =
      "[[feature]]\npackage_id = \"qel.graphics\"\nid = \"wide_view\"\nenabled = false\n";
  struct Case {
    const char *what;
    const char *env;
    const char *selection;  // "mods/preloaded/state.toml" below the working folder
    Shown shown;
    const char *program = KESTRUNE_WORLD_GAME;
  } cases[] = {
      {"on by default", "", nullptr, wide},
      {"QEL_WORLD_RENDERER=0", "QEL_WORLD_RENDERER=0", nullptr, today},
      {"wide_view off in state.toml", "", selection_off.c_str(), today},
      // The shipped program knows no stock digest: its gate keeps the
      // renderer off for this ROM as for any.
      {"the shipped program", "", nullptr, today, KESTRUNE_GAME},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = testsupport::make_temp_dir();
    std::string config = kDefaultConfigIniContent;
    const size_t at = config.find("WindowSize = Auto");
    ASSERT_NE(at, std::string::npos);
    config.replace(at, 17, "WindowSize = 1280x720");
    ASSERT_TRUE(testsupport::write_text(dir + "/config.ini", config));
    if (c.selection) {
      std::filesystem::create_directories(dir + "/mods/preloaded");
      ASSERT_TRUE(testsupport::write_text(dir + "/mods/preloaded/state.toml", c.selection));
    }
    const Picture win = Photograph(c.program, dir, c.env, rom, ref, c.shown);
    ASSERT_EQ(win.w, 1280) << testsupport::read_text(dir + "/err");
    ASSERT_EQ(win.h, 720);
    ExpectShows(win, ref, c.shown, c.what);
    std::filesystem::remove_all(dir);
  }
  std::filesystem::remove_all(refdir);
}

}  // namespace
