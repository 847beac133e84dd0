// The calling thread's processor time in seconds. On a machine shared with
// other work, wall time counts the slices the scheduler gives to others;
// this clock counts only the measured code.
#pragma once
#include <ctime>

inline double bench_thread_seconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}
