// Small process-wide services of the desktop host: the fatal exit, host
// switches, directory creation, the monotonic clock and the executable's
// location (with the working-directory anchoring built on it), in the forms
// the whole host shares.
#pragma once
#include <cstddef>

#include "host/services/paths/exe_paths.h"
#include "runtime/switches/host_getenv.h"

// Ends the process with status 1: the message (printf-style) goes to the
// crash report, then to standard error as "Error: %s\n". Never returns.
[[noreturn]] void Die(const char *format, ...) __attribute__((format(printf, 1, 2)));

// HostGetenv (a host switch by its bare name) lives with the switch
// registry, the one place that reads the environment.

// Creates one directory level; 0 on success (an existing directory is not
// success here, as with the platform's own call).
int MkDir(const char *path);
// Creates a directory and every missing parent; 0 on success, also when the
// directory already exists.
int MkDirs(const char *path);

// Seconds of a clock that never steps backwards, from an arbitrary origin.
double MonotonicSeconds();

// Makes the executable's directory the working directory when it is
// writable; 1 when the working directory is now that directory.
int kestrune_anchor_to_exe_dir();
// When the working directory has no "config.ini", moves to the first of its
// parent and grandparent that has one.
void SwitchDirectory();
