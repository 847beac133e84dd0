// The game descriptor's frame and pacing hooks as the real loop calls them
// (the desktop entry point run in-process on SDL's dummy drivers, with the
// game's descriptor wearing recording hooks), and what the loop does with the
// keep-schedule answer on a clock that moves only when the loop moves it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "game/entry/game_host.h"
#include "host/entry/desktop_main.h"
#include "host/loop/main_loop.h"
#include "host/services/paths/exe_paths.h"
#include "runtime/rtl/game_host_descriptor.h"
#include "support/test_support.h"

namespace {

struct Seen {
  int before = 0, keep = 0, rom_loaded = 0, shutdown = 0;
  size_t rom_size = 0;
  std::vector<uint32_t> after, begin, end, done;
  std::vector<bool> end_pixels;
  std::set<double> desired;
  int keep_answer = 0;
};
Seen s_seen;

GameHostDescriptor recording_descriptor() {
  GameHostDescriptor d = kGameHost;
  d.rom_loaded = [](const uint8_t *, size_t size) {
    s_seen.rom_loaded++;
    s_seen.rom_size = size;
  };
  d.before_frame = [] { s_seen.before++; };
  d.after_frame = [](const HostFrameReport *r) { s_seen.after.push_back(r ? r->frame : 0); };
  d.keep_frame_schedule = [] {
    s_seen.keep++;
    return s_seen.keep_answer;
  };
  d.begin_sim_frame = [](uint32_t frame) { s_seen.begin.push_back(frame); };
  d.end_sim_frame = [](const uint32_t *pixels, uint32_t frame) {
    s_seen.end.push_back(frame);
    s_seen.end_pixels.push_back(pixels != nullptr);
  };
  d.sim_frame_done = [](const uint32_t *, uint32_t frame) { s_seen.done.push_back(frame); };
  // No presentation rate of its own: the loop presents every frame.
  d.desired_hz = [](double display) {
    s_seen.desired.insert(display);
    return 0.0;
  };
  d.game_shutdown = [] { s_seen.shutdown++; };
  return d;
}

TEST(DesktopMain, TheLoopCallsTheDescriptorsFrameAndPacingHooks) {
  setenv("KESTRUNE_LOG_FILE", "0", 1);
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  const std::string dir = std::filesystem::canonical(testsupport::make_temp_dir()).string();
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  kestrune_set_exe_path((dir + "/orvandel").c_str());
  const std::string rom = testsupport::rom_path("boot_lorom");
  static const GameHostDescriptor d = recording_descriptor();

  for (int keep_answer : {0, 1}) {
    SCOPED_TRACE(keep_answer ? "keeping the schedule" : "re-basing late frames");
    s_seen = Seen{};
    s_seen.keep_answer = keep_answer;
    std::vector<std::string> words = {dir + "/orvandel", "--config", dir + "/config.ini", "--rom", rom,
                                      "--exit-at-frame", "3"};
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = kestrune_desktop_main(&d, int(words.size()), argv.data());
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0) << err;
    ASSERT_NE(out.find("ran 3 frames of " + rom), std::string::npos) << out;

    const std::vector<uint32_t> frames = {1, 2, 3};
    struct Row {
      const char *hook;
      std::vector<uint32_t> got, want;
    };
    const Row rows[] = {
        {"rom_loaded (once, with the whole file)", {uint32_t(s_seen.rom_loaded), uint32_t(s_seen.rom_size)},
         {1, uint32_t(testsupport::read_file(rom).size())}},
        {"before_frame (per frame)", {uint32_t(s_seen.before)}, {3}},
        {"after_frame (the report's frame numbers)", s_seen.after, frames},
        // Asked after every paced frame: the run is neither turbo nor a capture.
        {"keep_frame_schedule (per paced frame)", {uint32_t(s_seen.keep)}, {3}},
        {"begin_sim_frame", s_seen.begin, frames},
        {"end_sim_frame", s_seen.end, frames},
        {"end_sim_frame with the host frame buffer", {uint32_t(std::count(s_seen.end_pixels.begin(),
                                                                          s_seen.end_pixels.end(), true))},
         {3}},
        {"sim_frame_done", s_seen.done, frames},
        {"game_shutdown", {uint32_t(s_seen.shutdown)}, {1}},
    };
    for (const Row &r : rows) EXPECT_EQ(r.got, r.want) << r.hook;
    // Asked with 0 whether the game paces presentation itself, and with the
    // display's refresh for its rate: the dummy display tells none, which
    // the loop reads as 60 Hz.
    EXPECT_EQ(s_seen.desired, (std::set<double>{0.0, 60.0}));
  }
  g_exe_path_override[0] = 0;
  ASSERT_EQ(chdir(old), 0);
  std::filesystem::remove_all(dir);
}

// The keep-schedule answer reaches the pacing clock: after a wake-up that
// came late, a kept schedule runs the next frame at once to catch up, a
// re-based one a whole period after the late frame's start.
struct FakeClock {
  static double now, late_wakeup;
  static bool keep;
  static std::vector<double> starts;
};
double FakeClock::now, FakeClock::late_wakeup;
bool FakeClock::keep;
std::vector<double> FakeClock::starts;

TEST(MainLoop, TheKeepScheduleAnswerDecidesHowALateFrameIsFollowed) {
  const double period = 1 / kDefaultSimulationHz;
  struct Row {
    bool keep;
    double third_start;  // in periods after the first frame's start
  };
  // The second frame starts 2.5 periods late, at 3.5.
  const Row rows[] = {{true, 3.5}, {false, 4.5}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.keep ? "kept" : "re-based");
    FakeClock::now = 100;
    FakeClock::late_wakeup = 2.5 * period;
    FakeClock::keep = r.keep;
    FakeClock::starts.clear();
    g_paused = g_turbo = g_quit_requested = g_reset_request = g_reset_clock = false;
    MainLoopHooks h{};
    h.now = [] { return FakeClock::now; };
    h.pump_events = [] { return false; };
    h.sleep_ms = [](int ms) { FakeClock::now += ms / 1000.0; };
    h.wait_until = [](double deadline) {
      if (deadline > FakeClock::now) FakeClock::now = deadline;
      FakeClock::now += FakeClock::late_wakeup;
      FakeClock::late_wakeup = 0;
    };
    h.run_frame = [](uint32_t, bool) { FakeClock::starts.push_back(FakeClock::now); };
    h.capture_frame = [](uint32_t) {};
    h.present = [](uint32_t) {};
    h.console_reset = [] {};
    h.keep_schedule = [] { return FakeClock::keep; };
    MainLoopConfig c;
    MainLoopRun run;
    MainLoopStart(&run, h, c, FakeClock::now);
    for (int i = 0; i < 50 && run.frames < 3; i++) ASSERT_TRUE(MainLoopPass(&run, h, c));
    ASSERT_EQ(FakeClock::starts.size(), 3u);
    EXPECT_NEAR(FakeClock::starts[1] - 100, 3.5 * period, 1e-9);
    EXPECT_NEAR(FakeClock::starts[2] - 100, r.third_start * period, 1e-9);
  }
}

}  // namespace
