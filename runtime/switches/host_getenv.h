// The desktop host's switches by bare name (such as RUN_FRAMES): looked up
// as "KESTRUNE_<name>", then as "<prefix>_<name>" with the running game's
// environment prefix. Callers pass a literal name; the registry's own
// switches are read through switches.h.
#pragma once

// The value, or null when both are unset or empty (each joined name is cut
// to 95 characters).
const char *HostGetenv(const char *name);
