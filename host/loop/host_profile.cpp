/*
 * Adds up the time spent per stage while g_profile is set. ProfileStart hands out a stamp and
 * ProfileEnd charges the time since then to one slot of g_timings.
 */
#include "host/loop/host_profile.h"

#include "host/services/process/host_process.h"

// Indexed by HostStage, so the order must match the enum.
const char *const kHostStageNames[kHostStages] = {"guest",        "raster-capture", "surface-acquire",
                                                  "compose",      "upload-present", "state-trace",
                                                  "game-hook",    "event-pump",     "deadline-wait"};
HostStageTiming g_timings[kHostStages];
bool g_profile;
uint32_t g_profile_frame;

double ProfileStart() { return g_profile ? MonotonicSeconds() : 0; }

void ProfileEnd(int stage, double stamp) {
  // Recording must not begin between a stamp and its end: a stamp of 0 would charge the whole
  // clock reading.
  if (!g_profile || stage < 0 || stage >= kHostStages) return;
  const double elapsed = MonotonicSeconds() - stamp;
  HostStageTiming &t = g_timings[stage];
  t.total += elapsed;
  if (elapsed > t.longest) {
    t.longest = elapsed;
    t.longest_frame = g_profile_frame;
  }
  t.count++;
}
