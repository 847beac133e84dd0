// Shutdown's reports and files, and the relaunch: the new process's argument
// list, arguments arriving byte for byte in a spawned process, and which
// resume state is removed after loading.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/shutdown/relaunch.h"
#include "host/shutdown/sdl_exit.h"
#include "host/input/sdl_input.h"
#include "host/video/sdl_platform.h"
#include "host/shutdown/shutdown_report.h"
#include "support/test_support.h"

namespace {

// Building the string from both iterators keeps NUL bytes, which the argument test needs to tell
// the arguments apart.
std::string read_text(const std::string &path) {
  const std::vector<uint8_t> b = testsupport::read_file(path);
  return std::string(b.begin(), b.end());
}

// The launcher flag comes first, then configuration, resume state and ROM. A null or empty
// configuration is left out, and the resume path appears only when resume is set, although each
// row fills it in.
TEST(Relaunch, ArgumentListFollowsTheRequest) {
  struct Case {
    // Flags are bytes where nonzero means yes: a reopen of 7 gives "--launcher" just as 1 does.
    uint8_t resume, reopen;
    const char *config;
    std::vector<std::string> want;
  };
  const Case kCases[] = {
      {0, 0, nullptr, {"--no-launcher", "--rom", "/g/rom 1.sfc"}},
      {0, 1, "", {"--launcher", "--rom", "/g/rom 1.sfc"}},
      {1, 0, "/abs/my config.ini", {"--no-launcher", "--config", "/abs/my config.ini", "--resume-state", "/s/resume.sav",
                                    "--rom", "/g/rom 1.sfc"}},
      {1, 7, nullptr, {"--launcher", "--resume-state", "/s/resume.sav", "--rom", "/g/rom 1.sfc"}},
  };
  for (const Case &c : kCases) {
    RelaunchRequest r{};
    r.wanted = 1;
    r.resume = c.resume;
    r.reopen_launcher = c.reopen;
    std::snprintf(r.rom, sizeof r.rom, "%s", "/g/rom 1.sfc");
    std::snprintf(r.resume_state, sizeof r.resume_state, "%s", "/s/resume.sav");
    EXPECT_EQ(RelaunchArguments(r, c.config), c.want);
  }
}

// A spawned shell script writes each argument it received, NUL-terminated.
TEST(Relaunch, ArgumentsArriveUnchangedInTheNewProcess) {
  const std::string dir = testsupport::make_temp_dir();
  ASSERT_FALSE(dir.empty());
  const std::string out = dir + "/args";
  const std::vector<std::string> given = {
      "--rom", dir + "/path with spaces/My Game (USA).sfc", "say \"hi\" there", "C:\\saves\\", "trailing\\\\",
      "a\\\"b", "", "'single'", "tab\there", "new\nline", "$HOME", "*", "--config", "-",
  };
  // After -c and the script, sh takes the next argument as $0, here the output path, and "for a"
  // walks the rest. The script writes to a .part file and renames it, so once the output exists it
  // is complete.
  std::vector<const char *> argv = {"-c", "for a; do printf '%s\\0' \"$a\"; done > \"$0.part\" && mv \"$0.part\" \"$0\"",
                                    out.c_str()};
  // The list begins at "-c" without a program name, so the spawn call has to supply that itself.
  // The pointers refer to strings in given, which must outlive the call.
  for (const std::string &a : given) argv.push_back(a.c_str());
  ASSERT_EQ(HostSpawnProgram("/bin/sh", int(argv.size()), argv.data()), 1);
  // The spawn returns without waiting for the script, so the file is polled for up to 500 times 10
  // ms, about five seconds.
  for (int i = 0; i < 500 && !std::filesystem::exists(out); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::string got = read_text(out);
  std::string want;
  // Adding the NUL to each argument gives the empty one a byte of its own, so a dropped empty
  // argument would show.
  for (const std::string &a : given) want += a + '\0';
  EXPECT_EQ(got, want);
  std::filesystem::remove_all(dir);
}

TEST(Relaunch, AMissingProgramIsReported) {
  const char *argv[] = {"x"};
  testing::internal::CaptureStderr();
  EXPECT_EQ(HostSpawnProgram("/no/such/program", 1, argv), 0);
  // The 2 is ENOENT. The report must hold both the error text and the path.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[relaunch] posix_spawn failed (2): No such file or directory: /no/such/program\n");
}

// The paths under test are relative, so each test works inside its own temporary directory. The
// working directory belongs to the whole process and has to be put back.
class ResumeState : public testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    dir_ = testsupport::make_temp_dir();
    std::filesystem::current_path(dir_);
    std::filesystem::create_directories("saves");
    std::filesystem::create_directories("elsewhere");
    // Two of the files share the name resume.sav and differ only in their directory, so a check by
    // file name alone would be caught.
    for (const char *f : {"saves/resume.sav", "saves/slot1.sav", "elsewhere/resume.sav"}) std::fclose(std::fopen(f, "w"));
    loads_ = 0;
    resets_ = 0;
  }
  // The process leaves the directory before it is deleted; otherwise later tests would start in
  // one that no longer exists.
  void TearDown() override {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  // The callbacks take no user pointer, so they count in static members, which have to be cleared
  // before each use.
  static int load_ok(const char *) { return ++loads_, 1; }
  static int load_bad(const char *) { return ++loads_, 0; }
  static void reset() { resets_++; }
  std::filesystem::path old_;
  std::string dir_;
  static int loads_, resets_;
};
int ResumeState::loads_, ResumeState::resets_;

// A file is removed only if the load succeeded and its path leads to saves/resume.sav, however
// that path is spelled.
TEST_F(ResumeState, OnlyTheLaunchersOwnFileIsRemovedAfterLoading) {
  struct Case {
    std::string path;
    bool load;
    bool removed;
  };
  // The order matters: the last row deletes saves/resume.sav, which the failed load before it
  // still needs to find.
  const Case kCases[] = {
      {"saves/slot1.sav", true, false},
      {"elsewhere/resume.sav", true, false},
      {dir_ + "/elsewhere/../elsewhere/resume.sav", true, false},
      {"saves/resume.sav", false, false},
      {"./saves/../saves/resume.sav", true, true},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.path);
    loads_ = resets_ = 0;
    EXPECT_EQ(HostLoadResumeState(c.path.c_str(), c.load ? load_ok : load_bad, reset), c.load);
    EXPECT_EQ(loads_, 1);
    // The reset steps run once after a successful load and not at all after a failed one.
    EXPECT_EQ(resets_, c.load ? 1 : 0);
    EXPECT_EQ(std::filesystem::exists(c.path), !c.removed);
  }
  EXPECT_TRUE(std::filesystem::exists("saves/slot1.sav"));
  EXPECT_TRUE(std::filesystem::exists("elsewhere/resume.sav"));
  EXPECT_FALSE(ResumeStateIsLaunchers("saves/resume.sav")) << "removed: it no longer names a file";
  EXPECT_FALSE(ResumeStateIsLaunchers(""));
  EXPECT_FALSE(ResumeStateIsLaunchers(nullptr));
}

