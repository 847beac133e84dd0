// The DSP-1's saved state. The firmware is the user's file and is not
// state; the clock travels on its own.
#include "runtime/state/state_stream.h"
#include "snes/dsp1/dsp1_chip.h"

int dsp1_saveload(Dsp1 *chip, SaveLoadStream *s) {
  if (!chip || !s) return 0;
  sl_bytes(s, chip->data_ram, sizeof chip->data_ram);
  sl_bytes(s, &chip->r, sizeof chip->r);
  sl_value(s, chip->pending);
  sl_value(s, chip->remainder);
  sl_bytes(s, &chip->hle_state, sizeof chip->hle_state);
  return !RtlStateStreamFailed(s);
}

int dsp1_saveload_clock(Dsp1 *chip, SaveLoadStream *s) {
  if (!chip || !s) return 0;
  sl_value(s, chip->last_clock);
  // A streamed clock is a real time stamp: the next catch-up counts from it.
  chip->clock_started = 1;
  return !RtlStateStreamFailed(s);
}
