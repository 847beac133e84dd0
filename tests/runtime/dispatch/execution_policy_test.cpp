/*
 * Checks how the execution mode is chosen from two environment switches and a build default, and
 * what each mode permits. Most tests go through resolve(), which sets the switches, reloads them
 * and captures what is printed while the mode is worked out, so the number and the messages can be
 * compared. The resolved mode, the registered optimizations and the fallback count are shared
 * state that lasts from call to call. For that reason clear() has to run before each fresh
 * resolution: the fixture calls it around every test, and the loops over several modes call it for
 * every row.
 */
#include "runtime/dispatch/execution_policy.h"
#include "runtime/switches/switches.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

class ExecutionPolicy : public testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  // Removes the switches and then forgets the resolved mode. Without the reset, the next resolve()
  // would give the previous answer again.
  static void clear() {
    unsetenv("KESTRUNE_EXECUTION_MODE");
    unsetenv("KESTRUNE_FORCE_FLOOR");
    kestrune_execution_reset_for_testing();
  }
  // Resolves with the given switches; returns the mode and the messages.
  static int resolve(const char *mode, const char *floor, int build_default, std::string *messages) {
    // A null argument leaves the variable unset, so the build default can decide.
    if (mode) setenv("KESTRUNE_EXECUTION_MODE", mode, 1);
    if (floor) setenv("KESTRUNE_FORCE_FLOOR", floor, 1);
    // The new environment values have to be read in before the mode is asked for.
    switches_reload();
    testing::internal::CaptureStderr();
    const int m = kestrune_execution_mode(build_default);
    *messages = testing::internal::GetCapturedStderr();
    return m;
  }
};

TEST_F(ExecutionPolicy, SwitchesResolveTheMode) {
  struct Case {
    const char *mode;
    const char *floor;
    int build_default;
    int expect;
    bool warns;
  };
  // A floor switch of "1" wins over the mode, so "force" gives 0, while "0" leaves "on" at 1. The
  // unknown name "fast" draws a warning and falls back to the build default, 2.
  const Case cases[] = {
      {nullptr, nullptr, 4, 4, false}, {"Verify", nullptr, 0, 3, false}, {"lle", nullptr, 1, 0, false},
      {"HLE", nullptr, 0, 1, false},   {"fast", nullptr, 2, 2, true},    {"force", "1", 2, 0, false},
      {"on", "0", 0, 1, false},        {"", nullptr, 3, 3, false},
  };
  for (const Case &c : cases) {
    clear();
    std::string msg;
    EXPECT_EQ(resolve(c.mode, c.floor, c.build_default, &msg), c.expect) << (c.mode ? c.mode : "(unset)");
    EXPECT_EQ(msg.find("[execution_mode] ignoring KESTRUNE_EXECUTION_MODE") != std::string::npos, c.warns) << msg;
    EXPECT_NE(msg.find("[execution_mode] policy="), std::string::npos);
  }
}

TEST_F(ExecutionPolicy, TheFirstResolutionSticks) {
  std::string msg;
  EXPECT_EQ(resolve("verify", nullptr, 0, &msg), 3);
  EXPECT_NE(msg.find("policy=verify (default off, from KESTRUNE_EXECUTION_MODE)"), std::string::npos) << msg;
  EXPECT_NE(msg.find("optimized=allowed publishes=floor registered=0"), std::string::npos) << msg;
  EXPECT_NE(msg.find("no optimized replacements are registered"), std::string::npos) << msg;
  setenv("KESTRUNE_EXECUTION_MODE", "off", 1);
  // Neither the changed variable, which would mean 0, nor the different build default of 1 moves
  // the answer from 3.
  EXPECT_EQ(kestrune_execution_mode(1), 3);
}

