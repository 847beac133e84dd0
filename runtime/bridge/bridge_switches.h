// Environment switches of the bridge's run wrapper, run core, unwind and
// tier-2 units, taken from the switch registry on first use and kept
// until switches_reload().
#pragma once
#include <cstdint>

// A hex pc range from "%lx-%lx"; empty (lo > hi) when unset or malformed.
struct BridgePcRange {
  uint32_t lo = 1, hi = 0;
  bool contains(uint32_t pc24) const { return pc24 >= lo && pc24 <= hi; }
  bool empty() const { return lo > hi; }
};

struct BridgeCoreSwitches {
  int32_t step_cap;
  bool lle_bounce;          // KESTRUNE_LLE_BOUNCE (default on)
  bool interp_trace;        // KESTRUNE_INTERP_TRACE
  bool dtrace;              // KESTRUNE_INTERP_DTRACE
  long pctrace;             // KESTRUNE_INTERP_PCTRACE (0 = off)
  bool xce_trace;           // KESTRUNE_XCE_TRACE
  bool trap_badpb;          // KESTRUNE_TRAP_BADPB
  bool yield_stack_diag;    // KESTRUNE_YIELD_STACK_DIAG
  bool c2watch;             // KESTRUNE_C2WATCH
  BridgePcRange cyc_watch;  // KESTRUNE_CYC_WATCH
  BridgePcRange ibr_watch;  // KESTRUNE_IBRWATCH
  long ibr_frame;           // KESTRUNE_IBRWATCH_FRAME, -1 = any
  BridgePcRange trap_yield; // KESTRUNE_TRAP_YIELD
  bool deadline_diag;       // KESTRUNE_DEADLINE_DIAG
  uint32_t wlog_interp_target;  // KESTRUNE_WLOG_INTERP_TARGET, ~0 = none
  bool tier2_verbose;       // KESTRUNE_TIER2_VERBOSE
  bool wlog_state;          // KESTRUNE_WLOG_STATE
  bool no_deferred_time;    // KESTRUNE_NO_DEFERRED_TIME
  // Any per-step diagnostic on: the step loop takes its slow path.
  bool any_step_diag;
};

// The cached switches (read on the first call).
const BridgeCoreSwitches &bridge_core_switches();
