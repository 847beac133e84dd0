// The flag sheet: loading with its size checks (made before any decoding),
// the cell look-up by letters, and the box-filtered cell rendering. The
// sheet is process state, so the tests that load one keep a sheet loaded.
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/emoji/emoji_internal.h"
#include "launcher/zazuro_emoji.h"
#include "support/test_support.h"

namespace {

struct Rgba {
  uint8_t r, g, b, a;
};

// A w x h sheet, transparent but for the cell of `first`/`second`, whose
// even rows are opaque red and odd rows fully transparent green.
std::vector<uint8_t> sheet_pixels(int w, int h, char first, char second) {
  std::vector<uint8_t> px(size_t(w) * h * 4, 0);
  const int cw = w / 26, ch = h / 26, r = first - 'A', c = second - 'A';
  for (int y = 0; y < ch; y++)
    for (int x = 0; x < cw; x++) {
      uint8_t *p = &px[(size_t(r * ch + y) * w + c * cw + x) * 4];
      const Rgba v = y % 2 == 0 ? Rgba{255, 0, 0, 255} : Rgba{0, 255, 0, 0};
      std::memcpy(p, &v, 4);
    }
  return px;
}

std::string write_png(const std::string &dir, const char *name, int w, int h, const std::vector<uint8_t> &px) {
  const std::string path = dir + "/" + name;
  EXPECT_NE(stbi_write_png(path.c_str(), w, h, 4, px.data(), w * 4), 0);
  return path;
}

void put_be32(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// A PNG signature and an IHDR claiming w x h, followed by garbage: only a
// check of the header can tell its size; decoding it fails.
std::vector<uint8_t> claimed_png(uint32_t w, uint32_t h) {
  std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  b.resize(16 + 8);
  put_be32(&b[16], w);
  put_be32(&b[20], h);
  const uint8_t rest[] = {8, 6, 0, 0, 0, 0xDE, 0xAD, 0xBE, 0xEF, 'j', 'u', 'n', 'k'};
  b.insert(b.end(), rest, rest + sizeof rest);
  return b;
}

class EmojiFlags : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = testsupport::make_temp_dir();
    sheet_ = write_png(dir_, "flags.png", 2600, 1300, sheet_pixels(2600, 1300, 'D', 'E'));
  }
  void SetUp() override { ASSERT_EQ(zazuro_emoji_flags_load(sheet_.c_str()), 1) << emoji_flags_last_error(); }
  static std::string dir_, sheet_;
};
std::string EmojiFlags::dir_, EmojiFlags::sheet_;

TEST_F(EmojiFlags, CellsComeFromTheSheet) {
  EXPECT_EQ(zazuro_emoji_flags_available(), 1);
  EXPECT_EQ(zazuro_emoji_flags_has('D', 'E'), 1);
  EXPECT_EQ(zazuro_emoji_flags_has('d', 'e'), 1);
  EXPECT_EQ(zazuro_emoji_flags_has('E', 'D'), 0);  // rows are first letters
  EXPECT_EQ(zazuro_emoji_flags_has('A', 'A'), 0);
  EXPECT_EQ(zazuro_emoji_flags_has('1', 'E'), 0);
  EXPECT_EQ(zazuro_emoji_flags_has('D', '['), 0);
}

TEST_F(EmojiFlags, RenderScalesTheCellWithAlphaWeights) {
  // Cells are 100 x 50, so 24 px high is 48 wide.
  ZazuroEmojiImage img{};
  ASSERT_EQ(zazuro_emoji_flags_render('d', 'E', 24, &img), 1);
  ASSERT_EQ(img.width, 48);
  ASSERT_EQ(img.height, 24);
  // Every box holds opaque red and transparent green rows: the colour
  // follows the ink alone, the alpha the share of it. Row 0 covers source
  // rows 0 and 1, one of each.
  for (int i = 0; i < img.width * img.height; i++) {
    const uint8_t *p = img.pixels + size_t(i) * 4;
    ASSERT_EQ(p[0], 255) << i;
    ASSERT_EQ(p[1], 0) << i;
    ASSERT_EQ(p[2], 0) << i;
    ASSERT_GT(p[3], 0) << i;
    ASSERT_LT(p[3], 255) << i;
  }
  EXPECT_EQ(img.pixels[3], 128);
  zazuro_emoji_free(&img);
  EXPECT_EQ(img.pixels, nullptr);
  EXPECT_EQ(img.width, 0);
}

TEST_F(EmojiFlags, RenderRefusals) {
  ZazuroEmojiImage img{7, 7, nullptr};
  EXPECT_EQ(zazuro_emoji_flags_render('A', 'A', 24, &img), 0);  // empty cell
  EXPECT_EQ(img.width, 0);
  EXPECT_EQ(zazuro_emoji_flags_render('D', 'E', 0, &img), 0);
  EXPECT_EQ(zazuro_emoji_flags_render('D', 'E', -5, &img), 0);
  EXPECT_EQ(zazuro_emoji_flags_render('D', '!', 24, &img), 0);
  EXPECT_EQ(zazuro_emoji_flags_render('D', 'E', 24, nullptr), 0);
  zazuro_emoji_free(nullptr);
}

