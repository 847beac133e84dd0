// Where frames land: the fit rule with its aspect, snapping and stretch
// cases, the live layouts and their rotation, the window's hit regions, the
// scaling filter's stored values and the double-width composition.
#include "host/video/present_geometry.h"

#include "host/video/present.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks where a frame and a canvas land on the output, and the pixels that result, mainly by
// running tables of inputs through functions whose results can be worked out by hand. The layout
// tests run in two steps: LiveLayoutCompute fills a LiveLayout, and LiveLayoutPoint and
// LiveLayoutCompose then read it, so the compute call has to succeed first. The composition tests
// fill small buffers with known values and index them as y * width + x, while the functions take
// their pitches in bytes. The filter test is the one that goes through stored state, which carries
// over from row to row.
TEST(PresentFit, RectanglesByTable) {
  const struct {
    const char *name;
    // hscale divides the frame width before the fit, so 512 with hscale 2 fits like 256. square 1
    // forces the 8:7 shape of a 256x224 frame even when ignore is set, and square 2 covers the
    // whole output.
    int ow, oh, width, height, hscale, square;
    bool ignore;
    // 0 is 4:3, 1 is 8:7 and 2 is 1:1 for the whole picture, not for one pixel. The row with 7
    // shows that an unknown value falls back to 4:3.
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
  // Worked rows: 8:7 in 720p gives 720 * 8 / 7 = 822.86, rounded to 823, and x = (1280 - 823) / 2
  // = 228. The snapping row fits 1120 * 8 / 7 = 1280 columns into 1281, and the single column left
  // over is absorbed instead of leaving a one-pixel bar.
  for (const auto &c : cases) {
    const PresentRect r = PresentFitRect(c.ow, c.oh, c.width, c.height, c.hscale, c.square, c.ignore, c.aspect);
    EXPECT_EQ(r.x, c.want.x) << c.name;
    EXPECT_EQ(r.y, c.want.y) << c.name;
    EXPECT_EQ(r.w, c.want.w) << c.name;
    EXPECT_EQ(r.h, c.want.h) << c.name;
  }
}

// Layout 1 sets the canvas beside the picture: 256 + 320 = 576 wide, with the shorter picture
// centred at (240 - 224) / 2 = 8. Layouts 2 and 3 stack the canvas below, 224 + 240 = 464 high,
// and turn the result, so the surface swaps the two sizes to 464x320. The narrower part is centred
// there too: a 200-wide canvas under a 256-wide picture starts at x = 28.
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
    // A mismatch ends the test here, because the fields of l mean something only after a
    // successful compute.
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
  // The fill value matches none of the expected colours, so a border pixel that was never written
  // fails the check.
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
  // The turn maps surface (sx, sy) to layout (sy, 463 - sx), which also gives the two corner
  // points checked further down.
  LiveLayoutPoint(flip, 0, 0, &lx, &ly);
  EXPECT_EQ(lx, 0);
  EXPECT_EQ(ly, 463);
  // Starting from 0 still tells an unwritten pixel from the black border, whose alpha byte is
  // 0xFF.
  std::vector<uint32_t> t(464 * 320, 0);
  LiveLayoutCompose(flip, picture.data(), 256, 224, canvas.data(), t.data(), 464 * 4);
  EXPECT_EQ(t[0], 0xFF00FF00u);
  // Surface (463, 32) is layout (32, 0): the picture's top-left corner.
  EXPECT_EQ(t[32 * 464 + 463], 0x00FF0000u);
  // Surface (463, 31) is layout (31, 0): left of the picture, black border.
  EXPECT_EQ(t[31 * 464 + 463], 0xFF000000u);
}

