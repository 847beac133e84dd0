// Execution policy: whether optimized replacements of guest code may run
// instead of the faithful execution (the floor), whether the floor's results
// are published and whether falling back to the floor counts as a failure;
// with a registry of named optimizations and a count of fallbacks. Decided
// once per process. Main thread only.
#pragma once
#include <cstdint>

enum KestruneExecutionMode : int {
  kExecutionOff = 0,
  kExecutionOn = 1,
  kExecutionForce = 2,
  kExecutionVerify = 3,
  kExecutionAuto = 4,
};

int kestrune_execution_mode(int build_default);
const char *kestrune_execution_mode_name(int mode);
bool kestrune_execution_optimized_allowed(int mode);
bool kestrune_execution_publishes_floor(int mode);
bool kestrune_execution_fallback_is_failure(int mode);
void kestrune_execution_register_optimization(const char *name);
uint32_t kestrune_execution_optimization_count();
uint32_t kestrune_execution_note_fallback(const char *name);
uint32_t kestrune_execution_fallback_count();

// Tests: forgets the decision, the registrations and the fallback count.
void kestrune_execution_reset_for_testing();
