// APU for now: ARAM, ports, SPC cycle counter and the stamped port queue; time passes but no SPC700 or S-DSP runs yet.
#include "snes/apu/apu.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host/services/trace/audio_trace.h"
#include "runtime/state/state_stream.h"

namespace {

inline uint32_t depth(const Apu *apu) { return apu->queueWrite - apu->queueRead; }

void apply_due(Apu *apu) {
  while (depth(apu) && apu->portQueue[apu->queueRead % kApuPortQueueSize].stamp <= apu->spcCycle) {
    apu_applyPortWrite(apu, &apu->portQueue[apu->queueRead % kApuPortQueueSize]);
    apu->queueRead++;
  }
}

}  // namespace

Apu *apu_init() {
  Apu *apu = static_cast<Apu *>(std::calloc(1, sizeof(Apu)));
  if (!apu) return nullptr;
  apu->spc = static_cast<Spc *>(std::calloc(1, sizeof(Spc)));
  if (apu->spc) apu->spc->apu = apu;
  if (!apu->spc) {
    std::free(apu);
    return nullptr;
  }
  return apu;
}

void apu_free(Apu *apu) {
  if (!apu) return;
  std::free(apu->spc);
  std::free(apu);
}

void apu_reset(Apu *apu) {
  Spc *spc = apu->spc;
  Dsp *dsp = apu->dsp;
  std::memset(apu, 0, sizeof *apu);
  apu->spc = spc;
  apu->dsp = dsp;
  // The processor does not run yet; its registers take the IPL entry state.
  spc->a = spc->x = spc->y = spc->sp = 0;
  spc->pc = 0xFFC0;
  apu->romReadable = 1;
}

void apu_saveload(Apu *apu, SaveLoadStream *s) {
  uint8_t io[40] = {};
  io[0] = apu->romReadable;
  io[1] = apu->dspAdr;
  std::memcpy(io + 4, &apu->cycles, 4);
  std::memcpy(io + 8, apu->inPorts, 4);
  std::memcpy(io + 12, apu->ramRegs, 2);
  std::memcpy(io + 14, apu->outPorts, 4);
  std::memcpy(io + 18, apu->timer, 15);
  io[33] = apu->cpuCyclesLeft;
  // ARAM, then the 40-byte I/O block (together the 65,576-byte unit block).
  sl_bytes(s, apu->ram, sizeof apu->ram);
  sl_bytes(s, io, sizeof io);
  if (!RtlStateStreamFailed(s)) {
    apu->romReadable = io[0];
    apu->dspAdr = io[1];
    std::memcpy(&apu->cycles, io + 4, 4);
    std::memcpy(apu->inPorts, io + 8, 4);
    std::memcpy(apu->ramRegs, io + 12, 2);
    std::memcpy(apu->outPorts, io + 14, 4);
    std::memcpy(apu->timer, io + 18, 15);
    apu->cpuCyclesLeft = io[33];
  }
  sl_bytes(s, apu->timerCredit, 3);
  sl_value(s, apu->dspClockCredit);
}

void apu_applyPortWrite(Apu *apu, const ApuPortWrite *e) {
  apu->inPorts[e->port & 3] = e->value;
  audio_trace_on_cpu_port_apply(e->port & 3, e->value);
}

void apu_cycle(Apu *apu) {
  apply_due(apu);
  apu->cycles++;
  apu->spcCycle++;
}

void apu_runCycles(Apu *apu, uint32_t count) {
  while (count > 0) {
    apply_due(apu);
    uint64_t step = count;
    if (depth(apu)) {
      const uint64_t head = apu->portQueue[apu->queueRead % kApuPortQueueSize].stamp;
      step = std::min<uint64_t>(step, head - apu->spcCycle);
    }
    apu->cycles += uint32_t(step);
    apu->spcCycle += step;
    count -= uint32_t(step);
  }
  apply_due(apu);
}

