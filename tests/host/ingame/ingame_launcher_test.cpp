// The in-game launcher's decisions after the launcher window returns: quit,
// resume with live settings, restart for a setting a running game cannot
// take, and a close request on the game window made meanwhile, which is
// honoured instead of being dropped with the queued quit events.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/config/config.h"
#include "host/ingame/ingame_launcher.h"
#include "host/loop/main_loop.h"
#include "host/modal/modal.h"
#include "host/services/state/host_state.h"
#include "host/shutdown/relaunch.h"
#include "launcher/zazuro_launcher.h"
#include "runtime/rtl/game_host_descriptor.h"
#include "support/test_support.h"

namespace {

// What the fake launcher does in one case. As the cases below use it, action 0 resumes, 1 quits
// and 2 means that no window opened; an empty rom_out stands for no ROM chosen.
struct Script {
  int action = 0;
  std::string rom_out;
  int audio_freq = 0;  // the launcher's edit of the audio rate, 0 none
  bool window_closed = false;
};
Script s_script;
std::vector<std::string> s_events;
std::string s_rom;

// Plays the launcher window: it logs the ROM it was started with, edits the settings in place as a
// player would, and hands back the scripted ROM and action. An audio_freq of 0 leaves the settings
// as they came.
int run(const char *, ZazuroLauncherCSettings *settings, const ZazuroLauncherCSpec *, const char *, const char *initial,
        char *rom_out, size_t size) {
  s_events.push_back(std::string("run ") + (initial ? initial : "(none)"));
  if (s_script.audio_freq) settings->audio_freq = s_script.audio_freq;
  std::snprintf(rom_out, size, "%s", s_script.rom_out.c_str());
  return s_script.action;
}
void preserve(bool on) { s_events.push_back(on ? "preserve" : "release"); }
void hide() { s_events.push_back("hide"); }
// The return value is how a close request on the game window reaches the code under test.
bool restore() {
  s_events.push_back("restore");
  return s_script.window_closed;
}
const char *current_rom() { return s_rom.c_str(); }
const char *no_mods() { return ""; }
void audio(bool paused) { s_events.push_back(paused ? "pause" : "resume"); }

// Points the global configuration, game descriptor and launcher hooks at objects of the test, and
// puts them back afterwards.
class InGameLauncher : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::make_temp_dir();
    s_rom = dir_ + "/game.sfc";
    // The two files differ in content as well as in name, so they are different ROMs by either
    // measure.
    write(s_rom, "ROM A");
    write(dir_ + "/other.sfc", "ROM B");
    config_ = dir_ + "/config.ini";
    saved_config_ = g_active_config_file;
    // The global points into config_'s own buffer, so that string must stay unchanged until
    // TearDown puts the old pointer back.
    g_active_config_file = config_.c_str();
    ConfigClear();
    // A known starting rate, so that the scripted 44100 counts as a change.
    g_config.audio_freq = 32040;
    const InGameLauncherOps ops{run, preserve, hide, restore, current_rom, no_mods};
    InGameLauncherSetOps(&ops);
    ModalHost host{};
    host.pause_audio = audio;
    ModalSetHost(&host);
    modal_reset_module();
    g_relaunch = RelaunchRequest{};
    g_reset_clock = false;
    s_events.clear();
    game_.display_name = "Test Game";
    game_.launcher_title = "Test Game Launcher";
    game_.in_game_launcher = 1;
    saved_game_ = g_game;
    g_game = &game_;
  }
  void TearDown() override {
    // The globals must let go of game_ and config_ before the fixture that owns them is destroyed.
    g_game = saved_game_;
    InGameLauncherSetOps(nullptr);
    ModalSetHost(nullptr);
    g_active_config_file = saved_config_;
    g_relaunch = RelaunchRequest{};
    ConfigClear();
    std::filesystem::remove_all(dir_);
  }
  // ASSERT_NE needs a function returning void, and a failure leaves only this helper, not its
  // caller.
  static void write(const std::string &path, const char *text) {
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(text, f);
    std::fclose(f);
  }
  std::string dir_, config_;
  const char *saved_config_ = nullptr;
  GameHostDescriptor game_{};
  const GameHostDescriptor *saved_game_ = nullptr;
};

TEST_F(InGameLauncher, ActsOnWhatTheLauncherReturned) {
  // After the script come the expected running flag, reason, restart request and whether the
  // settings were written. When the player quits and the game window was closed too, the close
  // supplies the reason.
  struct Case {
    const char *name;
    Script script;
    bool running;
    const char *reason;
    bool relaunch, committed;
  } cases[] = {
      {"resume unchanged", {0, "", 0, false}, true, "", false, true},
      {"quit", {1, "", 0, false}, false, "player quit from the in-game launcher", false, true},
      {"window did not open", {2, "", 0, false}, true, "", false, false},
      {"resume with the same ROM", {0, "SAME", 0, false}, true, "", false, true},
      {"resume with another ROM", {0, "OTHER", 0, false}, false, "in-game launcher: restarting to apply a setting",
       true, true},
      // No machine to save: the restart waits for the next start.
      {"audio rate changed, nothing to save", {0, "", 44100, false}, true, "", false, true},
      {"game window closed meanwhile", {0, "", 0, true}, false, "game window closed during the in-game launcher",
       false, true},
      {"closed while quitting", {1, "", 0, true}, false, "game window closed during the in-game launcher", false,
       true},
  };
  {
    // A game without the in-game launcher: nothing happens.
    game_.in_game_launcher = 0;
    bool running = true;
    // A null reason is accepted on this path, and the empty log shows that not even the audio was
    // paused.
    RunInGameLauncher(&running, nullptr);
    EXPECT_TRUE(s_events.empty());
    game_.in_game_launcher = 1;
  }
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The temporary folder is known only at run time, so the table holds the words SAME and OTHER,
    // replaced here by real paths.
    if (c.script.rom_out == "SAME") c.script.rom_out = s_rom;
    if (c.script.rom_out == "OTHER") c.script.rom_out = dir_ + "/other.sfc";
    s_script = c.script;
    s_events.clear();
    // With the file gone beforehand, its presence after the call proves that this case wrote it.
    std::filesystem::remove(config_);
    // Otherwise the request left by the case with another ROM would be seen by the cases after it.
    g_relaunch = RelaunchRequest{};
    g_config.audio_freq = 32040;
    bool running = true;
    const char *reason = "";
    testing::internal::CaptureStderr();
    RunInGameLauncher(&running, &reason);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(running, c.running);
    EXPECT_STREQ(reason, c.reason);
    EXPECT_EQ(g_relaunch.wanted != 0, c.relaunch);
    if (c.relaunch) EXPECT_STREQ(g_relaunch.rom, c.script.rom_out.c_str());
    EXPECT_EQ(std::filesystem::exists(config_), c.committed) << "the settings are committed unless no window opened";
    // One order holds for every case, including the one where no window opened: what was paused,
    // hidden and preserved is always undone, with the audio paused first and resumed last.
    const std::vector<std::string> order = {"pause", "hide", "preserve", "run " + s_rom, "release", "restore",
                                            "resume"};
    EXPECT_EQ(s_events, order);
    EXPECT_FALSE(g_overlay_modal);
    EXPECT_TRUE(g_reset_clock);
  }
}

}  // namespace
