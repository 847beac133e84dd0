// Running the unit: the single SPC cycle, the batched run (one step per
// instruction, split at sample boundaries and queued stamps, timers advanced
// arithmetically), the bounded runs towards a target with the port-access
// probe, and the timers themselves.
#include <algorithm>

#include "host/services/trace/audio_trace.h"
#include "snes/apu/apu_internal.h"
#include "snes/dsp/dsp.h"

uint64_t g_apu_timer0_total_ticks;

namespace {

// Whether the next instruction must wait: it would touch a CPU port after
// the cycle the current run may reach. Asked only near that cycle.
bool probe_holds_near(Apu *apu, int op);

inline bool probe_holds(Apu *apu) {
  if (!apu->probeArmed || apu->spcCycle + 16 <= apu->probeTarget) [[likely]] return false;
  // The probe finds nothing for a stopped processor or an instruction that
  // touches only its own bytes and the stack (the usual case, settled here).
  const Spc *spc = apu->spc;
  if (spc->stopped) return false;
  uint8_t op;
  if (!spc_directRead(spc, spc->pc, &op)) return probe_holds_near(apu, -1);
  if (kSpcOperandOnly[op]) return false;
  return probe_holds_near(apu, op);
}

// `op` is the next opcode when it could be read straight, else -1.
[[gnu::noinline]] bool probe_holds_near(Apu *apu, int op) {
  // The probe places a port access at the instruction's last cycle at the
  // latest (a taken branch adds two): when even that lies within reach, its
  // dry run could not hold the instruction.
  if (op >= 0) {
    const int64_t last = int64_t(apu->spcCycle) + int64_t(spc700::cyclesPerOpcode[op]) + 1;
    if (last + apu_probeBias() <= int64_t(apu->probeTarget)) return false;
  }
  const int32_t k = spc_probePortCycle(apu->spc);
  if (k < 0) return false;
  return int64_t(apu->spcCycle) + k + apu_probeBias() > int64_t(apu->probeTarget);
}

// The per-sample S-DSP's frame at a sample boundary, with the ENDX trace.
void sample_frame(Apu *apu, bool log) {
  if (!log) {
    dsp_cycle(apu->dsp);
    return;
  }
  const uint8_t before = dsp_read(apu->dsp, 0x7C);
  dsp_cycle(apu->dsp);
  const uint8_t newly = uint8_t(dsp_read(apu->dsp, 0x7C) & ~before);
  if (newly) apu_traceEndx(apu, newly);
}

// n SPC cycles pass for everything but the processor and the per-sample
// S-DSP's frames (the caller's): the per-clock S-DSP's clocks (those it
// already ran ahead on its credit aside), the timers' debt and the counts.
[[gnu::always_inline]] inline void cycles_pass(Apu *apu, uint32_t n, bool per_clock) {
  if (per_clock) {
    const uint32_t c = std::min<uint32_t>(n, apu->dspClockCredit);
    apu->dspClockCredit = uint8_t(apu->dspClockCredit - c);
    // Through the batch even for an instruction's few clocks: one jump to
    // the first of them, then straight on, where calling each clock's
    // function in turn would be 32 targets of one indirect call, which the
    // host's branch prediction keeps missing.
    dsp_clocks(apu->dsp, n - c);
  }
  apu_timersOwe(apu, n);
  apu->cycles += n;
  apu->spcCycle += n;
}

// Whether [at, at + n) meets the n_region bytes from `start`, both taken
// round the 64 KiB of ARAM.
bool ram_ranges_meet(uint16_t start, uint32_t n_region, uint16_t at, uint32_t n) {
  return n_region >= 0x10000 || uint16_t(at - start) < n_region || uint16_t(start - at) < n;
}

// Whether the S-DSP's echo writes could reach the n bytes from `at` while
// nothing writes its registers. The per-clock model writes none when the
// latch the writes test and the FLG bit it is next taken from both say so;
// else any byte its buffer may cover, from the start it holds or the one ESA
// holds for it, over the longest of its lengths (a word pair past the
// pointer). The per-sample model is taken at its switch alone.
bool echo_may_reach(const Dsp *dsp, bool per_clock, uint16_t at, uint32_t n) {
  if (dsp->outputFilter) return true;
  if (per_clock) {
    const DspClockState &c = dsp->clk;
    if (!c.echoEnabled && (c.regs[0x6C] & 0x20)) return false;
    const uint32_t len = std::max({uint32_t(c.echoLength), uint32_t(c.regs[0x7D] & 15) * 2048, uint32_t(c.echoOffset)}) + 4;
    return ram_ranges_meet(c.echoPointer, 4, at, n) || ram_ranges_meet(uint16_t(c.esaLatch << 8), len, at, n) ||
           ram_ranges_meet(uint16_t(c.regs[0x6D] << 8), len, at, n);
  }
  return dsp->echoWrites != 0;
}

// A timer poll's wait as its next read would find it: false unless the
// counter is 0 and a pass reading 0 keeps the loop going; *rise is then the
// cycles until the counter rises, 0 when the timer is off and never does.
bool timer_wait(Apu *apu, const SpcIdleLoop &loop, uint64_t *rise) {
  const int t = loop.dp - 0xFD;
  if (le_load32(apu->timerCredit) & 0xFFFFFFu) return false;
  apu_timerSync(apu, t);  // what the read would do first; later syncs give the same
  const ApuTimer &tm = apu->timer[t];
  if (tm.counter != 0 || !spc_idlePollHolds(apu->spc, loop, 0)) return false;
  *rise = 0;
  if (tm.enabled) {
    // The prescaler ticks at the step that finds its count-down at 0, then
    // every period; the counter rises at the tick that meets the target.
    const uint64_t ticks = uint64_t((tm.target - tm.divider - 1) & 0xFF) + 1;
    *rise = uint64_t(tm.countdown) + 1 + (ticks - 1) * apu_timerPeriod(t);
  }
  return true;
}

// Whole passes of an idle loop, from an instruction boundary: each would
// leave the processor's record as it is, so they run as time alone (the
// S-DSP clocks and sample frames, the timers' debt, the port-read count of
// the trace). They stop short of anything a pass could meet: the end of the
// run, the next queued write (as a port read applies it, bias included) and
// the probe's reach. Returns the cycles run; 0 when no whole pass fits.
uint32_t run_idle_passes(Apu *apu, uint32_t count, bool per_clock) {
  SpcIdleLoop loop;
  const int found = spc_idleLoop(apu->spc, &loop);
  if (found <= 0) {
    if (found < 0) {
      apu->idleMissPc = apu->spc->pc;
      apu->idleMissSet = 1;
    }
    return 0;
  }
  uint64_t room = count;
  if (apu_queueDepth(apu)) {
    // The due writes were applied: the head lies ahead.
    const uint64_t gap = apu_queueHead(apu)->stamp - apu->spcCycle;
    const uint64_t bias = loop.dp && apu_readBias() > 0 ? uint64_t(apu_readBias()) : 0;
    room = std::min(room, gap > bias ? gap - bias : 0);
  }
  if (apu->probeArmed && loop.dp) {
    // probe_holds looks at no instruction starting 16 cycles or more before
    // the target (and holds none that touches only its own bytes).
    if (apu->probeTarget < apu->spcCycle + 16) return 0;
    room = std::min<uint64_t>(room, apu->probeTarget - apu->spcCycle - 16);
  }
  uint64_t limit = loop.passLimit;
  if (loop.dp >= 0xFD) {
    // A timer counter: each read clears it, with the timers brought to the
    // read's access cycle. While it stays 0, every pass reads 0 and leaves it
    // so; the passes end before the read that would find it risen.
    uint64_t rise;
    if (apu_portLogLevel() >= 2 || !timer_wait(apu, loop, &rise)) return 0;
    if (rise) {
      const uint64_t k = apu_accessCycles() ? loop.readCycle : 0;
      if (rise <= k) return 0;
      limit = std::min<uint64_t>(limit, (rise - k - 1) / loop.cycles + 1);
    }
  } else if (loop.dp && apu_spcPortLogOn()) {
    return 0;
  }
  const uint32_t passes = uint32_t(std::min<uint64_t>(room / loop.cycles, limit));
  if (passes == 0) return 0;
  // Echo writes could reach code in ARAM.
  if (loop.codeInRam && echo_may_reach(apu->dsp, per_clock, apu->spc->pc, 5)) return 0;
  if (loop.dp >= 0xF4 && loop.dp <= 0xF7) {
    const int port = loop.dp - 0xF4;
    if (!audio_trace_on_spc_port_reads_quiet(port, apu->inPorts[port], passes)) return 0;
  }
  const uint32_t n = passes * loop.cycles;
  // A sample frame at every multiple of 32 the passes start a step on.
  if (!per_clock)
    for (uint32_t at = (32 - (apu->cycles & 31)) & 31; at < n; at += 32) dsp_cycle(apu->dsp);
  spc_idlePasses(apu->spc, loop, passes);
  cycles_pass(apu, n, per_clock);
  return n;
}

}  // namespace

