// The process-level crash handlers, installed by the entry point before
// anything else: fatal signals (abort, memory and arithmetic faults, illegal
// instructions) run on an alternate stack, print the guest's state, write
// the post-mortem report and the run log's crash copies within a time limit,
// and end the process with status 128 + signal. A closed console (SIGPIPE)
// never ends the process.
#pragma once
#include <cstddef>

// Seconds a crash may spend on its report before the process ends anyway.
constexpr unsigned kCrashReportTimeLimitSeconds = 10;

void host_crash_install();
// Gives the calling thread an alternate signal stack (the caller's block,
// which must outlive the thread), so that a stack overflow on it still
// reaches the handler; a thread that already has one keeps it.
// host_crash_install does this for the thread that calls it; threads started
// later call it themselves.
void host_crash_thread_altstack(void *stack, size_t size);
