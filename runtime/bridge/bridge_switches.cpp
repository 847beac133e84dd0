/*
 * Fills one static record from the switch registry and hands out a reference to it, so hot code
 * tests plain fields instead of looking switches up. The first call reads every field, works out
 * the combined diagnostic flag and sets the read mark last; later calls return at once. A reload
 * only clears the mark, and the next call refills the same record in place, so a reference held
 * across a reload sees the new values from then on.
 */
#include "runtime/bridge/bridge_switches.h"

#include <cstdio>

#include "runtime/switches/switches.h"

namespace {
BridgeCoreSwitches s_switches;
bool s_switches_read;

// A hex pc range "%lx-%lx"; empty when unset or malformed.
BridgePcRange pc_range(SwitchId id) {
  // The default range is empty, and sscanf writes to locals because it can store lo before failing
  // on hi. "8000-80FF" gives 0x8000 to 0x80FF, both ends included.
  BridgePcRange r;
  const char *v = switch_text(id);
  unsigned long lo, hi;
  if (v && std::sscanf(v, "%lx-%lx", &lo, &hi) == 2) {
    r.lo = uint32_t(lo);
    r.hi = uint32_t(hi);
  }
  return r;
}

void forget_core_switches() { s_switches_read = false; }

}  // namespace

const BridgeCoreSwitches &bridge_core_switches() {
  if (s_switches_read) return s_switches;
  BridgeCoreSwitches &s = s_switches;
  switches_on_reload(forget_core_switches);
  s.step_cap = int32_t(switch_int(SwitchId::InterpStepCap));
  s.lle_bounce = switch_on(SwitchId::LleBounce);
  s.interp_trace = switch_on(SwitchId::InterpTrace);
  s.dtrace = switch_on(SwitchId::InterpDtrace);
  s.pctrace = long(switch_int(SwitchId::InterpPctrace));
  s.xce_trace = switch_on(SwitchId::XceTrace);
  s.trap_badpb = switch_on(SwitchId::TrapBadpb);
  s.yield_stack_diag = switch_on(SwitchId::YieldStackDiag);
  s.c2watch = switch_on(SwitchId::C2watch);
  s.cyc_watch = pc_range(SwitchId::CycWatch);
  s.ibr_watch = pc_range(SwitchId::Ibrwatch);
  s.ibr_frame = long(switch_int(SwitchId::IbrwatchFrame));
  s.trap_yield = pc_range(SwitchId::TrapYield);
  s.deadline_diag = switch_on(SwitchId::DeadlineDiag);
  const int64_t t = switch_int(SwitchId::WlogInterpTarget);
  // Unset must match no pc, and ~0u lies outside the 24-bit range; other values lose their upper
  // bits, so 0x1008000 becomes 0x008000.
  s.wlog_interp_target = t >= 0 ? uint32_t(t & 0xFFFFFF) : ~0u;
  s.tier2_verbose = switch_on(SwitchId::Tier2Verbose);
  s.wlog_state = switch_on(SwitchId::WlogState);
  s.no_deferred_time = switch_on(SwitchId::NoDeferredTime);
  // Must follow the reads above, as it combines their results.
  s.any_step_diag = s.interp_trace || s.dtrace || s.pctrace || s.xce_trace || s.trap_badpb || s.c2watch ||
                    !s.cyc_watch.empty();
  s_switches_read = true;
  return s;
}

int32_t interp_step_cap() { return bridge_core_switches().step_cap; }
