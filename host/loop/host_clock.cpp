/*
 * Keeps two deadlines in one SnesHostClock, one for simulating and one for presenting, in seconds
 * on the caller's time base. A caller resets the clock, asks whether a deadline is due, does the
 * work and then reports it done, which moves that deadline on. The functions take the time as an
 * argument, so the pacing can be driven by any clock. Frame skipping keeps its own lag estimate in
 * FrameSkipState.
 */
#include "host/loop/host_clock.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "platform/posix/platform.h"

namespace {
double valid_rate(double hz, double fallback) { return std::isfinite(hz) && hz > 0 ? hz : fallback; }

constexpr double kFixedRates[] = {60, 90, 120, 144, 165, 240, 360};
bool fixed_rate(double hz) { return std::find(std::begin(kFixedRates), std::end(kFixedRates), hz) != std::end(kFixedRates); }
}  // namespace

void snes_host_clock_reset(SnesHostClock *clock, double now, double simulation_hz, double presentation_hz) {
  clock->next_simulation = now;
  clock->next_presentation = now;
  clock->simulation_hz = valid_rate(simulation_hz, kDefaultSimulationHz);
  clock->presentation_hz = valid_rate(presentation_hz, kDefaultPresentationHz);
  clock->simulated = clock->presented = clock->skipped = 0;
}

bool snes_host_clock_simulation_due(const SnesHostClock *clock, double now) { return now >= clock->next_simulation; }

void snes_host_clock_simulation_done(SnesHostClock *clock, double now, bool keep, double periods) {
  const double candidate = clock->next_simulation + periods / clock->simulation_hz;
  // A late frame drops the missed time and is due one period from now, whatever periods says.
  clock->next_simulation = keep || now <= candidate ? candidate : now + 1.0 / clock->simulation_hz;
  clock->simulated++;
}

void snes_host_clock_simulation_done_from_start(SnesHostClock *clock, double start, double now, bool keep,
                                                double periods) {
  const double d = periods / clock->simulation_hz;
  const double candidate = clock->next_simulation + d;
  clock->next_simulation = keep || now <= candidate ? candidate : start + d;
  clock->simulated++;
}

bool snes_host_clock_presentation_due(const SnesHostClock *clock, double now) {
  return now >= clock->next_presentation;
}

void snes_host_clock_presentation_done(SnesHostClock *clock, double now) {
  const double p = 1.0 / clock->presentation_hz;
  // Whole periods missed: at 60 Hz and 40 ms late, k is 2, so the deadline moves three periods (50
  // ms) and two count as skipped.
  const double k = std::floor(std::max(now - clock->next_presentation, 0.0) / p);
  clock->next_presentation += (k + 1) * p;
  clock->presented++;
  clock->skipped += uint64_t(k);
}

double snes_host_clock_alpha(const SnesHostClock *clock, double now) {
  // With a quarter period left before the next simulation this gives 0.75.
  return std::clamp(1.0 - (clock->next_simulation - now) * clock->simulation_hz, 0.0, 1.0);
}

double snes_host_clock_next_deadline(const SnesHostClock *clock) {
  // std::min would return a NaN first argument, and the wait would have no usable deadline.
  if (std::isnan(clock->next_simulation)) return clock->next_presentation;
  return std::min(clock->next_simulation, clock->next_presentation);
}

bool snes_host_valid_fps(double hz) { return hz == 0 || fixed_rate(hz); }

double snes_host_presentation_hz(double requested, double display) {
  if (fixed_rate(requested)) return requested;
  if (!std::isfinite(display) || display < 1) return 60;
  return std::min(display, 360.0);
}

bool FrameSkipNext(FrameSkipState *s, bool frame_skip_on, bool paced, double frame_start) {
  if (!paced || !frame_skip_on) {
    s->last_start = 0;
    return false;
  }
  // Zero marks no previous start, so the first paced frame adds no lag. Starts 30 ms apart add
  // 13.3 ms, above the 8.3 ms threshold, so that picture is skipped.
  if (s->last_start != 0) s->lag = std::clamp(frame_start - s->last_start + s->lag - 1.0 / 60, 0.0, 1.0 / 15);
  s->last_start = frame_start;
  if (s->lag > 1.0 / 120 && s->run < 3) {
    s->run++;
    return true;
  }
  s->run = 0;
  return false;
}

double ProcessCpuSeconds() { return platform_process_cpu_seconds(); }
