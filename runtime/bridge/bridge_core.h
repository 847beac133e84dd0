// The interpreter run core: the loop of one bridge run. Internal to the
// bridge's run units.
#pragma once
#include <cstdint>

#include "runtime/bridge/bridge_bus.h"
#include "runtime/callstack/refresh_charge.h"
#include "runtime/bridge/idle.h"
#include "runtime/interp/interp816.h"

struct CpuState;

int _interp_run_core(CpuState *cpu, uint32_t pc24, uint16_t exit_s, uint32_t *first_target_out,
                     uint32_t *return_target_out, int yield_pc, uint16_t flag_addr, uint8_t flag_value,
                     bool task_resume, const uint32_t *stop_list, uint32_t stop_count, bool interrupt_run);

// One run's record: its arguments, modes, interpreter and per-run locals.
struct BridgeRun {
  CpuState *cpu;
  Interp816Cpu it;
  uint32_t start_pc24;
  uint16_t exit_s;
  uint32_t *first_target_out;
  uint32_t *return_target_out;
  int yield_pc;
  uint16_t flag_addr;
  uint8_t flag_value;
  bool task_resume;
  const uint32_t *stop_list;
  uint32_t stop_count;
  // modes
  bool interrupt_run;
  bool quiescent;
  bool scheduler;
  bool yield_pc_mode;
  bool plain;
  bool ibr;         // "[ibr]" lines for this run
  bool idle_ready;  // the idle structures were cleared for this run
  // per-step locals
  int32_t step;
  int32_t step_cap;
  uint32_t prev_pc24;
  uint8_t prev_op;
  uint32_t expected_pc24;
  uint64_t ref_write_epoch;
  uint64_t ref_progress_epoch;
  long total_steps;
  InterpTraceEntry head[8];
  int head_n;
  InterpTraceEntry *trace;  // 256 entries while KESTRUNE_INTERP_TRACE is on, else null
  BridgeIdleRunInfo idle_info;
  BridgeIdleRun idle;
};

// Exits shared by the core's units: each stores the registers and returns
// the run result.
void bridge_run_store(BridgeRun *run);
int bridge_run_yield(BridgeRun *run, uint32_t pc24, int site);
int bridge_run_step_cap_exit(BridgeRun *run, uint32_t pc24, uint8_t op);
// Step 3 of a chained run: what a fresh quiescent run would set up at pc for
// the next slice of the frame driver's chain, begun inside the current run
// (its step index already past the last instruction). The wait-loop skip
// makes it between two of a loop's instructions as the core would.
void bridge_run_begin_chained_slice(BridgeRun *run, uint32_t pc, uint64_t deadline);
// Step 18's DRAM refresh for a step that ended at `now`. The charged-up-to
// clock is still where the run's last charge left it (*refreshed_upto), so it
// lies between the quiet bound's anchor and the clock, which only moves
// forward: below the bound (at most two lines past the anchor) only that
// clock moves, and the step is no clock jump either. A charged-up-to clock of
// 0 (no baseline) has no bound.
inline void bridge_step_refresh(uint64_t now, uint64_t &refreshed_upto, uint64_t &quiet_until) {
  if (g_refresh_charged_upto == refreshed_upto && now < quiet_until) {
    g_refresh_charged_upto = now;
    refreshed_upto = now;
    return;
  }
  snes_refresh_charge();
  quiet_until = snes_refresh_quiet_until();
  refreshed_upto = g_refresh_charged_upto;
  if (refreshed_upto == 0) quiet_until = 0;
}
// Step 24 (calls): returns -1 when the run goes on, else the run result.
int bridge_run_after_call(BridgeRun *run, uint32_t site24, uint8_t op);
// Step 12 (AOT resume entry): -1 when the step goes on, else the run result;
// *entered is set when generated code ran in place of the instruction.
int bridge_run_aot_resume(BridgeRun *run, uint32_t pc24, bool *entered);
// Step 8 diagnostics for a fetched opcode (traces, COP and XCE lines).
void bridge_run_step_diag(BridgeRun *run, uint32_t pc24, uint8_t op);
// Whether the bridge's "[ibr]" lines are on for a run starting at pc24.
bool bridge_ibr_watch(uint32_t pc24);
// The edge kind of a control transfer made by the opcode, read from a table
// (the run core asks at every taken branch).
inline constexpr uint8_t bridge_edge_kind_rule(uint8_t op) {
  switch (op) {
    case 0x00:
    case 0x02: return kEdgeVector;
    case 0x10: case 0x30: case 0x50: case 0x70: case 0x80: case 0x82:
    case 0x90: case 0xB0: case 0xD0: case 0xF0: return kEdgeBranch;
    case 0x20: case 0x22: case 0xFC: return kEdgeCall;
    case 0x40: case 0x60: case 0x6B: return kEdgeReturn;
    case 0x4C: case 0x5C: case 0x6C: case 0x7C: case 0xDC: return kEdgeJump;
    default: return kEdgeExternal;
  }
}
struct BridgeEdgeKinds {
  uint8_t kind[256];
};
inline constexpr BridgeEdgeKinds kBridgeEdgeKinds = [] {
  BridgeEdgeKinds t{};
  for (int op = 0; op < 256; op++) t.kind[op] = bridge_edge_kind_rule(uint8_t(op));
  return t;
}();
inline uint8_t bridge_edge_kind_of(uint8_t op) { return kBridgeEdgeKinds.kind[op]; }
