// APU unit: for now audio RAM, the four ports each way, the SPC cycle counter
// and the time-stamped CPU-to-SPC port queue; no SPC700 or S-DSP runs yet.
#pragma once
#include <cstdint>

#include "snes/spc700/spc.h"

struct SaveLoadStream;
struct Dsp;

struct ApuTimer {
  uint8_t countdown;  // prescaler count-down
  uint8_t divider;
  uint8_t target;
  uint8_t counter;    // 4 bits
  uint8_t enabled;
};

struct ApuPortWrite {
  uint64_t stamp;     // SPC cycle from which the SPC700 sees the value
  uint8_t port;
  uint8_t value;
};

constexpr uint32_t kApuPortQueueSize = 1024;

struct Apu {
  Spc *spc;
  Dsp *dsp;
  uint8_t ram[0x10000];
  uint8_t romReadable;      // IPL ROM mapped at $FFC0-$FFFF
  uint8_t dspAdr;
  uint32_t cycles;          // sample-phase counter
  uint8_t inPorts[4];       // CPU to SPC ($F4-$F7 reads)
  uint8_t ramRegs[2];       // $F8, $F9
  uint8_t outPorts[4];      // SPC to CPU ($2140-$2143 reads)
  ApuTimer timer[3];
  uint8_t cpuCyclesLeft;    // until the next SPC700 instruction starts
  ApuPortWrite portQueue[kApuPortQueueSize];
  uint32_t queueRead;       // free-running
  uint32_t queueWrite;
  uint64_t spcCycle;        // free-running SPC cycle counter
  uint64_t anchorGuest;
  uint64_t anchorSpc;
  uint64_t lastGuest;
  uint64_t lastStamp;
  uint64_t observedMin;
  uint8_t anchorValid;
  uint8_t probeArmed;
  uint8_t probeStopped;
  uint64_t probeTarget;
  uint8_t timerCredit[3];
  uint8_t dspClockCredit;
};

Apu *apu_init();
void apu_free(Apu *apu);
void apu_reset(Apu *apu);
void apu_saveload(Apu *apu, SaveLoadStream *stream);
void apu_cycle(Apu *apu);
void apu_runCycles(Apu *apu, uint32_t count);
bool apu_runToGuestCycle(Apu *apu, uint64_t guest_time, uint32_t budget);
bool apu_runThroughCycle(Apu *apu, uint64_t spc_cycle, uint32_t budget);
bool apu_runUntilPortQueueEmpty(Apu *apu, uint32_t budget);
bool apu_schedulePortWrite(Apu *apu, uint8_t port, uint8_t value, uint64_t guest_time);
bool apu_enqueuePortWriteAt(Apu *apu, uint8_t port, uint8_t value, uint64_t stamp);
void apu_writePortNow(Apu *apu, uint8_t port, uint8_t value);
void apu_notePortObserved(Apu *apu);
uint32_t apu_portQueueDepth(Apu *apu);
void apu_clearPortQueue(Apu *apu);
bool apu_waitForTransferReady(Apu *apu, uint8_t port, uint8_t value, uint32_t budget);
bool apu_finishHleTransfer(Apu *apu, uint16_t entry, uint32_t budget);
void apu_applyPortWrite(Apu *apu, const ApuPortWrite *entry);
