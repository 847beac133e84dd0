// The SkipLauncher shortcut takes the remembered ROM only when it could be
// loaded at all: a remembered archive or text file opens the launcher, as a
// missing file does, and resolution then refuses it for what it is.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "game/entry/game_host.h"
#include "host/cli/host_args.h"
#include "host/config/config_writer.h"
#include "host/config/keymap.h"
#include "host/entry/startup.h"
#include "host/services/paths/exe_paths.h"
#include "host/services/state/host_state.h"
#include "runtime/rtl/game_host_descriptor.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

void write_text(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

TEST(StartUpRom, SkipLauncherPassesOverARememberedFileThatCouldNeverLoad) {
  const std::string dir = fs::canonical(testsupport::make_temp_dir()).string();
  char old_cwd[4096];
  ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  kestrune_set_exe_path((dir + "/orvandel").c_str());
  const std::string old_path = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", "/nonexistent", 1);  // no picker: it counts as cancelled
  setenv("KESTRUNE_LOG_FILE", "0", 1);
  const std::string old_driver = getenv("SDL_VIDEODRIVER") ? getenv("SDL_VIDEODRIVER") : "";
  // An ordinary desktop as far as the launcher's rules go, where its window
  // cannot open.
  setenv("SDL_VIDEODRIVER", "nonexistent", 1);
  GameHostDescriptor desc = kGameHost;
  desc.game_slug = nullptr;
  g_game = &desc;
  HostArgs args{};
  args.exit_at_frame = -1;
  args.coverage_capture = -1;
  args.capture_from = args.capture_to = -1;
  write_text(dir + "/config.ini", "[General]\nSkipLauncher = 1\n");
  HostReadConfiguration(args);

  const std::string good = testsupport::rom_path("boot_lorom");
  write_text(dir + "/game.zip", std::string("PK\x03\x04", 4) + std::string(0x10000, '\0'));
  write_text(dir + "/notes.txt", std::string(0x10000, 'n'));
  struct Row {
    std::string cached;
    int result;  // -1: start-up goes on with the cached ROM
    const char *caption;
  };
  const Row rows[] = {{good, -1, nullptr},
                      {dir + "/game.zip", 1, "Archive, not a ROM"},
                      {dir + "/notes.txt", 1, "ROM not recognized"}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.cached);
    write_text(dir + "/rom.cfg", r.cached + "\n");
    char rom[1024];
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const int result = HostChooseRom(args, false, rom, sizeof rom);
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, r.result) << err;
    const bool skipped = err.find("launcher skipped (SkipLauncher=1, cached rom)") != std::string::npos;
    EXPECT_EQ(skipped, r.result == -1) << err;
    if (r.caption) {
      EXPECT_NE(err.find("launcher: opening GUI"), std::string::npos) << err;
      EXPECT_NE(err.find(std::string("[Launcher] ") + r.caption + ": '" + r.cached + "'\n"), std::string::npos)
          << err;
      EXPECT_NE(err.find("You must legally own a copy of Orvandel Usa."), std::string::npos) << err;
    } else {
      EXPECT_EQ(std::string(rom), good);
    }
  }

  setenv("PATH", old_path.c_str(), 1);
  if (old_driver.empty()) unsetenv("SDL_VIDEODRIVER");
  else setenv("SDL_VIDEODRIVER", old_driver.c_str(), 1);
  g_exe_path_override[0] = 0;
  g_game = nullptr;
  ConfigWriterResetSwitches();
  KeyBindingsResetSwitches();
  ASSERT_EQ(chdir(old_cwd), 0);
  fs::remove_all(dir);
}

}  // namespace
