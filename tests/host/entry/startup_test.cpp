// Start-up between the configuration directory and the resolved ROM: the
// descriptor's titles and rates, the settings fix-ups, the key map dump, the
// launcher decision and what each launcher answer leads to.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "game/entry/game_host.h"
#include "host/cli/host_args.h"
#include "host/config/config.h"
#include "host/config/config_writer.h"
#include "host/config/keymap.h"
#include "host/entry/startup.h"
#include "host/input/host_commands.h"
#include "host/services/ovl/osd.h"
#include "host/services/paths/exe_paths.h"
#include "host/services/state/host_state.h"
#include "host/video/present.h"
#include "runtime/rtl/game_host_descriptor.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

void write_text(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }
std::string read_text(const std::string &path) {
  const std::vector<uint8_t> b = testsupport::read_file(path);
  return std::string(b.begin(), b.end());
}

// A scratch install folder (the program's directory through the path
// override) that is also the working directory, with no picker on the
// search path and SDL's video driver as each test sets it.
class StartUp : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::canonical(testsupport::make_temp_dir()).string();
    ASSERT_NE(getcwd(old_cwd_, sizeof old_cwd_), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    kestrune_set_exe_path((dir_ + "/orvandel").c_str());
    if (const char *p = getenv("PATH")) old_path_ = p;
    setenv("PATH", "/nonexistent", 1);
    setenv("KESTRUNE_LOG_FILE", "0", 1);
    if (const char *v = getenv("SDL_VIDEODRIVER")) old_driver_ = v;
    // An ordinary desktop as far as the launcher's rules go, where its
    // window cannot open: no test here waits on a real launcher window.
    setenv("SDL_VIDEODRIVER", "nonexistent", 1);
    desc_ = kGameHost;
    g_game = &desc_;
    args_ = HostArgs{};
    args_.exit_at_frame = -1;
    args_.coverage_capture = -1;
    args_.capture_from = args_.capture_to = -1;
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    if (old_driver_.empty()) unsetenv("SDL_VIDEODRIVER");
    else setenv("SDL_VIDEODRIVER", old_driver_.c_str(), 1);
    unsetenv("KESTRUNE_NO_LAUNCHER");
    g_exe_path_override[0] = 0;
    g_game = nullptr;
    ConfigWriterResetSwitches();
    KeyBindingsResetSwitches();
    ASSERT_EQ(chdir(old_cwd_), 0);
    fs::remove_all(dir_);
  }
  // Reads `config` (written as "config.ini" when given) as start-up does.
  void read_config(const std::string &config) {
    write_text(dir_ + "/config.ini", config);
    HostReadConfiguration(args_);
  }
  // The ROM choice with its standard error (breadcrumbs included).
  int choose(std::string *err) {
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const int r = HostChooseRom(args_, false, rom_, sizeof rom_);
    testing::internal::GetCapturedStdout();
    *err = testing::internal::GetCapturedStderr();
    return r;
  }
  std::string dir_, old_path_, old_driver_;
  char old_cwd_[4096];
  GameHostDescriptor desc_;
  HostArgs args_;
  char rom_[1024];
};

TEST_F(StartUp, TitlesRatesAndSizesComeFromTheDescriptorOrTheirDefaults) {
  desc_.window_title = nullptr;
  desc_.launcher_title = "";
  desc_.simulation_hz = 0;
  desc_.base_width = 0;
  g_simulation_hz = 60.098811862;
  g_snes_width = 256;
  HostApplyDescriptor();
  EXPECT_STREQ(g_window_title, "Orvandel Usa (Zazuroiled)");
  EXPECT_STREQ(g_launcher_title, "Orvandel Usa \xE2\x80\x94 Launcher");
  EXPECT_DOUBLE_EQ(g_simulation_hz, 60.098811862);
  EXPECT_EQ(g_snes_width, 256);
  desc_.window_title = "W";
  desc_.launcher_title = "L";
  desc_.simulation_hz = 50.0;
  desc_.base_width = 288;
  HostApplyDescriptor();
  EXPECT_STREQ(g_window_title, "W");
  EXPECT_STREQ(g_launcher_title, "L");
  EXPECT_DOUBLE_EQ(g_simulation_hz, 50.0);
  EXPECT_EQ(g_snes_width, 288);
  g_simulation_hz = 60.098811862;
  g_snes_width = 256;
}

TEST_F(StartUp, VolumeIsClampedAndGivesTheMixerVolume) {
  const struct {
    const char *volume;
    int kept, mixer;
  } kCases[] = {{"100", 100, 128}, {"1", 1, 1}, {"0", 0, 0}, {"50", 50, 64}, {"150", 100, 128}, {"-5", 0, 0}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.volume);
    read_config(std::string("[Sound]\nVolume = ") + c.volume + "\n");
    EXPECT_EQ(g_config.volume, c.kept);
    EXPECT_EQ(g_sdl_audio_mixer_volume, c.mixer);
  }
}

