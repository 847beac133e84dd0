// The text panel through SDL's software renderer: placed at (8, 8) at its own
// size, redrawn when the text changes, nothing drawn when nothing shows.
#include <gtest/gtest.h>
#include <SDL.h>

#include <cstring>
#include <vector>

#include "host/services/ovl/osd.h"
#include "host/video/sdl_osd.h"

namespace {

// Draws the text panel into a memory surface and compares the pixels with the panel's own image.
// The panel's time comes from s_now through kClock, so a message expires when the test moves
// s_now, without waiting. Each frame clears to blue, draws the panel, presents and then copies the
// surface, and the checks read that copy.
uint32_t s_now = 5000;
uint32_t fixed_ms() { return s_now; }
uint64_t counter() { return 1; }
uint64_t frequency() { return 0; }
constexpr OsdClock kClock = {fixed_ms, counter, frequency};

// Copies row by row because a surface's pitch may be larger than its width times four bytes.
std::vector<uint32_t> pixels_of(SDL_Surface *s) {
  std::vector<uint32_t> out(size_t(s->w) * s->h);
  for (int y = 0; y < s->h; y++)
    std::memcpy(&out[size_t(y) * s->w], static_cast<uint8_t *>(s->pixels) + y * s->pitch, size_t(s->w) * 4);
  return out;
}

TEST(SdlOsd, PanelAtEightEightThroughTheRenderer) {
  snes_osd_set_clock(&kClock);
  snes_osd_reset();
  SDL_Surface *target = SDL_CreateRGBSurfaceWithFormat(0, 320, 80, 32, SDL_PIXELFORMAT_ARGB8888);
  ASSERT_NE(target, nullptr);
  SDL_Renderer *r = SDL_CreateSoftwareRenderer(target);
  ASSERT_NE(r, nullptr) << SDL_GetError();
  auto frame = [&] {
    SDL_SetRenderDrawColor(r, 0, 0, 255, 255);
    SDL_RenderClear(r);
    snes_osd_draw_sdl(r);
    SDL_RenderPresent(r);
    return pixels_of(target);
  };
  std::vector<uint32_t> px = frame();
  for (uint32_t p : px) ASSERT_EQ(p & 0xFFFFFF, 0x0000FFu) << "nothing shows";

  snes_osd_push("HELLO", 1000);
  const uint32_t *panel;
  int w, h;
  ASSERT_TRUE(snes_osd_image(&panel, &w, &h));
  px = frame();
  int wrong = 0;
  for (int y = 0; y < 80; y++)
    for (int x = 0; x < 320; x++) {
      const bool inside = x >= 8 && x < 8 + w && y >= 8 && y < 8 + h;
      // Alpha is masked off on both sides, so only the colours are compared.
      const uint32_t want = inside ? panel[(y - 8) * w + (x - 8)] & 0xFFFFFF : 0x0000FFu;
      wrong += (px[size_t(y) * 320 + x] & 0xFFFFFF) != want;
    }
  EXPECT_EQ(wrong, 0) << "the " << w << " x " << h << " panel copied at (8, 8)";

  snes_osd_push("HELLO AGAIN", 1000);  // a wider panel: a new texture
  ASSERT_TRUE(snes_osd_image(&panel, &w, &h));
  px = frame();
  // The panel's last pixel, found with the new w and h; a texture kept at the old, narrower size
  // would leave blue here.
  EXPECT_EQ(px[size_t(8 + h - 1) * 320 + 8 + w - 1] & 0xFFFFFF, 0x202020u);
  // The message was pushed at this same clock value for 1000 ms, so this step reaches its end
  // exactly.
  s_now += 1000;
  px = frame();
  EXPECT_EQ(px[8 * 320 + 8] & 0xFFFFFF, 0x0000FFu) << "expired";
  EXPECT_FALSE(snes_osd_needs_present()) << "the clear was presented";
  snes_osd_draw_sdl(nullptr);

  // The renderer draws into target, so it goes before the surface does.
  SDL_DestroyRenderer(r);
  SDL_FreeSurface(target);
  snes_osd_reset();
  snes_osd_set_clock(nullptr);
}

}  // namespace