// In the 800x600 window the right band starts at x = 780 and the bottom band at y = 580, one pixel
// past the rows that expect kHitNormal. Ctrl wins over the edges, and fullscreen wins over Ctrl.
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
  // Row order matters: 2 is stored just before 3 is tried, so the 0 that follows proves that an
  // unknown value resets the filter and doesn't keep the old one.
  for (const auto &c : cases) {
    EXPECT_EQ(PresentFilter_Set(c.set), c.want) << c.set;
    EXPECT_EQ(PresentFilter_Get(), c.want) << c.set;
  }
}

}  // namespace

namespace {

// Double-width composition.
TEST(ComposeHires, InterleavesByLineFlag) {
  // Raster R0..R3 and hi-res H0..H3 for two lines of d = 4 in a 6-wide picture.
  const int w = 6, d = 4, e = 2;
  std::vector<uint32_t> raster(w * e), hires(w * e);
  for (int y = 0; y < e; y++)
    for (int x = 0; x < w; x++) {
      raster[y * w + x] = 0x100 * (y + 1) + x;
      hires[y * w + x] = 0x10000 * (y + 1) + x;
    }
  const bool flags[2] = {true, false};
  // The non-zero fill proves that the side columns are really cleared to 0 and not just left
  // alone.
  std::vector<uint32_t> out(2 * w * e, 0xDEADBEEF);
  // Pitches are in bytes: an output row holds 2 * 6 = 12 pixels, or w * 8 = 48 bytes, and a source
  // row 6 pixels, or 24 bytes.
  ASSERT_EQ(ComposeHiresFrame(out.data(), w * 8, raster.data(), w * 4, hires.data(), w * 4, flags, w, d, e), 1);
  // Line 0 (flag set): 2 cleared columns on the left (w - d), then H,R pairs.
  const std::vector<uint32_t> line0 = {0, 0, 0x10000, 0x100, 0x10001, 0x101, 0x10002, 0x102, 0x10003, 0x103, 0, 0};
  // Line 1 (flag clear): each raster pixel twice.
  const std::vector<uint32_t> line1 = {0, 0, 0x200, 0x200, 0x201, 0x201, 0x202, 0x202, 0x203, 0x203, 0, 0};
  EXPECT_EQ(std::vector<uint32_t>(out.begin(), out.begin() + 12), line0);
  EXPECT_EQ(std::vector<uint32_t>(out.begin() + 12, out.end()), line1);
}

// Each row breaks one rule of an otherwise valid call, whose smallest pitches for width 256 are 2
// * 256 * 4 = 2048 for the output and 1024 for each source. A d of 255 is refused because the one
// spare column can't be split evenly between the two sides.
TEST(ComposeHires, RefusesBadSizesAndPitches) {
  std::vector<uint32_t> buf(2 * 256 * 240), src(256 * 240);
  bool flags[240] = {};
  const struct {
    const char *name;
    int pitch, raster_pitch, hires_pitch, width, d, e;
  } cases[] = {
      {"no lines", 2048, 1024, 1024, 256, 256, 0},  {"too many lines", 2048, 1024, 1024, 256, 256, 241},
      {"d above width", 2048, 1024, 1024, 256, 258, 10}, {"odd side space", 2048, 1024, 1024, 256, 255, 10},
      {"short pitch", 2047, 1024, 1024, 256, 256, 10}, {"short raster pitch", 2048, 1020, 1024, 256, 256, 10},
      {"short hi-res pitch", 2048, 1024, 1020, 256, 256, 10}, {"no pixels", 2048, 1024, 1024, 256, 0, 10},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ComposeHiresFrame(buf.data(), c.pitch, src.data(), c.raster_pitch, src.data(), c.hires_pitch, flags,
                                c.width, c.d, c.e),
              0)
        << c.name;
  EXPECT_EQ(ComposeHiresFrame(buf.data(), 2048, nullptr, 1024, src.data(), 1024, flags, 256, 256, 10), 0);
  // The largest accepted height: 240 lines fill buf exactly, and the table above refuses 241.
  EXPECT_EQ(ComposeHiresFrame(buf.data(), 2048, src.data(), 1024, src.data(), 1024, flags, 256, 256, 240), 1);
}

}  // namespace
