// Native-instruction index: the generated per-instruction routines, where each
// may run (continuations, NMI handler, RTI/COP frames, scope), the lookup the
// run core makes at every interpreted step, and the statistics.
#pragma once
#include <cstdint>
#include <cstdio>

struct Interp816Cpu;
struct CpuState;

// A generated routine: performs the instruction on the record and returns its
// CPU cycles, or 0 to decline.
using NativeInstructionFn = int (*)(Interp816Cpu *cpu);

struct NativeInstruction {
  uint32_t pc24;
  uint8_t m, x, e;
  uint8_t length;     // 1..4
  uint8_t bytes[8];   // encoding, opcode first; zero past length
  NativeInstructionFn routine;
};

// One instruction of the work-RAM copy of PHB / MVN / PLB / RTS.
struct NativeWramCopyInstruction {
  uint32_t pc24;
  uint16_t base;  // work-RAM address of the copied routine's first instruction
  uint8_t m, x, e;
  uint8_t scope;  // 1..3
  uint8_t unused[2];
  uint32_t nmi_entry;  // 0 for scope 1
  NativeInstructionFn routine;
};

// One index item per (pc24, m, x, e).
struct NativeIndexItem {
  NativeInstruction ni;
  uint64_t executions;
  uint64_t cycles;
  uint32_t nmi_entry;   // 0 = none
  uint8_t frame_grant;  // RTI/COP may run natively
  uint8_t scope;        // 0 everywhere, 1 continuations, 2 NMI runs, 3 both
  uint16_t wram_addr;   // 0 = ROM instruction
};

// The stats record: u32 pc24, m, x, e, 0, u64 executions, u64 cycles.
struct NativeInstructionStat {
  uint32_t pc24;
  uint8_t m, x, e, zero;
  uint64_t executions;
  uint64_t cycles;
};
static_assert(sizeof(NativeInstructionStat) == 24, "stats record is 24 bytes");

constexpr uint32_t kNativeInstructionMax = 0x20000;

// Standard 65816 lengths with 8-bit immediates (BRK, COP and WDM count 2).
extern const uint8_t k_interp_op_len[256];
// Lengths of every opcode for each pair of widths, indexed [m << 1 | x].
// The immediate accumulator opcodes $09, $29 ... $E9 (low five bits 01001)
// take a byte more while m = 0; the immediate index opcodes $A0, $C0, $E0
// (low five bits 0, from $A0 up) and $A2 while x = 0.
struct InterpOpLengths {
  uint8_t len[4][256];
};
extern const InterpOpLengths k_interp_op_lengths;
// Length of the instruction with the given widths (nonzero = 8 bits).
inline uint32_t interp_insn_length(uint8_t op, uint8_t m, uint8_t x) {
  return k_interp_op_lengths.len[(m != 0) << 1 | (x != 0)][op];
}
// The same for widths held as 0 or 1, as an interpreter record holds them:
// they give the row directly (the mask keeps it in the table whatever they
// hold).
inline uint32_t interp_insn_length01(uint8_t op, uint8_t m01, uint8_t x01) {
  return k_interp_op_lengths.len[(m01 << 1 | x01) & 3][op];
}

// ---- registration (all or nothing; refused while a bridge run is active) ----
bool interp_bridge_add_native_instructions(const NativeInstruction *table, uint32_t count);
bool interp_bridge_add_native_wram_copy_instructions(const NativeWramCopyInstruction *table, uint32_t count);
bool interp_bridge_restrict_native_instructions(const NativeInstruction *table, uint32_t count, int scope);
bool interp_bridge_allow_native_frame_instructions(const NativeInstruction *table, uint32_t count);
bool interp_bridge_allow_native_nmi_instructions(uint32_t entry_pc24, const NativeInstruction *table,
                                                 uint32_t count);
void interp_bridge_clear_native_instructions();
int interp_bridge_set_native_frame_effects_enabled(int flag);
int interp_bridge_set_native_wram_copy_enabled(int flag);
bool interp_bridge_native_instruction_index_enabled();
bool native_instruction_metadata_valid(const NativeInstruction *ni);
bool native_wram_copy_record_valid(const NativeWramCopyInstruction *wc);

// ---- statistics ----
uint64_t interp_bridge_native_frame_grants();
uint64_t interp_bridge_native_nmi_grants();
uint64_t interp_bridge_native_wram_copy_grants();
uint64_t interp_bridge_native_continuation_insns_total();
uint64_t interp_bridge_native_continuation_cycles_total();
uint64_t interp_bridge_native_nmi_insns_total();
uint64_t interp_bridge_native_nmi_cycles_total();
uint64_t interp_bridge_native_wram_copy_insns_total();
uint64_t interp_bridge_native_wram_copy_cycles_total();
uint32_t interp_bridge_native_instruction_stats(NativeInstructionStat *out, uint32_t capacity);

// ---- the step lookup (run core, step 14) ----
// Which grant the current run holds; the run core decides it from its state.
enum NativeRunGrant : int {
  kNativeGrantNone = 0,
  // quiescent mode, not an interrupt run, inside an active scheduler run
  kNativeGrantContinuation = 1,
  // this run is the native-NMI owner's interrupt run
  kNativeGrantNmi = 2,
};
// Has the index any item on pc's page? (the cheap first test)
bool interp_bridge_native_page_has_items(uint32_t pc24);
// The item that may run natively for the instruction at pc with the record's
// widths, after every condition of the lookup (requests, E, interrupt
// context, cartridge, scope, grants, exclusion, code check), or null.
const NativeIndexItem *interp_bridge_native_find(const Interp816Cpu *cpu, uint32_t pc24, int grant,
                                                 uint32_t nmi_owner_entry);
// Finds and runs the routine; returns its cycles (> 0, counted into the
// totals) or 0 when none applies or the routine declined.
int interp_bridge_native_step(Interp816Cpu *cpu, uint32_t pc24, int grant, uint32_t nmi_owner_entry);
// Item lookup only by key (both search paths; tests and diagnostics).
const NativeIndexItem *native_index_lookup_slot(uint32_t pc24, uint8_t m, uint8_t x);
const NativeIndexItem *native_index_lookup_search(uint32_t pc24, uint8_t m, uint8_t x);
uint32_t native_index_item_count();
