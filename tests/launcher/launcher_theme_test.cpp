// The theme records and the choice of a theme by the descriptor's key.
#include "launcher/theme/launcher_theme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

using Id = LauncherThemeId;

// A key picks a theme by its leading letters, ignoring case, and what follows the deciding letters
// doesn't matter. Two letters settle PS and Genesis, while the N families need three, so "n6" and
// "nd" fall back to Default. After "gb" a third letter a or c selects GBA or GBC, and anything
// else, as in "GBx", stays GB. A null or empty key gives Default, and a match further in, as in
// "xps", doesn't count.
TEST(LauncherThemeKey, ChoosesTheFamilyByItsFirstCharacters) {
  struct Case {
    const char *key;
    Id want;
  };
  const Case cases[] = {
      {"PSX", Id::PS},     {"ps1", Id::PS},          {"Ps", Id::PS},         {"p", Id::Default},
      {"g", Id::Default},  {"gx", Id::Default},      {"snes", Id::Default},  {nullptr, Id::Default},
      {"", Id::Default},   {"GBx", Id::GB},          {"GBz", Id::GB},        {"gb", Id::GB},
      {"gba", Id::GBA},    {"GBA", Id::GBA},         {"gbAdvance", Id::GBA}, {"gbc", Id::GBC},
      {"GBC", Id::GBC},    {"genesis", Id::Genesis}, {"GE", Id::Genesis},    {"N64", Id::N64},
      {"n64", Id::N64},    {"n6", Id::Default},      {"n6x", Id::Default},   {"nds", Id::NDS},
      {"NDS", Id::NDS},    {"nd", Id::Default},      {"nes", Id::NES},       {"NeS", Id::NES},
      {"ne", Id::Default}, {"xps", Id::Default},     {"1gb", Id::Default},
  };
  // Comparing addresses shows that the lookup returns the very record launcher_theme_get holds,
  // not an equal copy. The message swaps a null key for text, because a null C string must not be
  // streamed as one.
  for (const Case &c : cases)
    EXPECT_EQ(&launcher_theme_for_key(c.key), &launcher_theme_get(c.want)) << (c.key ? c.key : "(null)");
}

// Kept by hand: an id added to the enum but not here is left out of the shared-values test below.
// The swatch table further down needs its own row as well.
const Id kAllThemes[] = {Id::Default, Id::PS, Id::GBA, Id::NDS, Id::N64, Id::NES, Id::GBC, Id::GB, Id::Genesis};

TEST(LauncherThemeValues, SharedSizesAndColoursInEveryTheme) {
  for (Id id : kAllThemes) {
    const LauncherTheme &t = launcher_theme_get(id);
    SCOPED_TRACE(static_cast<int>(id));
    // Paired by position with the expected values below, so both lists must change together and in
    // the same order.
    const float sizes[] = {t.space_xs,    t.space_s,   t.space_m,         t.space_l,         t.radius_s,  t.radius_l,
                           t.layout_size, t.font_size, t.layout_sizes[0], t.layout_sizes[1], t.glow_width};
    const float want[] = {4, 8, 16, 24, 6, 14, 44, 18, 34, 13, 2.5f};
    for (size_t i = 0; i < std::size(want); ++i) EXPECT_EQ(sizes[i], want[i]) << "size " << i;
    // Red, green, blue, alpha. Exact comparison works as long as the theme is written with the
    // same decimals, since equal float literals give equal floats.
    const float ok[] = {0.275f, 0.89f, 0.608f, 1};
    const float warn[] = {0.961f, 0.698f, 0.235f, 1};
    const float info[] = {0.22f, 0.882f, 0.902f, 1};
    const float shadow[] = {0, 0, 0, 0.18f};
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(t.ok[k], ok[k]);
      EXPECT_EQ(t.warn[k], warn[k]);
      EXPECT_EQ(t.info[k], info[k]);
      EXPECT_EQ(t.shadow[k], shadow[k]);
    }
  }
}

// The swatches the family colours were taken from, colours 0..12 in order,
// and the scan-line column.
struct Swatches {
  Id id;
  // Six hex digits, RRGGBB, without a prefix. The position in the array is the index passed to
  // launcher_theme_color: 0 is the background, 7 the primary, 10 the accent and 12 the muted text.
  const char *hex[13];
  int scanlines;
};
// Entries 7 and 10 are equal in themes whose accent is the primary colour, such as PS, but differ
// in NDS, N64, GBC and GB, so one can't be filled in from the other.
const Swatches kSwatches[] = {
    {Id::Default,
     {"0A0D16", "121725", "141A28", "202A3E", "1B2335", "253047", "2B3550", "9A5CFF", "6E3FCF", "FFFFFF", "9A5CFF",
      "ECEEF6", "8790A8"},
     1},
    {Id::PS,
     {"0A0C14", "10141F", "121826", "1C2740", "161D2E", "212D45", "283248", "2E7DFF", "1A5AD6", "FFFFFF", "2E7DFF",
      "E8ECF5", "7E8AA3"},
     0},
    {Id::GBA,
     {"0C0B17", "151325", "18162A", "25223F", "1E1C33", "292645", "343053", "766DF1", "534ABD", "FFFFFF", "766DF1",
      "EBEAF4", "8682A5"},
     0},
    {Id::NDS,
     {"090B0E", "0F1216", "13161A", "1D2228", "181C21", "222A31", "343C44", "14C9E2", "0C8DAA", "050B0E", "5492ED",
      "ECF0F4", "8E98A3"},
     0},
    {Id::N64,
     {"131416", "1B1C1F", "191A1D", "25272B", "202125", "2D2F34", "34363C", "E03A2F", "AF251D", "FFFFFF", "3473E0",
      "EDEEF1", "8A8E98"},
     0},
    {Id::NES,
     {"0D0E10", "16181B", "191B1E", "26292E", "202327", "2C3036", "33373D", "E53227", "A81E17", "FFFFFF", "E53227",
      "ECECEE", "8A8E96"},
     1},
    {Id::GBC,
     {"0E0A10", "17101A", "1A121D", "281B2D", "211725", "2E2034", "3C2943", "DB3D9D", "A42873", "FFFFFF", "9A5CFF",
      "EFEAF1", "988A9E"},
     0},
    {Id::GB,
     {"0B0E08", "12170D", "151A0F", "1F2716", "192012", "242D19", "2E3820", "8BAC0F", "608219", "0B0E08", "9A5CFF",
      "E9EDE0", "8B9279"},
     0},
    {Id::Genesis,
     {"090C13", "0F1521", "111826", "1B273C", "151D2D", "1F2C43", "26344C", "17A2E6", "0E73B3", "FFFFFF", "17A2E6",
      "E9EDF5", "7F8BA4"},
     1},
};