uint64_t apu_outPortsQuietBefore(Apu *apu) {
  if (apu->deferring || apu_hasDeferred(apu)) return 0;
  const Spc *spc = apu->spc;
  if (spc->stopped) return UINT64_MAX;
  SpcIdleLoop loop;
  if (spc_idleLoop(spc, &loop) <= 0) return 0;
  if (loop.codeInRam && echo_may_reach(apu->dsp, dsp_perClock(), spc->pc, 5)) return 0;
  if (loop.dp == 0) return loop.countsY ? 0 : UINT64_MAX;
  // A port poll's next value is the CPU's to give; only a timer's is known.
  uint64_t rise;
  if (loop.dp < 0xFD || !timer_wait(apu, loop, &rise)) return 0;
  if (!rise) return UINT64_MAX;
  // The counter stays 0 until its rise; the pass reading it risen and the
  // branch it then falls through come before any write, and the margin
  // takes in the probe's bias, which moves where an access is placed.
  const int bias = apu_probeBias();
  const uint64_t margin = 16 + uint64_t(bias < 0 ? -bias : bias);
  return rise > margin ? apu->spcCycle + rise - margin : 0;
}

void apu_timerStep(Apu *apu, int t) {
  ApuTimer &tm = apu->timer[t];
  if (tm.countdown == 0) {
    if (tm.enabled) {
      tm.divider++;  // a target of 0 matches after the byte wraps: 256 periods
      if (tm.divider == tm.target) {
        tm.divider = 0;
        tm.counter = (tm.counter + 1) & 15;
        if (t == 0) g_apu_timer0_total_ticks++;
      }
    }
    tm.countdown = apu_timerPeriod(t);
  }
  tm.countdown--;
}

