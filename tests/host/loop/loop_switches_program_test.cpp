// The loop's frame switches on the game program: the settings menu asked for
// at a frame counter value opens once, after that frame, and the game goes
// on to the end of its run once the menu is closed; the volume demo lowers
// the volume one step once and the configuration keeps it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

std::string read_text(const std::string &path) {
  const std::vector<uint8_t> b = testsupport::read_file(path);
  return std::string(b.begin(), b.end());
}

// Hits are counted by their start, so a message printed twice gives 2 and fails a case that
// expects it once.
int count(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

TEST(LoopSwitchesProgram, SettingsOpenAtOpensTheMenuOnce) {
  struct Case {
    const char *name;
    // Kept as text because it goes into the environment as written, which lets "3" and "0x3" stand
    // for the same frame.
    const char *open_at;  // null: the switch is absent
    // Serves for both messages: a menu that opened must also have closed.
    int opens;
  } cases[] = {
      {"absent", nullptr, 0},
      {"decimal", "3", 1},
      {"hexadecimal", "0x3", 1},
      {"beyond the run", "40", 0},
  };
  const std::string game = testsupport::private_program(KESTRUNE_GAME);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = testsupport::make_temp_dir();
    ASSERT_FALSE(dir.empty());
    // The run of 8 frames includes frame 3 and ends before 40. Each assignment ends in a space so
    // that the next one, or the program's path, can follow directly.
    std::string env = "KESTRUNE_LOG_FILE=0 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy KESTRUNE_RUN_FRAMES=8 "
                      "KESTRUNE_SETTINGS_SCRIPT=B ";
    // The variable is left out altogether for null; building a std::string from a null pointer is
    // undefined.
    if (c.open_at) env += std::string("KESTRUNE_SETTINGS_OPEN_AT=") + c.open_at + " ";
    // Only standard error is kept, in the run's folder, so run_command is given no string to fill.
    const std::string cmd = "cd '" + dir + "' && " + env + "'" + game + "' --config '" + dir + "/config.ini' --rom '" +
                            testsupport::rom_path("boot_lorom") + "' >/dev/null 2>'" + dir + "/err'";
    EXPECT_EQ(testsupport::run_command(cmd, nullptr), 0);
    const std::string err = read_text(dir + "/err");
    EXPECT_EQ(count(err, "settings menu OPEN"), c.opens) << err;
    EXPECT_EQ(count(err, "settings menu CLOSED"), c.opens) << err;
    EXPECT_EQ(count(err, "RUN_FRAMES reached"), 1) << "the run goes on to its end\n" << err;
    // The order is compared only where an opening is expected; otherwise `open` would be npos and
    // the comparison would say nothing.
    if (c.opens) {
      const size_t first = err.find("first frame simulated"), open = err.find("settings menu OPEN");
      ASSERT_NE(first, std::string::npos) << err;
      EXPECT_LT(first, open) << "opened after frames ran, not at start-up";
    }
    std::system(("rm -rf '" + dir + "'").c_str());
  }
}

TEST(LoopSwitchesProgram, VolumeDemoLowersTheVolumeOneStepOnce) {
  struct Case {
    const char *name;
    const char *demo;  // null: the switch is absent
    // `before` is written to the configuration ahead of the run, `after` is what the file must
    // hold once the program has ended.
    int before, after;
  } cases[] = {
      {"absent", nullptr, 50, 50},
      {"at frame 2", "2", 50, 45},
      {"at frame 0, met on several passes", "0", 50, 45},
      {"not below zero", "3", 3, 0},
      {"beyond the run", "40", 50, 50},
  };
  const std::string game = testsupport::private_program(KESTRUNE_GAME);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = testsupport::make_temp_dir();
    ASSERT_FALSE(dir.empty());
    const std::string config = dir + "/config.ini";
    FILE *f = std::fopen(config.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "[Sound]\nVolume = %d\n", c.before);
    // Closing flushes the text, so the program reads a complete file.
    std::fclose(f);
    // Frames 0, 2 and 3 fall within the six frames of the run, 40 does not.
    std::string env = "KESTRUNE_LOG_FILE=0 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy KESTRUNE_RUN_FRAMES=6 ";
    if (c.demo) env += std::string("KESTRUNE_VOLUME_DEMO=") + c.demo + " ";
    const std::string cmd = "cd '" + dir + "' && " + env + "'" + game + "' --config '" + config + "' --rom '" +
                            testsupport::rom_path("boot_lorom") + "' >/dev/null 2>/dev/null";
    EXPECT_EQ(testsupport::run_command(cmd, nullptr), 0);
    // The file itself is read back, so the new volume must have been stored and not just applied.
    // One step is 5: 50 becomes 45, and a second lowering would show as 40. From 3 the result is
    // 0, not -2. The newline ends the number, so 45 would not match 450.
    EXPECT_NE(read_text(config).find("Volume = " + std::to_string(c.after) + "\n"), std::string::npos)
        << read_text(config);
    std::system(("rm -rf '" + dir + "'").c_str());
  }
}

}  // namespace
