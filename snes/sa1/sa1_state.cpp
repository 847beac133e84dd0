// The SA-1's saved state: its processor, the register block, I-RAM and the
// clock, timer and conversion counters, in a fixed order.
#include "runtime/interp/interp816.h"
#include "runtime/state/state_stream.h"
#include "snes/sa1/sa1_internal.h"

void sa1_saveload(Sa1 *c, SaveLoadStream *stream) {
  if (!c || !stream) return;
  interp816_saveload(c->cpu, stream);
  sl_bytes(stream, &c->r, sizeof c->r);
  sl_bytes(stream, c->iram, sizeof c->iram);
  sl_value(stream, c->clock);
  sl_value(stream, c->instructions);
  sl_value(stream, c->h_count);
  sl_value(stream, c->v_count);
  sl_value(stream, c->cc2_line);
  sl_value(stream, c->cc1_active);
  sl_value(stream, c->last_bus);
  sl_value(stream, c->vector_mode);
  sl_value(stream, c->extra_cycles);
  sl_value(stream, c->cpu_bus_address);
  sa1_rom_remap(c);
  // A clock of 0 was never caught up: the next catch-up adopts the
  // machine's clock, as after a reset.
  c->clock_unset = c->clock == 0;
}