void apu_syncTimers(Apu *apu) {
  for (int t = 0; t < 3; t++) apu_timerSync(apu, t);
}

void apu_timerAdvanceTicking(Apu *apu, int t, uint64_t n) {
  ApuTimer &tm = apu->timer[t];
  // The step that finds the count-down at 0 is a prescaler tick; one follows
  // every period after it.
  const uint64_t period = apu_timerPeriod(t);
  const uint64_t m = n - tm.countdown;
  const uint64_t ticks = 1 + (m - 1) / period;
  tm.countdown = uint8_t(period - 1 - (m - 1) % period);
  if (!tm.enabled) return;
  // Increments until the divider next equals the target (byte arithmetic:
  // from a divider above the target it wraps through 0 first).
  const uint64_t first = uint64_t((tm.target - tm.divider - 1) & 0xFF) + 1;
  if (ticks < first) {
    tm.divider = uint8_t(tm.divider + ticks);
    return;
  }
  const uint64_t span = tm.target ? tm.target : 256;
  const uint64_t rest = ticks - first;
  const uint64_t matches = 1 + rest / span;
  tm.divider = uint8_t(rest % span);
  tm.counter = uint8_t((tm.counter + matches) & 15);
  if (t == 0) g_apu_timer0_total_ticks += matches;
}

