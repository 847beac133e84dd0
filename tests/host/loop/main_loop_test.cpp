// The main loop's pacing decisions on a clock that moves only when a frame
// runs, a picture is presented or the loop waits or sleeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "host/loop/main_loop.h"

#include "host/config/keymap.h"
#include "host/input/host_commands.h"
#include "host/services/ovl/osd.h"
#include "host/services/state/host_state.h"
#include "host/video/sdl_renderer.h"
#include "host/video/present.h"

namespace {

// The hooks are lambdas without captures, so everything they share with the tests is static and
// outlives a test. Each test therefore calls reset() first and arranges its own values after it.
struct Fake {
  // Times and costs are in seconds. `own_hz` of 0 leaves the desired_hz hook unset; `stall_once`
  // is used up by the next reading of the clock.
  static double now, frame_cost, present_cost, own_hz, stall_once;
  static bool quit_at_pass_3;
  static int passes;
  // An 'r' is added when the console is reset, and single tests append letters of their own such
  // as 'L', 'O' or 'd'.
  static std::string events;  // 'f' frame (picture drawn), 'k' frame (picture skipped), 'p' present, 'w' wait, 's' sleep
  static std::vector<uint32_t> presented;
  // `alphas` has one entry for each call of the present hook below, `frame_starts` one for each
  // frame run and `waits` the deadline of each wait.
  static std::vector<double> alphas, frame_starts, waits;
  static std::vector<bool> audio_pauses;
  static bool capture_failed_flag;

