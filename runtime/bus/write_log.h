// Two diagnostic write logs of the guest bus: the scope write log (the
// writes of selected generated calls, with entry and exit registers) and the
// address watch (every write into a window of addresses, with an optional
// halt on a chosen work-RAM byte). Both read their switches once.
#pragma once
#include <cstdint>
#include <cstdio>

// ---- scope write log: KESTRUNE_WLOG, KESTRUNE_WLOG_MAXCALLS ----
extern bool g_wlog_inited;
extern FILE *g_wlog_fp;
extern int g_wlog_configured;  // -1 not yet known, 0 no file, 1 file open
extern int g_wlog_max_calls;
extern int g_wlog_calls;       // scopes completed (that wrote)
extern bool g_wlog_active;
extern bool g_wlog_scope_open;
extern uint32_t g_wlog_scope_wrote;  // bytes written in the open scope
extern char g_wlog_tag[80];
extern uint16_t g_wlog_eA, g_wlog_eX, g_wlog_eY;
extern uint8_t g_wlog_eM, g_wlog_eXf, g_wlog_eDB, g_wlog_ePB;

bool wlog_scope_available();
void wlog_scope_enter(const char *name);
void wlog_scope_exit();
// One write inside an active scope (width 1 or 2).
void wlog_scope_note(uint8_t bank, uint16_t address, uint32_t value, int width);

// ---- address watch: KESTRUNE_WLOG_ADDR "lo:hi:path", _CAP, _STATE, _HALT "off:min" ----
extern int g_wlog_addr_enabled;  // -1 switches not read, 0 off, 1 on
extern uint16_t g_wlog_addr_lo, g_wlog_addr_hi;
extern FILE *g_wlog_addr_fp;
extern uint64_t g_wlog_addr_n;
extern uint64_t g_wlog_addr_cap;
extern bool g_wlog_addr_state;
extern int32_t g_wlog_halt_off;  // work-RAM offset, -1 = no halt
extern uint32_t g_wlog_halt_min;

void wlog_addr_lazy();
void wlog_addr_note_via(uint8_t bank, uint16_t address, uint32_t value, int width, const char *via);
void wlog_addr_note_direct(uint32_t wram_offset, uint8_t value, const char *via);

// Both logs for one CPU write, before it is stored. Cheap when both are off.
[[gnu::always_inline]] inline void wlog_note_cpu_write(uint8_t bank, uint16_t address, uint32_t value, int width) {
  if (g_wlog_active) wlog_scope_note(bank, address, value, width);
  if (g_wlog_addr_enabled != 0) {
    if (g_wlog_addr_enabled < 0) wlog_addr_lazy();
    if (g_wlog_addr_enabled > 0) wlog_addr_note_via(bank, address, value, width, nullptr);
  }
}

// Set by the execution bridge: the 24-bit pc of the interpreted instruction
// that writes, and the dump of its recent steps that the halt prints.
extern uint32_t g_interp_wlog_pc24;
using InterpRecentDumpHook = void (*)(int count, FILE *file);
extern InterpRecentDumpHook g_interp_recent_dump_hook;
