// The presentation-only exemption and package digests, shared by the plan
// rows, the effective set and the mod-set comparison.
#pragma once
#include <string>

#include "modruntime/core/mod_runtime.h"

namespace Kestrune {

// The feature's cosmetic claim holds: every plug-in it names is a registered
// presentation plug-in and the package folder holds manifests only (walked
// once per key per start). Refusals are printed.
bool claim_admissible(Runtime &runtime, const Package &package, const Feature &feature);
// The allowlist approves the package (a digest entry must match).
bool cosmetic_allowed(Runtime &runtime, const Package &package);
// claim_admissible, then cosmetic_allowed.
bool feature_exempt(Runtime &runtime, const Package &package, const Feature &feature);
// The SHA-256 of the package folder's stored archive, 64 lower-case hex
// digits; remembered per key (a failure too) until the next start.
bool package_digest(Runtime &runtime, const std::string &id, const std::string &version, std::string &out);
// The effective set text of the selections ("(none)\n" when empty).
std::string effective_set(Runtime &runtime);

}  // namespace Kestrune