  static void reset() {
    now = 100.0;
    // Frame and presentation take 3 ms together, which leaves time before the next deadline, so
    // waits show up unless a test raises the cost.
    frame_cost = 0.002;
    present_cost = 0.001;
    own_hz = 0;
    stall_once = 0;
    quit_at_pass_3 = false;
    passes = 0;
    events.clear();
    presented.clear();
    alphas.clear();
    frame_starts.clear();
    waits.clear();
    audio_pauses.clear();
    capture_failed_flag = false;
    // These belong to the program, not to Fake; one left set would change how the next test in the
    // same process runs.
    g_paused = g_turbo = g_quit_requested = g_reset_request = g_reset_clock = false;
  }
  static MainLoopHooks hooks() {
    MainLoopHooks h{};
    h.now = [] {
      // With now = 100 and a stall of 0.5, this reading returns 100 and the next one 100.5, so the
      // loop sees the gap between two readings.
      if (stall_once > 0) {  // the second of two readings comes late once
        const double t = now;
        now += stall_once;
        stall_once = 0;
        return t;
      }
      return now;
    };
    // `passes` is counted only while the switch is set, because && skips the increment otherwise.
    // The third call then returns true, the quit event.
    h.pump_events = [] { return quit_at_pass_3 && ++passes == 3; };
    h.pause_audio = [](bool p) { audio_pauses.push_back(p); };
    h.sleep_ms = [](int ms) {
      events += 's';
      now += ms / 1000.0;
    };
    // The clock moves forward only: a deadline already past is still recorded as a wait but leaves
    // the time as it is.
    h.wait_until = [](double d) {
      events += 'w';
      waits.push_back(d);
      if (d > now) now = d;
    };
    h.run_frame = [](uint32_t, bool skip) {
      events += skip ? 'k' : 'f';
      // Taken before the cost is added, so it is the time at which the frame began.
      frame_starts.push_back(now);
      now += frame_cost;
    };
    h.capture_frame = [](uint32_t) {};
    h.present = [](uint32_t frame) {
      events += 'p';
      presented.push_back(frame);
      // The fraction is read inside the hook, where it has the value the loop set for this
      // presentation.
      alphas.push_back(g_present_alpha);
      now += present_cost;
    };
    h.console_reset = [] { events += 'r'; };
    h.capture_failed = [] { return capture_failed_flag; };
    // `h{}` leaves every hook empty at first, and an empty desired_hz means that the loop has no
    // presentation rate of its own.
    if (own_hz > 0) h.desired_hz = [](double) { return own_hz; };
    h.display_refresh = [] { return 144.0; };
    return h;
  }
};
double Fake::now, Fake::frame_cost, Fake::present_cost, Fake::own_hz, Fake::stall_once;
bool Fake::quit_at_pass_3, Fake::capture_failed_flag;
int Fake::passes;
std::string Fake::events;
std::vector<uint32_t> Fake::presented;
std::vector<double> Fake::alphas, Fake::frame_starts, Fake::waits;
std::vector<bool> Fake::audio_pauses;

// Runs passes until `frames` frames ran or `max_passes` passes went by.
MainLoopRun run_loop(const MainLoopConfig &c, uint32_t frames, int max_passes = 100000) {
  MainLoopRun run;
  const MainLoopHooks h = Fake::hooks();
  MainLoopStart(&run, h, c, Fake::now);
  for (int i = 0; i < max_passes && run.frames < frames; i++)
    if (!MainLoopPass(&run, h, c)) break;
  return run;
}

// Works on its own copy and keeps the order of the remaining letters, so sequences can be compared
// with one kind of event left out.
std::string without(std::string s, char c) {
  s.erase(std::remove(s.begin(), s.end(), c), s.end());
  return s;
}

TEST(MainLoop, WithoutAnOwnRateEveryFrameIsPresentedThenTheLoopWaits) {
  Fake::reset();
  MainLoopConfig c;
  c.audio_open = true;
  const MainLoopRun run = run_loop(c, 600);
  EXPECT_EQ(run.frames, 600u);
  EXPECT_EQ(run.presentations, 600u);
  // Without the waits the order of frames and presentations is plain; the next check then places
  // one wait after each presentation.
  EXPECT_EQ(without(Fake::events, 'w').substr(0, 6), "fpfpfp");
  EXPECT_EQ(Fake::events.substr(0, 6), "fpwfpw");
  // Frame n starts at its deadline: start + n periods, with no drift.
  const double period = 1 / kDefaultSimulationHz;
  // Entry 599 is the 600th frame, hence 599 periods. Deadlines counted from the actual start times
  // would add up small errors and miss this tolerance.
  EXPECT_NEAR(Fake::frame_starts[599] - Fake::frame_starts[0], 599 * period, 1e-9);
  for (double a : Fake::alphas) EXPECT_EQ(a, 1.0);
  EXPECT_EQ(Fake::audio_pauses, std::vector<bool>{false}) << "the first pass resumes the stream once";
}

TEST(MainLoop, AnOwnPresentationRatePresentsOnItsOwnDeadlines) {
  Fake::reset();
  Fake::own_hz = 144;
  MainLoopConfig c;
  const double t0 = Fake::now;
  // From the start of the first frame to the start of the 601st lie 600 periods; the 10 ms
  // tolerance below takes in the cost of the last pass.
  const MainLoopRun run = run_loop(c, 601);
  const double seconds = Fake::now - t0;
  EXPECT_NEAR(seconds, 600 / kDefaultSimulationHz, 0.01);
  EXPECT_NEAR(double(run.presentations) / seconds, 144, 1.5);
  EXPECT_EQ(run.clock.presentation_hz, 144);
  EXPECT_EQ(run.clock.skipped, 0u);
  bool fractional = false;
  for (double a : Fake::alphas) {
    EXPECT_GE(a, 0);
    EXPECT_LE(a, 1);
    // One value well inside 0 to 1 is enough; a loop that presented only on whole frames would
    // never give one.
    fractional |= a > 0.01 && a < 0.99;
  }
  EXPECT_TRUE(fractional) << "presentations between frames carry the fraction";
  // Several presentations of one frame are normal at 144 Hz.
  int repeats = 0;
  // The comparison adds 1 whenever a presentation shows the same frame number as the one before
  // it.
  for (size_t i = 1; i < Fake::presented.size(); i++) repeats += Fake::presented[i] == Fake::presented[i - 1];
  EXPECT_GT(repeats, 500);
}

TEST(MainLoop, TurboDrawsAndPresentsEverySixteenthFrameWithoutWaiting) {
  Fake::reset();
  // Set after reset(), which clears it.
  g_turbo = true;
  MainLoopConfig c;
  const MainLoopRun run = run_loop(c, 64);
  // Frames are numbered from 1, so the first multiple of sixteen is 16, and 64 frames give four
  // presentations.
  EXPECT_EQ(Fake::presented, (std::vector<uint32_t>{16, 32, 48, 64}));
  EXPECT_EQ(Fake::events.find('w'), std::string::npos);
  EXPECT_EQ(run.presentations, 4u);
  g_turbo = false;
}

TEST(MainLoop, CaptureRunsFreeAndTheRunLimitEndsTheLoop) {
  struct Case {
    bool capture, disable_delay;
    long limit;
  };
  // Capture and a disabled delay are tried apart, each of which must stop the waiting; the third
  // case has neither and must wait.
  for (const Case &c : {Case{true, false, 1}, Case{false, true, 120}, Case{false, false, 3}}) {
    Fake::reset();
    MainLoopConfig cfg;
    cfg.capture = c.capture;
    cfg.disable_frame_delay = c.disable_delay;
    cfg.run_limit = c.limit;
    MainLoopRun run;
    const MainLoopHooks h = Fake::hooks();
    MainLoopStart(&run, h, cfg, Fake::now);
    int passes = 0;
    while (MainLoopPass(&run, h, cfg)) passes++;
    EXPECT_EQ(run.frames, uint32_t(c.limit));
    EXPECT_EQ(run.presentations, uint64_t(c.limit));
    EXPECT_STREQ(run.exit_reason, "RUN_FRAMES reached");
    // Both sides are truth values: no 'w' may appear exactly when one of the two switches is set.
    EXPECT_EQ(Fake::events.find('w') == std::string::npos, c.capture || c.disable_delay);
    EXPECT_FALSE(MainLoopPass(&run, h, cfg)) << "an ended loop stays ended";
  }
}

TEST(MainLoop, ExitReasons) {
  struct Case {
    const char *what;
    void (*arrange)();
    const char *reason;
    // With a quit on the third pass, at most the two passes before it can have run a frame; the
    // other causes stand before the first pass and allow none.
    uint32_t frames_at_most;
  };
  const Case kCases[] = {
      {"quit event", [] { Fake::quit_at_pass_3 = true; }, "SDL_QUIT event", 2},
      {"settings menu quit", [] { g_quit_requested = true; }, "quit from the settings menu", 0},
      {"capture failed", [] { Fake::capture_failed_flag = true; }, "loop ended", 0},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.what);
    Fake::reset();
    // Must come after reset(), which clears the very flags that these functions set.
    c.arrange();
    MainLoopConfig cfg;
    // Capture removes the waiting passes, so the number of passes bounds the number of frames.
    cfg.capture = true;
    MainLoopRun run;
    const MainLoopHooks h = Fake::hooks();
    MainLoopStart(&run, h, cfg, Fake::now);
    int passes = 0;
    while (MainLoopPass(&run, h, cfg) && passes < 100) passes++;
    EXPECT_STREQ(run.exit_reason, c.reason);
    EXPECT_LE(run.frames, c.frames_at_most);
    EXPECT_FALSE(run.running);
  }
  // The settings menu case leaves this set, and it would end the loop of a later test that did not
  // reset it.
  g_quit_requested = false;
}

