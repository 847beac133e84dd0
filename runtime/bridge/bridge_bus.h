// The bridge's bus: the interpreter callbacks of bridge runs (timing inside
// the instruction, APU catch-up before port accesses, access epochs for the
// idle detection), the APU flush of pending guest time, the register copy to
// the CpuState, the cooperative yield, the exclusions that keep calls out of
// generated code, and the history rings, dumps and residual log.
#pragma once
#include <cstdint>
#include <cstdio>

struct CpuState;
struct Interp816Cpu;

// ---- interpreter callbacks (memory context = the CpuState) ----
uint8_t bridge_bus_read(void *cpu, uint32_t address24);
void bridge_bus_write(void *cpu, uint32_t address24, uint8_t value);
bool bridge_bus_read_word(void *cpu, uint32_t address_lo, uint32_t address_hi, uint16_t *out);
bool bridge_bus_write_word(void *cpu, uint32_t address_lo, uint32_t address_hi, uint16_t value, bool high_first);

// ---- bus timing of the current step ----
// Starts a step: no accesses, timing active.
void bridge_bus_step_begin();
// Ends a step: timing off (the counts stay readable).
void bridge_bus_step_end();
uint64_t bridge_bus_step_master();
uint32_t bridge_bus_step_accesses();
bool bridge_bus_timing_active();
uint32_t interp_bridge_access_lead(uint32_t address, uint32_t dflt);

// ---- epochs (compared for equality only) ----
extern uint64_t g_interp_bridge_write_epoch;
uint64_t bridge_volatile_read_epoch();
uint64_t bridge_continuous_read_epoch();
uint64_t bridge_idle_live_epoch();
uint64_t bridge_dynamic_progress_epoch();
// Whether a read of the address counts as continuous (polled hardware or low
// work RAM; banks $40-$7F/$C0-$FF only on an S-DD1 cartridge).
bool bridge_address_continuous(uint32_t address24);

// ---- pending APU time and the flush ----
// Set while a bridge run's interpreter drives the APU through pending time.
extern bool g_interp_apu_driving;
uint64_t bridge_apu_pending();
void bridge_apu_pending_set(uint64_t master_clocks);
// Adds a step's master delta (except in the SA-1 frame-timeline case) and
// flushes once the threshold is reached (the machine clock is brought to the
// master clock first).
void bridge_apu_pending_charge(CpuState *cpu, uint64_t master_delta);
void bridge_apu_flush(CpuState *cpu);
uint64_t bridge_bounce_flush_thresh();
// SPC cycles per master clock of the bridge's flush: 1,025,280 / 21,442,080.
constexpr uint64_t kBridgeFlushSpcHz = 1025280;
constexpr uint64_t kBridgeFlushMasterHz = 21442080;

// ---- registers and yields ----
void sync_interp_to_cpu(const Interp816Cpu *interp, CpuState *cpu);
// Loads the interpreter's registers and flags from the CpuState (PC and K
// are left alone).
void sync_cpu_to_interp(const CpuState *cpu, Interp816Cpu *interp);
void bridge_cooperative_yield(CpuState *cpu, const Interp816Cpu *interp, uint32_t pc24, int scheduler_arg,
                              int site);
bool bridge_idle_replay_allowed(uint8_t i_flag, int distance);

// ---- exclusions from generated code ----
bool lle_bounce_target_excluded(uint32_t pc24);
int interp_bridge_set_lle_bounce_exclusions(const uint32_t *list, int count);

// ---- rings, dumps, residual log ----
struct InterpRecentStep {
  uint32_t pc24;
  uint32_t frame;
  uint16_t S;
  uint8_t opcode;
  uint8_t zero;
};
struct InterpEdgeRecord {
  uint32_t from_pc24;
  uint32_t to_pc24;
  uint32_t first_frame;
  uint32_t last_frame;
  uint32_t count;
  uint16_t S;
  uint8_t kind;
  uint8_t opcode;
};
enum InterpEdgeKind : uint8_t {
  kEdgeBranch = 1,
  kEdgeJump = 2,
  kEdgeCall = 3,
  kEdgeReturn = 4,
  kEdgeVector = 5,
  kEdgeExternal = 6,
  kEdgeAotCall = 7,
  kEdgeEntry = 8,
};
constexpr uint32_t kInterpRecentCapacity = 8192;
constexpr uint32_t kInterpEdgeCapacity = 16384;
extern InterpRecentStep g_itrace_recent[kInterpRecentCapacity];
extern uint64_t g_itrace_recent_n;
extern InterpEdgeRecord g_interp_edges[kInterpEdgeCapacity];

