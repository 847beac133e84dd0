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

// The per-line count's quiet window (see snes_refresh_quiet_until). Once a
// caller has asked for it, it may move the charged-up-to clock on by itself
// while the clock stays below the window's end, as every instruction's charge
// would, and the phase those charges would have added (all of the move)
// follows the clock: the phase is the window's phase plus the clock's move
// since the window was anchored. Every function here works on the settled
// phase and anchors the window again where it leaves the clock and phase; a
// beam charge (whose window moves the clock without any phase) closes it.
bool s_window_open;
uint64_t s_window_from;   // the charged-up-to clock at the anchor
uint64_t s_window_phase;  // the phase at the anchor

inline void settle_window() {
  if (s_window_open) s_refresh_phase = s_window_phase + (g_refresh_charged_upto - s_window_from);
}
inline void anchor_window() {
  if (!s_window_open) return;
  s_window_from = g_refresh_charged_upto;
  s_window_phase = s_refresh_phase;
}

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
  settle_window();
  const uint64_t now = g_cpu.master;
  const uint64_t c = g_refresh_charged_upto;
  uint64_t charged = 0;
  if (c == 0 || c > now) {
    g_refresh_charged_upto = now;
  } else if (g_snes && refresh_at_beam()) {
    s_window_open = false;
    return charge_at_beam(now, c);
  } else {
    charged = charge_approximate(now, c);
  }
  anchor_window();
  return charged;
}

uint64_t snes_refresh_quiet_until() {
  settle_window();
  const uint64_t c = g_refresh_charged_upto;
  // The beam charge has a window when it left its next point for the clock
  // it charged up to (a clock jump leaves none).
  if (g_snes && refresh_at_beam()) {
    s_window_open = false;
    return cache_holds(c) ? s_cache_point : 0;
  }
  // The per-line count charges nothing until the phase reaches a whole line.
  if (c == 0 || s_refresh_phase >= kSnesLineClocks) return 0;
  s_window_open = true;
  anchor_window();
  return c + (kSnesLineClocks - s_refresh_phase);
}

void snes_refresh_exempt() {
  settle_window();
  g_refresh_charged_upto = g_cpu.master;
  s_cache_valid = false;
  anchor_window();
}

void snes_refresh_state_get(uint64_t *phase, uint64_t *charged) {
  settle_window();
  if (phase) *phase = s_refresh_phase;
  if (charged) *charged = g_refresh_charged_upto;
}

void snes_refresh_state_set(uint64_t phase, uint64_t charged) {
  s_refresh_phase = phase;
  g_refresh_charged_upto = charged;
  s_cache_valid = false;
  anchor_window();
}
