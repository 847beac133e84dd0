// The screenshot's diagnostics mark, on the game program: with
// "diagnostics/on.txt" beside the program, each accepted screenshot request
// of a test script also saves the machine to "diagnostics/mark-N.sav" there,
// N the time in seconds or one past the previous mark; a request within half
// a second of the last is ignored, and without the file nothing is written.
// A mark loads back as a state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// The numbers of the marks in `folder`, ascending; -1 for a "mark-" name
// that is not one. Other diagnostics (the interpreter's table) may lie there
// too.
std::vector<long long> marks_in(const fs::path &folder) {
  std::vector<long long> marks;
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("mark-", 0) != 0) continue;
    unsigned long long n = 0;
    const bool mark = std::sscanf(name.c_str(), "mark-%llu", &n) == 1 && name == "mark-" + std::to_string(n) + ".sav";
    marks.push_back(mark ? (long long)n : -1);
  }
  std::sort(marks.begin(), marks.end());
  return marks;
}

TEST(GameProgram, ScreenshotsWithTheDiagnosticsFileMarkTheMoment) {
  const std::string &program = testsupport::private_program(KESTRUNE_GAME);
  ASSERT_FALSE(program.empty());
  const fs::path diagnostics = fs::path(program).parent_path() / "diagnostics";
  const std::string dir = testsupport::make_temp_dir();
  ASSERT_FALSE(dir.empty());
  // Three requests far enough apart to be taken; the one right after the
  // second falls inside its half second and is ignored.
  std::ofstream(dir + "/s.txt") << "wait 10\nscreenshot\nwait 40\nscreenshot\nscreenshot\nwait 40\nscreenshot\nquit\n";
  // Standard error (the log's breadcrumbs) joins the output when `with_err`.
  const auto run = [&](const std::string &extra, std::string *out, bool with_err = false) {
    return testsupport::run_command("cd '" + dir +
                                        "' && KESTRUNE_LOG_FILE=0 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy '" +
                                        program + "' --config '" + dir + "/config.ini' --rom '" +
                                        testsupport::rom_path("script_probe") + "' " + extra +
                                        (with_err ? " 2>&1" : " 2>/dev/null"),
                                    out);
  };

  // Without the switch file, a screenshot is only a screenshot.
  std::string out;
  ASSERT_EQ(run("--script s.txt --exit-at-frame 200", &out), 0) << out;
  EXPECT_FALSE(fs::exists(diagnostics));

  fs::create_directories(diagnostics);
  std::ofstream(diagnostics / "on.txt") << "on\n";
  out.clear();
  const long long before = (long long)std::time(nullptr);
  ASSERT_EQ(run("--script s.txt --exit-at-frame 200", &out), 0) << out;
  const long long after = (long long)std::time(nullptr);
  size_t requests = 0;
  for (size_t at = 0; (at = out.find(" screenshot requested\n", at)) != std::string::npos; at++) requests++;
  EXPECT_EQ(requests, 4u) << out;
  const std::vector<long long> marks = marks_in(diagnostics);
  ASSERT_EQ(marks.size(), 3u) << out;
  EXPECT_GT(fs::file_size(diagnostics / ("mark-" + std::to_string(marks[0]) + ".sav")), 0u);
  // The first is the time of its request; each later one is that time or,
  // when the clock has not passed it yet, one past the previous mark.
  EXPECT_GE(marks[0], before);
  EXPECT_LE(marks[0], after);
  for (size_t i = 1; i < marks.size(); i++) {
    EXPECT_GE(marks[i], marks[i - 1] + 1);
    EXPECT_LE(marks[i], std::max(after, marks[i - 1] + 1));
  }

  // A mark is a state of the run: it loads back.
  const std::string mark = (diagnostics / ("mark-" + std::to_string(marks[0]) + ".sav")).string();
  fs::remove(diagnostics / "on.txt");
  out.clear();
  EXPECT_EQ(run("--load-state '" + mark + "' --exit-at-frame 2", &out, true), 0) << out;
  EXPECT_NE(out.find("load state loaded: " + mark), std::string::npos) << out;
  fs::remove_all(diagnostics);
}

}  // namespace
