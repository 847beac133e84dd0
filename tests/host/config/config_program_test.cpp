// The game program and its config.ini: a first run in a folder of its own
// writes the whole default file at once (every key the program would
// otherwise add at its first exit, each group under the comment a user
// needs), and the [Rewind] keys reach rewind.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "host/config/config.h"
#include "host/config/config_writer.h"
#include "support/test_support.h"

namespace {

using testsupport::lines_of;

TEST(ConfigProgram, FirstRunWritesEveryKeyOfTheDefaultsWithItsComment) {
  // A copy of the program alone in its folder: no config.ini beside it yet.
  const std::string dir = testsupport::make_temp_dir();
  ASSERT_FALSE(dir.empty());
  const std::string program = dir + "/" + std::filesystem::path(KESTRUNE_GAME).filename().string();
  std::filesystem::copy_file(KESTRUNE_GAME, program);
  std::string out;
  const int status = testsupport::run_command("cd / && KESTRUNE_LOG_FILE=0 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy '" +
                                                  program + "' --rom '" + testsupport::rom_path("ppu_scene_mode1") +
                                                  "' --exit-at-frame 2 2>/dev/null",
                                              &out);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("[config.ini] Generated config.ini in the anchored directory\n"), std::string::npos) << out;
  const std::vector<uint8_t> bytes = testsupport::read_file(dir + "/config.ini");
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(text, std::string(kDefaultConfigIniContent));

  // Read back with every row the writer can keep switched on ([Rewind]
  // included), the file is what a rewrite makes of it: no row is missing,
  // and each value is the one the reader takes.
  ConfigClear();
  ConfigEnableRewindKeys();
  testing::internal::CaptureStderr();
  ParseConfigFile((dir + "/config.ini").c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "every line reads";
  EXPECT_EQ(ConfigMergeText(text.data(), text.size()), text);
  ConfigClear();

  // The keys a user tunes first each stand under a comment.
  const std::vector<std::string> lines = lines_of(text);
  for (const char *key : {"OutputMethod = ", "Renderer = ", "Shader = ", "RunAhead = ", "Enabled = ",
                          "Mode7Enabled = ", "EnhancedMode7 = ", "VSync = "}) {
    SCOPED_TRACE(key);
    size_t at = 0;
    while (at < lines.size() && lines[at].rfind(key, 0) != 0) at++;
    ASSERT_LT(at, lines.size()) << "the key is in the file";
    ASSERT_GT(at, 0u);
    EXPECT_EQ(lines[at - 1].rfind("# ", 0), 0u) << "a comment right above it";
  }
  std::filesystem::remove_all(dir);
}

TEST(ConfigProgram, RewindKeysReachRewind) {
  const struct {
    const char *lines;
    const char *says;  // rewind's own line at its configuration, empty: none
  } cases[] = {
      {"Enabled = 0\n", ""},
      {"Depth = 30\nInterval = 2\n", "[snes_rewind] 30 snapshots every 2 frames (1.0s of history)\n"},
      {"", "[snes_rewind] 60 snapshots every 6 frames (6.0s of history)\n"},
  };
  const std::string dir = testsupport::make_temp_dir();
  ASSERT_FALSE(dir.empty());
  for (const auto &c : cases) {
    SCOPED_TRACE(c.lines);
    FILE *f = std::fopen((dir + "/config.ini").c_str(), "w");
    std::fprintf(f, "[Graphics]\nRenderer = software\n[Rewind]\n%s", c.lines);
    std::fclose(f);
    std::string out;
    ASSERT_EQ(testsupport::run_command("cd '" + dir + "' && KESTRUNE_LOG_FILE=0 SDL_VIDEODRIVER=dummy "
                                           "SDL_AUDIODRIVER=dummy '" KESTRUNE_GAME "' --config '" + dir +
                                           "/config.ini' --rom '" + testsupport::rom_path("ppu_scene_mode1") +
                                           "' --exit-at-frame 3 2>&1",
                                       &out),
              0);
    const size_t line = out.find("[snes_rewind] ");
    if (*c.says)
      EXPECT_EQ(out.compare(line == std::string::npos ? 0 : line, std::strlen(c.says), c.says), 0) << out;
    else
      EXPECT_EQ(line, std::string::npos) << out;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
