// Backdrops: flat rows of the far map layer, raster-anchored far layers, the
// finite rooms' backdrop colours and the angel entrance's storage tail.
#include <gtest/gtest.h>

#include <functional>

#include "game/world/world_rooms.h"
#include "game/world/world_state.h"
#include "world_rooms_fixture.h"

namespace {

// The far layer (layer 1: BG2 while the layer word's bit 7 is clear) over
// a byte map at $4000 and metatiles at $5000, its characters at VRAM word
// $2000 (BG12NBA high nibble 2). Metatile 0 shows character 1 in palette 2
// in all four quarters; character 1 is colour 3 throughout, character 2
// empty. Palette 2 colour 3 is $1234, palette 3 colour 3 $0042.
class FlatRows : public WorldLayout {
 protected:
  void SetUp() override {
    WorldLayout::SetUp();
    build();
  }
  // Each row of the test below calls this again, so it starts with clear() and then writes the
  // whole stock layer. Nothing here fills the byte map at $4000: metatile 0 across the layer
  // depends on clear() leaving zeros there.
  static void build() {
    clear();
    put(0x06EE, 0x0005);
    put(0x06A0, 0x4000);
    put(0x06B0, 0x5000);
    put(0x0694, 512);
    put(0x0698, 256);
    // The high nibble counts in steps of $1000 words, so 2 gives $2000. The low nibble stays 0, so
    // code that picked the wrong nibble would look for the characters at word 0.
    w()->render_ppu.r.bg12nba = 0x20;
    // $0801 holds character 1 in its low ten bits and palette 2 in bits 10 to 12 ($0801 >> 10 is
    // 2).
    for (int q = 0; q < 4; q++) quarter(0, q, 0x0801);
    for (int row = 0; row < 8; row++) char_row(1, row, 3);
    epoch()->cgram[2 * 16 + 3] = 0x1234;
    epoch()->cgram[3 * 16 + 3] = 0x0042;
  }
  // Quarter q (top-left, top-right, bottom-left, bottom-right) of metatile m.
  static void quarter(int m, int q, uint16_t entry) { put(0x5000 + 8 * m + 2 * q, entry); }
  // Every pixel of one row of character c at colour index `index`.
  static void char_row(int c, int row, unsigned index) {
    const uint32_t at = 0x2000 + 16 * c;
    // A character takes 16 words, planes 0 and 1 in the first eight and planes 2 and 3 in the
    // rest. A set bit of the index fills one byte: index 3 gives $FFFF here and 0 in p23, index 5
    // gives $00FF in both.
    const uint16_t p01 = uint16_t(((index & 1) ? 0x00FF : 0) | ((index & 2) ? 0xFF00 : 0));
    const uint16_t p23 = uint16_t(((index & 4) ? 0x00FF : 0) | ((index & 8) ? 0xFF00 : 0));
    epoch()->vram[at + row] = p01;
    epoch()->vram[at + 8 + row] = p23;
  }
  // The metatile byte under map pixel (x, y) of the first row of screens.
  static void metatile_at(uint32_t x, uint32_t y, uint8_t m) {
    // One byte covers 16 x 16 pixels and one screen takes 256 bytes. The high digit of y and the
    // column within the screen form the low byte, and x without its low eight bits steps over
    // whole screens: (256, 255) lands at $4000 + $F0 + $100 = $41F0. A y of 256 or more wraps into
    // the same screen.
    wram()[0x4000 + ((y & 0xF0) | ((x >> 4) & 0xF)) + (x & ~0xFFu)] = m;
  }
};

// Asks about the first and the last pixel row of the layer separately, so a tweak that reaches
// just one edge tells the two functions apart. The width rows show different needs: 256 is enough
// for the head, while the tail is refused at 511 and accepted at 512.
TEST_F(FlatRows, HeadAndTailOfTheFarLayer) {
  struct Row {
    const char *name;
    std::function<void()> tweak;
    bool head, tail;
  };
  const Row rows[] = {
      {"stock", [] {}, true, true},
      // $0699 is only the high byte of the height word $0698.
      {"height word with a zero high byte", [] { WorldLayout::put(0x0698, 0x0001); }, true, true},
      {"height word with a zero low byte", [] { WorldLayout::put(0x0698, 0x0100); }, true, true},
      {"no height", [] { WorldLayout::put(0x0698, 0); }, false, false},
      {"width 256", [] { WorldLayout::put(0x0694, 256); }, true, false},
      {"width 511", [] { WorldLayout::put(0x0694, 511); }, true, false},
      {"width 255", [] { WorldLayout::put(0x0694, 255); }, false, false},
      {"no width", [] { WorldLayout::put(0x0694, 0); }, false, false},
      {"first pixel transparent", [] { FlatRows::char_row(1, 0, 0), FlatRows::char_row(1, 7, 0); }, false, false},
      {"second screen, other palette",
       [] {
         // $0C01 is the same character 1 in palette 3, so the colour index stays 3 while the
         // colour changes from $1234 to $0042.
         for (int q = 0; q < 4; q++) FlatRows::quarter(1, q, 0x0C01);
         // These are the bytes at $4100 and $41F0, the top and bottom metatile rows of the second
         // screen, so one tweak breaks head and tail together.
         FlatRows::metatile_at(256, 0, 1), FlatRows::metatile_at(256, 255, 1);
       },
       false, false},
      {"second screen, other palette with the same colour",
       [] {
         for (int q = 0; q < 4; q++) FlatRows::quarter(1, q, 0x0C01);
         FlatRows::metatile_at(256, 0, 1), FlatRows::metatile_at(256, 255, 1);
         // With equal colours in both palettes the rows count as flat again: what is compared is
         // the CGRAM colour, not the palette number.
         WorldLayout::epoch()->cgram[3 * 16 + 3] = 0x1234;
       },
       true, true},
      {"past the head's width", [] { WorldLayout::put(0x0694, 256), FlatRows::metatile_at(256, 0, 1); }, true,
       false},
      {"top quarters empty", [] { FlatRows::quarter(0, 0, 0x0802), FlatRows::quarter(0, 1, 0x0802); }, false, true},
      {"bottom quarters empty", [] { FlatRows::quarter(0, 2, 0x0802), FlatRows::quarter(0, 3, 0x0802); }, true,
       false},
      {"one column off in the last pixel row",
       // Column 3 of the row turns colour 2.
       [] { WorldLayout::epoch()->vram[0x2000 + 16 + 7] = 0xFFEF, WorldLayout::epoch()->cgram[2 * 16 + 2] = 1; },
       true, false},
      {"vertical flip on the first quarter only",
       [] {
         FlatRows::char_row(1, 7, 5);
         WorldLayout::epoch()->cgram[2 * 16 + 5] = 0x7FFF;
         FlatRows::quarter(0, 0, 0x8801);
       },
       false, true},
      {"vertical flip on every quarter",
       [] {
         FlatRows::char_row(1, 7, 5);
         WorldLayout::epoch()->cgram[2 * 16 + 5] = 0x7FFF;
         // With the flip in all four quarters the top row is colour 5 throughout and the bottom
         // row colour 3 throughout. Both are flat although their colours differ, since head and
         // tail are judged apart.
         for (int q = 0; q < 4; q++) FlatRows::quarter(0, q, 0x8801);
       },
       true, true},
      {"characters at the low nibble with bit 7", [] { WorldLayout::put(0x06EE, 0x85); }, false, false},
      {"low nibble with bit 7 names them",
       [] { WorldLayout::put(0x06EE, 0x85), WorldLayout::w()->render_ppu.r.bg12nba = 0x02; }, true, true},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    // Undoes the tweak of the row before; without it the changes would add up from row to row.
    build();
    r.tweak();
    EXPECT_EQ(BackdropFlatHead(epoch()), r.head);
    EXPECT_EQ(HorizonFlatTail(epoch()), r.tail);
  }
}

using Backdrops = WorldLayout;

// Scene 67 passes with 1536 x 1024 over 1024 x 768 and 85 with two 512 x 512 layers, both at zero
// ratios. 76, 77, 79, 81 and 83 pass with a 512 x 512 layer 1 and both ratios at $0401. The
// refused rows change one size or ratio, or give a neighbouring scene values that pass elsewhere.
TEST_F(Backdrops, RasterAnchoredScenes) {
  struct Row {
    uint16_t scene, w0, h0, w1, h1, ratio_x, ratio_y;
    bool anchored;
  };
  const Row rows[] = {
      {67, 1536, 1024, 1024, 768, 0, 0, true},        {67, 1536, 1024, 1024, 512, 0, 0, false},
      {67, 1280, 1024, 1024, 768, 0, 0, false},       {67, 1536, 768, 1024, 768, 0, 0, false},
      {67, 1536, 1024, 768, 768, 0, 0, false},        {76, 0, 0, 512, 512, 0x0401, 0x0401, true},
      {77, 768, 256, 512, 512, 0x0401, 0x0401, true}, {79, 0, 0, 512, 512, 0x0401, 0x0401, true},
      {81, 0, 0, 512, 512, 0x0401, 0x0401, true},     {83, 0, 0, 512, 512, 0x0401, 0x0401, true},
      {76, 0, 0, 512, 256, 0x0401, 0x0401, false},    {77, 0, 0, 256, 512, 0x0401, 0x0401, false},
      {79, 0, 0, 512, 512, 0x0402, 0x0401, false},    {81, 0, 0, 512, 512, 0x0401, 0x0101, false},
      {78, 0, 0, 512, 512, 0x0401, 0x0401, false},    {80, 0, 0, 512, 512, 0x0401, 0x0401, false},
      {82, 0, 0, 512, 512, 0x0401, 0x0401, false},    {84, 0, 0, 512, 512, 0x0401, 0x0401, false},
      {85, 512, 512, 512, 512, 0, 0, true},           {85, 512, 256, 512, 512, 0, 0, false},
      {85, 768, 512, 512, 512, 0, 0, false},          {85, 512, 512, 512, 1024, 0, 0, false},
      {86, 512, 512, 512, 512, 0x0401, 0x0401, false}, {66, 1536, 1024, 1024, 768, 0, 0, false},
  };
  for (const Row &r : rows) {
    maps(r.w0, r.h0, r.w1, r.h1);
    const uint16_t ratios[2] = {r.ratio_x, r.ratio_y};
    EXPECT_EQ(RasterAnchoredBackdrop(r.scene, wram(), ratios), r.anchored)
        << "scene " << r.scene << " " << r.w0 << "x" << r.h0 << " " << r.w1 << "x" << r.h1;
  }
}

// A finite room's stock layout on every line: scene 71 (a 256 x 768 room)
// or 116 (768 x 256 with its window), backdrop colour $0842 or $1062.
void finite_room(uint16_t scene, uint8_t brightness) {
  WorldLayout::clear();
  WorldLayout::put(0x0644, scene);
  WorldLayout::put(0x06EE, 5);
  // A scene other than 71 gets the layout of 116. The case for scene 72 therefore builds 71 and
  // patches the scene word afterwards.
  if (scene == 71) {
    WorldLayout::maps(256, 768, 256, 256);
    WorldLayout::epoch()->cgram[0] = 0x0842;
  } else {
    WorldLayout::maps(768, 256, 768, 1024);
    WorldLayout::window(0, 0, 256, 256);
    // $1062 is 2 + 3 x 32 + 4 x 1024. Its three different channels would reveal a swapped colour
    // order, which $0842 could not.
    WorldLayout::epoch()->cgram[0] = 0x1062;
  }
  WorldLayout::every_line([brightness](PpuRegisterBlock &r) {
    r.inidisp = brightness;
    r.bgmode = 0x09;
    r.mosaic = 0;
    r.bg1sc = 0x11;
    r.bg2sc = 0x19;
    r.coldata = 0;
    r.tm = 0x15;
    r.ts = 0;
    r.cgwsel = 0x80;
    // $A1 goes with the $80 in CGWSEL as one pair. The cases below show a second pair, $21 with 0,
    // that 116 accepts and 71 refuses, and that mixing the pairs is refused.
    r.cgadsub = 0xA1;
  });
}

// Blue 4 at brightness 15 gives 2 x 4 x 15 + 15 = 135; 135 / 30 = 4 and 135 / 120 = 1, so 4 x 8 |
// 1 = $21. Green 3 at brightness 8 gives 63; 63 / 30 = 2 and 63 / 120 = 0, so $10.
TEST_F(Backdrops, FiniteRoomColourAtTheLinesBrightness) {
  // The picture unit's channel for 5-bit c at brightness b is
  // ((2cb + 15) / 30) * 8 | (2cb + 15) / 120: $0842 is 2, 2, 2 and $1062
  // is red 2, green 3, blue 4.
  struct Row {
    uint16_t scene;
    uint8_t inidisp;
    uint32_t xrgb;
  };
  const Row rows[] = {
      {71, 0x0F, 0x101010}, {71, 0x08, 0x080808}, {71, 0x00, 0x000000},
      {116, 0x0F, 0x101821}, {116, 0x08, 0x081010}, {116, 0x00, 0x000000},
  };
  for (const Row &r : rows) {
    finite_room(r.scene, r.inidisp);
    EXPECT_EQ(FiniteRoomBackdrop(epoch(), r.scene, 100), r.xrgb) << r.scene << " at " << int(r.inidisp);
  }
}

TEST_F(Backdrops, FiniteRoomNeedsEveryStockField) {
  struct Row {
    const char *name;
    uint16_t scene;
    int line;
    std::function<void(PpuRegisterBlock &)> regs;
    std::function<void()> ram;
    bool shown;
  };
  auto keep = [](PpuRegisterBlock &) {};
  auto same = [] {};
  // Returns a write to run later. Calling WorldLayout::put directly in the table would write while
  // the table is being built, before finite_room() sets up the room.
  auto put = [](uint32_t a, uint16_t v) { return [a, v] { WorldLayout::put(a, v); }; };
  const Row rows[] = {
      {"71 stock", 71, 0, keep, same, true},
      {"71 on line 224", 71, 224, keep, same, true},
      {"71 past the last line", 71, 225, keep, same, false},
      {"71 asked as 116", 116, 0, keep, same, false},
      {"scene 72", 72, 0, keep, put(0x0644, 72), false},
      {"layer word", 71, 0, keep, put(0x06EE, 0x85), false},
      {"BGMODE", 71, 0, [](PpuRegisterBlock &r) { r.bgmode = 0x01; }, same, false},
      {"MOSAIC", 71, 0, [](PpuRegisterBlock &r) { r.mosaic = 0x10; }, same, false},
      {"BG1SC", 71, 0, [](PpuRegisterBlock &r) { r.bg1sc = 0x19; }, same, false},
      {"BG2SC", 71, 0, [](PpuRegisterBlock &r) { r.bg2sc = 0x11; }, same, false},
      {"COLDATA", 71, 0, [](PpuRegisterBlock &r) { r.coldata = 0x0001; }, same, false},
      {"forced blank", 71, 0, [](PpuRegisterBlock &r) { r.inidisp = 0x8F; }, same, false},
      {"W12SEL", 71, 0, [](PpuRegisterBlock &r) { r.w12sel = 0x02; }, same, false},
      {"W34SEL", 71, 0, [](PpuRegisterBlock &r) { r.w34sel = 0x02; }, same, false},
      {"WOBJSEL", 71, 0, [](PpuRegisterBlock &r) { r.wobjsel = 0x02; }, same, false},
      {"71 TM", 71, 0, [](PpuRegisterBlock &r) { r.tm = 0x17; }, same, false},
      {"71 TM 0 late", 71, 224, [](PpuRegisterBlock &r) { r.tm = 0; }, same, false},
      {"71 TS", 71, 0, [](PpuRegisterBlock &r) { r.ts = 0x02; }, same, false},
      {"71 width 0", 71, 0, keep, put(0x0692, 512), false},
      {"71 width 1", 71, 0, keep, put(0x0694, 512), false},
      {"71 height 0", 71, 0, keep, put(0x0696, 512), false},
      {"71 height 1", 71, 0, keep, put(0x0698, 512), false},
      {"71 colour 0", 71, 0, keep, [] { WorldLayout::epoch()->cgram[0] = 0x1062; }, false},
      {"71 CGADSUB", 71, 0, [](PpuRegisterBlock &r) { r.cgadsub = 0x21; }, same, false},
      {"71 CGWSEL", 71, 0, [](PpuRegisterBlock &r) { r.cgwsel = 0; }, same, false},
      {"71 second math pair is 116's", 71, 0, [](PpuRegisterBlock &r) { r.cgadsub = 0x21, r.cgwsel = 0; }, same,
       false},
      {"116 stock", 116, 0, keep, same, true},
      {"116 TM 0 from line 223", 116, 223, [](PpuRegisterBlock &r) { r.tm = 0; }, same, true},
      {"116 TM 0 on line 222", 116, 222, [](PpuRegisterBlock &r) { r.tm = 0; }, same, false},
      {"116 TM $17 late", 116, 224, [](PpuRegisterBlock &r) { r.tm = 0x17; }, same, false},
      {"116 TS", 116, 0, [](PpuRegisterBlock &r) { r.ts = 0x01; }, same, false},
      {"116 width 0", 116, 0, keep, put(0x0692, 1024), false},
      {"116 width 1", 116, 0, keep, put(0x0694, 512), false},
      {"116 height 0", 116, 0, keep, put(0x0696, 512), false},
      {"116 height 1", 116, 0, keep, put(0x0698, 768), false},
      {"116 window left", 116, 0, keep, put(0x06D6, 256), false},
      {"116 window top on a screen", 116, 0, keep, put(0x06D8, 0x0100), true},
      {"116 window top off a screen", 116, 0, keep, put(0x06D8, 0x0010), false},
      {"116 window right", 116, 0, keep, put(0x06DA, 512), false},
      {"116 window bottom", 116, 0, keep, put(0x06DE, 512), false},
      {"116 colour 0", 116, 0, keep, [] { WorldLayout::epoch()->cgram[0] = 0x0842; }, false},
      {"116 second math pair", 116, 0, [](PpuRegisterBlock &r) { r.cgadsub = 0x21, r.cgwsel = 0; }, same, true},
      {"116 pairs mixed", 116, 0, [](PpuRegisterBlock &r) { r.cgadsub = 0x21; }, same, false},
      {"116 pairs mixed the other way", 116, 0, [](PpuRegisterBlock &r) { r.cgwsel = 0; }, same, false},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    // The first character of the name selects the stock room, so renaming a case can change its
    // room. Names without a number in front, such as BGMODE, use 71.
    const uint16_t room = r.name[0] == '1' ? 116 : 71;
    // Full brightness keeps an accepted colour from being black, because a result of 0 counts as a
    // refusal in the check below.
    finite_room(room, 0x0F);
    r.ram();
    if (r.line >= 0 && r.line < kQelWorldLines) r.regs(w()->lines[r.line].regs);
    EXPECT_EQ(FiniteRoomBackdrop(epoch(), r.scene, r.line) != 0, r.shown);
  }
}

TEST_F(Backdrops, AngelEntranceWithItsStorageTail) {
  struct Row {
    const char *name;
    uint32_t address;
    uint16_t value;
    bool tail;
  };
  const Row rows[] = {
      {"stock, far layer 1280 x 1024", 0, 0, true},
      {"scene", 0x0644, 106, false},
      {"width 0", 0x0692, 512, false},
      {"height 0", 0x0696, 512, false},
      {"far width 1024", 0x0694, 1024, false},
      {"far height 512", 0x0698, 512, false},
      {"byte map 0", 0x069E, 0xA100, false},
      {"metatiles 0", 0x06AE, 0x2100, false},
      {"layer word", 0x06EE, 0x85, false},
      {"window left", 0x06D6, 256, false},
      {"window top", 0x06D8, 256, false},
      {"window right", 0x06DA, 512, false},
      {"window bottom", 0x06DE, 224, false},
  };
  // Runs before each row and each size, so the patched words are the sole difference from an
  // accepted layout.
  auto stock = [] {
    clear();
    put(0x0644, 105);
    maps(768, 256, 1280, 1024);
    put(0x069E, 0xA000);
    put(0x06AE, 0x2000);
    put(0x06EE, 5);
    window(0, 0, 768, 256);
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    stock();
    if (r.address) put(r.address, r.value);
    EXPECT_EQ(AngelEntranceHasStorageTail(epoch()), r.tail);
  }
  // The other far-layer sizes of the stock room.
  struct Size {
    uint16_t w1, h1;
    bool tail;
  };
  // 512 x 256, 512 x 512 and the stock 1280 x 1024 pass. 512 x 1024 and 1280 x 512 combine a width
  // and a height that pass elsewhere and still fail, so the size is checked as a pair.
  const Size sizes[] = {{512, 256, true}, {512, 512, true}, {512, 1024, false}, {1280, 512, false}, {768, 256, false}};
  for (const Size &s : sizes) {
    stock();
    put(0x0694, s.w1);
    put(0x0698, s.h1);
    EXPECT_EQ(AngelEntranceHasStorageTail(epoch()), s.tail) << s.w1 << "x" << s.h1;
  }
}

}  // namespace
