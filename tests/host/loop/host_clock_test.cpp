// The pacing clock's arithmetic and the deadline wait, on times the tests
// choose: no real clock is read.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "host/loop/deadline_wait.h"
#include "host/loop/host_clock.h"

namespace {

// The tests feed chosen times to the host clock, the frame-skip decision and the deadline wait,
// and compare the resulting deadlines, counters and choices. A clock must be reset first, which
// sets its rates and puts both deadlines at the given time; the "done" calls then move the
// simulation and presentation deadlines separately. The wait tests pass in the operations of
// FakeSystem, whose sleeps push a static time forward, so each of them resets it before use. The
// last test runs on the system operations and the shared wait state instead.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(HostClock, ResetTakesDefaultsForRatesThatAreNotPositiveFiniteNumbers) {
  struct Case {
    double sim, pres, want_sim, want_pres;
  };
  // Zero, negative, infinite and NaN rates give way to the defaults, while 1e-9 is kept: a rate
  // has no lower limit other than being above zero.
  const Case kCases[] = {
      {0, 0, 60.098811862, 60},       {-1, -60, 60.098811862, 60}, {kInf, kInf, 60.098811862, 60},
      {kNaN, kNaN, 60.098811862, 60}, {50, 144, 50, 144},          {1e-9, 0.5, 1e-9, 0.5},
  };
  for (const Case &c : kCases) {
    SnesHostClock clock;
    // Starting the counters at 9 makes the zero sum below prove that the reset clears them.
    clock.simulated = clock.presented = clock.skipped = 9;
    snes_host_clock_reset(&clock, 10.0, c.sim, c.pres);
    SCOPED_TRACE(std::to_string(c.sim) + " / " + std::to_string(c.pres));
    EXPECT_EQ(clock.simulation_hz, c.want_sim);
    EXPECT_EQ(clock.presentation_hz, c.want_pres);
    EXPECT_EQ(clock.next_simulation, 10.0);
    EXPECT_EQ(clock.next_presentation, 10.0);
    EXPECT_EQ(clock.simulated + clock.presented + clock.skipped, 0u);
  }
}

// Simulation deadlines after one frame, with the frame started at the old
// deadline (t = 1) and finished at `now`, at a rate of 50 Hz (20 ms).
TEST(HostClock, LateFramesReBaseOnTheirStartUnlessTheScheduleIsKept) {
  struct Case {
    const char *what;
    double now;
    bool keep;
    double periods;
    double want_from_start;  // simulation_done_from_start (start 1.0)
    double want_plain;       // simulation_done
  };
  // At 50 Hz a period is 0.02 s. Three periods late, the first call counts from the start (1.0 +
  // 0.02 = 1.02) and the plain one from the finish (1.06 + 0.02 = 1.08). Keeping the schedule
  // gives 1.02 for both. Finishing exactly at the new deadline is not late. The late half frame
  // shows that the plain call re-bases by a whole period, 1.5 + 0.02 = 1.52, and not by half of
  // one.
  const Case kCases[] = {
      {"on time", 1.005, false, 1, 1.02, 1.02},
      {"exactly at the new deadline", 1.02, false, 1, 1.02, 1.02},
      {"3 periods late", 1.06, false, 1, 1.02, 1.08},
      {"3 periods late, kept", 1.06, true, 1, 1.02, 1.02},
      {"a two-period frame on time", 1.03, false, 2, 1.04, 1.04},
      {"a half frame, late", 1.5, false, 0.5, 1.01, 1.52},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.what);
    // Two clocks, because each call advances the deadline and the count of the clock it is given.
    SnesHostClock a, b;
    snes_host_clock_reset(&a, 1.0, 50, 60);
    snes_host_clock_reset(&b, 1.0, 50, 60);
    snes_host_clock_simulation_done_from_start(&a, 1.0, c.now, c.keep, c.periods);
    snes_host_clock_simulation_done(&b, c.now, c.keep, c.periods);
    EXPECT_NEAR(a.next_simulation, c.want_from_start, 1e-12);
    EXPECT_NEAR(b.next_simulation, c.want_plain, 1e-12);
    EXPECT_EQ(a.simulated, 1u);
    EXPECT_EQ(b.simulated, 1u);
  }
}

TEST(HostClock, PacedFramesKeepTheLongRunRateExact) {
  SnesHostClock clock;
  snes_host_clock_reset(&clock, 0, 0, 0);
  // Each frame starts at its deadline and takes a third of a period.
  for (int i = 0; i < 6000; i++) {
    const double start = clock.next_simulation;
    EXPECT_TRUE(snes_host_clock_simulation_due(&clock, start));
    // The nearest double below the deadline is not yet due, so the switch happens exactly at the
    // deadline with no tolerance.
    EXPECT_FALSE(snes_host_clock_simulation_due(&clock, std::nextafter(start, -1.0)));
    snes_host_clock_simulation_done_from_start(&clock, start, start + 1 / (3 * 60.098811862), false, 1);
  }
  // Rounding over 6000 added periods must stay below a nanosecond, and the time spent inside each
  // frame must not leak into the deadline.
  EXPECT_NEAR(clock.next_simulation, 6000 / 60.098811862, 1e-9);
}

