// The entry point's first steps: the descriptor check before anything else,
// then the command line, on the real game program (exit status and the exact
// texts on standard error) and in-process for descriptors the game never
// hands in.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "game/entry/game_host.h"
#include "host/cli/host_args.h"
#include "host/config/config_writer.h"
#include "host/entry/config_anchor.h"
#include "host/entry/desktop_main.h"
#include "host/services/paths/exe_paths.h"
#include "support/test_support.h"

namespace {

// The game program, in a folder of this test's own.
const std::string &game() { return testsupport::private_program(KESTRUNE_GAME); }

using testsupport::read_text;

struct Outcome {
  int status = -1;
  std::string out, err;
};

// Runs the game program with `args` (already quoted for the shell) inside
// `dir`, a scratch folder that is removed afterwards (a new one by default).
Outcome run_game(const std::string &args, std::string dir = {}) {
  if (dir.empty()) dir = testsupport::make_temp_dir();
  EXPECT_FALSE(dir.empty());
  // No run log: the program's own streams stay where the test reads them.
  const std::string cmd = "cd '" + dir + "' && KESTRUNE_LOG_FILE=0 '" + game() + "' " + args + " >'" + dir +
                          "/out' 2>'" + dir + "/err'";
  const int rc = std::system(cmd.c_str());
  Outcome o;
  o.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  o.out = read_text(dir + "/out");
  o.err = testsupport::without_breadcrumbs(read_text(dir + "/err"));
  std::system(("rm -rf '" + dir + "'").c_str());
  return o;
}

// The in-process runs below keep the test's own streams: no run log. Every
// run, in process or as a program, opens its window and audio device on
// SDL's dummy drivers: no display is needed.
const bool kNoRunLog = [] {
  setenv("KESTRUNE_LOG_FILE", "0", 1);
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  return true;
}();

const char kAnnounce[] = "QEL_EXECUTION=mixed-aot;rom-derived-code=private\n";

std::string usage_for(const char *program) {
  testing::internal::CaptureStderr();
  kestrune_host_args_usage(program, nullptr);
  return testing::internal::GetCapturedStderr();
}

TEST(DesktopMain, GameProgramRefusalsAndHelp) {
  const std::string usage = usage_for(game().c_str());
  struct Case {
    const char *args;
    int status;
    std::string err;  // after the game's announcement
  };
  const Case kCases[] = {
      {"--help", 0, usage},
      {"-h --no-such-option", 0, usage},
      {"-x", 2, "unknown option: -x\n\n" + usage},
      {"--rom a.sfc --unknown=1", 2, "unknown option: --unknown=1\n\n" + usage},
      {"--capture-size 8x600", 2, "--capture-size expects WxH, got '8x600'\n"},
      {"--capture-size 640", 2, "--capture-size expects WxH, got '640'\n"},
      {"--coverage-capture=maybe", 2, "--coverage-capture requires on or off\n"},
      {"--launcher --no-launcher", 2, "--launcher and --no-launcher are mutually exclusive\n\n" + usage},
      {"--exit-at-frame", 2, "--exit-at-frame requires a value\n\n" + usage},
      {"--config", 2, "--config requires a path\n\n" + usage},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.args);
    const Outcome o = run_game(c.args);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.err, kAnnounce + c.err);
    EXPECT_EQ(o.out, "");
  }
}

TEST(DesktopMain, GameProgramRunsWithExtraPositionalsAndALoneDash) {
  const std::string rom = testsupport::rom_path("boot_lorom");
  const Outcome o = run_game("'" + rom + "' other.sfc - --exit-at-frame 2 --capture-size 16x16 --paused");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("ran 2 frames of " + rom), std::string::npos) << o.out;
  // A ROM named on the command line is taken as it is; one that cannot be
  // read stops the run when the machine is built from it.
  const Outcome missing = run_game("--rom no-such.sfc");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("Error: unable to load rom\n"), std::string::npos) << missing.err;
  EXPECT_EQ(missing.out.find("ran "), std::string::npos);
}

