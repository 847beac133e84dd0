// The launcher window on a real X server: the size it opens at within a
// forced usable area, the logical size under a forced scale, pictures as GL
// textures with their own alpha and with a colour key, and SDL kept alive
// for the game when asked.
#include <GL/gl.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/window/platform/launcher_platform.h"
#include "launcher/zazuro_launcher.h"
#include "support/test_support.h"

namespace {

class LauncherWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("KESTRUNE_TEST_X11") || !getenv("DISPLAY")) GTEST_SKIP() << "needs a display server";
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("LNG_FORCE_USABLE_BOUNDS", "1000x700", 1);
    unsetenv("LNG_FORCE_SCALE");
  }
  void TearDown() override {
    launcher_platform_close(&win_);
    launcher_platform_set_quit_sdl(1);
    SDL_Quit();
    unsetenv("LNG_FORCE_USABLE_BOUNDS");
    unsetenv("LNG_FORCE_SCALE");
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  void Open() { ASSERT_TRUE(launcher_platform_open(&win_, nullptr, 1100, 880)) << SDL_GetError(); }

  LauncherPlatformWindow win_{};
  std::string dir_;
};

TEST_F(LauncherWindow, OpensFittedToTheForcedUsableArea) {
  Open();
  int w = 0, h = 0;
  SDL_GetWindowSize(win_.window, &w, &h);
  EXPECT_EQ(w, 820);
  EXPECT_EQ(h, 636);
  EXPECT_EQ(win_.width, 820);
  EXPECT_EQ(win_.height, 636);
  EXPECT_EQ(win_.pixel_width, 820);
  EXPECT_EQ(win_.pixel_height, 636);
  EXPECT_FLOAT_EQ(win_.ui_scale, 1);
  EXPECT_FLOAT_EQ(win_.input_density, 1);
  EXPECT_EQ(win_.quit_requested, 0);
  EXPECT_STREQ(SDL_GetWindowTitle(win_.window), "Launcher");
  int x = -1, y = -1;
  SDL_GetWindowPosition(win_.window, &x, &y);
  EXPECT_GE(x, 0);
  EXPECT_GE(y, 0);
  EXPECT_LE(x + w, 1000);
  EXPECT_LE(y + h, 700);

  // The script's resize goes through the same metrics.
  EXPECT_TRUE(launcher_platform_resize(&win_, 900, 640));
  EXPECT_EQ(win_.width, 900);
  EXPECT_EQ(win_.height, 640);
  EXPECT_FALSE(launcher_platform_resize(&win_, 0, 640));
  EXPECT_EQ(win_.width, 900);
}

TEST_F(LauncherWindow, ForcedScaleHalvesTheLogicalSize) {
  setenv("LNG_FORCE_SCALE", "2", 1);
  Open();
  // 820 x 636 points at density 2 overflow the room of 936 x 636 the area
  // leaves, so the window takes the room.
  EXPECT_EQ(win_.pixel_width, 936);
  EXPECT_EQ(win_.pixel_height, 636);
  EXPECT_FLOAT_EQ(win_.ui_scale, 2);
  EXPECT_EQ(win_.width, win_.pixel_width / 2);
  EXPECT_EQ(win_.height, win_.pixel_height / 2);
  EXPECT_FLOAT_EQ(win_.input_density, 2);

  for (const char *ignored : {"1", "0.5", "5"}) {
    SCOPED_TRACE(ignored);
    setenv("LNG_FORCE_SCALE", ignored, 1);
    launcher_platform_refresh_metrics(&win_);
    EXPECT_FLOAT_EQ(win_.ui_scale, 1);
    EXPECT_EQ(win_.width, win_.pixel_width);
    EXPECT_FLOAT_EQ(win_.input_density, 1);
  }
}

// What the GL texture holds, read back as RGBA.
std::vector<uint8_t> texels(const LauncherTexture &tex) {
  std::vector<uint8_t> px(size_t(tex.width) * tex.height * 4);
  glBindTexture(GL_TEXTURE_2D, tex.id);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return px;
}

TEST_F(LauncherWindow, TexturesKeepTheirAlphaOrTheColourKey) {
  Open();
  // 3 x 2: magenta key, near-magenta, red, half-transparent blue,
  // near-magenta at alpha 40, black.
  const uint8_t rgba[6][4] = {{255, 0, 255, 255}, {250, 12, 240, 255}, {255, 0, 0, 255},
                              {0, 0, 255, 128},   {235, 20, 255, 40},  {0, 0, 0, 255}};
  std::vector<uint8_t> tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, 32, 0x28};
  for (const auto &p : rgba) tga.insert(tga.end(), {p[2], p[1], p[0], p[3]});
  dir_ = testsupport::make_temp_dir();
  const std::string path = dir_ + "/picture.tga";
  ASSERT_TRUE(testsupport::write_file(path, tga));

  LauncherTexture plain{};
  ASSERT_EQ(launcher_texture_load(&plain, path.c_str()), &plain);
  ASSERT_NE(plain.id, 0u);
  EXPECT_EQ(plain.width, 3u);
  EXPECT_EQ(plain.height, 2u);
  const std::vector<uint8_t> own = texels(plain);
  for (int i = 0; i < 6; ++i)
    for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(own[i * 4 + ch], rgba[i][ch]) << "pixel " << i << " channel " << ch;
  GLint filter = 0, wrap = 0;
  glBindTexture(GL_TEXTURE_2D, plain.id);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap);
  glBindTexture(GL_TEXTURE_2D, 0);
  EXPECT_EQ(filter, GL_LINEAR);
  EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);

  LauncherTexture keyed{};
  ASSERT_EQ(launcher_texture_load_colorkey(&keyed, path.c_str(), 24), &keyed);
  ASSERT_NE(keyed.id, 0u);
  EXPECT_NE(keyed.id, plain.id);
  const std::vector<uint8_t> cut = texels(keyed);
  const uint8_t want_alpha[6] = {0, 0, 255, 128, 0, 255};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(cut[i * 4 + 3], want_alpha[i]) << "pixel " << i;
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  LauncherTexture missing{7, 8, 9};
  launcher_texture_load(&missing, (dir_ + "/missing.tga").c_str());
  EXPECT_EQ(missing.id, 0u);
  EXPECT_EQ(missing.width, 0u);
  EXPECT_EQ(missing.height, 0u);
  missing = {7, 8, 9};
  launcher_texture_load_colorkey(&missing, "", 24);
  EXPECT_EQ(missing.id, 0u);

  launcher_texture_free(&plain);
  EXPECT_EQ(plain.id, 0u);
  launcher_texture_free(&plain);  // a second free finds no name to delete
  launcher_texture_free(&keyed);
  launcher_texture_free(nullptr);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  // The icon takes any picture and shrugs off the rest.
  launcher_platform_set_icon(&win_, path.c_str());
  launcher_platform_set_icon(&win_, (dir_ + "/missing.tga").c_str());
  launcher_platform_set_icon(&win_, "");
  launcher_platform_set_icon(&win_, nullptr);
  launcher_platform_present(&win_);
}

TEST_F(LauncherWindow, ClosingKeepsSdlOnlyWhenPreserved) {
  zazuro_launcher_set_preserve_sdl(1);
  Open();
  launcher_platform_close(&win_);
  EXPECT_EQ(win_.window, nullptr);
  EXPECT_EQ(win_.gl_context, nullptr);
  EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);

  zazuro_launcher_set_preserve_sdl(0);
  Open();
  launcher_platform_close(&win_);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

}  // namespace