TEST(HostClock, LatePresentationsCountSkippedPeriods) {
  struct Case {
    double late_periods;
    uint64_t skipped;
    double next;  // in periods after the old deadline
  };
  // At 2.5 periods late, two whole periods are skipped and the next deadline is the third after
  // the old one. Exactly one period late already counts as a skip, since the deadline after a
  // single step would equal the present time. An early picture (-0.5) still moves the deadline by
  // one period.
  const Case kCases[] = {{0, 0, 1}, {0.5, 0, 1}, {1, 1, 2}, {2.5, 2, 3}, {-0.5, 0, 1}, {10.25, 10, 11}};
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.late_periods);
    SnesHostClock clock;
    // 64 Hz: the periods and the times are exact in binary.
    snes_host_clock_reset(&clock, 2.0, 0, 64);
    EXPECT_EQ(snes_host_clock_presentation_due(&clock, 2.0 + c.late_periods / 64), c.late_periods >= 0);
    snes_host_clock_presentation_done(&clock, 2.0 + c.late_periods / 64);
    EXPECT_EQ(clock.skipped, c.skipped);
    EXPECT_EQ(clock.presented, 1u);
    EXPECT_EQ(clock.next_presentation, 2.0 + c.next / 64);
  }
}

TEST(HostClock, AlphaAndTheNextDeadline) {
  SnesHostClock clock;
  snes_host_clock_reset(&clock, 0, 50, 60);
  snes_host_clock_simulation_done_from_start(&clock, 0, 0, false, 1);  // deadline 0.02
  // Alpha is the position within the period that ends at the simulation deadline: 0.01 of 0.02 s
  // gives 0.5. Times outside that period are held to 0 and 1.
  EXPECT_EQ(snes_host_clock_alpha(&clock, 0), 0);
  EXPECT_NEAR(snes_host_clock_alpha(&clock, 0.01), 0.5, 1e-12);
  EXPECT_EQ(snes_host_clock_alpha(&clock, 0.02), 1);
  EXPECT_EQ(snes_host_clock_alpha(&clock, 5), 1);
  EXPECT_EQ(snes_host_clock_alpha(&clock, -5), 0);
  EXPECT_EQ(snes_host_clock_next_deadline(&clock), 0);  // presentation still at 0
  snes_host_clock_presentation_done(&clock, 0);
  EXPECT_NEAR(snes_host_clock_next_deadline(&clock), 0.01666666, 1e-6);
  // This moves the presentation deadline to 2/60, about 0.033 s, so the simulation deadline at
  // 0.02 s becomes the nearer one.
  snes_host_clock_presentation_done(&clock, 0.017);
  EXPECT_EQ(snes_host_clock_next_deadline(&clock), 0.02);
  // Comparisons with NaN are false, so a plain minimum could return it; the other deadline has to
  // win.
  clock.next_simulation = kNaN;
  EXPECT_EQ(snes_host_clock_next_deadline(&clock), clock.next_presentation);
}

TEST(HostClock, FixedPresentationRates) {
  for (double hz : {0.0, 60.0, 90.0, 120.0, 144.0, 165.0, 240.0, 360.0}) EXPECT_TRUE(snes_host_valid_fps(hz)) << hz;
  for (double hz : {30.0, 59.94, 75.0, 361.0, -60.0, kNaN}) EXPECT_FALSE(snes_host_valid_fps(hz)) << hz;
  struct Case {
    double requested, display, want;
  };
  // A request of 0 follows the display: 75 is taken, 500 is cut to 360, and 0.5, NaN or infinity
  // becomes 60. A rate outside the fixed list, such as 59.94, is treated like 0, while a listed
  // one ignores the display, as 360 on a 30 Hz display shows.
  const Case kCases[] = {{144, 60, 144}, {0, 75, 75},    {0, 0.5, 60},  {0, kNaN, 60},
                         {0, kInf, 60},  {0, 500, 360}, {59.94, 100, 100}, {360, 30, 360}};
  for (const Case &c : kCases) EXPECT_EQ(snes_host_presentation_hz(c.requested, c.display), c.want) << c.requested;
}

