// The zazuroiled-call stack: one record per active generated (or interpreted)
// guest call beside the host's own call chain, and the call contexts that
// settle guest control flow that does not nest like host calls (non-local
// returns, tail calls, resumes after a yield, abandoned dispatches, host
// callbacks). Main thread only.
#pragma once
#include <cstdint>
#include <cstdio>

#include "runtime/callstack/refresh_charge.h"

struct CpuState;

constexpr int kZazuroStackCap = 64;

// Names of the recorded calls (owned by the generated program); slot
// g_zazuro_stack_top - 1 is the innermost.
extern const char *g_zazuro_stack[kZazuroStackCap];
extern int32_t g_zazuro_stack_top;
// Guest S at entry per depth; the generated prologue rewrites its own slot
// after taking an inherited tail-call context.
extern uint16_t g_cpu_entry_s[kZazuroStackCap];
extern uint32_t g_interrupt_context_depth;
// Last function pushed or returned to; "(none)" on an empty stack, "(host)"
// inside a host context.
extern const char *g_last_zazuro_func;
// Depth after the last pop, -1 after a push.
extern int32_t g_zazuro_yield_popped_top;
// Stack slot whose push opened the write-log scope, -1 when none.
extern int32_t g_wlog_aot_slot;

// ---- stack ----
void ZazuroStackPush(const char *name);
void ZazuroStackPushInterpreter(const char *name);
int32_t ZazuroStackPop();
int32_t ZazuroStackPopYield();
void ZazuroStackDump();
void ZazuroStackBalDumpStderr();
void ZazuroStackBalDumpJson(FILE *file);
int zazuro_snap_lookup();

// ---- return resolution ----
// Skip count N > 0 for a return that lands in an ancestor's caller, or -1.
int32_t cpu_resolve_ancestor_skip(uint16_t return_s);
int32_t cpu_resolve_post_return_skip(uint16_t s);
bool cpu_entry_frame(int32_t depth, uint16_t *entry_s, uint8_t *ret_kind, uint8_t *tail);
void zazuro_dump_frame_array(FILE *file, uint16_t return_s);

// ---- contexts ----
struct CpuTailcallContext {
  uint8_t valid;
  uint16_t entry_s;
  uint8_t ret_kind;
};

void cpu_tailcall_inherit_return_context(uint16_t entry_s, uint8_t ret_kind);
bool cpu_take_tailcall_return_context(uint16_t *entry_s, uint8_t *ret_kind);
void cpu_tailcall_context_save(CpuTailcallContext *record);
void cpu_tailcall_context_restore(const CpuTailcallContext *record);

void cpu_arm_aot_resume(uint32_t pc24, uint16_t entry_s, uint8_t ret_kind);
// The armed 24-bit resume address (disarming it), or 0 when none is armed.
uint32_t cpu_take_aot_resume(uint16_t *entry_s, uint8_t *ret_kind);

void cpu_interrupt_context_enter();
uint32_t cpu_interrupt_context_leave();
bool cpu_interrupt_context_active();

// Empties the stack, the interrupt depth and the tail-call context: at every
// frame start (watchdog) and when a guest scope ends.
void cpu_guest_scope_unwind();

using CpuHostCallback = void (*)(void *user);
// Runs callback(user) with an empty guest context and restores the call
// record afterwards; returns the restored cpu->ret_kind.
uint8_t cpu_with_host_context(CpuState *cpu, CpuHostCallback callback, void *user);

// ---- unresolved dispatches ----
// Skips the handler, balances S as if the call had returned and audits the site; returns 0.
int32_t cpu_unresolved_abandon_balanced(CpuState *cpu, uint32_t site, uint16_t entry_s, uint8_t ret_kind);
void CpuUnresolvedAbandonDumpJson(FILE *file);
