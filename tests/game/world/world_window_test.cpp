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
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game/entry/game_frame.h"
#include "game/entry/game_host.h"
#include "game/world/world_services.h"
#include "game/world/world_state.h"
#include "host/config/config_writer.h"
#include "runtime/driver/driver_test_machine.h"
#include "runtime/rtl/rtl.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"
#include "support/test_support.h"
#include "world_stock_seam.h"
#include "world_window_fixture.h"

namespace {

using testsupport::Picture;
using worldtest::Capture;
using worldtest::Photograph;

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

// A config.ini of the built-in settings with the window at `size`.
std::string ConfigWithWindow(const char *size) {
  std::string config = kDefaultConfigIniContent;
  const size_t at = config.find("WindowSize = Auto");
  if (at == std::string::npos) return {};
  config.replace(at, 17, std::string("WindowSize = ") + size);
  return config;
}

TEST(WorldWindow, WidePictureCentresTheConsolePictureAndSwitchingOffRestoresTodays) {
  if (!getenv("KESTRUNE_TEST_X11") || !getenv("DISPLAY")) GTEST_SKIP() << "needs a display server";
  const std::string rom = testsupport::rom_path("world_stock_scene");
  const std::string refdir = testsupport::make_temp_dir();
  const Picture ref = worldtest::HeadlessPicture(KESTRUNE_HEADLESS, rom, refdir);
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
    const std::string config = ConfigWithWindow("1280x720");
    ASSERT_FALSE(config.empty());
    ASSERT_TRUE(testsupport::write_text(dir + "/config.ini", config));
    if (c.selection) {
      std::filesystem::create_directories(dir + "/mods/preloaded");
      ASSERT_TRUE(testsupport::write_text(dir + "/mods/preloaded/state.toml", c.selection));
    }
    // Shown once the console picture's middle pixel is there.
    const Shown &sh = c.shown;
    const Picture win = Photograph(c.program, dir, c.env, "--rom '" + rom + "'", 1280, 720, [&](const Picture &w) {
      const Rect fit = Fit(sh.aspect, w.w, w.h);
      const int wx = fit.x + int((sh.left + 128.5) * fit.w / sh.pic_w);
      const int wy = fit.y + int((sh.top + 112.5) * fit.h / sh.pic_h);
      return std::equal(&ref.rgb[(112 * 256 + 128) * 3], &ref.rgb[(112 * 256 + 128) * 3 + 3],
                        &w.rgb[(size_t(wy) * w.w + wx) * 3]);
    });
    ASSERT_EQ(win.w, 1280) << testsupport::read_text(dir + "/err");
    ASSERT_EQ(win.h, 720);
    ExpectShows(win, ref, c.shown, c.what);
    std::filesystem::remove_all(dir);
  }
  std::filesystem::remove_all(refdir);
}

// The stand-in field scene, its camera held still by the script, pans no
// more: the frame the window shows is the same every frame.
constexpr uint16_t kStillCamera = 0x0080;
constexpr int kFieldW = 598, kFieldH = 336;

// What the renderer composes for the still field at the wide size, computed
// here through the game's own frame and draw hooks as the program runs them.
std::vector<uint32_t> ComposedStillField(const std::vector<uint8_t> &rom) {
  std::vector<uint32_t> out;
  const std::unique_ptr<QelWorldState> saved = std::make_unique<QelWorldState>(*QelWorldStateRecord());
  const std::string digest = worldtest::sha256_hex(rom);
  worldtest::set_stock_sha256(digest.c_str());
  QelWorldState *w = QelWorldStateRecord();
  w->decided = 1;
  w->enabled = 1;
  w->audit_file = nullptr;
  drivertest::free_machine();
  RtlRegisterGame(&kGameInfo);
  std::vector<uint32_t> native(256 * 240);
  if (SnesInit(rom.data(), rom.size()) && w->stock_verified) {
    w->width = kFieldW;
    w->height = kFieldH;
    g_resume_pc = 0;
    const auto hold = [] {
      g_ram[0x068A] = uint8_t(kStillCamera);
      g_ram[0x068B] = uint8_t(kStillCamera >> 8);
    };
    for (int f = 0; f < 60; f++) {
      hold();
      RtlRunFrame(0);
      PpuBeginDrawing(g_ppu, native.data(), 256 * sizeof(uint32_t), kPpuRenderPerLayer);
      g_rtl_game_info->draw_ppu_frame();
      hold();
    }
    out.assign(size_t(kFieldW) * kFieldH, 0);
    if (!w->ready || QelWorldDraw(out.data(), kFieldW * 4, native.data(), kFieldW, kFieldH, 1.0) != 1) out.clear();
  }
  worldtest::set_stock_sha256(nullptr);
  drivertest::free_machine();
  *QelWorldStateRecord() = *saved;
  return out;
}

