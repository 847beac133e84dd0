// BG2's banded parallax tables read from a synthetic image, their check
// against the captured lines, their sampling, and the controller walk.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/world/world_bands.h"

namespace {

// One byte less of either is refused, as PrepareRefusesUnusableArguments checks.
constexpr size_t kRom = 2097152, kWram = 65536;

// One 8-byte record of a table. In the ratio the low byte multiplies and the high byte divides:
// $0201 moves the band at 1/2 of the camera, $0301 at 1/3, and a high byte of 0 leaves no divisor.
// A ratio of 0 instead takes the band's scroll from the work-RAM word at the address.
struct BandRow {
  uint16_t height;
  uint16_t address;
  uint16_t ratio;
  int16_t offset;
  uint16_t count = 0;  // a raw line count in place of the height when set
};

// A 2 MiB image and exactly 64 KiB of work RAM: a read past either end is
// a read past the buffer.
struct Image {
  std::vector<uint8_t> rom = std::vector<uint8_t>(kRom);
  std::vector<uint8_t> wram = std::vector<uint8_t>(kWram);

  void rom16(uint32_t at, uint16_t v) {
    rom[at] = uint8_t(v);
    rom[at + 1] = uint8_t(v >> 8);
  }
  void ram16(uint32_t at, uint16_t v) {
    wram[at] = uint8_t(v);
    wram[at + 1] = uint8_t(v >> 8);
  }
  uint16_t ram(uint32_t at) const { return uint16_t(wram[at] | (wram[at + 1] << 8)); }

  // The pointer word at `pointer_at` and the table it names in bank $C1.
  void table(uint32_t pointer_at, uint16_t pointer, uint8_t marker, const std::vector<BandRow> &bands) {
    rom16(pointer_at, pointer);
    // The pointer is an offset within the bank, so $9000 puts the header at $19000. Five header
    // bytes come first, then the records: the first has its line count at $19005, its scroll
    // address at $19007 and its ratio at $19009, and the next one lies 8 bytes on. The refusal
    // cases patch the table through these absolute positions.
    const uint32_t t = 0x10000 + pointer;
    rom16(t, 0x1234);
    rom[t + 2] = 0x7E;
    // The accepted tables carry $4F for scenes 21, 26, 43 and 44 and $0F for scene 10 and the
    // walls. The cases that swap the marker expect a refusal.
    rom[t + 3] = marker;
    rom[t + 4] = 8;
    for (size_t i = 0; i < bands.size(); i++) {
      const uint32_t at = t + 5 + 8 * uint32_t(i);
      // Heights are stored negated: 100 rows become $FF9C. Bit 15 must be set, and counts from
      // $F000 to $FFFF stand for 4096 down to 1 rows.
      rom16(at, bands[i].count ? bands[i].count : uint16_t(0x10000 - bands[i].height));
      rom16(at + 2, bands[i].address);
      rom16(at + 4, bands[i].ratio);
      rom16(at + 6, uint16_t(bands[i].offset));
    }
  }

  // The layout words every kind of table checks.
  void layout(uint16_t scene, uint16_t camera_x, uint16_t camera_y, uint16_t width, uint16_t height) {
    ram16(0x0644, scene);
    ram16(0x068A, camera_x);
    ram16(0x0690, camera_y);
    ram16(0x0694, width);
    ram16(0x0698, height);
  }

  bool bands(QelParallaxBands *out, uint8_t verified = 1) {
    return QelRasterParallaxPrepareBands(rom.data(), rom.size(), verified, wram.data(), wram.size(), out);
  }
  bool background(const uint16_t *captured, QelParallaxBands *out, size_t lines = 225) {
    return QelRasterParallaxPrepare(rom.data(), rom.size(), 1, wram.data(), wram.size(), captured, lines, out);
  }
  bool wall(const uint16_t *captured, QelParallaxBands *out) {
    return QelRasterParallaxPrepareWall(rom.data(), rom.size(), 1, wram.data(), wram.size(), captured, 225, out);
  }
};

std::vector<BandRow> even_bands(int n, uint16_t height) {
  std::vector<BandRow> v;
  // The address runs through the 32 words $0720 to $075E and then starts over, so a 33rd band
  // still has an acceptable address and can fail for its number alone.
  for (int i = 0; i < n; i++) v.push_back({height, uint16_t(0x0720 + 2 * (i % 32)), 0, 0});
  return v;
}

// The band plane of scenes 43 and 44: four bands over 512 rows.
Image band_plane() {
  Image im;
  im.layout(43, 600, 100, 512, 512);
  // The four heights add up to 512, the layer height. The two middle bands follow the camera by
  // their ratios; the outer two read $0720 and $0726, which are set below.
  im.table(0x1CC0A, 0x9000, 0x4F,
           {{100, 0x0720, 0, 0}, {100, 0x0722, 0x0201, 40}, {112, 0x0724, 0x0301, -8}, {200, 0x0726, 0, 0}});
  im.ram16(0x0720, 0x1230);
  // Comes back as a base of -16, since the scroll word is taken as signed.
  im.ram16(0x0726, 0xFFF0);
  return im;
}

TEST(WorldBands, PreparesTheBandPlaneFromTheImage) {
  Image im = band_plane();
  QelParallaxBands b;
  ASSERT_TRUE(im.bands(&b));
  EXPECT_EQ(b.scene, 43);
  EXPECT_EQ(b.camera_x, 600);
  EXPECT_EQ(b.layer_width, 512);
  EXPECT_EQ(b.total_height, 512);
  EXPECT_EQ(b.scale, 16);
  EXPECT_EQ(b.variant, 0);
  EXPECT_EQ(b.valid, 1);
  ASSERT_EQ(b.band_count, 4);
  // A band ends where the next begins, and the last ends at 512. For a ratio band the base is the
  // offset plus the camera's share, 40 + 300 = 340 and -8 + 200 = 192; for a ratio of 0 it is the
  // signed work-RAM word.
  const QelParallaxBand want[4] = {{0, 100, 0, 0x1230},
                                   {100, 200, 0x0201, 40 + 600 / 2},
                                   {200, 312, 0x0301, -8 + 600 / 3},
                                   {312, 512, 0, -16}};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(b.bands[i].first_row, want[i].first_row) << i;
    EXPECT_EQ(b.bands[i].end_row, want[i].end_row) << i;
    EXPECT_EQ(b.bands[i].ratio, want[i].ratio) << i;
    EXPECT_EQ(b.bands[i].base, want[i].base) << i;
  }
}

