// Sleeping until a deadline of the monotonic clock. The whole remaining time
// goes to one absolute clock_nanosleep on CLOCK_MONOTONIC; when that cannot
// be had, whole-millisecond sleeps until 1.5 ms remain and then yields.
#pragma once

// The system side of the wait, replaceable so the decisions can be tested
// against a clock that only moves when told.
struct DeadlineWaitOps {
  double (*now)();
  bool (*timer_available)();          // probed once per run
  bool (*sleep_until)(double deadline);  // absolute; false when it failed
  void (*sleep_ms)(unsigned ms);      // 0: yield
  void (*log)(const char *line);
};

struct DeadlineWaitState {
  bool tried = false;
  bool timer = false;
};

extern DeadlineWaitState g_deadline_wait;
const DeadlineWaitOps &DeadlineWaitSystemOps();

void WaitUntilWith(const DeadlineWaitOps &ops, DeadlineWaitState *state, double deadline);
void WaitUntil(double deadline);
// Shutdown forgets the timer, so a later run probes again.
void DeadlineWaitClose();