TEST(ShutdownReport, RunTotals) {
  struct Case {
    RunTotals t;
    std::vector<std::string> want;
  };
  // Seconds are end minus start, 20 - 10 = 10 in the first row, giving 601 / 10 = 60.1 fps and
  // 3.25 - 0.5 = 2.75 CPU seconds. A negative CPU start prints -1, and a span of zero or less
  // gives 0 fps instead of a division.
  const Case kCases[] = {
      {{"RUN_FRAMES reached", 601, 600, 10.0, 20.0, 0.5, 3.25},
       {"exit: RUN_FRAMES reached after 601 frames", "video totals: simulations=601 presentations=600 seconds=10.000",
        "frame service: implementation=HLE seconds=10.000000000 fps=60.100 cpu_seconds=2.750000000"}},
      {{"SDL_QUIT event", 0, 0, 5.0, 5.0, -1, 1.0},
       {"exit: SDL_QUIT event after 0 frames", "video totals: simulations=0 presentations=0 seconds=0.000",
        "frame service: implementation=HLE seconds=0.000000000 fps=0.000 cpu_seconds=-1.000000000"}},
      {{"loop ended", 3, 1, 5.0, 4.0, 2.0, 1.0},
       {"exit: loop ended after 3 frames", "video totals: simulations=3 presentations=1 seconds=-1.000",
        "frame service: implementation=HLE seconds=-1.000000000 fps=0.000 cpu_seconds=-1.000000000"}},
  };
  for (const Case &c : kCases) EXPECT_EQ(RunTotalLines(c.t), c.want);
}

