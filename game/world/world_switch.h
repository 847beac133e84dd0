// How the world renderer decides, once per run, whether it is on.
#pragma once
#include <cstdio>

// Hands the world renderer the program's command line before its first
// QelWorldEnabled call, so that it reads the selection in the mods root the
// host will use. Without it the root beside the executable counts.
void QelWorldSetArguments(int argc, char **argv);

// The decision itself: a non-empty `renderer` value is on exactly when it
// is "1"; otherwise the selection file at `state_path` (null: none) may
// switch the wide view off or on, and without a file `by_default` stands.
bool QelWorldDecide(const char *renderer, const char *state_path, bool by_default);

// What the program decides when neither the environment nor the selection
// says. On: the presentation hooks still show the native picture unless the
// loaded ROM also passes the stock gate.
constexpr bool kQelWorldOnByDefault = true;

// Scans an open selection file for the wide-view feature's enabled line and
// returns the decision it leaves, starting from `on`.
bool QelWorldScanSelection(FILE *file, bool on);