// Each case changes a fresh copy of the accepted image. The camera y limit follows from the
// height: 288 + 224 is 512, so 289 is one too many, and scene 10 with its 1024 rows stops at 800
// in the same way.
TEST(WorldBands, BandPlaneRefusals) {
  struct Case {
    const char *name;
    void (*change)(Image &);
    bool ok;
  };
  // Pointer $FFF0 puts the header in $FFF0 to $FFF4 and one record in $FFF5 to $FFFC; a second
  // record would need bytes past $FFFF. From $FFE0 three records end at $FFFC as well. Three bands
  // of 171 rows cover 513, enough for 512, while four of 128 need the fourth record, which crosses
  // the end.
  const Case kCases[] = {
      {"stock table", [](Image &) {}, true},
      {"scene 44 reads the same table", [](Image &im) { im.ram16(0x0644, 44); }, true},
      {"scene 10 reads its own pointer",
       [](Image &im) {
         im.layout(10, 0, 800, 256, 1024);
         im.table(0x1CC00, 0x8000, 0x0F, even_bands(4, 256));
       },
       true},
      {"scene 10 camera one row too low", [](Image &im) {
         im.layout(10, 0, 801, 256, 1024);
         im.table(0x1CC00, 0x8000, 0x0F, even_bands(4, 256));
       },
       false},
      {"another scene", [](Image &im) { im.ram16(0x0644, 45); }, false},
      {"BG2 is world layer 0", [](Image &im) { im.ram16(0x06EE, 0x0080); }, false},
      {"split bit of $06EF", [](Image &im) { im.wram[0x06EF] = 0x08; }, false},
      {"layer width", [](Image &im) { im.ram16(0x0694, 256); }, false},
      {"layer height", [](Image &im) { im.ram16(0x0698, 1024); }, false},
      {"camera y at the last accepted row", [](Image &im) { im.ram16(0x0690, 288); }, true},
      {"camera y one row further", [](Image &im) { im.ram16(0x0690, 289); }, false},
      {"camera x 2048", [](Image &im) { im.ram16(0x068A, 2048); }, true},
      {"camera x 2049", [](Image &im) { im.ram16(0x068A, 2049); }, false},
      {"pointer below $8000", [](Image &im) { im.rom16(0x1CC0A, 0x7FFF); }, false},
      {"pointer past $FFF0", [](Image &im) { im.rom16(0x1CC0A, 0xFFF1); }, false},
      {"header word past $F800", [](Image &im) { im.rom16(0x19000, 0xF801); }, false},
      {"header bank byte", [](Image &im) { im.rom[0x19002] = 0x7F; }, false},
      {"header marker of the other kind", [](Image &im) { im.rom[0x19003] = 0x0F; }, false},
      {"header step byte", [](Image &im) { im.rom[0x19004] = 9; }, false},
      {"line count without bit 15", [](Image &im) { im.rom16(0x19005, 0x7F9C); }, false},
      {"line count $EFFF", [](Image &im) { im.rom16(0x19005, 0xEFFF); }, false},
      {"line count $F000 (4096 rows)", [](Image &im) { im.rom16(0x19005, 0xF000); }, true},
      {"odd scroll address", [](Image &im) { im.rom16(0x19007, 0x0721); }, false},
      {"scroll address below $0720", [](Image &im) { im.rom16(0x19007, 0x071E); }, false},
      {"scroll address $075E", [](Image &im) { im.rom16(0x19007, 0x075E); }, true},
      {"scroll address past $075E", [](Image &im) { im.rom16(0x19007, 0x0760); }, false},
      {"hostile scroll address", [](Image &im) { im.rom16(0x19007, 0xFFFF); }, false},
      {"ratio $00FF has no denominator", [](Image &im) { im.rom16(0x19009 + 8, 0x00FF); }, false},
      {"ratio $0100", [](Image &im) { im.rom16(0x19009 + 8, 0x0100); }, true},
      {"32 bands reach the height exactly",
       [](Image &im) { im.table(0x1CC0A, 0x9000, 0x4F, even_bands(32, 16)); }, true},
      {"a 33rd band would be needed",
       [](Image &im) {
         std::vector<BandRow> v = even_bands(33, 16);
         // 15 + 31 x 16 is 511 after 32 bands, one row short of the height.
         v[0].height = 15;
         im.table(0x1CC0A, 0x9000, 0x4F, v);
       },
       false},
      {"one band at the bank's end",
       [](Image &im) { im.table(0x1CC0A, 0xFFF0, 0x4F, {{512, 0x0720, 0, 0}}); }, true},
      {"a second band would cross the bank's end",
       [](Image &im) { im.table(0x1CC0A, 0xFFF0, 0x4F, {{256, 0x0720, 0, 0}, {256, 0x0720, 0, 0}}); }, false},
      {"three bands end at the bank's end", [](Image &im) { im.table(0x1CC0A, 0xFFE0, 0x4F, even_bands(3, 171)); },
       true},
      {"a fourth band lies across it", [](Image &im) { im.table(0x1CC0A, 0xFFE0, 0x4F, even_bands(4, 128)); },
       false},
  };
  for (const Case &c : kCases) {
    Image im = band_plane();
    c.change(im);
    QelParallaxBands b;
    // Fills the output with junk, so that a valid of 0 afterwards must have been written by the
    // refusal itself.
    std::memset(&b, 0x5A, sizeof b);
    EXPECT_EQ(im.bands(&b), c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(b.valid, 0) << c.name;
    }
  }
}

