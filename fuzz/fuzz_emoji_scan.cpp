// Hostile UTF-8 through the emoji scanner and the two text conversions, over
// a stand-in renderer. Every sequence found lies inside the text, after the
// start it was asked from; both conversions stay within their buffers and
// terminate them; and a well-formed text, shown and restored, comes back
// unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/window/ui/emoji_text.h"
#include "launcher/zazuro_emoji.h"

namespace {

// Small pictures, refused for some sequences so that both paths run.
int fake_render(const char *utf8, size_t len, int height, ZazuroEmojiImage *out) {
  *out = ZazuroEmojiImage{0, 0, nullptr};
  if (len == 0 || (uint8_t(utf8[len - 1]) & 3) == 3) return 0;
  auto *px = static_cast<uint8_t *>(std::calloc(size_t(height) * 2, 4));
  if (!px) return 0;
  *out = ZazuroEmojiImage{2, height, px};
  return 1;
}

// Lead bytes with the right count of continuation bytes throughout.
bool well_formed(const std::string &s) {
  for (size_t i = 0; i < s.size();) {
    const uint8_t b = uint8_t(s[i]);
    const size_t n = b < 0x80 ? 1 : b >= 0xC0 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF7 ? 4 : 0;
    if (n == 0 || n > s.size() - i) return false;
    for (size_t k = 1; k < n; k++)
      if ((uint8_t(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const char *text = reinterpret_cast<const char *>(data);
  for (size_t at = 0;;) {
    size_t off = 0, len = 0;
    if (!zazuro_emoji_scan(text, size, at, &off, &len)) break;
    if (off < at || len == 0 || off + len > size) std::abort();
    at = off + len;
  }

  g_emoji_sprites.clear();
  g_emoji_lookup.clear();
  g_emoji_sprite_bytes = 0;
  g_emoji_renderer = fake_render;
  g_emoji_px = 6;
  const std::string s(text, strnlen(text, size));
  // Guard bytes after each buffer show a write past its end.
  char shown[64 + 8], restored[1024 + 8];
  std::memset(shown, 0x5A, sizeof shown);
  std::memset(restored, 0x5A, sizeof restored);
  const size_t small = size % 64 + 1;
  emoji_display(s.c_str(), shown, small);
  for (size_t i = small; i < sizeof shown; i++)
    if (shown[i] != 0x5A) std::abort();
  if (std::strlen(shown) >= small) std::abort();

  static char big[4096];
  emoji_display(s.c_str(), big, sizeof big);
  emoji_restore(big, restored);
  for (size_t i = 1024; i < sizeof restored; i++)
    if (restored[i] != 0x5A) std::abort();
  if (std::strlen(restored) > 1023) std::abort();
  // Sprites never make a text longer, so a short text is never cut. Its own
  // private-use characters would read as sprites: those texts are left out.
  if (s.size() <= 1023 && well_formed(s) && s.find('\xEE') == std::string::npos && s != restored) std::abort();
  return 0;
}
