// The numeric options on the real game program: a malformed value ends the
// run at once with status 2 and the parser's message (a run that ignored it
// would go on until killed: the command carries a time limit), a good one
// is used.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

// Starts the built game through the shell, once for each table row, and checks it from outside by
// its exit status and printed text. Each row gets a fresh temporary folder, which is the run's
// working folder and receives its standard output and error as the files out and err; read_text
// loads them once std::system has returned. The text "ran " in the output shows that frames were
// run, so a refused row must lack it.
std::string read_text(const std::string &path) {
  const std::vector<uint8_t> b = testsupport::read_file(path);
  return std::string(b.begin(), b.end());
}

TEST(HostArgsProgram, MalformedNumbersEndTheRunWithStatus2) {
  const std::string game = testsupport::private_program(KESTRUNE_GAME);
  const std::string rom = testsupport::rom_path("boot_lorom");
  struct Case {
    const char *args;
    int status;
    const char *err;  // in standard error; null: the run goes to its end
  };
  // The shell splits args into words, so '' arrives as an empty argument. In the first five rows
  // the bad value is the frame limit itself, and only the timeout would stop a game that ignored
  // it; the later refused rows would end with status 0 instead.
  const Case kCases[] = {
      {"--exit-at-frame abc", 2, "--exit-at-frame expects a whole number from 1 to 2147483647, got 'abc'\n"},
      {"--exit-at-frame -5", 2, "--exit-at-frame expects a whole number from 1 to 2147483647, got '-5'\n"},
      {"--exit-at-frame 10x", 2, "--exit-at-frame expects a whole number from 1 to 2147483647, got '10x'\n"},
      {"--exit-at-frame ''", 2, "--exit-at-frame expects a whole number from 1 to 2147483647, got ''\n"},
      {"--exit-at-frame 99999999999", 2,
       "--exit-at-frame expects a whole number from 1 to 2147483647, got '99999999999'\n"},
      {"--capture-every 2x --exit-at-frame 3", 2,
       "--capture-every expects a whole number from 1 to 2147483647, got '2x'\n"},
      {"--capture-every 0 --capture-out cap --exit-at-frame 3", 2,
       "--capture-every expects a whole number from 1 to 2147483647, got '0'\n"},
      {"--capture-every -1 --capture-out cap --exit-at-frame 3", 2,
       "--capture-every expects a whole number from 1 to 2147483647, got '-1'\n"},
      {"--capture-from 10 --capture-to 5 --capture-out cap --exit-at-frame 3", 2,
       "--capture-from 10 is after --capture-to 5: no frame would be captured\n"},
      {"--capture-size 640x480x --exit-at-frame 3", 2, "--capture-size expects WxH, got '640x480x'\n"},
      {"--exit-at-frame 3", 0, nullptr},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.args);
    const std::string dir = testsupport::make_temp_dir();
    // The name goes into the redirections and the rm -rf below; with an empty one, '/out' would be
    // a path at the root.
    ASSERT_FALSE(dir.empty());
    // The cd makes a relative name such as cap land in the row's folder. SDL's dummy drivers need
    // no display or sound device. The single quotes keep each path one word, provided it holds no
    // single quote itself.
    const std::string cmd = "cd '" + dir + "' && KESTRUNE_LOG_FILE=0 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " +
                            "timeout 60 '" + game + "' --config '" + dir + "/config.ini' --rom '" + rom + "' " +
                            c.args + " >'" + dir + "/out' 2>'" + dir + "/err'";
    const int rc = std::system(cmd.c_str());
    // std::system returns a wait status, not an exit code; WEXITSTATUS has a meaning only when
    // WIFEXITED is true.
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), c.status) << "124 is the time limit: the option was not refused";
    const std::string err = read_text(dir + "/err"), out = read_text(dir + "/out");
    if (c.err) {
      EXPECT_NE(err.find(c.err), std::string::npos) << err;
      EXPECT_EQ(out.find("ran "), std::string::npos) << "no frame may run";
    } else {
      EXPECT_NE(out.find("ran 3 frames of " + rom), std::string::npos) << out << err;
    }
    std::system(("rm -rf '" + dir + "'").c_str());
  }
}