TEST(WorldBands, PrepareRefusesUnusableArguments) {
  Image im = band_plane();
  QelParallaxBands b;
  EXPECT_FALSE(im.bands(&b, 0)) << "stock gate failed";
  EXPECT_FALSE(QelRasterParallaxPrepareBands(im.rom.data(), kRom - 1, 1, im.wram.data(), kWram, &b));
  EXPECT_FALSE(QelRasterParallaxPrepareBands(im.rom.data(), kRom, 1, im.wram.data(), kWram - 1, &b));
  EXPECT_FALSE(QelRasterParallaxPrepareBands(nullptr, kRom, 1, im.wram.data(), kWram, &b));
  EXPECT_FALSE(QelRasterParallaxPrepareBands(im.rom.data(), kRom, 1, nullptr, kWram, &b));
  EXPECT_FALSE(QelRasterParallaxPrepareBands(im.rom.data(), kRom, 1, im.wram.data(), kWram, nullptr));
  // An output inside its own inputs would be overwritten while read.
  const std::vector<uint8_t> keep_rom = im.rom, keep_wram = im.wram;
  // Both places are well away from the table at $19000 and from the layout words, so the input
  // itself stays good and the overlap is what gets refused.
  auto *in_rom = reinterpret_cast<QelParallaxBands *>(im.rom.data() + 0x40000);
  auto *in_wram = reinterpret_cast<QelParallaxBands *>(im.wram.data() + 0x8000);
  EXPECT_FALSE(QelRasterParallaxPrepareBands(im.rom.data(), kRom, 1, im.wram.data(), kWram, in_rom));
  EXPECT_FALSE(QelRasterParallaxPrepareBands(im.rom.data(), kRom, 1, im.wram.data(), kWram, in_wram));
  // Even clearing valid in the output would change these buffers, so a refusal for overlap must
  // write nothing at all.
  EXPECT_TRUE(im.rom == keep_rom && im.wram == keep_wram);
  EXPECT_TRUE(im.bands(&b)) << "the same image with usable arguments";
}

// A hand-built table: bands of rows [0,100) ratio 0 with scale 16 and
// [100,512) at ratio 2/1, camera 600.
QelParallaxBands sample_table() {
  QelParallaxBands b{};
  b.scene = 43;
  b.camera_x = 600;
  b.layer_width = 512;
  b.total_height = 512;
  b.band_count = 2;
  b.scale = 16;
  b.valid = 1;
  b.bands[0] = {0, 100, 0, 0x1230};
  // 340 is an offset of 40 plus half the camera, 300.
  b.bands[1] = {100, 512, 0x0201, 340};
  return b;
}

// Sampling needs a prepared table of 1 to 32 bands, a row below the total height and inside a
// band, a view x from -2048 to 4096 and layer sizes that go together. At view -81 the half is
// -40.5, which floors to -41; 340 - 41 - 300 = -1, and -1 >> 4 leaves $3FF in ten bits. Rounding
// towards zero would give 0.
TEST(WorldBands, SamplesBandsAtAnyView) {
  struct Case {
    const char *name;
    void (*change)(QelParallaxBands &);
    int32_t row, view_x;
    bool ok;
    uint16_t scroll;
  };
  // Ratio 0: (base + (view - camera) x 16) >> 4; ratio 2/1: (base +
  // floor(view / 2) - camera / 2) >> 4, both cut to 10 bits.
  const Case kCases[] = {
      {"ratio 0 at the camera", [](QelParallaxBands &) {}, 0, 600, true, 0x123},
      {"ratio 0 ten pixels right", [](QelParallaxBands &) {}, 99, 610, true, 0x123 + 10},
      {"ratio 0 wraps in 10 bits", [](QelParallaxBands &) {}, 50, 600 + 0x3FF, true, (0x123 + 0x3FF) & 0x3FF},
      {"ratio 2/1 at the camera", [](QelParallaxBands &) {}, 100, 600, true, 340 >> 4},
      {"ratio 2/1 at the left limit", [](QelParallaxBands &) {}, 511, -2048, true,
       uint16_t(((340 - 1024 - 300) >> 4) & 0x3FF)},
      {"ratio 2/1 at the right limit", [](QelParallaxBands &) {}, 300, 4096, true,
       uint16_t(((340 + 2048 - 300) >> 4) & 0x3FF)},
      {"floor of an odd negative view", [](QelParallaxBands &) {}, 300, -81, true,
       uint16_t(((340 - 41 - 300) >> 4) & 0x3FF)},
      {"view x -2049", [](QelParallaxBands &) {}, 300, -2049, false, 0},
      {"view x 4097", [](QelParallaxBands &) {}, 300, 4097, false, 0},
      {"row equal to the total height", [](QelParallaxBands &) {}, 512, 600, false, 0},
      {"row -1", [](QelParallaxBands &) {}, -1, 600, false, 0},
      {"row equal to the total height inside a longer last band",
       [](QelParallaxBands &b) { b.bands[1].end_row = 600; }, 512, 600, false, 0},
      {"not prepared", [](QelParallaxBands &b) { b.valid = 0; }, 0, 600, false, 0},
      {"no bands", [](QelParallaxBands &b) { b.band_count = 0; }, 0, 600, false, 0},
      {"33 bands", [](QelParallaxBands &b) { b.band_count = 33; }, 0, 600, false, 0},
      {"ratio $00FF has no denominator", [](QelParallaxBands &b) { b.bands[1].ratio = 0x00FF; }, 300, 600, false, 0},
      {"row in no band", [](QelParallaxBands &b) { b.bands[1].first_row = 200; }, 150, 600, false, 0},
      {"512 rows on a 256 wide layer", [](QelParallaxBands &b) { b.layer_width = 256; }, 0, 600, false, 0},
      {"768 rows on a 256 wide layer",
       [](QelParallaxBands &b) {
         // Here 768 rows go with a width of 256 and 512 rows with 512; the neighbouring cases
         // cross the two and are refused. The bands still end at row 512, which does not matter
         // when row 0 is sampled.
         b.layer_width = 256;
         b.total_height = 768;
       },
       0, 600, true, 0x123},
      {"768 rows on a 512 wide layer", [](QelParallaxBands &b) { b.total_height = 768; }, 0, 600, false, 0},
  };
  for (const Case &c : kCases) {
    QelParallaxBands b = sample_table();
    c.change(b);
    // $FFFF cannot be a 10-bit scroll, so an accepted sample that left the output alone would
    // show.
    uint16_t scroll = 0xFFFF;
    ASSERT_EQ(QelRasterParallaxSample(&b, c.row, c.view_x, &scroll), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(scroll, c.scroll) << c.name;
    }
  }
  QelParallaxBands b = sample_table();
  uint16_t scroll;
  EXPECT_FALSE(QelRasterParallaxSample(nullptr, 0, 600, &scroll));
  EXPECT_FALSE(QelRasterParallaxSample(&b, 0, 600, nullptr));
}

