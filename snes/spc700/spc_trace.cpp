// The halt trace ring.
#include "snes/spc700/spc_trace.h"
#include "runtime/switches/switches.h"

#include <cstdio>
#include <cstdlib>

namespace {
constexpr uint32_t kTraceRing = 65536;
uint16_t s_spc_trace_pc[kTraceRing];
uint8_t s_spc_trace_op[kTraceRing];
uint32_t s_spc_trace_head;   // next slot, wraps at the ring size
uint32_t s_spc_trace_count;  // saturates at the ring size
}  // namespace

bool spc_traceSwitchOn() { return switch_on(SwitchId::SpcTrace); }

void spc_traceRecord(uint16_t pc, uint8_t opcode) {
  s_spc_trace_pc[s_spc_trace_head] = pc;
  s_spc_trace_op[s_spc_trace_head] = opcode;
  s_spc_trace_head = (s_spc_trace_head + 1) % kTraceRing;
  if (s_spc_trace_count < kTraceRing) s_spc_trace_count++;
}

void spc_traceHalt(uint16_t pc, uint8_t opcode) {
  const char *kind = opcode == 0xEF ? "SLEEP" : opcode == 0xFF ? "STOP" : "other";
  std::fprintf(stderr, "[spc] HALT at pc=%04x opcode=%02x (%s) after %u traced insns\n", pc, opcode, kind,
               s_spc_trace_count);
  // Before the ring fills, head equals count and the oldest entry is slot 0. Once it is full, the
  // oldest is the slot due to be overwritten: head 5 with count 65536 gives (5 + 65536 - 65536) %
  // 65536 = 5.
  const uint32_t first = (s_spc_trace_head + kTraceRing - s_spc_trace_count) % kTraceRing;
  for (uint32_t k = 0; k < s_spc_trace_count; k++) {
    const uint32_t at = (first + k) % kTraceRing;
    std::fprintf(stderr, "[spc] %04x: %02x\n", s_spc_trace_pc[at], s_spc_trace_op[at]);
  }
  // Head stays where it is, because the start is worked out from head and count, so the next
  // report begins with the first instruction recorded after this one.
  s_spc_trace_count = 0;
}