void apu_cycle(Apu *apu) {
  apu_realize(apu);
  apu_applyDueThrough(apu, apu->spcCycle);
  uint8_t left = apu->cpuCyclesLeft;
  if (left == 0) {
    if (probe_holds(apu)) {
      apu->probeStopped = 1;
      return;
    }
    if (apu_execLogOn()) [[unlikely]] apu_execLog(apu);
    left = spc_runOpcode(apu->spc);
  }
  apu->cpuCyclesLeft = uint8_t(left - 1);

  if (dsp_perClock()) {
    if (apu->dspClockCredit > 0)
      apu->dspClockCredit--;
    else
      dsp_clock(apu->dsp);
  } else if ((apu->cycles & 31) == 0) {
    sample_frame(apu, apu_dspLogOn());
  }

  apu_timersOwe(apu, 1);
  apu->cycles++;
  apu->spcCycle++;
}

void apu_runCycles(Apu *apu, uint32_t count) {
  if (apu->deferring) {
    apu->deferredCycles += count;
    return;
  }
  apu_realize(apu);
  const bool per_clock = dsp_perClock();
  Dsp *const dsp = apu->dsp;
  // Instruction boundaries still to look at for an idle loop: the first two
  // of the run (a poll loop has two in a pass) and of whatever follows a
  // queued write, which is what sends a waiting sound program off and back.
  uint32_t look = 2;
  while (count > 0) {
    if (apu_queueDepth(apu) && apu_queueHead(apu)->stamp <= apu->spcCycle) {
      apu_applyDueThrough(apu, apu->spcCycle);
      look = 2;
    }
    if (apu->cpuCyclesLeft == 0) {
      // An idle loop's back branch has just run when the last instruction
      // lies at most three bytes past the program counter.
      const Spc *spc = apu->spc;
      if (look > 0) {
        look--;
        if (uint16_t(spc->instrAddr - spc->pc) <= 3 && !(apu->idleMissSet && apu->idleMissPc == spc->pc)) {
          const uint32_t ran = run_idle_passes(apu, count, per_clock);
          if (ran) {
            count -= ran;
            look = 2;
            continue;
          }
        }
      }
      if (probe_holds(apu)) {
        apu->probeStopped = 1;
        return;
      }
      apu->cpuCyclesLeft = spc_runOpcode(apu->spc);
    }
    uint64_t step = apu->cpuCyclesLeft;
    if (!per_clock) {
      const uint32_t p = apu->cycles & 31;
      if (p == 0) dsp_cycle(dsp);
      step = std::min<uint64_t>(step, 32 - p);
    }
    step = std::min<uint64_t>(step, count);
    // The due writes were applied above, so the head lies ahead: step >= 1.
    if (apu_queueDepth(apu)) step = std::min<uint64_t>(step, apu_queueHead(apu)->stamp - apu->spcCycle);

    cycles_pass(apu, uint32_t(step), per_clock);
    apu->cpuCyclesLeft = uint8_t(apu->cpuCyclesLeft - step);
    count -= uint32_t(step);
  }
}

