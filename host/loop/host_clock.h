// The pacing clock: simulation and presentation deadlines kept apart, in
// seconds of the monotonic clock, and the wait until the nearer one.
#pragma once
#include <cstdint>

constexpr double kDefaultSimulationHz = 60.098811862;
constexpr double kDefaultPresentationHz = 60.0;

struct SnesHostClock {
  double next_simulation;
  double next_presentation;
  double simulation_hz;
  double presentation_hz;
  uint64_t simulated;
  uint64_t presented;
  uint64_t skipped;
};

void snes_host_clock_reset(SnesHostClock *clock, double now, double simulation_hz, double presentation_hz);
bool snes_host_clock_simulation_due(const SnesHostClock *clock, double now);
void snes_host_clock_simulation_done(SnesHostClock *clock, double now, bool keep, double periods);
// A late frame re-bases the next deadline on its own start rather than
// queueing a burst of catch-up frames; `keep` holds the schedule regardless.
void snes_host_clock_simulation_done_from_start(SnesHostClock *clock, double start, double now, bool keep,
                                                double periods);
bool snes_host_clock_presentation_due(const SnesHostClock *clock, double now);
// Missed presentation periods are counted as skipped, never caught up.
void snes_host_clock_presentation_done(SnesHostClock *clock, double now);
// How far the simulation is into its current period, 0..1.
double snes_host_clock_alpha(const SnesHostClock *clock, double now);
double snes_host_clock_next_deadline(const SnesHostClock *clock);
bool snes_host_valid_fps(double hz);
double snes_host_presentation_hz(double requested, double display);

// [General] FrameSkip: drops a picture while the host lags behind the frame
// rate, never more than three in a row.
struct FrameSkipState {
  double last_start = 0;
  double lag = 0;
  int run = 0;
};
// True: skip this frame's picture.
bool FrameSkipNext(FrameSkipState *state, bool frame_skip_on, bool paced, double frame_start);
// Turbo draws only every 16th frame; `counter` is the frame counter before
// the frame runs.
inline bool TurboSkipsPicture(uint32_t counter) { return (counter & 15) != 15; }

// Kernel plus user time of the process, -1 when the system does not tell.
double ProcessCpuSeconds();
