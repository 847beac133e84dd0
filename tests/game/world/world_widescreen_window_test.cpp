// The widescreen margins in a real window: the stand-in field ROM in the
// shipped program with Widescreen on and the world renderer off, its camera
// held near the map's left edge, photographed by the X server's own tools.
// The native 256 columns are the headless runner's picture; the margins show
// the field's art as far as the map reaches and black beyond it. The
// suite's Xvfb pass sets KESTRUNE_TEST_X11; elsewhere this is skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/config/config_writer.h"
#include "support/test_support.h"
#include "world_window_fixture.h"

namespace {

using testsupport::Picture;

// The picture the host asks for with Widescreen on: 43 pixels a side.
constexpr int kSide = 43, kPicW = 256 + 2 * kSide, kPicH = 224;
// Frames the headless runner runs; the camera is then this close to the
// map's left edge, so the left margin reaches past it.
constexpr int kHeadlessFrames = 20;

// The built-in settings with Widescreen on, square pixels and sharp scaling
// in a window of exactly twice the picture: every picture pixel is a 2 x 2
// block of the screenshot.
std::string WidescreenConfig() {
  std::string config = kDefaultConfigIniContent;
  const struct {
    const char *from, *to;
  } edits[] = {
      {"WindowSize = Auto", "WindowSize = 684x448"},
      {"DisplayAspect = 4:3", "DisplayAspect = 8:7"},
      {"Widescreen = 0", "Widescreen = 1"},
  };
  for (const auto &e : edits) {
    const size_t at = config.find(e.from);
    if (at == std::string::npos) return {};
    config.replace(at, std::strlen(e.from), e.to);
  }
  for (const char *key : {"LinearFiltering = 0", "Shader = \n", "FrameBlend = 0"})
    if (config.find(key) == std::string::npos) return {};
  return config;
}

const uint8_t *At(const Picture &p, int x, int y) { return &p.rgb[(size_t(y) * p.w + x) * 3]; }
bool Lit(const uint8_t *c) { return c[0] + c[1] + c[2] > 0; }

// The picture out of a screenshot of the window: one sample per 2 x 2 block.
Picture Sampled(const Picture &win) {
  Picture p;
  p.w = kPicW;
  p.h = kPicH;
  p.rgb.resize(size_t(kPicW) * kPicH * 3);
  for (int y = 0; y < kPicH; y++)
    for (int x = 0; x < kPicW; x++) std::copy_n(At(win, 2 * x, 2 * y), 3, &p.rgb[(size_t(y) * kPicW + x) * 3]);
  return p;
}

int NativeWrong(const Picture &pic, const Picture &ref) {
  int wrong = 0;
  for (int y = 0; y < kPicH; y++)
    for (int x = 0; x < 256; x++) wrong += !std::equal(At(ref, x, y), At(ref, x, y) + 3, At(pic, kSide + x, y));
  return wrong;
}

void WritePpm(const Picture &p, const std::string &path) {
  std::ofstream o(path, std::ios::binary);
  o << "P6\n" << p.w << " " << p.h << "\n255\n";
  o.write(reinterpret_cast<const char *>(p.rgb.data()), std::streamsize(p.rgb.size()));
}

TEST(WorldWindow, WidescreenMarginsShowTheFieldsArtAsFarAsTheMapReachesAndBlackBeyond) {
  if (!getenv("KESTRUNE_TEST_X11") || !getenv("DISPLAY")) GTEST_SKIP() << "needs a display server";
  const std::string rom = testsupport::rom_path("world_field");
  const std::string dir = testsupport::make_temp_dir();

  // The runner's picture and the camera it ended on.
  const std::string run = std::string("'") + KESTRUNE_HEADLESS + "' --rom '" + rom + "' --frames " +
                          std::to_string(kHeadlessFrames) + " --png '" + dir + "/ref.png' --dump-wram '" + dir +
                          "/wram.bin' >/dev/null 2>&1 && convert '" + dir + "/ref.png' -depth 8 '" + dir + "/ref.ppm'";
  ASSERT_EQ(std::system(run.c_str()), 0);
  const Picture ref = testsupport::read_ppm(dir + "/ref.ppm");
  ASSERT_EQ(ref.w, 256);
  ASSERT_EQ(ref.h, 224);
  const std::vector<uint8_t> wram = testsupport::read_file(dir + "/wram.bin");
  ASSERT_EQ(wram.size(), 0x20000u);
  const int camera = wram[0x068A] | wram[0x068B] << 8;
  ASSERT_LT(camera, kSide) << "the camera should still be within a margin of the map's left edge";

  // The runner's last picture shows the camera of the frame before its last
  // pan step. Held there: the script puts the camera back before every
  // frame and the frame's pan step moves it on by one, so the held value is
  // one short of the camera shown.
  const int shown = camera - 1;
  const int held = shown - 1;
  char poke[64];
  std::snprintf(poke, sizeof poke, "forcepoke 068A %02X%02X\n", held & 0xFF, held >> 8);
  ASSERT_TRUE(testsupport::write_text(dir + "/hold.txt", poke));
  const std::string config = WidescreenConfig();
  ASSERT_FALSE(config.empty());
  ASSERT_TRUE(testsupport::write_text(dir + "/config.ini", config));

  // Messages on screen come and go: the photograph is taken once the native
  // columns are the runner's picture.
  int wrong = -1;
  const Picture win = worldtest::Photograph(KESTRUNE_GAME, dir, "QEL_WORLD_RENDERER=0",
                                            "--rom '" + rom + "' --script '" + dir + "/hold.txt'", 2 * kPicW,
                                            2 * kPicH, [&](const Picture &w) {
                                              return (wrong = NativeWrong(Sampled(w), ref)) == 0;
                                            });
  ASSERT_EQ(win.w, 2 * kPicW) << testsupport::read_text(dir + "/err");
  ASSERT_EQ(win.h, 2 * kPicH);
  const Picture pic = Sampled(win);
  WritePpm(pic, dir + "/shot.ppm");
  EXPECT_EQ(wrong, 0) << "native pixels that differ from the runner's picture; pictures kept in " << dir;

  // Left of the map: black on every line. From the map's edge on, and over
  // the whole right margin (the map goes on there): the field's art, which
  // lights most of every column.
  const int map_edge = kSide - shown;
  int black_wrong = 0;
  for (int y = 0; y < kPicH; y++)
    for (int x = 0; x < map_edge; x++) black_wrong += Lit(At(pic, x, y));
  EXPECT_EQ(black_wrong, 0) << "pixels lit left of the map's edge at column " << map_edge;
  const auto column_lit = [&](int x) {
    int n = 0;
    for (int y = 0; y < kPicH; y++) n += Lit(At(pic, x, y));
    return n;
  };
  for (int x = map_edge; x < kSide; x++) EXPECT_GT(column_lit(x), kPicH / 2) << "left margin column " << x;
  for (int x = kSide + 256; x < kPicW; x++) EXPECT_GT(column_lit(x), kPicH / 2) << "right margin column " << x;

  // The whole picture as reviewed.
  const std::string reviewed =
      std::string(KESTRUNE_SOURCE_DIR) + "/tests/game/world/pictures/world_field_widescreen.png";
  ASSERT_EQ(std::system(("convert '" + reviewed + "' -depth 8 '" + dir + "/reviewed.ppm'").c_str()), 0);
  const Picture expected = testsupport::read_ppm(dir + "/reviewed.ppm");
  ASSERT_EQ(expected.w, kPicW);
  ASSERT_EQ(expected.h, kPicH);
  EXPECT_TRUE(expected.rgb == pic.rgb) << "the window differs from the reviewed picture; shot.ppm kept in " << dir;
  if (!HasFailure()) std::filesystem::remove_all(dir);
}

}  // namespace
