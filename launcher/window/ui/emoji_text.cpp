// The emoji text conversions and the sprite list they fill. No Dear ImGui
// here: the atlas and the input callback are in emoji_atlas.cpp.
#include <algorithm>
#include <cstring>

#include "launcher/window/ui/emoji_text.h"

std::vector<EmojiSprite> g_emoji_sprites;
std::unordered_map<std::string, int> g_emoji_lookup;
int g_emoji_px = 0;
size_t g_emoji_sprite_bytes = 0;
bool g_emoji_atlas_dirty = false;
EmojiRenderFn g_emoji_renderer = zazuro_emoji_render;

namespace {

// Renders `s` at the current size; true when it is now ready.
bool render_sprite(EmojiSprite &s) {
  ZazuroEmojiImage img{0, 0, nullptr};
  if (!g_emoji_renderer || g_emoji_renderer(s.text.data(), s.text.size(), g_emoji_px, &img) != 1 || !img.pixels ||
      img.width <= 0 || img.height <= 0) {
    zazuro_emoji_free(&img);
    return false;
  }
  const size_t bytes = size_t(img.width) * size_t(img.height) * 4;
  s.pixels.assign(img.pixels, img.pixels + bytes);
  s.width = img.width;
  s.height = img.height;
  s.ready = true;
  g_emoji_sprite_bytes += bytes;
  zazuro_emoji_free(&img);
  return true;
}

// The sprite shown for a sequence, made on first sight; null when it stays
// text (a failed render, or the sprite list or byte budget is full).
const EmojiSprite *sprite_for(const char *seq, size_t len) {
  std::string key(seq, len);
  const auto it = g_emoji_lookup.find(key);
  if (it != g_emoji_lookup.end()) {
    const EmojiSprite &s = g_emoji_sprites[size_t(it->second)];
    return s.ready ? &s : nullptr;
  }
  if (g_emoji_sprites.size() >= size_t(kEmojiMaxSprites) || g_emoji_sprite_bytes > kEmojiSpriteBudget) return nullptr;
  const int index = int(g_emoji_sprites.size());
  g_emoji_sprites.push_back(EmojiSprite{key, kEmojiSpriteBase + uint32_t(index), 0, 0, {}, false, -1});
  // Entered even when the render fails, so a failing sequence is tried once.
  g_emoji_lookup.emplace(std::move(key), index);
  EmojiSprite &s = g_emoji_sprites.back();
  if (!render_sprite(s)) return nullptr;
  g_emoji_atlas_dirty = true;
  return &s;
}

// A sprite code point (U+E000..U+E3FF) as its three UTF-8 bytes.
void encode3(uint32_t cp, char *u) {
  u[0] = char(0xE0 | (cp >> 12));
  u[1] = char(0x80 | ((cp >> 6) & 0x3F));
  u[2] = char(0x80 | (cp & 0x3F));
}

}  // namespace

void emoji_display(const char *text, char *out, size_t size) {
  if (!out || size == 0) return;
  const size_t cap = size - 1;
  size_t o = 0;
  out[0] = 0;
  if (!text) return;
  const size_t len = std::strlen(text);
  const auto copy = [&](const char *p, size_t n) {
    const size_t k = std::min(n, cap - o);
    std::memcpy(out + o, p, k);
    o += k;
  };
  size_t at = 0;
  while (at < len && o < cap) {
    size_t start = 0, n = 0;
    if (!zazuro_emoji_scan(text, len, at, &start, &n)) {
      copy(text + at, len - at);
      break;
    }
    copy(text + at, start - at);
    if (o >= cap) break;
    const EmojiSprite *s = g_emoji_px > 0 ? sprite_for(text + start, n) : nullptr;
    if (s) {
      if (o + 3 > cap) break;  // no room for the code point: stop here
      encode3(s->codepoint, out + o);
      o += 3;
    } else {
      copy(text + start, n);
    }
    at = start + n;
  }
  out[o] = 0;
}

void emoji_restore(const char *text, char *out) {
  if (!out) return;
  constexpr size_t kCap = 1023;
  size_t o = 0;
  out[0] = 0;
  if (!text) return;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  const size_t len = std::strlen(text);
  for (size_t at = 0; at < len;) {
    const unsigned char b = p[at];
    size_t n = b >= 0xC0 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF7 ? 4 : 1;
    if (n > len - at) n = 1;
    const char *chunk = text + at;
    size_t chunk_len = n;
    if (n == 3 && (p[at + 1] & 0xC0) == 0x80 && (p[at + 2] & 0xC0) == 0x80) {
      const uint32_t cp = (uint32_t(b & 0x0F) << 12) | (uint32_t(p[at + 1] & 0x3F) << 6) | (p[at + 2] & 0x3F);
      if (cp >= kEmojiSpriteBase && cp - kEmojiSpriteBase < g_emoji_sprites.size()) {
        const std::string &seq = g_emoji_sprites[cp - kEmojiSpriteBase].text;
        chunk = seq.data();
        chunk_len = seq.size();
      }
    }
    if (o + chunk_len > kCap) break;
    std::memcpy(out + o, chunk, chunk_len);
    o += chunk_len;
    at += n;
  }
  out[o] = 0;
}

void emoji_sprites_set_px(int px) {
  if (px == g_emoji_px) return;
  g_emoji_px = px;
  g_emoji_sprite_bytes = 0;
  for (EmojiSprite &s : g_emoji_sprites) {
    s.pixels.clear();
    s.pixels.shrink_to_fit();
    s.width = s.height = 0;
    s.ready = false;
    s.glyph_id = -1;
    if (px > 0 && g_emoji_sprite_bytes <= kEmojiSpriteBudget) render_sprite(s);
  }
  g_emoji_atlas_dirty = true;
}
