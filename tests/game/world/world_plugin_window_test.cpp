// The world renderer's test programs carry a test plug-in that counts the
// frames its frame callback sees. A package whose feature names it starts it
// when the feature is on: the count it reports at exit is the number of
// frames the program ran, with run-ahead's speculative frames left out; with
// the feature off it never starts and reports nothing. The program runs
// under a display server (the suite's Xvfb pass sets KESTRUNE_TEST_X11).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/config/config_writer.h"
#include "support/test_support.h"
#include "world_stock_seam.h"
#include "world_window_fixture.h"

namespace {

namespace fs = std::filesystem;

// Replaces the one `from` of the built-in settings with `to`; empty when
// the text has moved on.
bool Replace(std::string &text, const std::string &from, const std::string &to) {
  const size_t at = text.find(from);
  if (at == std::string::npos) return false;
  text.replace(at, from.size(), to);
  return true;
}

std::string Manifest(const std::string &digest, bool enabled) {
  return "format_version = 1\nid = \"pkg.frames\"\nversion = \"1.0.0\"\nname = \"Frame counter\"\n\n[[target]]\n"
         "game_id = \"orvandelusa-usa\"\nrom_sha256 = \"" +
         digest + "\"\n\n[[feature]]\nid = \"count\"\nname = \"Count\"\ndefault_enabled = " +
         (enabled ? "true" : "false") + "\n\n[[plugin]]\nid = \"kestrune.test.frames\"\nfeature = \"count\"\n";
}

// The lines of `err` that begin with `prefix`.
std::string LinesStarting(const std::string &err, const std::string &prefix) {
  std::string lines;
  for (const std::string &line : testsupport::lines_of(err))
    if (line.rfind(prefix, 0) == 0) lines += line + "\n";
  return lines;
}

TEST(WorldWindow, ATestPluginNamedByAnEnabledFeatureTicksOncePerFrameRun) {
  if (!getenv("KESTRUNE_TEST_X11") || !getenv("DISPLAY")) GTEST_SKIP() << "needs a display server";
  const std::string rom = testsupport::rom_path("world_stock_scene");
  const std::string digest = worldtest::sha256_hex(testsupport::read_file(rom));
  const struct {
    const char *what;
    bool enabled;
    int run_ahead;
    int frames;
    std::string expected;  // the plug-in's lines
  } kCases[] = {
      {"on", true, 0, 40, "[test-plugin] frames=40\n"},
      {"on, another length", true, 0, 25, "[test-plugin] frames=25\n"},
      {"on with run-ahead 2", true, 2, 40, "[test-plugin] frames=40\n"},
      {"off", false, 0, 40, ""},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string dir = testsupport::make_temp_dir();
    std::string config = kDefaultConfigIniContent;
    ASSERT_TRUE(Replace(config, "WindowSize = Auto", "WindowSize = 1280x720"));
    ASSERT_TRUE(Replace(config, "RunAhead = 0", "RunAhead = " + std::to_string(c.run_ahead)));
    ASSERT_TRUE(testsupport::write_text(dir + "/config.ini", config));
    const fs::path folder = fs::path(dir) / "mods/preloaded/packages/pkg.frames/1.0.0";
    fs::create_directories(folder);
    ASSERT_TRUE(testsupport::write_text((folder / "manifest.toml").string(), Manifest(digest, c.enabled)));
    const std::string game = testsupport::private_program(KESTRUNE_WORLD_GAME);
    worldtest::Capture("cd '" + dir + "' && SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy KESTRUNE_LOG_FILE=0 timeout 120 '" +
                       game + "' --config '" + dir + "/config.ini' --rom '" + rom + "' --exit-at-frame " +
                       std::to_string(c.frames) + " >'" + dir + "/out' 2>'" + dir + "/err'");
    const std::string err = testsupport::read_text(dir + "/err");
    EXPECT_EQ(LinesStarting(err, "[test-plugin]"), c.expected) << err;
    EXPECT_EQ(LinesStarting(err, "mods:"), "") << err;
    if (c.run_ahead) EXPECT_NE(err.find("[runahead] 2 frame(s)"), std::string::npos) << err;
    fs::remove_all(dir);
  }
}

}  // namespace
