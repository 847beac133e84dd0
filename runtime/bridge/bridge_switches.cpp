#include "runtime/bridge/bridge_switches.h"

#include <cstdio>
#include <cstdlib>

namespace {
BridgeCoreSwitches s_switches;
bool s_switches_read;
}  // namespace

bool bridge_env_on(const char *name) {
  const char *v = std::getenv(name);
  return v && *v && *v != '0';
}

bool bridge_env_set(const char *name) {
  const char *v = std::getenv(name);
  return v && *v;
}

BridgePcRange bridge_env_pc_range(const char *name) {
  BridgePcRange r;
  const char *v = std::getenv(name);
  unsigned long lo, hi;
  if (v && *v && std::sscanf(v, "%lx-%lx", &lo, &hi) == 2) {
    r.lo = uint32_t(lo);
    r.hi = uint32_t(hi);
  }
  return r;
}

long long bridge_env_number(const char *name, long long dflt) {
  const char *v = std::getenv(name);
  if (!v || !*v) return dflt;
  return std::strtoll(v, nullptr, 0);
}

const BridgeCoreSwitches &bridge_core_switches() {
  if (s_switches_read) return s_switches;
  BridgeCoreSwitches &s = s_switches;
  const long long cap = bridge_env_number("KESTRUNE_INTERP_STEP_CAP", 2000000);
  s.step_cap = cap < 1001 ? 1000 : (cap > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(cap));
  const char *bounce = std::getenv("KESTRUNE_LLE_BOUNCE");
  s.lle_bounce = !bounce || bounce[0] != '0';
  s.interp_trace = bridge_env_set("KESTRUNE_INTERP_TRACE");
  s.dtrace = bridge_env_set("KESTRUNE_INTERP_DTRACE");
  const long long pct = bridge_env_number("KESTRUNE_INTERP_PCTRACE", 0);
  s.pctrace = pct > 0 ? long(pct) : 0;
  s.xce_trace = bridge_env_set("KESTRUNE_XCE_TRACE");
  s.trap_badpb = bridge_env_set("KESTRUNE_TRAP_BADPB");
  s.yield_stack_diag = bridge_env_set("KESTRUNE_YIELD_STACK_DIAG");
  s.c2watch = bridge_env_set("KESTRUNE_C2WATCH");
  s.cyc_watch = bridge_env_pc_range("KESTRUNE_CYC_WATCH");
  s.ibr_watch = bridge_env_pc_range("KESTRUNE_IBRWATCH");
  s.ibr_frame = long(bridge_env_number("KESTRUNE_IBRWATCH_FRAME", -1));
  s.trap_yield = bridge_env_pc_range("KESTRUNE_TRAP_YIELD");
  s.deadline_diag = bridge_env_set("KESTRUNE_DEADLINE_DIAG");
  const char *t = std::getenv("KESTRUNE_WLOG_INTERP_TARGET");
  s.wlog_interp_target = (t && *t) ? uint32_t(std::strtoul(t, nullptr, 16) & 0xFFFFFF) : ~0u;
  s.tier2_verbose = bridge_env_on("KESTRUNE_TIER2_VERBOSE");
  s.any_step_diag = s.interp_trace || s.dtrace || s.pctrace || s.xce_trace || s.trap_badpb || s.c2watch ||
                    !s.cyc_watch.empty();
  s_switches_read = true;
  return s;
}

void interp_bridge_core_switches_reload() { s_switches_read = false; }

int32_t interp_step_cap() { return bridge_core_switches().step_cap; }