TEST(WorldBands, BandShiftAndRows) {
  const QelParallaxBands b = sample_table();
  struct Case {
    int32_t row, view_x, shift;
  };
  // floor(view / 2) / 16 - (camera / 2) / 16, in whole pixels.
  const Case kCases[] = {{300, 600, 0},    {300, 664, 2},     {300, 632, 1},  {300, 631, 1},
                         {300, 599, 0},      {300, 575, -1},   {300, -1, -1 - 18}, {300, 4097, 0},
                         {50, 1000, 0},      {512, 664, 0}};
  // View 664 gives 332 / 16 = 20 against 300 / 16 = 18, a shift of 2. For view -1 the half floors
  // to -1 and the division by 16 floors to -1 again, hence -1 - 18. A shift of 0 also answers a
  // band of ratio 0, a row past the height and a view out of range.
  for (const Case &c : kCases)
    EXPECT_EQ(QelRasterParallaxBandShift(&b, c.row, c.view_x), c.shift) << c.row << " " << c.view_x;
  EXPECT_EQ(QelRasterParallaxBandShift(nullptr, 300, 664), 0);

  // Rows 99 and 100 lie on either side of the border. The end row is exclusive, so row 100 belongs
  // to the second band and row 512 to none.
  int32_t first = -1, end = -1;
  ASSERT_TRUE(QelRasterParallaxBandRows(&b, 99, &first, &end));
  EXPECT_EQ(first, 0);
  EXPECT_EQ(end, 100);
  ASSERT_TRUE(QelRasterParallaxBandRows(&b, 100, &first, &end));
  EXPECT_EQ(first, 100);
  EXPECT_EQ(end, 512);
  EXPECT_FALSE(QelRasterParallaxBandRows(&b, 512, &first, &end));
  EXPECT_FALSE(QelRasterParallaxBandRows(&b, 0, nullptr, &end));
}

// The row-sampled background of scene 21: rows [0,96) at the scroll word of
// $0730 (scale 16), rows [96,256) at ratio 1/2 whose work-RAM word agrees.
struct Background {
  Image im;
  uint16_t captured[225];
  static constexpr uint16_t kCamera = 300;
  static constexpr int16_t kOffset = 64;

  // The word at $0732 is set to 64 + 300 / 2 = 214, the value the second band's ratio gives; a
  // case below shows that a different word is refused. The anchor at $06E4 is 100.
  Background() {
    im.layout(21, kCamera, 0, 512, 256);
    im.table(0x1CC02, 0xA000, 0x4F, {{96, 0x0730, 0, 0}, {160, 0x0732, 0x0201, kOffset}});
    im.ram16(0x0730, 0x0A00);
    im.ram16(0x0732, uint16_t(kOffset + kCamera / 2));
    im.ram16(0x06E4, 100);
  }
  // What line j shows for the given bases of the two bands.
  void capture(int32_t base0, int32_t base1) {
    for (int j = 0; j < 225; j++) {
      const int row = j < 223 ? j : 223;
      // The upper six bits are set on purpose: the comparison must rest on the ten scroll bits.
      captured[j] = uint16_t((((row < 96 ? base0 : base1) >> 4) & 0x3FF) | 0xFC00);
    }
  }
  // The bands show 2560 >> 4 = 160 and 214 >> 4 = 13.
  void capture_as_read() { capture(0x0A00, kOffset + kCamera / 2); }
  // The bands show (2560 - 1600) >> 4 = 60 and (100 + 64) >> 4 = 10. Both differ from the bases as
  // read, so no line fits both readings.
  void capture_rebased() { capture(0x0A00 - (100 << 4), (kCamera - 100) / 2 + kOffset); }
};