bool apu_runToGuestCycle(Apu *apu, uint64_t g, uint32_t budget) {
  if (!apu->anchorValid || g < apu->anchorGuest) return true;
  const uint64_t target = std::max(g - apu->anchorGuest + apu->anchorSpc, apu->lastStamp);
  for (;;) {
    apply_due(apu);
    if (apu->spcCycle >= target) return true;
    if (budget == 0) return false;
    const uint32_t n = uint32_t(std::min<uint64_t>(target - apu->spcCycle, budget));
    apu_runCycles(apu, n);
    budget -= n;
  }
}

bool apu_runThroughCycle(Apu *apu, uint64_t t, uint32_t budget) {
  while (apu->spcCycle <= t) {
    if (budget == 0) return false;
    const uint32_t n = uint32_t(std::min<uint64_t>(t + 1 - apu->spcCycle, budget));
    apu_runCycles(apu, n);
    budget -= n;
  }
  return true;
}

bool apu_runUntilPortQueueEmpty(Apu *apu, uint32_t budget) {
  while (depth(apu) && budget > 0) {
    const uint64_t head = apu->portQueue[apu->queueRead % kApuPortQueueSize].stamp;
    uint64_t n = (head > apu->spcCycle ? head - apu->spcCycle : 0) + 1;
    n = std::min<uint64_t>(n, budget);
    apu_runCycles(apu, uint32_t(n));
    budget -= uint32_t(n);
  }
  return depth(apu) == 0;
}

bool apu_schedulePortWrite(Apu *apu, uint8_t port, uint8_t value, uint64_t g) {
  if (depth(apu) >= kApuPortQueueSize) return false;
  if (!apu->anchorValid || g < apu->lastGuest) {
    apu->anchorGuest = g;
    apu->anchorSpc = apu->spcCycle;
    apu->anchorValid = 1;
  }
  uint64_t mapped = g - apu->anchorGuest + apu->anchorSpc;
  if (mapped < apu->spcCycle) {
    if (apu->spcCycle - mapped > 64) {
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
  if (depth(apu) >= kApuPortQueueSize) return false;
  const uint64_t stamp = std::max(s, apu->spcCycle);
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
  apu->inPorts[port & 3] = value;
  audio_trace_on_cpu_port_apply(port & 3, value);
}

void apu_notePortObserved(Apu *apu) { apu->observedMin = std::max(apu->observedMin, apu->spcCycle + 8); }

uint32_t apu_portQueueDepth(Apu *apu) { return depth(apu); }

void apu_clearPortQueue(Apu *apu) {
  apu->queueRead = apu->queueWrite = 0;
  apu->anchorGuest = apu->anchorSpc = 0;
  apu->anchorValid = 0;
  apu->lastGuest = apu->lastStamp = 0;
  apu->observedMin = 0;
}

bool apu_waitForTransferReady(Apu *apu, uint8_t port, uint8_t value, uint32_t budget) {
  for (uint32_t i = 0; i < budget; i++) {
    if (apu->outPorts[0] == 0xAA && apu->outPorts[1] == 0xBB) return true;
    if (apu->inPorts[port & 3] != value) apu_writePortNow(apu, port, value);
    apu_cycle(apu);
  }
  return apu->outPorts[0] == 0xAA && apu->outPorts[1] == 0xBB;
}

bool apu_finishHleTransfer(Apu *apu, uint16_t entry, uint32_t budget) {
  apu_writePortNow(apu, 2, uint8_t(entry));
  apu_writePortNow(apu, 3, uint8_t(entry >> 8));
  apu_writePortNow(apu, 1, 0);
  apu_writePortNow(apu, 0, 0xCC);
  for (uint32_t i = 0; apu->outPorts[0] != 0xCC; i++) {
    if (i >= budget) return false;
    apu_cycle(apu);
  }
  std::memset(apu->inPorts, 0, sizeof apu->inPorts);
  return true;
}
