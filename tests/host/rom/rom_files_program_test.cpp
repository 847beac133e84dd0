// The game program handed files that are no ROM or settings file: a FIFO, a
// device, a sparse gigabyte. Each run ends at once with a line that names
// the file and what is wrong; none waits on the FIFO (each run has a
// deadline of its own, so a hang fails the test instead of stalling it).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

const char kNotRegular[] = "not a regular file (a FIFO, device or folder)";

struct Outcome {
  int status;  // 124: killed at the deadline
  std::string out, err;
};

struct Scratch {
  std::string dir = fs::canonical(testsupport::make_temp_dir()).string();
  std::string program = testsupport::private_program(KESTRUNE_GAME);
  std::string rom_cfg = fs::path(program).parent_path().string() + "/rom.cfg";
  Scratch() {
    fs::create_directory(dir + "/bin");
    // A picker that is always cancelled.
    testsupport::write_text(dir + "/bin/zenity", "#!/bin/sh\nexit 1\n");
    chmod((dir + "/bin/zenity").c_str(), 0755);
    EXPECT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    testsupport::write_text(dir + "/huge.sfc", "");
    EXPECT_EQ(truncate((dir + "/huge.sfc").c_str(), off_t(1) << 30), 0);
  }
  ~Scratch() {
    fs::remove(rom_cfg);
    fs::remove_all(dir);
  }
  Outcome run(const std::string &args) {
    const std::string cmd = "cd '" + dir + "' && PATH='" + dir + "/bin:/usr/bin:/bin' SDL_VIDEODRIVER=dummy " +
                            "SDL_AUDIODRIVER=dummy KESTRUNE_LOG_FILE=0 timeout -s KILL 60 '" + program + "' " +
                            args + " --exit-at-frame 1 </dev/null >'" + dir + "/out' 2>'" + dir + "/err'";
    const int rc = std::system(cmd.c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, testsupport::read_text(dir + "/out"),
            testsupport::without_breadcrumbs(testsupport::read_text(dir + "/err"))};
  }
};

TEST(RomFilesProgram, ARomThatIsNoRomFileEndsTheRunAtOnce) {
  Scratch s;
  const struct {
    std::string path, why;
  } cases[] = {
      {s.dir + "/fifo", kNotRegular},
      {"/dev/zero", kNotRegular},
      {s.dir + "/huge.sfc", "1073741824 bytes, over the limit of 16777728 bytes (16 MiB and 512 bytes)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    fs::remove(s.rom_cfg);
    const Outcome r = s.run("--rom '" + c.path + "'");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("[Launcher] ROM unreadable: '" + c.path + "'\n[Launcher] This file could not be read: " +
                         c.why + ".\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Error: unable to load rom"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("ran "), std::string::npos) << r.out;
  }
}

TEST(RomFilesProgram, SettingsThatAreNoFileAreSkippedWithALine) {
  Scratch s;
  // "rom.cfg" as a FIFO: ignored with a line, and with the picker cancelled
  // there is no ROM.
  fs::remove(s.rom_cfg);
  ASSERT_EQ(mkfifo(s.rom_cfg.c_str(), 0600), 0);
  Outcome r = s.run("");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("[Launcher] Ignoring '" + s.rom_cfg + "': " + kNotRegular + "\n"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("[Launcher] No ROM selected - exiting.\n"), std::string::npos) << r.err;
  fs::remove(s.rom_cfg);
  // "--config" naming a FIFO: the defaults stand and the game runs.
  const std::string rom = testsupport::rom_path("boot_lorom");
  r = s.run("--config '" + s.dir + "/fifo' --rom '" + rom + "'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Warning: Unable to read config file " + s.dir + "/fifo: " + kNotRegular + "\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("ran 1 frames of " + rom), std::string::npos) << r.out;
  // "config.ini" beside the program as a FIFO: looking for it must not wait
  // on it either; it is read as no file, and the game runs on the defaults.
  const std::string ini = fs::path(s.program).parent_path().string() + "/config.ini";
  fs::remove(ini);
  ASSERT_EQ(mkfifo(ini.c_str(), 0600), 0);
  r = s.run("--rom '" + rom + "'");
  fs::remove(ini);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Warning: Unable to read config file config.ini: " + std::string(kNotRegular) + "\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("ran 1 frames of " + rom), std::string::npos) << r.out;
}

}  // namespace
