// The optional per-stage profile of the main loop and the FRAME_TIMING rows.
#pragma once
#include <cstdint>

struct HostStageTiming {
  double total;
  double longest;
  uint32_t count;
  uint32_t longest_frame;
};
constexpr int kHostStages = 9;
enum HostStage {
  kStageGuest = 0, kStageRasterCapture, kStageSurfaceAcquire, kStageCompose, kStageUploadPresent,
  kStageStateTrace, kStageGameHook, kStageEventPump, kStageDeadlineWait,
};
extern const char *const kHostStageNames[kHostStages];

struct FrameTimingRow {
  uint32_t frame;
  double present_seconds;
  double guest_periods;
  double stage_seconds[kHostStages];
};

extern HostStageTiming g_timings[kHostStages];
extern bool g_profile;           // recording
extern uint32_t g_profile_frame;  // frame the stages are charged to

// The current time when recording, else 0.
double ProfileStart();
void ProfileEnd(int stage, double stamp);