TEST_F(StartUp, PostReadFixesTheStateMenuPadAndTheOnlineService) {
  desc_.state_menu_pad_binding = 1;
  read_config("[General]\nRetroAchievements = 1\n[Controller]\nSaveStateMenuPad = 0\n");
  EXPECT_EQ(g_config.save_state_menu_pad, 1384);
  EXPECT_EQ(g_config.retro_achievements, 0);
  read_config("[Controller]\nSaveStateMenuPad = 7\n");
  EXPECT_EQ(g_config.save_state_menu_pad, 7) << "a value the file set is kept";
}

TEST_F(StartUp, KeyMapDumpNamesTheBindingsOfTheDefaultFile) {
  read_config(kDefaultConfigIniContent);
  testing::internal::CaptureStderr();
  HostKeymapDump();
  const std::string dump = testing::internal::GetCapturedStderr();
  // The default file's own lines: VolumeUp/Down on the keypad, the state
  // menu on F11, rewind on F12, Pause on Shift+p, Reset on Ctrl+r; the
  // screenshot key (PrintScreen) is not among the probed keys.
  for (const char *line :
       {"[keymap] VolumeUp = Keypad +\n", "[keymap] VolumeDown = Keypad -\n", "[keymap] SaveStateMenu = F11\n",
        "[keymap] Rewind = F12\n", "[keymap] Screenshot = (unbound among the probed keys)\n",
        "[keymap] DisplayPerf = F\n", "[keymap] Pause = Shift+P\n", "[keymap] Reset = Ctrl+R\n"})
    EXPECT_NE(dump.find(line), std::string::npos) << line << dump;
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 9) << dump;
}

TEST_F(StartUp, TheLauncherIsSkippedForScriptedCapturedAndHeadlessRuns) {
  const char *script = "s.txt";
  const struct {
    const char *why;
    int paused, no_launcher;
    const char *script, *driver, *no_launcher_env;
    bool capture, skipped;
  } kCases[] = {
      {"plain", 0, 0, nullptr, nullptr, nullptr, false, false},
      {"paused", 1, 0, nullptr, nullptr, nullptr, false, true},
      {"script", 0, 0, script, nullptr, nullptr, false, true},
      {"capture", 0, 0, nullptr, nullptr, nullptr, true, true},
      {"--no-launcher", 0, 1, nullptr, nullptr, nullptr, false, true},
      {"dummy video", 0, 0, nullptr, "dummy", nullptr, false, true},
      {"x11 video", 0, 0, nullptr, "x11", nullptr, false, false},
      {"KESTRUNE_NO_LAUNCHER", 0, 0, nullptr, nullptr, "1", false, true},
      {"empty KESTRUNE_NO_LAUNCHER", 0, 0, nullptr, nullptr, "", false, false},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.why);
    HostArgs a = args_;
    a.paused = c.paused;
    a.no_launcher = c.no_launcher;
    a.script = c.script;
    if (c.driver) setenv("SDL_VIDEODRIVER", c.driver, 1);
    else unsetenv("SDL_VIDEODRIVER");
    if (c.no_launcher_env) setenv("KESTRUNE_NO_LAUNCHER", c.no_launcher_env, 1);
    else unsetenv("KESTRUNE_NO_LAUNCHER");
    EXPECT_EQ(HostLauncherSkipped(a, c.capture), c.skipped);
  }
}

TEST_F(StartUp, ALauncherThatCannotOpenFallsBackToResolutionAndKeepsTheSettings) {
  read_config(kDefaultConfigIniContent);
  const std::string rom = testsupport::rom_path("boot_lorom");
  args_.rom = rom.c_str();
  args_.launcher = 1;
  std::string err;
  EXPECT_EQ(choose(&err), -1);
  EXPECT_EQ(std::string(rom_), rom);
  EXPECT_NE(err.find("launcher: opening GUI"), std::string::npos) << err;
  EXPECT_NE(err.find("launcher: action=2 rom=(none)"), std::string::npos) << err;
  EXPECT_NE(err.find("rom resolved: " + rom), std::string::npos) << err;
  EXPECT_EQ(read_text(dir_ + "/config.ini"), kDefaultConfigIniContent) << "nothing committed";
  EXPECT_EQ(read_text(dir_ + "/rom.cfg"), rom + "\n");
  EXPECT_EQ(g_rom_path, rom_);
  EXPECT_STREQ(g_rom_path_online, rom_);
}

