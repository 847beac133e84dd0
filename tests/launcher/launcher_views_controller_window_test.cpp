// The controller view in the real window, run by the stand-in host
// `launcher_demo` under Xvfb: a captured key lands in "keybinds.ini", a
// captured hot key in "config.ini" where the host's reader takes it, and
// the key grid (player 1 on the keyboard) and the pad grid (player 2 on a
// gamepad) look as reviewed.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "host/config/config.h"
#include "host/config/keymap.h"
#include "support/test_support.h"
#include "tests/launcher/launcher_demo_output.h"
#include "tests/launcher/launcher_window_fixture.h"

namespace {

#ifndef KESTRUNE_LAUNCHER_DEMO
#define KESTRUNE_LAUNCHER_DEMO ""
#endif

// The text of `section` in an INI file: its lines up to the next header.
std::string ini_section(const std::string &text, const std::string &section) {
  const size_t at = text.find("[" + section + "]");
  if (at == std::string::npos) return "";
  const size_t end = text.find("\n[", at + 1);
  return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

class LauncherViewsController : public LauncherWindowTest {
 protected:
  // The demo in the scratch folder with `script`; its result lines.
  std::string demo(const std::string &script) {
    const std::string cmd = "cd '" + dir_ +
                            "' && env SDL_VIDEODRIVER=x11 LNG_FORCE_USABLE_BOUNDS=1200x950 'LNG_SCRIPT=" + script +
                            "' timeout 60 " + KESTRUNE_LAUNCHER_DEMO + " 2>" + at("err.txt");
    std::string out;
    testsupport::run_command(cmd, &out);
    return launcher_demo_results(out);
  }
  std::string err() const { return testsupport::read_text(at("err.txt")); }
};

// Player 1's value of `key` in the text of a "[player1]" section, spaces
// around the "=" as the store aligns them.
std::string key_value(const std::string &section, const std::string &key) {
  std::smatch m;
  if (!std::regex_search(section, m, std::regex("\n" + key + " *= *([^\n]*)\n"))) return "<none>";
  return m[1];
}

TEST_F(LauncherViewsController, CapturedKeyLandsInKeybindsIni) {
  // A starts on Q, so a binding of X shows; B keeps its own key.
  ASSERT_TRUE(testsupport::write_text(at("keybinds.ini"), "[player1]\na = Q\nb = Z\n"));
  const std::string out = demo("size:1100x880;view:controller;wait:3;capbtn:4;key:x;wait:3;quit");
  EXPECT_NE(out.find("result=1"), std::string::npos) << out << err();
  const std::string player1 = ini_section(testsupport::read_text(at("keybinds.ini")), "player1");
  ASSERT_FALSE(player1.empty()) << testsupport::read_text(at("keybinds.ini"));
  EXPECT_EQ(key_value(player1, "a"), "X") << player1;
  EXPECT_EQ(key_value(player1, "b"), "Z") << player1;
}

TEST_F(LauncherViewsController, CapturedHotkeyIsReadByTheHost) {
  const std::string out = demo("size:1100x880;view:controller;wait:3;caphk:15;key:F5;wait:3;quit");
  EXPECT_NE(out.find("result=1"), std::string::npos) << out << err();
  const std::string config = testsupport::read_text(at("config.ini"));
  EXPECT_NE(ini_section(config, "KeyMap").find("SaveStateMenu = F5"), std::string::npos) << config;

  testing::internal::CaptureStderr();
  ParseConfigFile(at("config.ini").c_str());
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(FindCmdForSdlKey(SDLK_F5, 0), kCmdSaveStateMenu);
  EXPECT_NE(FindCmdForSdlKey(SDLK_F11, 0), kCmdSaveStateMenu) << "F5 replaced the default";
  ConfigClear();
}

TEST_F(LauncherViewsController, KeyAndPadGridsAsReviewed) {
  const struct {
    const char *player;
    const char *reference;
  } cases[] = {{"0", "views_controller_keys.png"}, {"1", "views_controller_pad.png"}};
  for (const auto &c : cases) {
    const std::string png = at(c.reference);
    demo(std::string("size:1100x880;view:controller;player:") + c.player + ";wait:5;shot:" + png + ";quit");
    const LauncherShot shot = read_shot(png);
    ASSERT_EQ(shot.w, 1100) << err();
    ASSERT_EQ(shot.h, 880) << err();
    expect_matches_reference(shot, c.reference, c.reference);
  }
}

}  // namespace