// The ROM of a run is remembered in "rom.cfg" beside the program; a later
// run without a ROM argument takes it from there, and with neither the
// program explains what it needs and stops.
TEST(DesktopMain, TheChosenRomIsRememberedBesideTheProgram) {
  const std::string program_dir = std::filesystem::path(game()).parent_path().string();
  std::filesystem::remove(program_dir + "/rom.cfg");
  const std::string dir = testsupport::make_temp_dir();
  // No zenity or kdialog on the search path: the picker counts as cancelled.
  const std::string cmd_prefix = "cd '" + dir + "' && PATH=/nonexistent KESTRUNE_LOG_FILE=0 '" + game() + "' ";
  std::string out;
  EXPECT_EQ(testsupport::run_command(cmd_prefix + "--exit-at-frame 1 2>'" + dir + "/err'", &out), 1);
  const std::string refusal = usage_for(game().c_str()) + "\nYou must legally own a copy of Orvandel Usa.\n";
  const std::string err = testsupport::without_breadcrumbs(read_text(dir + "/err"));
  ASSERT_GE(err.size(), refusal.size()) << err;
  EXPECT_EQ(err.substr(err.size() - refusal.size()), refusal);
  EXPECT_FALSE(std::filesystem::exists(program_dir + "/rom.cfg"));

  const std::string rom = testsupport::rom_path("boot_lorom");
  out.clear();
  EXPECT_EQ(testsupport::run_command(cmd_prefix + "--rom '" + rom + "' --exit-at-frame 1 2>/dev/null", &out), 0);
  EXPECT_EQ(read_text(program_dir + "/rom.cfg"), rom + "\n");
  out.clear();
  EXPECT_EQ(testsupport::run_command(cmd_prefix + "--exit-at-frame 1 2>/dev/null", &out), 0);
  EXPECT_NE(out.find("ran 1 frames of " + rom), std::string::npos) << out;
  std::filesystem::remove(program_dir + "/rom.cfg");
  std::filesystem::remove_all(dir);
}

TEST(DesktopMain, ARelativeRomPathSurvivesTheMoveToTheProgramsDirectory) {
  const std::string dir = std::filesystem::canonical(testsupport::make_temp_dir()).string();
  std::filesystem::copy_file(testsupport::rom_path("boot_lorom"), dir + "/boot.sfc");
  const Outcome o = run_game("boot.sfc --exit-at-frame 1", dir);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("ran 1 frames of " + dir + "/boot.sfc"), std::string::npos) << o.out;
}

TEST(DesktopMain, AnUnloadableRomEndsThroughTheFatalExit) {
  const std::string dir = testsupport::make_temp_dir();
  ASSERT_FALSE(dir.empty());
  FILE *f = std::fopen((dir + "/tiny.sfc").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("abc", f);
  std::fclose(f);
  const Outcome o = run_game("--rom '" + dir + "/tiny.sfc'");
  std::filesystem::remove_all(dir);
  EXPECT_EQ(o.status, 1);
  // The fatal message, then the exit-time report keeps a crash copy of it.
  EXPECT_NE(o.err.find("Error: unable to load rom\n[post_mortem] crash report preserved: "), std::string::npos)
      << o.err;
}

// The real program with its run log on: the log beside the executable opens
// with the banner, and the crash drill's fatal exit leaves a report that
// names it (the working directory stays the scratch folder under --config).
TEST(DesktopMain, GameProgramKeepsARunLogAndReportsTheDieDrill) {
  const std::string dir = std::filesystem::canonical(testsupport::make_temp_dir()).string();
  const std::string cmd = "cd '" + dir + "' && env -u KESTRUNE_LOG_FILE KESTRUNE_CRASH_TEST=die '" + game() + "' --config '" + dir +
                          "/config.ini' --rom '" + testsupport::rom_path("boot_lorom") +
                          "' --exit-at-frame 200 >/dev/null 2>'" + dir + "/err'";
  const int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 1) << "the drill ends the run through the fatal exit";
  const std::string report = read_text(dir + "/last_run_report.json");
  EXPECT_NE(report.find("\"fatal\": \"KESTRUNE_CRASH_TEST=die drill\""), std::string::npos) << report;
  EXPECT_EQ(report.find_first_not_of(" \n"), report.find('{'));
  EXPECT_EQ(report[report.find_last_not_of(" \n")], '}');
  const std::string exe = game();
  const std::string log = read_text(exe.substr(0, exe.rfind('/')) + "/logs/drevik-zazuro.log");
  EXPECT_EQ(log.rfind("==== Orvandel Usa | build ", 0), 0u) << log.substr(0, 200);
  EXPECT_NE(log.find("Error: KESTRUNE_CRASH_TEST=die drill"), std::string::npos);
  std::filesystem::remove_all(dir);
}

