// The frozen-game loops run against a scripted host: a clock that moves only
// when a loop waits, a pad word that follows a script over that clock, and a
// renderer that draws into memory. The prompt and the settings menu are
// driven by their scripted switches; the pictures they dump are compared
// with references reviewed by eye.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/config/config.h"
#include "host/config/key_codes.h"
#include "host/config/keybinds.h"
#include "host/loop/main_loop.h"
#include "host/menu/picture_files.h"
#include "host/menu/settings_menu.h"
#include "host/modal/modal.h"
#include "host/services/ovl/osd.h"
#include "host/services/state/host_state.h"
#include "host/states/savestate.h"
#include "runtime/savefile/savefile.h"
#include "host/video/frame_draw.h"
#include "host/video/sdl_renderer.h"
#include "support/test_support.h"

#include "host/modal/scripted_host.h"


namespace {

using modaltest::ModalLoop;

std::vector<int> s_answers;
void record_answer(int yes) { s_answers.push_back(yes); }

TEST_F(ModalLoop, ScriptedPromptAnswerAndTheDumpedPicture) {
  struct Case {
    const char *answer;
    int want;
  } cases[] = {{"yes", 1}, {"no", 0}, {"YES", 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("PROMPT_ANSWER=") + c.answer);
    modal_reset_module();
    host_.presents = 0;
    host_.audio_paused.clear();
    s_answers.clear();
    const std::string dump = dir_ + "/prompt.ppm";
    setenv("KESTRUNE_PROMPT_ANSWER", c.answer, 1);
    setenv("KESTRUNE_OVERLAY_DUMP", dump.c_str(), 1);
    snes_host_request_prompt("OVERWRITE SLOT 3?\nTHE OLD STATE IS LOST", nullptr, nullptr, record_answer);
    EXPECT_EQ(g_prompt.pending, 1u);
    bool running = true;
    testing::internal::CaptureStderr();
    RunPromptLoop(&running);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s_answers, std::vector<int>{c.want}) << "answered on the first pass";
    EXPECT_EQ(host_.presents, 1);
    EXPECT_EQ(g_prompt.pending, 0u);
    EXPECT_EQ(g_prompt.showing, 0u);
    EXPECT_FALSE(g_overlay_modal);
    EXPECT_EQ(host_.audio_paused, (std::vector<bool>{true, false})) << "paused while frozen, resumed after";
    EXPECT_NE(err.find("[overlay_dump] wrote " + dump + " (512x448, save-state browser)"), std::string::npos) << err;
    expect_dump_matches(dump, "prompt");
  }
}

TEST_F(ModalLoop, PromptIgnoresAnswersDuringItsFirstQuarterSecond) {
  // A at 16 ms (ignored), Down at 40 ms (moves to NO at once), Return at
  // 100 ms (ignored), A at 300 ms answers the selection: NO.
  std::vector<uint32_t> return_at;
  host_.pad = [](uint32_t t) -> uint32_t {
    if (t >= 16 && t < 24) return 0x100;
    if (t >= 40 && t < 48) return 0x020;
    if (t >= 296 && t < 312) return 0x100;
    return 0;
  };
  host_.events = [&](bool *, ModalKeyFn key) {
    const uint32_t t = host_.now - host_.start;
    if (t >= 96 && t < 104) key(kc::kReturn, 0), return_at.push_back(t);
  };
  s_answers.clear();
  snes_host_request_prompt("QUIT?", "STAY", "LEAVE", record_answer);
  bool running = true;
  RunPromptLoop(&running);
  EXPECT_EQ(return_at.size(), 1u) << "Return was pressed in the quiet time";
  EXPECT_EQ(s_answers, std::vector<int>{0});
  EXPECT_EQ(g_prompt.selection, 1u);
  EXPECT_GE(host_.now - host_.start, 296u);
  EXPECT_LE(host_.now - host_.start, 312u);
  EXPECT_EQ(g_overlay_release_mask, 0x100u) << "A still held when the prompt closed";
}

TEST_F(ModalLoop, ClosingTheWindowDuringAPromptAnswersNo) {
  host_.events = [](bool *running, ModalKeyFn) { *running = false; };
  s_answers.clear();
  snes_host_request_prompt("SAVE?", nullptr, nullptr, record_answer);
  bool running = true;
  RunPromptLoop(&running);
  EXPECT_FALSE(running);
  EXPECT_EQ(s_answers, std::vector<int>{0});
  EXPECT_EQ(g_prompt_result, -1) << "undecided: quitting counts as NO for the callback";
}

const char *const kChoices[] = {"SLOW", "NORMAL", "FAST"};
int s_speed = 1, s_volume = 0;
int speed_get(void *) { return s_speed; }
void speed_set(void *, int v) { s_speed = v; }
int volume_get(void *) { return s_volume; }
void volume_set(void *, int v) { s_volume = v; }

// The menu's TEXT SPEED and MUSIC rows (choices of kChoices, held in s_speed
// and s_volume, which start at NORMAL and SLOW); the speed row for more.
SnesSettingsMenuItem add_speed_and_music_rows() {
  s_speed = 1, s_volume = 0;
  SnesSettingsMenuItem speed{};
  speed.kind = kSettingChoice;
  speed.label = "TEXT SPEED";
  speed.get = speed_get;
  speed.set = speed_set;
  speed.choices = kChoices;
  speed.choice_count = 3;
  snes_settings_menu_add(&speed);
  SnesSettingsMenuItem volume = speed;
  volume.label = "MUSIC";
  volume.get = volume_get;
  volume.set = volume_set;
  snes_settings_menu_add(&volume);
  return speed;
}

