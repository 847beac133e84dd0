// Whether coverage capture is on. Inputs in rising precedence: the game's
// default and the mod selection, the configuration value, the environment
// (KESTRUNE_TIER2_CAPTURE, else KESTRUNE_TIER2; failing those a journal path
// in KESTRUNE_TIER2_JOURNAL), and the launch override.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/coverage/coverage.h"
#include "runtime/coverage/coverage_internal.h"
#include "runtime/rtl/step_watch.h"
#include "runtime/switches/switches.h"

int g_tier2_capture_active;

namespace {

int s_default_enabled;
int s_selection;
int s_exposed;
int s_config = -1;
int s_launch = -1;
const char *s_source = "default";
bool s_initialized;
Tier2CheckpointFn s_checkpoint_hook;

// The environment's verdict: 1 on, 0 off, -1 nothing decided.
int environment_verdict() {
  const char *v = switch_text(SwitchId::Tier2Capture);
  if (!v) v = switch_text(SwitchId::Tier2);
  if (!v) return -1;
  const size_t n = std::strlen(v);
  if (n > 7) return -1;  // not a boolean word; ignored without a message
  char lower[8];
  for (size_t i = 0; i <= n; i++) lower[i] = char(std::tolower(static_cast<unsigned char>(v[i])));
  static const char *const kOn[] = {"1", "true", "yes", "on"};
  static const char *const kOff[] = {"0", "false", "no", "off"};
  for (const char *w : kOn)
    if (std::strcmp(lower, w) == 0) return 1;
  for (const char *w : kOff)
    if (std::strcmp(lower, w) == 0) return 0;
  std::fprintf(stderr, "[coverage] invalid boolean '%s'; override ignored\n", lower);
  return -1;
}

bool journal_env_set() { return switch_set(SwitchId::Tier2Journal); }

void decide() {
  int on = (s_default_enabled || s_selection) ? 1 : 0;
  const char *source = s_selection ? "mod" : "default";
  if (s_config >= 0) {
    on = s_config ? 1 : 0;
    source = "config";
  }
  const int env = environment_verdict();
  if (env >= 0) {
    on = env;
    source = "environment";
  } else if (journal_env_set()) {
    on = 1;
    source = "journal environment";
  }
  if (s_launch >= 0) {
    on = s_launch ? 1 : 0;
    source = "launch";
  }
  s_source = source;
  // Marked decided first: the checkpoint below asks the switch again.
  s_initialized = true;
  if (g_tier2_capture_active && !on) {
    // The checkpoint still sees capture on, so it writes its manifest.
    if (s_checkpoint_hook) s_checkpoint_hook();
    coverage_files_switched_off();
  } else if (on) {
    coverage_files_switched_on();
  }
  g_tier2_capture_active = on;
  step_watch_set(kStepWatchCoverage, on);
}

}  // namespace

void coverage_decide_if_needed() {
  if (!s_initialized) decide();
}

void tier2_capture_set_default_enabled(int enabled) {
  s_default_enabled = enabled ? 1 : 0;
  decide();
}

void tier2_capture_set_selection(int selected) {
  s_selection = selected ? 1 : 0;
  decide();
}

void tier2_capture_configure(int exposed, int config, int launch) {
  s_exposed = exposed ? 1 : 0;
  s_config = config;
  s_launch = launch;
  decide();
}

int tier2_capture_enabled() {
  coverage_decide_if_needed();
  return g_tier2_capture_active;
}

int tier2_capture_exposed() { return s_exposed; }
const char *tier2_capture_setting_source() { return s_source; }
void tier2_capture_set_checkpoint_hook(Tier2CheckpointFn fn) { s_checkpoint_hook = fn; }
