// The numeric options on the real game program: a malformed value ends the
// run at once with status 2 and the parser's message (a run that ignored it
// would go on until killed: the command carries a time limit), a good one
// is used.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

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
  const Case kCases[] = {
      {"--exit-at-frame abc", 2, "--exit-at-frame expects a whole number from 1 to 2147483647, got 'abc'\n"},
      {"--exit-at-frame -5", 2, "--exit-at-frame expects a whole number from 1 to 2147483647, got '-5'\n"},
      {"--exit-at-frame 10x", 2, "--exit-at-frame expects a whole number from 1 to 2147483647, got '10x'\n"},
      {"--exit-at-frame ''", 2, "--exit-at-frame expects a whole number from 1 to 2147483647, got ''\n"},
      {"--exit-at-frame 99999999999", 2,
       "--exit-at-frame expects a whole number from 1 to 2147483647, got '99999999999'\n"},
      {"--capture-every 2x --exit-at-frame 3", 2,
       "--capture-every expects a whole number from 0 to 2147483647, got '2x'\n"},
      {"--capture-size 640x480x --exit-at-frame 3", 2, "--capture-size expects WxH, got '640x480x'\n"},
      {"--exit-at-frame 3", 0, nullptr},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.args);
    const std::string dir = testsupport::make_temp_dir();
    ASSERT_FALSE(dir.empty());
    const std::string cmd = "cd '" + dir + "' && KESTRUNE_LOG_FILE=0 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " +
                            "timeout 60 '" + game + "' --config '" + dir + "/config.ini' --rom '" + rom + "' " +
                            c.args + " >'" + dir + "/out' 2>'" + dir + "/err'";
    const int rc = std::system(cmd.c_str());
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

}  // namespace
