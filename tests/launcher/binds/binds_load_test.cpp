// Opening the stores and building the labels for the SNES and GBA profiles,
// and the host's config.ini reader taking what the editor wrote.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <string>

#include "host/config/config.h"
#include "host/config/key_codes.h"
#include "host/config/keymap.h"
#include "launcher/binds/binds_load.h"
#include "launcher/binds/config_ini.h"
#include "launcher/binds/console_binds.h"
#include "launcher/binds/keybinds_store.h"
#include "tests/launcher/binds/binds_fixture.h"

namespace {

using bindstest::slurp;
using bindstest::spit;

// The keybinds.ini store always opens the working folder's file, so these
// run inside the scratch folder.
class BindsLoad : public bindstest::ConfigDir {
 protected:
  void SetUp() override {
    ConfigDir::SetUp();
    ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    zazuroui_keybinds_reset_player(1);
    zazuroui_keybinds_reset_player(2);
  }
  void TearDown() override {
    EXPECT_EQ(chdir(cwd_), 0);
    ConfigDir::TearDown();
  }
  char cwd_[PATH_MAX];
};

TEST_F(BindsLoad, SnesLabelsFromKeybindsAndGamepadMap) {
  spit("keybinds.ini", "[player1]\na = Q\nselect = None\n[player2]\nup = W\n");
  spit(config_, "[GamepadMap]\nControls = A, lb\nControlsP2 = , , , , Guide\n");
  auto m = model("snes");
  testing::internal::CaptureStdout();
  launcher_binds_load(m.get(), config_.c_str(), at("elsewhere/keybinds.ini").c_str());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Loaded keybinds.ini\n");
  EXPECT_EQ(g_launcher_config_path, config_.c_str()) << "the path is borrowed, not copied";
  struct Label {
    int player, button;
    const char *key, *pad;
  };
  const Label labels[] = {
      {0, 0, "Up", "A"},          {0, 1, "Down", "L1"},   {0, 2, "Left", "D-Pad Left"}, {0, 3, "Right", "D-Pad Right"},
      {0, 4, "Q", "B"},           {0, 5, "Z", "A"},       {0, 6, "S", "Y"},             {0, 7, "A", "X"},
      {0, 8, "C", "L1"},          {0, 9, "V", "R1"},      {0, 10, "Return", "Start"},   {0, 11, "(unbound)", "Back"},
      {1, 0, "W", "(unbound)"},   {1, 11, "Right Shift", "Guide"},                      {1, 10, "Return", "Start"},
      {0, 12, "", ""},            {2, 0, "", ""},
  };
  for (const Label &l : labels) {
    SCOPED_TRACE(testing::Message() << "player " << l.player + 1 << " button " << l.button);
    EXPECT_STREQ(m->key_labels[l.player][l.button], l.key);
    EXPECT_STREQ(m->pad_labels[l.player][l.button], l.pad);
    EXPECT_STREQ(m->key2_labels[l.player][l.button], "");
  }
  // A rebuild after a change to the store.
  zazuroui_keybinds_set_button(2, 8, 515);
  reload_player_display(m.get(), 2);
  EXPECT_STREQ(m->key_labels[1][0], "Mouse3");
}

TEST_F(BindsLoad, GbaHasTenKeyLabelsAndNoPadLabels) {
  spit("keybinds.ini", "[player1]\nl = F1\n");
  spit(config_, "[GamepadMap]\nControls = A\n");
  auto m = model("gba");
  testing::internal::CaptureStdout();
  launcher_binds_load(m.get(), config_.c_str(), nullptr);
  testing::internal::GetCapturedStdout();
  const char *want[10] = {"Up", "Down", "Left", "Right", "X", "Z", "F1", "V", "Return", "Right Shift"};
  for (int i = 0; i < 10; ++i) {
    EXPECT_STREQ(m->key_labels[0][i], want[i]) << i;
    EXPECT_STREQ(m->pad_labels[0][i], "") << i;
  }
  EXPECT_STREQ(m->key_labels[0][10], "");
}

TEST_F(BindsLoad, MissingKeybindsFileIsCreatedHere) {
  auto m = model("snes");
  testing::internal::CaptureStdout();
  launcher_binds_load(m.get(), nullptr, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Wrote keybinds.ini\n");
  EXPECT_NE(slurp(at("keybinds.ini")), "<missing>");
  EXPECT_STREQ(launcher_binds_config_path(), "config.ini");
  EXPECT_STREQ(m->pad_labels[0][0], "D-Pad Up") << "no config.ini: the default list";
  launcher_binds_load(nullptr, config_.c_str(), nullptr);
  EXPECT_STREQ(launcher_binds_config_path(), "config.ini") << "a null model changes nothing";
}

// What the editor writes, the host's reader binds: a [GamepadMap] list, a
// [KeyMap] hot key, and a pad profile section it accepts without a word.
TEST_F(BindsLoad, HostConfigReaderTakesWhatTheEditorWrote) {
  char tokens[12][kSnesTokenSize];
  snes_gamepad_read_config_order(0, tokens);
  // Up and SNES B swap pad buttons: each pad button still names one.
  std::snprintf(tokens[0], kSnesTokenSize, "A");
  std::snprintf(tokens[7], kSnesTokenSize, "DpadUp");
  snes_gamepad_write_config_order(0, tokens);
  launcher_ini_kv_write(config_.c_str(), "KeyMap", "Reset", "Ctrl+T");
  auto m = model("snes", "030000005e040000");
  std::snprintf(m->pad_name[0], sizeof m->pad_name[0], "Pad");
  launcher_binds_save_snes_gamepad(m.get(), 1);
  testing::internal::CaptureStderr();
  ParseConfigFile(config_.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  constexpr int seat0 = 0;
  EXPECT_EQ(FindCmdForGamepadButton(seat0 + pad::kA, 0), kCmdControls + 0);
  EXPECT_EQ(FindCmdForGamepadButton(seat0 + pad::kDpadUp, 0), kCmdControls + 7);
  EXPECT_EQ(FindCmdForGamepadButton(seat0 + pad::kDpadDown, 0), kCmdControls + 1);
  EXPECT_EQ(FindCmdForSdlKey('t', kModCtrl), kCmdReset);
  EXPECT_NE(FindCmdForSdlKey('r', kModCtrl), kCmdReset) << "the written key replaced the default";
  ConfigClear();
}

}  // namespace

namespace {

// The other consoles' rows: one binding set through each console's store,
// then the labels rebuilt from it; the players that console does not have
// read as unbound, and only the NES has camera labels.
TEST_F(BindsLoad, OtherConsolesLabelsComeFromTheirOwnStores) {
  struct Case {
    const char *profile, *file;
    void (*bind)(const char *path);
    int player, button;
    char (LauncherModel::*table)[kLauncherMaxPlayers][kLauncherMaxButtons][kLauncherLabelSize];
    const char *want;
    int absent_player;  // a player whose labels read unbound ("" when none)
  };
  const Case cases[] = {
      {"psx", "keybinds.ini", [](const char *p) { rui_psx_binds_set_slot(p, 0, 4, 1, 41); }, 0, 4,
       &LauncherModel::key2_labels, "Escape", 5},
      {"nes", "keybinds.ini", [](const char *p) { rui_nes_binds_set(p, 1, 0, 29); }, 1, 0, &LauncherModel::key_labels,
       "Z", 2},
      {"genesis", "settings.ini", [](const char *p) { rui_genesis_binds_set_pad(p, 0, 3, 2, 4, 5); }, 0, 3,
       &LauncherModel::pad_labels, "lefttrigger+", 2},
      {"gb", "runtime_prefs.ini", [](const char *p) { rui_gb_binds_set_slot(p, 3, 1, 44); }, 0, 3,
       &LauncherModel::key2_labels, "Space", -1},
      {"n64", "input.cfg", [](const char *p) { rui_n64_binds_set(p, 0, 5, 0, 1, 20); }, 3, 5,
       &LauncherModel::key_labels, "Q", -1},  // every player shares the keyboard device
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.profile);
    const std::string path = at(c.file);
    auto m = model(c.profile);
    testing::internal::CaptureStdout();
    launcher_binds_load(m.get(), config_.c_str(), path.c_str());
    c.bind(path.c_str());
    for (int player = 1; player <= kLauncherMaxPlayers; ++player) reload_player_display(m.get(), player);
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(((*m).*c.table)[c.player][c.button], c.want);
    if (c.absent_player >= 0) EXPECT_STREQ(m->key_labels[c.absent_player][0], "(unbound)");
    EXPECT_EQ(m->camera_key_labels[0][0] != '\0', std::string(c.profile) == "nes");
  }
}

}  // namespace
