#include "runtime/callstack/refresh_charge.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/cpu/cpu_state.h"
#include "snes/machine/snes.h"
#include "snes/machine/snes_switches.h"
#include "runtime/switches/switches.h"

namespace {

// Saves and restores the refresh state, g_cpu and the machine pointer.
class RefreshCharge : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_cpu_ = g_cpu;
    saved_snes_ = g_snes;
    snes_refresh_state_get(&saved_phase_, &saved_charged_);
    g_snes = nullptr;  // approximate mode unless a test builds a machine
  }
  void TearDown() override {
    g_snes = saved_snes_;
    g_cpu = saved_cpu_;
    snes_refresh_state_set(saved_phase_, saved_charged_);
  }
  static uint64_t phase() {
    uint64_t p, c;
    snes_refresh_state_get(&p, &c);
    return p;
  }
  CpuState saved_cpu_;
  Snes *saved_snes_;
  uint64_t saved_phase_, saved_charged_;
};

TEST_F(RefreshCharge, FirstChargeOnlySetsBaseline) {
  snes_refresh_state_set(0, 0);
  g_cpu.master = 50000;
  snes_refresh_charge();
  EXPECT_EQ(g_cpu.master, 50000u);
  EXPECT_EQ(g_refresh_charged_upto, 50000u);
  EXPECT_EQ(phase(), 0u);
  // A clock that went backwards re-bases too.
  g_cpu.master = 20000;
  snes_refresh_charge();
  EXPECT_EQ(g_cpu.master, 20000u);
  EXPECT_EQ(g_refresh_charged_upto, 20000u);
}

TEST_F(RefreshCharge, ApproximateModeChargesPerWholeLine) {
  struct Case {
    uint64_t phase_before, run;
    uint64_t added, phase_after;
  };
  const Case cases[] = {
      {0, 2728, 80, 0},               // two whole lines
      {0, 1363, 0, 1363},             // not a line yet
      {1363, 1, 40, 0},               // completes it
      {100, 3000, 80, 372},           // 3100 = 2 x 1364 + 372
      {0, 5588307, 40 * 4096, 1363},  // just below the jump limit
      {0, 5588308, 0, 0},             // a jump: nothing charged, phase dropped
      {10, 16 * 357368, 0, 0},        // 16 frames
  };
  for (const Case &c : cases) {
    snes_refresh_state_set(c.phase_before, 1000);
    g_cpu.master = 1000 + c.run;
    snes_refresh_charge();
    EXPECT_EQ(g_cpu.master, 1000 + c.run + c.added) << c.run;
    EXPECT_EQ(phase(), c.phase_after) << c.run;
    EXPECT_EQ(g_refresh_charged_upto, g_cpu.master) << c.run;
    EXPECT_EQ(snes_refresh_quiet_until(), g_cpu.master + 1364 - c.phase_after) << "up to the next whole line";
  }
}

// A caller that charges after every instruction and moves the clock itself
// inside the quiet window (as the bridge's run core does) ends each step with
// the phase, clock and charged-up-to clock of a charge at every step, also
// when something else charges or reads the state in between.
TEST_F(RefreshCharge, ApproximateQuietWindowFollowsEveryCharge) {
  const uint64_t deltas[] = {18, 24, 6, 900, 30, 400, 1, 1363, 2, 3000, 48, 1300, 64, 16, 5600000, 12, 1350, 20};
  struct State {
    uint64_t phase, charged, master;
    bool operator==(const State &o) const {
      return phase == o.phase && charged == o.charged && master == o.master;
    }
  };
  const auto state = [] {
    State s{};
    snes_refresh_state_get(&s.phase, &s.charged);
    s.master = g_cpu.master;
    return s;
  };
  std::vector<State> every_step;
  snes_refresh_state_set(700, 5000);
  g_cpu.master = 5000;
  for (uint64_t d : deltas) {
    g_cpu.master += d;
    snes_refresh_charge();
    every_step.push_back(state());
  }
  snes_refresh_state_set(700, 5000);
  g_cpu.master = 5000;
  uint64_t window = 0, left_at = 0;
  for (size_t i = 0; i < std::size(deltas); i++) {
    g_cpu.master += deltas[i];
    const uint64_t upto = g_refresh_charged_upto;
    if (upto == left_at && g_cpu.master < window) {
      g_refresh_charged_upto = g_cpu.master;
    } else {
      snes_refresh_charge();
      window = snes_refresh_quiet_until();
    }
    left_at = g_refresh_charged_upto;
    if (i == 5) snes_refresh_charge();  // an outside charge with nothing to add
    EXPECT_TRUE(state() == every_step[i]) << "step " << i;
  }
}

