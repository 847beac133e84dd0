// The state trace: one line per traced frame with the CRC-32 of the whole
// work RAM and the guest CPU's registers, for comparing runs.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

struct CpuState;

// "%u,%08x,%04x,%04x,%04x,%04x,%04x,%02x,%02x,%02x\n": frame, CRC-32 of the
// 131,072 bytes, A, X, Y, S, D, DB, PB and the packed P.
std::string StateTraceLine(uint32_t frame, const uint8_t *wram, const CpuState &cpu);

struct StateTrace {
  FILE *file = nullptr;
  uint32_t first = 1;
};
// Opens the STATE_TRACE file when the switch names one.
void StateTraceOpen(StateTrace *trace);
void StateTraceFrame(StateTrace *trace, uint32_t frame);
void StateTraceClose(StateTrace *trace);
