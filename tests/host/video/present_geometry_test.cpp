// Where frames land: the fit rule with its aspect, snapping and stretch
// cases, the live layouts and their rotation, the window's hit regions and
// the scaling filter's stored values.
#include "host/video/present_geometry.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(PresentFit, RectanglesByTable) {
  const struct {
    const char *name;
    int ow, oh, width, height, hscale, square;
    bool ignore;
    int aspect;
    PresentRect want;
  } cases[] = {
      {"4:3 in 720p", 1280, 720, 256, 224, 1, 0, false, 0, {160, 0, 960, 720}},
      {"8:7 in 720p", 1280, 720, 256, 224, 1, 0, false, 1, {228, 0, 823, 720}},
      {"1:1 in 720p", 1280, 720, 256, 224, 1, 0, false, 2, {280, 0, 720, 720}},
      {"unknown aspect is 4:3", 1280, 720, 256, 224, 1, 0, false, 7, {160, 0, 960, 720}},
      {"double-width frame fits as 256", 1280, 720, 512, 224, 2, 0, false, 0, {160, 0, 960, 720}},
      {"one leftover column snaps", 1281, 1120, 256, 224, 1, 0, false, 1, {0, 0, 1281, 1120}},
      {"tall output centres vertically", 512, 1000, 256, 224, 1, 0, false, 1, {0, 276, 512, 448}},
      {"empty output", 0, 0, 256, 224, 1, 0, false, 0, {0, 0, 1, 1}},
      {"zero-height frame covers", 800, 600, 256, 0, 1, 0, false, 0, {0, 0, 800, 600}},
      {"ignore aspect stretches", 1280, 720, 256, 224, 1, 0, true, 0, {0, 0, 1280, 720}},
      {"square pixels despite ignore", 1280, 720, 256, 224, 1, 1, true, 0, {228, 0, 823, 720}},
      {"stretch always covers", 1280, 720, 256, 224, 1, 2, false, 0, {0, 0, 1280, 720}},
  };
  for (const auto &c : cases) {
    const PresentRect r = PresentFitRect(c.ow, c.oh, c.width, c.height, c.hscale, c.square, c.ignore, c.aspect);
    EXPECT_EQ(r.x, c.want.x) << c.name;
    EXPECT_EQ(r.y, c.want.y) << c.name;
    EXPECT_EQ(r.w, c.want.w) << c.name;
    EXPECT_EQ(r.h, c.want.h) << c.name;
  }
}

TEST(LiveLayout, GeometryByTable) {
  const struct {
    const char *name;
    int layout, cw, ch;
    bool usable;
    int lw, lh, sw, sh, px, py, rotation, square;
    PresentRect canvas;
  } cases[] = {
      {"dual", 1, 320, 240, true, 576, 240, 576, 240, 0, 8, 0, 1, {256, 0, 320, 240}},
      {"flip", 2, 320, 240, true, 320, 464, 464, 320, 32, 0, 1, 2, {0, 224, 320, 240}},
      {"flip_r", 3, 200, 100, true, 256, 324, 324, 256, 0, 0, -1, 2, {28, 224, 200, 100}},
      {"canvas too wide", 1, 1345, 100, false},
      {"canvas too tall", 1, 100, 241, false},
      {"no layout", 0, 100, 100, false},
  };
  for (const auto &c : cases) {
    LiveLayout l;
    ASSERT_EQ(LiveLayoutCompute(c.layout, 256, 224, c.cw, c.ch, &l), c.usable) << c.name;
    if (!c.usable) continue;
    EXPECT_EQ(l.lw, c.lw) << c.name;
    EXPECT_EQ(l.lh, c.lh) << c.name;
    EXPECT_EQ(l.surface_w, c.sw) << c.name;
    EXPECT_EQ(l.surface_h, c.sh) << c.name;
    EXPECT_EQ(l.picture_x, c.px) << c.name;
    EXPECT_EQ(l.picture_y, c.py) << c.name;
    EXPECT_EQ(l.rotation, c.rotation) << c.name;
    EXPECT_EQ(l.square_pixels, c.square) << c.name;
    EXPECT_EQ(l.canvas.x, c.canvas.x) << c.name;
    EXPECT_EQ(l.canvas.y, c.canvas.y) << c.name;
    EXPECT_EQ(l.canvas.w, c.canvas.w) << c.name;
    EXPECT_EQ(l.canvas.h, c.canvas.h) << c.name;
  }
}

