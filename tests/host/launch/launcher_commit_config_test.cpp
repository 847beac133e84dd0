// A launcher run's commit rewrites "config.ini" without losing what the
// launcher's binding stores wrote there: per-pad sections and hot-key lines.
#include <gtest/gtest.h>

#include <string>

#include "host/config/config.h"
#include "host/config/config_writer.h"
#include "host/launch/launcher_handoff.h"
#include "host/services/state/host_state.h"
#include "runtime/rtl/game_host_descriptor.h"
#include "tests/host/config/config_fixture.h"

namespace {

TEST_F(ConfigDirTest, ALauncherCommitKeepsThePadSectionsAndTheHotKeysItWrote) {
  const std::string pad_section =
      "[Controller.030000005e0400008e02000010010000]\n"
      "Name = Xbox 360 Controller\n"
      "Controls = DpadUp,DpadDown,DpadLeft,DpadRight,Back,Start,B,A,Y,X,Lb,Rb\n";
  // The default text with the hot keys the launcher changed, and its pad
  // section at the end.
  std::string text = kDefaultConfigIniContent;
  const auto swap = [&](const std::string &from, const std::string &to) {
    const size_t at_line = text.find(from);
    ASSERT_NE(at_line, std::string::npos) << from;
    text.replace(at_line, from.size(), to);
  };
  swap("Pause = Shift+p\n", "Pause = Ctrl+Shift+p\n");
  swap("Turbo = Tab\n", "Turbo = Backspace\n");
  text += "\n" + pad_section;
  put("config.ini", text);
  ::testing::internal::CaptureStderr();
  ConfigLoad(at("config.ini").c_str(), at("config.local.ini").c_str());
  ::testing::internal::GetCapturedStderr();

  GameHostDescriptor game = {};
  game.display_name = "Orvandel";
  game.pad_seats = 2;
  const GameHostDescriptor *saved = g_game;
  g_game = &game;
  ZazuroLauncherCSettings settings;
  ZazuroLauncherCSpec spec;
  LauncherSeed(&settings, &spec, at("config.ini").c_str(), 0);
  settings.window_scale = 5;
  settings.volume = 40;
  LauncherCommit(&settings, at("config.ini").c_str());
  g_game = saved;

  const std::string out = get("config.ini");
  EXPECT_NE(out.find(pad_section), std::string::npos) << out;
  EXPECT_NE(out.find("Pause = Ctrl+Shift+p\n"), std::string::npos);
  EXPECT_NE(out.find("Turbo = Backspace\n"), std::string::npos);
  EXPECT_EQ(out.find("Pause = Shift+p\n"), std::string::npos);
  // The launcher's own edits landed in the lines the host owns.
  EXPECT_NE(out.find("WindowScale = 5\n"), std::string::npos);
  EXPECT_NE(out.find("Volume = 40\n"), std::string::npos);
  EXPECT_EQ(count_of(out, "[Controller.030000005e0400008e02000010010000]"), 1);
}

}  // namespace
