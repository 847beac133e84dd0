// Colour look-up table: screen models to sRGB and the row mapping.
#include <gtest/gtest.h>

#include <cstdlib>

#include "snes/ppu/color_lut.h"

namespace {

// The look-up table and the environment outlive a single test, so TearDown puts both back. Kind 0
// is the inactive state, in which pixels are copied as they are.
class ColorLut : public ::testing::Test {
 protected:
  void TearDown() override {
    unsetenv("KESTRUNE_SCREEN");
    snes_color_lut_setup_kind(0);
  }
  // Sends one pixel through the row mapping as a row of length 1, so the result depends only on
  // the kind set up last.
  uint32_t map(uint32_t px) {
    uint32_t out = 0;
    snes_color_lut_map(&px, &out, 1);
    return out;
  }
};

TEST_F(ColorLut, NamesParseAndDisplay) {
  int kind = -1;
  EXPECT_TRUE(snes_color_lut_kind_from_name("trinitron", &kind));
  EXPECT_EQ(kind, 3);
  // Names are matched by case: the display name "CRT" is not accepted as input.
  EXPECT_FALSE(snes_color_lut_kind_from_name("CRT", &kind));
  EXPECT_FALSE(snes_color_lut_kind_from_name(nullptr, &kind));
  EXPECT_FALSE(snes_color_lut_kind_from_name("raw", nullptr));
  EXPECT_STREQ(snes_color_lut_kind_name(1), "CRT");
  EXPECT_STREQ(snes_color_lut_kind_name(2), "Composite");
  // A number outside the known kinds falls back to the name of the raw one.
  EXPECT_STREQ(snes_color_lut_kind_name(9), "Raw");
}

TEST_F(ColorLut, BlackMapsToTheEncodedBlackLift) {
  const struct {
    int kind;
    uint32_t level;
  } cases[] = {{1, 13}, {2, 29}, {3, 7}};
  for (const auto &c : cases) {
    ASSERT_EQ(snes_color_lut_setup_kind(c.kind), 1);
    // Kind 1 has level 13, or 0x0D, so opaque black becomes 0xFF0D0D0D.
    EXPECT_EQ(map(0xFF000000u), 0xFF000000u | c.level << 16 | c.level << 8 | c.level) << c.kind;
  }
}

TEST_F(ColorLut, WhiteStaysInRangeAndDiffersByKind) {
  uint32_t white[4] = {};
  for (int kind = 1; kind <= 3; kind++) {
    ASSERT_EQ(snes_color_lut_setup_kind(kind), 1);
    white[kind] = map(0x00FFFFFF);
    // The input's top byte is 0, so a red result above 255 would show up here.
    EXPECT_EQ(white[kind] >> 24, 0u);
  }
  EXPECT_NE(white[1], white[2]);
  EXPECT_NE(white[1], white[3]);
  // A stronger gain gives a brighter white: Trinitron (0.95) over CRT (0.92).
  EXPECT_GT(white[3] >> 8 & 0xFF, white[1] >> 8 & 0xFF);
}

TEST_F(ColorLut, MapKeepsTheTopByteAndCopiesWhenInactive) {
  ASSERT_EQ(snes_color_lut_setup_kind(1), 1);
  EXPECT_TRUE(snes_color_lut_active());
  EXPECT_EQ(map(0xAB000000u) >> 24, 0xABu);
  // Only the top five bits of each channel choose the entry.
  EXPECT_EQ(map(0x00F8F8F8), map(0x00FFFFFF));
  // Setup returns 1 for a screen model, 0 for raw and -1 for a number it does not know.
  EXPECT_EQ(snes_color_lut_setup_kind(0), 0);
  EXPECT_FALSE(snes_color_lut_active());
  EXPECT_EQ(map(0x12345678), 0x12345678u);
  EXPECT_EQ(snes_color_lut_setup_kind(4), -1);
}

TEST_F(ColorLut, EnvironmentChoosesTheKind) {
  ASSERT_EQ(snes_color_lut_setup_kind(3), 1);
  const uint32_t trinitron_black = map(0);
  setenv("KESTRUNE_SCREEN", "RAW", 1);
  EXPECT_FALSE(snes_color_lut_setup());
  EXPECT_EQ(map(0), trinitron_black);  // not recognised: the table stays
  setenv("KESTRUNE_SCREEN", "composite", 1);
  EXPECT_TRUE(snes_color_lut_setup());
  EXPECT_EQ(map(0), 0x001D1D1Du);
  setenv("KESTRUNE_SCREEN", "", 1);
  EXPECT_FALSE(snes_color_lut_setup());
  // A false return does not mean raw: the composite table set up above is still in use.
  EXPECT_TRUE(snes_color_lut_active());
}

}  // namespace
