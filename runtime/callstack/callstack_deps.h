// What the call stack and the refresh charge use from their neighbours: the
// scope write log of the guest bus, the machine's DRAM refresh placement and
// the runtime's frame counter.
#pragma once
#include <cstdint>

#include "runtime/bus/write_log.h"  // wlog_scope_available/enter/exit, g_wlog_configured, g_wlog_active

struct Snes;

// Machine: beam timing.
extern Snes *g_snes;
uint64_t snes_next_refresh(Snes *snes, uint64_t clock);
bool snes_refresh_at_beam();

// Runtime: frames run since the last reset.
extern uint32_t snes_frame_counter;
