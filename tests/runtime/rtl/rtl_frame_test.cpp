#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/services/state/host_state.h"
#include "modruntime/mod_plugins_c.h"
#include "runtime/regio/regio.h"
#include "runtime/rtl/rtl.h"
#include "runtime/rtl/watchdog.h"
#include "snes/joypad/joypad.h"

namespace {

std::vector<std::string> g_log;
bool g_pre_frame_result = true;
uint32_t g_seen_input;

bool log_pre_frame(uint32_t *input) {
  g_log.push_back("pre_frame");
  return g_pre_frame_result;
}
uint32_t log_filter(uint32_t input) {
  g_log.push_back("filter");
  g_seen_input = input;
  return input;
}
void log_run_frame() { g_log.push_back("run_frame"); }
void log_frame_tick() { g_log.push_back("mod_tick"); }
void log_post_frame() { g_log.push_back("post_frame"); }
void log_framedump(uint32_t, const uint8_t *) { g_log.push_back("framedump"); }

class RtlFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log.clear();
    g_pre_frame_result = true;
    snes_mod_hooks_clear_for_tests();
    snes_mod_register_input_filter(log_filter);
    snes_mod_register_frame_callback(log_frame_tick);
    g_framedump_callback = log_framedump;
    info_ = GameInfo{};
    info_.title = "test";
    info_.pre_frame = log_pre_frame;
    info_.run_frame = log_run_frame;
    info_.post_frame = log_post_frame;
    RtlRegisterGame(&info_);
    RtlSetSpeculativeFrame(false);
  }
  void TearDown() override {
    snes_mod_hooks_clear_for_tests();
    g_framedump_callback = nullptr;
    RtlRegisterGame(nullptr);
  }
  GameInfo info_;
};

TEST_F(RtlFrame, StepsRunInOrder) {
  uint32_t before = snes_frame_counter;
  RtlRunFrame(0);
  EXPECT_EQ(g_log, (std::vector<std::string>{"pre_frame", "filter", "run_frame", "framedump", "mod_tick",
                                              "post_frame"}));
  EXPECT_EQ(snes_frame_counter, before + 1);
}

TEST_F(RtlFrame, SpeculativeFrameSkipsTheModTick) {
  RtlSetSpeculativeFrame(true);
  RtlRunFrame(0);
  RtlSetSpeculativeFrame(false);
  EXPECT_EQ(g_log, (std::vector<std::string>{"pre_frame", "filter", "run_frame", "framedump", "post_frame"}));
}

TEST_F(RtlFrame, CancellingPreFrameLeavesEverythingUntouched) {
  joypad_set_pad(0, 0x123);
  uint32_t counter = snes_frame_counter;
  g_pre_frame_result = false;
  RtlRunFrame(0xFFF);
  EXPECT_EQ(g_log, (std::vector<std::string>{"pre_frame"}));
  EXPECT_EQ(snes_frame_counter, counter);
  EXPECT_EQ(joypad_get_pad(0), 0x123);
}

TEST_F(RtlFrame, OppositeDirectionsAreClearedBeforeTheFilters) {
  // Pad 2 holds Up, Down and Left; pad 1 holds Left, Right and A.
  constexpr uint32_t kUp = 1 << 4, kDown = 1 << 5, kLeft = 1 << 6, kRight = 1 << 7, kA = 1 << 8;
  RtlRunFrame(((kUp | kDown | kLeft) << 12) | kLeft | kRight | kA);
  EXPECT_EQ(g_seen_input, (kLeft << 12) | kA);
  EXPECT_EQ(joypad_get_pad(1), kLeft);
  EXPECT_EQ(joypad_get_pad(0), kA);
}

// The watchdog, with an injected clock that jumps a second per reading.
uint64_t g_fake_ms;
uint64_t fake_clock() { return g_fake_ms += 1000; }
int g_checks;

void runaway_frame() {
  // A guest that never finishes: it keeps checking until the watchdog stops it.
  g_checks = 0;
  while (!WatchdogTripped() && g_checks < 10000000) {
    WatchdogCheck();
    g_checks++;
  }
}

TEST(RtlWatchdog, TripsAfterItsLimitAndTheNextFrameStartsClean) {
  GameInfo info{};
  info.run_frame = runaway_frame;
  RtlRegisterGame(&info);
  WatchdogSetClockForTesting(fake_clock);
  WatchdogSetLimitForTesting(2.5);
  if (snes_frame_counter == 0) RtlRunFrame(0);  // the first frame is never watched
  uint32_t counter = snes_frame_counter;
  testing::internal::CaptureStderr();
  RtlRunFrame(0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(WatchdogTripped());
  // One clock reading per 10,000 checks; each reads one second later, so the
  // third reading (3 s > 2.5 s) trips.
  EXPECT_EQ(g_checks, 3 * int(kWatchdogCheckInterval));
  EXPECT_NE(err.find("=== WATCHDOG: Frame"), std::string::npos);
  EXPECT_EQ(snes_frame_counter, counter + 1);  // the frame's upkeep still ran
  EXPECT_EQ(g_apu_lock_depth, 0);              // and no lock is left held

  info.run_frame = nullptr;
  RtlRunFrame(0);
  EXPECT_FALSE(WatchdogTripped());
  WatchdogSetClockForTesting(nullptr);
  WatchdogSetLimitForTesting(0);
  RtlRegisterGame(nullptr);
}

TEST(RtlMultitap, SwitchIsReadOnceAndUnderstoodValuesApply) {
  // Re-executing the binary gives each child a process that never read the switch.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char *value;
    int port1, port2;
    const char *message;
  };
  const Case cases[] = {
      {"8", 1, 1, "kestrune: multitap port1=1 port2=1"},
      {"port2", 0, 1, "kestrune: multitap port1=0 port2=1"},
      {"off", 0, 0, "kestrune: multitap port1=0 port2=0"},
      {"3", -1, -1, "SNES_MULTITAP=3 not understood"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    // Each case runs in a child process: the switch is read once per process.
    auto child = [&c] {
      setenv("SNES_MULTITAP", c.value, 1);
      joypad_set_multitap(0, true);
      joypad_set_multitap(1, false);
      RtlRunFrame(0);
      int p1 = joypad_get_multitap(0);
      int p2 = joypad_get_multitap(1);
      bool ok = c.port1 < 0 ? (p1 == 1 && p2 == 0) : (p1 == c.port1 && p2 == c.port2);
      std::exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), c.message);
  }
}

}  // namespace
