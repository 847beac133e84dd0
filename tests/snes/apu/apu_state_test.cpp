// The APU's saved state (its block of the machine stream) and the rollback
// copy of the port queue and scheduler.
#include <gtest/gtest.h>

#include <random>

#include "apu_fixture.h"

namespace aputest {
namespace {

// ARAM + I/O block, credits, the S-DSP's five transfers, the SPC700's two.
constexpr size_t kDspStreamSize = 33664 + 8 + 4 + 8 + 588;
constexpr size_t kStreamSize = 65576 + 3 + 1 + kDspStreamSize + 15 + 7;

// Leaves a unit stopped after n cycles with its port queue in use. The stamps run from 0 to 2n -
// 1, up to 15,553 for n = 7777, so writes can still be waiting when the run stops. All 100 are
// queued before a cycle has run, so the ring must hold them at once.
void busyFor(ApuBox &box, uint32_t n, uint32_t seed) {
  box.boot(0x0200, busyProgram());
  std::mt19937 rng(seed);
  for (int i = 0; i < 100; i++)
    ASSERT_TRUE(apu_enqueuePortWriteAt(box.apu, uint8_t(rng() % 4), uint8_t(rng()), rng() % (2 * n)));
  box.cycles(n);
}

TEST(ApuState, SaveLoadRoundTripsByteForByteAndResumesIdentically) {
  // 7,777 cycles stop inside an instruction, with credits outstanding.
  ApuBox a;
  busyFor(a, 7777, 5);
  const std::vector<uint8_t> saved = saveState(a.apu);
  EXPECT_EQ(saved.size(), kStreamSize);

  ApuBox b;
  busyFor(b, 1234, 9);  // a different state to overwrite
  std::vector<uint8_t> copy = saved;
  ASSERT_TRUE(loadState(b.apu, copy));
  EXPECT_EQ(saveState(b.apu), saved);

  // With the queue and scheduler carried across too, both run on in step.
  ApuPortSchedSnapshot snap;
  // The snapshot also brings spcCycle: b goes from its own 1234 to a's 7777, and both should stand
  // at 12,777 after the run. Without this step the two could go on with different queued writes.
  apu_port_sched_save(a.apu, &snap);
  apu_port_sched_restore(b.apu, &snap);
  a.cycles(5000);
  b.cycles(5000);
  EXPECT_EQ(saveState(a.apu), saveState(b.apu));
  EXPECT_EQ(a.apu->spcCycle, b.apu->spcCycle);
}

TEST(ApuState, TheUnitBlockFollowsTheStreamLayout) {
  ApuBox box;
  Apu *apu = box.apu;
  apu->ram[0] = 0x11;
  apu->ram[0xFFFF] = 0x22;
  apu->romReadable = 1;
  apu->dspAdr = 0x6C;
  apu->cycles = 0x12345678;
  const uint8_t in[4] = {1, 2, 3, 4}, out[4] = {5, 6, 7, 8};
  std::memcpy(apu->inPorts, in, 4);
  std::memcpy(apu->outPorts, out, 4);
  apu->ramRegs[0] = 0xA8;
  apu->ramRegs[1] = 0xA9;
  for (int t = 0; t < 3; t++) apu->timer[t] = ApuTimer{uint8_t(0x10 + t), uint8_t(0x20 + t), uint8_t(0x30 + t),
                                                       uint8_t(0x0A + t), uint8_t(t & 1)};
  apu->cpuCyclesLeft = 9;
  apu->timerCredit[0] = 1;
  apu->timerCredit[1] = 2;
  apu->timerCredit[2] = 3;
  apu->dspClockCredit = 4;
  apu->spc->a = 0xE1;
  apu->spc->pc = 0x1234;
  apu->spc->accessCycle = 5;

  const std::vector<uint8_t> s = saveState(apu);
  ASSERT_EQ(s.size(), kStreamSize);
  EXPECT_EQ(s[0], 0x11);
  EXPECT_EQ(s[65535], 0x22);
  // The 40 bytes behind the 64 KiB of ARAM, in parts of 8 + 6 + 4 + 15 + 7. Wider values are
  // stored low byte first, so cycles 0x12345678 reads 78 56 34 12.
  const std::vector<uint8_t> io(s.begin() + 65536, s.begin() + 65576);
  const std::vector<uint8_t> expected_io = {
      1,    0x6C, 0,    0,    0x78, 0x56, 0x34, 0x12,  // IPL mapped, DSP address, reserved, phase
      1,    2,    3,    4,    0xA8, 0xA9,              // input ports, $F8, $F9
      5,    6,    7,    8,                             // output ports
      0x10, 0x20, 0x30, 0x0A, 0,                       // timer 0
      0x11, 0x21, 0x31, 0x0B, 1,                       // timer 1
      0x12, 0x22, 0x32, 0x0C, 0,                       // timer 2
      9,    0,    0,    0,    0,    0,    0,           // opcode cycles left, reserved
  };
  EXPECT_EQ(io, expected_io);
  EXPECT_EQ(s[65576], 1);
  EXPECT_EQ(s[65577], 2);
  EXPECT_EQ(s[65578], 3);
  EXPECT_EQ(s[65579], 4);
  // The SPC700's two transfers close the block.
  const size_t spc = kStreamSize - 22;
  // The first transfer takes 15 bytes, with A at 0 and PC at 4, low byte first. The second takes
  // 7, and accessCycle in its last byte also ends the whole stream.
  EXPECT_EQ(s[spc + 0], 0xE1);
  EXPECT_EQ(s[spc + 4], 0x34);
  EXPECT_EQ(s[spc + 5], 0x12);
  EXPECT_EQ(s[spc + 15 + 6], 5);
}

TEST(ApuState, ReservedBytesOfALoadedBlockAreNotKept) {
  ApuBox box;
  std::vector<uint8_t> s = saveState(box.apu);
  // Offset 2 follows the DSP address, and 39 is the last byte of the reserved tail. The load
  // accepts the stray values, and the next save writes zeros.
  s[65536 + 2] = 0xEE;
  s[65536 + 39] = 0xEE;
  ASSERT_TRUE(loadState(box.apu, s));
  const std::vector<uint8_t> again = saveState(box.apu);
  EXPECT_EQ(again[65536 + 2], 0);
  EXPECT_EQ(again[65536 + 39], 0);
}

TEST(ApuState, ATruncatedStreamFailsWithoutTouchingTheUnit) {
  ApuBox box;
  box.apu->ram[0x100] = 0x5A;
  std::vector<uint8_t> s = saveState(box.apu);
  // The cut at 60,000 bytes falls inside ARAM, far past this changed byte. A loader that copied
  // into the unit as it read would have put 0x00 over the 0x5A before it ran out of data.
  s[0x100] = 0x00;
  s.resize(60000);
  EXPECT_FALSE(loadState(box.apu, s));
  EXPECT_EQ(box.apu->ram[0x100], 0x5A);
}

TEST(ApuPortSched, SnapshotCarriesTheQueueAndScheduler) {
  ApuBox a;
  a.boot(0x0200, {op::BRA, 0xFE});
  // The first write sets the anchor: guest time 9000 stands for SPC cycle 0. Later ones are
  // stamped by their distance from it, so 9150 becomes 150. The write stamped 0 is taken during
  // the 20 cycles, which leaves the read index at 1 and two writes waiting.
  ASSERT_TRUE(apu_schedulePortWrite(a.apu, 0, 0x10, 9000));
  a.cycles(20);
  ASSERT_TRUE(apu_schedulePortWrite(a.apu, 1, 0x20, 9100));
  ASSERT_TRUE(apu_schedulePortWrite(a.apu, 2, 0x30, 9150));
  apu_notePortObserved(a.apu);

  // Whatever the live entries' padding holds, the saved reserved bytes are zero.
  for (ApuPortWrite &w : a.apu->portQueue)
    std::memset(reinterpret_cast<uint8_t *>(&w) + 10, 0xCC, sizeof w - 10);
  ApuPortSchedSnapshot snap;
  // With 0xAA here and 0xCC in the live padding, zeros in the reserved bytes must have been
  // written by the save itself.
  std::memset(&snap, 0xAA, sizeof snap);
  apu_port_sched_save(a.apu, &snap);
  EXPECT_EQ(snap.readIndex, 1u);
  EXPECT_EQ(snap.writeIndex, 3u);
  EXPECT_EQ(snap.spcCycle, 20u);
  EXPECT_EQ(snap.anchorGuest, 9000u);
  EXPECT_EQ(snap.anchorSpc, 0u);
  EXPECT_EQ(snap.lastGuest, 9150u);
  EXPECT_EQ(snap.lastStamp, 150u);
  EXPECT_EQ(snap.anchorValid, 1);
  EXPECT_EQ(snap.entries[2].stamp, 150u);
  EXPECT_EQ(snap.entries[2].port, 2);
  EXPECT_EQ(snap.entries[2].value, 0x30);
  for (uint8_t r : snap.entries[2].reserved) EXPECT_EQ(r, 0);

  ApuBox b;
  // Marker values that tell what the restore clears from what it leaves alone: observedMin goes to
  // 0, the probe fields keep theirs.
  b.apu->observedMin = 999;
  b.apu->probeTarget = 4321;
  b.apu->probeArmed = 1;
  apu_port_sched_restore(b.apu, &snap);
  EXPECT_EQ(apu_portQueueDepth(b.apu), 2u);
  EXPECT_EQ(b.apu->spcCycle, 20u);
  EXPECT_EQ(b.apu->lastStamp, 150u);
  EXPECT_EQ(b.apu->anchorValid, 1);
  EXPECT_EQ(b.apu->observedMin, 0u);
  EXPECT_EQ(b.apu->probeTarget, 4321u) << "probe fields stay";
  EXPECT_EQ(b.apu->probeArmed, 1);
  for (uint32_t i = 1; i < 3; i++) {
    EXPECT_EQ(b.apu->portQueue[i].stamp, a.apu->portQueue[i].stamp);
    EXPECT_EQ(b.apu->portQueue[i].value, a.apu->portQueue[i].value);
  }

  apu_port_sched_save(nullptr, &snap);
  apu_port_sched_save(a.apu, nullptr);
  apu_port_sched_restore(nullptr, &snap);
  apu_port_sched_restore(b.apu, nullptr);
  EXPECT_EQ(apu_portQueueDepth(b.apu), 2u);
}

TEST(ApuPortSched, ABlockClaimingMoreThanTheRingIsTakenAsEmpty) {
  ApuBox box;
  ApuPortSchedSnapshot snap{};
  snap.readIndex = 5;
  // One write more than the ring can hold, so no real queue gives these indices. The run and the
  // enqueue at the end show that the queue is usable again and does not just report itself empty.
  snap.writeIndex = 5 + kApuPortQueueSize + 1;
  snap.entries[0].port = 7;
  apu_port_sched_restore(box.apu, &snap);
  EXPECT_EQ(apu_portQueueDepth(box.apu), 0u);
  EXPECT_EQ(box.apu->portQueue[0].port, 3) << "ports stay within 0..3";
  box.cycles(10);
  EXPECT_TRUE(apu_enqueuePortWriteAt(box.apu, 0, 1, 0));
}

}  // namespace
}  // namespace aputest