// The captured lines choose between two readings of the same table: bases as read (variant 0) and
// bases moved by the anchor at $06E4 (variant 1). If neither reproduces the lines there is no
// explanation, and if both do there is no way to choose, so either way the table is refused.
TEST(WorldBands, BackgroundAcceptsExactlyOneVariant) {
  struct Case {
    const char *name;
    void (*setup)(Background &);
    bool ok;
    uint8_t variant;
  };
  const Case kCases[] = {
      {"bases as read", [](Background &bg) { bg.capture_as_read(); }, true, 0},
      {"rebased against $06E4", [](Background &bg) { bg.capture_rebased(); }, true, 1},
      {"neither", [](Background &bg) {
         bg.capture_as_read();
         // One flipped bit on the last line is enough to rule out both readings.
         bg.captured[224] ^= 1;
       },
       false, 0},
      {"both: an anchor of 0 with offsets of 0 rebases to the same bases",
       [](Background &bg) {
         // With the anchor at 0 nothing is subtracted, so the bases 2560 and 150 come out the same
         // in both readings.
         bg.im.ram16(0x06E4, 0);
         bg.im.table(0x1CC02, 0xA000, 0x4F, {{96, 0x0730, 0, 0}, {160, 0x0732, 0x0201, 0}});
         bg.im.ram16(0x0732, Background::kCamera / 2);
         bg.capture(0x0A00, Background::kCamera / 2);
       },
       false, 0},
      {"camera left of the anchor with a ratio: only the bases as read count",
       [](Background &bg) {
         bg.im.ram16(0x06E4, 400);
         bg.capture_as_read();
       },
       true, 0},
      {"camera left of the anchor, lines that only a rebase explains",
       [](Background &bg) {
         bg.im.ram16(0x06E4, 400);
         // (300 - 400) / 2 + 64 is 14. These are the lines a rebase would produce, but with the
         // camera left of the anchor that reading does not count for a table with a ratio band.
         bg.capture(0x0A00 - (400 << 4), (int32_t(Background::kCamera) - 400) / 2 + Background::kOffset);
       },
       false, 0},
      {"a ratio band disagreeing with its scroll word",
       [](Background &bg) {
         // The captured lines still fit the ratio, so the refusal comes from $0732 holding 0 in
         // place of 214.
         bg.im.ram16(0x0732, 0);
         bg.capture_as_read();
       },
       false, 0},
      {"a band of more than 1024 rows",
       [](Background &bg) {
         bg.im.table(0x1CC02, 0xA000, 0x4F, {{1025, 0x0730, 0, 0}});
         bg.capture_as_read();
       },
       false, 0},
      {"camera y not 0",
       [](Background &bg) {
         bg.im.ram16(0x0690, 1);
         bg.capture_as_read();
       },
       false, 0},
      {"scene 26", [](Background &bg) {
         bg.im.ram16(0x0644, 26);
         bg.capture_as_read();
       },
       true, 0},
      {"scene 22", [](Background &bg) {
         bg.im.ram16(0x0644, 22);
         bg.capture_as_read();
       },
       false, 0},
  };
  for (const Case &c : kCases) {
    Background bg;
    c.setup(bg);
    QelParallaxBands b;
    ASSERT_EQ(bg.im.background(bg.captured, &b), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(b.variant, c.variant) << c.name;
      EXPECT_EQ(b.scale, 16) << c.name;
      // The accepted table itself reproduces every captured line.
      for (int j = 0; j < 225; j++) {
        uint16_t s;
        ASSERT_TRUE(QelRasterParallaxSample(&b, j < 223 ? j : 223, b.camera_x, &s)) << c.name;
        EXPECT_EQ(s, bg.captured[j] & 0x3FF) << c.name << " line " << j;
      }
    }
  }
  Background bg;
  bg.capture_as_read();
  QelParallaxBands b;
  EXPECT_FALSE(bg.im.background(bg.captured, &b, 224)) << "line count";
  EXPECT_FALSE(bg.im.background(nullptr, &b)) << "no captured lines";
  // Nor may it lie over the captured lines it is checked against.
  std::vector<uint16_t> lines(4096);
  std::copy(bg.captured, bg.captured + 225, lines.begin());
  EXPECT_TRUE(bg.im.background(lines.data(), &b)) << "the same lines elsewhere";
  auto *over_lines = reinterpret_cast<QelParallaxBands *>(lines.data() + 100);
  const std::vector<uint16_t> kept = lines;
  EXPECT_FALSE(bg.im.background(lines.data(), over_lines));
  EXPECT_TRUE(lines == kept) << "the refused output was written over the lines";
  // The wall entry point gets the same overlap, and the comparison after it shows that nothing was
  // written.
  EXPECT_FALSE(QelRasterParallaxPrepareWall(bg.im.rom.data(), kRom, 1, bg.im.wram.data(), kWram, lines.data(), 225,
                                            over_lines));
  EXPECT_TRUE(lines == kept) << "the refused wall was written over the lines";
}

// The wall of scene 130: 768 rows in three ratio bands.
struct Wall {
  Image im;
  uint16_t captured[225];
  static constexpr uint16_t kCamera = 512, kCameraY = 200;

  // Three bands of 256 rows make up the height of 768. With the camera at row 200 the 225 lines
  // cover rows 200 to 424, the end of the first band and part of the second.
  Wall() {
    im.layout(130, kCamera, kCameraY, 256, 768);
    put_table(0x1CC3C);
    im.ram16(0x06E4, 5000);  // beyond reach: only the bases as read count
  }
  // The pointer's place is a parameter because the wall scenes read theirs from different words.
  void put_table(uint32_t pointer_at) {
    im.table(pointer_at, 0xB000, 0x0F, {{256, 0x0720, 0x0201, 16}, {256, 0x0722, 0x0401, 32}, {256, 0x0724, 0x0101, 48}});
  }
  void capture(int32_t from_camera) {
    const int32_t num[3] = {1, 1, 1}, den[3] = {2, 4, 1}, off[3] = {16, 32, 48};
    // These repeat the ratios and offsets of put_table(); a change there must be made here too.
    for (int j = 0; j < 225; j++) {
      const int row = kCameraY + j, k = row / 256 < 2 ? row / 256 : 2;
      const int32_t scaled = from_camera * num[k];
      // Division truncates towards zero, so a negative value is first moved down by den - 1: for
      // -2049 at 1/2 that is -2050 / 2 = -1025, not -1024.
      const int32_t floored = (scaled - (scaled < 0 ? den[k] - 1 : 0)) / den[k];
      captured[j] = uint16_t(((floored + off[k]) >> 4) & 0x3FF);
    }
  }
};

