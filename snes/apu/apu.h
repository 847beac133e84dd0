// The sound unit as the machine sees it: audio RAM shared by the SPC700 and
// the S-DSP, the boot ROM, the SPC700's I/O page with its three timers, and
// the scheduling layer that lets the guest CPU (far ahead in generated code)
// hand port values to the SPC700 at the right SPC cycle: a queue of
// time-stamped CPU-to-SPC writes, a free-running SPC cycle counter, the
// anchor that maps guest time onto it, and a probe that holds back an
// instruction whose port access would lie beyond the time being reached.
//
// Every entry point runs on the emulation thread with the APU lock held by
// the caller; nothing here locks. All time values are SPC cycles.
#pragma once
#include <cstddef>
#include <cstdint>

#include "snes/spc700/spc.h"

struct SaveLoadStream;
struct Dsp;

struct ApuTimer {
  uint8_t countdown;  // prescaler count-down
  uint8_t divider;    // prescaler periods counted towards the target
  uint8_t target;     // $FA-$FC; 0 counts 256
  uint8_t counter;    // 4 bits, $FD-$FF
  uint8_t enabled;
};
static_assert(sizeof(ApuTimer) == 5, "timers are streamed as 5 bytes each");

struct ApuPortWrite {
  uint64_t stamp;  // SPC cycle from which the SPC700 sees the value
  uint8_t port;    // 0..3
  uint8_t value;
};

constexpr uint32_t kApuPortQueueSize = 1024;
constexpr uint32_t kApuStateBlockSize = 65576;  // ARAM + 40-byte I/O block
constexpr uint32_t kApuIoBlockSize = 40;

struct Apu {
  Spc *spc;                 // owned
  Dsp *dsp;                 // owned; bound to ram
  uint8_t ram[0x10000];     // ARAM
  uint8_t romReadable;      // IPL ROM mapped at $FFC0-$FFFF ($F1 bit 7)
  uint8_t dspAdr;           // $F2
  uint8_t ioReserved0[2];   // kept 0; the I/O block streams them
  uint32_t cycles;          // sample-phase counter (wraps)
  uint8_t inPorts[4];       // CPU to SPC ($F4-$F7 reads)
  uint8_t ramRegs[2];       // $F8, $F9
  uint8_t outPorts[4];      // SPC to CPU ($2140-$2143 reads)
  ApuTimer timer[3];
  uint8_t cpuCyclesLeft;    // SPC cycles until the next SPC700 instruction starts
  uint8_t ioReserved1[6];   // kept 0; the I/O block streams them
  ApuPortWrite portQueue[kApuPortQueueSize];  // ring ordered by stamp
  uint32_t queueRead;       // free-running
  uint32_t queueWrite;      // free-running; write - read never above the size
  uint64_t spcCycle;        // free-running SPC cycle counter
  uint64_t anchorGuest;     // guest time of the anchor
  uint64_t anchorSpc;       // SPC cycle the anchor guest time maps to
  uint64_t lastGuest;       // guest time of the last scheduled write
  uint64_t lastStamp;       // stamps never go below it
  uint64_t observedMin;     // lowest stamp for the next write after a CPU read
  uint8_t anchorValid;
  uint8_t probeArmed;
  uint8_t probeStopped;     // the probe held an instruction back
  uint64_t probeTarget;     // a port access must not lie beyond this cycle
  uint8_t timerCredit[3];   // cycles of the current instruction already given to each timer
  uint8_t dspClockCredit;   // the same for the per-clock S-DSP
  // The timers are stepped when something looks at them: timerClock counts
  // the cycles they have been owed since reset, and timer t's fields stand
  // at timerClock value timerAt[t] (credited cycles are never owed).
  uint64_t timerClock;
  uint64_t timerAt[3];
  // A program counter whose code is no idle loop, not looked at again for
  // one until another takes its place: a hint for speed only.
  uint16_t idleMissPc;
  uint8_t idleMissSet;
  // Work asked of the unit while it defers (apu_deferBegin) and not done
  // yet: the cycles of apu_runCycles calls, and the target of the last
  // apu_runThroughCycle call plus one (0 = none) with that call's budget.
  // Never saved: every saver and every other entry point does it first.
  uint8_t deferring;
  uint32_t deferredBudget;
  uint64_t deferredCycles;
  uint64_t deferredThrough;
};

// ARAM and the fields after it up to the reserved tail are laid out as the
// state stream's 65,576-byte unit block (little-endian host), so the block
// is one transfer straight from the record.
static_assert(offsetof(Apu, romReadable) - offsetof(Apu, ram) == 65536 + 0);
static_assert(offsetof(Apu, dspAdr) - offsetof(Apu, ram) == 65536 + 1);
static_assert(offsetof(Apu, cycles) - offsetof(Apu, ram) == 65536 + 4);
static_assert(offsetof(Apu, inPorts) - offsetof(Apu, ram) == 65536 + 8);
static_assert(offsetof(Apu, ramRegs) - offsetof(Apu, ram) == 65536 + 12);
static_assert(offsetof(Apu, outPorts) - offsetof(Apu, ram) == 65536 + 14);
static_assert(offsetof(Apu, timer) - offsetof(Apu, ram) == 65536 + 18);
static_assert(offsetof(Apu, cpuCyclesLeft) - offsetof(Apu, ram) == 65536 + 33);
static_assert(offsetof(Apu, portQueue) - offsetof(Apu, ram) == kApuStateBlockSize);