TEST_F(EmojiFlags, TheRendererTakesFlagsFromTheSheet) {
  ZazuroEmojiImage img{};
  ASSERT_EQ(zazuro_emoji_render("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 8, 24, &img), 1);  // D, E
  EXPECT_EQ(img.width, 48);
  EXPECT_EQ(img.height, 24);
  EXPECT_EQ(img.pixels[0], 255);
  zazuro_emoji_free(&img);
  EXPECT_EQ(zazuro_emoji_render(nullptr, 8, 24, &img), 0);
  EXPECT_EQ(zazuro_emoji_render("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 0, 24, &img), 0);
  EXPECT_EQ(zazuro_emoji_render("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 8, 0, &img), 0);
}

TEST_F(EmojiFlags, BadSheetsAreRefusedAndTheOldOneStays) {
  struct Bad {
    const char *name;
    std::vector<uint8_t> bytes;
    const char *why;
  };
  auto png_of = [&](int w, int h) {
    const std::string p = write_png(dir_, "bad.png", w, h, std::vector<uint8_t>(size_t(w) * h * 4, 0xFF));
    return testsupport::read_file(p);
  };
  std::vector<uint8_t> bmp;
  stbi_write_bmp_to_func([](void *ctx, void *data, int n) {
    auto *v = static_cast<std::vector<uint8_t> *>(ctx);
    v->insert(v->end(), static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + n);
  }, &bmp, 26, 26, 4, std::vector<uint8_t>(26 * 26 * 4, 0xFF).data());
  const Bad bad[] = {
      {"width not a multiple", png_of(27, 26), "sides are not multiples of 26"},
      {"height not a multiple", png_of(52, 51), "sides are not multiples of 26"},
      {"under one cell", png_of(13, 13), "sides are not multiples of 26"},
      {"a BMP", bmp, "not a PNG file"},
      {"a side over 1,024 cells", claimed_png(26 * 1025, 26), "sheet too large"},
      // 2,912 x 2,912 is 8,479,744 pixels; 2,886 x 2,886 (8,328,996) passes
      // the check and then fails as the garbage it is.
      {"too many pixels", claimed_png(2912, 2912), "sheet too large"},
      {"largest square, garbage data", claimed_png(2886, 2886), "PNG decode failed"},
      {"cut short", [&] {
         std::vector<uint8_t> b = png_of(52, 52);
         b.resize(b.size() / 2);
         return b;
       }(), "PNG decode failed"},
      {"a huge claim", claimed_png(0x7FFFFFF0u / 26 * 26, 0x7FFFFFF0u / 26 * 26), "sheet too large"},
  };
  for (const Bad &b : bad) {
    const std::string path = dir_ + "/candidate.png";
    ASSERT_TRUE(testsupport::write_file(path, b.bytes));
    EXPECT_EQ(zazuro_emoji_flags_load(path.c_str()), 0) << b.name;
    EXPECT_STREQ(emoji_flags_last_error(), b.why) << b.name;
    EXPECT_EQ(zazuro_emoji_flags_has('D', 'E'), 1) << b.name;
  }
  EXPECT_EQ(zazuro_emoji_flags_load(nullptr), 0);
  EXPECT_EQ(zazuro_emoji_flags_load(""), 0);
  EXPECT_EQ(zazuro_emoji_flags_load((dir_ + "/missing.png").c_str()), 0);
  EXPECT_EQ(zazuro_emoji_flags_has('D', 'E'), 1);
}

TEST_F(EmojiFlags, ANewSheetReplacesTheOld) {
  const std::string other = write_png(dir_, "other.png", 52, 52, sheet_pixels(52, 52, 'U', 'S'));
  ASSERT_EQ(zazuro_emoji_flags_load(other.c_str()), 1);
  EXPECT_EQ(zazuro_emoji_flags_has('U', 'S'), 1);
  EXPECT_EQ(zazuro_emoji_flags_has('D', 'E'), 0);
  ZazuroEmojiImage img{};
  ASSERT_EQ(zazuro_emoji_flags_render('U', 'S', 8, &img), 1);  // 2 x 2 cells scaled up
  EXPECT_EQ(img.width, 8);
  // Scaling up, output rows 0-3 read source row 0 (opaque red) and rows
  // 4-7 source row 1, whose ink-free pixels come out transparent black.
  const uint8_t red[4] = {255, 0, 0, 255}, clear[4] = {0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(img.pixels + size_t(3 * img.width) * 4, red, 4), 0);
  EXPECT_EQ(std::memcmp(img.pixels + size_t(4 * img.width) * 4, clear, 4), 0);
  zazuro_emoji_free(&img);
}

TEST(EmojiFlagsCode, OnlyOneIndicatorPair) {
  struct Case {
    const char *name;
    std::string text;
    int result;
    char first, second;
  };
  const Case cases[] = {
      {"pair", "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 1, 'D', 'E'},
      {"A and Z", "\xF0\x9F\x87\xA6\xF0\x9F\x87\xBF", 1, 'A', 'Z'},
      {"nine bytes", "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAAx", 0, 0, 0},
      {"space between", "\xF0\x9F\x87\xA9 \xF0\x9F\x87\xAA", 0, 0, 0},
      {"one indicator", "\xF0\x9F\x87\xA9", 0, 0, 0},
      {"below the range", "\xF0\x9F\x87\xA5\xF0\x9F\x87\xAA", 0, 0, 0},
      {"above the range", "\xF0\x9F\x87\xA9\xF0\x9F\x87\xC0", 0, 0, 0},
      {"another emoji", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 0, 0, 0},
  };
  for (const Case &c : cases) {
    char a = 0, b = 0;
    EXPECT_EQ(zazuro_emoji_flags_code(c.text.data(), c.text.size(), &a, &b), c.result) << c.name;
    EXPECT_EQ(a, c.first) << c.name;
    EXPECT_EQ(b, c.second) << c.name;
  }
  char a = 0;
  EXPECT_EQ(zazuro_emoji_flags_code(cases[0].text.data(), 8, &a, nullptr), 1);
  EXPECT_EQ(a, 'D');
  EXPECT_EQ(zazuro_emoji_flags_code(nullptr, 8, &a, nullptr), 0);
}

}  // namespace
