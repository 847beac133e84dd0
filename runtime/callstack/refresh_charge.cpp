// DRAM refresh charging. In beam mode the stall lands at the machine's real
// refresh point of each line; otherwise 40 clocks are charged per 1,364 run.
#include "runtime/callstack/refresh_charge.h"

#include "runtime/callstack/callstack_deps.h"
#include "runtime/cpu/cpu_state.h"
#include "snes/machine/snes.h"
#include "snes/machine/snes_switches.h"

uint64_t g_refresh_charged_upto;

namespace {

uint64_t s_refresh_phase;
// One-entry cache: the next refresh point after s_cache_from, which is the
// next one after every clock from there up to it. Valid while the
// charged-up-to clock lies in that span (callers that charge after every
// instruction move it there themselves), so a check between line boundaries
// costs two comparisons.
uint64_t s_cache_from;
uint64_t s_cache_point;
bool s_cache_valid;

inline bool cache_holds(uint64_t c) { return s_cache_valid && s_cache_from <= c && c < s_cache_point; }

uint64_t charge_at_beam(uint64_t now, uint64_t c) {
  if (now - c >= kRefreshBeamJumpClocks) {
    g_refresh_charged_upto = now;
    s_cache_valid = false;
    return 0;
  }
  uint64_t point = cache_holds(c) ? s_cache_point : snes_next_refresh(g_snes, c);
  uint64_t charged = 0;
  while (point <= now) {
    now += kRefreshStallClocks;
    charged += kRefreshStallClocks;
    const uint64_t next = snes_next_refresh(g_snes, point);
    if (next <= point) break;  // a machine that cannot place the next point ends the walk
    point = next;
  }
  g_cpu.master = now;
  g_refresh_charged_upto = now;
  s_cache_from = now;
  s_cache_point = point;
  s_cache_valid = true;
  return charged;
}

// The machine's rule of snes_refresh_at_beam, read here without the call:
// the charge runs after every guest instruction.
inline bool refresh_at_beam() { return snes_switch_on(snes_switches().refresh_at_beam); }

uint64_t charge_approximate(uint64_t now, uint64_t c) {
  s_refresh_phase += now - c;
  uint64_t charged = 0;
  if (s_refresh_phase >= kRefreshPhaseJumpClocks) {
    s_refresh_phase = 0;
  } else if (s_refresh_phase >= kSnesLineClocks) {
    charged = kRefreshStallClocks * (s_refresh_phase / kSnesLineClocks);
    s_refresh_phase %= kSnesLineClocks;
    g_cpu.master += charged;
  }
  g_refresh_charged_upto = g_cpu.master;
  return charged;
}

}  // namespace

uint64_t snes_refresh_charge() {
  const uint64_t now = g_cpu.master;
  const uint64_t c = g_refresh_charged_upto;
  if (c == 0 || c > now) {
    g_refresh_charged_upto = now;
    return 0;
  }
  if (g_snes && refresh_at_beam()) return charge_at_beam(now, c);
  return charge_approximate(now, c);
}

uint64_t snes_refresh_quiet_until() {
  // Only the beam charge has a window, and only when it left its next point
  // for the clock it charged up to (a clock jump leaves none).
  if (!cache_holds(g_refresh_charged_upto) || !g_snes || !refresh_at_beam()) return 0;
  return s_cache_point;
}

void snes_refresh_exempt() {
  g_refresh_charged_upto = g_cpu.master;
  s_cache_valid = false;
}

void snes_refresh_state_get(uint64_t *phase, uint64_t *charged) {
  if (phase) *phase = s_refresh_phase;
  if (charged) *charged = g_refresh_charged_upto;
}

void snes_refresh_state_set(uint64_t phase, uint64_t charged) {
  s_refresh_phase = phase;
  g_refresh_charged_upto = charged;
  s_cache_valid = false;
}