// The policy table: each name resolves to its mode, the mode's name comes
// back, and the three queries answer what the mode means; the resolution's
// own policy line must agree with the queries.
TEST_F(ExecutionPolicy, EveryModeMeansWhatItsNameSays) {
  struct Row {
    const char *name;
    int mode;
    const char *canonical;
    bool optimized, publishes_floor, fallback_fails;
  };
  // LLE and hle are second names for off and on, and letter case does not matter, so the name that
  // comes back can differ from the one given.
  const Row kTable[] = {
      {"off", 0, "off", false, true, false},     {"on", 1, "on", true, false, false},
      {"force", 2, "force", true, false, true},  {"verify", 3, "verify", true, true, false},
      {"auto", 4, "auto", true, false, false},   {"LLE", 0, "off", false, true, false},
      {"hle", 1, "on", true, false, false},      {"FoRcE", 2, "force", true, false, true},
  };
  for (const Row &r : kTable) {
    SCOPED_TRACE(r.name);
    clear();
    std::string msg;
    // A build default unlike every row, so that a name that failed to match shows.
    const int mode = resolve(r.name, nullptr, 4 - (r.mode == 4 ? 1 : 0), &msg);
    EXPECT_EQ(mode, r.mode);
    EXPECT_STREQ(kestrune_execution_mode_name(mode), r.canonical);
    EXPECT_EQ(kestrune_execution_optimized_allowed(mode), r.optimized);
    EXPECT_EQ(kestrune_execution_publishes_floor(mode), r.publishes_floor);
    EXPECT_EQ(kestrune_execution_fallback_is_failure(mode), r.fallback_fails);
    // The text after the name makes the match cover the whole name, not just the beginning of a
    // longer one.
    const std::string line = std::string("policy=") + r.canonical + " (default ";
    EXPECT_NE(msg.find(line), std::string::npos) << msg;
    EXPECT_NE(msg.find(r.optimized ? "optimized=allowed" : "optimized=blocked"), std::string::npos) << msg;
    EXPECT_NE(msg.find(r.publishes_floor ? "publishes=floor" : "publishes=optimized"), std::string::npos) << msg;
  }
  // Numbers outside the table are named "off" and are neither force nor a
  // floor-publishing mode.
  for (int m : {-1, 5, 7, 255}) {
    EXPECT_STREQ(kestrune_execution_mode_name(m), "off") << m;
    EXPECT_FALSE(kestrune_execution_fallback_is_failure(m)) << m;
    EXPECT_FALSE(kestrune_execution_publishes_floor(m)) << m;
  }
}

TEST_F(ExecutionPolicy, RegistrationsPast32AreCountedButNotListed) {
  // Static storage keeps the name pointers valid after the test body returns.
  static char names[40][16];
  testing::internal::CaptureStderr();
  // Null and empty names are ignored: the total below is 33, not 35.
  kestrune_execution_register_optimization(nullptr);
  kestrune_execution_register_optimization("");
  for (int i = 0; i < 33; i++) {
    std::snprintf(names[i], sizeof names[i], "opt%d", i);
    kestrune_execution_register_optimization(names[i]);
  }
  const std::string reg = testing::internal::GetCapturedStderr();
  EXPECT_EQ(kestrune_execution_optimization_count(), 33u);
  // The 33rd name is still announced when it registers. Only the list printed at resolution stops,
  // at index 31, while its total still says 33.
  EXPECT_NE(reg.find("[execution_mode] registered optimization: opt32\n"), std::string::npos);
  std::string msg;
  resolve("on", nullptr, 0, &msg);
  EXPECT_NE(msg.find("[execution_mode]   optimization[31]=opt31\n"), std::string::npos) << msg;
  EXPECT_EQ(msg.find("opt32"), std::string::npos) << msg;
  EXPECT_NE(msg.find("registered=33"), std::string::npos) << msg;
}

TEST_F(ExecutionPolicy, FallbacksPrintAtFirstThenEvery256) {
  // Messages are expected for the first eight fallbacks and then at multiples of 256; 512 rounds
  // cover two of those. The returned total grows by one each time, printed or not.
  for (uint32_t n = 1; n <= 512; n++) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(kestrune_execution_note_fallback(n == 1 ? nullptr : "floor"), n);
    const std::string msg = testing::internal::GetCapturedStderr();
    const bool printed = !msg.empty();
    EXPECT_EQ(printed, n <= 8 || n == 256 || n == 512) << n;
    if (n == 1) EXPECT_EQ(msg, "[execution_mode] FALLBACK to floor: (unnamed) (total 1)\n");
  }
  EXPECT_EQ(kestrune_execution_fallback_count(), 512u);
}

}  // namespace
