// Shared between the APU's own files: cached switches, the queue head, the
// single-cycle timer step and the diagnostics.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/common/le.h"
#include "snes/apu/apu.h"
#include "snes/spc700/spc_tables.h"

inline uint8_t bootRomByte(uint16_t adr) { return bootRom[adr & 0x3F]; }

// ---- switches (each read once, on first use; below 0 means not yet read) ----
extern int s_access_cycles;  // KESTRUNE_SPC_ACCESS_CYCLES, on unless it begins with "0"
extern int s_read_bias;      // KESTRUNE_SPC_READ_BIAS, read with the first
extern int s_write_bias;     // KESTRUNE_SPC_WRITE_BIAS, read with the first
void apu_readTimingSwitches();

inline bool apu_accessCycles() {
  if (s_access_cycles < 0) [[unlikely]] apu_readTimingSwitches();
  return s_access_cycles != 0;
}
inline int apu_readBias() {
  if (s_access_cycles < 0) [[unlikely]] apu_readTimingSwitches();
  return s_read_bias;
}
inline int apu_probeBias() {
  if (s_access_cycles < 0) [[unlikely]] apu_readTimingSwitches();
  return s_read_bias > s_write_bias ? s_read_bias : s_write_bias;
}

// ---- queue ----
inline uint32_t apu_queueDepth(const Apu *apu) { return apu->queueWrite - apu->queueRead; }
inline const ApuPortWrite *apu_queueHead(const Apu *apu) {
  return &apu->portQueue[apu->queueRead % kApuPortQueueSize];
}
// Applies every queued write whose stamp is at or before `horizon`.
inline void apu_applyDueThrough(Apu *apu, uint64_t horizon) {
  while (apu_queueDepth(apu) && apu_queueHead(apu)->stamp <= horizon) {
    apu_applyPortWrite(apu, apu_queueHead(apu));
    apu->queueRead++;
  }
}

// ---- timers ----
inline uint8_t apu_timerPeriod(int t) { return t == 2 ? 16 : 128; }
// One SPC cycle of timer t (no credit handling).
void apu_timerStep(Apu *apu, int t);
// `n` cycles of timer t with the outcome of n single steps; the common case
// (no prescaler tick among them) stays inline.
void apu_timerAdvanceTicking(Apu *apu, int t, uint64_t n);
inline void apu_timerAdvance(Apu *apu, int t, uint64_t n) {
  ApuTimer &tm = apu->timer[t];
  if (n <= tm.countdown) {
    tm.countdown = uint8_t(tm.countdown - n);
    return;
  }
  apu_timerAdvanceTicking(apu, t, n);
}
// Gives timer t the cycles it is owed.
inline void apu_timerSync(Apu *apu, int t) {
  const uint64_t n = apu->timerClock - apu->timerAt[t];
  if (n) apu_timerAdvance(apu, t, n);
  apu->timerAt[t] = apu->timerClock;
}
// Credited cycles of a step of n: the timers are owed the rest.
inline void apu_timersOwe(Apu *apu, uint64_t n) {
  // The three credits tested as one word; the S-DSP's credit byte after them
  // is masked off.
  static_assert(offsetof(Apu, dspClockCredit) == offsetof(Apu, timerCredit) + 3);
  if (le_load32(apu->timerCredit) & 0xFFFFFFu) [[unlikely]] {
    for (int t = 0; t < 3; t++) {
      const uint8_t c = uint8_t(n < apu->timerCredit[t] ? n : apu->timerCredit[t]);
      apu->timerCredit[t] = uint8_t(apu->timerCredit[t] - c);
      apu->timerAt[t] += c;
    }
  }
  apu->timerClock += n;
}

// ---- diagnostics (apu_diag.cpp) ----
// Each returns whether its trace is on; the answers are cached.
extern int s_spc_port_log;  // KESTRUNE_PORT_LOG; below 0 means not yet read
void apu_readPortLogSwitch();
// Asked at every port access of the sound program: the cached answer inline.
inline bool apu_spcPortLogOn() {
  if (s_spc_port_log < 0) [[unlikely]] apu_readPortLogSwitch();
  return s_spc_port_log != 0;
}
bool apu_dspLogOn();       // KESTRUNE_DSP_LOG
int apu_portLogLevel();    // KESTRUNE_APU_PORT_LOG
bool apu_execLogOn();      // KESTRUNE_SPC_EXEC_LOG
void apu_execLog(const Apu *apu);  // prints when the SPC cycle is in range
void apu_traceSpcPort(const Apu *apu, char kind, uint8_t port, uint8_t value);
void apu_traceDsp(const Apu *apu, char kind, uint8_t value);
void apu_tracePortChange(const Apu *apu, const char *dir, uint8_t port, uint8_t from, uint8_t to);
void apu_traceTimerRead(const Apu *apu, int t, uint8_t value);
void apu_traceTimerWrite(const Apu *apu, uint16_t adr, uint8_t value);
void apu_traceEndx(const Apu *apu, uint8_t newly_set);