TEST(MainLoop, PausedPassesSleepWithoutSimulating) {
  Fake::reset();
  g_paused = true;
  MainLoopConfig c;
  c.audio_open = true;
  MainLoopRun run;
  const MainLoopHooks h = Fake::hooks();
  MainLoopStart(&run, h, c, Fake::now);
  for (int i = 0; i < 10; i++) ASSERT_TRUE(MainLoopPass(&run, h, c));
  // One sleep for each of the ten passes, with no frame, presentation or wait among them.
  EXPECT_EQ(Fake::events, "ssssssssss");
  EXPECT_EQ(run.frames, 0u);
  EXPECT_TRUE(Fake::audio_pauses.empty()) << "the stream stays paused";
  // Unpausing resumes the stream and simulates at once: the clock was kept
  // re-armed, so no backlog of frames is due.
  g_paused = false;
  for (int i = 0; i < 4; i++) ASSERT_TRUE(MainLoopPass(&run, h, c));
  EXPECT_EQ(Fake::audio_pauses, std::vector<bool>{false});
  // The first ten letters are the sleeps of the paused passes. The four passes after them
  // alternate: one runs and presents a frame, the next waits for the deadline.
  EXPECT_EQ(Fake::events.substr(10), "fpwfpw");
}

TEST(MainLoop, LateFramesDoNotQueueACatchUpBurst) {
  Fake::reset();
  Fake::frame_cost = 3 / kDefaultSimulationHz;  // every frame takes three periods
  MainLoopConfig c;
  const double t0 = Fake::now;
  const MainLoopRun run = run_loop(c, 30);
  EXPECT_EQ(Fake::events.find('w'), std::string::npos) << "always behind: never waits";
  // Each frame starts when the previous one (and its presentation) ended.
  for (size_t i = 1; i < Fake::frame_starts.size(); i++)
    EXPECT_NEAR(Fake::frame_starts[i] - Fake::frame_starts[i - 1], Fake::frame_cost + Fake::present_cost, 1e-9);
  // The next deadline is one period after the start of the last frame, not one period after the
  // deadline that was missed; otherwise the backlog would grow with every frame.
  EXPECT_NEAR(run.clock.next_simulation, Fake::frame_starts.back() + 1 / kDefaultSimulationHz, 1e-9);
  // More than the frames alone, because each presentation adds its own cost.
  EXPECT_GT(Fake::now - t0, 30 * Fake::frame_cost);
}

