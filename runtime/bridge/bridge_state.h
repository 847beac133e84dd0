// Shared state of the execution bridge: run nesting and ownership, the
// scheduler's results, the policy switches and the yield-unwind state. One
// set for the process, main thread only. The run wrapper, the run core, the
// tier-2 fallbacks and the bridge's bus, hook, native and idle units all read
// and write these directly through g_bridge.
#pragma once
#include <cstddef>
#include <cstdint>

struct CpuState;
struct Interp816Cpu;

using InterpIrqNextLatchFn = uint64_t (*)();
// Asked when a quiescent run reaches its master deadline after a step: true
// with the next slice's deadline lets the run go on as that slice. The run
// has not stored its registers for the call (it does that only if the chain
// ends), so the one the chain reads, the IRQ mask, comes as an argument;
// the clocks are the CPU record's own. The run's deferred time (bridge_bus.h)
// may still wait: a chain that looks at more than the beam, which it syncs,
// makes it real first.
using InterpSliceChainFn = bool (*)(uint64_t *next_deadline, bool irq_masked);
// The same chain made many times at once, by a caller that knows nothing it
// looks at changes in between: no register is accessed, no beam event
// passes, the IRQ mask stays, and every one-instruction slice takes time.
struct InterpSliceChainBulk {
  // True where a chain now would go on; then so would each of up to
  // *passes_left more that start before *end.
  bool (*room)(uint64_t *passes_left, uint64_t *end, bool irq_masked) = nullptr;
  // n chains were made, the last at clock last_start.
  void (*made)(uint64_t n, uint64_t last_start) = nullptr;
  bool operator==(const InterpSliceChainBulk &) const = default;
};
struct InterpBridgeStepNote {
  uint32_t pc24 = 0;
  bool have = false;  // an instruction started since the owner last cleared it
  uint64_t dma_charged = 0;
  void take(uint32_t pc, uint64_t dma) {
    pc24 = pc;
    have = true;
    dma_charged = dma;
  }
};

// Native-NMI owner: the interrupt run that a native-NMI entry started.
struct BridgeNativeNmiOwner {
  uint32_t pc24;
  uint16_t s;
  int depth;
  bool active;
  bool operator==(const BridgeNativeNmiOwner &) const = default;
};

// The shared state as one record: a value-initialised record is the state
// the process starts with.
struct BridgeState {
  // ---- run nesting and ownership ----
  int s_interp_bridge_depth = 0;         // bridge runs active now
  int s_lle_sched_depth = 0;             // of those, runs in a yield mode
  int s_interp_bounce_owner_depth = 0;   // depth of the run that bounced into generated code, 0 = none
  int s_interp_bounce_zazuro_base = -1;  // call-stack depth at that bounce, -1 = none
  uint16_t s_interp_owner_exit_s = 0;    // entry S of the innermost run
  bool s_interp_owner_exit_valid = false;
  bool s_interp_owner_is_scheduler = false;
  int s_sched_yield_pc = 0;  // innermost scheduler run's yield pc, 0 = none
  uint16_t s_sched_yield_flag_addr = 0;
  uint8_t s_sched_yield_flag_value = 0;

  // ---- scheduler results (read and cleared by the frame driver) ----
  uint32_t s_lle_resume_pc24 = 0;      // change only through lle_resume_set / the resume ring
  uint64_t s_lle_master_deadline = 0;  // 0 = none
  bool s_lle_wai_yield = false;
  bool s_lle_quiescent_yield = false;
  InterpIrqNextLatchFn s_irq_next_latch = nullptr;
  InterpSliceChainFn s_slice_chain = nullptr;
  InterpSliceChainBulk s_slice_chain_bulk{};  // set only with s_slice_chain
  InterpBridgeStepNote *s_step_note = nullptr;
  bool s_aot_boundary_marked = false;
  uint64_t s_aot_boundary_master = 0;

  // ---- policy ----
  bool s_interpret_all = false;
  int s_scheduler_aot_policy = -1;  // -1 from the environment, 0 off, 1 on

  BridgeNativeNmiOwner s_native_nmi_owner{};

  // ---- yield unwind ----
  bool s_lle_unwind_active = false;
  uint32_t s_lle_unwind_pc24 = 0;
  int s_lle_unwind_owner_depth = 0;
  bool s_lle_unwind_is_deadline = false;
  bool s_lle_next_unwind_is_deadline = false;
  bool s_aot_captured = false;

  bool operator==(const BridgeState &) const = default;
};
extern BridgeState g_bridge;

// Back to the state the process starts with.
void bridge_state_reset();

// The record's part of the bridge's rollback block: the resume pc (32-bit),
// the WAI flag (32-bit, 0 or 1) and the master deadline (64-bit), 16 bytes
// little-endian from `at`.
constexpr size_t kBridgeStateRbSize = 16;
void bridge_state_rb_save(uint8_t *at);
// Takes the fields back; a resume pc that differs from the current one is
// recorded in the resume ring first (site "rollback", kind "restore").
void bridge_state_rb_load(const uint8_t *at);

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
