// The selection checked against the packages, the game and the plug-in
// registry, and the switching of features that follows requirements and
// plug-in exclusivity.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "modruntime/core/mod_runtime.h"

namespace Kestrune {

Validation validate(Runtime &runtime);
void refresh_validation();
// Both present or both null.
std::pair<const Package *, const Feature *> find_requirement(Runtime &runtime, const std::string &requirement);
std::string requirement_label(Runtime &runtime, const std::string &requirement);

void enable_with_requirements(Runtime &runtime, const Package &package, const Feature &feature, uint32_t depth);
void drop_orphaned_dependents(Runtime &runtime);

// One row of the launcher's feature list; refers into `packages`, so it is
// built anew for each use.
struct FeatureRef {
  const Package *package = nullptr;
  const Feature *feature = nullptr;
};
// The launcher's package list and feature list, in order.
std::vector<const Package *> visible_packages(Runtime &runtime);
std::vector<FeatureRef> selected_features(Runtime &runtime);
// The provider's per-feature switch and option (the user pointer is unused).
int provider_feature_enable(void *user, const char *package_id, const char *feature_id, int enabled);
int provider_feature_set_option(void *user, const char *package_id, const char *feature_id, const char *option_id,
                                const char *value);

}  // namespace Kestrune
