// Idle detection and fast-forward in bridge runs: the wait-loop and VBlank
// fast-forwards, the idle slots (quiescent exit and idle-loop replay), the
// poll gate and the yield-pc checks. The run core calls these at its steps 4,
// 6 and 18 and acts on the verdict.
#pragma once
#include <cstdint>

#include "runtime/interp/interp816.h"

struct CpuState;

struct BridgeIdleSlot {
  uint32_t pc24;
  uint16_t A, X, Y, S, D;
  uint8_t DB, PB;
  uint8_t C, Z, V, N, I, Dflag, M, Xf, E;
  uint8_t zero[7];
  uint64_t write_epoch;
  uint64_t continuous_epoch;
  uint64_t idle_live_epoch;
  uint64_t volatile_epoch;
  int32_t step_index;
  int32_t repeat;
  int32_t chain;
  uint8_t zero2[4];
};
static_assert(sizeof(BridgeIdleSlot) == 80, "idle step slot is 80 bytes");

struct BridgeIdleTiming {
  uint64_t master_delta;
  uint8_t cycles;
  uint8_t open_bus;
};

struct BridgeLoopRecord {
  uint32_t pc24;
  uint16_t A, X, Y, S, D;
  uint8_t DB, C, Z, V, N, I, Dflag, M, Xf, E;
  uint64_t write_epoch;
  uint64_t volatile_epoch;
  int32_t step_index;
  uint8_t zero[4];
};

// Per-run idle structures, empty at every run's entry. Runs are often a
// single step long (the beam driver's single-clock slices), so the large
// tables are not cleared there: a slot counts only once this run has written
// it (its bucket is not 255), a bucket's mask and a timing entry once their
// bit is set, and an unwritten slot or timing entry reads as all zero.
struct BridgeIdleRun {
  BridgeIdleSlot slots[64];
  uint64_t bucket_mask[64];  // slots per state bucket
  uint8_t slot_bucket[64];   // 255 = not written this run
  uint8_t slot_tag[64];      // more bits of the state's hash: most slots of a bucket hold other states
  BridgeIdleTiming timing[64];
  BridgeLoopRecord loops[4];
  int loop_next;
  uint64_t buckets_written;
  uint64_t timing_written;
};

enum BridgeIdleVerdict : int {
  kIdleGoOn = 0,      // nothing happened that ends the step
  kIdleYield = 1,     // yield at out.pc with out.site (resume "set", store, flush, return 1)
  kIdleStepDone = 2,  // the step is over without an instruction (index advances)
  kIdleStepCap = 3,   // end through the step-cap exit (result 0)
  kIdleEnded = 4,     // the run is over with result 1; registers stored, resume handled
};
struct BridgeIdleOutcome {
  uint32_t pc24;
  int site;
  bool quiescent;  // the yield is the quiescent exit: set s_lle_quiescent_yield
};

// What the checks need to know of the run.
struct BridgeIdleRunInfo {
  bool quiescent;          // yield pc argument -2
  bool yield_pc_run;       // scheduler run with a real yield pc
  bool interrupt_run;
  int scheduler_arg;       // the run's yield-pc argument (0 = plain run)
  int bridge_depth;        // s_interp_bridge_depth
  uint64_t master_deadline;  // s_lle_master_deadline (0 = none)
  // yield settings of the innermost scheduler run
  int sched_yield_pc;      // 0 = none, -2 = quiescent
  uint16_t sched_flag_addr;
  uint8_t sched_flag_value;
  bool sched_active;       // a scheduler run is active (s_lle_sched_depth > 0)
  int step_cap;
  bool ibr_lines;           // the run prints its "[ibr]" lines
};

void bridge_idle_run_begin(BridgeIdleRun *run);
// Step 18: the step's master delta, cycles and open bus into the timing ring.
inline void bridge_idle_note_timing(BridgeIdleRun *run, int step_index, uint64_t master_delta, uint8_t cycles,
                                    uint8_t open_bus) {
  BridgeIdleTiming &t = run->timing[unsigned(step_index) & 63];
  run->timing_written |= 1ull << (unsigned(step_index) & 63);
  t.master_delta = master_delta;
  t.cycles = cycles;
  t.open_bus = open_bus;
}

// What the two fast-forwards need before they look any further; the run core
// skips their calls when these fail (the calls test them again). The wait
// loop lives in bank $C0 and runs with I clear; the VBlank fast-forward needs
// no deadline and I clear.
inline bool bridge_wait_loop_ff_may_apply(const Interp816Cpu *in) { return in->K == 0xC0 && !in->I; }
inline bool bridge_vblank_ff_may_apply(const Interp816Cpu *in, const BridgeIdleRunInfo *info) {
  return !info->master_deadline && !in->I;
}

// Step 4, quiescent mode, in this order.
int bridge_wait_loop_ff(CpuState *cpu, Interp816Cpu *interp, const BridgeIdleRunInfo *info, BridgeIdleOutcome *out);
void bridge_vblank_ff(CpuState *cpu, Interp816Cpu *interp, const BridgeIdleRunInfo *info);
// May rewrite *step_index (replay) and adds replayed steps to *replayed.
int bridge_idle_slots_check(BridgeIdleRun *run, CpuState *cpu, Interp816Cpu *interp, const BridgeIdleRunInfo *info,
                            int *step_index, uint64_t *replayed, BridgeIdleOutcome *out);
// Step 6: the poll gate, then the yield-pc and flag checks. prev_pc24 is the
// previous step's pc (step index > 0), else ~0.
int bridge_poll_gate(BridgeIdleRun *run, CpuState *cpu, Interp816Cpu *interp, const BridgeIdleRunInfo *info,
                     int step_index, uint32_t prev_pc24, BridgeIdleOutcome *out);
int bridge_yield_pc_check(CpuState *cpu, Interp816Cpu *interp, const BridgeIdleRunInfo *info, int step_index,
                          BridgeIdleOutcome *out);

// Switches, read once.
bool bridge_idle_wait_loop_enabled();
bool bridge_idle_vblank_ff_enabled();
bool bridge_idle_poll_gate_enabled();