TEST(WorldBands, WallAcceptsExactlyOneVariant) {
  struct Case {
    const char *name;
    void (*setup)(Wall &);
    bool ok;
    uint8_t variant;
  };
  const Case kCases[] = {
      {"bases at the camera", [](Wall &w) { w.capture(Wall::kCamera); }, true, 0},
      {"rebased against $06E4",
       [](Wall &w) {
         w.im.ram16(0x06E4, 128);
         // 512 - 128 = 384 gives (192 + 16) >> 4 = 13 in the first band, where the bases at the
         // camera give 17, so just one reading fits.
         w.capture(Wall::kCamera - 128);
       },
       true, 1},
      {"anchor 2048 right of the camera",
       [](Wall &w) {
         w.im.ram16(0x06E4, Wall::kCamera + 2048);
         w.capture(-2048);
       },
       true, 1},
      {"anchor 2049 right of the camera is out of reach",
       [](Wall &w) {
         w.im.ram16(0x06E4, Wall::kCamera + 2049);
         // The lines would fit a rebase by -2049, but that is one past the distance of 2048
         // accepted in the case above.
         w.capture(-2049);
       },
       false, 0},
      {"anchor 0: both variants agree",
       [](Wall &w) {
         w.im.ram16(0x06E4, 0);
         w.capture(Wall::kCamera);
       },
       false, 0},
      {"scene 133 reads its own pointer",
       [](Wall &w) {
         w.im.ram16(0x0644, 133);
         // Clears the pointer scene 130 uses, so the table can be found only through the word at
         // 0x1CC42.
         w.im.rom16(0x1CC3C, 0);
         w.put_table(0x1CC42);
         w.capture(Wall::kCamera);
       },
       true, 0},
      {"scene 138 reads its own pointer",
       [](Wall &w) {
         w.im.ram16(0x0644, 138);
         w.im.rom16(0x1CC3C, 0);
         w.put_table(0x1CC3E);
         w.capture(Wall::kCamera);
       },
       true, 0},
      {"scene 132 never", [](Wall &w) {
         w.im.ram16(0x0644, 132);
         w.capture(Wall::kCamera);
       },
       false, 0},
      {"scene 137 never", [](Wall &w) {
         w.im.ram16(0x0644, 137);
         w.capture(Wall::kCamera);
       },
       false, 0},
      {"a band without a ratio",
       [](Wall &w) {
         // This is the first band's ratio at $1B009. The other kinds of table accept a ratio of 0;
         // a wall does not.
         w.im.rom16(0x1B000 + 5 + 4, 0);
         w.capture(Wall::kCamera);
       },
       false, 0},
      {"marker of the two-scene tables",
       [](Wall &w) {
         w.im.rom[0x1B003] = 0x4F;
         w.capture(Wall::kCamera);
       },
       false, 0},
      {"height 512 is no wall", [](Wall &w) {
         w.im.ram16(0x0698, 512);
         w.capture(Wall::kCamera);
       },
       false, 0},
      {"bands short of the height",
       [](Wall &w) {
         // The bands cover 3 x 256 = 768 rows, which leaves 256 rows of this height without a
         // band.
         w.im.ram16(0x0698, 1024);
         w.capture(Wall::kCamera);
       },
       false, 0},
      {"last line on the table's end row",
       [](Wall &w) {
         // 544 + 224 is 768, the row after the last one the bands cover.
         w.im.ram16(0x0690, 768 - 224);
         w.capture(Wall::kCamera);
       },
       false, 0},
  };
  for (const Case &c : kCases) {
    Wall w;
    c.setup(w);
    QelParallaxBands b;
    ASSERT_EQ(w.im.wall(w.captured, &b), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(b.variant, c.variant) << c.name;
      EXPECT_EQ(b.total_height, 768) << c.name;
      EXPECT_EQ(b.band_count, 3) << c.name;
    }
  }
}

// An actor list of `n` actors in slots 0..n-1, linked both ways.
void actor_list(Image &im, int n) {
  im.ram16(0x0056, n ? 0x1000 : 0);
  for (int k = 0; k < n; k++) {
    // Slots are 48 bytes each from $1000 on, so the 85th, k = 84, lies at $1FC0.
    const uint16_t a = uint16_t(0x1000 + 48 * k);
    im.ram16(a + 0, 0x1111);
    // Links are slot addresses, and 0 marks either end. $0056 names the first actor and $0058 the
    // last, which a complete walk must arrive at.
    im.ram16(a + 4, k ? uint16_t(a - 48) : 0);
    im.ram16(a + 6, k + 1 < n ? uint16_t(a + 48) : 0);
  }
  im.ram16(0x0058, n ? uint16_t(0x1000 + 48 * (n - 1)) : 0);
}

// Turns slot k into a controller. It must follow actor_list(), which would write over the handler
// word. The handler decides which ratios count: in the cases below $EAA3 reports both, $EAB4 the
// vertical one alone, and $EA26 reports 257 ($0101, or 1:1) for both although its words hold 0.
void make_controller(Image &im, int k, uint16_t handler, uint16_t h, uint16_t v) {
  const uint16_t a = uint16_t(0x1000 + 48 * k);
  im.ram16(a, handler);
  // Bit 6 lies outside the low six bits, which must be clear for the actor to count.
  im.ram16(a + 2, 0x0040);
  // Sets bit 4 alone, the flag a controller must have.
  im.wram[a + 0x13] = 0x10;
  im.ram16(a + 0x14, h);
  im.ram16(a + 0x16, v);
}