// Frame starts in milliseconds, and the expected picture decisions.
TEST(FramePacing, FrameSkipDropsAtMostThreePicturesInARowWhileLagging) {
  struct Case {
    const char *what;
    bool on, paced;
    std::vector<double> starts_ms;
    std::string want;  // 'd' draw, 's' skip
  };
  const double p = 1000.0 / 60;
  // A picture is skipped once the lag exceeds 1/120 s, about 8.3 ms. Falling 10 ms further behind
  // on every frame passes that at the second start, and after three skips one picture is drawn
  // before skipping resumes. Two delays of 5 ms add up to 10 ms, so the lag carries over between
  // frames.
  const Case kCases[] = {
      {"on time", true, true, {0, p, 2 * p, 3 * p}, "dddd"},
      {"behind by 10 ms every frame", true, true, {0, p + 10, 2 * p + 20, 3 * p + 30, 4 * p + 40, 5 * p + 50},
       "dsssds"},
      {"behind by 5 ms once (below 1/120 s)", true, true, {0, p + 5, 2 * p + 5}, "ddd"},
      {"lag builds up over two frames", true, true, {0, p + 5, 2 * p + 10, 3 * p + 10}, "ddss"},
      {"off", false, true, {0, p + 50, 2 * p + 100}, "ddd"},
      {"free-running", true, false, {0, p + 50, 2 * p + 100}, "ddd"},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.what);
    // The state remembers earlier frames, so each case needs a new one.
    FrameSkipState s;
    std::string got;
    // Starts are offset by one second: a start of 0 would read as "none yet".
    for (double ms : c.starts_ms) got += FrameSkipNext(&s, c.on, c.paced, 1.0 + ms / 1000) ? 's' : 'd';
    EXPECT_EQ(got, c.want);
  }
}

TEST(FramePacing, LagRecoversAfterTheHostCatchesUp) {
  FrameSkipState s;
  const double p = 1.0 / 60;
  double t = 1.0;
  EXPECT_FALSE(FrameSkipNext(&s, true, true, t));
  t += p + 0.05;  // one long stall: the lag is capped at 1/15 s
  EXPECT_TRUE(FrameSkipNext(&s, true, true, t));
  EXPECT_NEAR(s.lag, 0.05, 1e-12);
  std::string got;
  for (int i = 0; i < 8; i++) {
    t += p - 0.01;  // each frame comes 10 ms early now
    got += FrameSkipNext(&s, true, true, t) ? 's' : 'd';
  }
  // lag 0.04 and 0.03 s: skips 2 and 3 of the run; 0.02 s: the run is full,
  // draw; 0.01 s still lags more than 1/120 s: skip; then no lag is left.
  EXPECT_EQ(got, "ssdsdddd");
}

TEST(FramePacing, TurboDrawsEverySixteenthFrame) {
  std::vector<uint32_t> drawn;
  for (uint32_t counter = 0; counter < 64; counter++)
    if (!TurboSkipsPicture(counter)) drawn.push_back(counter + 1);  // frame numbers
  // The counter runs one behind the frame number: counters 15, 31, 47 and 63 are the ones drawn.
  EXPECT_EQ(drawn, (std::vector<uint32_t>{16, 32, 48, 64}));
}

// A clock that moves only when the wait sleeps.
struct FakeSystem {
  // The operations are lambdas without captures, so whatever they read or record has to be static.
  static double now;
  // Two separate answers, so that a timer can be found by the probe and still fail when asked to
  // sleep.
  static bool timer_ok, sleep_ok;
  static int timer_probes, abs_sleeps;
  static std::vector<unsigned> ms_sleeps;
  static std::vector<std::string> lines;
  // Static values outlive a test, so each test calls this before its first wait.
  static void reset(double t, bool timer, bool sleep) {
    now = t;
    timer_ok = timer;
    sleep_ok = sleep;
    timer_probes = abs_sleeps = 0;
    ms_sleeps.clear();
    lines.clear();
  }
  static DeadlineWaitOps ops() {
    return {[] { return now; },
            [] {
              timer_probes++;
              return timer_ok;
            },
            [](double deadline) {
              abs_sleeps++;
              // A successful sleep wakes 0.1 ms past the deadline; a failed one leaves the time
              // alone, so the fallback still has the whole wait to do.
              if (sleep_ok) now = deadline + 0.0001;
              return sleep_ok;
            },
            [](unsigned ms) {
              ms_sleeps.push_back(ms);
              // A sleep overshoots by 0.2 ms, and a request for 0 ms, a yield, costs 0.3 ms.
              // Without that cost the time would stand still and a yielding wait would never end.
              now += ms ? ms / 1000.0 + 0.0002 : 0.0003;
            },
            [](const char *l) { lines.push_back(l); }};
  }
};
double FakeSystem::now;
bool FakeSystem::timer_ok, FakeSystem::sleep_ok;
int FakeSystem::timer_probes, FakeSystem::abs_sleeps;
std::vector<unsigned> FakeSystem::ms_sleeps;
std::vector<std::string> FakeSystem::lines;

