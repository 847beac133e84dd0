// The colour renderer's front: the flag sheet first for flags it has, then
// the back end, which is probed once per process.
#include <cstdlib>

#include "launcher/zazuro_emoji.h"

namespace {

bool g_probed = false;
bool g_backend = false;

// Sets the flag before trying, so a failed attempt is remembered as well and later calls answer
// from g_backend. The test is a real glyph rendered at height 16.
bool probe() {
  if (!g_probed) {
    g_probed = true;
    ZazuroEmojiImage img{0, 0, nullptr};
    g_backend = zazuro_emoji_render_freetype("\xF0\x9F\x98\x80", 4, 16, &img) == 1;
    zazuro_emoji_free(&img);
  }
  return g_backend;
}

}  // namespace

const char *zazuro_emoji_backend_name() { return probe() ? "freetype" : "none"; }
int zazuro_emoji_backend_available() { return probe() ? 1 : 0; }
const char *zazuro_emoji_freetype_name() { return zazuro_emoji_backend_name(); }

void zazuro_emoji_free(ZazuroEmojiImage *img) {
  if (!img) return;
  // Matches the calloc in zazuro_emoji_render_freetype. Clearing the struct afterwards means a
  // second call only frees a null pointer.
  std::free(img->pixels);
  *img = ZazuroEmojiImage{0, 0, nullptr};
}

int zazuro_emoji_render(const char *utf8, size_t len, int height, ZazuroEmojiImage *out) {
  if (!utf8 || !out || len == 0 || height <= 0) {
    if (out) *out = ZazuroEmojiImage{0, 0, nullptr};
    return 0;
  }
  *out = ZazuroEmojiImage{0, 0, nullptr};
  char first = 0, second = 0;
  // Flags are answered before the probe, so they do not depend on a colour font being found. A
  // flag the sheet lacks goes on to the back end.
  if (zazuro_emoji_flags_code(utf8, len, &first, &second) && zazuro_emoji_flags_has(first, second))
    return zazuro_emoji_flags_render(first, second, height, out);
  if (!probe()) return 0;
  return zazuro_emoji_render_freetype(utf8, len, height, out);
}
