// The native picker with the real zenity on the test's X server: the test
// types a file's path into the dialog with xdotool, as a person would, and
// the picker hands it back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "launcher/window/platform/launcher_pickers.h"
#include "platform/posix/platform_spawn.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

std::string xdotool(const std::vector<std::string> &args) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  PlatformSpawnOptions options;
  options.capture_output = true;
  PlatformSpawnResult result;
  platform_spawn(argv, options, &result);
  return result.output;
}

// The first window whose title is exactly `title`, polled for up to ten
// seconds; "" when none showed.
std::string wait_for_window(const std::string &title) {
  for (int i = 0; i < 100; i++) {
    const std::string out = xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"});
    const std::vector<std::string> ids = testsupport::lines_of(out);
    if (!ids.empty() && !ids[0].empty()) return ids[0];
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return "";
}

TEST(LauncherViewsZenity, PicksAFileThroughZenity) {
  if (!std::getenv("KESTRUNE_TEST_X11") || !std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display server";
  if (!platform_program_on_path("zenity") || !platform_program_on_path("xdotool"))
    GTEST_SKIP() << "needs zenity and xdotool";
  const std::string dir = fs::canonical(testsupport::make_temp_dir()).string();
  const std::string rom = dir + "/picked game.sfc";
  ASSERT_TRUE(testsupport::write_text(rom, "rom"));
  ASSERT_TRUE(launcher_native_file_picker_available());
  // GTK keeps the chooser's settings in memory only: nothing of the test's
  // dialog reaches the user's settings store (nor asks for a session bus).
  const char *old_backend = std::getenv("GSETTINGS_BACKEND");
  const std::string saved_backend = old_backend ? old_backend : "";
  setenv("GSETTINGS_BACKEND", "memory", 1);

  const char *const patterns[] = {"*.sfc", "*.smc"};
  const char *title = "Pick a test ROM";
  char buf[1024] = "left over";
  // The dialog blocks its caller until it closes.
  std::future<int> picked = std::async(
      std::launch::async, [&] { return launcher_try_pick_file(title, patterns, 2, "SNES ROM", buf, sizeof buf); });

  const std::string window = wait_for_window(title);
  EXPECT_FALSE(window.empty()) << "zenity's window did not show";
  if (!window.empty()) {
    xdotool({"windowfocus", "--sync", window});
    // The location field takes a typed path; Return accepts the file.
    xdotool({"key", "--clearmodifiers", "ctrl+l"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    xdotool({"type", "--delay", "20", rom});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    xdotool({"key", "Return"});
  }
  // A dialog left open is closed, so the caller's thread ends either way.
  const bool closed = picked.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  EXPECT_TRUE(closed) << "the dialog did not close";
  if (!closed && !window.empty()) xdotool({"windowkill", window});
  const int result = picked.get();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(std::string(buf), rom);
  if (old_backend)
    setenv("GSETTINGS_BACKEND", saved_backend.c_str(), 1);
  else
    unsetenv("GSETTINGS_BACKEND");
  fs::remove_all(dir);
}

}  // namespace