TEST(DeadlineWait, APastDeadlineReturnsAtOnceWithoutProbingTheTimer) {
  FakeSystem::reset(5.0, true, true);
  DeadlineWaitState st;
  WaitUntilWith(FakeSystem::ops(), &st, 4.0);
  // A deadline equal to the present time also counts as past.
  WaitUntilWith(FakeSystem::ops(), &st, 5.0);
  EXPECT_FALSE(st.tried);
  EXPECT_EQ(FakeSystem::timer_probes, 0);
  EXPECT_EQ(FakeSystem::now, 5.0);
}

TEST(DeadlineWait, TheTimerSleepsTheWholeWaitInOneCall) {
  FakeSystem::reset(5.0, true, true);
  DeadlineWaitState st;
  WaitUntilWith(FakeSystem::ops(), &st, 5.016);
  WaitUntilWith(FakeSystem::ops(), &st, 5.033);
  // One probe and one message serve both waits, because the state passed in remembers the result.
  EXPECT_EQ(FakeSystem::timer_probes, 1);
  EXPECT_EQ(FakeSystem::abs_sleeps, 2);
  EXPECT_TRUE(FakeSystem::ms_sleeps.empty());
  EXPECT_GE(FakeSystem::now, 5.033);
  EXPECT_EQ(FakeSystem::lines, std::vector<std::string>{"deadline wait: monotonic clock_nanosleep"});
}

TEST(DeadlineWait, AFailingTimerFallsBackForThisAndEveryLaterWait) {
  FakeSystem::reset(5.0, true, false);
  DeadlineWaitState st;
  WaitUntilWith(FakeSystem::ops(), &st, 5.010);
  EXPECT_GE(FakeSystem::now, 5.010);
  // The 9 ms sleep ends at 5.0092, and three yields of 0.3 ms reach 5.0101, inside this bound.
  EXPECT_LT(FakeSystem::now, 5.0106);
  EXPECT_EQ(FakeSystem::abs_sleeps, 1);
  // 10 ms left: sleep 9, then 0.8 ms are left: yields until the deadline.
  ASSERT_GE(FakeSystem::ms_sleeps.size(), 2u);
  EXPECT_EQ(FakeSystem::ms_sleeps[0], 9u);
  for (size_t i = 1; i < FakeSystem::ms_sleeps.size(); i++) EXPECT_EQ(FakeSystem::ms_sleeps[i], 0u);
  EXPECT_EQ(FakeSystem::lines, (std::vector<std::string>{"deadline wait: monotonic clock_nanosleep",
                                                         "deadline wait: timer failed; using portable fallback"}));
  FakeSystem::ms_sleeps.clear();
  WaitUntilWith(FakeSystem::ops(), &st, FakeSystem::now + 0.004);
  // Still one timer sleep in total: the failure is kept in the state, so the second wait goes
  // straight to the fallback.
  EXPECT_EQ(FakeSystem::abs_sleeps, 1);
  EXPECT_FALSE(FakeSystem::ms_sleeps.empty());
  EXPECT_EQ(FakeSystem::timer_probes, 1);
}

TEST(DeadlineWait, WithoutATimerOnlyTheFallbackRuns) {
  FakeSystem::reset(0.0, false, true);
  DeadlineWaitState st;
  // 1.2 ms is short enough to be spent on yields alone, four of 0.3 ms. The fake timer sleep would
  // succeed here, so its count of 0 shows that a failed probe rules it out.
  WaitUntilWith(FakeSystem::ops(), &st, 0.0012);
  EXPECT_EQ(FakeSystem::abs_sleeps, 0);
  EXPECT_EQ(FakeSystem::ms_sleeps, std::vector<unsigned>(4, 0u));  // 0.3 ms yields
  EXPECT_EQ(FakeSystem::lines, std::vector<std::string>{"deadline wait: portable fallback"});
}

TEST(DeadlineWait, TheRealClockWaitEndsAtTheDeadline) {
  // Clears the wait state shared by the process, so that the check of "tried" below reflects this
  // wait and not an earlier one.
  DeadlineWaitClose();
  const DeadlineWaitOps &ops = DeadlineWaitSystemOps();
  const double deadline = ops.now() + 0.003;
  WaitUntil(deadline);
  // Only the early side is checked, since a busy machine can wake the thread late by any amount.
  EXPECT_GE(ops.now(), deadline);
  EXPECT_TRUE(g_deadline_wait.tried);
  DeadlineWaitClose();
  EXPECT_FALSE(g_deadline_wait.tried);
}

}  // namespace