bool apu_runToGuestCycle(Apu *apu, uint64_t g, uint32_t budget) {
  apu_realize(apu);
  if (!apu->anchorValid || g < apu->anchorGuest) return true;
  // The SPC700 always reaches the newest queued write.
  const uint64_t target = std::max(g - apu->anchorGuest + apu->anchorSpc, apu->lastStamp);
  apu->probeStopped = 0;
  apu->probeArmed = apu_accessCycles() ? 1 : 0;
  apu->probeTarget = target;
  for (;;) {
    apu_applyDueThrough(apu, apu->spcCycle);
    if (apu->spcCycle >= target) break;
    if (budget == 0) {
      apu->probeArmed = 0;
      return false;
    }
    const uint32_t n = uint32_t(std::min<uint64_t>(target - apu->spcCycle, budget));
    apu_runCycles(apu, n);
    budget -= n;
    if (apu->probeStopped) break;
  }
  apu->probeArmed = 0;
  apu->probeStopped = 0;
  return true;
}

bool apu_runThroughCycle(Apu *apu, uint64_t t, uint32_t budget) {
  if (apu->deferring) {
    // A later target takes in every earlier one: running through it in one
    // go leaves the unit as the calls one by one would have.
    apu->deferredThrough = t + 1;
    apu->deferredBudget = budget;
    return true;
  }
  apu_realize(apu);
  apu->probeArmed = 1;
  apu->probeStopped = 0;
  apu->probeTarget = t;
  bool ok = true;
  while (apu->spcCycle <= t && !apu->probeStopped) {
    if (budget == 0) {
      ok = false;
      break;
    }
    const uint32_t n = uint32_t(std::min<uint64_t>(t + 1 - apu->spcCycle, budget));
    apu_runCycles(apu, n);
    budget -= n;
  }
  apu->probeArmed = 0;
  apu->probeStopped = 0;
  return ok;
}

void apu_realizeDeferred(Apu *apu) {
  // Taken first, and the runs below are real ones even inside a deferring
  // stretch (a save there must see the unit as the calls left it).
  uint64_t cycles = apu->deferredCycles;
  const uint64_t through = apu->deferredThrough;
  const uint8_t deferring = apu->deferring;
  apu->deferredCycles = 0;
  apu->deferredThrough = 0;
  apu->deferring = 0;
  while (cycles > 0) {
    const uint32_t n = uint32_t(std::min<uint64_t>(cycles, UINT32_MAX));
    apu_runCycles(apu, n);
    cycles -= n;
  }
  if (through) apu_runThroughCycle(apu, through - 1, apu->deferredBudget);
  apu->deferring = deferring;
}

bool apu_runUntilPortQueueEmpty(Apu *apu, uint32_t budget) {
  apu_realize(apu);
  while (apu_queueDepth(apu) && budget > 0) {
    const uint64_t head = apu_queueHead(apu)->stamp;
    const uint64_t wait = head > apu->spcCycle ? head - apu->spcCycle : 0;
    const uint32_t n = uint32_t(std::min<uint64_t>(wait + 1, budget));
    apu_runCycles(apu, n);
    budget -= n;
  }
  return apu_queueDepth(apu) == 0;
}

bool apu_waitForTransferReady(Apu *apu, uint8_t port, uint8_t value, uint32_t budget) {
  apu_realize(apu);
  auto ready = [apu] { return apu->outPorts[0] == 0xAA && apu->outPorts[1] == 0xBB; };
  for (uint32_t i = 0; i < budget && !ready(); i++) {
    if (apu->inPorts[port & 3] != value) apu_writePortNow(apu, port, value);
    apu_cycle(apu);
  }
  return ready();
}

bool apu_finishHleTransfer(Apu *apu, uint16_t entry, uint32_t budget) {
  apu_realize(apu);
  apu_writePortNow(apu, 2, uint8_t(entry));
  apu_writePortNow(apu, 3, uint8_t(entry >> 8));
  apu_writePortNow(apu, 1, 0);
  apu_writePortNow(apu, 0, 0xCC);
  for (uint32_t i = 0; apu->outPorts[0] != 0xCC; i++) {
    if (i >= budget) return false;
    apu_cycle(apu);
  }
  for (uint8_t &p : apu->inPorts) p = 0;
  return true;
}
