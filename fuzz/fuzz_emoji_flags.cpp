// Hostile PNG bytes as the flag sheet: the header checks, the PNG decoder,
// and, when a sheet loads, every cell's look-up and renderings of a present
// cell at a few heights, each the asked height and within bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "launcher/emoji/emoji_internal.h"
#include "launcher/zazuro_emoji.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!emoji_flags_load_bytes(data, size)) return 0;
  if (!zazuro_emoji_flags_available()) std::abort();
  int rendered = 0;
  for (char r = 'A'; r <= 'Z'; r++)
    for (char c = 'a'; c <= 'z'; c++) {
      if (!zazuro_emoji_flags_has(r, c) || rendered >= 3) continue;
      for (int h : {1, 5, 37}) {
        ZazuroEmojiImage img{};
        if (zazuro_emoji_flags_render(r, c, h, &img)) {
          if (img.height != h || img.width < 1 || img.width > 1024 || !img.pixels) std::abort();
          volatile uint8_t last = img.pixels[size_t(img.width) * img.height * 4 - 1];
          (void)last;
        }
        std::free(img.pixels);  // the whole unit is not linked here
      }
      rendered++;
    }
  return 0;
}
