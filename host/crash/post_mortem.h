// The post-mortem writer: "last_run_report.json" in the working directory,
// one JSON object describing the process as it ends, written at every exit
// and on every fatal signal. It runs in signal context too, so it formats
// into fixed buffers and writes with plain system calls.
#pragma once
#include <cstdint>
#include <cstdio>

class SafeOut;

// What the fatal-signal handler saw, in place of the exception record of a
// structured-exception platform.
struct CrashFault {
  int signal;          // the signal number
  uint64_t pc, sp, fp; // interrupted instruction, stack and frame pointers
  uint64_t addr;       // the faulting data address (memory faults)
  // Memory faults: 0 read, 1 write, 2 execute; -1 for other signals.
  int access;
};

// Writes the report; `reason` is "signal", "seh" or "atexit" (null:
// "unknown"); `fault` is null outside the fault handler.
void zazuro_post_mortem_dump(const char *reason, const CrashFault *fault);
// An optional writer of further members (each ending with ",\n") after the
// zazuroiled-call stack; null clears it.
void zazuro_post_mortem_set_game_section(void (*fn)(FILE *file));
// The "threads" member: every thread of the process with its id and name;
// the current one with its registers and up to 24 frames.
void dump_all_threads_json(SafeOut &out, const CrashFault *fault);
// Registers the exit-time report (reason "atexit") as a process-exit handler
// and readies the report's buffers. The entry point calls it right after the
// run log opens.
void host_post_mortem_install();
// Readies the report's buffers in an orderly context (idempotent).
void post_mortem_prepare();
