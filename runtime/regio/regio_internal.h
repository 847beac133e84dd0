// Shared between the register paths and the APU synchronisation.
#pragma once
#include <cstdint>

// Both output ports of a 16-bit APU port read ($2140-$217F), synchronised
// as the register path requires, after the read observers and the port log.
void rtl_apu_read_port_pair(uint16_t reg, uint8_t *lo, uint8_t *hi);

// Master clocks to half SPC cycles, floor(clock x 2,050,560 / 21,477,270)
// split into whole seconds and remainder so it cannot overflow.
uint64_t rtl_master_to_half_spc(uint64_t master);

// The access the master-clock mapping computes for (0 = none).
void rtl_apu_note_access(uint16_t reg, bool write);
// Offset subtracted from master-derived SPC cycles.
int64_t rtl_apu_spc_offset();
void rtl_apu_set_spc_offset(int64_t offset);
