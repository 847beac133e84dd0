// The CX4's saved state. The data ROM is rebuilt at load and the tool
// statistics are not state; the clock travels on its own.
#include "runtime/state/state_stream.h"
#include "snes/cx4/cx4_chip.h"

int cx4_saveload(Cx4 *chip, SaveLoadStream *s) {
  if (!chip || !s) return 0;
  sl_bytes(s, chip->cache, sizeof chip->cache);
  sl_bytes(s, chip->data_ram, sizeof chip->data_ram);
  sl_bytes(s, &chip->r, sizeof chip->r);
  sl_bytes(s, &chip->ctl, sizeof chip->ctl);
  sl_bytes(s, chip->stack, sizeof chip->stack);
  sl_value(s, chip->irq_pending);
  sl_value(s, chip->pending);
  sl_value(s, chip->remainder);
  return !RtlStateStreamFailed(s);
}

int cx4_saveload_clock(Cx4 *chip, SaveLoadStream *s) {
  if (!chip || !s) return 0;
  sl_value(s, chip->last_clock);
  // A streamed clock is a real time stamp: the next catch-up counts from it.
  chip->clock_started = 1;
  return !RtlStateStreamFailed(s);
}
