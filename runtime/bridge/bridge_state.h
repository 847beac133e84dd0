// Shared state of the execution bridge: run nesting and ownership, the
// scheduler's results, the policy switches and the yield-unwind state. One
// set for the process, main thread only. The run wrapper, the run core, the
// tier-2 fallbacks and the bridge's bus, hook, native and idle units all read
// and write these directly.
#pragma once
#include <cstdint>

struct CpuState;
struct Interp816Cpu;

// ---- run nesting and ownership ----
extern int s_interp_bridge_depth;         // bridge runs active now
extern int s_lle_sched_depth;             // of those, runs in a yield mode
extern int s_interp_bounce_owner_depth;   // depth of the run that bounced into generated code, 0 = none
extern int s_interp_bounce_zazuro_base;   // call-stack depth at that bounce, -1 = none
extern uint16_t s_interp_owner_exit_s;    // entry S of the innermost run
extern bool s_interp_owner_exit_valid;
extern bool s_interp_owner_is_scheduler;
extern int s_sched_yield_pc;              // innermost scheduler run's yield pc, 0 = none
extern uint16_t s_sched_yield_flag_addr;
extern uint8_t s_sched_yield_flag_value;

// ---- scheduler results (read and cleared by the frame driver) ----
extern uint32_t s_lle_resume_pc24;        // change only through lle_resume_set / the resume ring
extern uint64_t s_lle_master_deadline;    // 0 = none
extern bool s_lle_wai_yield;
extern bool s_lle_quiescent_yield;
using InterpIrqNextLatchFn = uint64_t (*)();
extern InterpIrqNextLatchFn s_irq_next_latch;
extern bool s_aot_boundary_marked;
extern uint64_t s_aot_boundary_master;

// ---- policy ----
extern bool s_interpret_all;
extern int s_scheduler_aot_policy;        // -1 from the environment, 0 off, 1 on

// Native-NMI owner: the interrupt run that a native-NMI entry started.
struct BridgeNativeNmiOwner {
  uint32_t pc24;
  uint16_t s;
  int depth;
  bool active;
};
extern BridgeNativeNmiOwner s_native_nmi_owner;

// ---- yield unwind ----
extern bool s_lle_unwind_active;
extern uint32_t s_lle_unwind_pc24;
extern int s_lle_unwind_owner_depth;
extern bool s_lle_unwind_is_deadline;
extern bool s_lle_next_unwind_is_deadline;
extern bool s_aot_captured;

// ---- counters and the write-log pc ----
extern uint64_t g_interp_bridge_steps;    // interpreted, native and replayed steps
extern uint64_t g_interp_bridge_bounces;  // entries into generated code
extern uint32_t g_interp_wlog_pc24;       // pc of the instruction whose writes the bus's write log reports

// ---- resume ring ----
// Sites and kinds are the BridgeResumeSite / BridgeResumeKind values of
// bridge_bus.h; the recording and arming entry points are declared there too
// (interp_bridge_resume_record, lle_resume_set, interp_bridge_arm_yield_unwind,
// interp_bridge_unwind_pending_pc, interp_bridge_depth, interp_bridge_sched_depth).
struct InterpResumeRecord {
  uint32_t prev_pc24;   // previous resume pc; for unwind kinds the pending unwind pc or 0
  uint32_t new_pc24;
  uint32_t frame;
  uint16_t s;
  uint8_t site;
  uint8_t kind;
  uint8_t depth;        // bridge depth, low byte
  uint8_t sched_depth;  // scheduler depth, low byte
};
static_assert(sizeof(InterpResumeRecord) == 20, "resume record layout");

// Forgets a pending unwind.
void interp_bridge_unwind_clear();
