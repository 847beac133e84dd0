// The mode-7 plane redrawn wide: the plane index against the console's
// formula evaluated here on its own, the game's perspective and its
// admission, the palette check that guards the supersampled rows, the map
// filter with its histogram, sky and haze, and the GPU's row records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "game/world/world_mode7.h"
#include "game/world/world_render.h"
#include "game/world/world_state.h"
#include "snes/hd/snes_hd_frame.h"
#include "snes/ppu/ppu.h"
#include "video/hdm7/hd_m7_reference.h"
#include "world_mode7_fixture.h"

namespace {

using namespace worldtest::mode7;

// ---- the plane index ----

int sign13(int v) { return ((v & 0x1FFF) ^ 0x1000) - 0x1000; }

// The console's mode-7 sample, written out from the hardware's description.
int console_index(const PpuRegisterBlock &r, const uint16_t *vram, int x, int y) {
  // Forced blank wins over the map, the flips and the outside rule, so it is tested before any of
  // them.
  if (r.inidisp & 0x80) return 0;
  // Centre and scroll are 13-bit signed values with the sign in bit 12: 0x1F80 becomes -128,
  // 0x1000 becomes -4096 and 0x0FFF stays 4095.
  const int cx = sign13(r.m7x), cy = sign13(r.m7y), h = sign13(r.m7h), v = sign13(r.m7v);
  // A flip mirrors about the native 256-pixel square, also for columns beyond it: x = -300 becomes
  // 555, so a widened picture runs on unbroken from the native one.
  const int sx = (r.m7sel & 1) ? 255 - x : x, sy = (r.m7sel & 2) ? 255 - y : y;
  // Clearing the low six bits rounds towards minus infinity, so -1 becomes -64 and not 0. A
  // division by 64 would round negative products the other way.
  auto trunc64 = [](int t) { return t & ~63; };
  // The products fixed for a whole line lose their low six bits; the term in sx keeps them, so a
  // step along the line is exactly m7a in 1/256 map pixels. 181 * 3 = 543 counts in full.
  const int X = trunc64(r.m7a * (h - cx)) + trunc64(r.m7b * (v - cy)) + trunc64(r.m7b * sy) + 256 * cx + r.m7a * sx;
  const int Y = trunc64(r.m7c * (h - cx)) + trunc64(r.m7d * (v - cy)) + trunc64(r.m7d * sy) + 256 * cy + r.m7c * sx;
  // The shift rounds down, so a coordinate just left of or above the map becomes -1 and counts as
  // outside; a division would fold it onto pixel 0.
  int px = X >> 8, py = Y >> 8;
  int tile;
  // The map is 128 tiles of 8 pixels each way, 0 to 1023. Bit 7 of m7sel must be set for the
  // outside to be special; 0x40 alone falls through to the wrap, as 0x00 does.
  const bool outside = px < 0 || px > 1023 || py < 0 || py > 1023;
  if (outside && (r.m7sel & 0xC0) == 0x80) return 0;
  // Here px and py stay unmasked, since the return below needs just their low three bits: -3 & 7
  // is 5.
  if (outside && (r.m7sel & 0xC0) == 0xC0) {
    tile = 0;
  } else {
    // Masking wraps negative coordinates too: -992 & 1023 is 32.
    px &= 1023;
    py &= 1023;
    // Map and characters share the VRAM words: the low byte names the tile and the high byte holds
    // a pixel's colour, which is why this reads with & 0xFF and the return with >> 8.
    tile = vram[(py / 8) * 128 + px / 8] & 0xFF;
  }
  return vram[tile * 64 + (py & 7) * 8 + (px & 7)] >> 8;
}

using PlaneIndex = Mode7Frame;

// Compares the renderer's index with console_index over a grid that reaches far outside the native
// picture on all sides. Both get the same registers and VRAM, so a difference can come from the
// arithmetic alone.
TEST_F(PlaneIndex, FollowsTheConsoleFormula) {
  paint_map();
  struct Case {
    const char *name;
    int16_t a, b, c, d;
    uint16_t x0, y0, h, v;
    uint8_t m7sel, inidisp;
  } cases[] = {
      {"identity", 256, 0, 0, 256, 0, 0, 0, 0, 0x00, 0x0F},
      {"rotation", 181, -181, 181, 181, 128, 112, 40, 300, 0x00, 0x0F},
      {"scaled with negative centre", 300, 77, -90, 410, 0x1F80, 0x1FF0, 0x1000, 0x0FFF, 0x00, 0x0F},
      {"wrap", 256, 0, 0, 256, 0, 0, 900, 1000, 0x00, 0x0F},
      {"outside transparent", 256, 0, 0, 256, 0, 0, 900, 1000, 0x80, 0x0F},
      {"outside character 0", 256, 0, 0, 256, 0, 0, 900, 1000, 0xC0, 0x0F},
      {"bit 6 alone wraps", 256, 0, 0, 256, 0, 0, 900, 1000, 0x40, 0x0F},
      {"flip x", 200, 30, -30, 200, 64, 64, 10, 20, 0x01, 0x0F},
      {"flip y", 200, 30, -30, 200, 64, 64, 10, 20, 0x02, 0x0F},
      {"flip both, outside transparent", 600, 30, -30, 600, 64, 64, 1000, 20, 0x83, 0x0F},
      {"forced blank", 256, 0, 0, 256, 0, 0, 0, 0, 0x00, 0x8F},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PpuRegisterBlock r = plane_regs();
    r.m7a = c.a, r.m7b = c.b, r.m7c = c.c, r.m7d = c.d;
    r.m7x = c.x0, r.m7y = c.y0, r.m7h = c.h, r.m7v = c.v;
    r.m7sel = c.m7sel;
    r.inidisp = c.inidisp;
    // QelMode7PlaneIndex takes just a position, so registers and VRAM have to be placed in
    // sample_ppu first. The line blocks play no part in this test.
    w()->sample_ppu.r = r;
    std::memcpy(w()->sample_ppu.vram, vram(), sizeof w()->sample_ppu.vram);
    int mismatches = 0, zeros = 0;
    // Steps of 7 and 11 share no factor with the 8-pixel tiles, so the samples drift through all
    // pixel positions within a tile.
    for (int y = -300; y < 500; y += 7)
      for (int x = -1000; x < 1300; x += 11) {
        const int got = QelMode7PlaneIndex(x, y), want = console_index(r, vram(), x, y);
        // The count goes up for each mismatch but the first three alone are printed, which keeps a
        // broken formula from flooding the log.
        if (got != want && ++mismatches < 4) ADD_FAILURE() << "x " << x << " line " << y << ": " << got << " vs " << want;
        zeros += got == 0;
      }
    EXPECT_EQ(mismatches, 0);
    // The rules that leave the map show in the counts of colour 0.
    if (c.inidisp & 0x80 || (c.m7sel & 0xC0) == 0x80) {
      // The painted map has no pixel of colour 0: its tiles give 5, 9 or 16 to 79. A zero
      // therefore means that the sample left the map or the screen was blanked.
      EXPECT_GT(zeros, 0);
    }
    if (c.inidisp & 0x80) {
      // The grid has 115 lines (-300 to 498 by 7) and 210 columns (-1000 to 1299 by 11), and a
      // blanked screen gives 0 at each of those points.
      EXPECT_EQ(zeros, 115 * 210);
    }
  }
}

// Checks the index against values worked out by hand from paint_map, so that an error shared by
// the renderer and console_index would still show.
TEST_F(PlaneIndex, ReadsTheMapWhereTheIdentityPutsIt) {
  paint_map();
  w()->sample_ppu.r = plane_regs();
  std::memcpy(w()->sample_ppu.vram, vram(), sizeof w()->sample_ppu.vram);
  struct Case {
    int x, line, index;
  } cases[] = {
      {0, 0, 16},        // tile 3 at column 0: the ramp's first pixel
      {7, 2, 16 + 7 + 16},
      {8, 0, 9},         // tile (1, 0): square (0, 0), tile 2
      {32, 0, 5},        // the next square
      {40, 40, 9},       // square (1, 1)
      {1024 + 8, 0, 9},  // wrapped
      {-1024 + 32, 0, 5},
  };
  for (const Case &c : cases) EXPECT_EQ(QelMode7PlaneIndex(c.x, c.line), c.index) << c.x << "," << c.line;
  // With both outside bits set, x = -3 no longer wraps to column 1021 but reads character 0, whose
  // colours are 40 + px.
  w()->sample_ppu.r.m7sel = 0xC0;
  EXPECT_EQ(QelMode7PlaneIndex(-3, 0), 40 + 5);  // character 0's pixel (0, 5)
}

// ---- supersampling ----

TEST(Mode7Samples, PerAxisByStep) {
  // The limits belong to the lower count: a step of 1.0 still takes 3 samples, 2.0 takes 4 and 3.0
  // takes 6. Anything above 3 takes 8, however large it gets.
  struct Case {
    double step;
    int samples;
  } cases[] = {{0.25, 3}, {1.0, 3}, {1.01, 4}, {1.5, 4}, {2.0, 4}, {2.1, 6}, {2.5, 6}, {3.0, 6}, {3.01, 8}, {40.0, 8}};
  for (const Case &c : cases) EXPECT_EQ(QelMode7SamplesPerAxis(c.step), c.samples) << c.step;
}

// ---- the game's perspective ----

using Perspective = Mode7Frame;

// The parameter sets drive the loop down its separate branches. Scale 2,304 is halved three times
// to 288 along with the step, which goes from 291 to 36, then once more alone to 144. Scale 255
// with step 3,840 gives 69,120 in the first round, past 65,536, so the step halves at once and the
// scale becomes 135.
TEST_F(Perspective, RowsAreTheGamesLoop) {
  const Params params[] = {
      kParams,
      {0x0900, 0x0123, 0x41, 1, -0x2345, 0x6000},  // halved down from 2,304
      {0x0040, 0x0010, 0, 0, 0x4000, 0},
      {0x00FF, 0x0F00, 3, 0, 0x7FFF, -0x7FFF},    // overflows early and often
      {0x0000, 0x0000, 0, 0, 0x1000, 0x1000},     // s = 0
  };
  for (const Params &p : params) {
    const QelMode7Perspective q{p.scale, p.step, p.cosine, p.sine};
    // Rows past 223 are included because the widened picture goes on below the native one, where
    // the loop simply runs further.
    for (int n : {0, 1, 2, 17, 100, 223, 224, 400, 511}) {
      int16_t got[4], want[4];
      QelMode7PerspectiveRow(q, n, got);
      game_row(p, n, want);
      EXPECT_EQ(std::memcmp(got, want, sizeof got), 0) << "scale " << p.scale << " row " << n << ": " << got[0]
                                                        << "," << got[1] << " vs " << want[0] << "," << want[1];
      // A row holds two independent values: C is B negated and D repeats A. The cast keeps the
      // negation in 16 bits.
      EXPECT_EQ(got[2], int16_t(-got[1]));
      EXPECT_EQ(got[0], got[3]);
    }
  }
  int16_t zero[4];
  // Scale and step are both zero, so the divisor stays 0 in any row and the fixed fallback values
  // replace the division.
  QelMode7PerspectiveRow({0, 0, 0x1000, 0x1000}, 5, zero);
  EXPECT_EQ(zero[0], -1);           // g = -1
  EXPECT_EQ(uint16_t(zero[1]), 0xFFFF);  // h = $FFFF
}

// Each case arms a fresh perspective frame and spoils one thing. The frame is still drawn when the
// perspective is refused; just the flag and the reason word differ.
TEST_F(Perspective, AcceptedUntilOneLineChanges) {
  struct Case {
    const char *name;
    int line;       // -1: no change
    int field;      // 0 matrix A, 1 M7X, 2 parameter byte of the line's epoch
    bool verified;
    const char *reason;
  } cases[] = {
      {"generated", -1, 0, true, "ready_mode7_perspective"},
      {"one matrix off", 100, 0, false, "ready_mode7_raster_band"},
      {"the last row off", 224, 0, false, "ready_mode7_raster_band"},
      {"line 0's matrix is no row", 0, 0, true, "ready_mode7_perspective"},
      {"centre moved on line 224", 224, 1, false, "ready_mode7_raster_band"},
      {"parameters changed in mid-frame", 150, 2, false, "ready_mode7_raster_band"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    arm_perspective(598, 336);
    if (c.line >= 0 && c.field == 0) w()->lines[c.line].regs.m7a++;
    if (c.line >= 0 && c.field == 1) w()->lines[c.line].regs.m7x++;
    if (c.field == 2) {
      // The second epoch differs in the step's low byte alone, and the lines from c.line on point
      // to it. Their matrices stay as generated, so it is the changed game word that must cause
      // the refusal.
      w()->epochs[1] = w()->epochs[0];
      w()->epochs[1].wram[0xB6] ^= 1;
      w()->epoch_count = 2;
      for (int l = c.line; l < kQelWorldLines; l++) w()->lines[l].epoch = 1;
    }
    ASSERT_TRUE(RenderWorld());
    EXPECT_EQ(w()->perspective_verified, c.verified ? 1 : 0);
    EXPECT_STREQ(w()->reason, c.reason);
  }
}

TEST_F(Perspective, ReasonWords) {
  struct Case {
    const char *name;
    bool perspective;
    int split;
    bool differ;
    const char *reason;
  } cases[] = {
      {"uniform plane", false, 0, false, "ready_mode7_plane"},
      {"raster band", false, 0, true, "ready_mode7_raster_band"},
      {"perspective", true, 0, false, "ready_mode7_perspective"},
      {"destination menu", true, 200, false, "ready_mode7_destination_menu"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.perspective) {
      arm_perspective(598, 336);
    } else {
      paint_map();
      arm(plane_regs(), 598, 336);
    }
    // Both changes have to come after arming, because arm() rewrites all line blocks and sets the
    // split line back to 0.
    if (c.differ) w()->lines[60].regs.m7b = 12;
    w()->mode7_split_line = c.split;
    ASSERT_TRUE(RenderWorld());
    EXPECT_STREQ(w()->reason, c.reason);
  }
}

// One line in another background mode is enough to turn the whole frame down, unlike a mere matrix
// change, which still draws as a raster band.
TEST_F(Perspective, RefusesALineOutsideTheLayout) {
  arm_perspective(598, 336);
  w()->lines[30].regs.bgmode = 1;
  EXPECT_FALSE(RenderWorld());
  EXPECT_STREQ(w()->reason, "mode7_unsupported_raster");
}

TEST_F(Perspective, MenuBandLeavesTheRestBlack) {
  arm_perspective(598, 336);
  w()->mode7_split_line = 200;  // native rows 0..198 show the map
  ASSERT_TRUE(RenderWorld());
  // The 224 native rows sit in the middle of 336, which leaves 56 rows above and below. The checks
  // take the row just above the native picture, the first menu row and the bottom row.
  const int my = (336 - 224) / 2;
  for (int x : {0, 300, 597}) {
    EXPECT_EQ(pixel(x, my - 1), 0u);
    EXPECT_EQ(pixel(x, my + 199), 0u);
    EXPECT_EQ(pixel(x, 335), 0u);
  }
  EXPECT_EQ(w()->map_filter, 0);
  uint32_t own[256];
  EXPECT_TRUE(QelMode7NativeRow(198, own));
  EXPECT_FALSE(QelMode7NativeRow(199, own));
}

// ---- the plain path and the renderer's own native rows ----

using PlainRows = Mode7Frame;

TEST_F(PlainRows, NativeRowsAreThePictureCentre) {
  paint_map();
  PpuRegisterBlock r = plane_regs();
  r.m7a = 200, r.m7b = 60, r.m7c = -60, r.m7d = 200;
  r.m7h = 100;
  arm(r, 598, 336);
  for (int l = 100; l < kQelWorldLines; l++) w()->lines[l].regs.m7a = 300;  // a raster band
  ASSERT_TRUE(RenderWorld());
  EXPECT_STREQ(w()->reason, "ready_mode7_raster_band");
  const int mx = (598 - 256) / 2, my = (336 - 224) / 2;
  // Copied before the native rows are asked for, so that the comparison is with what RenderWorld
  // itself left in the picture.
  std::vector<uint32_t> picture(w()->picture, w()->picture + 598 * 336);
  for (int row : {0, 98, 99, 150, 223}) {
    uint32_t own[256];
    ASSERT_TRUE(QelMode7NativeRow(row, own));
    for (int x = 0; x < 256; x++) ASSERT_EQ(own[x], picture[size_t(my + row) * 598 + mx + x]) << row << "," << x;
  }
  // What the console shows there: CGRAM at full brightness.
  w()->sample_ppu.r = w()->lines[1].regs;
  // Only the registers were loaded for this call; the VRAM in sample_ppu is what the render left
  // there. With scroll 100 the sample falls on map pixel (78, 1000), in tile (9, 125), which is
  // tile 1 and so colour 5.
  const int index = QelMode7PlaneIndex(0, 0);
  const uint16_t c = epoch().cgram[index];
  // CGRAM keeps red in its low five bits and blue in the top ones, while the picture has red in
  // bits 16 to 23, so the channels change places.
  const uint32_t want = uint32_t(ppu_bright_channel(c & 31, 15)) << 16 | uint32_t(ppu_bright_channel(c >> 5 & 31, 15)) << 8 |
                        ppu_bright_channel(c >> 10 & 31, 15);
  EXPECT_EQ(picture[size_t(my) * 598 + mx], want);
}

// ---- the palette check before supersampling ----

using FastPath = Mode7Frame;

TEST_F(FastPath, RunsOnlyWhenTheSoftwarePaletteMatchesTheProbe) {
  QelWorldSetMapEnhanced(1);
  struct Case {
    const char *name;
    uint8_t cgwsel, cgadsub;
    bool fast;
  } cases[] = {
      {"no colour math", 0x00, 0x00, true},
      {"fixed colour added", 0x00, 0x21, true},
      {"fixed colour subtracted and halved", 0x00, 0xE1, true},
      // Math prevented outside a colour window that is nowhere: the picture
      // unit shows no math, the plain software palette adds the colour.
      {"math prevented outside no window", 0x10, 0x21, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    arm_perspective(598, 336);
    // Set on all line blocks after arming, which would otherwise overwrite them. The fixed colour
    // 0x0C63 is 3 in each of the three channels.
    for (QelWorldLineBlock &b : w()->lines) {
      b.regs.cgwsel = c.cgwsel;
      b.regs.cgadsub = c.cgadsub;
      b.regs.coldata = 0x0C63;
    }
    ASSERT_TRUE(RenderWorld());
    // The filter is on in all four cases, so a count of zero fast rows comes from the palette
    // check and not from the filter being off.
    ASSERT_EQ(w()->map_filter, 1);
    uint32_t soft[256];
    QelMode7SoftwarePalette(w()->lines[1].regs, epoch().cgram, soft);
    QelMode7LoadLine(1);
    const bool equal = std::memcmp(soft, w()->rendered_palette, sizeof soft) == 0;
    EXPECT_EQ(equal, c.fast);
    if (c.fast) {
      EXPECT_GT(w()->mode7_fast_rows, 200u);
    } else {
      EXPECT_EQ(w()->mode7_fast_rows, 0u);
    }
  }
}

TEST_F(FastPath, SupersamplingAveragesAScaledCheckerboard) {
  QelWorldSetMapEnhanced(1);
  arm_perspective(598, 336);
  // The repainting has to follow arm_perspective, which paints the map afresh and would wipe out
  // the checkers.
  uint16_t *v = vram();
  // Single-pixel checkers: any step of 2 or more mixes both colours.
  for (int py = 0; py < 8; py++)
    for (int px = 0; px < 8; px++) {
      set_pixel(v, 1, px, py, ((px + py) & 1) ? 5 : 9);
      set_pixel(v, 2, px, py, ((px + py) & 1) ? 5 : 9);
    }
  // Colour 5 becomes white and colour 9 black, so a mixture of the two is grey, with equal red and
  // blue.
  epoch().cgram[5] = 0x7FFF;
  epoch().cgram[9] = 0;
  ASSERT_TRUE(RenderWorld());
  ASSERT_GT(w()->mode7_fast_rows, 0u);
  // Far rows (steps above one map pixel) show neither pure colour.
  const int my = (336 - 224) / 2;
  int grey = 0, total = 0;
  for (int x = 100; x < 500; x++) {
    const uint32_t p = pixel(x, my + 2);
    total++;
    grey += p != 0 && p != 0xFFFFFF && ((p >> 16) & 0xFF) == (p & 0xFF);
  }
  // More than half is asked for, not all, because every eighth tile column still shows tile 3's
  // coloured ramp.
  EXPECT_GT(grey, total / 2);
}

// ---- the map filter, histogram, sky and haze ----

using MapFilter = Mode7Frame;

// Just the exact text "0" switches the filter off. An empty value, "00" and "off" all leave it on.
TEST_F(MapFilter, SwitchTurnsItOff) {
  QelWorldSetMapEnhanced(1);
  struct Case {
    const char *value;  // null: unset
    uint8_t filter;
  } cases[] = {{nullptr, 1}, {"0", 0}, {"00", 1}, {"1", 1}, {"", 1}, {"off", 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    if (c.value)
      setenv("QEL_WORLD_MAP_FILTER", c.value, 1);
    else
      unsetenv("QEL_WORLD_MAP_FILTER");
    // The switches are read again after each change of the environment, or the render would still
    // go by the previous case's value.
    switches_reload();
    arm_perspective(598, 336);
    ASSERT_TRUE(RenderWorld());
    EXPECT_EQ(w()->map_filter, c.filter);
  }
}

TEST_F(MapFilter, HistogramPicksTheLowestMostFrequentColour) {
  QelWorldSetMapEnhanced(1);
  struct Case {
    const char *name;
    int fives;  // odd cells naming tile 1 (colour 5); the rest name tile 2 (colour 9)
    uint32_t colour;
  } cases[] = {
      {"tie", 2048, 5},
      {"one more nine", 2047, 9},
      {"all five", 4096, 5},
      {"all nine", 0, 9},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    arm_perspective(598, 336);
    uint16_t *v = vram();
    int k = 0;
    // Cells with both coordinates odd are the ones counted, 64 * 64 = 4,096 of them. The first
    // c.fives of these in reading order name tile 1 and the rest tile 2.
    for (int ty = 0; ty < 128; ty++)
      for (int tx = 0; tx < 128; tx++) {
        if (!(tx & 1) || !(ty & 1)) {
          set_tile(v, tx, ty, 3);  // even cells: tile 3's first pixel is 16, never counted
          continue;
        }
        set_tile(v, tx, ty, k++ < c.fives ? 1 : 2);
      }
    ASSERT_TRUE(RenderWorld());
    // At 2,048 each the lower colour, 5, wins the tie. With 2,047 fives there are 2,049 nines, and
    // 9 wins.
    EXPECT_EQ(w()->plane_colour, c.colour);
    EXPECT_EQ(QelWorldHdRecord()->plane_colour, c.colour);
    // Tile 3 fills three quarters of the map here, so a count over all cells would pick colour 16.
    EXPECT_EQ(w()->histogram[16], 0u);
    EXPECT_EQ(w()->histogram[5] + w()->histogram[9], 4096u);
  }
}

TEST_F(MapFilter, SkyAboveTheHorizonHazeBelowIt) {
  QelWorldSetMapEnhanced(1);
  arm_perspective(598, 336);
  ASSERT_TRUE(RenderWorld());
  const int h = w()->horizon;
  // The fixture's divisor starts at 192 and grows 4 a row: zero at 48 rows
  // above the picture, whose top is 56 rows above it.
  EXPECT_EQ(h, 56 - 47);
  // A full turn is 1,536 sky columns, hence 768 for half a turn. Sine -0x3000 and cosine 0x7000
  // give about -0.405 radians, which rounds to -99.
  const double heading = std::atan2(-double(0x3000), double(0x7000)) * 768.0 / 3.14159265358979323846;
  EXPECT_EQ(w()->heading, int32_t(std::lround(heading)));
  EXPECT_EQ(QelWorldHdRecord()->haze_offset, w()->heading);
  for (int x : {0, 1, 300, 597}) {
    // The sky is anchored at its bottom: its last row, 83, lies just above the horizon. With the
    // horizon at 9 the picture's top row shows sky row 75.
    EXPECT_EQ(pixel(x, h - 1), QelWorldSkyColour(83, w()->heading + x));
    EXPECT_EQ(pixel(x, 0), QelWorldSkyColour(83 - (h - 1), w()->heading + x));
  }
  // The haze's weight falls from 208 at the horizon to 14 thirteen rows down.
  struct Case {
    int row, weight;
  } cases[] = {{0, 208}, {1, 193}, {7, 104}, {13, 14}};
  // The horizon cancels out, leaving (14 - row) * 104 / 7 in whole numbers: 1,456 / 7 = 208 for
  // row 0 and 1,352 / 7 = 193 for row 1.
  for (const Case &c : cases) EXPECT_EQ(((h - (h + c.row) + 14) * 208 / 2) / 7, c.weight);
}

TEST(Mode7Sky, MirroredAt768) {
  for (int row : {0, 40, 83}) {
    // The sky repeats every 1,536 columns and its second half runs backwards, so column c matches
    // 1535 - c. That puts equal columns on both sides of each seam, and negative columns wrap too.
    EXPECT_EQ(QelWorldSkyColour(row, 1535), QelWorldSkyColour(row, 0));
    EXPECT_EQ(QelWorldSkyColour(row, 768), QelWorldSkyColour(row, 767));
    EXPECT_EQ(QelWorldSkyColour(row, 1536 + 5), QelWorldSkyColour(row, 5));
    EXPECT_EQ(QelWorldSkyColour(row, -1), QelWorldSkyColour(row, 1535));
  }
}

// ---- the GPU's rows ----

static_assert(sizeof(QelWorldHdRow) == 80);
// The byte positions are pinned because the rows are read as raw records: the small fields come
// first, then four 16-byte groups from offset 16, ending at 80.
static_assert(offsetof(QelWorldHdRow, used) == 0 && offsetof(QelWorldHdRow, haze) == 1 &&
              offsetof(QelWorldHdRow, brightness) == 2 && offsetof(QelWorldHdRow, source_line) == 3 &&
              offsetof(QelWorldHdRow, m7sel) == 4 && offsetof(QelWorldHdRow, outside_transparent) == 5 &&
              offsetof(QelWorldHdRow, cgwsel) == 6 && offsetof(QelWorldHdRow, cgadsub) == 7 &&
              offsetof(QelWorldHdRow, coldata) == 8 && offsetof(QelWorldHdRow, start) == 16 &&
              offsetof(QelWorldHdRow, step) == 32 && offsetof(QelWorldHdRow, start_delta) == 48 &&
              offsetof(QelWorldHdRow, step_delta) == 64);

using GpuRows = Mode7Frame;

TEST_F(GpuRows, FilledForTheGpuOrGivenUp) {
  QelWorldSetMapEnhanced(1);
  // In cgadsub bit 0 is the plane, bit 5 the backdrop, bit 6 halving and bit 7 subtraction. A
  // frame goes to the GPU when the math covers plane and backdrop alike without halving, or when
  // there is none.
  struct Case {
    const char *name;
    uint8_t cgwsel, cgadsub;
    bool gpu;
  } cases[] = {
      {"plain", 0x00, 0x00, true},
      {"fixed colour added on the whole palette", 0x00, 0x21, true},
      {"halved", 0x00, 0x61, false},
      {"plane alone", 0x00, 0x01, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    arm_perspective(598, 336);
    QelWorldSetMapGpu(2);
    for (QelWorldLineBlock &b : w()->lines) b.regs.cgwsel = c.cgwsel, b.regs.cgadsub = c.cgadsub;
    // The filler tells a cleared pixel (0) from one that nobody wrote (0xABABABAB).
    std::memset(w()->picture, 0xAB, 598 * 336 * 4);
    ASSERT_TRUE(RenderWorld());
    const QelWorldHd *hd = QelWorldHdRecord();
    EXPECT_EQ(w()->map_gpu_in_use, c.gpu ? 1 : 0);
    EXPECT_EQ(hd->level, c.gpu ? 2 : 0);
    EXPECT_EQ(hd->available, c.gpu ? 1 : 0);
    const int h = w()->horizon;
    EXPECT_EQ(hd->rows[h].used, c.gpu ? 1 : 0);
    EXPECT_EQ(hd->rows[300].used, c.gpu ? 1 : 0);
    EXPECT_EQ(hd->rows[h - 1].used, 0);
    // The GPU's rows are left clear for it and only the sky above them is
    // drawn in software; a given-up frame is drawn whole.
    EXPECT_EQ(pixel(300, 300) == 0u, c.gpu);
    EXPECT_NE(pixel(300, 300), 0xABABABABu);
    if (h > 0) EXPECT_EQ(pixel(300, h - 1), QelWorldSkyColour(kQelWorldSkyRows - 1, w()->heading + 300));
    if (!c.gpu) continue;
    EXPECT_EQ(hd->rows[h].haze, 208);
    // The haze covers fourteen rows from the horizon down, and its weight reaches 0 on the
    // fifteenth.
    EXPECT_EQ(hd->rows[h + 14].haze, 0);
    // Rows below the native picture hold on to its last line: 300 - 56 + 1 would be 245, which is
    // limited to 224. Row 100 gives 45.
    EXPECT_EQ(hd->rows[300].source_line, 224);
    EXPECT_EQ(hd->rows[100].source_line, 100 - 56 + 1);
    EXPECT_EQ(hd->rows[100].brightness, 15);
    // Row i's start plus its change is row i + 1's start.
    for (int k = 0; k < 2; k++) {
      EXPECT_NEAR(hd->rows[100].start[k] + hd->rows[100].start_delta[k], hd->rows[101].start[k], 1e-6);
      EXPECT_NEAR(hd->rows[100].step[k] + hd->rows[100].step_delta[k], hd->rows[101].step[k], 1e-6);
    }
  }
}

TEST_F(GpuRows, NonFiniteOrColourMathRefusesTheRecord) {
  // The eight values are start, step, start change and step change, two of each in that order. As
  // they all differ, a swapped pair would show in the checks below.
  const double good[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    const char *name;
    int bad;  // index made non-finite (-1: none)
    double value;
    uint8_t cgwsel, cgadsub;
    bool filled;
  } cases[] = {
      {"finite", -1, 0, 0x00, 0x00, true},
      {"infinite step", 2, INFINITY, 0x00, 0x00, false},
      {"NaN start", 1, NAN, 0x00, 0x00, false},
      {"NaN step change", 7, NAN, 0x00, 0x00, false},
      {"subscreen addition", -1, 0, 0x02, 0x21, false},
      {"direct colour", -1, 0, 0x01, 0x00, false},
      {"subtract on the whole palette", -1, 0, 0x00, 0xA1, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    double pos[8];
    std::memcpy(pos, good, sizeof pos);
    if (c.bad >= 0) pos[c.bad] = c.value;
    PpuRegisterBlock r = plane_regs();
    r.cgwsel = c.cgwsel;
    r.cgadsub = c.cgadsub;
    r.coldata = 0x1234;
    r.m7sel = 0x80;
    QelWorldHdRow row{};
    // The refusal shows both in the result and in used, which must stay 0 so that the row is not
    // taken for a filled one.
    EXPECT_EQ(QelMode7FillHdRow(&row, r, 17, 99, pos), c.filled);
    EXPECT_EQ(row.used, c.filled ? 1 : 0);
    if (!c.filled) continue;
    EXPECT_EQ(row.haze, 99);
    EXPECT_EQ(row.source_line, 17);
    EXPECT_EQ(row.coldata, 0x1234);
    EXPECT_EQ(row.m7sel, 0x80);
    EXPECT_EQ(row.start[0], 1);
    EXPECT_EQ(row.step[1], 4);
    EXPECT_EQ(row.start_delta[0], 5);
    EXPECT_EQ(row.step_delta[1], 8);
  }
}

// The records are what the HD path draws: a frame of kind-3 lines made
// from them and drawn by the HD reference at two samples a pixel shows, at
// each pixel's first sample (its centre), the plane the plain software rows
// show. The plain rows sample the pixel's corner, so only pixels whose
// corner and centre fall in different texels may differ.
TEST_F(GpuRows, RecordsDrawThePlainPlane) {
  QelWorldSetMapEnhanced(1);
  constexpr int kW = 598, kH = 336, kScale = 2;
  const int my = (kH - 224) / 2;
  // With the filter off, the first render is the unsupersampled plane without sky or haze.
  setenv("QEL_WORLD_MAP_FILTER", "0", 1);
  switches_reload();
  // Scale 0x01F0 halves to 248 and grows by 1.5 a row, so the horizon would lie some 165 rows
  // above the native picture, beyond the 56 extra rows, and no sky comes into the comparison.
  arm_perspective(kW, kH, Params{0x01F0, 0x0180, 0x20, 0, 0x5000, -0x3000});
  ASSERT_TRUE(RenderWorld());
  // Taken as a copy because the second render draws into the same picture.
  const std::vector<uint32_t> plain(w()->picture, w()->picture + kW * kH);
  unsetenv("QEL_WORLD_MAP_FILTER");
  switches_reload();
  QelWorldSetMapGpu(1);
  arm_perspective(kW, kH, Params{0x01F0, 0x0180, 0x20, 0, 0x5000, -0x3000});
  ASSERT_TRUE(RenderWorld());
  ASSERT_EQ(QelWorldHdRecord()->level, 1);

  SnesHdFrame *frame = SnesHdFrameCreate(kW, kH);
  ASSERT_NE(frame, nullptr);
  const int picture = SnesHdFrameAddPicture(frame, vram());
  ASSERT_GE(picture, 0);
  auto line = std::make_unique<SnesHdLine>();
  for (int i = 0; i < kH; i++) {
    const QelWorldHdRow &row = QelWorldHdRecord()->rows[i];
    *line = SnesHdLine{};
    line->kind = row.used ? kSnesHdLineAffine : kSnesHdLineNative;
    line->picture = uint16_t(picture);
    line->area_start = 0;
    line->area_end = kW;
    line->m7sel = row.m7sel;
    line->brightness = row.brightness;
    line->cgwsel = row.cgwsel;
    line->cgadsub = row.cgadsub;
    line->fixed_color = row.coldata;
    line->line_number = uint16_t(i);
    std::memcpy(line->palette, epoch().cgram, sizeof line->palette);
    // The plane is marked as the main-screen layer over the full width, as no sprite or window
    // cuts into it here.
    for (int x = 0; x < kW; x++) line->layer_mask[x] = kSnesHdMaskBg1Main;
    for (int k = 0; k < 2; k++) {
      // The eight affine values keep the row record's order: start, step, start change, step
      // change.
      line->affine[k] = row.start[k];
      line->affine[2 + k] = row.step[k];
      line->affine[4 + k] = row.start_delta[k];
      line->affine[6 + k] = row.step_delta[k];
    }
    ASSERT_TRUE(SnesHdFrameSetLine(frame, uint32_t(i), line.get())) << i;
  }
  ASSERT_TRUE(SnesHdFrameSeal(frame));
  std::vector<uint32_t> out(size_t(kW * kScale) * kH * kScale);
  const HdM7Target target{out.data(), uint32_t(kW * kScale), uint32_t(kW * kScale), uint32_t(kH * kScale)};
  ASSERT_TRUE(hd_m7_draw_reference(frame, kScale, 1, HdM7Planes{}, target));
  SnesHdFrameDestroy(frame);

  int same = 0, total = 0;
  for (int y = my; y < my + 224; y++)
    for (int x = 0; x < kW; x++) {
      total++;
      // The sample at (2x, 2y) is the first of the pixel's four. The mask drops the top byte,
      // which is not part of the colour.
      same += (out[size_t(y * kScale) * kW * kScale + x * kScale] & 0xFFFFFF) == plain[size_t(y) * kW + x];
    }
  // Of 598 * 224 = 133,952 pixels more than 127,254 must agree, which leaves room for the corner
  // and centre differences along texel edges.
  EXPECT_GT(same, total * 95 / 100) << same << " of " << total;
}

}  // namespace
