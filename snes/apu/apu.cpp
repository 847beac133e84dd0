// The APU record's life (init, reset, free) and the CPU-to-SPC port queue:
// stamping writes from guest time through the anchor, stamped insertion,
// applying writes.
#include "snes/apu/apu.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host/services/trace/audio_trace.h"
#include "runtime/switches/switches.h"
#include "snes/apu/apu_internal.h"
#include "snes/dsp/dsp.h"

namespace {

// The probe's look at an input port as it stands, without applying queued
// writes.
uint8_t input_port_as_is(Apu *apu, uint8_t port) { return apu->inPorts[port & 3]; }

constexpr SpcBus kSpcBus = {apu_cpuRead, apu_cpuWrite, input_port_as_is};

// KESTRUNE_SPC_TIMER_PHASE, read at every reset: the prescalers' head start.
// Without it they start with power-on: a timer tick then reaches the CPU's
// port reads where it does in measured runs of a reference machine.
int timer_phase() {
  if (switch_set(SwitchId::SpcTimerPhase)) return int(switch_int(SwitchId::SpcTimerPhase));
  return 0;
}

}  // namespace

Apu *apu_init() {
  Apu *apu = static_cast<Apu *>(std::calloc(1, sizeof(Apu)));
  if (!apu) return nullptr;
  apu->spc = spc_init(apu, &kSpcBus);
  apu->dsp = dsp_init(apu->ram);
  if (!apu->spc || !apu->dsp) {
    apu_free(apu);
    return nullptr;
  }
  // apu_cpuRead/apu_cpuWrite's plain ARAM and boot ROM overlay
  apu->spc->ram = apu->ram;
  apu->spc->romReadable = &apu->romReadable;
  return apu;
}

void apu_free(Apu *apu) {
  if (!apu) return;
  if (apu->spc) spc_free(apu->spc);
  if (apu->dsp) dsp_free(apu->dsp);
  std::free(apu);
}

void apu_reset(Apu *apu) {
  // Work noted before the reset belongs to the unit's past.
  apu->deferring = 0;
  apu->deferredCycles = 0;
  apu->deferredThrough = 0;
  // The boot ROM is mapped first: the processor takes its reset vector
  // through the bus.
  apu->romReadable = 1;
  spc_reset(apu->spc);
  dsp_reset(apu->dsp);
  std::memset(apu->ram, 0, sizeof apu->ram);
  apu->dspAdr = 0;
  apu->cycles = 0;
  std::memset(apu->inPorts, 0, sizeof apu->inPorts);
  std::memset(apu->ramRegs, 0, sizeof apu->ramRegs);
  std::memset(apu->outPorts, 0, sizeof apu->outPorts);
  std::memset(apu->timer, 0, sizeof apu->timer);
  const int n = timer_phase();
  if (n != 0) {
    apu->timer[0].countdown = uint8_t(128 - n);
    apu->timer[1].countdown = uint8_t(128 - n);
    apu->timer[2].countdown = uint8_t(16 - n);
  }
  // The boot ROM's first instruction starts on the 2nd cycle after power-on.
  // The sound unit runs from its own oscillator, so no published figure fixes
  // this phase against the CPU; the 2nd cycle is where measured runs of a
  // reference machine put the $AA, $BB announcement, and with it every later
  // handshake step of a program that does not synchronise itself, against
  // the CPU's clock and the S-DSP's 32-cycle schedule. Without
  // access-cycle timing whole instructions run at their first cycle, and the
  // start is kept at the 8th.
  apu->cpuCyclesLeft = apu_accessCycles() ? 1 : 7;
  apu->queueRead = apu->queueWrite = 0;
  apu->spcCycle = 0;
  apu->anchorGuest = apu->anchorSpc = 0;
  apu->lastGuest = apu->lastStamp = 0;
  apu->observedMin = 0;
  apu->anchorValid = 0;
  apu->probeArmed = apu->probeStopped = 0;
  apu->probeTarget = 0;
  std::memset(apu->timerCredit, 0, sizeof apu->timerCredit);
  apu->dspClockCredit = 0;
  apu->timerClock = 0;
  for (uint64_t &at : apu->timerAt) at = 0;
  apu->idleMissSet = 0;
}

void apu_applyPortWrite(Apu *apu, const ApuPortWrite *e) {
  const uint8_t port = e->port & 3;
  if (apu->inPorts[port] != e->value && apu_portLogLevel() > 0)
    apu_tracePortChange(apu, "cpu>spc", port, apu->inPorts[port], e->value);
  apu->inPorts[port] = e->value;
  audio_trace_on_cpu_port_apply(port, e->value);
}

bool apu_schedulePortWrite(Apu *apu, uint8_t port, uint8_t value, uint64_t g) {
  apu_realize(apu);
  if (apu_queueDepth(apu) >= kApuPortQueueSize) return false;
  if (!apu->anchorValid || g < apu->lastGuest) {
    apu->anchorGuest = g;
    apu->anchorSpc = apu->spcCycle;
    apu->anchorValid = 1;
  }
  uint64_t mapped = g - apu->anchorGuest + apu->anchorSpc;
  if (mapped < apu->spcCycle) {
    // A little behind is jitter and keeps the anchor; far behind moves it.
    if (apu->spcCycle - mapped > 64 || !apu_accessCycles()) {
      apu->anchorGuest = g;
      apu->anchorSpc = apu->spcCycle;
    }
    mapped = apu->spcCycle;
  }
  const uint64_t stamp = std::max({mapped, apu->lastStamp, apu->observedMin});
  apu->portQueue[apu->queueWrite % kApuPortQueueSize] = ApuPortWrite{stamp, uint8_t(port & 3), value};
  apu->queueWrite++;
  apu->lastGuest = g;
  apu->lastStamp = stamp;
  return true;
}

bool apu_enqueuePortWriteAt(Apu *apu, uint8_t port, uint8_t value, uint64_t s) {
  apu_realize(apu);
  if (apu_queueDepth(apu) >= kApuPortQueueSize) return false;
  const uint64_t stamp = std::max(s, apu->spcCycle);
  // Later-stamped entries move up one place; equal stamps keep arrival order.
  uint32_t i = apu->queueWrite;
  while (i != apu->queueRead && apu->portQueue[(i - 1) % kApuPortQueueSize].stamp > stamp) {
    apu->portQueue[i % kApuPortQueueSize] = apu->portQueue[(i - 1) % kApuPortQueueSize];
    i--;
  }
  apu->portQueue[i % kApuPortQueueSize] = ApuPortWrite{stamp, uint8_t(port & 3), value};
  apu->queueWrite++;
  apu->lastStamp = std::max(apu->lastStamp, stamp);
  return true;
}

void apu_writePortNow(Apu *apu, uint8_t port, uint8_t value) {
  apu_realize(apu);
  apu->inPorts[port & 3] = value;
  audio_trace_on_cpu_port_apply(port & 3, value);
}

// From where the unit stands once its noted catch-ups have run: a read whose
// catch-up was only noted sees the unit as the run would leave it.
void apu_notePortObserved(Apu *apu) {
  apu->observedMin = std::max(apu->observedMin, apu_notedCounter(apu) + 8);
}

uint32_t apu_portQueueDepth(Apu *apu) { return apu_queueDepth(apu); }

void apu_clearPortQueue(Apu *apu) {
  apu->queueRead = apu->queueWrite = 0;
  apu->anchorGuest = apu->anchorSpc = 0;
  apu->anchorValid = 0;
  apu->lastGuest = apu->lastStamp = 0;
  apu->observedMin = 0;
}

const char *apu_time_implementation() { return "NATIVE"; }
