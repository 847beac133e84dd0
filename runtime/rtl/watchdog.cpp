/*
 * Limits how long guest code runs, by wall clock for a frame and by a count of checkpoints for a
 * nested scope. RtlRunFrame arms the frame limit through WatchdogFrameStart, and WatchdogCheck
 * then polls it, raising the tripped flag once the limit is passed. While a scope is open the same
 * polls spend its budget instead and the frame's count stands still.
 */
#include "runtime/rtl/watchdog.h"

#include <cstdio>

#include "platform/posix/platform.h"
#include "runtime/callstack/callstack.h"
#include "runtime/rtl/rtl.h"
#include "runtime/rtl/step_watch.h"

uint64_t g_frame_start_clock;
bool g_watchdog_enabled;
bool g_watchdog_tripped;
uint32_t g_watchdog_counter;

namespace {
WatchdogClockFn s_clock = platform_monotonic_ms;
double s_limit_seconds = kWatchdogLimitSeconds;
uint64_t s_checks_total;

bool s_scope_active;
bool s_scope_expired;
uint32_t s_scope_budget;
}  // namespace

void WatchdogSetClockForTesting(WatchdogClockFn fn) { s_clock = fn ? fn : platform_monotonic_ms; }
void WatchdogSetLimitForTesting(double seconds) { s_limit_seconds = seconds > 0 ? seconds : kWatchdogLimitSeconds; }

void WatchdogFrameStart() {
  g_frame_start_clock = s_clock();
  g_watchdog_enabled = true;
  WatchdogSetTripped(false);
  g_watchdog_counter = 0;
  s_checks_total = 0;
  cpu_guest_scope_unwind();  // empties the call stack, tail-call context and interrupt depth
}

void WatchdogCheck() {
  RtlGuestScopeCheckpoint();
  if (s_scope_active) return;
  // Placed ahead of the next return, so it also runs in frame 0 and after a trip has disabled the
  // watchdog.
  snes_refresh_charge();
  if (snes_frame_counter == 0 || !g_watchdog_enabled) return;
  s_checks_total++;
  // Polls 1 to 9,999 return here; the 10,000th reads the clock.
  if (++g_watchdog_counter < kWatchdogCheckInterval) return;
  g_watchdog_counter = 0;
  double elapsed = double(s_clock() - g_frame_start_clock) / 1000.0;
  if (elapsed <= s_limit_seconds) return;
  std::fprintf(stderr,
               "\n=== WATCHDOG: Frame %d exceeded %.1fs ===\nGame mode: %d | WatchdogCheck calls: %llu\n"
               "Call stack (most recent first):\n",
               int(snes_frame_counter), s_limit_seconds, int(g_ram[0x100]), (unsigned long long)s_checks_total);
  if (g_zazuro_stack_top > 0) {
    for (int i = 0; i < g_zazuro_stack_top; i++) {
      const char *name = g_zazuro_stack[g_zazuro_stack_top - 1 - i];
      std::fprintf(stderr, "  [%d] %s\n", i, name ? name : "?");
    }
  } else {
    std::fprintf(stderr, "  (empty \xE2\x80\x94 last was %s)\n", g_last_zazuro_func ? g_last_zazuro_func : "(none)");
  }
  std::fprintf(stderr, "\n");
  ZazuroStackBalDumpStderr();
  std::fflush(stderr);
  // Disarming limits the report to one per frame; WatchdogFrameStart arms it again.
  g_watchdog_enabled = false;
  WatchdogSetTripped(true);
}

void WatchdogSetTripped(bool tripped) {
  g_watchdog_tripped = tripped;
  step_watch_set(kStepWatchWatchdog, tripped);
}

bool RtlGuestScopeActive() { return s_scope_active; }

void RtlGuestScopeCheckpoint() {
  if (!s_scope_active || s_scope_expired) return;
  // A budget of 3 expires on the third checkpoint; 0 and 1 both expire on the first.
  if (s_scope_budget <= 1) {
    s_scope_budget = 0;
    s_scope_expired = true;
    return;
  }
  s_scope_budget--;
}

bool RtlGuestScopeBegin(uint32_t budget) {
  if (s_scope_active) return false;
  s_scope_active = true;
  s_scope_expired = false;
  s_scope_budget = budget;
  return true;
}

bool RtlGuestScopeEnd() {
  // Saved first, because the lines below clear it.
  bool expired = s_scope_expired;
  s_scope_active = false;
  s_scope_expired = false;
  s_scope_budget = 0;
  return expired;
}

bool RtlGuestScopeExpired() { return s_scope_expired; }