TEST_F(RefreshCharge, ExemptMovesBaselineWithoutCharging) {
  snes_refresh_state_set(1000, 1000);
  g_cpu.master = 1000 + 10 * 1364;
  snes_refresh_exempt();
  EXPECT_EQ(g_refresh_charged_upto, g_cpu.master);
  snes_refresh_charge();
  EXPECT_EQ(g_cpu.master, 1000u + 10 * 1364);
  EXPECT_EQ(phase(), 1000u);
}

// Beam mode on a fresh machine (beam at line 0, H 0, master clock 0): the
// refresh of each line falls at its start rounded down to 8, plus 538:
// 538, 1898, 3266, 4626, 5994 for lines 0-4.
class RefreshAtBeam : public RefreshCharge {
 protected:
  void SetUp() override {
    RefreshCharge::SetUp();
    if (const char *v = std::getenv("KESTRUNE_REFRESH_AT_BEAM")) saved_switch_ = v;
    setenv("KESTRUNE_REFRESH_AT_BEAM", "1", 1);
    switches_reload();
    ram_ = static_cast<uint8_t *>(std::calloc(1, 0x20000));
    machine_ = snes_init(ram_);
    ASSERT_NE(machine_, nullptr);
    g_snes = machine_;
    ASSERT_TRUE(snes_refresh_at_beam());
  }
  void TearDown() override {
    RefreshCharge::TearDown();
    snes_free(machine_);
    std::free(ram_);
    if (saved_switch_.empty())
      unsetenv("KESTRUNE_REFRESH_AT_BEAM");
    else
      setenv("KESTRUNE_REFRESH_AT_BEAM", saved_switch_.c_str(), 1);
    switches_reload();
  }
  std::string saved_switch_;
  uint8_t *ram_ = nullptr;
  Snes *machine_ = nullptr;
};

TEST_F(RefreshAtBeam, ChargesEachRefreshPointCrossed) {
  snes_refresh_state_set(0, 100);
  struct Step {
    uint64_t master, after;
  };
  const Step steps[] = {
      {1000, 1040},  // crosses 538
      {1897, 1897},  // 1898 not reached
      {1898, 1938},  // lands on it
      {5000, 5080},  // 3266 and 4626; the stalls do not reach 5994
      {5993, 5993},
  };
  for (const Step &s : steps) {
    g_cpu.master = s.master;
    snes_refresh_charge();
    EXPECT_EQ(g_cpu.master, s.after) << s.master;
    EXPECT_EQ(g_refresh_charged_upto, s.after) << s.master;
  }
}

// Callers that charge after every instruction move the charged-up-to clock
// themselves while it stays below the quiet window's end; the next real
// charge must still find the point ahead of it and charge it once.
TEST_F(RefreshAtBeam, QuietWindowEndsAtTheNextPoint) {
  snes_refresh_state_set(0, 100);
  g_cpu.master = 1000;
  snes_refresh_charge();
  ASSERT_EQ(g_cpu.master, 1040u);
  EXPECT_EQ(snes_refresh_quiet_until(), 1898u);
  for (uint64_t t : {1200u, 1500u, 1897u}) {  // what the caller does inside the window
    g_cpu.master = t;
    g_refresh_charged_upto = t;
  }
  EXPECT_EQ(snes_refresh_quiet_until(), 1898u);
  g_cpu.master = 1900;
  snes_refresh_charge();
  EXPECT_EQ(g_cpu.master, 1940u);
  EXPECT_EQ(g_refresh_charged_upto, 1940u);
  EXPECT_EQ(snes_refresh_quiet_until(), 3266u);
  // A jump leaves no window.
  g_cpu.master = 1940 + 16 * 357368;
  snes_refresh_charge();
  EXPECT_EQ(snes_refresh_quiet_until(), 0u);
}

TEST_F(RefreshAtBeam, JumpIsNotCharged) {
  snes_refresh_state_set(0, 1000);
  g_cpu.master = 1000 + 16 * 357368;
  snes_refresh_charge();
  EXPECT_EQ(g_cpu.master, 1000u + 16 * 357368);
  EXPECT_EQ(g_refresh_charged_upto, g_cpu.master);
}

// A new baseline from the state setter must not reuse the cached point.
TEST_F(RefreshAtBeam, StateSetDropsCachedPoint) {
  snes_refresh_state_set(0, 100);
  g_cpu.master = 1000;
  snes_refresh_charge();  // caches 1898 for clock 1040
  ASSERT_EQ(g_cpu.master, 1040u);
  snes_refresh_state_set(0, 1040);
  g_cpu.master = 1040;
  snes_refresh_charge();
  EXPECT_EQ(g_cpu.master, 1040u);
  snes_refresh_state_set(0, 3000);
  g_cpu.master = 3300;  // crosses 3266 only
  snes_refresh_charge();
  EXPECT_EQ(g_cpu.master, 3340u);
}

}  // namespace