TEST(MainLoop, FrameSkipDrawsAtLeastEveryFourthPictureWhenBehind) {
  Fake::reset();
  // At 25 ms plus 1 ms for a presentation the loop falls behind from the first frame on, which is
  // what starts the skipping.
  Fake::frame_cost = 0.025;  // slower than the frame rate
  MainLoopConfig c;
  c.frame_skip = true;
  run_loop(c, 40);
  const std::string frames = without(without(Fake::events, 'p'), 'w');
  // Three skipped pictures at most, then one is drawn. All frames are still simulated; 'k' drops
  // only the picture.
  EXPECT_EQ(frames.substr(0, 9), "fkkkfkkkf");
  EXPECT_EQ(frames.find("kkkk"), std::string::npos);
  // A skipped picture is not presented: there are as many presentations as drawn frames.
  EXPECT_EQ(Fake::presented.size(), size_t(std::count(frames.begin(), frames.end(), 'f')));
}

TEST(MainLoop, AStallReArmsTheClockAndAResetRequestResetsTheConsole) {
  Fake::reset();
  MainLoopConfig c;
  MainLoopRun run;
  const MainLoopHooks h = Fake::hooks();
  MainLoopStart(&run, h, c, Fake::now);
  // Six passes are three rounds of frame and wait, so the next pass stands at a frame's deadline.
  for (int i = 0; i < 6; i++) MainLoopPass(&run, h, c);
  Fake::stall_once = 0.5;
  g_reset_request = true;
  MainLoopPass(&run, h, c);
  EXPECT_NE(Fake::events.find('r'), std::string::npos);
  // The loop clears the request once it is served; left set, it would reset the console again on
  // the next pass.
  EXPECT_FALSE(g_reset_request);
  EXPECT_FALSE(g_reset_clock);
  // Re-armed at the time after the stall, then the frame ran at once.
  EXPECT_NEAR(Fake::frame_starts.back(), Fake::now - Fake::frame_cost - Fake::present_cost, 1e-9);
  EXPECT_NEAR(run.clock.next_simulation, Fake::frame_starts.back() + 1 / kDefaultSimulationHz, 1e-9);
}

TEST(MainLoop, FrameTimingRowsFollowThePresentations) {
  Fake::reset();
  MainLoopConfig c;
  MainLoopRun run;
  // The size of the vector is the capacity, and timing_count tells how many rows are filled; it
  // must be set before the passes run.
  run.timing_rows.resize(3);
  const MainLoopHooks h = Fake::hooks();
  MainLoopStart(&run, h, c, Fake::now);
  for (int i = 0; i < 30; i++) MainLoopPass(&run, h, c);
  EXPECT_EQ(run.timing_count, 3u) << "rows stop at the capacity";
  for (size_t i = 0; i < 3; i++) {
    // Rows start at index 0 and frames at 1, so row 0 belongs to frame 1.
    EXPECT_EQ(run.timing_rows[i].frame, i + 1);
    EXPECT_EQ(run.timing_rows[i].guest_periods, 1.0);
  }
  EXPECT_NEAR(run.timing_rows[2].present_seconds - run.timing_rows[1].present_seconds, 1 / kDefaultSimulationHz,
              1e-9);
}

}  // namespace

