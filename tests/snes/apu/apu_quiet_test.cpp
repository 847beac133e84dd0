// The cycle before which the SPC700 cannot write its CPU ports: a CPU-port
// read before it may leave the unit where it is, so the bound must never lie
// past the port's next change, wherever the unit was stopped when asked, and
// asking must leave the unit's run as it was.
#include <gtest/gtest.h>

#include <random>

#include "apu_fixture.h"
#include "snes/dsp/dsp.h"

namespace aputest {
namespace {

struct QuietProgram {
  const char *name;
  std::vector<uint8_t> code;  // at $0200
  bool echo_over_code;        // echo writes on, the buffer over the program
  bool bound_expected;        // some stop finds a bound well ahead
};

// Each program waits and then answers on an output port, again and again.
const std::vector<QuietProgram> &programs() {
  static const std::vector<QuietProgram> list = {
      // MOV $FA,#n; MOV $F1,#1; loop: MOV A,$FD; BEQ loop; INC X; MOV $F4,X; BRA loop
      {"timer0_target2", {0x8F, 0x02, 0xFA, 0x8F, 0x01, 0xF1, 0xE4, 0xFD, 0xF0, 0xFC, 0x3D, 0xD8, 0xF4, 0x2F, 0xF7},
       false, true},
      {"timer0_target0", {0x8F, 0x00, 0xFA, 0x8F, 0x01, 0xF1, 0xE4, 0xFD, 0xF0, 0xFC, 0x3D, 0xD8, 0xF4, 0x2F, 0xF7},
       false, true},
      // Timer 1 polled with MOV Y,dp and BEQ, the answer on port 1.
      {"timer1_y", {0x8F, 0x03, 0xFB, 0x8F, 0x02, 0xF1, 0xEB, 0xFE, 0xF0, 0xFC, 0x3D, 0xD8, 0xF5, 0x2F, 0xF7},
       false, true},
      // Timer 2 (the fast one), the answer on port 3.
      {"timer2_a", {0x8F, 0x40, 0xFC, 0x8F, 0x04, 0xF1, 0xE4, 0xFF, 0xF0, 0xFC, 0x3D, 0xD8, 0xF7, 0x2F, 0xF7},
       false, true},
      // The same loop, its code under the echo buffer: no bound.
      {"timer0_echo_over", {0x8F, 0x02, 0xFA, 0x8F, 0x01, 0xF1, 0xE4, 0xFD, 0xF0, 0xFC, 0x3D, 0xD8, 0xF4, 0x2F, 0xF7},
       true, false},
      // A CPU port poll: what it waits for is the CPU's, so no bound.
      {"port_poll", {0xE4, 0xF4, 0xF0, 0xFC, 0xC4, 0xF5, 0x2F, 0xF8}, false, false},
      // Writes a port now and then with no loop the bound knows.
      {"busy_writer", {0x3D, 0xD8, 0xF4, 0x00, 0x00, 0x2F, 0xF9}, false, false},
  };
  return list;
}

void PrintTo(const QuietProgram &p, std::ostream *os) { *os << p.name; }

class ApuQuiet : public ::testing::TestWithParam<QuietProgram> {};

void boot(ApuBox &box, const QuietProgram &p) {
  box.boot(0x0200, p.code);
  if (p.echo_over_code) {
    dsp_write(box.apu->dsp, 0x6D, 0x02);  // ESA: the program's page
    dsp_write(box.apu->dsp, 0x7D, 0x01);  // EDL 1: 2 KiB
    dsp_write(box.apu->dsp, 0x6C, 0x00);  // FLG: echo writes on
  }
}

uint32_t ports(const Apu *apu) {
  return uint32_t(apu->outPorts[0]) | uint32_t(apu->outPorts[1]) << 8 | uint32_t(apu->outPorts[2]) << 16 |
         uint32_t(apu->outPorts[3]) << 24;
}

// Runs the program in stretches (one cycle, or the batched run in random
// lengths), asking for the bound at every stop, and checks each bound
// against the cycle at which the ports next changed.
void check_bounds(const QuietProgram &p, bool batched) {
  ApuBox box;
  ASSERT_NE(box.apu, nullptr);
  boot(box, p);
  Apu *apu = box.apu;
  constexpr uint64_t kCycles = 200000;  // five answers at timer 0's slowest
  struct Ask {
    uint64_t at, before;
    uint32_t ports;
  };
  std::vector<Ask> asks;
  std::vector<std::pair<uint64_t, uint32_t>> changes;  // cycle after which the ports changed, the new value
  std::mt19937 rng(7);
  uint32_t last = ports(apu);
  while (apu->spcCycle < kCycles) {
    if (batched)
      apu_runCycles(apu, 1 + rng() % 23);
    else
      apu_cycle(apu);
    const uint32_t now = ports(apu);
    if (now != last) changes.push_back({apu->spcCycle, now});
    last = now;
    asks.push_back({apu->spcCycle, apu_outPortsQuietBefore(apu), now});
  }
  if (p.bound_expected) {
    ASSERT_GT(changes.size(), 4u) << p.name << ": the program should keep answering";
  }
  size_t next = 0, useful = 0;
  for (const Ask &a : asks) {
    while (next < changes.size() && changes[next].first <= a.at) next++;
    if (a.before == 0) continue;
    // The ports as asked hold up to the bound: a change noticed at the stop
    // ending cycle c happened within that stretch, so before c.
    if (next < changes.size()) {
      EXPECT_GE(changes[next].first, a.before) << p.name << ": asked at cycle " << a.at << ", bound " << a.before
                                               << ", ports changed by cycle " << changes[next].first;
    }
    if (a.before > a.at + 100) useful++;
  }
  if (p.bound_expected)
    EXPECT_GT(useful, asks.size() / 8) << p.name << ": the bound should be known at many stops in the wait";
  else
    EXPECT_EQ(useful, 0u) << p.name << ": no bound is known here";
}

TEST_P(ApuQuiet, BoundNeverPassesThePortsNextChange) {
  check_bounds(GetParam(), false);
  check_bounds(GetParam(), true);
}

// Asking syncs a timer lazily: the run must come out as one never asked.
TEST_P(ApuQuiet, AskingLeavesTheRunAsItWas) {
  const QuietProgram &p = GetParam();
  ApuBox asked, plain;
  ASSERT_NE(asked.apu, nullptr);
  ASSERT_NE(plain.apu, nullptr);
  boot(asked, p);
  boot(plain, p);
  std::mt19937 rng(11);
  for (int i = 0; i < 3000; i++) {
    const uint32_t n = 1 + rng() % 29;
    apu_runCycles(asked.apu, n);
    apu_runCycles(plain.apu, n);
    (void)apu_outPortsQuietBefore(asked.apu);
  }
  std::vector<uint8_t> a = saveState(asked.apu), b = saveState(plain.apu);
  expectSameState(a, b, p.name);
}

INSTANTIATE_TEST_SUITE_P(Apu, ApuQuiet, ::testing::ValuesIn(programs()),
                         [](const ::testing::TestParamInfo<QuietProgram> &info) { return info.param.name; });

TEST(ApuQuietBound, NoneWhileWorkIsNoted) {
  ApuBox box;
  ASSERT_NE(box.apu, nullptr);
  box.boot(0x0200, {0x2F, 0xFE});  // BRA $: nothing is ever written
  apu_runCycles(box.apu, 40);
  EXPECT_EQ(apu_outPortsQuietBefore(box.apu), UINT64_MAX) << "a branch to itself never writes a port";
  apu_deferBegin(box.apu);
  apu_runCycles(box.apu, 40);
  apu_deferEnd(box.apu);
  EXPECT_EQ(apu_outPortsQuietBefore(box.apu), 0u) << "the unit is not where its noted work leaves it";
}

}  // namespace
}  // namespace aputest
