// Internal header reading, scoring and the choice among candidate positions.
#include <gtest/gtest.h>

#include <string>

#include "cart_test_images.h"
#include "snes/cart/cart_header.h"

using carttest::HeaderSpec;
using carttest::image_with_header;

// Builds synthetic dumps with a header at a chosen offset and checks what is decoded, how the
// block is scored and which of four candidate positions wins. Each case fills a HeaderSpec, lets
// image_with_header write it and hands the bytes to readHeader, which fills a CartHeader with the
// fields and their score. cart_pick_header then compares scores alone, while cart_choose_header
// does the reading and the picking in one call. The expected scores are exact sums, so a changed
// weight in the scorer shows up here as a changed number.
TEST(CartHeader, ReadsVersion3Fields) {
  HeaderSpec s;
  s.name = "HELLO\x01WORLD";
  s.map_byte = 0x31;
  s.cart_byte = 0x25;
  s.rom_code = 0x0C;
  s.ram_code = 0x03;
  s.region = 0x02;
  s.maker = 0x33;
  s.version = 0x04;
  s.extra_coprocessor = 0x10;
  auto img = image_with_header(0x10000, 0xFFC0, s);
  std::memcpy(&img[0xFFC0 - 0x10], "A\x7F", 2);
  std::memcpy(&img[0xFFC0 - 0x0E], "WXYZ", 4);
  // These bytes lie before the block, where a version 3 header keeps its extension. Size codes are
  // exponents of 1024 here too: flash code 1 gives 2048 and extra RAM code 5 gives 32768.
  img[0xFFC0 - 4] = 1;
  img[0xFFC0 - 3] = 5;
  img[0xFFC0 - 2] = 7;

  CartHeader h;
  readHeader(img.data(), img.size(), 0xFFC0, &h);
  EXPECT_EQ(h.header_version, 3);
  EXPECT_STREQ(h.name, "HELLO.WORLD          ");
  EXPECT_EQ(h.speed, 3);
  EXPECT_EQ(h.map, 1);
  EXPECT_EQ(h.coprocessor, 2);
  EXPECT_EQ(h.chips, 5);
  EXPECT_EQ(h.rom_size, 4u << 20);
  EXPECT_EQ(h.ram_size, 8192u);
  EXPECT_EQ(h.region, 2);
  EXPECT_TRUE(h.pal);
  EXPECT_EQ(h.maker, 0x33);
  EXPECT_EQ(h.version, 4);
  EXPECT_EQ(h.checksum, 0x1234);
  EXPECT_EQ(h.checksum_complement, 0x1234 ^ 0xFFFF);
  EXPECT_STREQ(h.maker_code, "A.");
  EXPECT_STREQ(h.game_code, "WXYZ");
  EXPECT_EQ(h.flash_size, 2048u);
  EXPECT_EQ(h.extra_ram_size, 32768u);
  EXPECT_EQ(h.special_version, 7);
  EXPECT_EQ(h.extra_coprocessor, 0x10);
  EXPECT_EQ(h.base_type, 2);
}

TEST(CartHeader, VersionsAndOptionalFields) {
  HeaderSpec s;
  s.extra_coprocessor = 0x42;
  auto img = image_with_header(0x10000, 0x7FC0, s);
  // The same image is read twice with one byte changed. At first the $42 before the header must be
  // ignored and read as 0; the second pass into the same record must pick it up.
  CartHeader h;
  readHeader(img.data(), img.size(), 0x7FC0, &h);
  EXPECT_EQ(h.header_version, 1);  // name padded with blanks: byte $14 is not 0
  EXPECT_EQ(h.extra_coprocessor, 0);
  EXPECT_EQ(h.base_type, 1);

  img[0x7FC0 + 0x14] = 0;
  // A zero at $14 makes the header version 2. The maker byte is still $01, not $33, so the version
  // 3 fields stay empty or zero.
  readHeader(img.data(), img.size(), 0x7FC0, &h);
  EXPECT_EQ(h.header_version, 2);
  EXPECT_EQ(h.extra_coprocessor, 0x42);
  EXPECT_STREQ(h.maker_code, "");
  EXPECT_EQ(h.extra_ram_size, 0u);
}