namespace {

// At namespace scope because the hooks that use them capture nothing.
uint64_t g_fake_generation;
int g_timeline_resets;
std::string g_producer_marks;

TEST(MainLoop, AJumpOfEmulatedTimeResetsTheTimelineOnceAndPacedFramesMarkTheProducer) {
  Fake::reset();
  // A first value other than 0 must not count as a jump: only a change from 5 during the run does.
  g_fake_generation = 5;
  g_timeline_resets = 0;
  g_producer_marks.clear();
  MainLoopHooks h = Fake::hooks();
  h.state_generation = [] { return g_fake_generation; };
  h.timeline_reset = [] { g_timeline_resets++; };
  h.audio_producer = [](bool on) { g_producer_marks += on ? '+' : '-'; };
  MainLoopConfig c;
  c.audio_open = true;
  MainLoopRun run;
  MainLoopStart(&run, h, c, Fake::now);
  for (int i = 0; i < 4; i++) MainLoopPass(&run, h, c);
  EXPECT_EQ(g_timeline_resets, 0);
  g_fake_generation = 6;  // a state load
  for (int i = 0; i < 4; i++) MainLoopPass(&run, h, c);
  // Four passes saw the value 6, but only the change from 5 to 6 counts.
  EXPECT_EQ(g_timeline_resets, 1);
  // One pair for each frame that ran, so a pass that only waits must leave no mark.
  std::string want;
  for (uint32_t i = 0; i < run.frames; i++) want += "+-";  // set for the frame, cleared after it
  EXPECT_EQ(g_producer_marks, want);
  // Free-running frames never wait on the device.
  g_producer_marks.clear();
  // The configuration is handed to every pass, so a change in the middle of a run takes effect
  // with the next one.
  c.capture = true;
  for (int i = 0; i < 4; i++) MainLoopPass(&run, h, c);
  EXPECT_EQ(g_producer_marks, "");
}

}  // namespace

namespace {

// A frozen-game loop scheduled for certain passes; the last one closes the
// game window.
int g_frozen_pass, g_frozen_runs;
std::vector<int> g_frozen_at;
// No pass has the number -1, so nothing closes the window until a test sets this.
int g_frozen_closes_at = -1;

TEST(MainLoop, AFrozenLoopEndsItsPassEvenWhilePausedAndMayEndTheRun) {
  Fake::reset();
  g_frozen_pass = g_frozen_runs = 0;
  g_frozen_at = {2, 5};
  g_frozen_closes_at = 7;
  MainLoopConfig c;
  MainLoopRun run;
  MainLoopHooks h = Fake::hooks();
  h.serve_frozen = [](bool *running, const char **reason) {
    // Counts the calls, which equals the number of the pass since the loop asks once in each,
    // starting at 1.
    const int pass = ++g_frozen_pass;
    // Ending the run takes both: `running` cleared and the reason set. The true result says that
    // the pass was used up.
    if (pass == g_frozen_closes_at) {
      *running = false;
      *reason = "game window closed";
      return true;
    }
    // False lets the pass go on as usual, with a frame, a wait or a sleep.
    if (std::find(g_frozen_at.begin(), g_frozen_at.end(), pass) == g_frozen_at.end()) return false;
    Fake::events += 'L';
    return true;
  };
  MainLoopStart(&run, h, c, Fake::now);
  int passes = 0;
  while (passes < 20 && MainLoopPass(&run, h, c)) {
    passes++;
    // `passes` counts finished passes, so setting this after passes 3 and 4 pauses passes 4 and 5.
    g_paused = passes >= 3 && passes < 5;  // the loop of pass 5 is served while paused
  }
  // Pass by pass: 1 "fp", 2 "L", 3 "w", 4 "s", 5 "L", 6 "fp". The seventh closes the window and
  // adds nothing.
  EXPECT_EQ(Fake::events, "fpLwsLfp") << "no frame, wait or sleep in a pass that served a loop";
  // The seventh call returns false and is not counted.
  EXPECT_EQ(passes, 6);
  EXPECT_STREQ(run.exit_reason, "game window closed");
  EXPECT_FALSE(run.running);
  g_paused = false;
}

}  // namespace

