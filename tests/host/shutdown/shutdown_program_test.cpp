// Shutdown on the game program: the autosave slot written only when asked
// for, and a relaunch as the in-game launcher asks for it, where the new
// process gets the launch record's arguments as a vector (a ROM and a
// configuration under paths with spaces, quotes and a trailing backslash)
// and finds the battery save the first run wrote at shutdown.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/shutdown/relaunch.h"
#include "support/test_support.h"

namespace {

uint16_t boots(const std::string &save) {
  const std::vector<uint8_t> b = testsupport::read_file(save);
  return b.size() >= 2 ? uint16_t(b[0] | b[1] << 8) : 0;
}

TEST(RelaunchProgram, TheNewProcessFindsItsArgumentsAndTheBatterySave) {
  const std::string dir = testsupport::make_temp_dir();
  ASSERT_FALSE(dir.empty());
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  const std::string odd = dir + "/a \"quoted\" dir\\";
  std::filesystem::create_directories(odd);
  const std::string rom = odd + "/boot count.sfc", config = odd + "/my config.ini";
  std::filesystem::copy_file(testsupport::rom_path("sram_boot_count"), rom);
  std::fclose(std::fopen(config.c_str(), "w"));

  // The first run, started the ordinary way, writes the save at shutdown.
  std::string out;
  ASSERT_EQ(testsupport::run_command("KESTRUNE_LOG_FILE=0 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy '" KESTRUNE_GAME
                                     "' --config 'a \"quoted\" dir\\/my config.ini' --rom 'a \"quoted\" dir\\/boot count.sfc' "
                                     "--exit-at-frame 3 2>/dev/null",
                                     &out),
            0)
      << out;
  const std::string save = dir + "/saves/save.srm";
  ASSERT_EQ(boots(save), 1);

  RelaunchRequest r{};
  r.wanted = 1;
  std::snprintf(r.rom, sizeof r.rom, "%s", rom.c_str());
  const std::vector<std::string> args = RelaunchArguments(r, config.c_str());
  std::vector<const char *> argv;
  for (const std::string &a : args) argv.push_back(a.c_str());
  setenv("KESTRUNE_LOG_FILE", "0", 1);
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("KESTRUNE_RUN_FRAMES", "3", 1);
  ASSERT_EQ(HostSpawnProgram(KESTRUNE_GAME, int(argv.size()), argv.data()), 1);
  unsetenv("KESTRUNE_RUN_FRAMES");
  for (int i = 0; i < 1000 && boots(save) != 2; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(boots(save), 2) << "the relaunched run booted from the first run's save";
  // The save is written before the window and SDL close: let that finish.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::filesystem::current_path(old);
  std::filesystem::remove_all(dir);
}

TEST(ShutdownProgram, TheAutosaveSlotIsWrittenOnlyWhenConfigured) {
  for (const bool autosave : {false, true}) {
    SCOPED_TRACE(autosave);
    const std::string dir = testsupport::make_temp_dir();
    ASSERT_FALSE(dir.empty());
    FILE *f = std::fopen((dir + "/config.ini").c_str(), "w");
    std::fputs(autosave ? "[General]\nAutosave = 1\n" : "[General]\nAutosave = 0\n", f);
    std::fclose(f);
    std::string out;
    ASSERT_EQ(testsupport::run_command("cd '" + dir + "' && KESTRUNE_LOG_FILE=0 SDL_VIDEODRIVER=dummy "
                                       "SDL_AUDIODRIVER=dummy '" KESTRUNE_GAME "' --config '" + dir +
                                       "/config.ini' --rom '" + testsupport::rom_path("anim_frames") +
                                       "' --exit-at-frame 30 2>/dev/null",
                                       &out),
              0);
    EXPECT_EQ(std::filesystem::exists(dir + "/saves/save0.sav"), autosave);
    std::filesystem::remove_all(dir);
  }
}

}  // namespace
