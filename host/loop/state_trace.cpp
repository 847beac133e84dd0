/*
 * Formats one comparable text line per frame and appends it to a file that is open only when the
 * environment names one; without it the per-frame call returns at once.
 */
#include "host/loop/state_trace.h"

#include <cstdlib>

#include "host/services/hash/hash.h"
#include "host/services/process/host_process.h"
#include "runtime/cpu/cpu_state.h"
#include "runtime/rtl/rtl.h"

std::string StateTraceLine(uint32_t frame, const uint8_t *wram, const CpuState &cpu) {
  CpuState c = cpu;
  // Packs the separately kept flags into P on a local copy, so tracing leaves the running CPU
  // unchanged.
  cpu_mirrors_to_p(&c);
  char line[96];
  std::snprintf(line, sizeof line, "%u,%08x,%04x,%04x,%04x,%04x,%04x,%02x,%02x,%02x\n", frame,
                crc32_compute(wram, 0x20000), c.A, c.X, c.Y, c.S, c.D, c.DB, c.PB, c.P);
  return line;
}

void StateTraceOpen(StateTrace *trace) {
  if (const char *path = HostGetenv("STATE_TRACE")) trace->file = std::fopen(path, "w");
  const char *first = HostGetenv("STATE_TRACE_START_FRAME");
  // Text that is not a number parses as 0, which traces from the very first frame.
  trace->first = first ? uint32_t(std::strtoul(first, nullptr, 10)) : 1;
}

void StateTraceFrame(StateTrace *trace, uint32_t frame) {
  if (!trace->file || frame < trace->first) return;
  std::fputs(StateTraceLine(frame, g_ram, g_cpu).c_str(), trace->file);
}

void StateTraceClose(StateTrace *trace) {
  if (trace->file) std::fclose(trace->file);
  trace->file = nullptr;
}
