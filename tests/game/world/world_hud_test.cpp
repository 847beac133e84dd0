// The HUD over the wide picture: scaled and centred, or spread to the
// picture's edges when the option is on and the HUD is the game's own.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "game/enhance/enhance_services.h"
#include "game/world/world_hud.h"
#include "game/world/world_state.h"

namespace {

constexpr uint32_t kBackground = 0x00102030;

class WorldHud : public ::testing::Test {
 protected:
  void SetUp() override {
    *saved_ = *QelWorldStateRecord();
    for (uint32_t &p : w()->hud_capture) p = 0;
  }
  void TearDown() override { *QelWorldStateRecord() = *saved_; }

  QelWorldState *w() { return QelWorldStateRecord(); }
  void hud(int x, int y, uint32_t argb) { w()->hud_capture[y * 256 + x] = argb; }
  uint32_t hud_at(int x, int y) { return w()->hud_capture[y * 256 + x]; }
  // The two side groups on row 20 that mark the game's layout.
  void stock_hud() {
    hud(10, 20, 0xFF00AA00);
    hud(244, 20, 0xFF0000AA);
  }
  void all_covered() {
    for (int y = 0; y < 224; y++)
      for (int x = 0; x < 256; x++) hud(x, y, 0xFF000000u | uint32_t(y << 8 | x));
  }
  // Composites over a background picture of the given size.
  void composite(int width, int height, bool edge) {
    w()->width = width;
    w()->height = height;
    picture_.assign(size_t(width) * height, kBackground);
    CompositeHudWith(edge, picture_.data(), width * 4);
  }
  uint32_t out(int x, int y) { return picture_[size_t(y) * w()->width + x]; }

  std::vector<uint32_t> picture_;
  std::unique_ptr<QelWorldState> saved_ = std::make_unique<QelWorldState>();
};

TEST_F(WorldHud, ScaledAndCentredWhenNotSpread) {
  struct Case {
    int width, height;
    bool edge;
    int first, last;  // the columns the scaled HUD covers
    int last_row_from;  // the first output row showing HUD row 223
  } cases[] = {
      {512, 448, true, 0, 511, 446},      // w = 256: not wider than the console
      {1536, 512, true, 475, 1059, 510},  // w = 672: wider than the spread allows
      {640, 224, false, 192, 447, 223},   // the option off
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " edge " << c.edge);
    all_covered();
    stock_hud();
    w()->width = c.width;
    w()->height = c.height;
    int wide_w = -1;
    EXPECT_EQ(HudWideWith(c.edge, &wide_w), nullptr);
    EXPECT_EQ(wide_w, 0);
    composite(c.width, c.height, c.edge);
    for (int y : {0, c.height / 2, c.height - 1}) {
      if (c.first > 0) {
        EXPECT_EQ(out(c.first - 1, y), kBackground);
      }
      if (c.last + 1 < c.width) {
        EXPECT_EQ(out(c.last + 1, y), kBackground);
      }
    }
    // Corners of the HUD land on the corners of the scaled area.
    EXPECT_EQ(out(c.first, 0), hud_at(0, 0));
    EXPECT_EQ(out(c.last, 0), hud_at(255, 0));
    EXPECT_EQ(out(c.last, c.height - 1), hud_at(255, 223));
    EXPECT_EQ(out(c.last, c.last_row_from), hud_at(255, 223));
    EXPECT_EQ(out(c.last, c.last_row_from - 1), hud_at(255, 222));
  }
}

TEST_F(WorldHud, DoubledHudCopiesOnlyCoveredPixels) {
  hud(10, 20, 0xFF123456);
  hud(11, 20, 0x00ABCDEF);  // transparent, whatever its colour bytes say
  hud(12, 20, 0x80445566);  // any non-zero alpha counts as covered
  composite(512, 448, false);
  for (int dy = 0; dy < 2; dy++)
    for (int dx = 0; dx < 2; dx++) {
      EXPECT_EQ(out(20 + dx, 40 + dy), 0xFF123456u);
      EXPECT_EQ(out(22 + dx, 40 + dy), kBackground);
      EXPECT_EQ(out(24 + dx, 40 + dy), 0x80445566u);
    }
  EXPECT_EQ(out(19, 40), kBackground);
  EXPECT_EQ(out(20, 39), kBackground);
  EXPECT_EQ(out(20, 42), kBackground);
}

