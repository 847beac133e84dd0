// The settings menu and the save-state browser as the frozen-game loop shows
// them: the frozen picture at twice its size with the menu's image blended
// over it. Each picture is compared with a reference PNG that was reviewed
// by eye; a picture that differs is left in the temporary folder as a PPM
// for review.
#include <gtest/gtest.h>
#include <utime.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "host/config/config.h"
#include "host/config/keybinds.h"
#include "host/config/keymap.h"
#include "host/menu/host_rows.h"
#include "host/menu/settings_menu.h"
#include "host/services/ovl/osd.h"
#include "host/services/ovl/ovl_kit.h"
#include "host/states/savestate.h"
#include "host/video/sdl_platform.h"
#include "host/video/sdl_renderer.h"
#include "runtime/common/le.h"
#include "runtime/rtl/game_host_descriptor.h"
#include "runtime/savefile/savefile.h"
#include "support/test_support.h"
#include "host/menu/picture_files.h"

#ifdef KESTRUNE_HAVE_ZLIB
namespace {

using picturetest::read_png;
using picturetest::write_ppm;
using picturetest::frozen_picture;
using picturetest::kPicW;
using picturetest::kPicH;

// The frozen picture doubled, with a 512 x 448 menu image blended over it.
std::vector<uint32_t> compose(const std::vector<uint32_t> &picture, const uint32_t *menu) {
  std::vector<uint32_t> frame(512 * 448);
  snes_ovl_upscale_frame(frame.data(), 512 * 4, 512, 448, picture.data(), kPicW * 4, kPicW, kPicH);
  snes_ovl_blit_panel_rect(frame.data(), 512 * 4, 512, 448, menu, 512, 448, 0, 0, 512, 448);
  return frame;
}

void expect_matches_reference(const std::vector<uint32_t> &frame, const char *name) {
  std::vector<uint32_t> ref;
  int w = 0, h = 0;
  const std::string ref_path = std::string(KESTRUNE_SOURCE_DIR) + "/tests/host/menu/pictures/" + name + ".png";
  ASSERT_TRUE(read_png(ref_path, &ref, &w, &h)) << ref_path;
  ASSERT_EQ(w, 512);
  ASSERT_EQ(h, 448);
  int differ = 0;
  for (size_t i = 0; i < ref.size(); i++) differ += (frame[i] | 0xFF000000u) != ref[i];
  if (differ == 0) return;
  const std::string out = (std::filesystem::temp_directory_path() / (std::string(name) + ".ppm")).string();
  write_ppm(out, frame, 512, 448);
  ADD_FAILURE() << differ << " pixels differ from " << ref_path << "; this run's picture: " << out;
}

int live(uint32_t **, int *, int *) { return 1; }
const char *const kTextSpeeds[] = {"SLOW", "NORMAL", "FAST"};
int s_speed = 1;
int speed_get(void *) { return s_speed; }
void speed_set(void *, int v) { s_speed = v; }

// The host's rows and a game row, the cursor on HD MODE 7 (its next-launch
// hint shows); with `confirm`, then on QUIT GAME waiting for its second press.
std::vector<uint32_t> settings_frame(bool confirm) {
  snes_settings_menu_reset();
  snes_osd_reset();
  ConfigClear();
  g_config.volume = 55;
  g_config.mode7_enabled = 1;
  uint32_t flags = 0;
  HostRowsSetHooks({&flags, nullptr, nullptr, nullptr});
  GameHostDescriptor game{};
  game.lumerai_live = live;
  RegisterHostSettings(&game);
  SnesSettingsMenuItem title{};
  title.kind = kSettingTitle;
  title.label = "GAME";
  snes_settings_menu_add(&title);
  SnesSettingsMenuItem speed{};
  speed.kind = kSettingChoice;
  speed.label = "TEXT SPEED";
  speed.get = speed_get;
  speed.set = speed_set;
  speed.choices = kTextSpeeds;
  speed.choice_count = 3;
  snes_settings_menu_add(&speed);
  RegisterHostSystemSettings();
  snes_settings_menu_open();
  snes_settings_menu_poll_nav(0, 0);
  snes_settings_menu_poll_nav(0x020, 10);
  if (confirm) {
    for (uint32_t t = 1000; t < 1000 + 7 * 200; t += 200) {
      snes_settings_menu_poll_nav(0x020, t);
      snes_settings_menu_poll_nav(0, t + 100);
    }
    snes_settings_menu_poll_nav(0x100, 3000);
    snes_settings_menu_poll_nav(0, 3100);
  }
  uint32_t *menu = nullptr;
  int w = 0, h = 0;
  std::vector<uint32_t> frame;
  if (snes_settings_menu_overlay_image(&menu, &w, &h)) frame = compose(frozen_picture(), menu);
  HostRowsSetHooks({});
  snes_settings_menu_reset();
  ConfigClear();
  return frame;
}

TEST(MenuPictures, SettingsMenuOverTheFrozenGame) {
  expect_matches_reference(settings_frame(false), "settings_menu");
  expect_matches_reference(settings_frame(true), "settings_menu_confirm");
}

// The browser of the test below, drawn into `frame`.
std::vector<uint32_t> browser_frame();

TEST(MenuPictures, SaveStateBrowser) { expect_matches_reference(browser_frame(), "state_browser"); }

std::vector<uint32_t> browser_frame() {
  const std::string dir = testsupport::make_temp_dir();
  RtlSetSaveRoot(dir.c_str());
  RtlSetQuickSaveRoot(dir.c_str());
  savestate_reset_module();
  const std::string tz = std::getenv("TZ") ? std::getenv("TZ") : "";
  setenv("TZ", "UTC", 1);
  tzset();
  // Slot 01 with a thumbnail, slot 02 saved without one, slot 03 new.
  const std::vector<uint32_t> pic = frozen_picture();
  snes_savestate_menu_note_frame(pic.data(), kPicW, kPicH);
  for (int slot : {0, 1}) {
    FILE *f = std::fopen(savefile_slot_path(slot).c_str(), "wb");
    if (!f) return {};
    std::fputs("state", f);
    std::fclose(f);
    const utimbuf when{1700000000 + slot * 86400, 1700000000 + slot * 86400};
    utime(savefile_slot_path(slot).c_str(), &when);
  }
  snes_savestate_menu_note_slot_saved(0);
  // Player 1 on the keyboard with the default keys: the header and the help
  // line name the keys a first run has.
  KeyBindingsReset();
  KeyBindingsComplete(true);
  keybinds_reset_player(1);
  const int source = g_config.source[0];
  g_config.source[0] = 1;
  snes_savestate_menu_open(0);
  uint32_t *menu = nullptr;
  int w = 0, h = 0;
  std::vector<uint32_t> frame;
  if (snes_savestate_menu_overlay_image(&menu, &w, &h)) frame = compose(pic, menu);
  g_config.source[0] = source;
  KeyBindingsReset();
  if (tz.empty())
    unsetenv("TZ");
  else
    setenv("TZ", tz.c_str(), 1);
  tzset();
  savestate_reset_module();
  RtlSetSaveRoot(nullptr);
  RtlSetQuickSaveRoot(nullptr);
  std::filesystem::remove_all(dir);
  return frame;
}

// A 512 x 448 frame presented three times in a real X11 window of twice
// its size, read back from the window's renderer and scaled down again.
std::vector<uint32_t> through_x11_window(const std::vector<uint32_t> &frame) {
  std::vector<uint32_t> shrunk;
  setenv("SDL_VIDEODRIVER", "x11", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  ConfigClear();
  g_config.display_aspect = 1;  // 8:7, the picture's own shape
  if (!PlatformSdlInit(true)) return shrunk;
  SDL_Window *window = PlatformCreateWindow("menu test", 1024, 896, 0);
  g_renderer_funcs = kSdlRendererFuncs;
  std::vector<uint32_t> got;
  int ow = 0, oh = 0;
  if (window && g_renderer_funcs.Init(window)) {
    for (int pass = 0; pass < 3; pass++) {
      uint32_t *px = nullptr;
      int pitch = 0;
      SdlRenderer_CaptureNextFrame(&got, &ow, &oh);
      g_renderer_funcs.BeginDraw(512, 448, &px, &pitch);
      if (px)
        for (int y = 0; y < 448; y++)
          std::memcpy(reinterpret_cast<uint8_t *>(px) + size_t(y) * pitch, &frame[size_t(y) * 512], 512 * 4);
      g_renderer_funcs.EndDraw();
    }
    EXPECT_STREQ(PlatformVideoDriver(), "x11");
    g_renderer_funcs.Destroy();
  }
  if (window) PlatformDestroyWindow(window);
  PlatformSdlQuit();
  ConfigClear();
  if (ow != 1024 || oh != 896) return shrunk;
  shrunk.resize(512 * 448);
  for (int y = 0; y < 448; y++)
    for (int x = 0; x < 512; x++) shrunk[size_t(y) * 512 + x] = got[size_t(2 * y + 1) * 1024 + 2 * x + 1];
  return shrunk;
}

// Under a display server (the suite's Xvfb run sets KESTRUNE_TEST_X11): both
// menus in a real window look as reviewed.
TEST(MenuPictures, X11WindowShowsTheMenus) {
  if (!getenv("KESTRUNE_TEST_X11") || !getenv("DISPLAY")) GTEST_SKIP() << "needs a display server";
  const struct {
    std::vector<uint32_t> frame;
    const char *name;
  } cases[] = {{settings_frame(false), "settings_menu"}, {browser_frame(), "state_browser"}};
  for (const auto &k : cases) {
    ASSERT_EQ(k.frame.size(), 512u * 448u) << k.name;
    const std::vector<uint32_t> shown = through_x11_window(k.frame);
    ASSERT_EQ(shown.size(), 512u * 448u) << k.name << ": no picture read back from the window";
    expect_matches_reference(shown, k.name);
  }
}

}  // namespace
#endif
