// The launcher window's arithmetic without a window: fitting the request to
// the usable area, the bounds and scale overrides, the self-scaled logical
// size, the placement, the colour key, and decoding a picture to RGBA.
#include "launcher/window/platform/launcher_platform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/window/platform/launcher_fit.h"
#include "support/test_support.h"

namespace {

// The room is the area less 64 each way, and a request that exceeds it shrinks by one factor for
// both sides. On 700 x 500 the room is 636 x 436, so 1100 x 880 times 436/880 gives 545 x 436. The
// floors of 820 and 600 apply only where the room can hold them: 883 - 64 = 819 is too narrow, 884
// - 64 = 820 is enough. An unknown area, one without room or an empty request returns the request
// as it came.
TEST(LauncherFit, RequestAgainstTheUsableArea) {
  struct Case {
    const char *what;
    int req_w, req_h, area_w, area_h;
    bool known;
    int want_w, want_h;
  };
  const Case cases[] = {
      // Room 936 x 636, f = 636/880: the height lands on the room exactly,
      // the width 795 rises to the floor.
      {"forced 1000x700", 1100, 880, 1000, 700, true, 820, 636},
      {"fits", 800, 600, 1280, 800, true, 800, 600},
      {"fits the room exactly", 1216, 736, 1280, 800, true, 1216, 736},
      {"unknown area", 1100, 880, 300, 200, false, 1100, 880},
      {"narrow area", 1100, 880, 64, 700, true, 1100, 880},
      {"short area", 1100, 880, 1000, 64, true, 1100, 880},
      {"negative area", 1100, 880, -5, 3, true, 1100, 880},
      {"no width", 0, 880, 1000, 700, true, 0, 880},
      {"no height", 1100, -1, 1000, 700, true, 1100, -1},
      // The width floor needs an area wider than 883.
      {"883 wide: no floor", 1100, 880, 883, 700, true, 795, 636},
      {"884 wide: floor", 1100, 880, 884, 700, true, 820, 636},
      // The height floor needs an area taller than 663 (width-limited here).
      {"663 tall: no floor", 2000, 880, 1000, 663, true, 936, 411},
      {"664 tall: floor", 2000, 880, 1000, 664, true, 936, 600},
      {"small screen, no floors", 1100, 880, 700, 500, true, 545, 436},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const LauncherSize s = launcher_fit_request(c.req_w, c.req_h, c.area_w, c.area_h, c.known);
    EXPECT_EQ(s.width, c.want_w);
    EXPECT_EQ(s.height, c.want_h);
  }
}

// Both numbers are needed, and text after the second is ignored. Negative values parse, so callers
// must cope with them, as launcher_fit_request does by returning the request unchanged.
TEST(LauncherFit, ParseBounds) {
  struct Case {
    const char *text;
    bool ok;
    int w, h;
  };
  const Case cases[] = {
      {"1000x700", true, 1000, 700}, {"", false, 7, 9},      {"x", false, 7, 9},   {"12", false, 7, 9},
      {"-5x3", true, -5, 3},         {nullptr, false, 7, 9}, {"12x", false, 7, 9}, {"640x480junk", true, 640, 480},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text ? c.text : "null");
    // Values no row parses to: a failure must leave both outputs alone, even for "12", where a
    // width could be read.
    int w = 7, h = 9;
    EXPECT_EQ(launcher_parse_bounds(c.text, &w, &h), c.ok);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
  }
}

// An override counts from 1 to 4, both ends included; anything else falls back to the display's
// scale, so "4.01" on 2 gives 2. A display scale of 0 or less becomes 1, but a valid override
// still wins over it.
TEST(LauncherFit, ForcedScaleOverridesOnlyWithinRange) {
  struct Case {
    const char *env;
    float display, want;
  };
  const Case cases[] = {
      {"2", 1, 2},     {"1", 1, 1},      {"0.5", 1, 1},  {"5", 1, 1},     {"abc", 1, 1},
      {"4", 1, 4},     {"1.5", 2, 1.5},  {"4.01", 2, 2}, {nullptr, 1, 1}, {"", 1.25f, 1.25f},
      {nullptr, 0, 1}, {nullptr, -2, 1}, {"3", 0, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << (c.env ? c.env : "null") << " on " << c.display);
    EXPECT_FLOAT_EQ(launcher_forced_scale(c.env, c.display), c.want);
  }
}