TEST(LauncherThemeValues, FamilyColoursMatchTheirSwatchesToThreeDecimals) {
  for (const Swatches &s : kSwatches) {
    const LauncherTheme &t = launcher_theme_get(s.id);
    EXPECT_EQ(t.scanlines, s.scanlines) << static_cast<int>(s.id);
    for (int i = 0; i < 13; ++i) {
      const unsigned long rgb = strtoul(s.hex[i], nullptr, 16);
      const float *c = launcher_theme_color(t, i);
      // An ASSERT, because the pointer is read just below; a null ends the whole test here, and
      // the remaining themes go unchecked.
      ASSERT_NE(c, nullptr);
      SCOPED_TRACE(testing::Message() << "theme " << static_cast<int>(s.id) << " colour " << i << " " << s.hex[i]);
      for (int k = 0; k < 3; ++k) {
        // The shift is 16, 8, then 0, taking red, green and blue in turn. For "2E7DFF" and k = 1,
        // the value shifted by 8 is 2E7D, and its low byte 7D is 125.
        const int byte = static_cast<int>((rgb >> (16 - 8 * k)) & 0xFF);
        // Half a unit of the third decimal, the most that rounding can move a value: 125 / 255 is
        // 0.4902, stored as 0.490.
        EXPECT_NEAR(c[k], byte / 255.0, 0.0005);
        // The rounded float must still give back the swatch's byte: 0.490 * 255 is 124.95, which
        // rounds to 125.
        EXPECT_EQ(std::lround(c[k] * 255.0f), byte);
      }
      EXPECT_EQ(c[3], 1.0f);
    }
  }
}

// Exact equality is the point here. An unrounded 46 / 255 = 0.18039 would pass the tolerance of
// the swatch test, but it is not the 0.180 expected of PS's first primary channel.
TEST(LauncherThemeValues, HexDerivedColoursAreRoundedToThreeDecimals) {
  const LauncherTheme &ps = launcher_theme_get(Id::PS);
  EXPECT_EQ(ps.primary[0], 0.180f);
  EXPECT_EQ(ps.primary[1], 0.490f);
  EXPECT_EQ(ps.primary[2], 1.0f);
  const LauncherTheme &nds = launcher_theme_get(Id::NDS);
  EXPECT_EQ(nds.on_primary[0], 0.020f);  // 05
  EXPECT_EQ(nds.on_primary[2], 0.055f);  // 0E
  const LauncherTheme &gb = launcher_theme_get(Id::GB);
  EXPECT_EQ(gb.primary[1], 0.675f);  // AC
  EXPECT_EQ(gb.primary[2], 0.059f);  // 0F
}

// Rows follow the colour index, so rows 7 and 10, primary and accent, are the same. The values are
// compared exactly, without the tolerance the swatch test allows.
TEST(LauncherThemeValues, DefaultThemeKeepsItsOwnFloats) {
  const float want[13][3] = {
      {0.039f, 0.051f, 0.086f}, {0.071f, 0.09f, 0.145f},
      {0.078f, 0.102f, 0.157f}, {0.125f, 0.165f, 0.243f},
      {0.106f, 0.137f, 0.208f}, {0.145f, 0.188f, 0.278f},
      {0.169f, 0.208f, 0.314f}, {0.604f, 0.361f, 1.0f},
      {0.431f, 0.247f, 0.812f}, {1, 1, 1},
      {0.604f, 0.361f, 1.0f},   {0.925f, 0.933f, 0.965f},
      {0.529f, 0.565f, 0.659f},
  };
  const LauncherTheme &t = launcher_theme_default();
  EXPECT_EQ(&t, &launcher_theme_get(Id::Default));
  for (int i = 0; i < 13; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(launcher_theme_color(t, i)[k], want[i][k]) << i << "," << k;
}

// The pointers must lead into the theme's own fields, so reordering the colour fields without the
// numbering, or the reverse, fails here. Valid indices are 0 to 16; the neighbours on both sides,
// -1 and 17, give null.
TEST(LauncherThemeValues, ColoursAreNumberedInFieldOrder) {
  const LauncherTheme &t = launcher_theme_get(Id::NDS);
  EXPECT_EQ(launcher_theme_color(t, 0), t.bg);
  EXPECT_EQ(launcher_theme_color(t, 7), t.primary);
  EXPECT_EQ(launcher_theme_color(t, 10), t.accent);
  EXPECT_EQ(launcher_theme_color(t, 12), t.text_muted);
  EXPECT_EQ(launcher_theme_color(t, 16), t.shadow);
  EXPECT_EQ(launcher_theme_color(t, -1), nullptr);
  EXPECT_EQ(launcher_theme_color(t, 17), nullptr);
}

}  // namespace
