// The sprite layer: evaluation limits, the merge into screen lines, the
// per-frame X history and the fetch-position model.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

#include "ppu_test_support.h"

namespace ppuscene {
namespace {

class PpuObj : public ::testing::Test {
 protected:
  void SetUp() override {
    b.w(0x01, 0x02);  // sprite characters at word 0x4000, 8x8 / 16x16
    uint8_t px[64];
    boxed(1, 2, px);
    for (int r = 0; r < 8; r++)  // an 8x8 grid of opaque tiles from tile 0
      for (int t = 0; t < 8; t++) b.tile(uint16_t(0x4000 + (r * 16 + t) * 16), 4, px);
    for (int i = 0; i < 128; i++) b.sprite(i, 0, 240, 0, 0, false);
  }
  // Line n's sprite layer after evaluation.
  void evaluate(int n) {
    b.oam_upload();
    for (int i = 0; i < kPpuLineEntries; i++) h.ppu->obj_line[i] = kPpuEmptyPixel;
    ppu_evaluateSprites(h.ppu, n);
  }
  uint16_t obj(int x) const { return h.ppu->obj_line[x + kPpuLineOrigin]; }
  PpuHolder h;
  Builder b{h.ppu};
};

TEST_F(PpuObj, ThirtyThirdSpriteOnALineIsDropped) {
  for (int s = 0; s < 34; s++) b.sprite(s, s * 7, 50, 0, 0, false);
  evaluate(51);
  EXPECT_EQ(h.ppu->range_over, 1);
  EXPECT_NE(obj(31 * 7 + 7), kPpuEmptyPixel);  // sprite 31, its last column
  EXPECT_EQ(obj(32 * 7 + 7), kPpuEmptyPixel);  // sprite 32 is not drawn
  // With the limits lifted every sprite is drawn and nothing is flagged.
  h.ppu->range_over = 0;
  h.ppu->render_flags = kPpuRenderNoSpriteLimits;
  evaluate(51);
  EXPECT_EQ(h.ppu->range_over, 0);
  EXPECT_NE(obj(33 * 7 + 7), kPpuEmptyPixel);
}

TEST_F(PpuObj, OffscreenSpritesDoNotCount) {
  // 40 sprites wholly left of the picture (X = -16) and one visible.
  for (int s = 0; s < 40; s++) b.sprite(s, -16 & 0x1FF, 50, 0, 0, false);
  b.sprite(40, 100, 50, 0, 0, false);
  evaluate(51);
  EXPECT_EQ(h.ppu->range_over, 0);
  EXPECT_NE(obj(100), kPpuEmptyPixel);
}

TEST_F(PpuObj, ThirtyFifthTileOnALineIsDropped) {
  b.w(0x01, 0x22);  // large sprites 32x32: four tiles across
  for (int s = 0; s < 9; s++) b.sprite(s, s * 28, 80, 0, 0, true);  // 36 tiles
  evaluate(81);
  EXPECT_EQ(h.ppu->time_over, 1);
  EXPECT_EQ(h.ppu->range_over, 0);
  // Tiles are fetched from the last sprite back: sprite 0 keeps only its
  // first two tiles.
  EXPECT_NE(obj(0), kPpuEmptyPixel);
  EXPECT_NE(obj(15), kPpuEmptyPixel);
  EXPECT_EQ(obj(16), kPpuEmptyPixel);
  EXPECT_EQ(obj(27), kPpuEmptyPixel);
  EXPECT_NE(obj(28), kPpuEmptyPixel);  // sprite 1 whole
}

TEST_F(PpuObj, LayerPixelCarriesDepthLayerAndIndex) {
  b.sprite(0, 10, 10, 0, 2 << 4 | 5 << 1, false);  // priority 2, palette 5
  b.sprite(1, 30, 10, 0, 1 << 4 | 3 << 1, false);  // priority 1, palette 3
  evaluate(11);
  EXPECT_EQ(obj(10), (2 * 4 + 2) << 12 | 4 << 8 | (128 + 5 * 16 + 2));  // border colour 2
  EXPECT_EQ(obj(31), (1 * 4 + 2) << 12 | 6 << 8 | (128 + 3 * 16 + 2));
  evaluate(13);  // row 2: the fill colour inside the border
  EXPECT_EQ(obj(32), (1 * 4 + 2) << 12 | 6 << 8 | (128 + 3 * 16 + 1));
  EXPECT_EQ(h.ppu->line_has_objects, 1);
  evaluate(30);
  EXPECT_EQ(h.ppu->line_has_objects, 0);
}

TEST_F(PpuObj, RectangularSizesUseTheirHeight) {
  b.w(0x01, 0xC2);  // OBSEL 6: small sprites 16x32
  b.sprite(0, 10, 10, 0, 0, false);
  evaluate(10 + 31);  // row 30 of the sprite
  EXPECT_NE(obj(10), kPpuEmptyPixel);
  EXPECT_EQ(obj(26), kPpuEmptyPixel);  // 16 wide
  evaluate(10 + 33);
  EXPECT_EQ(obj(10), kPpuEmptyPixel);
}

// The range test for every size setting, both sizes, OBJ interlace and Y
// near the bottom, where a sprite wraps to the top rows: a sprite is on line
// n when (n - 1 - Y) mod 256 is below its height (halved under interlace).
TEST_F(PpuObj, RangeTestWrapsAndHalvesForEverySize) {
  // Heights of small and large sprites; settings 6 and 7 are the console's
  // rectangular 16x32 with 32x64 or 32x32.
  static const int kHeights[8][2] = {{8, 16}, {8, 32}, {8, 64}, {16, 32}, {16, 64}, {32, 64}, {32, 64}, {32, 32}};
  static const int kYs[] = {0, 1, 100, 200, 223, 224, 239, 240, 249, 250, 255};
  static const int kLines[] = {1, 2, 8, 9, 16, 17, 33, 101, 116, 117, 224, 225, 232, 233, 240};
  for (int size = 0; size < 8; size++) {
    for (int interlace = 0; interlace < 2; interlace++) {
      b.w(0x01, uint8_t(size << 5 | 0x02));
      b.w(0x33, uint8_t(interlace << 1));
      for (size_t yi = 0; yi < std::size(kYs); yi++) {
        const int y = kYs[yi];
        for (int large = 0; large < 2; large++) {
          // One sprite alone, in turn each place of a high-table byte and
          // both halves of the table; the others large and wholly left of
          // the picture (X = 300 - 512).
          static const int kSprites[] = {0, 77, 78, 127};
          const int sprite = kSprites[(yi + size_t(large)) % 4];
          for (int i = 0; i < 128; i++) b.sprite(i, 300, y, 0, 0, true);
          b.sprite(sprite, 60, y, 0, 0, large != 0);
          const int height = kHeights[size][large] >> interlace;
          for (int n : kLines) {
            SCOPED_TRACE(testing::Message() << "size " << size << " interlace " << interlace << " y " << y
                                            << " sprite " << sprite << " large " << large << " line " << n);
            evaluate(n);
            const bool on = ((n - 1 - y) & 255) < height;
            EXPECT_EQ(obj(60) != kPpuEmptyPixel || obj(61) != kPpuEmptyPixel, on);
          }
        }
      }
    }
  }
}

TEST_F(PpuObj, PriorityRotationStartsAtTheOamAddress) {
  for (int s = 0; s < 34; s++) b.sprite(s, s * 7, 50, 0, 0, false);
  b.oam_upload();
  b.w(0x02, 4);     // first sprite 2
  b.w(0x03, 0x80);  // rotation on
  for (int i = 0; i < kPpuLineEntries; i++) h.ppu->obj_line[i] = kPpuEmptyPixel;
  ppu_evaluateSprites(h.ppu, 51);
  EXPECT_EQ(obj(0), kPpuEmptyPixel);  // sprites 0 and 1 come last and fall off
  EXPECT_NE(obj(33 * 7), kPpuEmptyPixel);
}

TEST_F(PpuObj, PriorityRotationFromTheUpperHalf) {
  // Sprites 100-127 and 0-9 on the line, each at its own column.
  for (int s = 100; s < 128; s++) b.sprite(s, (s - 100) * 6, 50, 0, 0, false);
  for (int s = 0; s < 10; s++) b.sprite(s, 168 + s * 6, 50, 0, 0, false);
  b.oam_upload();
  b.w(0x02, 200);   // first sprite 100
  b.w(0x03, 0x80);
  for (int i = 0; i < kPpuLineEntries; i++) h.ppu->obj_line[i] = kPpuEmptyPixel;
  ppu_evaluateSprites(h.ppu, 51);
  EXPECT_NE(obj(27 * 6 + 7), kPpuEmptyPixel);   // sprite 127
  EXPECT_NE(obj(168 + 3 * 6 + 7), kPpuEmptyPixel);  // sprite 3, the 32nd
  EXPECT_EQ(obj(168 + 4 * 6 + 7), kPpuEmptyPixel);  // sprite 4 falls off
}

TEST_F(PpuObj, DrawSpritesCopiesExactlyThePicture) {
  Ppu *p = h.ppu;
  for (int i = 0; i < kPpuLineEntries; i++) {
    p->obj_line[i] = 0x6500;
    p->main_line[i] = 0x1234;
  }
  p->r.tm = 0x10;
  PpuDrawSprites(p, 10, 0, 1);
  EXPECT_EQ(p->main_line[kPpuLineOrigin - 1], 0x1234);
  EXPECT_EQ(p->main_line[kPpuLineOrigin], 0x6500);
  EXPECT_EQ(p->main_line[kPpuLineOrigin + 255], 0x6500);
  EXPECT_EQ(p->main_line[kPpuLineOrigin + 256], 0x1234);
  // Not on the sub screen: nothing happens.
  PpuDrawSprites(p, 10, 1, 1);
  EXPECT_EQ(p->sub_line[kPpuLineOrigin], 0);
}

TEST_F(PpuObj, MergeNeverLowersAndWindowMasks) {
  Ppu *p = h.ppu;
  for (int i = 0; i < kPpuLineEntries; i++) {
    p->obj_line[i] = uint16_t(i & 1 ? 0x2480 : 0xA480);
    p->main_line[i] = 0x5000;
  }
  p->r.tm = 0x10;
  PpuDrawSprites(p, 10, 0, 0);
  EXPECT_EQ(p->main_line[kPpuLineOrigin + 1], 0x5000);  // sprite below the BG key
  EXPECT_EQ(p->main_line[kPpuLineOrigin + 2], 0xA480);
  // Sprite window 1 over columns 100-149 on the main screen.
  for (int i = 0; i < kPpuLineEntries; i++) p->main_line[i] = 0x0500;
  p->r.tmw = 0x10;
  p->r.wobjsel = 0x02;
  p->r.wh0 = 100;
  p->r.wh1 = 149;
  PpuDrawSprites(p, 10, 0, 1);
  EXPECT_EQ(p->main_line[kPpuLineOrigin + 99], 0x2480);
  EXPECT_EQ(p->main_line[kPpuLineOrigin + 100], 0x0500);
  EXPECT_EQ(p->main_line[kPpuLineOrigin + 149], 0x0500);
  EXPECT_EQ(p->main_line[kPpuLineOrigin + 150], 0xA480);
}

TEST_F(PpuObj, HistoryClassifiesSideSpaceX) {
  Ppu *p = h.ppu;
  p->side_right = 40;
  b.sprite(0, 300, 20, 0, 0, false);
  b.oam_upload();
  PpuUpdateWidescreenOamHistory(p, 0);
  EXPECT_EQ(p->oam_history_x[0], 300 - 512);
  p->side_right = 64;
  p->oam_history_line = -1;
  PpuUpdateWidescreenOamHistory(p, 0);
  EXPECT_EQ(p->oam_history_x[0], 300);
  // Only the first line of a frame updates.
  p->side_right = 0;
  PpuUpdateWidescreenOamHistory(p, 5);
  EXPECT_EQ(p->oam_history_x[0], 300);
}

TEST_F(PpuObj, HistoryMarksSmallMovesForFourFrames) {
  Ppu *p = h.ppu;
  auto frame = [&](int x, int tile) {
    b.sprite(0, x, 20, tile, 0, false);
    b.oam_upload();
    PpuUpdateWidescreenOamHistory(p, 0);
    PpuUpdateWidescreenOamHistory(p, 100);
  };
  frame(50, 0);
  EXPECT_EQ(p->oam_history_moving[0], 0);
  frame(55, 0);
  EXPECT_EQ(p->oam_history_moving[0], 4);
  frame(55, 0);
  EXPECT_EQ(p->oam_history_moving[0], 3);
  frame(95, 0);  // a jump of 40 is not a move
  EXPECT_EQ(p->oam_history_moving[0], 2);
  frame(96, 0);
  EXPECT_EQ(p->oam_history_moving[0], 4);
  frame(97, 1);  // another tile: a different sprite
  EXPECT_EQ(p->oam_history_moving[0], 0);
  PpuResetWidescreenOamHistory(p);
  EXPECT_EQ(p->oam_history_line, -1);
  EXPECT_EQ(p->oam_history_seen[0], 0);
}

TEST_F(PpuObj, TimeIndexFollowsTheFetch) {
  Ppu *p = h.ppu;
  b.oam_upload();
  EXPECT_EQ(ppu_objTimeIndex(p, 50, 10, 77), 77);  // nothing on the line
  // 33 sprites on line 50: only the first 32 are listed, the fetch starts
  // with the last listed (31).
  for (int s = 0; s < 33; s++) b.sprite(s, s * 7, 45, 0, 0, false);
  b.oam_upload();
  EXPECT_EQ(ppu_objTimeIndex(p, 50, 0, 0), 31);
  // One tile each: step 1 consumes 31's tile, step 2 moves to 30.
  EXPECT_EQ(ppu_objTimeIndex(p, 50, 1, 0), 31);
  EXPECT_EQ(ppu_objTimeIndex(p, 50, 2, 0), 30);
  EXPECT_EQ(ppu_objTimeIndex(p, 50, 4, 0), 29);
  // All listed sprites fetched: the index stays at the first.
  EXPECT_EQ(ppu_objTimeIndex(p, 50, 69, 0), 0);
}

TEST_F(PpuObj, TimeIndexCountsEveryTileOfWideSprites) {
  Ppu *p = h.ppu;
  b.sprite(0, 10, 45, 0, 0, true);  // 16 wide: two tiles
  b.sprite(1, 40, 45, 0, 0, true);
  b.oam_upload();
  EXPECT_EQ(ppu_objTimeIndex(p, 50, 2, 0), 1);  // one tile of sprite 1 left
  EXPECT_EQ(ppu_objTimeIndex(p, 50, 3, 0), 1);
  EXPECT_EQ(ppu_objTimeIndex(p, 50, 4, 0), 0);
}

// A line that is not drawn evaluates its sprites only for the flags the
// game can read; they must come out as a drawn line's. Random OAM piled on
// a band of lines, with every sprite size, the priority rotation, OBJ
// interlace, the lifted limits, side space, the HUD shift and the X hints.
TEST(PpuObjFlags, LinesNotDrawnSetTheFlagsOfDrawnLines) {
  Ppu *state = ppu_init();
  Ppu *drawn = static_cast<Ppu *>(std::malloc(sizeof(Ppu)));
  Ppu *hidden = static_cast<Ppu *>(std::malloc(sizeof(Ppu)));
  std::vector<uint32_t> frame(size_t(256 + 2 * 96) * 240);
  std::mt19937 g(20261217);
  auto below = [&](unsigned n) { return unsigned(g() % n); };
  int time_over = 0, range_over = 0, empty = 0, failures = 0;
  for (int st = 0; st < 4000 && failures < 5; st++) {
    ppu_reset(state);
    Ppu *p = state;
    const int band = int(below(200));
    for (int s = 0; s < 128; s++) {
      const unsigned y = below(4) ? unsigned(band + int(below(24))) & 255 : below(256);
      p->oam[s * 2] = uint16_t(y << 8 | below(256));
      p->oam[s * 2 + 1] = uint16_t(g());
    }
    // X bit 8 mostly clear, so that most sprites are on the picture;
    // where set, some sprites sit at -256 (X 256 taken for -256).
    const bool wide_x = below(4) == 0;
    for (uint8_t &h : p->oam_high_table) h = uint8_t(g() & (wide_x ? 0xFF : 0xAA));
    if (wide_x)
      for (int s = 0; s < 128; s += 1 + int(below(4))) p->oam[s * 2] &= 0xFF00;
    p->r.obsel = uint8_t(g());
    p->r.oamaddl = uint8_t(g());
    p->r.oamaddh = uint8_t(g() & 0x81);
    p->r.setini = uint8_t(below(3) ? 0 : 2);
    p->render_flags = below(10) ? 0 : kPpuRenderNoSpriteLimits;
    p->side_max = p->extent_left = p->extent_right = p->side_left = p->side_right = 0;
    p->hud_split = p->hud_oam_rows = 0;
    p->oam_left_hints_on = p->oam_right_hints_on = p->oam_full_x_on = p->oam_history_on = 0;
    if (below(2)) {
      p->side_max = uint16_t(8 + below(89));
      p->extent_left = uint16_t(below(p->side_max + 1u));
      p->extent_right = uint16_t(below(p->side_max + 1u));
      p->side_left = uint16_t(below(p->side_max + 1u));
      p->side_right = uint16_t(below(p->side_max + 1u));
      p->hud_split = uint8_t(g());
      p->hud_left_end = uint8_t(below(64));
      p->hud_right_start = uint8_t(192 + below(64));
      p->hud_oam_rows = uint8_t(below(2) ? 0 : 224 - below(8));
      p->hud_oam_shift_start = uint8_t(below(64));
      p->hud_oam_shift_count = uint8_t(below(128));
      p->oam_left_hints_on = uint8_t(below(2));
      p->oam_right_hints_on = uint8_t(below(2));
      p->oam_full_x_on = uint8_t(below(2));
      p->oam_history_on = uint8_t(below(2));
      for (int i = 0; i < 16; i++) {
        p->oam_left_hints[i] = uint8_t(g());
        p->oam_right_hints[i] = uint8_t(g());
        p->oam_fullx_hint[i] = uint8_t(g());
      }
      for (int s = 0; s < 128; s++) {
        p->oam_full_x[s] = int16_t(int(below(512 + 192)) - 96);
        p->oam_history_moving[s] = uint8_t(below(2));
      }
    }
    const int width = 256 + p->extent_left + p->extent_right;
    for (int k = 0; k < 6; k++) {
      const int line = 1 + (band + int(below(k < 4 ? 30 : 224))) % 224;
      std::memcpy(drawn, state, sizeof(Ppu));
      std::memcpy(hidden, state, sizeof(Ppu));
      PpuBeginDrawing(drawn, frame.data(), uint32_t(width) * 4, drawn->render_flags);
      PpuBeginDrawing(hidden, nullptr, 0, hidden->render_flags);
      PpuDrawVisibleLine(drawn, line, 1, 0);
      PpuDrawVisibleLine(hidden, line, 0, 0);
      time_over += drawn->time_over;
      range_over += drawn->range_over;
      empty += drawn->line_has_objects ? 0 : 1;
      if (drawn->time_over != hidden->time_over || drawn->range_over != hidden->range_over ||
          drawn->line_has_objects != hidden->line_has_objects) {
        ADD_FAILURE() << "state " << st << " line " << line << ": drawn " << int(drawn->time_over)
                      << int(drawn->range_over) << int(drawn->line_has_objects) << ", not drawn "
                      << int(hidden->time_over) << int(hidden->range_over) << int(hidden->line_has_objects);
        failures++;
      }
    }
  }
  // The states must reach both limits and lines without sprites.
  EXPECT_GT(time_over, 100);
  EXPECT_GT(range_over, 100);
  EXPECT_GT(empty, 10);
  std::free(drawn);
  std::free(hidden);
  ppu_free(state);
}

// A line's sprites are the same whether the OAM is new (each sprite's range
// tested for the line) or was seen by the line before (every sprite's rows
// set down at once): random OAM, every size selection, OBJ interlace, rows
// wrapping past 255, each line evaluated on a new OAM and then again.
TEST(PpuObjRows, RepeatedOamListsTheSameSpritesAsNewOam) {
  PpuHolder h;
  Ppu *p = h.ppu;
  std::mt19937 g(77);
  std::vector<uint16_t> first(kPpuLineEntries);
  for (uint16_t &w : p->vram) w = uint16_t(g() | 0x0101);  // every sprite row has pixels
  int lines_with_sprites = 0;
  for (int st = 0; st < 300; st++) {
    for (uint16_t &w : p->oam) w = uint16_t(g());
    for (uint8_t &b : p->oam_high_table) b = uint8_t(g() & 0xAA);  // X on the picture
    p->oam[(g() % 128) * 2] |= 0xF000;                              // some rows wrap
    p->r.obsel = uint8_t(g() & 0xE0);
    p->r.setini = uint8_t(g() & 2);
    p->render_flags = kPpuRenderNoSpriteLimits;  // every sprite of the line is drawn
    const int n = 1 + int(g() % 224);
    for (int pass = 0; pass < 2; pass++) {
      if (pass == 1) first.assign(p->obj_line, p->obj_line + kPpuLineEntries);
      for (uint16_t &e : p->obj_line) e = kPpuEmptyPixel;
      ppu_evaluateSprites(p, n);
    }
    lines_with_sprites += p->line_has_objects;
    for (int i = 0; i < kPpuLineEntries; i++) {
      if (p->obj_line[i] == first[i]) continue;
      ADD_FAILURE() << "state " << st << " line " << n << " entry " << i;
      break;
    }
  }
  EXPECT_GT(lines_with_sprites, 250);
}

}  // namespace
}  // namespace ppuscene
