// The default configuration text and where a missing config.ini is written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "host/config/config_writer.h"
#include "host/entry/config_anchor.h"
#include "host/services/state/host_state.h"
#include "runtime/rtl/game_host_descriptor.h"
#include "support/test_support.h"

namespace {

std::string read_text(const std::string &path) {
  const std::vector<uint8_t> b = testsupport::read_file(path);
  return std::string(b.begin(), b.end());
}

size_t count_in(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t i = text.find(what); i != std::string::npos; i = text.find(what, i + 1)) n++;
  return n;
}

TEST(ConfigAnchor, BuiltInTextHasItsDocumentedShape) {
  const std::string t = kDefaultConfigIniContent;
  EXPECT_EQ(t.size(), kDefaultConfigIniSize);
  EXPECT_EQ(t.compare(0, 10, "[General]\n"), 0);
  // The state-menu variant cuts it right after "ToggleRenderer = r" and at
  // the line that begins "Save = Shift+F1"; each occurs once.
  EXPECT_EQ(count_in(t, "ToggleRenderer = r\nSaveStateMenu = F11\n"), 1u);
  EXPECT_EQ(count_in(t, "\nSave = Shift+F1,"), 1u);
  // Every line ends with a line feed; one empty line at most between groups.
  EXPECT_EQ(t.back(), '\n');
  EXPECT_EQ(t.find('\r'), std::string::npos);
  EXPECT_EQ(t.find("\n\n\n"), std::string::npos);
}

TEST(ConfigAnchor, TextChosenByTheDescriptor) {
  GameHostDescriptor d{};
  EXPECT_EQ(DefaultConfigText(nullptr), kDefaultConfigIniContent);
  EXPECT_EQ(DefaultConfigText(&d), kDefaultConfigIniContent);
  d.state_menu_default_keys = 1;
  const std::string keys = DefaultConfigText(&d);
  const std::string built = kDefaultConfigIniContent;
  const size_t from = built.find("SaveStateMenu = F11\n"), to = built.find("Save = Shift+F1,");
  EXPECT_EQ(keys.substr(0, from), built.substr(0, from));
  EXPECT_EQ(keys.substr(from, 96),
            "SaveStateMenu = F7\nRewind = F8\nScreenshot = PrintScreen\nLoad = F1,F2,F3,F4,F5,F6,F11,F12,F9,F10\n");
  EXPECT_EQ(keys.substr(from + 96), built.substr(to));
  EXPECT_EQ(keys.find("F11\n"), std::string::npos) << "the old SaveStateMenu line is gone";
  d.default_config_text = "[General]\n";
  EXPECT_EQ(DefaultConfigText(&d), "[General]\n") << "the game's own text wins";
}

TEST(ConfigAnchor, GeneratesBesideArgv0WhenTheWorkingDirectoryCannotTakeIt) {
  // A working directory removed under the process refuses new files for
  // every user, root included.
  const std::string root = std::filesystem::canonical(testsupport::make_temp_dir()).string();
  std::filesystem::create_directories(root + "/gone");
  std::filesystem::create_directories(root + "/bin");
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir((root + "/gone").c_str()), 0);
  std::filesystem::remove(root + "/gone");
  testing::internal::CaptureStdout();
  EnsureConfigIniNextToExe((root + "/bin/orvandel").c_str());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[config.ini] Generated " + root + "/bin/config.ini\n");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(std::string(cwd), root + "/bin") << "the run moves to where the file went";
  EXPECT_EQ(read_text(root + "/bin/config.ini"), kDefaultConfigIniContent);

  // Without a directory in argv[0], or with one that cannot take the file
  // either, nothing is written and the run stays where it is.
  std::filesystem::create_directories(root + "/gone2");
  ASSERT_EQ(chdir((root + "/gone2").c_str()), 0);
  std::filesystem::remove(root + "/gone2");
  testing::internal::CaptureStdout();
  EnsureConfigIniNextToExe("orvandel");
  EnsureConfigIniNextToExe((root + "/missing/orvandel").c_str());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Warning: could not write default config.ini to " + root + "/missing/config.ini\n");
  ASSERT_EQ(chdir(old), 0);
  std::filesystem::remove_all(root);
}

TEST(ConfigAnchor, GeneratesInTheWorkingDirectoryOnce) {
  const std::string root = std::filesystem::canonical(testsupport::make_temp_dir()).string();
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(root.c_str()), 0);
  const GameHostDescriptor *saved = g_game;
  GameHostDescriptor d{};
  d.default_config_text = "[Sound]\nVolume = 50\n";
  g_game = &d;
  testing::internal::CaptureStdout();
  EnsureConfigIniNextToExe("/nowhere/orvandel");
  EnsureConfigIniNextToExe("/nowhere/orvandel");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[config.ini] Generated config.ini in the anchored directory\n");
  EXPECT_EQ(read_text(root + "/config.ini"), "[Sound]\nVolume = 50\n");
  g_game = saved;
  ASSERT_EQ(chdir(old), 0);
  std::filesystem::remove_all(root);
}

}  // namespace
