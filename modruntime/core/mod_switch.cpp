// Switching features while keeping the selection playable: a feature switched
// on brings what it requires and pushes out the features driving the same
// plug-in, and whatever lost a requirement goes off after it. Also the two
// lists the launcher browses and the in-game change plug-ins write through.
#include <cstdio>
#include <string>
#include <vector>

#include "modruntime/core/mod_manifest.h"
#include "modruntime/core/mod_validate.h"
#include "modruntime/mod_persist_c.h"

namespace Kestrune {

namespace {

// Requirements are followed this many levels below the chosen feature and
// no further, so a runaway chain cannot exhaust the stack.
constexpr uint32_t kMaxRequirementDepth = 16;

// An explicit choice, which the next save records as such.
void store(Runtime &runtime, const Package &package, const Feature &feature, bool on) {
  PackageSelection &selection = runtime.selections[package.id];
  if (selection.version.empty()) selection.version = package.version;
  FeatureSelection &entry = selection.features[feature.id];
  entry.enabled = on;
  entry.enabled_set = true;
  // The state query hands the stored choice to the coverage capture, which
  // is what the built-in package's feature stands for.
  if (package.builtin) feature_state(runtime, package, feature);
}

bool share_a_plugin(const Feature &a, const Feature &b) {
  for (const std::string &mine : a.plugins)
    for (const std::string &theirs : b.plugins)
      if (mine == theirs) return true;
  return false;
}

// The first requirement of an on feature that resolves to an off feature;
// unresolved ones never count, the validation reports them instead.
bool lost_a_requirement(Runtime &runtime, const Feature &feature) {
  for (const std::string &text : feature.requires_) {
    const auto [package, required] = find_requirement(runtime, text);
    if (package && !feature_state(runtime, *package, *required)) return true;
  }
  return false;
}

}  // namespace

void enable_with_requirements(Runtime &runtime, const Package &package, const Feature &feature, uint32_t depth) {
  // Stored on first, so a requirement cycle finds this one on and stops.
  store(runtime, package, feature, true);
  for (const auto &installed : runtime.packages) {
    const Package *other = selected_package(runtime, installed.first);
    if (!other) continue;
    for (const Feature &rival : other->features) {
      if (other->id == package.id && rival.id == feature.id) continue;
      if (!share_a_plugin(rival, feature)) continue;
      if (feature_state(runtime, *other, rival)) store(runtime, *other, rival, false);
    }
  }
  if (depth > kMaxRequirementDepth) return;
  for (const std::string &text : feature.requires_) {
    const auto [required_package, required] = find_requirement(runtime, text);
    if (!required_package) continue;
    if (!feature_state(runtime, *required_package, *required))
      enable_with_requirements(runtime, *required_package, *required, depth + 1);
  }
}

void drop_orphaned_dependents(Runtime &runtime) {
  // Each pass that goes on has switched something off and nothing here
  // switches anything on, so the passes end.
  bool changed = true;
  while (changed && !runtime.packages.empty()) {
    changed = false;
    for (const auto &installed : runtime.packages) {
      const Package *package = selected_package(runtime, installed.first);
      if (!package) continue;
      for (const Feature &feature : package->features) {
        if (!feature_state(runtime, *package, feature)) continue;
        if (!lost_a_requirement(runtime, feature)) continue;
        store(runtime, *package, feature, false);
        changed = true;
      }
    }
  }
}

std::vector<const Package *> visible_packages(Runtime &runtime) {
  std::vector<const Package *> list;
  for (const auto &installed : runtime.packages) {
    const Package *package = selected_package(runtime, installed.first);
    if (!package) continue;
    if (package->builtin) {
      // The coverage package is listed while its capture is offered as a
      // mod feature, or is on.
      bool on = coverage_exposed();
      for (const Feature &feature : package->features) on = feature_state(runtime, *package, feature) || on;
      if (!on) continue;
    }
    list.push_back(package);
  }
  return list;
}

std::vector<FeatureRef> selected_features(Runtime &runtime) {
  std::vector<FeatureRef> list;
  for (const auto &installed : runtime.packages) {
    const Package *package = selected_package(runtime, installed.first);
    if (!package) continue;
    for (const Feature &feature : package->features) list.push_back({package, &feature});
  }
  return list;
}

int provider_feature_enable(void *, const char *package_id, const char *feature_id, int enabled) {
  return mod_entry("provider_feature_enable", 0, [&]() -> int {
    if (!package_id || !feature_id) return 0;
    Runtime &runtime = state();
    const Package *package = selected_package(runtime, package_id);
    if (!package) return 0;
    const Feature *feature = find_feature(package->features, feature_id);
    if (!feature) return 0;
    if (enabled != 0)
      enable_with_requirements(runtime, *package, *feature, 0);
    else
      store(runtime, *package, *feature, false);
    drop_orphaned_dependents(runtime);
    refresh_validation();
    runtime.last_error.clear();
    return 1;
  });
}

int provider_feature_set_option(void *, const char *package_id, const char *feature_id, const char *option_id,
                                const char *value) {
  return mod_entry("provider_feature_set_option", 0, [&]() -> int {
    if (!package_id || !feature_id || !option_id || !value) return 0;
    Runtime &runtime = state();
    const Package *package = selected_package(runtime, package_id);
    if (!package) return 0;
    const Feature *feature = find_feature(package->features, feature_id);
    const Option *option = find_option(package->options, feature_id, option_id);
    if (!feature || !option) return 0;
    std::string reason;
    if (!validate_option_value(*option, value, &reason)) {
      runtime.last_error = reason;
      return 0;
    }
    PackageSelection &selection = runtime.selections[package->id];
    if (selection.version.empty()) selection.version = package->version;
    selection.features[feature->id].values[option->id] = value;
    refresh_validation();
    runtime.last_error.clear();
    return 1;
  });
}

}  // namespace Kestrune

int snes_mod_runtime_persist_feature_c(const char *package_id, const char *feature_id, int enabled,
                                       const char *option_id, const char *value) {
  using namespace Kestrune;
  Runtime &runtime = state();
  if (!package_id || !feature_id || !runtime.initialized) return 0;
  if (enabled >= 0 && !provider_feature_enable(nullptr, package_id, feature_id, enabled)) return 0;
  if (option_id && value && !provider_feature_set_option(nullptr, package_id, feature_id, option_id, value)) return 0;
  std::string error;
  if (!save_state(runtime, &error)) {
    // The change stays in memory; the next save that works writes it.
    std::fprintf(stderr, "mods: could not save in-game change: %s\n", error.c_str());
    return 0;
  }
  return 1;
}
