// Per-frame watchdog and the guest-scope budget. A frame that runs longer
// than the limit is abandoned: WatchdogCheck raises g_watchdog_tripped and the
// bridge and generated code unwind on that flag back to RtlRunFrame, so no
// host frame is skipped by a long jump and no lock stays held.
#pragma once
#include <cstdint>

extern uint64_t g_frame_start_clock;  // monotonic milliseconds at frame start
extern bool g_watchdog_enabled;
extern bool g_watchdog_tripped;
extern uint32_t g_watchdog_counter;

constexpr uint32_t kWatchdogCheckInterval = 10000;
constexpr double kWatchdogLimitSeconds = 5.0;

void WatchdogFrameStart();
void WatchdogCheck();
// True once the current frame was abandoned; every guest loop stops on it.
inline bool WatchdogTripped() { return g_watchdog_tripped; }
// Raises or clears the flag (with its bit in the step watch).
void WatchdogSetTripped(bool tripped);

// Tests inject the clock and the limit.
using WatchdogClockFn = uint64_t (*)();
void WatchdogSetClockForTesting(WatchdogClockFn fn);
void WatchdogSetLimitForTesting(double seconds);

// Guest scope: a bounded nested guest run (used by rollback helpers).
bool RtlGuestScopeActive();
void RtlGuestScopeCheckpoint();
// Opens a scope with a budget of checkpoints; false while one is open.
bool RtlGuestScopeBegin(uint32_t budget);
// Closes the scope; true when it ran out of budget.
bool RtlGuestScopeEnd();
bool RtlGuestScopeExpired();
