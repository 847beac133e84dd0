// A window size from config.ini that the display cannot hold: the game
// program names the setting in one line and opens a window that fits, on
// SDL's dummy display (1024 x 768) and, under the suite's X server
// (KESTRUNE_TEST_X11; 1280 x 800), on a real window measured by the server.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/test_support.h"

namespace {

const std::string &game() { return testsupport::private_program(KESTRUNE_GAME); }

std::string text_of(const std::string &path) {
  const auto b = testsupport::read_file(path);
  return std::string(b.begin(), b.end());
}

struct ProgramRun {
  int status = -1;
  std::string out, err;
};

ProgramRun run_with(const std::string &dir, const std::string &graphics, const std::string &env, int frames) {
  std::ofstream(dir + "/config.ini") << "[Graphics]\n" << graphics << "\n";
  const std::string cmd = "cd '" + dir + "' && " + env + " SDL_AUDIODRIVER=dummy KESTRUNE_LOG_FILE=0 timeout 120 '" +
                          game() + "' --config '" + dir + "/config.ini' --rom '" +
                          testsupport::rom_path("ppu_scene_mode1") + "' --exit-at-frame " + std::to_string(frames) +
                          " >'" + dir + "/out' 2>'" + dir + "/err'";
  ProgramRun r;
  const int rc = std::system(cmd.c_str());
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.out = text_of(dir + "/out");
  r.err = text_of(dir + "/err");
  return r;
}

TEST(WindowFit, TooLargeASizeOpensAFittingWindowOnTheDummyDisplay) {
  const struct {
    const char *graphics;
    std::string says;  // after the config path
    const char *created;
  } cases[] = {
      // Past SDL's own limit: the window could not be made at all.
      {"WindowSize = 20000x20000",
       ": [Graphics] WindowSize = 20000x20000 is larger than the display (1024x768); the window opens at 768x768\n",
       "] window created: 768x768 flags=0x20\n"},
      {"WindowScale = 10",
       ": [Graphics] WindowScale = 10 (3200x2400) is larger than the display (1024x768); "
       "the window opens at 1024x768\n",
       "] window created: 1024x768 flags=0x20\n"},
      {"WindowSize = 1000x720", "", "] window created: 1000x720 flags=0x20\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.graphics);
    const std::string dir = testsupport::make_temp_dir();
    const ProgramRun r = run_with(dir, std::string(c.graphics) + "\nOutputMethod = SDL", "SDL_VIDEODRIVER=dummy", 3);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("ran 3 frames"), std::string::npos) << r.out;
    if (!c.says.empty())
      EXPECT_NE(r.err.find(dir + "/config.ini" + c.says), std::string::npos) << r.err;
    else
      EXPECT_EQ(r.err.find("larger than the display"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.created), std::string::npos) << r.err;
    std::filesystem::remove_all(dir);
  }
}

// The X server's own measure of the window the program opened.
TEST(GameWindow, TooLargeASizeOpensAWindowThatFitsTheScreen) {
  if (!getenv("KESTRUNE_TEST_X11") || !getenv("DISPLAY")) GTEST_SKIP() << "needs a display server";
  const std::string dir = testsupport::make_temp_dir();
  std::ofstream(dir + "/config.ini") << "[Graphics]\nWindowSize = 20000x20000\n";
  std::string pid;
  testsupport::run_command("cd '" + dir + "' && SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy KESTRUNE_LOG_FILE=0 '" +
                               game() + "' --config '" + dir + "/config.ini' --rom '" +
                               testsupport::rom_path("ppu_scene_mode1") + "' --exit-at-frame 3600 >'" + dir +
                               "/out' 2>'" + dir + "/err' & echo $!",
                           &pid);
  struct Stop {
    std::string pid;
    ~Stop() {
      if (!pid.empty()) std::system(("kill " + pid + " 2>/dev/null").c_str());
    }
  } stop{pid.substr(0, pid.find('\n'))};
  ASSERT_FALSE(stop.pid.empty());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(45);
  std::string geometry;
  while (geometry.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Measured once the game runs: nothing may grow the window after start-up.
    if (text_of(dir + "/err").find("] entering main loop\n") == std::string::npos) continue;
    const std::string id = testsupport::game_window_id();
    if (id.empty()) continue;
    std::string info;
    testsupport::run_command("xwininfo -id " + id + " | grep -E 'Width|Height'", &info);
    if (info.find("Height") != std::string::npos) geometry = info;
  }
  ASSERT_FALSE(geometry.empty()) << "no game window appeared\n" << text_of(dir + "/err");
  // 20000 x 20000 shrunk to the 1280 x 800 screen keeps its square shape.
  EXPECT_NE(geometry.find("Width: 800\n"), std::string::npos) << geometry;
  EXPECT_NE(geometry.find("Height: 800\n"), std::string::npos) << geometry;
  EXPECT_NE(text_of(dir + "/err")
                .find(dir + "/config.ini: [Graphics] WindowSize = 20000x20000 is larger than the display (1280x800); "
                            "the window opens at 800x800\n"),
            std::string::npos)
      << text_of(dir + "/err");
  std::filesystem::remove_all(dir);
}

}  // namespace