inline void itrace_note_step(uint32_t pc24, uint8_t opcode, uint16_t S, uint32_t frame) {
  InterpRecentStep &r = g_itrace_recent[g_itrace_recent_n++ % kInterpRecentCapacity];
  r.pc24 = pc24;
  r.frame = frame;
  r.S = S;
  r.opcode = opcode;
  r.zero = 0;
}
void interp_edge_note(uint32_t from, uint32_t to, uint8_t kind, uint8_t opcode, uint16_t S);
uint64_t interp_bridge_edge_total();
uint32_t interp_bridge_edge_capacity();
bool interp_bridge_edge_get(uint64_t index, InterpEdgeRecord *out);
const char *interp_bridge_edge_kind_name(int kind);
void interp_bridge_dump_recent_steps(int n, FILE *file);
void interp_bridge_dump_recent_edges(int n, FILE *file);
void interp_bridge_dump_recent(int n, FILE *file);
void itrace_install_dump_hook();
// ring: 256 entries of (pc24, opcode) indexed by step count mod 256.
struct InterpTraceEntry {
  uint32_t pc24;
  uint8_t opcode;
};
void itrace_dump(uint32_t entry_pc, const InterpTraceEntry *head, int head_count, const InterpTraceEntry *ring,
                 long total_steps);
// Residual log of interpreted steps (decided on the first call).
void residual_note(uint32_t pc24, uint8_t e, uint8_t m, uint8_t x, bool interrupt_run, bool quiescent);
void residual_write();

// ---- the bus part of the bridge's rollback block ----
struct BridgeDynRecord {
  uint32_t address24;
  uint8_t value;
  uint8_t valid;
  uint8_t zero[2];
};
constexpr int kBridgeDynCacheSize = 64;
struct BridgeBusRollback {
  uint64_t apu_pending;
  uint64_t write_epoch;
  uint64_t continuous_epoch;
  uint64_t dynamic_epoch;
  uint64_t bus_master;
  uint32_t bus_cycles;
  uint32_t bus_timing_active;
  BridgeDynRecord cache[kBridgeDynCacheSize];
};
void bridge_bus_rb_get(BridgeBusRollback *out);
void bridge_bus_rb_set(const BridgeBusRollback *in);
// Clears the 64 dynamic-value records and sets all five epochs to 0.
void bridge_bus_reset_dynamic_cache();

// ---- what the bus and the yields use of the run core (defined there) ----
int interp_bridge_depth();         // bridge runs active
int interp_bridge_sched_depth();   // scheduler runs active
uint32_t interp_bridge_unwind_pending_pc();  // pending unwind pc, 0 = none
// Records a resume-ring entry (prev pc, new pc, S, site, kind) at the current depths.
void interp_bridge_resume_record(uint32_t prev_pc24, uint32_t new_pc24, uint16_t S, int site, int kind);
// Records a "set" entry from the current resume pc and sets the resume pc.
void lle_resume_set(uint32_t pc24, int site, uint16_t S);
// Arms the yield unwind at pc for the run at owner_depth.
void interp_bridge_arm_yield_unwind(uint32_t pc24, int owner_depth, bool is_deadline);
// s_interpret_all: no bounce into generated code at all.
bool interp_bridge_interpret_all_active();

// Resume-ring sites and kinds.
enum BridgeResumeSite : int {
  kSiteIrqPending = 0, kSiteDeadline = 1, kSiteD9Irq = 2, kSiteD9Deadline = 3, kSiteQuiescent = 4,
  kSiteStablePoll = 5, kSiteJoypadWait = 6, kSiteNestedHandoff = 7, kSiteYieldFlag = 8, kSiteWai = 9,
  kSiteDeadlineUnwind = 10, kSiteYieldUnwind = 11, kSiteYieldPrimitive = 12, kSiteStepCap = 13,
  kSiteExternal = 14, kSiteRollback = 15,
};
enum BridgeResumeKind : int { kResumeSet = 0, kResumeUnwindArm = 1, kResumeUnwindConsume = 2, kResumeRestore = 3 };

// Tests: drops the cached switches so the next access reads them again.
void bridge_bus_switches_reload();
