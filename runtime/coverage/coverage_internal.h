// What the coverage capture's own files tell each other: the switch asks
// the file side to react to a change of the decision, the identity change
// drops the cost table.
#pragma once
#include <cstddef>

// Decides when nothing has decided yet.
void coverage_decide_if_needed();
// The decision turned off: flush the journal if it is open.
void coverage_files_switched_off();
// The decision is on: paths computed while it was off are computed again.
void coverage_files_switched_on();
// Frees the cost table and zeroes the dropped count.
void coverage_costs_forget();
// Copies `src` (null = "") into `dst` of `capacity` characters plus the
// terminator, turning backslash, double quote and control characters into
// '_' so the text can sit inside a JSON string.
void coverage_json_safe_copy(char *dst, size_t capacity, const char *src);
