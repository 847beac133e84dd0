// Weak defaults for audio_neighbours.h: nothing to mix.
#include "runtime/audio/audio_neighbours.h"

__attribute__((weak)) int msu1_mix(int16_t *, int) { return 0; }