namespace {

std::vector<uint32_t> g_overlay_words;

TEST(MainLoop, TheGamesOverlayCallTakesThePlaceOfTheFrame) {
  Fake::reset();
  g_overlay_words.clear();
  MainLoopConfig c;
  c.capture = true;
  MainLoopRun run;
  MainLoopHooks h = Fake::hooks();
  // The word depends on the frame number, so it stays the same for as long as frame 3 has not run.
  h.input_word = [](uint32_t frame) { return frame == 3 ? 0x2000u : 0u; };
  h.guest_overlay = [](uint32_t word, bool *) {
    g_overlay_words.push_back(word);
    // True exactly once: the third call has the word 0x2000 and a list of three. On the fourth
    // call the list has four entries, so the frame runs although the word is the same.
    if (word != 0x2000u || g_overlay_words.size() > 3) return false;
    Fake::events += 'O';
    return true;
  };
  MainLoopStart(&run, h, c, Fake::now);
  for (int i = 0; i < 5; i++) ASSERT_TRUE(MainLoopPass(&run, h, c));
  EXPECT_EQ(without(Fake::events, 'p'), "ffOff") << "the third frame waits a pass for the screen";
  // Five passes ask five times but run four frames: the word of frame 3 comes up twice because the
  // overlay took its first pass.
  EXPECT_EQ(g_overlay_words, (std::vector<uint32_t>{0, 0, 0x2000u, 0x2000u, 0}));
  EXPECT_EQ(run.frames, 4u);
}

}  // namespace