// A file or folder the run was told to use and cannot: one line naming it,
// status 3, in a plain run as in a capture. None of them may fall back to
// something else (a run from power-on, frames dumped nowhere, input lines
// dropped) and exit 0.
TEST(HostArgsProgram, FilesTheRunCannotUseEndItWithStatus3) {
  const std::string game = testsupport::private_program(KESTRUNE_GAME);
  const std::string rom = testsupport::rom_path("boot_lorom");
  struct Case {
    const char *args;
    const char *err;  // printed; DIR stands for the run's folder
  };
  // The options name files relative to the run's folder, while the messages must give the full
  // path. The junk.sav row checks only the start of the message, not the reason.
  const Case kCases[] = {
      {"--load-state absent.sav",
       "--load-state: refusing to start: DIR/absent.sav is missing, empty, above 16 MiB or unreadable\n"},
      {"--load-state absent.sav --capture-out cap",
       "--load-state: refusing to start: DIR/absent.sav is missing, empty, above 16 MiB or unreadable\n"},
      {"--load-state junk.sav", "--load-state: refusing to start: "},
      {"--framedump file/frames", "framedump: cannot create folder 'DIR/file/frames': Not a directory\n"},
      {"--framedump file", "framedump: 'DIR/file' is not a folder\n"},
      {"--input-script input.txt", "capture: DIR/input.txt:2: expected '<frame> [P:]BUTTONS', got 'hello'\n"},
      {"--input-script input.txt --capture-out cap",
       "capture: DIR/input.txt:2: expected '<frame> [P:]BUTTONS', got 'hello'\n"},
      {"--input-script buttons.txt", "capture: DIR/buttons.txt:1: unknown button 'JUMP'\n"},
      {"--input-script players.txt", "capture: DIR/players.txt:1: player 7 is not 1 to 4\n"},
      {"--input-script absent.txt", "capture: could not read input script 'DIR/absent.txt'\n"},
      {"--script absent.txt", "script: cannot open 'DIR/absent.txt': No such file or directory\n"},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.args);
    const std::string dir = testsupport::make_temp_dir();
    ASSERT_FALSE(dir.empty());
    // Each unnamed stream is destroyed at the end of its statement, so the file is written and
    // closed before the game starts.
    std::ofstream(dir + "/file") << "not a folder\n";
    std::ofstream(dir + "/junk.sav") << "not a state\n";
    std::ofstream(dir + "/input.txt") << "10 START\nhello\n";
    std::ofstream(dir + "/buttons.txt") << "10 START JUMP\n";
    std::ofstream(dir + "/players.txt") << "10 7:A\n";
    // Every row also gets a good frame limit, so a game that carried on without the file would end
    // by itself with status 0.
    const std::string cmd = "cd '" + dir + "' && KESTRUNE_LOG_FILE=0 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " +
                            "timeout 60 '" + game + "' --config '" + dir + "/config.ini' --rom '" + rom + "' " +
                            c.args + " --exit-at-frame 3 >'" + dir + "/out' 2>'" + dir + "/err'";
    const int rc = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), 3);
    const std::string err = read_text(dir + "/err"), out = read_text(dir + "/out");
    std::string want = c.err;
    // With the folder /tmp/a, 'DIR/file' becomes '/tmp/a/file'. Each pass searches from the start
    // again, so the loop ends only if the folder's own path does not contain DIR.
    for (size_t at; (at = want.find("DIR")) != std::string::npos;) want.replace(at, 3, dir);
    EXPECT_NE((out + err).find(want), std::string::npos) << out << err;
    EXPECT_EQ(out.find("ran "), std::string::npos) << "no frame may run";
    std::system(("rm -rf '" + dir + "'").c_str());
  }
}

}  // namespace