TEST(ShutdownReport, ProfileLinesNameEveryStage) {
  HostStageTiming t[kHostStages] = {};
  // Total and maximum are in seconds, followed by the count and the frame of the maximum: 0.5 s
  // over 100 is a mean of 5 ms.
  t[kStageGuest] = {0.5, 0.02, 100, 42};
  // This count of 99 also appears as the presentations in the window line.
  t[kStageUploadPresent] = {0.1, 0.003, 99, 7};
  const std::vector<std::string> lines = ProfileLines(t, 1, 100, 1.6640625);
  // One window line and nine stage lines; a stage that did not run still gets its line, with a
  // mean of zero.
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "video profile window: first=1 last=100 seconds=1.664062 presentations=99");
  EXPECT_EQ(lines[1], "video profile: stage=guest count=100 total_ms=500.000 mean_ms=5.000 max_ms=20.000 max_frame=42");
  EXPECT_EQ(lines[5], "video profile: stage=upload-present count=99 total_ms=100.000 mean_ms=1.010 max_ms=3.000 max_frame=7");
  EXPECT_EQ(lines[9], "video profile: stage=deadline-wait count=0 total_ms=0.000 mean_ms=0.000 max_ms=0.000 max_frame=0");
}

TEST(ShutdownReport, FrameTimingFile) {
  const std::string dir = testsupport::make_temp_dir();
  // After frame, presentation time and guest periods come nine stage times in seconds. The file
  // has them in milliseconds, so 0.0025 becomes 2.5, and the presentation time counts from the
  // given start: 100.5 - 100 = 0.5.
  FrameTimingRow rows[2] = {{1, 100.5, 1.0, {0.001, 0, 0, 0, 0.0025, 0, 0, 0, 0.0125}},
                            {2, 100.53125, 2.0, {0.002, 0.0001, 0, 0, 0, 0, 0, 0.0005, 0}}};
  ASSERT_TRUE(WriteFrameTimingFile((dir + "/t.csv").c_str(), rows, 2, 100.0));
  EXPECT_EQ(read_text(dir + "/t.csv"),
            "frame,present_seconds,guest_periods,guest_ms,raster_ms,acquire_ms,compose_ms,present_ms,trace_ms,hook_ms,"
            "events_ms,wait_ms\n"
            "1,0.500000000,1.000000,1.000000,0.000000,0.000000,0.000000,2.500000,0.000000,0.000000,0.000000,12.500000\n"
            "2,0.531250000,2.000000,2.000000,0.100000,0.000000,0.000000,0.000000,0.000000,0.000000,0.500000,0.000000\n");
  // The parent directory is not created, so opening the file fails and the result is false.
  EXPECT_FALSE(WriteFrameTimingFile((dir + "/no/t.csv").c_str(), rows, 2, 0));
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

TEST(RequestExit, QueuesAQuitThatTheNextPumpSees) {
  // The dummy driver lets SDL start without a display.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  ASSERT_TRUE(PlatformSdlInit(true));
  // This pump also empties the queue of startup events, so the quit seen below comes from the
  // request.
  EXPECT_FALSE(HostPumpEvents(nullptr, nullptr)) << "nothing queued yet";
  kestrune_request_exit();
  EXPECT_TRUE(HostPumpEvents(nullptr, nullptr));
  EXPECT_FALSE(HostPumpEvents(nullptr, nullptr)) << "one request, one quit";
  PlatformSdlQuit();
}

}  // namespace