TEST(WorldWindow, StillFieldAtTwiceTheWideSizeShowsTheComposedOutputPixelForPixel) {
  if (!getenv("KESTRUNE_TEST_X11") || !getenv("DISPLAY")) GTEST_SKIP() << "needs a display server";
  const std::string rom_path = testsupport::rom_path("world_field");
  const std::vector<uint8_t> rom = testsupport::read_file(rom_path);
  ASSERT_EQ(rom.size(), 2u << 20);
  // A window of 1196 x 672 gets the wide picture of 598 x 336 (six units
  // of 56 lines), which then fills it at exactly twice its size.
  int wide_w = 0, wide_h = 0;
  QelWorldWideSize(6, 2 * kFieldW, 2 * kFieldH, &wide_w, &wide_h);
  ASSERT_EQ(wide_w, kFieldW);
  ASSERT_EQ(wide_h, kFieldH);
  const std::vector<uint32_t> ref = ComposedStillField(rom);
  ASSERT_EQ(ref.size(), size_t(kFieldW) * kFieldH) << "the field should be ready and drawn";
  int lit = 0;
  for (uint32_t p : ref) lit += (p & 0xFFFFFF) != 0;
  ASSERT_GT(lit, kFieldW * kFieldH / 2) << "the wide field should fill most of the picture";

  const std::string dir = testsupport::make_temp_dir();
  // Sharp scaling, no shader, no blending: what the window shows is the
  // picture's pixels, each twice in both directions.
  std::string config = ConfigWithWindow("1196x672");
  ASSERT_FALSE(config.empty());
  for (const char *key : {"LinearFiltering = 0", "Shader = ", "FrameBlend = 0"})
    ASSERT_NE(config.find(key), std::string::npos) << key;
  ASSERT_TRUE(testsupport::write_text(dir + "/config.ini", config));
  char poke[64];
  std::snprintf(poke, sizeof poke, "forcepoke 068A %02X%02X\n", kStillCamera & 0xFF, kStillCamera >> 8);
  ASSERT_TRUE(testsupport::write_text(dir + "/still.txt", poke));
  // Messages on screen come and go; the photograph is taken once none
  // covers the picture, that is once every pixel agrees.
  int wrong = -1;
  const auto count_wrong = [&](const Picture &win) {
    int n = 0;
    for (int y = 0; y < kFieldH; y++)
      for (int x = 0; x < kFieldW; x++) {
        const uint32_t p = ref[size_t(y) * kFieldW + x];
        const uint8_t *q = &win.rgb[(size_t(2 * y) * win.w + 2 * x) * 3];
        n += q[0] != uint8_t(p >> 16) || q[1] != uint8_t(p >> 8) || q[2] != uint8_t(p);
      }
    return n;
  };
  const Picture win = Photograph(KESTRUNE_WORLD_FIELD_GAME, dir, "QEL_WORLD_RENDERER=1",
                                 "--rom '" + rom_path + "' --script '" + dir + "/still.txt'", 2 * kFieldW, 2 * kFieldH,
                                 [&](const Picture &w) { return (wrong = count_wrong(w)) == 0; });
  ASSERT_EQ(win.w, 2 * kFieldW) << testsupport::read_text(dir + "/err");
  ASSERT_EQ(win.h, 2 * kFieldH);
  EXPECT_EQ(wrong, 0) << "screenshot pixels that differ from the composed output";
  if (wrong != 0) {
    // Left behind for a look: the last screenshot and the expected picture.
    std::ofstream o(dir + "/ref.ppm", std::ios::binary);
    o << "P6\n" << kFieldW << " " << kFieldH << "\n255\n";
    for (uint32_t p : ref) {
      const char c[3] = {char(p >> 16), char(p >> 8), char(p)};
      o.write(c, 3);
    }
    ADD_FAILURE() << "screenshot and reference kept in " << dir;
    return;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
