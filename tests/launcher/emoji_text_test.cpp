// The emoji text conversions over a stand-in renderer (so the sprite path
// runs whether or not the machine has a colour emoji font): sprites made
// once per sequence, their limits, the byte limits of both conversions, the
// input callback's cursor, and the sprites' glyphs in the font atlas.
#include "launcher/window/ui/emoji_text.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "launcher/window/ui/launcher_style.h"
#include "tests/launcher/launcher_imgui_fixture.h"

namespace {

const std::string kGrin = "\xF0\x9F\x98\x80";
const std::string kRefused = "\xF0\x9F\xA9\xB8";  // U+1FA78: the stand-in refuses it
const std::string kFamily = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
const std::string kSmile = "\xE2\x98\xBA";  // text-default: an emoji only with U+FE0F
const std::string kVs16 = "\xEF\xB8\x8F";

// The sprite code point U+E000 + i in UTF-8.
std::string sprite(int i) {
  const unsigned cp = 0xE000u + unsigned(i);
  return {char(0xE0 | (cp >> 12)), char(0x80 | ((cp >> 6) & 0x3F)), char(0x80 | (cp & 0x3F))};
}

// The i-th of more than 1,024 distinct single-code-point emoji.
std::string nth_emoji(int i) {
  unsigned cp = i < 848 ? 0x1F300u + unsigned(i) : i < 976 ? 0x1F680u + unsigned(i - 848) : 0x1F900u + unsigned(i - 976);
  return {char(0xF0), char(0x80 | ((cp >> 12) & 0x3F)), char(0x80 | ((cp >> 6) & 0x3F)), char(0x80 | (cp & 0x3F))};
}

std::map<std::string, int> g_calls;
int g_side = 0;  // picture size of the stand-in; 0: square at the asked height

// Pictures whose colour is the sequence's last byte, so sprites tell apart.
int fake_render(const char *utf8, size_t len, int height, ZazuroEmojiImage *out) {
  *out = ZazuroEmojiImage{0, 0, nullptr};
  const std::string text(utf8, len);
  g_calls[text]++;
  if (text == kRefused) return 0;
  const int side = g_side > 0 ? g_side : height;
  auto *px = static_cast<uint8_t *>(std::malloc(size_t(side) * side * 4));
  for (int i = 0; i < side * side; i++) {
    px[i * 4 + 0] = uint8_t(utf8[len - 1]);
    px[i * 4 + 1] = uint8_t(i);
    px[i * 4 + 2] = 7;
    px[i * 4 + 3] = 255;
  }
  *out = ZazuroEmojiImage{side, side, px};
  return 1;
}

void reset_sprites() {
  g_emoji_sprites.clear();
  g_emoji_lookup.clear();
  g_emoji_sprite_bytes = 0;
  g_emoji_atlas_dirty = false;
}

// Sprites at 16 px from the fake renderer, and the real one put back.
void use_fake_sprites() {
  reset_sprites();
  g_calls.clear();
  g_side = 0;
  g_emoji_px = 16;
  g_emoji_renderer = fake_render;
}
void restore_sprites() {
  reset_sprites();
  g_emoji_px = 0;
  g_emoji_renderer = zazuro_emoji_render;
}

class EmojiText : public ::testing::Test {
 protected:
  void SetUp() override { use_fake_sprites(); }
  void TearDown() override { restore_sprites(); }
  static std::string display(const std::string &text, size_t size = 1024) {
    std::string out(size, '\x7F');
    emoji_display(text.c_str(), out.data(), size);
    return out.c_str();
  }
  static std::string restore(const std::string &text) {
    char out[1024];
    emoji_restore(text.c_str(), out);
    return out;
  }
};

TEST_F(EmojiText, DisplayThenRestoreGivesTheTextBack) {
  struct Case {
    std::string text, shown;
  };
  const Case cases[] = {
      {"plain text", "plain text"},
      {"a" + kGrin + "b", "a" + sprite(0) + "b"},
      {kGrin + kGrin + " again", sprite(0) + sprite(0) + " again"},
      {kFamily + "!", sprite(1) + "!"},
      {kSmile + " stays, " + kSmile + kVs16 + " does not", kSmile + " stays, " + sprite(2) + " does not"},
      {"x" + kRefused + "y", "x" + kRefused + "y"},  // its render fails: text
      {"\xFF" + kGrin, "\xFF" + sprite(0)},
  };
  for (const Case &c : cases) {
    const std::string shown = display(c.text);
    EXPECT_EQ(shown, c.shown) << c.text;
    EXPECT_EQ(restore(shown), c.text) << c.text;
  }
  // Each sequence is rendered once, a failing one included, and only
  // successes dirty the atlas.
  EXPECT_EQ(g_calls[kGrin], 1);
  EXPECT_EQ(g_calls[kRefused], 1);
  ASSERT_EQ(g_emoji_sprites.size(), 4u);
  EXPECT_FALSE(g_emoji_sprites[3].ready);
  EXPECT_EQ(g_emoji_lookup.at(kRefused), 3);
  EXPECT_TRUE(g_emoji_atlas_dirty);
  EXPECT_EQ(g_emoji_sprite_bytes, 3u * 16 * 16 * 4);
}

TEST_F(EmojiText, DisabledSpritesShowText) {
  g_emoji_px = 0;
  EXPECT_EQ(display("a" + kGrin), "a" + kGrin);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_TRUE(g_emoji_sprites.empty());
}

TEST_F(EmojiText, TheSpriteAfterTheLastStaysText) {
  g_side = 1;
  for (int i = 0; i < kEmojiMaxSprites; i++) ASSERT_EQ(display(nth_emoji(i)), sprite(i)) << i;
  EXPECT_EQ(sprite(kEmojiMaxSprites - 1), "\xEE\x8F\xBF");  // U+E3FF, the last one
  const std::string extra = nth_emoji(kEmojiMaxSprites);
  EXPECT_EQ(display(extra), extra);
  EXPECT_EQ(g_emoji_sprites.size(), size_t(kEmojiMaxSprites));
  EXPECT_EQ(g_calls.count(extra), 0u);
  EXPECT_EQ(restore(sprite(kEmojiMaxSprites - 1)), nth_emoji(kEmojiMaxSprites - 1));
}

TEST_F(EmojiText, TheByteBudgetStopsNewSprites) {
  // 4 MiB each: after two, the total is one byte over the budget.
  g_side = 1024;
  EXPECT_EQ(display(nth_emoji(0)), sprite(0));
  EXPECT_EQ(display(nth_emoji(1)), sprite(1));
  EXPECT_EQ(g_emoji_sprite_bytes, kEmojiSpriteBudget + 1);
  EXPECT_EQ(display(nth_emoji(2)), nth_emoji(2));
  EXPECT_EQ(display(nth_emoji(0)), sprite(0));  // known sprites still show
}

TEST_F(EmojiText, DisplayKeepsToTheBuffer) {
  display(kGrin);  // sprite 0 ready
  struct Case {
    const char *name;
    std::string text;
    size_t size;
    std::string shown;
  };
  const Case cases[] = {
      // The 3-byte code point and its terminator need 4 bytes.
      {"code point does not fit", kGrin + "x", 3, ""},
      {"code point just fits", kGrin + "x", 4, sprite(0)},
      {"stops at the code point", "ab" + kGrin + "cd", 4, "ab"},
      {"text cut", "abcdef", 4, "abc"},
      {"one byte", "abc", 1, ""},
      {"sequence as text cut", "a" + kRefused, 3, "a\xF0"},  // no sprite: its bytes, cut bytewise
  };
  for (const Case &c : cases) EXPECT_EQ(display(c.text, c.size), c.shown) << c.name;
  char untouched[2] = {'q', 'q'};
  emoji_display("abc", untouched, 0);
  EXPECT_EQ(untouched[0], 'q');
  emoji_display(nullptr, untouched, 2);
  EXPECT_EQ(untouched[0], 0);
}

TEST_F(EmojiText, RestoreStopsBeforeAPieceThatDoesNotFit) {
  display(kGrin);  // sprite 0 stands for 4 bytes
  const std::string euro = "\xE2\x82\xAC";
  struct Case {
    const char *name;
    std::string text, restored;
  };
  const Case cases[] = {
      {"exactly full", std::string(1020, 'a') + euro + "b", std::string(1020, 'a') + euro},
      {"character not cut", std::string(1021, 'a') + euro, std::string(1021, 'a')},
      {"sprite not cut", std::string(1020, 'a') + sprite(0), std::string(1020, 'a')},
      {"sprite fits", std::string(1019, 'a') + sprite(0), std::string(1019, 'a') + kGrin},
      {"unknown sprite code point", sprite(5), sprite(5)},
      {"supplementary private use", "\xF3\xB0\x80\x80", "\xF3\xB0\x80\x80"},
      {"malformed lead", "\xEE\x80" "A", "\xEE\x80" "A"},
      {"lead at the end", "ab\xEE", "ab\xEE"},
  };
  for (const Case &c : cases) {
    const std::string got = restore(c.text);
    EXPECT_EQ(got, c.restored) << c.name;
    EXPECT_LE(got.size(), 1023u) << c.name;
  }
}

TEST_F(EmojiText, SizeChangeRendersEverySpriteAgain) {
  display(kGrin + kRefused + kFamily);
  g_calls.clear();
  g_emoji_atlas_dirty = false;
  emoji_sprites_set_px(16);  // unchanged: nothing happens
  EXPECT_TRUE(g_calls.empty());
  EXPECT_FALSE(g_emoji_atlas_dirty);
  emoji_sprites_set_px(24);
  EXPECT_EQ(g_calls[kGrin], 1);
  EXPECT_EQ(g_calls[kRefused], 1);
  EXPECT_EQ(g_emoji_sprites[0].height, 24);
  EXPECT_EQ(g_emoji_sprite_bytes, 2u * 24 * 24 * 4);
  EXPECT_TRUE(g_emoji_atlas_dirty);
  emoji_sprites_set_px(0);  // disabled: everything emptied
  EXPECT_FALSE(g_emoji_sprites[0].ready);
  EXPECT_EQ(g_emoji_sprite_bytes, 0u);
}

TEST_F(EmojiText, InputCallbackConvertsAndKeepsTheCursor) {
  struct Case {
    const char *name;
    std::string text;
    int cursor, event, buf_size;
    std::string after;
    int cursor_after;
  };
  const int edit = ImGuiInputTextFlags_CallbackEdit;
  const Case cases[] = {
      {"typed at the end", "hi" + kGrin, 6, edit, 256, "hi" + sprite(0), 5},
      {"cursor after the emoji", kGrin + "ab", 4, edit, 256, sprite(0) + "ab", 3},
      {"cursor before it", "ab" + kGrin, 1, edit, 256, "ab" + sprite(0), 1},
      {"nothing to convert", "plain", 3, edit, 256, "plain", 3},
      {"not an edit", "hi" + kGrin, 6, ImGuiInputTextFlags_CallbackAlways, 256, "hi" + kGrin, 6},
      {"result too long for the field", "hi" + kGrin, 6, edit, 5, "hi" + kGrin, 6},
  };
  for (const Case &c : cases) {
    char buf[256] = {};
    std::memcpy(buf, c.text.data(), c.text.size());
    ImGuiInputTextCallbackData data;
    data.EventFlag = c.event;
    data.Buf = buf;
    data.BufTextLen = int(c.text.size());
    data.BufSize = c.buf_size;
    data.CursorPos = data.SelectionStart = data.SelectionEnd = c.cursor;
    EXPECT_EQ(emoji_input_callback(&data), 0) << c.name;
    EXPECT_EQ(std::string(buf), c.after) << c.name;
    EXPECT_EQ(data.BufTextLen, int(c.after.size())) << c.name;
    EXPECT_EQ(data.CursorPos, c.cursor_after) << c.name;
    EXPECT_EQ(data.SelectionStart, c.cursor_after) << c.name;
    EXPECT_EQ(data.SelectionEnd, c.cursor_after) << c.name;
  }
}

class EmojiAtlas : public LauncherImGuiTest {
 protected:
  void SetUp() override {
    LauncherImGuiTest::SetUp();
    use_fake_sprites();
  }
  void TearDown() override {
    restore_sprites();
    LauncherImGuiTest::TearDown();
  }
};

TEST_F(EmojiAtlas, ReadySpritesBecomeColouredGlyphs) {
  char out[64];
  emoji_display((kGrin + kRefused + kFamily).c_str(), out, sizeof out);
  build_fonts();
  EXPECT_FALSE(g_emoji_atlas_dirty);
  const LauncherTheme &t = launcher_theme_default();
  const int px = int(t.font_size + 0.5f);
  ImFontAtlas *atlas = ImGui::GetIO().Fonts;
  ImFont *font = atlas->Fonts[0];
  unsigned char *tex = nullptr;
  int tw = 0, th = 0;
  atlas->GetTexDataAsRGBA32(&tex, &tw, &th);
  for (int i : {0, 2}) {
    const EmojiSprite &s = g_emoji_sprites[size_t(i)];
    ASSERT_TRUE(s.ready);
    ASSERT_EQ(s.height, px);  // rendered again at the theme's size
    const ImFontGlyph *g = font->FindGlyphNoFallback(ImWchar(s.codepoint));
    ASSERT_NE(g, nullptr) << i;
    EXPECT_TRUE(g->Colored);
    EXPECT_EQ(g->AdvanceX, float(s.width + 1));
    EXPECT_EQ(g->Y0, (t.font_size - float(s.height)) / 2.0f);
    EXPECT_EQ(g->X1 - g->X0, float(s.width));
    // The picture sits in the atlas where the glyph's UVs point.
    const ImFontAtlasCustomRect *r = atlas->GetCustomRectByIndex(s.glyph_id);
    EXPECT_EQ(int(g->U0 * tw + 0.5f), r->X);
    for (int y = 0; y < s.height; y += s.height - 1)
      EXPECT_EQ(std::memcmp(tex + (size_t(r->Y + y) * tw + r->X) * 4, s.pixels.data() + size_t(y) * s.width * 4,
                            size_t(s.width) * 4),
                0)
          << i << " row " << y;
  }
  // The failed sprite has no glyph.
  EXPECT_EQ(g_emoji_sprites[1].glyph_id, -1);
  EXPECT_EQ(font->FindGlyphNoFallback(ImWchar(g_emoji_sprites[1].codepoint)), nullptr);
}

}  // namespace
