// DRAM refresh: the CPU stalls 40 master clocks once per line. Charged
// against g_cpu.master as the guest runs.
#pragma once
#include <cstdint>

constexpr uint64_t kRefreshStallClocks = 40;
// Gaps at least this long are clock jumps (loads, fast-forward), not run time.
constexpr uint64_t kRefreshBeamJumpClocks = 5586945;
constexpr uint64_t kRefreshPhaseJumpClocks = 5588308;

// Master clock up to which refresh is charged; 0 = no baseline yet.
extern uint64_t g_refresh_charged_upto;

// Charges the stalls due up to g_cpu.master; returns the clocks added.
uint64_t snes_refresh_charge();
// Right after snes_refresh_charge(): the clock before which the next charge,
// with the charged-up-to clock where this one left it or moved on to
// g_cpu.master by the caller, would only move that clock to g_cpu.master (no
// refresh point lies in between, or the per-line count only adds to its
// phase, which then follows the clock's move). 0 when a charge must always
// run. Callers that charge after every instruction move the clock themselves
// below it.
uint64_t snes_refresh_quiet_until();
// Moves the charged-up-to clock to now without charging.
void snes_refresh_exempt();
void snes_refresh_state_get(uint64_t *phase, uint64_t *charged);
void snes_refresh_state_set(uint64_t phase, uint64_t charged);
