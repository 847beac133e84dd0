// What the bridge's run core and tier-2 fallbacks use of other units:
// coverage capture (its switch, instruction costs, journal and manifest
// writers) and the cartridge coprocessors' IRQ queries. The coprocessor
// queries have weak defaults in bridge_neighbours.cpp (no chip) that the
// owning unit's definition replaces at link time.
#pragma once
#include <cstdint>
#include <cstdio>

#include "runtime/coverage/coverage.h"

struct Cart;
struct SuperFx;
struct Cx4;
struct Sa1;

// ---- cartridge coprocessors (none exists in this build) ----
int cx4_irq_pending(Cx4 *chip);
bool sa1_cpu_irq_pending(Sa1 *chip);
// The GSU's IRQ byte toward the main CPU; 0 for no chip.
uint8_t superfx_irq_flag(const SuperFx *chip);

// A coprocessor of the cartridge holds an IRQ for the main CPU.
bool bridge_coprocessor_irq_pending(const Cart *cart);