// The result has two separate answers, found and walk_complete. A list without a usable controller
// can still be walked to its end (complete 1, found 0), while broken links leave complete at 0. An
// actor whose handler, state, flag or ratio does not qualify is passed over and the walk goes on.
TEST(WorldBands, ControllerWalk) {
  struct Case {
    const char *name;
    void (*setup)(Image &);
    bool found;
    uint8_t complete;
    uint16_t h, v;
    uint8_t held;
  };
  const Case kCases[] = {
      {"85 actors, the controller last",
       [](Image &im) {
         actor_list(im, 85);
         make_controller(im, 84, 0xEAA3, 0x0201, 0x0301);
       },
       true, 1, 0x0201, 0x0301, 0},
      {"a second controller stops the walk",
       [](Image &im) {
         actor_list(im, 85);
         // Slots 3 and 84 would each qualify alone. Together neither is reported and the ratios
         // come back as 0.
         make_controller(im, 3, 0xEAB4, 0, 0x0201);
         make_controller(im, 84, 0xEAA3, 0x0201, 0x0301);
       },
       false, 0, 0, 0, 0},
      {"held ratio 1:1",
       [](Image &im) {
         actor_list(im, 4);
         make_controller(im, 2, 0xEA26, 0, 0);
         // Bit 2 of $06EF is what the held result reflects; the next case leaves it clear.
         im.wram[0x06EF] = 0x04;
       },
       true, 1, 257, 257, 1},
      {"ratio 1:1 not held", [](Image &im) {
         actor_list(im, 4);
         make_controller(im, 2, 0xEA26, 0, 0);
       },
       true, 1, 257, 257, 0},
      {"vertical only",
       [](Image &im) {
         actor_list(im, 4);
         make_controller(im, 1, 0xEAB4, 0x0201, 0x0401);
       },
       true, 1, 0, 0x0401, 0},
      {"no controller: the walk still completes", [](Image &im) { actor_list(im, 10); }, false, 1, 0, 0, 0},
      {"empty list", [](Image &im) { actor_list(im, 0); }, false, 1, 0, 0, 0},
      {"walk not ending at the last actor",
       [](Image &im) {
         actor_list(im, 10);
         // The links lead to slot 9, but the tail word names slot 0.
         im.ram16(0x0058, 0x1000);
       },
       false, 0, 0, 0, 0},
      {"a bad back link",
       [](Image &im) {
         actor_list(im, 10);
         make_controller(im, 9, 0xEAD7, 0x0201, 0);
         // Slot 5 now names slot 0 as its predecessor instead of slot 4. The controller in slot 9
         // lies behind the break and is not reported.
         im.ram16(0x1000 + 48 * 5 + 4, 0x1000);
       },
       false, 0, 0, 0, 0},
      {"a link off the slots",
       [](Image &im) {
         actor_list(im, 10);
         im.ram16(0x1000 + 6, 0x1001);
       },
       false, 0, 0, 0, 0},
      {"a link past the 85th slot",
       [](Image &im) {
         actor_list(im, 2);
         // This is $1FF0, the first address after the 85 slots.
         im.ram16(0x1000 + 6, 0x1000 + 48 * 85);
       },
       false, 0, 0, 0, 0},
      {"a hostile head", [](Image &im) { im.ram16(0x0056, 0xFFFE); }, false, 0, 0, 0, 0},
      {"a cycle back to the first actor",
       [](Image &im) {
         actor_list(im, 3);
         // Slot 2 links back to slot 0, so a walk that merely followed the links would go round
         // without end.
         im.ram16(0x1000 + 96 + 6, 0x1000);
       },
       false, 0, 0, 0, 0},
      {"zero horizontal denominator does not count",
       [](Image &im) {
         actor_list(im, 3);
         make_controller(im, 1, 0xEAA3, 0x0001, 0);
       },
       false, 1, 0, 0, 0},
      {"vertical ratio $00FF does not count",
       [](Image &im) {
         actor_list(im, 3);
         make_controller(im, 1, 0xEAB4, 0, 0x00FF);
       },
       false, 1, 0, 0, 0},
      {"horizontal ratio too large for the map width",
       [](Image &im) {
         actor_list(im, 3);
         im.ram16(0x0692, 0x0400);
         // 1024 x $40 is 65536, one more than 16 bits can hold. The next case uses $3F, and 1024 x
         // 63 = 64512 fits. The vertical case makes the same product from 2048 x $20.
         make_controller(im, 1, 0xEAA3, 0x0140, 0);
       },
       false, 1, 0, 0, 0},
      {"horizontal ratio just fitting the map width",
       [](Image &im) {
         actor_list(im, 3);
         im.ram16(0x0692, 0x0400);
         make_controller(im, 1, 0xEAA3, 0x013F, 0);
       },
       true, 1, 0x013F, 0, 0},
      {"vertical ratio too large for the map height",
       [](Image &im) {
         actor_list(im, 3);
         im.ram16(0x0696, 0x0800);
         make_controller(im, 1, 0xEAB4, 0, 0x0120);
       },
       false, 1, 0, 0, 0},
      {"state bits in the low six bits",
       [](Image &im) {
         actor_list(im, 3);
         make_controller(im, 1, 0xEA26, 0, 0);
         im.ram16(0x1000 + 48 + 2, 0x0041);
       },
       false, 1, 0, 0, 0},
      {"flag bit 4 clear",
       [](Image &im) {
         actor_list(im, 3);
         make_controller(im, 1, 0xEA26, 0, 0);
         // All bits but bit 4 are set, so a test for a nonzero flag byte would wrongly accept this
         // actor.
         im.wram[0x1000 + 48 + 0x13] = 0xEF;
       },
       false, 1, 0, 0, 0},
      {"another handler", [](Image &im) {
         actor_list(im, 3);
         make_controller(im, 1, 0xEA27, 0x0201, 0);
       },
       false, 1, 0, 0, 0},
  };
  for (const Case &c : kCases) {
    Image im;
    c.setup(im);
    QelParallaxController ctl;
    // Junk goes in first, because a failed search must also write the zeros checked below.
    std::memset(&ctl, 0x5A, sizeof ctl);
    EXPECT_EQ(QelRasterParallaxFindController(im.wram.data(), im.wram.size(), &ctl), c.found) << c.name;
    EXPECT_EQ(ctl.found, c.found ? 1 : 0) << c.name;
    EXPECT_EQ(ctl.walk_complete, c.complete) << c.name;
    EXPECT_EQ(ctl.h_ratio, c.h) << c.name;
    EXPECT_EQ(ctl.v_ratio, c.v) << c.name;
    EXPECT_EQ(ctl.held, c.held) << c.name;
  }
  Image im;
  actor_list(im, 3);
  make_controller(im, 1, 0xEA26, 0, 0);
  QelParallaxController ctl;
  EXPECT_FALSE(QelRasterParallaxFindController(im.wram.data(), kWram - 1, &ctl)) << "short work RAM";
  EXPECT_FALSE(QelRasterParallaxFindController(nullptr, kWram, &ctl));
  EXPECT_FALSE(QelRasterParallaxFindController(im.wram.data(), kWram, nullptr));
}

// The controller sits in slot 4 and is found in all three cases, even when the tail word is wrong.
// What keeps the background out is the incomplete walk or the second epoch, so finding a
// controller is not enough.
TEST(WorldBands, FramePreparesBackgroundOnlyAfterACompleteWalk) {
  struct Case {
    const char *name;
    int actors;
    bool broken_walk, one_epoch, want_background;
  };
  const Case kCases[] = {
      {"complete walk, one epoch", 5, false, true, true},
      {"broken walk", 5, true, true, false},
      {"two epochs", 5, false, false, false},
  };
  for (const Case &c : kCases) {
    Background bg;
    bg.capture_as_read();
    actor_list(bg.im, c.actors);
    make_controller(bg.im, 4, 0xEAB4, 0, 0x0201);
    if (c.broken_walk) bg.im.ram16(0x0058, 0x1000);
    QelWorldBands state;
    std::memset(&state, 0x5A, sizeof state);
    QelWorldBandsPrepare(&state, bg.im.rom.data(), bg.im.rom.size(), 1, bg.im.wram.data(), bg.im.wram.size(),
                         bg.captured, 225, c.one_epoch);
    EXPECT_EQ(state.controller.found, 1) << c.name;
    EXPECT_EQ(state.background.valid, c.want_background ? 1 : 0) << c.name;
    EXPECT_EQ(state.wall.valid, 0) << c.name;
    EXPECT_EQ(state.bands.valid, 0) << c.name << ": scene 21 has no band plane";
  }
  // The band plane needs no complete walk.
  Image im = band_plane();
  // The head is no slot address, so the walk cannot complete.
  im.ram16(0x0056, 0xFFFE);
  uint16_t captured[225] = {};
  QelWorldBands state;
  QelWorldBandsPrepare(&state, im.rom.data(), im.rom.size(), 1, im.wram.data(), im.wram.size(), captured, 225, true);
  EXPECT_EQ(state.bands.valid, 1);
  EXPECT_EQ(state.controller.walk_complete, 0);
  EXPECT_EQ(state.background.valid, 0);
}

}  // namespace

