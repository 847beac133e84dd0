// Emoji in the launcher's texts: each distinct emoji sequence becomes a
// colour sprite with a private-use code point of its own, which the font
// atlas carries as a coloured glyph. The views pass names and chat lines
// through emoji_display before drawing them and emoji_restore before sending
// them. Main thread only.
//
// This Dear ImGui keeps characters in 16 bits, so the sprites sit in the
// Basic Multilingual Plane's private use area, U+E000 upward (three UTF-8
// bytes each), rather than in a supplementary plane it cannot index.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "launcher/zazuro_emoji.h"

struct ImFont;
struct ImFontAtlas;
struct ImGuiInputTextCallbackData;

constexpr uint32_t kEmojiSpriteBase = 0xE000;
constexpr int kEmojiMaxSprites = 1024;
// Sprites stop being rendered once their pixels pass this many bytes.
constexpr size_t kEmojiSpriteBudget = 8388607;

struct EmojiSprite {
  std::string text;  // the UTF-8 sequence it stands for
  uint32_t codepoint;
  int width, height;
  std::vector<uint8_t> pixels;  // RGBA, straight alpha
  bool ready;                   // rendered at the current size
  int glyph_id;                 // the atlas's custom rectangle, -1 until placed
};

// Only ever appended to, so a converted text stays valid for the process.
extern std::vector<EmojiSprite> g_emoji_sprites;
extern std::unordered_map<std::string, int> g_emoji_lookup;
extern int g_emoji_px;  // sprite height; 0 or less shows emoji as text
extern size_t g_emoji_sprite_bytes;
extern bool g_emoji_atlas_dirty;  // a sprite was added: rebuild the atlas

// How sprites are rendered: zazuro_emoji_render, or a stand-in under test.
using EmojiRenderFn = int (*)(const char *utf8, size_t len, int height, ZazuroEmojiImage *out);
extern EmojiRenderFn g_emoji_renderer;

// `text` with its emoji sequences replaced by sprite code points, into `out`
// of `size` bytes, always terminated (nothing is written when size is 0).
// Sequences without a ready sprite are copied as they are.
void emoji_display(const char *text, char *out, size_t size);
// `text` with sprite code points turned back into their sequences, into
// `out` of at least 1,024 bytes: at most 1,023 bytes and a terminator,
// cut before the first character or sequence that would not fit.
void emoji_restore(const char *text, char *out);
// An input field's edit callback: typed or pasted emoji turn into sprites
// at once, the cursor staying behind the same character. Returns 0.
int emoji_input_callback(ImGuiInputTextCallbackData *data);

// The window loop's part, at each font rebuild: re-renders every sprite when
// `px` differs from the current size, adds the ready ones to `font` as
// glyphs centred on a line of `font_px`, and after the atlas is built,
// copies their pixels into it and clears the dirty flag.
void emoji_sprites_set_px(int px);
void emoji_atlas_add_glyphs(ImFontAtlas *atlas, ImFont *font, float font_px);
void emoji_atlas_write_pixels(ImFontAtlas *atlas);