TEST(CartHeader, SizeCodesWrapAt32Bits) {
  // The expected size is 1024 shifted left by the low five bits of the code, kept to 32 bits. Code
  // 21 gives 1 << 31, code 22 shifts the bit out and gives 0, and code 32 counts as 0 and gives
  // 1024 again.
  struct Row {
    uint8_t code;
    uint32_t bytes;
  } rows[] = {{0, 1024}, {3, 8192}, {21, 1u << 31}, {22, 0}, {31, 0}, {32, 1024}, {33, 2048}, {0xFF, 0}};
  for (const Row &r : rows) {
    SCOPED_TRACE(int(r.code));
    HeaderSpec s;
    s.ram_code = r.code;
    s.rom_code = r.code;
    auto img = image_with_header(0x8000, 0x7FC0, s);
    CartHeader h;
    readHeader(img.data(), img.size(), 0x7FC0, &h);
    EXPECT_EQ(h.ram_size, r.bytes);
    EXPECT_EQ(h.rom_size, r.bytes);
  }
}

TEST(CartHeader, PalRegions) {
  // The rows sit on the edges of the PAL ranges: 2 to 12 is one range, and $11 stands alone
  // between two codes that are not PAL.
  struct Row {
    uint8_t region;
    bool pal;
  } rows[] = {{0, false}, {1, false}, {2, true}, {12, true}, {13, false}, {0x10, false}, {0x11, true}, {0x12, false}};
  for (const Row &r : rows) {
    HeaderSpec s;
    s.region = r.region;
    auto img = image_with_header(0x8000, 0x7FC0, s);
    CartHeader h;
    readHeader(img.data(), img.size(), 0x7FC0, &h);
    EXPECT_EQ(h.pal, r.pal) << int(r.region);
  }
}

// Every test of the score, one field at a time away from a header that
// passes all of them (5 x 5 + 8 + 8 + 6 for SEI = 47).
TEST(CartHeader, ScoreTable) {
  // A row's distance from 47 is the cost of its change. Map 4 gives 40, so a failed map test takes
  // -2 in place of +5; speed 1 gives 38, so a failed speed takes -4. A bad checksum swaps +8 for
  // -6, a reset vector below $8000 swaps +8 for -20.
  struct Row {
    const char *what;
    void (*change)(HeaderSpec &);
    int score;
  } rows[] = {
      {"all pass", [](HeaderSpec &) {}, 47},
      {"map 3", [](HeaderSpec &s) { s.map_byte = 0x23; }, 47},
      {"map 4", [](HeaderSpec &s) { s.map_byte = 0x24; }, 40},
      {"map 5", [](HeaderSpec &s) { s.map_byte = 0x25; }, 47},
      {"map 6", [](HeaderSpec &s) { s.map_byte = 0x26; }, 40},
      {"speed 3", [](HeaderSpec &s) { s.map_byte = 0x30; }, 47},
      {"speed 1", [](HeaderSpec &s) { s.map_byte = 0x10; }, 38},
      {"speed 4", [](HeaderSpec &s) { s.map_byte = 0x40; }, 38},
      {"coprocessor 5", [](HeaderSpec &s) { s.cart_byte = 0x50; }, 47},
      {"coprocessor 6", [](HeaderSpec &s) { s.cart_byte = 0x60; }, 40},
      {"coprocessor 13", [](HeaderSpec &s) { s.cart_byte = 0xD0; }, 40},
      {"coprocessor 14", [](HeaderSpec &s) { s.cart_byte = 0xE0; }, 47},
      {"chips 6", [](HeaderSpec &s) { s.cart_byte = 0x06; }, 47},
      {"chips 7", [](HeaderSpec &s) { s.cart_byte = 0x07; }, 40},
      {"chips 9", [](HeaderSpec &s) { s.cart_byte = 0x09; }, 47},
      {"chips 10", [](HeaderSpec &s) { s.cart_byte = 0x0A; }, 47},
      {"chips 11", [](HeaderSpec &s) { s.cart_byte = 0x0B; }, 40},
      {"region $14", [](HeaderSpec &s) { s.region = 0x14; }, 47},
      {"region $15", [](HeaderSpec &s) { s.region = 0x15; }, 40},
      {"bad checksum", [](HeaderSpec &s) { s.good_checksum = false; }, 33},
      {"reset below $8000", [](HeaderSpec &s) { s.reset = 0x7FFF; }, 19},
      {"CLC", [](HeaderSpec &s) { s.first_opcode = 0x18; }, 47},
      {"JMP", [](HeaderSpec &s) { s.first_opcode = 0x4C; }, 44},
      {"JML", [](HeaderSpec &s) { s.first_opcode = 0x5C; }, 44},
      {"STZ", [](HeaderSpec &s) { s.first_opcode = 0x9C; }, 44},
      {"BRK", [](HeaderSpec &s) { s.first_opcode = 0x00; }, 35},
      {"$FF", [](HeaderSpec &s) { s.first_opcode = 0xFF; }, 35},
      {"STP", [](HeaderSpec &s) { s.first_opcode = 0xDB; }, 35},
      {"NOP", [](HeaderSpec &s) { s.first_opcode = 0xEA; }, 41},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    // A fresh spec for each row keeps the changes from adding up.
    HeaderSpec s;
    r.change(s);
    auto img = image_with_header(0x10000, 0x7FC0, s);
    CartHeader h;
    readHeader(img.data(), img.size(), 0x7FC0, &h);
    EXPECT_EQ(h.score, r.score);
  }
}