// The launcher divides by the scale only when the window has as many pixels as points. The density
// is points over logical size, so the truncated 821 / 2 = 410 gives 821/410 and not quite 2. With
// 1640 pixels for 820 points the platform already scales, and the points are kept with density 1.
// An empty window also gets 1, which avoids dividing by zero.
TEST(LauncherFit, LogicalSizeWhenTheLauncherScalesItself) {
  struct Case {
    const char *what;
    int pt_w, pt_h, px_w, px_h;
    float scale;
    int want_w, want_h;
    float want_density;
  };
  const Case cases[] = {
      {"scale 2, no high-density platform", 820, 636, 820, 636, 2, 410, 318, 2},
      {"odd sizes truncate", 821, 637, 821, 637, 2, 410, 318, 821.0f / 410.0f},
      {"scale 1", 820, 636, 820, 636, 1, 820, 636, 1},
      {"platform already high-density", 820, 636, 1640, 1272, 2, 820, 636, 1},
      {"no window size", 0, 0, 0, 0, 2, 0, 0, 1},
      {"scale 1.5", 900, 600, 900, 600, 1.5f, 600, 400, 1.5f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const LauncherLogicalSize s = launcher_logical_size(c.pt_w, c.pt_h, c.px_w, c.px_h, c.scale);
    EXPECT_EQ(s.width, c.want_w);
    EXPECT_EQ(s.height, c.want_h);
    EXPECT_FLOAT_EQ(s.input_density, c.want_density);
  }
}

// The wanted size times the density is cut to the room, and `maximise` is set when either side had
// to be cut. In the offset row the width is 1000 - 5 - 5 - 32 = 958 and x is 100 + (1000 - 958) /
// 2 = 121. In the row after it, centring gives x = 36, which lies under the 40 wide left border,
// so x moves to 40. Without room the size comes back uncut at 0, 0.
TEST(LauncherFit, PlacementInsideTheArea) {
  struct Case {
    const char *what;
    int want_w, want_h;
    float density;
    LauncherArea area;
    LauncherBorders borders;
    LauncherPlacement want;
  };
  const Case cases[] = {
      {"fits, centred", 820, 636, 1, {0, 0, 1000, 700}, {}, {90, 32, 820, 636, false}},
      {"density 2 overflows the room", 820, 636, 2, {0, 0, 1000, 700}, {}, {32, 32, 936, 636, true}},
      {"density 0 counts as 1", 820, 636, 0, {0, 0, 1000, 700}, {}, {90, 32, 820, 636, false}},
      {"borders and an offset area", 980, 640, 1, {100, 50, 1000, 700}, {30, 5, 5, 5}, {121, 83, 958, 633, true}},
      {"left edge kept past the border", 1200, 600, 1, {0, 0, 1000, 700}, {0, 40, 0, 0}, {40, 50, 928, 600, true}},
      {"no room at all", 820, 636, 1, {0, 0, -5, 3}, {}, {0, 0, 820, 636, false}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const LauncherPlacement p = launcher_place_window(c.want_w, c.want_h, c.density, c.area, c.borders);
    EXPECT_EQ(p.x, c.want.x);
    EXPECT_EQ(p.y, c.want.y);
    EXPECT_EQ(p.width, c.want.width);
    EXPECT_EQ(p.height, c.want.height);
    EXPECT_EQ(p.maximise, c.want.maximise);
  }
}

// 4 x 2 pixels keyed on the magenta top-left one.
const uint8_t kKeyPixels[8][4] = {
    {255, 0, 255, 255},   // the key itself
    {240, 10, 250, 255},  // within 24 on every channel
    {255, 0, 255, 128},   // the key colour at half alpha
    {200, 0, 255, 255},   // red 55 off
    {255, 25, 255, 200},  // green 25 off
    {231, 24, 231, 77},   // exactly 24 off on three channels
    {0, 0, 0, 255},       // black
    {255, 0, 254, 90},    // blue 1 off
};

// The tolerance is inclusive and holds for each channel by itself: at 24 the pixel 24 off on three
// channels is cleared, the one 25 off in green is not. The key's alpha is not compared, so the
// half transparent key pixel goes as well. A negative tolerance acts as 0, and 1 adds just the
// last pixel.
TEST(LauncherColorKey, NearKeyPixelsLoseTheirAlpha) {
  struct Case {
    int tolerance;
    uint8_t alpha[8];
  };
  const Case cases[] = {
      {24, {0, 0, 0, 255, 200, 0, 255, 0}},
      {0, {0, 255, 0, 255, 200, 77, 255, 90}},
      {-3, {0, 255, 0, 255, 200, 77, 255, 90}},
      {1, {0, 255, 0, 255, 200, 77, 255, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "tolerance " << c.tolerance);
    uint8_t rgba[8 * 4];
    // launcher_colorkey works in place, so each tolerance starts from a fresh copy.
    std::memcpy(rgba, kKeyPixels, sizeof rgba);
    launcher_colorkey(rgba, 4, 2, c.tolerance);
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(rgba[i * 4 + 3], c.alpha[i]) << "pixel " << i;
      // Only alpha may change; even a cleared pixel keeps its colour.
      for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(rgba[i * 4 + ch], kKeyPixels[i][ch]) << "pixel " << i;
    }
  }
  launcher_colorkey(nullptr, 4, 2, 24);  // accepted, nothing to do
}

// An uncompressed 32-bit TGA, top row first, as the launcher's pictures are.
std::vector<uint8_t> tga32(int w, int h, const uint8_t (*rgba)[4]) {
  // The header is 18 bytes, and the zeros left in it mean no id text and no colour map, so the
  // pixels follow directly.
  std::vector<uint8_t> f(18, 0);
  f[2] = 2;
  // Width and height are stored low byte first.
  f[12] = uint8_t(w);
  f[13] = uint8_t(w >> 8);
  f[14] = uint8_t(h);
  f[15] = uint8_t(h >> 8);
  f[16] = 32;
  f[17] = 0x28;  // top-left origin, 8 alpha bits
  // TGA stores blue, green, red, alpha, so the first and third channels change places.
  for (int i = 0; i < w * h; ++i) f.insert(f.end(), {rgba[i][2], rgba[i][1], rgba[i][0], rgba[i][3]});
  return f;
}

// The eight pixels are not symmetric, so the byte comparison fails on a flipped picture as well as
// on swapped red and blue.
TEST(LauncherImage, DecodesRgbaTopRowFirst) {
  const std::string dir = testsupport::make_temp_dir();
  const std::string path = dir + "/key.tga";
  ASSERT_TRUE(testsupport::write_file(path, tga32(4, 2, kKeyPixels)));
  int w = 0, h = 0;
  uint8_t *px = launcher_image_load_rgba(path.c_str(), &w, &h);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(std::memcmp(px, kKeyPixels, sizeof kKeyPixels), 0);
  launcher_image_free(px);

  ASSERT_TRUE(testsupport::write_text(dir + "/junk.tga", "not a picture"));
  for (const std::string &bad : {std::string(), dir + "/missing.tga", dir + "/junk.tga"}) {
    SCOPED_TRACE(bad);
    // Set to something other than 0, so that a failed load is seen to zero both sizes.
    w = h = 5;
    EXPECT_EQ(launcher_image_load_rgba(bad.c_str(), &w, &h), nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
  }
  EXPECT_EQ(launcher_image_load_rgba(nullptr, &w, &h), nullptr);
  std::filesystem::remove_all(dir);
}

// The pictures in assets/img/ decode at their sizes; the icons and the pad
// keep a transparent corner, the cover art is opaque.
TEST(LauncherImage, ShippedPicturesDecode) {
  struct Case {
    const char *name;
    int w, h;
    int corner_alpha;
  };
  const Case cases[] = {
      {"verdict_ok.tga", 24, 24, 0},   {"verdict_warn.tga", 24, 24, 0}, {"verdict_bad.tga", 24, 24, 0},
      {"verdict_none.tga", 24, 24, 0}, {"pad.tga", 256, 112, 0},        {"boxart.tga", 256, 224, 255},
      {"memcard.tga", 32, 32, 0},      {"brand_mark.tga", 44, 33, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = std::string(KESTRUNE_SOURCE_DIR) + "/assets/img/" + c.name;
    int w = 0, h = 0;
    uint8_t *px = launcher_image_load_rgba(path.c_str(), &w, &h);
    // Must stop here on failure, because the pixels are read below.
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    // Byte 3 is the alpha of the top-left pixel.
    EXPECT_EQ(px[3], c.corner_alpha);
    int opaque = 0;
    for (int i = 0; i < w * h; ++i) opaque += px[i * 4 + 3] == 255;
    // The size and one corner would also be right for an almost blank picture. More than a
    // twentieth must be fully opaque: for 24 x 24 that is 576 / 20 = 28, so at least 29 pixels.
    EXPECT_GT(opaque, w * h / 20) << "hardly anything drawn";
    launcher_image_free(px);
  }
}

}  // namespace
