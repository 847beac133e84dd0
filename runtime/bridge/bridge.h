// The execution bridge: runs guest code on the 65816 interpreter, enters
// generated functions at calls that have a body, and carries the frame
// deadline and yield unwinds between generated code and the scheduler run.
// Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "runtime/bridge/bridge_state.h"

struct CpuState;

// Run results: 1 = the run ended at one of its exits; 0 = step cap or a
// contained bail; N + 2 = a skip count N the generated call chain must still
// unwind.

// ---- run entry points ----
int interp_bridge_run(CpuState *cpu, uint32_t pc24);
int interp_bridge_run_scheduler(CpuState *cpu, uint32_t pc24, int yield_pc, uint16_t flag_addr);
int interp_bridge_run_loop(CpuState *cpu, uint32_t pc24, int yield_pc, uint16_t flag_addr, uint8_t flag_value);
int interp_bridge_run_until_quiescent(CpuState *cpu, uint32_t pc24);
int interp_bridge_resume_task(CpuState *cpu, uint32_t pc24, uint16_t s, const uint32_t *stop_list,
                              uint32_t stop_count);
int interp_bridge_run_interrupt(CpuState *cpu, uint32_t vector_pc24);
int interp_bridge_run_native_nmi(CpuState *cpu, uint32_t pc24);
// The wrapper every entry goes through. yield_pc: 0 none, -2 quiescent (the
// enclosing yield settings stay), else a pc24.
int interp_bridge_run_ex2(CpuState *cpu, uint32_t pc24, uint16_t exit_s, uint32_t *first_target_out,
                          uint32_t *return_target_out, int yield_pc, uint16_t flag_addr, uint8_t flag_value,
                          bool task_resume, const uint32_t *stop_list, uint32_t stop_count, bool interrupt_run);

// ---- control ----
void interp_bridge_set_master_deadline(uint64_t master);
void interp_bridge_set_irq_deadline(InterpIrqNextLatchFn callback);
// A frame driver that would follow a slice with another one of the same kind
// at once chains them inside one run: the run skips its exit, the resume
// record and the sound catch-up between them, and each chained slice starts
// like a fresh run (step count, idle slots, progress marks). The run calls
// the chain with the DRAM refresh charged up to the clock, so a charge there
// would change nothing.
void interp_bridge_set_slice_chain(InterpSliceChainFn callback);
// The chain's bulk form, for a wait loop run as counted time; cleared with
// the chain.
void interp_bridge_set_slice_chain_bulk(InterpSliceChainBulk bulk);
// The least pending sound time, in master clocks, that forces a flush, for a
// frame driver whose every slice ends with the sound unit caught up: above
// the flush-threshold switch it takes the switch's place (0: the switch).
void interp_bridge_set_apu_flush_floor(uint64_t master_clocks);
// Where the last instruction a run started was, and the DMA clocks charged
// up to its start, for a frame driver that looks back at it after the run.
// Filled inline at each step while set (after any pc hook): a hook call per
// step for this alone cost more than the rest of a plain step's control.
void interp_bridge_set_step_note(InterpBridgeStepNote *note);
uint32_t interp_bridge_lle_resume_pc();
void interp_bridge_set_lle_resume_pc(uint32_t pc24);
bool interp_bridge_lle_took_wai();
bool interp_bridge_lle_took_quiescent();
bool interp_bridge_lle_unwind_pending();
bool interp_bridge_in_lle_scheduler();
int interp_bridge_set_interpret_all(int flag);
int interp_bridge_set_scheduler_aot_policy(int policy);
void interp_bridge_reset_dynamic_cache();
bool interp_bridge_guest_scope_idle();
void interp_bridge_guest_scope_unwind();
using InterpBridgeHostCallback = void (*)(void *context);
void interp_bridge_with_host_context(CpuState *cpu, InterpBridgeHostCallback callback, void *context);

// ---- rollback block ("SRBI", 584 bytes) ----
constexpr size_t kInterpBridgeRbStateSize = 584;
size_t interp_bridge_rb_state_size();
void interp_bridge_rb_state_save(uint8_t *dst);
bool interp_bridge_rb_state_valid(const uint8_t *src, size_t size);
void interp_bridge_rb_state_load(const uint8_t *src);

// ---- generated-code contract: deadline, unwind, returns ----
bool interp_bridge_lle_master_deadline_reached(CpuState *cpu);
int32_t interp_bridge_lle_yield_unwind(CpuState *cpu, uint32_t resume_pc24);
void cpu_aot_insn_begin(CpuState *cpu, uint16_t pc16);
bool interp_bridge_return_targets_owner(uint16_t s_before, uint16_t s_after);
bool interp_bridge_has_direct_paired_bounce();
int32_t interp_bridge_aot_rti(CpuState *cpu, uint32_t pc24);
void bridge_aot_credit_master(CpuState *cpu, uint64_t clocks);
void bridge_aot_boundary_hook(CpuState *cpu);

// ---- resume ring ----
uint64_t interp_bridge_resume_total();
uint32_t interp_bridge_resume_capacity();
bool interp_bridge_resume_get(uint64_t index, InterpResumeRecord *out);
const char *interp_bridge_resume_site_name(int site);
const char *interp_bridge_resume_kind_name(int kind);
void interp_bridge_dump_resume_ring(int n, FILE *file);

// ---- AOT resume stack (only with a generated program that has resume entries) ----
struct AotResumeFrame {
  uint32_t pc24;     // 0 = unknown
  uint16_t s;        // S at the call
  uint16_t entry_s;  // entry S of the generated frame
  uint8_t kind;      // 2 JSR, 3 JSL
  uint8_t pad[3];
};
constexpr int kAotResumeCap = 64;
extern AotResumeFrame s_aot_resume_stack[kAotResumeCap];
extern int s_aot_resume_n;
extern int32_t s_aot_resume_skip;  // pc24 of the last tail dispatch that matched an entry, -1 none
bool interp_bridge_aot_resume_on();
int aot_resume_walk(int depth, uint32_t pc24, uint16_t s, AotResumeFrame *out, int cap);
void aot_resume_capture(uint32_t pc24, uint16_t s, int top_depth);

// ---- run-core hooks (null in this system) and the step cap ----
using InterpBridgePcHook = void (*)(uint32_t pc24, uint8_t m, uint8_t x);
extern InterpBridgePcHook g_interp_bridge_pc_hook;
// Sets the pc hook (its bit in the step watch with it): the run core sees
// no hook set any other way.
void interp_bridge_set_pc_hook(InterpBridgePcHook hook);
// The count of frames waiting to be re-entered, with its bit in the step watch.
void aot_resume_count_set(int n);
extern InterpBridgePcHook g_interp_bridge_bounce_hook;
int32_t interp_step_cap();