// Opens the settings menu and runs its loop until the script or the keys
// close it.
void run_settings_menu_until_closed() {
  ASSERT_NE(snes_settings_menu_open(), 0);
  bool running = true;
  testing::internal::CaptureStderr();
  RunSettingsMenuLoop(&running);
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(snes_settings_menu_is_open());
}

TEST_F(ModalLoop, SettingsScriptDrivesTheMenuAndAChangeRewritesTheConfiguration) {
  snes_settings_menu_reset();
  snes_osd_reset();
  ConfigClear();
  SnesSettingsMenuItem title{};
  title.kind = kSettingTitle;
  title.label = "GAME";
  snes_settings_menu_add(&title);
  add_speed_and_music_rows();
  const std::string config = dir_ + "/config.ini";
  const char *saved_config = g_active_config_file;
  g_active_config_file = config.c_str();

  // Down to MUSIC, Right to NORMAL, B closes: one key every sixth pass.
  setenv("KESTRUNE_SETTINGS_SCRIPT", "D,R,B", 1);
  const std::string dump = dir_ + "/settings.ppm";
  setenv("KESTRUNE_OVERLAY_DUMP", dump.c_str(), 1);
  run_settings_menu_until_closed();
  EXPECT_EQ(host_.presents, 15) << "passes 2, 8 and 14 carry the keys; B closes on the last";
  EXPECT_EQ(s_speed, 1);
  EXPECT_EQ(s_volume, 1);
  EXPECT_TRUE(std::filesystem::exists(config)) << "a change is written at once";
  expect_dump_matches(dump, "settings_loop");

  // Unchanged: nothing is written.
  std::filesystem::remove(config);
  modal_reset_module();
  setenv("KESTRUNE_SETTINGS_SCRIPT", "B", 1);
  run_settings_menu_until_closed();
  EXPECT_FALSE(std::filesystem::exists(config));
  g_active_config_file = saved_config;
  snes_settings_menu_reset();
  ConfigClear();
}

// An arrow key bound to one of player 1's pad directions reaches the menu
// twice from the host: as the key and as that pad bit for the pass it was
// tapped in. It moves the cursor and steps a value once; an arrow bound to
// nothing still moves the cursor by itself.
TEST_F(ModalLoop, AnArrowKeyBoundToThePadMovesTheSettingsMenuOnce) {
  struct Case {
    const char *what;
    bool bound;
  } cases[] = {{"arrows bound to the pad's directions", true}, {"the pad's directions on other keys", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    snes_settings_menu_reset();
    modal_reset_module();
    host_.start = host_.now;
    keybinds_reset_player(0);
    const int saved_source = g_config.source[0];
    g_config.source[0] = 1;
    constexpr uint32_t kScancodeS = 22;
    if (!c.bound) keybinds_set_button(0, 9, kScancodeS);  // "down" on S
    int third = 0;
    SnesSettingsMenuItem last = add_speed_and_music_rows();
    last.label = "SOUND";
    last.ctx = &third;
    last.get = [](void *ctx) { return *static_cast<int *>(ctx); };
    last.set = [](void *ctx, int v) { *static_cast<int *>(ctx) = v; };
    snes_settings_menu_add(&last);
    // Down at 40 ms, Right at 100 ms, B at 200 ms closes.
    const bool bound = c.bound;
    host_.pad = [bound](uint32_t t) -> uint32_t {
      if (bound && t >= 40 && t < 48) return 0x020;
      if (t >= 100 && t < 108) return 0x080;
      if (t >= 200 && t < 208) return 0x001;
      return 0;
    };
    host_.events = [this](bool *, ModalKeyFn key) {
      const uint32_t t = host_.now - host_.start;
      if (t >= 40 && t < 48) key(kc::kDown, 0);
      if (t >= 100 && t < 108) key(kc::kRight, 0);
    };
    run_settings_menu_until_closed();
    EXPECT_EQ(s_speed, 1);
    EXPECT_EQ(s_volume, 1) << "one row down, one step right";
    EXPECT_EQ(third, 0);
    host_.pad = nullptr;
    host_.events = nullptr;
    g_config.source[0] = saved_source;
    keybinds_reset_player(0);
  }
  snes_settings_menu_reset();
}

TEST_F(ModalLoop, SaveStateBrowserRunsUntilBClosesIt) {
  RtlSetSaveRoot(dir_.c_str());
  RtlSetQuickSaveRoot(dir_.c_str());
  savestate_reset_module();
  // B at 40 ms closes the browser; Down at 16 ms only moves the selection.
  host_.pad = [](uint32_t t) -> uint32_t {
    if (t >= 16 && t < 24) return 0x020;
    if (t >= 40 && t < 56) return 0x001;
    return 0;
  };
  snes_savestate_menu_open(0);
  ASSERT_TRUE(snes_savestate_menu_is_open());
  bool running = true;
  RunSavestateMenuLoop(&running);
  EXPECT_FALSE(snes_savestate_menu_is_open());
  EXPECT_EQ(snes_savestate_menu_selected(), 1);
  EXPECT_EQ(host_.presents, 6) << "passes at 0, 8, ... 40 ms";
  EXPECT_EQ(host_.audio_paused, (std::vector<bool>{true, false}));
  EXPECT_EQ(g_overlay_release_mask, 0x001u) << "B still held as the browser closed";

  // Closing the window closes the browser too.
  snes_savestate_menu_open(0);
  host_.events = [](bool *r, ModalKeyFn) { *r = false; };
  RunSavestateMenuLoop(&running);
  EXPECT_FALSE(running);
  EXPECT_FALSE(snes_savestate_menu_is_open());
  savestate_reset_module();
  RtlSetSaveRoot(nullptr);
  RtlSetQuickSaveRoot(nullptr);
}

}  // namespace
