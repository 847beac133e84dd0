// Whether the GPU HD mode-7 renderer keeps up on this machine. A software
// rasterizer (Mesa's llvmpipe on a machine without a GPU) runs the sample
// program on the CPU's cores: it may cost more than a whole frame, and many
// cores besides. The presenter times a few HD frames once, after the first
// ones (which compile shader variants and fill the caches), and this record
// turns the timings into one verdict for the rest of the run.
#pragma once

enum class HdSpeedVerdict { kMeasuring, kKeep, kFallBack };

class HdSpeedProbe {
 public:
  static constexpr int kWarmUp = 6;    // HD frames drawn before timing starts
  static constexpr int kSamples = 12;  // timed HD frames behind the verdict

  // The next HD frame drawn should be timed (warm-up over, no verdict yet).
  bool WantsTiming() const { return verdict_ == HdSpeedVerdict::kMeasuring && drawn_ >= kWarmUp; }
  // One HD frame drawn. `timed` says whether wall_ms (drawing to a finished
  // GL pipeline) and cpu_ms (the process's CPU time over the same span, all
  // of the rasterizer's threads included) were measured for it. The last
  // timed sample gives the verdict: fall back when the median wall time or
  // the median CPU time exceeds budget_ms, keep the GPU path otherwise.
  HdSpeedVerdict NoteFrame(bool timed, double wall_ms, double cpu_ms, double budget_ms);
  HdSpeedVerdict verdict() const { return verdict_; }
  double median_wall_ms() const { return wall_median_; }
  double median_cpu_ms() const { return cpu_median_; }

 private:
  HdSpeedVerdict verdict_ = HdSpeedVerdict::kMeasuring;
  int drawn_ = 0, timed_ = 0;
  double wall_[kSamples] = {}, cpu_[kSamples] = {};
  double wall_median_ = 0, cpu_median_ = 0;
};

// Half a frame at `frames_per_second`: what the HD frame may take, leaving
// the other half to the emulation and the rest of the presentation.
double HdSpeedBudgetMs(double frames_per_second);
