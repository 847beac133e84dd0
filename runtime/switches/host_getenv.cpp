/*
 * Finds a switch in the process environment, first under a fixed prefix and then under the running
 * game's own, and treats an empty value as unset.
 */
#include "runtime/switches/host_getenv.h"

#include <cstdio>
#include <cstdlib>

#include "host/services/state/host_state.h"
#include "runtime/rtl/game_host_descriptor.h"

namespace {
const char *lookup(const char *prefix, const char *name) {
  char full[96];
  std::snprintf(full, sizeof full, "%s_%s", prefix, name);
  const char *v = std::getenv(full);
  // Points into the environment and not into full, so it outlives this call.
  return v && *v ? v : nullptr;
}
}  // namespace

const char *HostGetenv(const char *name) {
  if (!name) return nullptr;
  if (const char *v = lookup("KESTRUNE", name)) return v;
  const char *prefix = g_game ? g_game->env_prefix : nullptr;
  if (!prefix || !*prefix) return nullptr;
  return lookup(prefix, name);
}
