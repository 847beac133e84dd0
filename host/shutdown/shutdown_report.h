// What shutdown reports about the run: the totals, the stage profile and the
// FRAME_TIMING file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/loop/host_profile.h"

struct RunTotals {
  const char *exit_reason;
  uint32_t frames;
  uint64_t presentations;
  double start, end;          // monotonic seconds
  double cpu_start, cpu_end;  // process CPU seconds, -1 unknown
};
// "exit: ...", "video totals: ..." and "frame service: ..." in that order.
std::vector<std::string> RunTotalLines(const RunTotals &totals);

// The window line and one line per stage, in stage order.
std::vector<std::string> ProfileLines(const HostStageTiming *timings, uint32_t first_frame, uint32_t frames,
                                      double window_seconds);

// The CSV of the rows; present times count from `profile_start` (0 when the
// profile never started). False when the file cannot be written.
bool WriteFrameTimingFile(const char *path, const FrameTimingRow *rows, size_t count, double profile_start);