// The queue and scheduler as rollback snapshots and execution-state
// trailers carry them (16,440 bytes, little-endian).
struct ApuPortSchedEntry {
  uint64_t stamp;
  uint8_t port;
  uint8_t value;
  uint8_t reserved[6];
};

struct ApuPortSchedSnapshot {
  ApuPortSchedEntry entries[kApuPortQueueSize];
  uint32_t readIndex;
  uint32_t writeIndex;
  uint64_t spcCycle;
  uint64_t anchorGuest;
  uint64_t anchorSpc;
  uint64_t lastGuest;
  uint64_t lastStamp;
  uint8_t anchorValid;
  uint8_t reserved[7];
};
static_assert(sizeof(ApuPortSchedEntry) == 16);
static_assert(offsetof(ApuPortSchedSnapshot, readIndex) == 16384);
static_assert(offsetof(ApuPortSchedSnapshot, spcCycle) == 16392);
static_assert(offsetof(ApuPortSchedSnapshot, lastStamp) == 16424);
static_assert(offsetof(ApuPortSchedSnapshot, anchorValid) == 16432);
static_assert(sizeof(ApuPortSchedSnapshot) == 16440);

// Every tick of timer 0's 4-bit counter since start-up, counted as the timers
// are brought up to date.
extern uint64_t g_apu_timer0_total_ticks;

// Lifecycle.
Apu *apu_init();
void apu_free(Apu *apu);
void apu_reset(Apu *apu);
void apu_saveload(Apu *apu, SaveLoadStream *stream);

// Deferred work. The unit runs the same whether a stretch of time is run in
// one call or in several, so a caller that knows nobody looks at the unit
// before its next catch-up can let apu_runCycles and apu_runThroughCycle
// only note what they were asked (between apu_deferBegin and apu_deferEnd).
// apu_realize does the noted work, as the calls would have done it; every
// other entry point of the unit (and a save) starts with it, and the noted
// cycles go first when the unit runs again.
inline void apu_deferBegin(Apu *apu) { apu->deferring = 1; }
inline void apu_deferEnd(Apu *apu) { apu->deferring = 0; }
inline bool apu_hasDeferred(const Apu *apu) { return (apu->deferredCycles | apu->deferredThrough) != 0; }
// The SPC cycle counter as the noted work will leave it (a run through a
// target may stop short at a port access the probe holds back).
inline uint64_t apu_notedCounter(const Apu *apu) {
  const uint64_t counted = apu->spcCycle + apu->deferredCycles;
  return apu->deferredThrough > counted ? apu->deferredThrough : counted;
}
// How far the noted work may lead the unit's own counter (SPC cycles, about
// four frames) before a catch-up runs instead of being noted.
constexpr uint64_t kApuMaxNotedLead = 65536;
void apu_realizeDeferred(Apu *apu);
inline void apu_realize(Apu *apu) {
  if (apu_hasDeferred(apu)) apu_realizeDeferred(apu);
}

// The SPC cycle before which the SPC700 cannot write its CPU ports ($F4-$F7)
// whatever the CPU gives it meanwhile: it waits in an idle loop that polls
// nothing, or a timer counter still at 0 (left no earlier than the pass whose
// read finds the counter risen). 0 when no such cycle is known. For a unit
// with nothing noted.
uint64_t apu_outPortsQuietBefore(Apu *apu);

// Running the unit.
void apu_cycle(Apu *apu);
void apu_runCycles(Apu *apu, uint32_t count);
bool apu_runToGuestCycle(Apu *apu, uint64_t guest_time, uint32_t budget);
bool apu_runThroughCycle(Apu *apu, uint64_t spc_cycle, uint32_t budget);
bool apu_runUntilPortQueueEmpty(Apu *apu, uint32_t budget);

// CPU-to-SPC ports.
bool apu_schedulePortWrite(Apu *apu, uint8_t port, uint8_t value, uint64_t guest_time);
bool apu_enqueuePortWriteAt(Apu *apu, uint8_t port, uint8_t value, uint64_t stamp);
void apu_writePortNow(Apu *apu, uint8_t port, uint8_t value);
void apu_notePortObserved(Apu *apu);
uint32_t apu_portQueueDepth(Apu *apu);
void apu_clearPortQueue(Apu *apu);
void apu_applyPortWrite(Apu *apu, const ApuPortWrite *entry);

// Direct upload of a sound program.
bool apu_waitForTransferReady(Apu *apu, uint8_t port, uint8_t value, uint32_t budget);
bool apu_finishHleTransfer(Apu *apu, uint16_t entry, uint32_t budget);

// The SPC700's bus (the processor calls these after counting the access).
uint8_t apu_cpuRead(Apu *apu, uint16_t adr);
void apu_cpuWrite(Apu *apu, uint16_t adr, uint8_t value);
// Catch-ups inside an instruction, to its access cycle.
void apu_dspTo(Apu *apu, uint8_t access_cycle);
void apu_timersTo(Apu *apu, uint8_t access_cycle);
// Brings the timer fields up to the unit's time. Timer register accesses and
// the state stream do it themselves; anyone else reading apu->timer calls it
// first.
void apu_syncTimers(Apu *apu);

// Queue and scheduler for rollback (nothing when either pointer is null).
void apu_port_sched_save(const Apu *apu, ApuPortSchedSnapshot *out);
void apu_port_sched_restore(Apu *apu, const ApuPortSchedSnapshot *in);

const char *apu_time_implementation();

