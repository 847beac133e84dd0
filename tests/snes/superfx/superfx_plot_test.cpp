// PLOT and RPIX: where a pixel lands in the bit-planar characters for every
// colour depth and screen height (and the sprite layout), transparency and
// dither, and the pixel caches that write a full row of eight with one byte
// per plane. Character addresses are worked out by hand from the layout:
// column-major characters of 16, 20 or 24 rows (128, 160, 192 lines), or
// the 16 x 16 sprite layout; planes 0/1 interleaved, then 2/3 sixteen bytes
// on, and so on.
#include <gtest/gtest.h>

#include <ostream>

#include "superfx_fixture.h"

using gsutest::Gsu;

namespace {

constexpr int kPlanes[4] = {2, 4, 4, 8};

std::string hex(unsigned v) {
  char b[16];
  std::snprintf(b, sizeof b, "$%X", v);
  return b;
}

struct PlotRow {
  const char *what;
  uint8_t scmr, por, scbr;
  unsigned x, y;
  uint8_t colour;
  uint32_t base;  // RAM offset of plane 0's byte
  int bit;        // bit of the pixel in each plane byte
};
void PrintTo(const PlotRow &r, std::ostream *os) { *os << r.what; }

class GsuPlot : public ::testing::TestWithParam<PlotRow> {};

TEST_P(GsuPlot, LandsInItsCharacterAndReadsBack) {
  const PlotRow &r = GetParam();
  Gsu g;
  g.io(0x303A, r.scmr);
  g.io(0x3038, r.scbr);
  g.put_rom("IBT R0," + hex(r.por).replace(0, 1, "#$") + "; CMODE; IWT R1,#" + hex(r.x) + "; IWT R2,#" + hex(r.y) +
            "; IWT R0,#" + hex(r.colour) + "; COLOR; PLOT; DEC R1; RPIX; STOP; NOP");
  g.start(0x00, 0x8000);
  g.run();
  ASSERT_FALSE(superfx_is_running(g.chip));
  EXPECT_EQ(g.r(0), r.colour);
  const int planes = kPlanes[r.scmr & 3];
  int set_bytes = 0;
  for (int i = 0; i < planes; i++) {
    const uint32_t a = r.base + (i & 1) + 16 * (i >> 1);
    EXPECT_EQ(g.ram[a], ((r.colour >> i) & 1) ? 1 << r.bit : 0) << "plane " << i;
    set_bytes += (r.colour >> i) & 1;
  }
  int nonzero = 0;
  for (uint8_t v : g.ram) nonzero += v != 0;
  EXPECT_EQ(nonzero, set_bytes);
}

const PlotRow kPlots[] = {
    {"2bpp, 128 lines", 0x00, 0, 0, 9, 10, 3, 0x114, 6},
    {"4bpp, 160 lines", 0x05, 0, 0, 17, 9, 0xB, 0x522, 6},
    {"4bpp, 192 lines", 0x22, 0, 0, 8, 20, 0x9, 0x348, 7},
    {"8bpp, 128 lines", 0x03, 0, 0, 3, 3, 0xA5, 0x006, 4},
    {"8bpp, 160 lines", 0x07, 0, 0, 8, 8, 0x81, 0x540, 7},
    {"4bpp, sprite layout by height", 0x25, 0, 0, 147, 133, 0x6, 0x604A, 4},
    {"2bpp, sprite layout by POR", 0x00, 0x10, 0, 20, 40, 2, 0x520, 3},
    {"2bpp, screen base 2 KiB", 0x00, 0, 2, 0, 0, 1, 0x800, 7},
};
INSTANTIATE_TEST_SUITE_P(Table, GsuPlot, ::testing::ValuesIn(kPlots));

TEST(GsuPlotColour, TransparencyAndDither) {
  struct Row {
    const char *what;
    uint8_t scmr, por, colr;
    unsigned x, y;
    uint8_t want;  // what RPIX reads after the plot; RAM starts all ones
  } rows[] = {
      {"4bpp low nibble 0 is transparent", 0x01, 0, 0x30, 0, 0, 0xF},
      {"4bpp transparency off stores 0", 0x01, 1, 0x30, 0, 0, 0x0},
      {"dither, x^y odd takes the high nibble", 0x01, 2, 0x5A, 1, 0, 0x5},
      {"dither, x^y even takes the low nibble", 0x01, 2, 0x5A, 1, 1, 0xA},
      {"dither with transparency off", 0x01, 3, 0x50, 0, 0, 0x0},
      {"transparency looks at COLR, not the dithered nibble", 0x01, 2, 0x50, 1, 0, 0xF},
      {"2bpp low nibble 0 is transparent", 0x00, 0, 0x10, 2, 3, 0x3},
      {"2bpp colour 2", 0x00, 0, 0x02, 2, 3, 0x2},
      {"8bpp only 0 is transparent", 0x03, 0, 0x40, 5, 6, 0x40},
      {"8bpp frozen high nibble: low nibble 0 is transparent", 0x03, 8, 0x40, 5, 6, 0xFF},
      {"8bpp 0 is transparent", 0x03, 0, 0x00, 5, 6, 0xFF},
      {"8bpp ignores dither", 0x03, 2, 0x5A, 1, 0, 0x5A},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    Gsu g;
    std::fill(g.ram.begin(), g.ram.end(), 0xFF);
    g.io(0x303A, r.scmr);
    g.put_rom("IWT R0,#" + hex(r.colr) + "; COLOR; IBT R0,#" + std::to_string(r.por) + "; CMODE; IWT R1,#" +
              hex(r.x) + "; IWT R2,#" + hex(r.y) + "; PLOT; DEC R1; RPIX; STOP; NOP");
    g.start(0x00, 0x8000);
    g.run();
    ASSERT_FALSE(superfx_is_running(g.chip));
    EXPECT_EQ(g.r(0), r.want);
  }
}

// Eight plots along one character row fill the primary cache; it moves to
// the secondary, and RPIX writes it out: one write per plane and no read.
// Three plots leave pixels unset, so each plane byte is read and merged.
TEST(GsuPlotCache, EightPlotsWriteEachPlaneByteOnce) {
  struct Row {
    int plots;
    uint64_t clocks;   // fast clock, code from the cache (1 clock a byte)
    uint8_t plane;     // both plane bytes afterwards (RAM starts at $5A)
  } rows[] = {
      // 19 fetches; the flush: 2 writes of 5; RPIX reads 2 planes of 5.
      {8, 19 + 2 * 5 + 2 * 5, 0xFF},
      // 14 fetches; the flush reads and writes each plane; RPIX reads 2.
      {3, 14 + 2 * (5 + 5) + 2 * 5, 0xE0 | (0x5A & 0x1F)},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.plots);
    Gsu g;
    std::fill(g.ram.begin(), g.ram.end(), 0x5A);
    g.io(0x3039, 1);
    std::string program = "IBT R1,#0; IBT R2,#0; IBT R0,#3; COLOR";
    for (int i = 0; i < r.plots; i++) program += "; PLOT";
    g.put_cache(program + "; RPIX; STOP; NOP");
    g.start(0x00, 0x0000);
    g.run();
    ASSERT_FALSE(superfx_is_running(g.chip));
    EXPECT_EQ(g.last_job_clocks(), r.clocks);
    EXPECT_EQ(g.ram[0], r.plane);
    EXPECT_EQ(g.ram[1], r.plane);
    EXPECT_EQ(g.ram[2], 0x5A);
  }
}

TEST(GsuPlotCache, MovingToAnotherCharacterRowWritesThePreviousOne) {
  Gsu g;
  // Two rows of two pixels each; RPIX at a third place writes both.
  g.put_rom(
      "IBT R0,#1; COLOR; IBT R1,#6; IBT R2,#0; PLOT; PLOT; IBT R1,#6; IBT R2,#1; PLOT; PLOT; "
      "IBT R1,#40; RPIX; STOP; NOP");
  g.start(0x00, 0x8000);
  g.run();
  ASSERT_FALSE(superfx_is_running(g.chip));
  // 2bpp, 128 lines: row 0 at 0, row 1 at 2; pixels 6 and 7 are bits 1, 0.
  EXPECT_EQ(g.ram[0], 0x03);
  EXPECT_EQ(g.ram[1], 0x00);
  EXPECT_EQ(g.ram[2], 0x03);
  EXPECT_EQ(g.ram[3], 0x00);
}

}  // namespace
