// Host monotonic clock for the interpreter's opcode timer.
#include <ctime>

#include "runtime/interp/interp816.h"
#include "runtime/interp/interp816_clock.h"

namespace {

// The counter is CLOCK_MONOTONIC in nanoseconds; its frequency is fixed.
bool defaultFrequency(int64_t *hz) {
  timespec ts;
  if (clock_getres(CLOCK_MONOTONIC, &ts) != 0) return false;
  *hz = 1000000000;
  return true;
}

bool defaultCounter(int64_t *ticks) {
  timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return false;
  *ticks = (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
  return true;
}

Interp816FrequencyFn s_frequency = defaultFrequency;
Interp816CounterFn s_counter = defaultCounter;
double s_scale = -1.0;  // -1 not computed yet; 0 the frequency was unusable

}  // namespace

uint64_t kestrune_host_now_ns() {
  if (s_scale < 0) {
    int64_t hz = 0;
    s_scale = (s_frequency(&hz) && hz > 0) ? 1e9 / (double)hz : 0.0;
  }
  int64_t ticks;
  if (s_scale <= 0 || !s_counter(&ticks)) return 0;
  return (uint64_t)((double)ticks * s_scale);
}

void interp816_clock_set_source_for_testing(Interp816FrequencyFn frequency, Interp816CounterFn counter) {
  s_frequency = frequency ? frequency : defaultFrequency;
  s_counter = counter ? counter : defaultCounter;
  s_scale = -1.0;
}
