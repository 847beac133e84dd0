// The FreeType renderer over the system's colour emoji font, when the
// machine has one (fonts-noto-color-emoji); without it, nothing renders and
// the back end reports "none".
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "launcher/zazuro_emoji.h"

namespace {

bool have_font() {
  struct stat st;
  return stat("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf", &st) == 0;
}

TEST(EmojiFreeType, RendersAGrinningFace) {
  if (!have_font()) GTEST_SKIP() << "no colour emoji font installed";
  EXPECT_STREQ(zazuro_emoji_backend_name(), "freetype");
  EXPECT_STREQ(zazuro_emoji_freetype_name(), "freetype");
  EXPECT_EQ(zazuro_emoji_backend_available(), 1);
  ZazuroEmojiImage img{};
  ASSERT_EQ(zazuro_emoji_render("\xF0\x9F\x98\x80", 4, 24, &img), 1);
  EXPECT_EQ(img.height, 24);
  EXPECT_GE(img.width, 20);
  EXPECT_LE(img.width, 30);
  int opaque = 0, edge = 0;
  for (int i = 0; i < img.width * img.height; i++) {
    const uint8_t *p = img.pixels + size_t(i) * 4;
    opaque += p[3] == 255;
    // Straight alpha: the face's orange-yellow rim is as bright where it is
    // half covered as inside; premultiplied, it would darken with coverage.
    if (p[3] >= 64 && p[3] < 255) {
      edge++;
      EXPECT_GT(p[0], 200) << i;
    }
  }
  // A round face: a solid middle, a soft rim and transparent corners.
  EXPECT_GT(opaque, img.width * img.height / 3);
  EXPECT_GT(edge, 8);
  EXPECT_EQ(img.pixels[3], 0);
  const uint8_t *mid = img.pixels + (size_t(img.height / 2) * img.width + img.width / 2) * 4;
  EXPECT_GT(mid[0], 200);  // yellow, as R, G, B
  EXPECT_GT(mid[1], 120);
  EXPECT_LT(mid[2], 100);
  zazuro_emoji_free(&img);
}

TEST(EmojiFreeType, OnlySingleCodePointsRender) {
  if (!have_font()) GTEST_SKIP() << "no colour emoji font installed";
  struct Case {
    const char *name;
    const char *text;
    int result;
  };
  const Case cases[] = {
      {"with VS16", "\xE2\x98\xBA\xEF\xB8\x8F", 1},
      {"ZWJ sequence", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9", 0},
      {"skin tone", "\xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD", 0},
      {"two emoji", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 0},
      {"cut character", "\xF0\x9F\x98", 0},
      {"no glyph", "q", 0},
  };
  for (const Case &c : cases) {
    ZazuroEmojiImage img{};
    EXPECT_EQ(zazuro_emoji_render_freetype(c.text, strlen(c.text), 20, &img), c.result) << c.name;
    EXPECT_EQ(img.pixels != nullptr, c.result == 1) << c.name;
    zazuro_emoji_free(&img);
  }
  ZazuroEmojiImage img{};
  // Pictures stay within 1,024 px each way: the glyph is wider than high.
  EXPECT_EQ(zazuro_emoji_render_freetype("\xF0\x9F\x98\x80", 4, 1025, &img), 0);
  EXPECT_EQ(zazuro_emoji_render_freetype("\xF0\x9F\x98\x80", 4, 1024, &img), 0);
  ASSERT_EQ(zazuro_emoji_render_freetype("\xF0\x9F\x98\x80", 4, 960, &img), 1);
  EXPECT_EQ(img.height, 960);
  EXPECT_LE(img.width, 1024);
  zazuro_emoji_free(&img);
}

TEST(EmojiFreeType, WithoutTheFontNothingRenders) {
  if (have_font()) GTEST_SKIP() << "a colour emoji font is installed";
  EXPECT_STREQ(zazuro_emoji_backend_name(), "none");
  EXPECT_EQ(zazuro_emoji_backend_available(), 0);
  ZazuroEmojiImage img{};
  EXPECT_EQ(zazuro_emoji_render("\xF0\x9F\x98\x80", 4, 24, &img), 0);
  EXPECT_EQ(img.pixels, nullptr);
}

}  // namespace