TEST_F(WorldHud, SpreadToTheEdges) {
  stock_hud();
  struct Move {
    int x, y, out_x;
  } moves[] = {
      {0, 0, 0},        // left group
      {72, 0, 72},      // the left group, short of its gap
      {100, 0, 292},    // middle group: d = 192
      {167, 0, 359},    // the middle group, short of its gap
      {183, 0, 567},    // right group: w - 256 = 384
      {255, 0, 639},    // ends at the last column
      {90, 20, 90},     // the middle band's left group reaches further in
      {96, 20, 288},
      {159, 20, 351},
      {160, 20, 544},
      {0, 39, 192},     // below the top rows: centred
      {255, 223, 447},
  };
  for (const Move &m : moves) hud(m.x, m.y, 0x01000000u | uint32_t(m.x << 8 | m.y));
  hud(50, 50, 0x00FFFFFF);  // not covered: never copied
  w()->width = 640;
  w()->height = 224;
  int wide_w = 0;
  const uint32_t *wide = HudWideWith(true, &wide_w);
  ASSERT_NE(wide, nullptr);
  ASSERT_EQ(wide_w, 640);
  int covered = 0;
  for (int i = 0; i < 640 * 224; i++) covered += wide[i] != 0;
  EXPECT_EQ(covered, int(std::size(moves)) + 2);
  EXPECT_EQ(wide[20 * 640 + 10], 0xFF00AA00u);
  EXPECT_EQ(wide[20 * 640 + 628], 0xFF0000AAu);
  EXPECT_EQ(wide[50 * 640 + 242], 0u);

  composite(640, 224, true);
  for (const Move &m : moves) {
    SCOPED_TRACE(testing::Message() << "HUD " << m.x << "," << m.y);
    // Copied pixels come out fully opaque.
    EXPECT_EQ(out(m.out_x, m.y), 0xFF000000u | uint32_t(m.x << 8 | m.y));
    if (m.out_x != m.x) {
      EXPECT_EQ(out(m.x, m.y), kBackground);
    }
  }
  EXPECT_EQ(out(242, 50), kBackground);

  // Twice the size: the same wide HUD, each pixel doubled.
  composite(1280, 448, true);
  EXPECT_EQ(out(2 * 639, 0), 0xFF00FF00u);
  EXPECT_EQ(out(2 * 639 + 1, 1), 0xFF00FF00u);
  EXPECT_EQ(out(2 * 628, 40), 0xFF0000AAu);
  EXPECT_EQ(out(2 * 192 + 1, 79), 0xFF000027u);
}

TEST_F(WorldHud, SpreadOnlyForTheGameLayoutAndWidth) {
  struct Case {
    const char *what;
    int width, height;
    int x, y;           // an extra pixel set (-1: none) or, with clear, cleared
    bool clear, spread;
  } cases[] = {
      {"stock", 640, 224, -1, 0, false, true},
      {"no left group", 640, 224, 10, 20, true, false},
      {"no right group", 640, 224, 244, 20, true, false},
      {"left gap top", 640, 224, 73, 0, false, false},
      {"left gap row 14", 640, 224, 87, 14, false, false},
      {"right gap row 31", 640, 224, 168, 31, false, false},
      {"right gap row 38", 640, 224, 182, 38, false, false},
      {"gap in the middle band", 640, 224, 80, 20, false, true},
      {"gap below the top rows", 640, 224, 80, 39, false, true},
      {"just outside the gap", 640, 224, 72, 0, false, true},
      {"w 256", 587, 512, -1, 0, false, false},
      {"w 257", 588, 512, -1, 0, false, true},
      {"w 641", 641, 224, -1, 0, false, false},
      {"no height yet", 640, 0, -1, 0, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (uint32_t &p : w()->hud_capture) p = 0;
    stock_hud();
    if (c.x >= 0) hud(c.x, c.y, c.clear ? 0 : 0xFF777777);
    w()->width = c.width;
    w()->height = c.height;
    int wide_w = -1;
    const uint32_t *wide = HudWideWith(true, &wide_w);
    EXPECT_EQ(wide != nullptr, c.spread);
    EXPECT_EQ(wide_w != 0, c.spread);
  }
  // Without the option nothing is spread, and the unparameterised pair asks
  // the option itself.
  for (uint32_t &p : w()->hud_capture) p = 0;
  stock_hud();
  w()->width = 640;
  w()->height = 224;
  int a = -1, b = -1;
  EXPECT_EQ(HudWide(&a), HudWideWith(QelEdgeHudGet(), &b));
  EXPECT_EQ(a, b);
}

// Sparse HUD pixels at the ends of their rows, scaled and spread to odd
// sizes: every output pixel is the HUD pixel its row and column scale to
// (or the background where that one is clear), including the columns right
// beside a row's first and last covered pixel.
TEST_F(WorldHud, SparseRowsScaleColumnByColumn) {
  struct Case {
    int width, height;
    bool edge;
  } cases[] = {
      {598, 336, false}, {598, 336, true}, {2048, 512, false}, {1000, 400, true},
      {300, 224, true},  {257, 225, false}, {512, 448, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " edge " << c.edge);
    for (uint32_t &p : w()->hud_capture) p = 0;
    stock_hud();
    const int pixels[][2] = {{0, 0}, {255, 0}, {1, 5}, {254, 5}, {128, 100}, {77, 150}, {200, 150}, {0, 223}, {255, 222}};
    for (const auto &px : pixels) hud(px[0], px[1], 0xFF000000u | uint32_t(px[0] << 8 | px[1]));
    w()->width = c.width;
    w()->height = c.height;
    int ww = 0;
    const uint32_t *wide = HudWideWith(c.edge, &ww);
    const int a = c.height * 256 / 224, left = (c.width - a) / 2;
    composite(c.width, c.height, c.edge);
    int shown = 0;
    for (int y = 0; y < c.height; y++)
      for (int x = 0; x < c.width; x++) {
        uint32_t want = kBackground;
        const int sy = y * 224 / c.height;
        if (wide) {
          const uint32_t p = wide[sy * ww + int64_t(x) * ww / c.width];
          if (p >> 24) want = p;
        } else if (x >= left && x < left + a) {
          const uint32_t p = hud_at((x - left) * 256 / a, sy);
          if (p >> 24) want = p;
        }
        shown += want != kBackground;
        if (out(x, y) != want) {
          ADD_FAILURE() << "pixel " << x << "," << y;
          return;
        }
      }
    EXPECT_GT(shown, int(std::size(pixels)));
  }
}

}  // namespace
