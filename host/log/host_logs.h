// The run log: everything the process prints on standard output and error
// goes into "drevik-zazuro.log" in a "logs" folder beside the executable.
// The previous run's log is kept, a marker file tells the next run whether
// this one ended cleanly, crashes leave dated copies, and a thread copies the
// log back to the console the process was started from.
//
// A run holds its log locked until it ends. A second instance started in the
// same folder finds the lock taken and writes "drevik-zazuro.2.log" (or the
// next free number) instead, saying so; it leaves the live log, the previous
// run's copy and the marker alone.
#pragma once

// Opens the run log (nothing at all when KESTRUNE_LOG_FILE is exactly "0"),
// redirects standard output and error into it, starts the console mirror,
// registers the exit handler and prints the banner.
void HostLogs_Init(const char *display_name, const char *version);
// The logs folder while the run log is active, else null.
const char *HostLogs_Dir();
// Crash copies of the run log and the report; removes the marker. Safe in a
// fatal-signal handler; does nothing unless the run log is active.
void HostLogs_OnCrash(const char *reason);
// Copies in 8,192-byte blocks; nothing (no destination either) when the
// source does not open; a destination that cannot be created is skipped.
void CopyFile(const char *source, const char *destination);
