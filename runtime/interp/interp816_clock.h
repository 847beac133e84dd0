// Test seam of the host clock: the counter and its frequency can be replaced
// (null restores the host's), which also forgets the computed scale.
#pragma once
#include <cstdint>

using Interp816FrequencyFn = bool (*)(int64_t *hz);
using Interp816CounterFn = bool (*)(int64_t *ticks);

void interp816_clock_set_source_for_testing(Interp816FrequencyFn frequency, Interp816CounterFn counter);
