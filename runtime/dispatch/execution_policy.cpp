/*
 * Settles one execution mode per process and answers questions about what that mode permits. The
 * first kestrune_execution_mode call starts from the caller's default, applies the switches, logs
 * the outcome and latches it; later calls return the latched mode and ignore their argument. The
 * predicates work purely on the mode passed in, so they need no earlier call. The registry and the
 * fallback counter feed the log and their getters but never influence the mode.
 */
#include "runtime/dispatch/execution_policy.h"
#include "runtime/switches/switches.h"

#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace {

struct ModeName {
  const char *name;
  int mode;
};
// "lle" and "hle" are input aliases only: the log prints them back as "off" and "on".
const ModeName kModeNames[] = {
    {"off", kExecutionOff},   {"on", kExecutionOn},   {"force", kExecutionForce}, {"verify", kExecutionVerify},
    {"auto", kExecutionAuto}, {"lle", kExecutionOff}, {"hle", kExecutionOn},
};

constexpr uint32_t kOptimizationSlots = 32;
// Holds the callers' pointers, not copies, so a registered name must stay valid until the listing
// is printed.
const char *s_optimizations[kOptimizationSlots];
// Also counts registrations beyond the 32 slots, so clamp it before using it as an array bound.
uint32_t s_optimization_count;
uint32_t s_fallbacks;
int s_mode;
bool s_resolved;


}  // namespace

const char *kestrune_execution_mode_name(int mode) {
  switch (mode) {
    case kExecutionOn: return "on";
    case kExecutionForce: return "force";
    case kExecutionVerify: return "verify";
    case kExecutionAuto: return "auto";
    default: return "off";
  }
}

int kestrune_execution_mode(int build_default) {
  if (s_resolved) return s_mode;
  int mode = build_default;
  const char *source = "build default";
  if (const char *v = switch_text(SwitchId::ExecutionMode)) {
    bool matched = false;
    for (const ModeName &m : kModeNames) {
      if (strcasecmp(v, m.name) == 0) {
        mode = m.mode;
        source = "KESTRUNE_EXECUTION_MODE";
        matched = true;
        break;
      }
    }
    if (!matched)
      std::fprintf(stderr, "[execution_mode] ignoring KESTRUNE_EXECUTION_MODE='%s' (expected off|on|force|verify|auto)\n",
                   v);
  }
  // Tested after the mode switch so that it wins even over "force".
  if (switch_on(SwitchId::ForceFloor)) {
    mode = kExecutionOff;
    source = "KESTRUNE_FORCE_FLOOR";
  }
  std::fprintf(stderr,
               "[execution_mode] policy=%s (default %s, from %s) \xE2\x80\x94 optimized=%s publishes=%s registered=%u\n",
               kestrune_execution_mode_name(mode), kestrune_execution_mode_name(build_default), source,
               mode != kExecutionOff ? "allowed" : "blocked",
               (mode != kExecutionOff && mode != kExecutionVerify) ? "optimized" : "floor", s_optimization_count);
  // With 40 registrations this lists 32 names, while the line above reports 40. Names registered
  // after the first call are missing from both.
  const uint32_t listed = s_optimization_count < kOptimizationSlots ? s_optimization_count : kOptimizationSlots;
  for (uint32_t i = 0; i < listed; i++)
    std::fprintf(stderr, "[execution_mode]   optimization[%u]=%s\n", i, s_optimizations[i]);
  if (listed == 0)
    std::fprintf(stderr,
                 "[execution_mode] no optimized replacements are registered in this build \xE2\x80\x94 every policy "
                 "runs the faithful floor.\n");
  s_mode = mode;
  s_resolved = true;
  return s_mode;
}

bool kestrune_execution_optimized_allowed(int mode) { return mode != kExecutionOff; }
bool kestrune_execution_publishes_floor(int mode) { return mode == kExecutionOff || mode == kExecutionVerify; }
bool kestrune_execution_fallback_is_failure(int mode) { return mode == kExecutionForce; }

void kestrune_execution_register_optimization(const char *name) {
  if (!name || !*name) return;
  if (s_optimization_count < kOptimizationSlots) s_optimizations[s_optimization_count] = name;
  s_optimization_count++;
  std::fprintf(stderr, "[execution_mode] registered optimization: %s\n", name);
}

uint32_t kestrune_execution_optimization_count() { return s_optimization_count; }

uint32_t kestrune_execution_note_fallback(const char *name) {
  const uint32_t n = ++s_fallbacks;
  // Prints fallbacks 1 to 8, then 256, 512 and so on, to keep a frequent fallback from flooding
  // the log.
  if (n <= 8 || n % 256 == 0)
    std::fprintf(stderr, "[execution_mode] FALLBACK to floor: %s (total %u)\n", name ? name : "(unnamed)", n);
  return n;
}

uint32_t kestrune_execution_fallback_count() { return s_fallbacks; }

void kestrune_execution_reset_for_testing() {
  for (const char *&p : s_optimizations) p = nullptr;
  s_optimization_count = 0;
  s_fallbacks = 0;
  s_mode = 0;
  // Makes the next kestrune_execution_mode call decide afresh.
  s_resolved = false;
}