// Where the run's working directory ends up, for an executable placed in a
// scratch install folder (through the executable-path override).
class Anchoring : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::canonical(testsupport::make_temp_dir()).string();
    ASSERT_NE(getcwd(old_, sizeof old_), nullptr);
    std::filesystem::create_directories(root_ + "/install");
    std::filesystem::create_directories(root_ + "/work/deeper");
  }
  void TearDown() override {
    g_exe_path_override[0] = 0;
    ASSERT_EQ(chdir(old_), 0);
    std::filesystem::remove_all(root_);
  }
  // Runs no frames: only start-up matters here.
  std::string cwd_after(const std::string &exe_dir, std::vector<std::string> extra, int status = 0) {
    kestrune_set_exe_path((exe_dir + "/orvandel").c_str());
    EXPECT_EQ(chdir((root_ + "/work/deeper").c_str()), 0);
    // argv[0] names the program where a real run names it: beside it go the
    // controller bindings.
    std::vector<std::string> words = {exe_dir + "/orvandel", "--rom", testsupport::rom_path("boot_lorom"),
                                      "--exit-at-frame", "1"};
    words.insert(words.end(), extra.begin(), extra.end());
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(kestrune_desktop_main(&kGameHost, int(words.size()), argv.data()), status);
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    char cwd[4096];
    EXPECT_NE(getcwd(cwd, sizeof cwd), nullptr);
    return cwd;
  }
  std::string root_;
  char old_[4096];
};

TEST_F(Anchoring, AWritableExecutableDirectoryBecomesTheWorkingDirectory) {
  EXPECT_EQ(cwd_after(root_ + "/install", {}), root_ + "/install");
  EXPECT_EQ(read_text(root_ + "/install/config.ini"), kDefaultConfigIniContent) << "generated on the first run";
  const std::string mine = "[General]\nAutosave = 1\n";
  FILE *f = std::fopen((root_ + "/install/config.ini").c_str(), "wb");
  std::fputs(mine.c_str(), f);
  std::fclose(f);
  EXPECT_EQ(cwd_after(root_ + "/install", {}), root_ + "/install");
  EXPECT_EQ(read_text(root_ + "/install/config.ini"), mine) << "an existing file is kept";
}

TEST_F(Anchoring, HelpAndRefusalsComeBeforeAnchoring) {
  EXPECT_EQ(cwd_after(root_ + "/install", {"--help"}), root_ + "/work/deeper");
  EXPECT_EQ(cwd_after(root_ + "/install", {"-x"}, 2), root_ + "/work/deeper");
  EXPECT_EQ(cwd_after(root_ + "/install", {"--capture-size", "1x1"}, 2), root_ + "/work/deeper");
  EXPECT_TRUE(std::filesystem::is_empty(root_ + "/install")) << "no config.ini generated";
  EXPECT_TRUE(std::filesystem::is_empty(root_ + "/work/deeper"));
}

TEST_F(Anchoring, AnExplicitConfigLeavesTheWorkingDirectoryAlone) {
  EXPECT_EQ(cwd_after(root_ + "/install", {"--config", "my.ini"}), root_ + "/work/deeper");
  EXPECT_TRUE(std::filesystem::is_empty(root_ + "/work/deeper")) << "nothing generated";
  // Only the remembered ROM and the controller bindings land beside the
  // program.
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(root_ + "/install")) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"keybinds.ini", "rom.cfg"}));
}

TEST_F(Anchoring, DeclinedAnchoringFindsConfigUpToTwoLevelsAbove) {
  std::fclose(std::fopen((root_ + "/work/config.ini").c_str(), "wb"));
  EXPECT_EQ(cwd_after(root_ + "/no-such-install", {}), root_ + "/work");
  EXPECT_EQ(read_text(root_ + "/work/config.ini"), "") << "the found file is used as it is";
}

TEST_F(Anchoring, DeclinedAnchoringWithoutConfigGeneratesItWhereTheRunIs) {
  EXPECT_EQ(cwd_after(root_ + "/no-such-install", {}), root_ + "/work/deeper");
  EXPECT_EQ(read_text(root_ + "/work/deeper/config.ini"), kDefaultConfigIniContent);
}

TEST(DesktopMain, ADescriptorWithoutNameOrGameInfoStopsFirst) {
  const std::string dir = testsupport::make_temp_dir();
  ASSERT_FALSE(dir.empty());
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  GameHostDescriptor no_name = kGameHost;
  no_name.display_name = nullptr;
  GameHostDescriptor no_info = kGameHost;
  no_info.game_info = nullptr;
  const GameHostDescriptor *kCases[] = {nullptr, &no_name, &no_info};
  for (const GameHostDescriptor *d : kCases) {
    // Help and a bad option alike: the descriptor is checked before the
    // command line is even looked at.
    for (const char *arg : {"--help", "-x"}) {
      char arg0[] = "orvandel";
      std::string a = arg;
      char *argv[] = {arg0, a.data(), nullptr};
      testing::internal::CaptureStderr();
      testing::internal::CaptureStdout();
      EXPECT_EQ(kestrune_desktop_main(d, 2, argv), 2);
      EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
      EXPECT_EQ(testing::internal::GetCapturedStderr(),
                "kestrune_desktop_main: descriptor needs display_name and game_info\n");
      EXPECT_STREQ(argv[1], arg) << "the vector is untouched";
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir)) << "nothing written before the check";
  ASSERT_EQ(chdir(old), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
