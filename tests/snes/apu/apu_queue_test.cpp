// The CPU-to-SPC port queue: when a queued write becomes visible, ordering
// by stamp, anchoring guest time, the observed minimum, a full queue, the
// port-access probe, and the I/O page around the ports.
#include <gtest/gtest.h>

#include <random>

#include "apu_fixture.h"

namespace aputest {
namespace {

const std::vector<uint8_t> kIdle = {op::BRA, 0xFE};

std::vector<uint8_t> queueValues(const Apu *apu) {
  std::vector<uint8_t> v;
  for (uint32_t i = apu->queueRead; i != apu->queueWrite; i++) v.push_back(apu->portQueue[i % kApuPortQueueSize].value);
  return v;
}

TEST(ApuQueue, AWriteStampedInThePastArrivesAtTheNextStepAndNotInsideARunInstruction) {
  ApuBox box;
  // MOV A,$F4 ; MOV $F5,A ; BRA back
  box.boot(0x0200, {op::MOV_A_DP, 0xF4, op::MOV_DP_A, 0xF5, op::BRA, 0xFA});
  box.cycles(1);  // MOV A,$F4 ran whole at cycle 0 and read 0
  ASSERT_EQ(box.apu->cpuCyclesLeft, 2);
  ASSERT_TRUE(apu_enqueuePortWriteAt(box.apu, 0, 0x42, 0));
  EXPECT_EQ(box.apu->portQueue[0].stamp, 1u) << "a past stamp is moved up to the SPC cycle";
  EXPECT_EQ(box.apu->inPorts[0], 0);
  box.cycles(1);
  EXPECT_EQ(box.apu->inPorts[0], 0x42);
  EXPECT_EQ(box.apu->spc->a, 0) << "the instruction that already ran keeps what it read";
  box.cycles(6);  // MOV $F5,A writes the old value
  EXPECT_EQ(box.apu->outPorts[1], 0);
  box.cycles(20);
  EXPECT_EQ(box.apu->outPorts[1], 0x42);
}

struct Insert {
  uint8_t port, value;
  uint64_t stamp;
};
struct OrderCase {
  std::vector<Insert> inserts;
  std::vector<uint8_t> order;  // values from head to tail
};

TEST(ApuQueue, StampedInsertionKeepsStampOrderAndArrivalOrderForEqualStamps) {
  const OrderCase cases[] = {
      {{{0, 1, 100}, {0, 2, 100}}, {1, 2}},
      {{{0, 1, 200}, {0, 2, 150}}, {2, 1}},
      {{{0, 1, 100}, {1, 2, 300}, {2, 3, 200}, {3, 4, 200}, {0, 5, 50}}, {5, 1, 3, 4, 2}},
      {{{1, 1, 70}, {1, 2, 60}, {1, 3, 70}, {1, 4, 60}}, {2, 4, 1, 3}},
  };
  for (const OrderCase &c : cases) {
    ApuBox box;
    box.boot(0x0200, kIdle);
    for (const Insert &w : c.inserts) ASSERT_TRUE(apu_enqueuePortWriteAt(box.apu, w.port, w.value, w.stamp));
    EXPECT_EQ(queueValues(box.apu), c.order);
    uint64_t newest = 0;
    for (const Insert &w : c.inserts) newest = std::max(newest, w.stamp);
    EXPECT_EQ(box.apu->lastStamp, newest);
    // Applied in that order: each port ends with the value of its last entry.
    uint8_t expect[4] = {};
    for (uint8_t v : c.order)
      for (const Insert &w : c.inserts)
        if (w.value == v) expect[w.port] = v;
    apu_runCycles(box.apu, uint32_t(newest + 1));
    EXPECT_EQ(apu_portQueueDepth(box.apu), 0u);
    for (int p = 0; p < 4; p++) EXPECT_EQ(box.apu->inPorts[p], expect[p]) << p;
  }
}

TEST(ApuQueue, EqualStampsReachThePortInQueueOrder) {
  ApuBox box;
  box.boot(0x0200, kIdle);
  ASSERT_TRUE(apu_enqueuePortWriteAt(box.apu, 2, 0x10, 40));
  ASSERT_TRUE(apu_enqueuePortWriteAt(box.apu, 2, 0x20, 40));
  box.cycles(40);
  EXPECT_EQ(box.apu->inPorts[2], 0);
  box.cycles(1);
  EXPECT_EQ(box.apu->inPorts[2], 0x20);
}

TEST(ApuQueue, AfterACpuReadTheNextWriteIsStampedAtLeastEightCyclesLater) {
  ApuBox box;
  box.boot(0x0200, kIdle);
  ASSERT_TRUE(apu_schedulePortWrite(box.apu, 0, 1, 5000));  // anchors guest 5000 at SPC cycle 0
  box.cycles(1000);
  apu_notePortObserved(box.apu);
  EXPECT_EQ(box.apu->observedMin, 1008u);
  ASSERT_TRUE(apu_schedulePortWrite(box.apu, 1, 2, 6000));  // maps to SPC cycle 1000
  EXPECT_EQ(box.apu->portQueue[1].stamp, 1008u);
  ASSERT_TRUE(apu_schedulePortWrite(box.apu, 1, 3, 6020));  // maps to 1020, past the minimum
  EXPECT_EQ(box.apu->portQueue[2].stamp, 1020u);
  apu_notePortObserved(box.apu);
  EXPECT_EQ(box.apu->observedMin, 1008u) << "a second note at the same cycle changes nothing";
}

struct AnchorCase {
  uint64_t behind;  // how far the mapped stamp lies behind the SPC cycle
  const char *access_cycles;
  bool reanchors;
};

TEST(ApuQueue, AStampFarBehindTheSpcMovesTheAnchor) {
  const AnchorCase cases[] = {
      {0, nullptr, false}, {64, nullptr, false}, {65, nullptr, true},
      {0, "0", false},     {1, "0", true},       {500, nullptr, true},
  };
  for (const AnchorCase &c : cases) {
    ScopedApuEnv env{{"KESTRUNE_SPC_ACCESS_CYCLES", c.access_cycles}};
    ApuBox box;
    box.boot(0x0200, kIdle);
    ASSERT_TRUE(apu_schedulePortWrite(box.apu, 0, 1, 1000));
    box.cycles(300);
    const uint64_t g = 1000 + 300 - c.behind;
    ASSERT_TRUE(apu_schedulePortWrite(box.apu, 0, 2, g));
    EXPECT_EQ(box.apu->portQueue[1].stamp, 300u) << "behind " << c.behind;
    EXPECT_EQ(box.apu->anchorGuest, c.reanchors ? g : 1000u) << "behind " << c.behind;
    EXPECT_EQ(box.apu->anchorSpc, c.reanchors ? 300u : 0u) << "behind " << c.behind;
  }
}

TEST(ApuQueue, AGuestTimeEarlierThanTheLastReanchors) {
  ApuBox box;
  box.boot(0x0200, kIdle);
  ASSERT_TRUE(apu_schedulePortWrite(box.apu, 0, 1, 5000));
  ASSERT_TRUE(apu_schedulePortWrite(box.apu, 0, 2, 5400));
  EXPECT_EQ(box.apu->portQueue[1].stamp, 400u);
  box.cycles(100);
  ASSERT_TRUE(apu_schedulePortWrite(box.apu, 0, 3, 4000));  // time went back
  EXPECT_EQ(box.apu->anchorGuest, 4000u);
  EXPECT_EQ(box.apu->anchorSpc, 100u);
  EXPECT_EQ(box.apu->portQueue[2].stamp, 400u) << "never below the last stamp";
}

// Random guest times (mostly forward, sometimes back), CPU reads and runs:
// stamps never decrease, never lie before the SPC cycle of their scheduling
// and respect the observed minimum.
TEST(ApuQueue, ScheduledStampsNeverDecrease) {
  std::mt19937 rng(12345);
  ApuBox box;
  box.boot(0x0200, kIdle);
  uint64_t g = 100000, last = 0;
  for (int i = 0; i < 20000; i++) {
    switch (rng() % 4) {
      case 0: apu_runCycles(box.apu, rng() % 300); break;
      case 1: apu_notePortObserved(box.apu); break;
      default: {
        const int step = int(rng() % 400) - 60;
        g = uint64_t(int64_t(g) + step);
        const uint64_t spc = box.apu->spcCycle, min = box.apu->observedMin;
        if (!apu_schedulePortWrite(box.apu, uint8_t(rng()), uint8_t(rng()), g)) {
          apu_runCycles(box.apu, 64);
          break;
        }
        const uint64_t stamp = box.apu->portQueue[(box.apu->queueWrite - 1) % kApuPortQueueSize].stamp;
        ASSERT_GE(stamp, last) << i;
        ASSERT_GE(stamp, spc) << i;
        ASSERT_GE(stamp, min) << i;
        last = stamp;
      }
    }
  }
}

TEST(ApuQueue, AFullQueueRefusesAndChangesNothing) {
  for (bool stamped : {false, true}) {
    ApuBox box;
    box.boot(0x0200, kIdle);
    for (uint32_t i = 0; i < kApuPortQueueSize; i++) {
      const bool ok = stamped ? apu_enqueuePortWriteAt(box.apu, 0, uint8_t(i), 10 + i)
                              : apu_schedulePortWrite(box.apu, 0, uint8_t(i), 10 + i);
      ASSERT_TRUE(ok) << i;
    }
    ASSERT_EQ(apu_portQueueDepth(box.apu), kApuPortQueueSize);
    std::vector<uint8_t> before(sizeof(Apu));
    std::memcpy(before.data(), box.apu, sizeof(Apu));
    EXPECT_FALSE(apu_schedulePortWrite(box.apu, 1, 0xEE, 5000));
    EXPECT_FALSE(apu_enqueuePortWriteAt(box.apu, 1, 0xEE, 5));
    EXPECT_EQ(std::memcmp(before.data(), box.apu, sizeof(Apu)), 0);
    // Once the head is due there is room again.
    box.cycles(11);
    EXPECT_LT(apu_portQueueDepth(box.apu), kApuPortQueueSize);
    EXPECT_TRUE(apu_enqueuePortWriteAt(box.apu, 1, 0xEE, 5));
  }
}

TEST(ApuQueue, ClearingKeepsTheCycleCounterAndTheProbe) {
  ApuBox box;
  box.boot(0x0200, kIdle);
  ASSERT_TRUE(apu_schedulePortWrite(box.apu, 0, 1, 700));
  box.cycles(3);
  ASSERT_TRUE(apu_schedulePortWrite(box.apu, 0, 1, 900));
  apu_notePortObserved(box.apu);
  box.apu->probeTarget = 77;
  apu_clearPortQueue(box.apu);
  EXPECT_EQ(apu_portQueueDepth(box.apu), 0u);
  EXPECT_EQ(box.apu->queueRead, 0u);
  EXPECT_EQ(box.apu->anchorValid, 0);
  EXPECT_EQ(box.apu->anchorGuest, 0u);
  EXPECT_EQ(box.apu->lastStamp, 0u);
  EXPECT_EQ(box.apu->lastGuest, 0u);
  EXPECT_EQ(box.apu->observedMin, 0u);
  EXPECT_EQ(box.apu->spcCycle, 3u);
  EXPECT_EQ(box.apu->probeTarget, 77u);
}

TEST(ApuRun, CatchingUpWithoutAnAnchorRunsNothing) {
  ApuBox box;
  box.boot(0x0200, kIdle);
  EXPECT_TRUE(apu_runToGuestCycle(box.apu, 123456, 100000));
  EXPECT_EQ(box.apu->spcCycle, 0u);
}

TEST(ApuRun, CatchingUpFollowsTheAnchorAndReachesTheNewestWrite) {
  ApuBox box;
  box.boot(0x0200, kIdle);
  ASSERT_TRUE(apu_schedulePortWrite(box.apu, 0, 1, 1000));
  EXPECT_TRUE(apu_runToGuestCycle(box.apu, 1500, 100000));
  EXPECT_EQ(box.apu->spcCycle, 500u);
  EXPECT_TRUE(apu_runToGuestCycle(box.apu, 900, 100000)) << "before the anchor: nothing to do";
  EXPECT_EQ(box.apu->spcCycle, 500u);
  // A write held back by the observed minimum pulls the target past the guest time.
  apu_notePortObserved(box.apu);
  ASSERT_TRUE(apu_schedulePortWrite(box.apu, 0, 2, 1500));
  EXPECT_TRUE(apu_runToGuestCycle(box.apu, 1500, 100000));
  EXPECT_EQ(box.apu->spcCycle, 508u);
  EXPECT_EQ(box.apu->inPorts[0], 2);
  // Out of budget: false, with the probe disarmed.
  EXPECT_FALSE(apu_runToGuestCycle(box.apu, 9000, 100));
  EXPECT_EQ(box.apu->spcCycle, 608u);
  EXPECT_EQ(box.apu->probeArmed, 0);
  EXPECT_FALSE(apu_runThroughCycle(box.apu, 5000, 50));
  EXPECT_EQ(box.apu->spcCycle, 658u);
  EXPECT_EQ(box.apu->probeArmed, 0);
}

TEST(ApuRun, DrainingTheQueueRunsUpToItsLastStamp) {
  ApuBox box;
  box.boot(0x0200, kIdle);
  ASSERT_TRUE(apu_enqueuePortWriteAt(box.apu, 0, 1, 30));
  ASSERT_TRUE(apu_enqueuePortWriteAt(box.apu, 3, 9, 250));
  EXPECT_FALSE(apu_runUntilPortQueueEmpty(box.apu, 100));
  EXPECT_EQ(apu_portQueueDepth(box.apu), 1u);
  EXPECT_TRUE(apu_runUntilPortQueueEmpty(box.apu, 100000));
  EXPECT_EQ(box.apu->inPorts[3], 9);
  EXPECT_EQ(box.apu->spcCycle, 251u);
}

// NOP ; MOV A,$F4 (starts at cycle 2, reads at 4) ; MOV $F5,A ; BRA $
const std::vector<uint8_t> kReadPort = {op::NOP, op::MOV_A_DP, 0xF4, op::MOV_DP_A, 0xF5, op::BRA, 0xFE};

TEST(ApuProbe, AnInstructionWhosePortReadLiesBeyondTheTargetIsHeldBack) {
  ApuBox box;
  box.boot(0x0200, kReadPort);
  EXPECT_TRUE(apu_runThroughCycle(box.apu, 3, 1000));
  EXPECT_EQ(box.apu->spcCycle, 2u);
  EXPECT_EQ(box.apu->spc->pc, 0x0201) << "MOV A,$F4 has not started";
  EXPECT_EQ(box.apu->probeArmed, 0);
  EXPECT_EQ(box.apu->probeStopped, 0);
  EXPECT_TRUE(apu_runThroughCycle(box.apu, 4, 1000));
  EXPECT_EQ(box.apu->spcCycle, 5u);
  EXPECT_EQ(box.apu->spc->pc, 0x0203);
}

// Swept over the targets around it, an instruction after a NOP (starting at
// cycle 2) is held exactly while its port access lies beyond the target. The
// latest place a port access can take is the last cycle of a taken branch:
// DBNZ writes its byte back, and writes occupy an instruction's last cycles.
TEST(ApuProbe, AnInstructionIsHeldExactlyWhileItsPortAccessLiesBeyondTheTarget) {
  struct Case {
    const char *name;
    std::vector<uint8_t> code;
    uint64_t access;  // SPC cycle of the port access
  };
  constexpr uint8_t kDbnzDp = 0x6E;
  const Case cases[] = {
      {"MOV A,$F4 reads at its third cycle", {op::NOP, op::MOV_A_DP, 0xF4, op::BRA, 0xFE}, 2 + 2},
      {"MOV $F5,A writes at its last cycle", {op::NOP, op::MOV_DP_A, 0xF5, op::BRA, 0xFE}, 2 + 3},
      {"DBNZ $F5 taken writes at its seventh", {op::NOP, kDbnzDp, 0xF5, 0x00, op::BRA, 0xFE}, 2 + 6},
  };
  for (const Case &c : cases) {
    for (uint64_t t = 2; t <= c.access + 3; t++) {
      ApuBox box;
      box.boot(0x0200, c.code);
      ASSERT_TRUE(apu_runThroughCycle(box.apu, t, 1000));
      const bool held = box.apu->spc->pc == 0x0201;
      EXPECT_EQ(held, c.access > t) << c.name << ", target " << t;
    }
  }
}

TEST(ApuProbe, ARunWithoutTheProbeIsNeverHeld) {
  ApuBox box;
  box.boot(0x0200, kReadPort);
  apu_runCycles(box.apu, 3);
  EXPECT_EQ(box.apu->spcCycle, 3u);
  EXPECT_EQ(box.apu->spc->pc, 0x0203);
}

// A write stamped d cycles after the start of MOV A,$F4 is seen by its read
// (access cycle 2) when d <= 2, with access-cycle timing; without it only a
// write due when the instruction starts is seen.
TEST(ApuProbe, APortReadSeesWritesDueByItsAccessCycle) {
  struct Case {
    const char *access_cycles;
    uint64_t d;
    uint8_t seen;
  };
  const Case cases[] = {{nullptr, 0, 0x42}, {nullptr, 1, 0x42}, {nullptr, 2, 0x42}, {nullptr, 3, 0},
                        {"0", 0, 0x42},     {"0", 1, 0},        {"0", 2, 0}};
  for (const Case &c : cases) {
    ScopedApuEnv env{{"KESTRUNE_SPC_ACCESS_CYCLES", c.access_cycles}};
    for (bool batched : {false, true}) {
      ApuBox box;
      box.boot(0x0200, kReadPort);
      ASSERT_TRUE(apu_enqueuePortWriteAt(box.apu, 0, 0x42, 2 + c.d));
      if (batched)
        apu_runCycles(box.apu, 20);
      else
        box.cycles(20);
      EXPECT_EQ(box.apu->outPorts[1], c.seen) << "d=" << c.d << (c.access_cycles ? " off" : " on");
      EXPECT_EQ(box.apu->inPorts[0], 0x42);
    }
  }
}

TEST(ApuPorts, ControlClearsInputPortsWhileAQueuedWriteStillArrives) {
  struct Case {
    uint8_t control;
    uint8_t ports[4];
  };
  const Case cases[] = {{0x10, {0, 0, 0x33, 0x44}}, {0x20, {0x11, 0x22, 0, 0}}, {0x30, {0, 0, 0, 0}}};
  for (const Case &c : cases) {
    ApuBox box;
    box.boot(0x0200, kIdle);
    const uint8_t initial[4] = {0x11, 0x22, 0x33, 0x44};
    for (uint8_t p = 0; p < 4; p++) apu_writePortNow(box.apu, p, initial[p]);
    ASSERT_TRUE(apu_enqueuePortWriteAt(box.apu, 0, 0x77, 50));
    box.write(0xF1, c.control);
    for (int p = 0; p < 4; p++) EXPECT_EQ(box.apu->inPorts[p], c.ports[p]) << int(c.control) << " port " << p;
    EXPECT_EQ(apu_portQueueDepth(box.apu), 1u);
    box.cycles(51);
    EXPECT_EQ(box.apu->inPorts[0], 0x77);
  }
}

TEST(ApuPorts, ControlAndTargetRegistersReadZeroAndEveryWriteReachesAram) {
  ApuBox box;
  box.boot(0x0200, kIdle);
  for (uint16_t a : {0xF0, 0xF1, 0xFA, 0xFB, 0xFC}) {
    box.write(a, 0x05);
    EXPECT_EQ(box.read(a), 0) << std::hex << a;
    EXPECT_EQ(box.apu->ram[a], 0x05) << std::hex << a;
  }
  box.write(0xF2, 0x4C);
  EXPECT_EQ(box.read(0xF2), 0x4C);
  box.write(0xF8, 0x12);
  box.write(0xF9, 0x34);
  EXPECT_EQ(box.read(0xF8), 0x12);
  EXPECT_EQ(box.read(0xF9), 0x34);
  box.write(0xF6, 0x99);
  EXPECT_EQ(box.apu->outPorts[2], 0x99);
  EXPECT_EQ(box.read(0xF6), 0) << "the SPC700 reads the CPU's value there";
}

TEST(ApuPorts, BytesWrittenUnderTheBootRomShowOnceItIsUnmapped) {
  ApuBox box;
  box.write(0xF1, 0x80);  // boot ROM mapped
  box.write(0xFFC0, 0x12);
  box.write(0xFFFF, 0x34);
  EXPECT_EQ(box.read(0xFFC0), 0xCD) << "the boot ROM opens with MOV X,#$EF";
  EXPECT_EQ(box.read(0xFFFF), 0xFF) << "high byte of the reset vector $FFC0";
  box.write(0xF1, 0x00);
  EXPECT_EQ(box.read(0xFFC0), 0x12);
  EXPECT_EQ(box.read(0xFFFF), 0x34);
  EXPECT_EQ(box.read(0xFFBF), 0x00);
}

}  // namespace
}  // namespace aputest