TEST(CartHeader, ScoresAllZeroBlock) {
  // map 0 +5, speed 0 -4, coprocessor +5, chips +5, region +5, checksum -6,
  // reset 0 -20, first opcode BRK -6.
  std::vector<uint8_t> img(0x8000, 0);
  CartHeader h;
  readHeader(img.data(), img.size(), 0x7FC0, &h);
  EXPECT_EQ(h.score, -16);
}

// The image holds the opcode in its last byte, but the length handed over is one byte shorter. The
// missing opcode costs 14 and then another 6, the amount BRK costs in the table, for a total of
// 21.
TEST(CartHeader, OpcodeOutsideTheDumpCountsTwice) {
  HeaderSpec s;
  s.reset = 0xFFFF;  // first opcode at $7FC0 - $7FC0 + $7FFF
  auto img = image_with_header(0x8000, 0x7FC0, s);
  CartHeader h;
  readHeader(img.data(), 0x7FFF, 0x7FC0, &h);
  EXPECT_EQ(h.score, 25 + 8 + 8 - 14 - 6);
}

TEST(CartHeader, PickFollowsTiesAndTheFloorOfTheFirst) {
  struct Row {
    int16_t s[4];
    int winner;
  } rows[] = {
      {{-10, 0, 0, -50}, 0},  // the first counts as 0 and wins ties
      {{-10, 1, -50, -50}, 1},
      {{-50, -50, -50, -50}, 0},
      {{5, 5, 6, 6}, 2},
      {{5, 7, 6, 8}, 3},
      {{5, 7, 7, 7}, 1},
      {{20, -3, 19, 21}, 3},
      {{20, 19, 18, 20}, 0},
  };
  for (const Row &r : rows) {
    CartHeader h[4];
    // Nothing but the score is set, so the choice may not depend on another field.
    for (int i = 0; i < 4; i++) h[i].score = r.s[i];
    EXPECT_EQ(cart_pick_header(h), r.winner) << r.s[0] << " " << r.s[1] << " " << r.s[2] << " " << r.s[3];
  }
}

TEST(CartHeader, ChooseReadsOnlyWhatTheLengthHolds) {
  struct Row {
    const char *what;
    size_t size;
    uint32_t at;
    int winner;
  } rows[] = {
      {"LoROM", 0x10000, 0x7FC0, 0},
      {"LoROM behind a copier header", 0x10200, 0x81C0, 1},
      {"HiROM", 0x10000, 0xFFC0, 2},
      {"HiROM behind a copier header", 0x10200, 0x101C0, 3},
      {"HiROM header cut off by a short dump", 0xFFFF, 0xFFC0, 0},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    // The image starts at full length so that the header can be written anywhere, then is cut. For
    // the last row this removes just the final byte of the block at $FFC0, which is enough to rule
    // that position out.
    std::vector<uint8_t> img(0x10200, 0);
    carttest::put_header(img, r.at, HeaderSpec{});
    img.resize(r.size);
    CartHeader h[4];
    EXPECT_EQ(cart_choose_header(img.data(), img.size(), h), r.winner);
    // A position counts when its whole $40 byte block fits: $FFC0 needs $10000 bytes and $101C0
    // needs $10200. Otherwise its score must stay at the unscored mark.
    if (r.size < 0x10000) {
      EXPECT_EQ(h[2].score, kCartHeaderUnscored);
    }
    if (r.size < 0x10200) {
      EXPECT_EQ(h[3].score, kCartHeaderUnscored);
    }
  }
}