TEST_F(StartUp, ACommandLineRomWithoutTheLauncherOptionNeverOpensIt) {
  read_config("");
  const std::string rom = testsupport::rom_path("boot_lorom");
  args_.rom = rom.c_str();
  std::string err;
  EXPECT_EQ(choose(&err), -1);
  EXPECT_EQ(err.find("launcher: opening GUI"), std::string::npos) << err;
  EXPECT_EQ(std::string(rom_), rom);
}

TEST_F(StartUp, SkipLauncherTakesTheCachedRomOnlyWhenItStillOpens) {
  read_config("[General]\nSkipLauncher = 1\n");
  const std::string rom = testsupport::rom_path("boot_lorom");
  write_text(dir_ + "/rom.cfg", rom + "\n");
  std::string err;
  EXPECT_EQ(choose(&err), -1);
  EXPECT_EQ(std::string(rom_), rom);
  EXPECT_NE(err.find("launcher skipped (SkipLauncher=1, cached rom)"), std::string::npos) << err;
  EXPECT_EQ(err.find("launcher: opening GUI"), std::string::npos) << err;

  // A cached path that no longer opens: the launcher opens, cannot show a
  // window here, and resolution finds nothing (the picker is not installed).
  write_text(dir_ + "/rom.cfg", dir_ + "/gone.sfc\n");
  EXPECT_EQ(choose(&err), 1);
  EXPECT_NE(err.find("launcher: opening GUI"), std::string::npos) << err;
  EXPECT_NE(err.find("You must legally own a copy of Orvandel Usa."), std::string::npos) << err;
  EXPECT_STREQ(rom_, "");
}

TEST_F(StartUp, TheGamesEmptyDigestLeavesTheRunWithoutMods) {
  read_config("");
  const std::string rom = testsupport::rom_path("boot_lorom");
  args_.rom = rom.c_str();
  std::string err;
  EXPECT_EQ(choose(&err), -1);
  EXPECT_NE(err.find("mods: unavailable: invalid SNES mod target identity\n"), std::string::npos) << err;
  EXPECT_FALSE(g_mods_ready);
  // A game without a game id skips the mod runtime altogether.
  desc_.game_slug = nullptr;
  EXPECT_EQ(choose(&err), -1);
  EXPECT_EQ(err.find("mods:"), std::string::npos) << err;
}

}  // namespace

namespace {

// A game that names its dump: our test ROM is not it, yet a ROM given on
// the command line runs after the warning.
TEST_F(StartUp, AnUnknownCommandLineRomRunsAfterTheWarning) {
  const std::string digest(64, 'a');
  desc_.rom_sha256_hex = digest.c_str();
  desc_.rom_crc32_hex = "12345678";
  desc_.game_slug = nullptr;
  read_config("");
  const std::string rom = testsupport::rom_path("boot_lorom");
  args_.rom = rom.c_str();
  std::string err;
  EXPECT_EQ(choose(&err), -1);
  EXPECT_EQ(std::string(rom_), rom);
  EXPECT_NE(err.find("[Launcher] ROM not recognized: '" + rom + "'\n[Launcher] "), std::string::npos) << err;
  EXPECT_NE(err.find("Orvandel Usa needs Orvandel Usa (USA) (SHA-256 " + digest + ")."), std::string::npos) << err;
  EXPECT_NE(err.find("[Launcher] Warning: continuing anyway with an unverified ROM\n"), std::string::npos) << err;
}

}  // namespace

namespace {

// Commands that only change settings act once their hooks are in, and mark
// the configuration for its rewrite.
TEST(CommandHooks, SettingCommandsActAndMarkTheConfiguration) {
  ConfigClear();
  HostInstallCommandHooks();
  const bool fps = snes_osd_fps_visible();
  HandleCommand(kCmdDisplayPerf, true);
  EXPECT_NE(snes_osd_fps_visible(), fps);
  HandleCommand(kCmdDisplayPerf, true);
  EXPECT_EQ(snes_osd_fps_visible(), fps);
  g_config_dirty = false;
  const int blend = g_config.frame_blend;
  HandleCommand(kCmdToggleFrameBlend, true);
  EXPECT_NE(g_config.frame_blend, blend);
  EXPECT_TRUE(g_config_dirty);
  const int vsync = g_config.vsync;
  HandleCommand(kCmdToggleVSync, true);
  EXPECT_NE(g_config.vsync, vsync);
  HandleCommand(kCmdToggleVSync, true);
  EXPECT_EQ(g_config.vsync, vsync ? 1 : 0) << "toggled back: on (adaptive counts as on) or off";
  g_command_hooks = HostCommandHooks{};
}

}  // namespace
