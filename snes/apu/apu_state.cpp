// The APU's saved state: the unit block of the machine stream (ARAM and the
// I/O block, then the credits, then the S-DSP and the SPC700), and the
// rollback copy of the port queue and scheduler, which the stream leaves out.
#include <bit>
#include <cstddef>
#include <cstring>

#include "runtime/state/state_stream.h"
#include "snes/apu/apu_internal.h"
#include "snes/dsp/dsp.h"

static_assert(std::endian::native == std::endian::little, "the unit block is streamed straight from the record");

void apu_saveload(Apu *apu, SaveLoadStream *s) {
  apu_realize(apu);
  // The timers are streamed as they stand; loaded ones are owed nothing.
  apu_syncTimers(apu);
  // ARAM and the 40-byte I/O block in one transfer (the record's layout).
  sl_bytes(s, apu->ram, kApuStateBlockSize);
  std::memset(apu->ioReserved0, 0, sizeof apu->ioReserved0);
  std::memset(apu->ioReserved1, 0, sizeof apu->ioReserved1);
  sl_bytes(s, apu->timerCredit, sizeof apu->timerCredit);
  sl_value(s, apu->dspClockCredit);
  dsp_saveload(apu->dsp, s);
  spc_saveload(apu->spc, s);
  for (uint64_t &at : apu->timerAt) at = apu->timerClock;
}

static_assert(sizeof(ApuPortWrite) == sizeof(ApuPortSchedEntry) && offsetof(ApuPortWrite, port) == 8 &&
                  offsetof(ApuPortWrite, value) == 9 && offsetof(ApuPortSchedEntry, port) == 8 &&
                  offsetof(ApuPortSchedEntry, value) == 9,
              "a queue entry and its saved form share their layout");

void apu_port_sched_save(const Apu *apu, ApuPortSchedSnapshot *out) {
  if (!apu || !out) return;
  // Every rollback snapshot carries the whole ring: each entry goes over as
  // two words with the live entry's padding masked to the zero reserved
  // bytes, a plain copy the compiler can vectorise.
  for (uint32_t i = 0; i < kApuPortQueueSize; i++) {
    uint64_t words[2];
    std::memcpy(words, &apu->portQueue[i], sizeof words);
    words[1] &= 0xFFFF;  // port and value
    std::memcpy(&out->entries[i], words, sizeof words);
  }
  out->readIndex = apu->queueRead;
  out->writeIndex = apu->queueWrite;
  out->spcCycle = apu->spcCycle;
  out->anchorGuest = apu->anchorGuest;
  out->anchorSpc = apu->anchorSpc;
  out->lastGuest = apu->lastGuest;
  out->lastStamp = apu->lastStamp;
  out->anchorValid = apu->anchorValid;
}

void apu_port_sched_restore(Apu *apu, const ApuPortSchedSnapshot *in) {
  if (!apu || !in) return;
  apu_realize(apu);
  for (uint32_t i = 0; i < kApuPortQueueSize; i++) {
    apu->portQueue[i].stamp = in->entries[i].stamp;
    apu->portQueue[i].port = in->entries[i].port & 3;
    apu->portQueue[i].value = in->entries[i].value;
  }
  apu->queueRead = in->readIndex;
  apu->queueWrite = in->writeIndex;
  // A block claiming more than the ring holds cannot be replayed in order;
  // it is taken as empty rather than walked through stale entries.
  if (apu_queueDepth(apu) > kApuPortQueueSize) apu->queueRead = apu->queueWrite;
  apu->spcCycle = in->spcCycle;
  apu->anchorGuest = in->anchorGuest;
  apu->anchorSpc = in->anchorSpc;
  apu->lastGuest = in->lastGuest;
  apu->lastStamp = in->lastStamp;
  apu->anchorValid = in->anchorValid ? 1 : 0;
  apu->observedMin = 0;
}

