// Dispatch lookups: which guest addresses have generated bodies for the live
// accumulator and index widths, the bank-mirror rule, the guard that keeps
// bodies of work-RAM routines from running once their bytes changed, the
// AOT-resume table and the active-program selection. Main thread only.
#pragma once
#include <cstdint>
#include <cstdio>

#include "runtime/dispatch/dispatch_types.h"

struct CpuState;

// ---- lookups (pc24 arguments are taken modulo $1000000) ----
int32_t cpu_dispatch_pc_from(CpuState *cpu, uint32_t pc24, uint16_t s_after, uint32_t origin24);
int32_t cpu_dispatch_pc(CpuState *cpu, uint32_t pc24, uint16_t s_after);
int32_t cpu_dispatch_pc_paired(CpuState *cpu, uint32_t pc24, uint8_t kind);
int32_t cpu_dispatch_call_pc(CpuState *cpu, uint32_t target24, uint32_t site24);
int32_t cpu_dispatch_call_pc_pushed(CpuState *cpu, uint32_t target24, uint32_t site24, uint8_t kind,
                                    uint32_t *out);
int cpu_dispatch_has_entry(CpuState *cpu, uint32_t pc24);
uint8_t cpu_dispatch_inline_arg_bytes(uint32_t pc24);
int cpu_dispatch_pc_matches(uint32_t pc_a, uint32_t pc_b);
// Entry mode: X in bit 0, M in bit 1 (E in bit 2 is not consulted).
const char *cpu_dispatch_entry_reason(uint32_t pc24, uint8_t entry_mode);
int dispatch_has_full_hirom_mirror(uint32_t pc24);
int cpu_aot_rom_mapping_matches(uint32_t pc24, uint32_t rom_offset, uint32_t length);
GeneratedFn cpu_aot_resume_fn(CpuState *cpu, uint32_t pc24);
int32_t cpu_dispatch_resume_paired(CpuState *cpu, uint32_t pc24, uint16_t entry_s, uint8_t kind, GeneratedFn fn);
[[noreturn]] void cpu_aot_resume_miss(CpuState *cpu, uint32_t key);
// Whether the bank-mirror retry at pc24 XOR $800000 is allowed.
bool dispatch_mirror_retry_allowed(uint32_t pc24);
// The record for pc24 in the active table (no mirror, no body test), or null.
const DispatchEntry *dispatch_find_record(uint32_t pc24);

// ---- RAM guard ----
// 1 when the body for a work-RAM pc24 must not run (bytes changed, or no
// guard record); prints the rate-limited "[ram-guard]" messages.
int _ram_guard_blocks(CpuState *cpu, uint32_t pc24);
// The published FNV-1a-32 (offset basis 0x811C9DC5, prime 16,777,619).
inline uint32_t fnv1a32_update(uint32_t h, uint8_t byte) { return (h ^ byte) * 16777619u; }
constexpr uint32_t kFnv1a32Basis = 0x811C9DC5u;
uint32_t fnv1a32(const uint8_t *data, uint32_t size);
// Noted refusals (up to 32 pcs): the count for pc24, 0 when never noted.
uint64_t ram_guard_note_count(uint32_t pc24);
void ram_guard_notes_reset();

// ---- active program ----
void cpu_select_program(const DispatchEntry *table, uint32_t count, const RamRoutineGuard *guards,
                        uint32_t guard_count);
const DispatchEntry *cpu_select_interpreted_program();
// The table, guard table (with their counts) every lookup uses now.
const DispatchEntry *dispatch_active_table(uint32_t *count);
const RamRoutineGuard *dispatch_active_guards(uint32_t *count);

// ---- counters and the (disabled) dispatch log ----
extern uint64_t g_dispatch_found1;
extern uint64_t g_dispatch_found0;
struct CpuDispatchLogEvent;
uint32_t cpu_dispatch_log_count();
const CpuDispatchLogEvent *cpu_dispatch_log_at(uint32_t index);
void cpu_dispatch_found_totals(uint64_t *found, uint64_t *missed);
void CpuDispatchLogDumpJson(FILE *file);
