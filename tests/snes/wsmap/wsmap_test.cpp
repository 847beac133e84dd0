// The widescreen shadow tile map: learning from the frame's tilemap window
// and from VRAM writes, the prefill / force / respect rules, and the answers
// of the tile query (grid, provider, filter, fold, blank tile).
#include <gtest/gtest.h>

#include "runtime/rtl/rtl.h"
#include "snes/ppu/ppu.h"
#include "snes/wsmap/wsmap.h"

namespace {

constexpr uint16_t kBase = 0x0400;

class WsShadow : public ::testing::Test {
 protected:
  void SetUp() override {
    ppu = ppu_init();
    ppu_reset(ppu);
    ppu->r.bg1sc = kBase >> 8;  // one screen
    forget();
  }
  void TearDown() override {
    forget();
    ppu_free(ppu);
    snes_frame_counter = saved_frame;
  }
  const uint32_t saved_frame = snes_frame_counter;
  // Leaves both layers as a fresh process would use them.
  static void forget() {
    WsShadowReset();
    for (int l = 0; l < 2; l++) {
      WsShadowUseVram(l);
      WsShadowSetBlankTile(l, 0x10000);
      WsShadowSetRespectGameWrites(l, 0);
      WsShadowSetCaptureCols(l, 0);
    }
  }
  // Places layer 0 for one frame.
  void place(int32_t x, int32_t y) {
    WsShadowSetWorld(0, x, y);
    WsShadowFrame(ppu, 0);
  }
  uint16_t cell(int x, int y) {
    uint16_t e = 0xFFFF;
    EXPECT_TRUE(WsShadowLookupWorldTile(0, x, y, &e)) << x << "," << y;
    return e;
  }
  uint64_t stat(int layer, WsShadowStat s) {
    uint64_t out[kWsStatCount];
    WsShadowGetMarginStats(layer, out);
    return out[s];
  }
  Ppu *ppu = nullptr;
};

TEST_F(WsShadow, LearnsTheFramesTilemapWindow) {
  for (int i = 0; i < 0x800; i++) ppu->vram[kBase + i] = uint16_t(0x100 + i);
  // Origin at tile (10, 2), scroll at tile (3, 1).
  WsShadowSetWorld(0, 80, 16);
  WsShadowSetScroll(0, 24, 8);
  EXPECT_FALSE(WsShadowLayerActive(0)) << "armed, not active, until the frame";
  WsShadowFrame(ppu, 0);
  EXPECT_TRUE(WsShadowLayerActive(0));
  for (int r : {0, 13, 28}) {
    for (int i : {0, 7, 28, 31}) {
      const int word = ((1 + r) & 31) * 32 + ((3 + i) & 31);
      EXPECT_EQ(cell(10 + i, 2 + r), 0x100 + word) << i << "," << r;
    }
  }
  EXPECT_FALSE(WsShadowLookupWorldTile(0, 10 + 32, 2, nullptr)) << "32 columns wide";
  EXPECT_FALSE(WsShadowLookupWorldTile(0, 10, 2 + 29, nullptr)) << "29 rows tall";
  EXPECT_EQ(WsShadowDebugCell(0, 10, 2, nullptr), 1);

  // A layer armed in one frame and not in the next answers VRAM again.
  WsShadowFrame(ppu, 0);
  EXPECT_FALSE(WsShadowLayerActive(0));
  EXPECT_EQ(WsShadowTile(0, -8, 16, 24, kBase, 0x4444), 0x4444);
}

TEST_F(WsShadow, WindowWidthFollowsTheOriginAndTheCaptureColumns) {
  ppu->r.bgmode = 0x10;  // 16x16 tiles: 16 columns of 16 rows
  place(16 * 5, 0);
  EXPECT_TRUE(WsShadowLookupWorldTile(0, 5 + 15, 15, nullptr));
  EXPECT_FALSE(WsShadowLookupWorldTile(0, 5 + 16, 0, nullptr));
  EXPECT_FALSE(WsShadowLookupWorldTile(0, 5, 16, nullptr));
  forget();
  place(16 * 5 + 4, 0);  // not tile-aligned: one more column
  EXPECT_TRUE(WsShadowLookupWorldTile(0, 5 + 16, 0, nullptr));
  EXPECT_FALSE(WsShadowLookupWorldTile(0, 5 + 17, 0, nullptr));
  forget();
  WsShadowSetCaptureCols(0, 20);
  place(16 * 5, 0);
  EXPECT_TRUE(WsShadowLookupWorldTile(0, 5 + 19, 0, nullptr));
  EXPECT_FALSE(WsShadowLookupWorldTile(0, 5 + 20, 0, nullptr));
}

TEST_F(WsShadow, VramWritesLandInTheWorld) {
  place(0, 0);
  WsShadowOnVramWrite(kBase, 0xABCD);
  EXPECT_EQ(cell(0, 0), 0xABCD);
  // Answered for a tile left of the screen at world x 0.
  place(8, 0);
  EXPECT_EQ(WsShadowTile(0, -8, 0, 8, uint16_t(kBase + 0), 0x1111), 0xABCD);
  // Origin y at tile row 40: tilemap row 5 is world row 40 + (5 - 40) mod 32.
  place(0, 40 * 8);
  WsShadowOnVramWrite(kBase + 5 * 32 + 3, 0x2222);
  EXPECT_EQ(cell(3, 69), 0x2222);
  // Writes outside the layer's tilemap are not learned.
  WsShadowOnVramWrite(kBase + 0x400, 0x3333);
  EXPECT_NE(cell(0, 64), 0x3333);
  // An inactive layer learns nothing.
  WsShadowFrame(ppu, 0);
  WsShadowOnVramWrite(kBase + 5 * 32 + 3, 0x4444);
  EXPECT_EQ(cell(3, 69), 0x2222);
}

TEST_F(WsShadow, TwoScreenWritesFollowTheTravelDirection) {
  ppu->r.bg1sc = (kBase >> 8) | 1;
  place(3 * 256, 0);  // screen 3 of the world: the map's second screen
  WsShadowOnVramWrite(kBase + 0x400 + 2, 0x0001);
  EXPECT_EQ(cell(3 * 32 + 2, 0), 0x0001);
  WsShadowOnVramWrite(kBase + 2, 0x0002);  // first screen: the next one to the right
  EXPECT_EQ(cell(4 * 32 + 2, 0), 0x0002);
  // Moving left into world screen 2 (the map's first screen): a write to the
  // second screen is the screen further left, world screen 1.
  place(3 * 256 - 8, 0);
  WsShadowOnVramWrite(kBase + 0x400 + 2, 0x0003);
  EXPECT_EQ(cell(1 * 32 + 2, 0), 0x0003);
}

TEST_F(WsShadow, PrefillAndForceRules) {
  place(0, 0);
  const uint64_t prefills = stat(0, kWsPrefills), replaced = stat(0, kWsPrefillReplaced);
  // A learned cell stays as learned.
  WsShadowPrefillTile(0, 5, 5, 0x7777);
  EXPECT_EQ(cell(5, 5), ppu->vram[kBase + 5 * 32 + 5]);
  // An unknown cell takes the guess; a stale guess is replaced by another.
  WsShadowPrefillTile(0, 100, 5, 0x0101);
  EXPECT_EQ(WsShadowDebugCell(0, 100, 5, nullptr), 2);
  WsShadowPrefillTile(0, 100, 5, 0x0101);
  WsShadowPrefillTile(0, 100, 5, 0x0202);
  EXPECT_EQ(cell(100, 5), 0x0202);
  WsShadowPrefillTile(0, 5000, 5, 0x0303);  // outside the world: counted, not written
  EXPECT_EQ(stat(0, kWsPrefills) - prefills, 2u);
  EXPECT_EQ(stat(0, kWsPrefillReplaced) - replaced, 1u);
  // Forcing writes a learned entry, also over a guess.
  WsShadowForceTile(0, 100, 5, 0x0404);
  EXPECT_EQ(WsShadowDebugCell(0, 100, 5, nullptr), 1);
  EXPECT_EQ(cell(100, 5), 0x0404);
  WsShadowPrefillTile(0, 100, 5, 0x0505);
  EXPECT_EQ(cell(100, 5), 0x0404) << "a forced cell is not a guess";
  WsShadowInvalidateTile(0, 100, 5);
  EXPECT_EQ(WsShadowDebugCell(0, 100, 5, nullptr), 0);
  // Nothing happens on a layer neither armed nor active.
  WsShadowFrame(ppu, 0);
  WsShadowForceTile(0, 101, 5, 0x0606);
  WsShadowPrefillTile(0, 102, 5, 0x0606);
  EXPECT_FALSE(WsShadowLookupWorldTile(0, 101, 5, nullptr));
  EXPECT_FALSE(WsShadowLookupWorldTile(0, 102, 5, nullptr));
  // Other layers are ignored.
  WsShadowForceTile(2, 1, 1, 1);
  EXPECT_FALSE(WsShadowLookupWorldTile(2, 1, 1, nullptr));
}

TEST_F(WsShadow, ForcingRespectsRecentGameWrites) {
  struct Case {
    int respect;  // 300 is taken as 250
    uint32_t later;
    bool applied;
  } cases[] = {{60, 10, false}, {60, 60, false}, {60, 61, true}, {300, 250, false}, {300, 251, true}};
  for (const Case &c : cases) {
    WsShadowSetRespectGameWrites(0, c.respect);
    place(0, 0);
    snes_frame_counter = 1000;
    WsShadowOnVramWrite(kBase + 7, 0x0100);
    snes_frame_counter = 1000 + c.later;
    WsShadowForceTile(0, 7, 0, 0x0200);
    EXPECT_EQ(cell(7, 0), c.applied ? 0x0200 : 0x0100) << c.respect << ", " << c.later << " frames later";
  }
  // Cells the game never wrote are forced at once.
  WsShadowForceTile(0, 8, 0, 0x0300);
  EXPECT_EQ(cell(8, 0), 0x0300);
}

TEST_F(WsShadow, TileAnswers) {
  uint64_t before[kWsStatCount];
  WsShadowGetMarginStats(0, before);
  auto delta = [&](WsShadowStat k) { return stat(0, k) - before[k]; };
  place(256, 0);  // world tile column 32 at screen x 0
  WsShadowPrefillTile(0, 31, 2, 0x0AAA);
  // Line 16 of the BG (vertical scroll 0): world row 2.
  EXPECT_EQ(WsShadowTile(0, -8, 16, 0, kBase, 0x1111), 0x0AAA);
  EXPECT_EQ(delta(kWsLeftHits), 1u);
  // Tiles on the screen answer the VRAM entry.
  EXPECT_EQ(WsShadowTile(0, 0, 16, 0, kBase, 0x1111), 0x1111);
  EXPECT_EQ(WsShadowTile(0, 248, 16, 0, kBase, 0x1111), 0x1111);
  // Unknown off-screen tiles: a miss, then the VRAM entry or the blank tile.
  EXPECT_EQ(WsShadowTile(0, 300, 16, 0, kBase, 0x1111), 0x1111);
  EXPECT_EQ(delta(kWsRightMisses), 1u);
  EXPECT_EQ(delta(kWsRightFallThroughs), 1u);
  WsShadowSetBlankTile(0, 0x1FFFF);  // not an entry: none
  EXPECT_EQ(WsShadowTile(0, 300, 16, 0, kBase, 0x1111), 0x1111);
  WsShadowSetBlankTile(0, 0x0123);
  EXPECT_EQ(WsShadowTile(0, 300, 16, 0, kBase, 0x1111), 0x0123);
  EXPECT_EQ(delta(kWsRightBlanks), 1u);
  // A reset forgets what was learned but keeps the settings.
  WsShadowReset();
  EXPECT_FALSE(WsShadowLookupWorldTile(0, 31, 2, nullptr));
  place(256, 0);
  EXPECT_EQ(WsShadowTile(0, -8, 16, 0, kBase, 0x1111), 0x0123);
}

TEST_F(WsShadow, PeriodicFoldRepeatsTheRowIntoTheMargins) {
  ppu->r.bg1sc = (kBase >> 8) | 1;
  // Row 0 of the first screen repeats every 4 tiles, row 1 does not; the
  // second screen holds other tiles.
  for (int c = 0; c < 32; c++) {
    ppu->vram[kBase + c] = uint16_t(0x10 + c % 4);
    ppu->vram[kBase + 32 + c] = uint16_t(0x40 + c);
    ppu->vram[kBase + 0x400 + c] = uint16_t(0x80 + c);
  }
  const uint64_t folds = stat(0, kWsLeftFolds);
  // The window learned for the world lies far from the tiles asked below.
  WsShadowSetWorld(0, 0, 512);
  WsShadowSetPeriodicFold(0);
  WsShadowFrame(ppu, 0);
  ASSERT_TRUE(WsShadowLayerActive(0));
  // Left of the screen with scroll 0 the map shows column 63 (second
  // screen); the fold answers the periodic row instead: 63 mod 4 = 3.
  EXPECT_EQ(WsShadowTile(0, -8, 0, 0, uint16_t(kBase + 0x400 + 31), 0x009F), 0x13);
  EXPECT_EQ(stat(0, kWsLeftFolds) - folds, 1u);
  // Right of the screen: column 32, which the period maps to column 0.
  EXPECT_EQ(WsShadowTile(0, 256, 0, 0, uint16_t(kBase + 0x400 + 0), 0x0080), 0x10);
  // A row without a period is not folded.
  EXPECT_EQ(WsShadowTile(0, -8, 8, 0, uint16_t(kBase + 0x400 + 32 + 31), 0x0055), 0x0055);
}

struct ProviderLog {
  int calls = 0;
  int answer = 0;
};

int provider(void *data, int tx, int ty, uint16_t *entry) {
  ProviderLog *log = static_cast<ProviderLog *>(data);
  log->calls++;
  *entry = uint16_t(tx * 64 + ty);
  return log->answer;
}

TEST_F(WsShadow, WorldProvider) {
  ProviderLog log;
  place(256, 0);
  WsShadowSetWorldProvider(0, provider, &log, 0);
  log.answer = 2;
  EXPECT_EQ(WsShadowTile(0, -8, 16, 0, kBase, 0x1111), 31 * 64 + 2);
  // The scroll differs from the origin's by the map's width (256 pixels):
  // no correction; by 8 pixels more: one tile further.
  EXPECT_EQ(WsShadowTile(0, -8, 16, 8, kBase, 0x1111), 32 * 64 + 2);
  // Overlapping tiles ask the provider only while it is enabled.
  EXPECT_EQ(WsShadowTile(0, 8, 16, 0, kBase, 0x1111), 0x1111);
  WsShadowSetWorldProvider(0, provider, &log, 1);
  EXPECT_EQ(WsShadowTile(0, 8, 16, 0, kBase, 0x1111), 33 * 64 + 2);
  log.answer = 3;  // only outside the screen
  EXPECT_EQ(WsShadowTile(0, 8, 16, 0, kBase, 0x1111), 0x1111);
  EXPECT_EQ(WsShadowTile(0, -8, 16, 0, kBase, 0x1111), 31 * 64 + 2);
  log.answer = 1;  // forced into the grid
  EXPECT_EQ(WsShadowTile(0, -16, 16, 0, kBase, 0x1111), 30 * 64 + 2);
  EXPECT_EQ(cell(30, 2), 30 * 64 + 2);
  // A new world forgets the provider.
  place(256, 0);
  const int calls = log.calls;
  WsShadowTile(0, -8, 16, 0, kBase, 0x1111);
  EXPECT_EQ(log.calls, calls);
}

uint16_t filter(void *data, uint16_t, uint16_t entry, int) { return uint16_t(entry + *static_cast<int *>(data)); }

TEST_F(WsShadow, FilteredVram) {
  int add = 5;
  WsShadowUseFilteredVram(0, ppu, filter, &add);
  EXPECT_TRUE(WsShadowLayerActive(0));
  EXPECT_EQ(WsShadowTile(0, -8, 0, 0, kBase, 0x10), 0x15);
  EXPECT_EQ(WsShadowTile(0, -4, 0, 0, kBase, 0x10), 0x10) << "overlaps the screen";
  WsShadowFrame(ppu, 0);
  EXPECT_FALSE(WsShadowLayerActive(0));
  EXPECT_EQ(WsShadowTile(0, -8, 0, 0, kBase, 0x10), 0x10);
}

TEST_F(WsShadow, SecondLayerReadsBg2) {
  ppu->r.bg2sc = 0x08 | 1;
  ppu->vram[0x0800 + 0x400 + 4] = 0x0BB0;
  WsShadowSetWorld(1, 256, 0);
  WsShadowFrame(ppu, 0);
  EXPECT_TRUE(WsShadowLayerActive(1));
  EXPECT_FALSE(WsShadowLayerActive(0));
  uint16_t e = 0;
  ASSERT_TRUE(WsShadowLookupWorldTile(1, 32 + 4, 0, &e));
  EXPECT_EQ(e, 0x0BB0) << "window column 4 from the scroll tile 32: the second screen";
  EXPECT_EQ(WsShadowWorldX(1), 256);
  EXPECT_EQ(WsShadowScrollX(1), 256);
  EXPECT_EQ(WsShadowWorldX(3), 0);
}

}  // namespace
