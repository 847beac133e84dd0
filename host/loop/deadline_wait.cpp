/*
 * Holds the caller until a monotonic deadline, reaching the clock, the sleeps and the log through
 * a table of functions. The first wait whose deadline is still ahead probes the timer and keeps
 * the answer in the state for later waits. A failed absolute sleep moves that wait and later ones
 * to the polling loop until the state is reset.
 */
#include "host/loop/deadline_wait.h"

#include <errno.h>
#include <sched.h>
#include <time.h>

#include <cmath>

#include "host/crash/host_report.h"
#include "host/loop/host_profile.h"
#include "host/services/process/host_process.h"

DeadlineWaitState g_deadline_wait;

namespace {
bool probe_monotonic() {
  timespec res;
  return clock_getres(CLOCK_MONOTONIC, &res) == 0;
}

// MonotonicSeconds reads CLOCK_MONOTONIC, so its seconds are this clock's.
bool sleep_until_monotonic(double deadline) {
  timespec ts;
  ts.tv_sec = time_t(std::floor(deadline));
  ts.tv_nsec = long((deadline - std::floor(deadline)) * 1e9);
  if (ts.tv_nsec >= 1000000000L) {
    ts.tv_sec++;
    ts.tv_nsec -= 1000000000L;
  }
  int rc;
  do {
    // The deadline is absolute, so a retry after a signal does not lengthen the wait; the error is
    // the return value, not errno.
    rc = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
  } while (rc == EINTR);
  return rc == 0;
}

void sleep_ms(unsigned ms) {
  if (ms == 0) {
    sched_yield();
    return;
  }
  timespec ts = {time_t(ms / 1000), long(ms % 1000) * 1000000L};
  // The unslept remainder is written back into ts, so a retry sleeps only what is left.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void log_line(const char *line) { host_report_breadcrumb("%s", line); }

const DeadlineWaitOps kSystemOps = {MonotonicSeconds, probe_monotonic, sleep_until_monotonic, sleep_ms, log_line};
}  // namespace

const DeadlineWaitOps &DeadlineWaitSystemOps() { return kSystemOps; }

void WaitUntilWith(const DeadlineWaitOps &ops, DeadlineWaitState *state, double deadline) {
  const double stamp = ProfileStart();
  if (ops.now() < deadline) {
    if (!state->tried) {
      state->tried = true;
      state->timer = ops.timer_available();
      ops.log(state->timer ? "deadline wait: monotonic clock_nanosleep" : "deadline wait: portable fallback");
    }
    bool done = false;
    if (state->timer) {
      if (ops.sleep_until(deadline)) {
        done = true;
      } else {
        state->timer = false;
        ops.log("deadline wait: timer failed; using portable fallback");
      }
    }
    if (!done) {
      for (double now = ops.now(); now < deadline; now = ops.now()) {
        const double m = (deadline - now) * 1000.0;
        // Asks for at least 0.5 ms less than remains: 5.2 ms left sleeps 4, then about 1.2 ms is
        // yielded away.
        ops.sleep_ms(m > 1.5 ? unsigned(m - 0.5) : 0);
      }
    }
  }
  ProfileEnd(kStageDeadlineWait, stamp);
}

void WaitUntil(double deadline) { WaitUntilWith(kSystemOps, &g_deadline_wait, deadline); }

void DeadlineWaitClose() { g_deadline_wait = DeadlineWaitState{}; }