namespace {

// Hostile images: random tables behind the right header, random actor
// links and layout words. Whatever is accepted must still be a well-formed
// table; under the address sanitizer this also proves every read in bounds
// of the exactly sized buffers.
TEST(WorldBands, HostileImagesStayWellFormed) {
  // The fixed seed repeats the same sequence on each run, so a failure can be reproduced. The high
  // half is used because the low bits of such a generator have short periods.
  uint32_t seed = 0x2468ACE1u;
  auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return uint16_t(seed >> 16);
  };
  const uint16_t kScenes[] = {10, 21, 26, 28, 43, 44, 130, 133, 138};
  const uint32_t kPointers[] = {0x1CC00, 0x1CC02, 0x1CC0A, 0x1CC3C, 0x1CC3E, 0x1CC42};
  // One image serves all rounds, so whatever a round does not overwrite is left over from earlier
  // ones.
  Image im;
  uint16_t captured[225];
  int accepted = 0;
  for (int round = 0; round < 3000; round++) {
    // The top bit keeps the pointer at $8000 or above. Even from $FFFF the last record ends far
    // below 2 MiB, so the writes here stay inside the image when a table runs over the bank's end.
    const uint16_t pointer = uint16_t(0x8000 | next());
    for (uint32_t at : kPointers) im.rom16(at, pointer);
    const uint32_t t = 0x10000u + pointer;
    // Clearing bit 11 keeps the word at $F7FF or below, so the header is not refused for this word
    // and the records get read.
    im.rom16(t, next() & 0xF7FF);
    im.rom[t + 2] = 0x7E;
    im.rom[t + 3] = (next() & 1) ? 0x4F : 0x0F;
    im.rom[t + 4] = 8;
    // 34 records are two more than a table may use, so a reader that ran past 32 would find
    // plausible data there.
    for (uint32_t i = 0; i < 34; i++) {
      const uint32_t at = t + 5 + 8 * i;
      im.rom16(at, uint16_t(0xF000 | next()));
      // Three addresses in four are acceptable and the rest arbitrary; with purely random ones
      // hardly a table would get through.
      im.rom16(at + 2, (next() & 3) ? uint16_t(0x0720 + 2 * (next() % 32)) : next());
      im.rom16(at + 4, (next() & 1) ? 0 : next());
      im.rom16(at + 6, next());
    }
    im.layout(kScenes[next() % 9], next() % 2300, next() % 1200, (next() & 1) ? 256 : 512,
              uint16_t(256 << (next() % 4)));
    im.ram16(0x06E4, next());
    // Half the heads lie on a slot boundary, some of them past the 85th slot; the others are
    // arbitrary.
    im.ram16(0x0056, (next() & 1) ? uint16_t(0x1000 + 48 * (next() % 90)) : next());
    im.ram16(0x0058, next());
    for (int k = 0; k < 85; k++) {
      const uint32_t a = 0x1000 + 48 * k;
      // 24 bytes reach as far as the vertical ratio at +$16, so the handler, state, links, flag
      // byte and ratios all turn random.
      for (uint32_t w = 0; w < 24; w += 2) im.ram16(a + w, next());
      // About half the next links are put on a slot boundary, where slot 85 is already out of
      // range, so that some walks get beyond the first link.
      if (next() & 1) im.ram16(a + 6, uint16_t(0x1000 + 48 * (next() % 86)));
    }
    for (uint16_t &c : captured) c = next();
    QelWorldBands state;
    QelWorldBandsPrepare(&state, im.rom.data(), kRom, 1, im.wram.data(), kWram, captured, 225, true);
    for (const QelParallaxBands *b : {&state.bands, &state.background, &state.wall}) {
      if (!b->valid) continue;
      accepted++;
      ASSERT_GE(b->band_count, 1);
      ASSERT_LE(b->band_count, 32);
      EXPECT_EQ(b->bands[0].first_row, 0);
      // Bands that join without a gap or overlap put a row in exactly one of them.
      for (int i = 1; i < b->band_count; i++) EXPECT_EQ(b->bands[i].first_row, b->bands[i - 1].end_row);
      // The last band may run past the height, so equality would be too strict.
      EXPECT_GE(b->bands[b->band_count - 1].end_row, b->total_height);
      uint16_t s;
      for (int32_t row : {0, b->total_height - 1}) {
        EXPECT_TRUE(QelRasterParallaxSample(b, row, 0, &s));
        EXPECT_LE(s, 0x3FF);
      }
    }
    // Sampling takes whatever a table holds.
    QelParallaxBands junk;
    // If the size is odd the last step copies one byte, so the fill stays within the struct.
    for (size_t i = 0; i < sizeof junk; i += 2) {
      const uint16_t v = next();
      std::memcpy(reinterpret_cast<uint8_t *>(&junk) + i, &v, std::min<size_t>(2, sizeof junk - i));
    }
    uint16_t s = 0;
    int32_t first, end;
    // Both values span the signed 16-bit range, well beyond the accepted views of -2048 to 4096.
    const int32_t row = int16_t(next()), view_x = int16_t(next());
    // Junk may be accepted or refused; an accepted sample must still fit in ten bits.
    if (QelRasterParallaxSample(&junk, row, view_x, &s)) {
      EXPECT_LE(s, 0x3FF);
    }
    (void)QelRasterParallaxBandShift(&junk, row, view_x);
    if (QelRasterParallaxBandRows(&junk, row, &first, &end)) {
      EXPECT_LE(first, row);
      EXPECT_GT(end, row);
    }
  }
  // The generator reaches acceptance, so the checks above ran.
  EXPECT_GT(accepted, 0);
}

}  // namespace
