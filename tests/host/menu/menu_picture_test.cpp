// The settings menu and the save-state browser as the frozen-game loop shows
// them: the frozen picture at twice its size with the menu's image blended
// over it. Each picture is compared with a reference PNG that was reviewed
// by eye; the picture of this run is left beside the test program as a PPM
// for review when it differs.
#include <gtest/gtest.h>
#include <utime.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "host/config/config.h"
#include "host/menu/host_rows.h"
#include "host/menu/settings_menu.h"
#include "host/services/ovl/osd.h"
#include "host/services/ovl/ovl_kit.h"
#include "host/states/savestate.h"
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
  const std::string out = std::string(name) + ".ppm";
  write_ppm(out, frame, 512, 448);
  std::vector<uint32_t> ref;
  int w = 0, h = 0;
  const std::string ref_path = std::string(KESTRUNE_SOURCE_DIR) + "/tests/host/menu/pictures/" + name + ".png";
  ASSERT_TRUE(read_png(ref_path, &ref, &w, &h)) << ref_path;
  ASSERT_EQ(w, 512);
  ASSERT_EQ(h, 448);
  int differ = 0;
  for (size_t i = 0; i < ref.size(); i++) differ += (frame[i] | 0xFF000000u) != ref[i];
  EXPECT_EQ(differ, 0) << "pixels differ from " << ref_path << "; this run's picture: " << out;
}

int live(uint32_t **, int *, int *) { return 1; }
const char *const kTextSpeeds[] = {"SLOW", "NORMAL", "FAST"};
int s_speed = 1;
int speed_get(void *) { return s_speed; }
void speed_set(void *, int v) { s_speed = v; }

TEST(MenuPictures, SettingsMenuOverTheFrozenGame) {
  snes_settings_menu_reset();
  snes_osd_reset();
  ConfigClear();
  g_config.volume = 55;
  g_config.mode7_enabled = 1;
  uint32_t flags = 0;
  HostRowsSetHooks({&flags, nullptr, nullptr, nullptr, nullptr});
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
  snes_settings_menu_poll_nav(0x020, 10);  // Down to HD MODE 7: its next-launch hint shows
  uint32_t *menu = nullptr;
  int w = 0, h = 0;
  ASSERT_EQ(snes_settings_menu_overlay_image(&menu, &w, &h), 1);
  expect_matches_reference(compose(frozen_picture(), menu), "settings_menu");
  // The second picture: QUIT GAME (seven rows down) waiting for its second press.
  for (uint32_t t = 1000; t < 1000 + 7 * 200; t += 200) {
    snes_settings_menu_poll_nav(0x020, t);
    snes_settings_menu_poll_nav(0, t + 100);
  }
  snes_settings_menu_poll_nav(0x100, 3000);
  snes_settings_menu_poll_nav(0, 3100);
  ASSERT_EQ(snes_settings_menu_overlay_image(&menu, &w, &h), 1);
  expect_matches_reference(compose(frozen_picture(), menu), "settings_menu_confirm");
  HostRowsSetHooks({});
  snes_settings_menu_reset();
  ConfigClear();
}

TEST(MenuPictures, SaveStateBrowser) {
  const std::string dir = testsupport::make_temp_dir();
  ASSERT_FALSE(dir.empty());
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
    ASSERT_NE(f, nullptr);
    std::fputs("state", f);
    std::fclose(f);
    const utimbuf when{1700000000 + slot * 86400, 1700000000 + slot * 86400};
    utime(savefile_slot_path(slot).c_str(), &when);
  }
  snes_savestate_menu_note_slot_saved(0);
  snes_savestate_menu_open(0);
  uint32_t *menu = nullptr;
  int w = 0, h = 0;
  ASSERT_EQ(snes_savestate_menu_overlay_image(&menu, &w, &h), 1);
  const std::vector<uint32_t> frame = compose(pic, menu);
  if (tz.empty())
    unsetenv("TZ");
  else
    setenv("TZ", tz.c_str(), 1);
  tzset();
  savestate_reset_module();
  RtlSetSaveRoot(nullptr);
  RtlSetQuickSaveRoot(nullptr);
  std::filesystem::remove_all(dir);
  expect_matches_reference(frame, "state_browser");
}

}  // namespace
#endif
