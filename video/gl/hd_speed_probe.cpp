#include "video/gl/hd_speed_probe.h"

#include <algorithm>

namespace {

// The median of n values (the mean of the middle two for an even n): one
// frame caught by a busy moment of a shared machine does not decide.
double median(const double *values, int n) {
  double sorted[HdSpeedProbe::kSamples];
  std::copy(values, values + n, sorted);
  std::sort(sorted, sorted + n);
  return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

}  // namespace

HdSpeedVerdict HdSpeedProbe::NoteFrame(bool timed, double wall_ms, double cpu_ms, double budget_ms) {
  if (verdict_ != HdSpeedVerdict::kMeasuring) return verdict_;
  const bool counts = timed && WantsTiming();
  drawn_++;
  if (!counts) return verdict_;
  wall_[timed_] = wall_ms;
  cpu_[timed_] = cpu_ms;
  if (++timed_ < kSamples) return verdict_;
  wall_median_ = median(wall_, kSamples);
  cpu_median_ = median(cpu_, kSamples);
  verdict_ = wall_median_ > budget_ms || cpu_median_ > budget_ms ? HdSpeedVerdict::kFallBack : HdSpeedVerdict::kKeep;
  return verdict_;
}

double HdSpeedBudgetMs(double frames_per_second) {
  return frames_per_second > 0 ? 500.0 / frames_per_second : 500.0 / 60.0;
}
