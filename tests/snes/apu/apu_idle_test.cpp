// The batched run passes over an SPC700 spinning in an idle loop (a port or
// timer poll with a branch back, a branch or DBNZ Y to itself) as time alone.
// It must come out exactly as the loop run instruction by instruction: the
// same record, timers, ports, S-DSP, queue and port-read count, wherever
// timer ticks, queued writes, batch ends and the port probe's target fall,
// and also where the S-DSP's echo writes land on the loop itself.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "apu_fixture.h"
#include "host/services/trace/audio_trace.h"
#include "snes/apu/apu_internal.h"
#include "snes/dsp/dsp.h"
#include "snes/dsp/dsp_internal.h"

namespace aputest {
namespace {

struct IdleProgram {
  const char *name;
  std::vector<uint8_t> code;  // at $0200; empty: the boot ROM from reset
  std::function<void(Apu *)> setup;
};

// Echo writes on (FLG), the buffer at page `esa` with EDL `edl`; `latch`,
// when given, is the page the per-clock model still holds.
std::function<void(Apu *)> echo_on(uint8_t esa, uint8_t edl, int latch = -1) {
  return [=](Apu *apu) {
    dsp_write(apu->dsp, 0x6D, esa);
    dsp_write(apu->dsp, 0x7D, edl);
    dsp_write(apu->dsp, 0x6C, 0x00);
    if (latch >= 0) apu->dsp->clk.esaLatch = uint8_t(latch);
  };
}

// Each loop leaves when its port changes, answers on an output port and
// goes back to it, so the runs keep entering and leaving it.
const std::vector<IdleProgram> &programs() {
  static const std::vector<IdleProgram> list = {
      {"bra_self", {0x2F, 0xFE}, nullptr},
      {"cmp_dp_imm_bne", {0x78, 0x5A, 0xF4, 0xD0, 0xFB, 0xAB, 0xF5, 0x2F, 0xF7}, nullptr},
      {"mov_a_dp_beq", {0xE4, 0xF5, 0xF0, 0xFC, 0xC4, 0xF6, 0x2F, 0xF8}, nullptr},
      {"cmp_x_dp_bne", {0xCD, 0x33, 0x3E, 0xF6, 0xD0, 0xFC, 0xBC, 0xC4, 0xF7, 0x2F, 0xF7}, nullptr},
      {"mov_y_dp_bpl", {0xEB, 0xF7, 0x10, 0xFC, 0xDD, 0xC4, 0xF4, 0x2F, 0xF7}, nullptr},
      {"cmp_a_dp_bcs", {0x64, 0xF4, 0xB0, 0xFC, 0xBC, 0xC4, 0xF5, 0x2F, 0xF7}, nullptr},
      {"cmp_y_dp_bcc", {0x8D, 0x40, 0x7E, 0xF5, 0x90, 0xFC, 0xFC, 0xCB, 0xF6, 0x2F, 0xF7}, nullptr},
      {"mov_x_dp_bmi", {0xF8, 0xF6, 0x30, 0xFC, 0x7D, 0xC4, 0xF7, 0x2F, 0xF7}, nullptr},
      // Enters at the back branch with A and Z not the poll's: no pass has
      // run yet, and the first one leaves (port 0 starts at 0).
      {"entered_at_branch",
       {0xE8, 0x77, 0x2F, 0x0E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // MOV A,#$77; BRA $0212
        0xE4, 0xF4, 0xD0, 0xFC, 0xC4, 0xF5, 0x2F, 0xE8},             // $0210: the poll
       nullptr},
      // DBNZ Y to itself counts Y down to 0: from 7, and from 0 (256 passes).
      {"dbnz_y_self", {0x8D, 0x07, 0xFE, 0xFE, 0xBC, 0xC4, 0xF4, 0x2F, 0xF7}, nullptr},
      {"dbnz_y_from_0", {0xFE, 0xFE, 0x2F, 0xFC}, nullptr},
      // Timer counter polls, the usual sound driver's wait for its tick: each
      // read clears the counter; the loop leaves when it has risen.
      {"timer0_poll", {0x8F, 0x10, 0xFA, 0x8F, 0x01, 0xF1, 0xEB, 0xFD, 0xF0, 0xFC, 0xCB, 0xF5, 0x2F, 0xF8}, nullptr},
      {"timer2_poll", {0x8F, 0x03, 0xFC, 0x8F, 0x04, 0xF1, 0xE4, 0xFF, 0xF0, 0xFC, 0xAB, 0x04, 0x2F, 0xF8}, nullptr},
      {"timer1_poll", {0x8F, 0x02, 0xFB, 0x8F, 0x02, 0xF1, 0xF8, 0xFE, 0xF0, 0xFC, 0xD8, 0xF6, 0x2F, 0xF8}, nullptr},
      {"timer_off_poll", {0x8F, 0x00, 0xF1, 0xEB, 0xFD, 0xF0, 0xFC, 0x2F, 0xFA}, nullptr},
      // Polls the 65816 side's handshake, then takes whatever it is sent.
      {"boot_rom", {}, nullptr},
      // Echo writes on, their 4-byte buffer over the loop: the first sample
      // frame overwrites the branch.
      {"echo_over_loop", {0x2F, 0xFE}, echo_on(0x02, 0)},
      // A 2 KiB buffer from $FF00 wraps round onto the loop at $0200.
      {"echo_wraps_over_loop", {0x78, 0xCC, 0xF4, 0xD0, 0xFB, 0x2F, 0xF9}, echo_on(0xFF, 1)},
      // A 2 KiB buffer from $0100: its writes reach the loop after 64 samples.
      {"echo_reaches_loop", {0x2F, 0xFE}, echo_on(0x01, 1)},
      // ESA moved away, but the per-clock model's latch of it still holds
      // the loop's page for the first sample.
      {"echo_latch_over_loop", {0x2F, 0xFE}, echo_on(0x80, 0, 0x02)},
      // Echo writes on elsewhere: the loop itself is left alone.
      {"echo_elsewhere", {0x78, 0xCC, 0xF4, 0xD0, 0xFB, 0x2F, 0xF9}, echo_on(0x80, 1)},
  };
  return list;
}

enum class Drive { kSingle, kOneBatch, kChunks, kProbed };

struct Outcome {
  std::vector<uint8_t> state;
  std::vector<uint8_t> trail;  // the processor, timers and ports at each chunk's end
  uint64_t spcCycle;
  uint32_t queueRead;
  uint64_t portReads, portReadsRecorded;
};

uint64_t reads_total(bool recorded) {
  AudioTraceStats s;
  audio_trace_get_stats(&s);
  return recorded ? s.spc_port_reads_recorded : s.spc_port_reads;
}

// `bus_only`: the record without ARAM of its own, which never takes the
// idle passes, for the probed runs' reference.
Outcome drive(const IdleProgram &prog, Drive how, uint32_t n, uint32_t seed, bool bus_only = false) {
  ApuBox box;
  if (!prog.code.empty()) box.boot(0x0200, prog.code);
  if (prog.setup) prog.setup(box.apu);
  if (bus_only) box.apu->spc->ram = nullptr;
  // Writes that leave every loop above and send it back: a port's new value
  // is one of a few the loops wait on or for.
  static const uint8_t kValues[] = {0x00, 0x5A, 0x80, 0xCC, 0x33, 0x40};
  std::mt19937 rng(seed);
  uint64_t at = 0;
  for (int i = 0; i < 120; i++) {
    at += rng() % 3 == 0 ? rng() % 40 : rng() % (n / 40 + 1);
    EXPECT_TRUE(apu_enqueuePortWriteAt(box.apu, uint8_t(rng() % 4), kValues[rng() % 6], at));
  }
  // Every port's next read records, whatever the previous run left.
  for (int p = 0; p < 4; p++) audio_trace_on_cpu_port_apply(p, 0);
  const uint64_t reads0 = reads_total(false), recorded0 = reads_total(true);
  std::mt19937 chunks(seed * 7 + 1);
  // A run that comes out right at its end can have been wrong on the way and
  // fallen back into step: the single cycles and the chunks leave a trail.
  std::vector<uint8_t> trail;
  auto mark = [&] {
    Apu *apu = box.apu;
    apu_syncTimers(apu);
    const auto *rec = reinterpret_cast<const uint8_t *>(apu->spc);
    trail.insert(trail.end(), rec + offsetof(Spc, a), rec + sizeof(Spc));
    const auto *io = reinterpret_cast<const uint8_t *>(&apu->romReadable);
    trail.insert(trail.end(), io, io + kApuIoBlockSize);
    trail.insert(trail.end(), apu->ram, apu->ram + 16);
  };
  switch (how) {
    case Drive::kOneBatch: apu_runCycles(box.apu, n); break;
    case Drive::kSingle:
    case Drive::kChunks:
      for (uint32_t left = n; left > 0;) {
        const uint32_t c = std::min<uint32_t>(left, 1 + chunks() % (chunks() % 4 ? 60 : 3000));
        if (how == Drive::kSingle)
          box.cycles(c);
        else
          apu_runCycles(box.apu, c);
        mark();
        left -= c;
      }
      break;
    case Drive::kProbed:
      // Catch-ups towards port accesses of the other side, as the machine
      // makes them: the probe holds back an instruction whose port access
      // would lie beyond the target.
      for (uint64_t t = 0; t < n;) {
        t += 1 + chunks() % 700;
        EXPECT_TRUE(apu_runThroughCycle(box.apu, t, 1u << 20));
        mark();
      }
      break;
  }
  return {saveState(box.apu), trail, box.apu->spcCycle, box.apu->queueRead, reads_total(false) - reads0,
          reads_total(true) - recorded0};
}

void expectSame(const Outcome &a, const Outcome &b, const std::string &what) {
  EXPECT_EQ(a.spcCycle, b.spcCycle) << what;
  EXPECT_EQ(a.queueRead, b.queueRead) << what;
  EXPECT_EQ(a.portReads, b.portReads) << what;
  EXPECT_EQ(a.portReadsRecorded, b.portReadsRecorded) << what;
  EXPECT_TRUE(a.trail == b.trail || b.trail.empty()) << what << ": the runs parted on the way";
  expectSameState(a.state, b.state, what);
}

struct IdleCase {
  const char *access_cycles;
  const char *read_bias;
  bool per_clock_dsp;
};

class ApuIdle : public ApuDspModelTest<IdleCase> {};

TEST_P(ApuIdle, IdlePassesEqualTheLoopRunInstructionByInstruction) {
  const IdleCase c = GetParam();
  ScopedApuEnv env{{"KESTRUNE_SPC_ACCESS_CYCLES", c.access_cycles}, {"KESTRUNE_SPC_READ_BIAS", c.read_bias}};
  dsp_switches()->perClock = c.per_clock_dsp ? 1 : 0;
  for (const IdleProgram &prog : programs()) {
    for (uint32_t n : {700u, 20000u}) {
      for (uint32_t seed : {1u, 2u}) {
        const std::string what = std::string(prog.name) + " n=" + std::to_string(n) + " seed=" + std::to_string(seed);
        const Outcome single = drive(prog, Drive::kSingle, n, seed);
        EXPECT_EQ(single.spcCycle, n) << what;
        expectSame(single, drive(prog, Drive::kOneBatch, n, seed), what + " one batch");
        expectSame(single, drive(prog, Drive::kChunks, n, seed), what + " chunks");
        expectSame(drive(prog, Drive::kProbed, n, seed, true), drive(prog, Drive::kProbed, n, seed),
                   what + " probed");
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Apu, ApuIdle,
                         ::testing::Values(IdleCase{nullptr, nullptr, true}, IdleCase{nullptr, "5", true},
                                           IdleCase{"0", nullptr, true}, IdleCase{nullptr, nullptr, false},
                                           IdleCase{nullptr, "-3", false}));

}  // namespace
}  // namespace aputest
