// The store's own copy of SDL's game-controller strings against SDL itself,
// so that a token the launcher writes is one SDL's mapping reads.
#include <SDL.h>
#include <gtest/gtest.h>

#include "launcher/binds/pad_map_store.h"

namespace {

TEST(PadSdlStrings, ButtonTextsAreSdls) {
  for (int b = -1; b <= SDL_CONTROLLER_BUTTON_MAX + 1; ++b) {
    const char *sdl = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(b));
    const char *ours = rui_pad_button_text(b);
    if (sdl)
      EXPECT_STREQ(ours, sdl) << b;
    else
      EXPECT_EQ(ours, nullptr) << b;
  }
}

TEST(PadSdlStrings, AxisTextsAreSdls) {
  for (int a = -1; a <= SDL_CONTROLLER_AXIS_MAX + 1; ++a) {
    const char *sdl = SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(a));
    const char *ours = rui_pad_axis_text(a);
    if (sdl)
      EXPECT_STREQ(ours, sdl) << a;
    else
      EXPECT_EQ(ours, nullptr) << a;
  }
}

}  // namespace
