/*
 * Logs the first 8 KiB of work RAM, audio RAM and the DSP registers as one JSON line per changed
 * byte, each to the file its own switch names. On each call, a trace that is on compares its
 * source with the copy kept from the frame before, then renews that copy.
 */
#include "runtime/rtl/mem_trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/rtl/rtl.h"
#include "runtime/switches/switches.h"
#include "snes/apu/apu.h"
#include "snes/dsp/dsp.h"
#include "snes/machine/snes.h"

namespace {
struct MemTrace {
  SwitchId path;
  size_t size;
  int state = -1;  // -1 switch unread, 0 off, 1 on
  FILE *file = nullptr;
  uint32_t frame = 0;
  std::vector<uint8_t> last;
};

// The order must match the indices in trace_source.
MemTrace s_traces[] = {
    {SwitchId::WramTraceFile, 8192},
    {SwitchId::ApuramTraceFile, 65536},
    {SwitchId::DspregTraceFile, 128},
};

const uint8_t *trace_source(int index) {
  switch (index) {
    case 0: return g_ram;
    case 1: return (g_snes && g_snes->apu) ? g_snes->apu->ram : nullptr;
    case 2: return (g_snes && g_snes->apu && g_snes->apu->dsp) ? g_snes->apu->dsp->regs : nullptr;
  }
  return nullptr;
}

void trace_frame(MemTrace &t, const uint8_t *bytes) {
  if (t.state < 0) {
    const char *path = switch_text(t.path);
    // Set before the open, so a missing path or a failed open turns the trace off for good.
    t.state = 0;
    if (path) {
      t.file = std::fopen(path, "a");
      if (t.file) {
        t.state = 1;
        t.last.assign(t.size, 0);
      }
    }
  }
  if (t.state != 1 || !bytes) return;
  // A null source has returned without being counted, so frame 1 is the first with data; it writes
  // out every byte, with 0 as the old value.
  bool first = ++t.frame == 1;
  for (size_t i = 0; i < t.size; i++) {
    if (first || bytes[i] != t.last[i]) {
      std::fprintf(t.file, "{\"f\":%u,\"adr\":\"0x%05x\",\"old\":\"0x%02x\",\"val\":\"0x%02x\"}\n", t.frame,
                   unsigned(i), first ? 0u : unsigned(t.last[i]), unsigned(bytes[i]));
    }
  }
  std::memcpy(t.last.data(), bytes, t.size);
  if (t.frame % 30 == 0) std::fflush(t.file);
}
}  // namespace

void rtl_memory_traces_frame() {
  for (int i = 0; i < 3; i++) {
    MemTrace &t = s_traces[i];
    if (t.state == 0) continue;
    trace_frame(t, trace_source(i));
  }
}