namespace {

// While paused the still picture is presented again only when what it shows
// changed: once after a jump of emulated time (drawn from the machine as it
// stands, no frame run), and for the on-screen display at most ten times a
// second.
uint64_t g_paused_generation;
bool g_redraw_works, g_overlay_pending;
std::vector<uint32_t> g_redrawn;

TEST(MainLoop, PausedLoopShowsAJumpOnceAndTheOverlayTenTimesASecond) {
  Fake::reset();
  g_paused_generation = 1;
  g_redraw_works = true;
  g_overlay_pending = false;
  g_redrawn.clear();
  MainLoopHooks h = Fake::hooks();
  h.state_generation = [] { return g_paused_generation; };
  // Returns whether the picture could be drawn; on false the loop must not present, which gives
  // "ds" in place of "dps".
  h.redraw_frame = [](uint32_t frame) {
    Fake::events += 'd';
    g_redrawn.push_back(frame);
    return g_redraw_works;
  };
  h.overlay_pending = [] { return g_overlay_pending; };
  MainLoopConfig c;
  MainLoopRun run;
  MainLoopStart(&run, h, c, Fake::now);
  for (int i = 0; i < 20 && run.frames < 3; i++) ASSERT_TRUE(MainLoopPass(&run, h, c));
  ASSERT_EQ(run.frames, 3u);
  g_paused = true;
  // Marks where the pause begins, so that the check further down looks at the events of the paused
  // passes only.
  const size_t at = Fake::events.size();
  struct Step {
    const char *what;
    bool jump, redraw_works;
    const char *events;  // of one pass
  };
  const Step kSteps[] = {
      {"nothing changed", false, true, "s"},
      {"a state loaded", true, true, "dps"},
      {"shown once", false, true, "s"},
      {"a reset that cannot be redrawn", true, false, "ds"},
      {"not tried again", false, true, "s"},
  };
  for (const Step &s : kSteps) {
    SCOPED_TRACE(s.what);
    // The counter moves before the pass, as a load or a reset between two passes would move it.
    if (s.jump) g_paused_generation++;
    g_redraw_works = s.redraw_works;
    const size_t before = Fake::events.size();
    ASSERT_TRUE(MainLoopPass(&run, h, c));
    EXPECT_EQ(Fake::events.substr(before), s.events);
  }
  EXPECT_EQ(run.frames, 3u) << "no frame runs while paused";
  // Both jumps tried a redraw, the failed one too, and each asked for frame 3, the last that ran.
  EXPECT_EQ(g_redrawn, (std::vector<uint32_t>{3, 3})) << "the last frame's picture, drawn again";
  EXPECT_EQ(Fake::presented.back(), 3u);

  // A toast or the volume bar: presented while it lasts, ten times a second.
  g_overlay_pending = true;
  const double t0 = Fake::now;
  const size_t presents = Fake::presented.size();
  while (Fake::now - t0 < 1.0) ASSERT_TRUE(MainLoopPass(&run, h, c));
  const size_t shown = Fake::presented.size() - presents;
  // One second at ten a second gives about ten; the margin of one allows for sleeps that do not
  // end exactly on a tenth.
  EXPECT_GE(shown, 9u);
  EXPECT_LE(shown, 11u);
  g_overlay_pending = false;
  const size_t quiet = Fake::presented.size();
  for (int i = 0; i < 30; i++) ASSERT_TRUE(MainLoopPass(&run, h, c));
  EXPECT_EQ(Fake::presented.size(), quiet);
  // With redraws and presentations taken out, any letter other than 's' would be a frame or a
  // wait.
  EXPECT_EQ(without(without(Fake::events.substr(at), 'd'), 'p').find_first_not_of('s'), std::string::npos)
      << "nothing but sleeps and presentations while paused";

  // Unpaused, a jump is shown by the next frame as usual: no redraw.
  g_paused = false;
  g_paused_generation++;
  g_redrawn.clear();
  // Passes that wait run no frame, so the loop goes by the frame count, with 20 passes as the
  // bound.
  for (int i = 0; i < 20 && run.frames < 5; i++) ASSERT_TRUE(MainLoopPass(&run, h, c));
  EXPECT_TRUE(g_redrawn.empty());
  EXPECT_EQ(run.frames, 5u);
}

TEST(MainLoop, PauseDimmedDarkensTheStillPictureOnceAndTurboShowsItsMarker) {
  Fake::reset();
  // Static so that the hook below can use it without a capture; cleared by hand because it keeps
  // its contents.
  static std::vector<int> s_dims;  // the dim alpha each presentation saw
  s_dims.clear();
  MainLoopHooks h = Fake::hooks();
  // Replaces the present hook of Fake: it records the dimming and neither adds an event nor moves
  // the clock.
  h.present = [](uint32_t frame) {
    Fake::presented.push_back(frame);
    s_dims.push_back(g_present_dim);
  };
  MainLoopConfig c;
  MainLoopRun run;
  MainLoopStart(&run, h, c, Fake::now);
  for (int i = 0; i < 20 && run.frames < 2; i++) ASSERT_TRUE(MainLoopPass(&run, h, c));
  struct Step {
    const char *what;
    int command;       // pressed before the passes
    // -1 stands for any number above none, as running frames are presented at the loop's own pace.
    int presentations;  // during 10 passes
    int dim;            // the alpha they saw
  } steps[] = {
      {"Pause: the picture stays as it is", kCmdPause, 0, 0},
      {"Pause again: frames run", kCmdPause, -1, 0},
      {"PauseDimmed: one darkened presentation", kCmdPauseDimmed, 1, kPresentDimAlpha},
      {"PauseDimmed again: frames run, not dimmed", kCmdPauseDimmed, -1, 0},
  };
  // HandleCommand reaches the dimming through this hook, so it must be set before the first
  // PauseDimmed step.
  g_command_hooks.dim_paused_picture = [] { g_pause_dimmed = true; };
  for (const Step &st : steps) {
    SCOPED_TRACE(st.what);
    // Pressed and released, so each step is one key press, and the second press of the same key
    // undoes the first.
    HandleCommand(st.command, true);
    HandleCommand(st.command, false);
    // Emptied before the ten passes, so each step is judged by its own presentations alone.
    s_dims.clear();
    for (int i = 0; i < 10; i++) ASSERT_TRUE(MainLoopPass(&run, h, c));
    if (st.presentations >= 0) EXPECT_EQ(int(s_dims.size()), st.presentations);
    else EXPECT_FALSE(s_dims.empty());
    for (int d : s_dims) EXPECT_EQ(d, st.dim);
  }
  EXPECT_EQ(g_present_dim, 0) << "only the presentation itself sees it";
  // The turbo key's marker on the display follows the key.
  for (bool held : {true, false}) {
    // Held and released are each followed by one pass before the marker is read.
    HandleCommand(kCmdTurbo, held);
    ASSERT_TRUE(MainLoopPass(&run, h, c));
    EXPECT_EQ(snes_osd_turbo(), held);
  }
  // Fake::reset() clears neither the command hooks nor g_pause_dimmed, so both are put back here
  // for the tests that follow.
  g_command_hooks = {};
  g_paused = g_pause_dimmed = false;
}

}  // namespace
