// Window spans: the two windows of a layer, their invert bits and the four
// logic modes, probed column by column.
#include <gtest/gtest.h>

#include "ppu_test_support.h"
#include "snes/ppu/ppu_internal.h"

namespace ppuscene {
namespace {

bool masked_at(const PpuWindowSpans &s, int x) {
  for (int k = 0; k < s.count; k++)
    if (x >= s.edge[k] && x < s.edge[k + 1]) return (s.masked >> k) & 1;
  ADD_FAILURE() << "column " << x << " outside the spans";
  return false;
}

struct WindowCase {
  const char *name;
  uint8_t sel;    // BG1 nibble of W12SEL
  uint8_t logic;  // BG1 bits of WBGLOG
  uint8_t wh[4];
  // Columns expected masked, as [from, to) ranges; everything else open.
  std::vector<std::pair<int, int>> masked;
};

TEST(PpuWindows, LogicModesOnBg1) {
  const WindowCase cases[] = {
      {"window 1", 0x02, 0, {10, 20, 15, 30}, {{10, 21}}},
      {"window 1 inverted", 0x03, 0, {10, 20, 15, 30}, {{0, 10}, {21, 256}}},
      {"window 2", 0x08, 0, {10, 20, 15, 30}, {{15, 31}}},
      {"or", 0x0A, 0, {10, 20, 15, 30}, {{10, 31}}},
      {"and", 0x0A, 1, {10, 20, 15, 30}, {{15, 21}}},
      {"xor", 0x0A, 2, {10, 20, 15, 30}, {{10, 15}, {21, 31}}},
      {"xnor", 0x0A, 3, {10, 20, 15, 30}, {{0, 10}, {15, 21}, {31, 256}}},
      {"and, window 2 inverted", 0x0E, 1, {10, 20, 15, 30}, {{10, 15}}},
      {"invert without enable", 0x05, 0, {10, 20, 15, 30}, {}},
      {"empty window", 0x02, 0, {20, 10, 15, 30}, {}},
      {"empty window inverted", 0x03, 0, {20, 10, 15, 30}, {{0, 256}}},
      {"whole line", 0x02, 0, {0, 255, 0, 0}, {{0, 256}}},
  };
  PpuHolder h;
  for (const WindowCase &c : cases) {
    SCOPED_TRACE(c.name);
    h.ppu->r.w12sel = c.sel;
    h.ppu->r.wbglog = c.logic;
    h.ppu->r.wh0 = c.wh[0];
    h.ppu->r.wh1 = c.wh[1];
    h.ppu->r.wh2 = c.wh[2];
    h.ppu->r.wh3 = c.wh[3];
    PpuWindowSpans s;
    PpuWindows_CalcWithExtra(&s, h.ppu, 0, 10, 0, 0);
    EXPECT_EQ(s.edge[0], 0);
    EXPECT_EQ(s.edge[s.count], 256);
    for (int x = 0; x < 256; x++) {
      bool want = false;
      for (const auto &r : c.masked) want = want || (x >= r.first && x < r.second);
      EXPECT_EQ(masked_at(s, x), want) << "x=" << x;
    }
  }
}

TEST(PpuWindows, SelectionNibblesAndLogicBitsPerLayer) {
  PpuHolder h;
  Ppu *p = h.ppu;
  p->r.wh0 = 50;
  p->r.wh1 = 60;
  p->r.wh2 = 55;
  p->r.wh3 = 70;
  p->r.w34sel = 0xA0;   // BG4: both windows
  p->r.wbglog = 0x40;   // BG4: AND
  p->r.wobjsel = 0x20;  // colour window: window 1
  PpuWindowSpans s;
  PpuWindows_CalcWithExtra(&s, p, 3, 1, 0, 0);
  EXPECT_FALSE(masked_at(s, 52));
  EXPECT_TRUE(masked_at(s, 57));
  PpuWindows_CalcWithExtra(&s, p, 5, 1, 0, 0);
  EXPECT_TRUE(masked_at(s, 52));
  EXPECT_FALSE(masked_at(s, 65));
  PpuWindows_CalcWithExtra(&s, p, 2, 1, 0, 0);  // BG3 has no window: one open span
  EXPECT_EQ(s.count, 1);
  EXPECT_EQ(s.masked, 0);
}

TEST(PpuWindows, SideSpaceStretchesEdgeWindows) {
  PpuHolder h;
  Ppu *p = h.ppu;
  p->r.wobjsel = 0x02;  // sprites: window 1
  p->r.wh0 = 0;
  p->r.wh1 = 40;
  PpuWindowSpans s;
  PpuWindows_CalcWithExtra(&s, p, 4, 1, 16, 24);
  EXPECT_EQ(s.edge[0], -16);
  EXPECT_EQ(s.edge[s.count], 280);
  EXPECT_TRUE(masked_at(s, -16));  // a window from column 0 reaches into the side space
  EXPECT_TRUE(masked_at(s, 40));
  EXPECT_FALSE(masked_at(s, 41));
  // A BG layer receives no side space while BG3 is not widened.
  p->r.w34sel = 0x02;
  PpuWindows_CalcWithExtra(&s, p, 2, 1, 16, 24);
  EXPECT_EQ(s.edge[0], 0);
  EXPECT_EQ(s.edge[s.count], 256);
  PpuWindows_Clear(&s, p, 4, 1);
  EXPECT_EQ(s.count, 1);
  EXPECT_EQ(s.edge[0], 0);  // no side space set on the record
}

}  // namespace
}  // namespace ppuscene