TEST(LiveLayout, ComposesPictureCanvasAndBorder) {
  // Picture 256x224 red, canvas 320x240 green with a transparent alpha byte.
  const std::vector<uint32_t> picture(256 * 224, 0x00FF0000), canvas(320 * 240, 0x0000FF00);
  LiveLayout dual;
  ASSERT_TRUE(LiveLayoutCompute(1, 256, 224, 320, 240, &dual));
  std::vector<uint32_t> s(576 * 240, 0x12345678);
  LiveLayoutCompose(dual, picture.data(), 256, 224, canvas.data(), s.data(), 576 * 4);
  const struct {
    int x, y;
    uint32_t want;
  } dual_points[] = {
      {0, 7, 0xFF000000},    // above the centred picture
      {0, 8, 0x00FF0000},    // picture, its own alpha
      {255, 231, 0x00FF0000},
      {255, 232, 0xFF000000},  // below it
      {256, 0, 0xFF00FF00},    // canvas, alpha forced
      {575, 239, 0xFF00FF00},
  };
  for (const auto &p : dual_points) EXPECT_EQ(s[p.y * 576 + p.x], p.want) << p.x << "," << p.y;

  // Turned: surface pixel (0, 0) shows layout point (0, 463), in the canvas.
  LiveLayout flip;
  ASSERT_TRUE(LiveLayoutCompute(2, 256, 224, 320, 240, &flip));
  int lx, ly;
  LiveLayoutPoint(flip, 0, 0, &lx, &ly);
  EXPECT_EQ(lx, 0);
  EXPECT_EQ(ly, 463);
  std::vector<uint32_t> t(464 * 320, 0);
  LiveLayoutCompose(flip, picture.data(), 256, 224, canvas.data(), t.data(), 464 * 4);
  EXPECT_EQ(t[0], 0xFF00FF00u);
  // Surface (463, 32) is layout (32, 0): the picture's top-left corner.
  EXPECT_EQ(t[32 * 464 + 463], 0x00FF0000u);
  // Surface (463, 31) is layout (31, 0): left of the picture, black border.
  EXPECT_EQ(t[31 * 464 + 463], 0xFF000000u);
}

TEST(HitTest, RegionsByTable) {
  const struct {
    bool fullscreen, ctrl;
    int x, y;
    HitRegion want;
  } cases[] = {
      {false, false, 5, 5, kHitTopLeft},       {false, false, 400, 5, kHitTop},
      {false, false, 790, 5, kHitTopRight},    {false, false, 5, 300, kHitLeft},
      {false, false, 780, 300, kHitRight},     {false, false, 779, 300, kHitNormal},
      {false, false, 5, 590, kHitBottomLeft},  {false, false, 400, 590, kHitBottom},
      {false, false, 795, 580, kHitBottomRight}, {false, false, 400, 579, kHitNormal},
      {false, true, 5, 5, kHitDraggable},      {false, true, 400, 300, kHitDraggable},
      {true, true, 5, 5, kHitNormal},
  };
  for (const auto &c : cases)
    EXPECT_EQ(HitTestRegion(c.fullscreen, c.ctrl, c.x, c.y, 800, 600), c.want) << c.x << "," << c.y;
}

TEST(PresentFilter, StoresOnlyKnownValues) {
  const struct {
    unsigned set;
    int want;
  } cases[] = {{1, 1}, {2, 2}, {0, 0}, {2, 2}, {3, 0}, {unsigned(-1), 0}};
  for (const auto &c : cases) {
    EXPECT_EQ(PresentFilter_Set(c.set), c.want) << c.set;
    EXPECT_EQ(PresentFilter_Get(), c.want) << c.set;
  }
}

}  // namespace
