// Whether the selection can be played: every enabled feature is checked for
// its target, its requirements, its required files and its trusted plug-ins,
// and every problem becomes a diagnostic under the feature it belongs to.
#include "modruntime/core/mod_validate.h"

#include <map>
#include <string>
#include <utility>

#include "modruntime/core/mod_plugins.h"
#include "modruntime/core/mod_resources.h"

namespace Kestrune {

namespace {

// One pass over the selection. Each problem becomes a diagnostic and the pass carries on, so the
// result lists what is wrong across all enabled features, not just the first fault. Plug-in claims
// build up across features, which is why the state lives in an object used for a single run.
class Validator {
 public:
  explicit Validator(Runtime &runtime) : runtime_(runtime) {}

  Validation run() {
    // The map is ordered by package id and features keep their declared order, so which feature
    // claims a plug-in first is the same on every run with the same selection.
    for (const auto &installed : runtime_.packages) {
      const Package *package = selected_package(runtime_, installed.first);
      if (!package) continue;
      for (const Feature &feature : package->features) check(*package, feature);
    }
    // The claim table is ordered by plug-in id, which is the activation order.
    for (auto &claim : claims_) result_.plugins.push_back(std::move(claim.second));
    // Moves the result out, so a second run on the same object would not start clean.
    return std::move(result_);
  }

 private:
  void add(const std::string &package_id, const std::string &feature_id, const std::string &related_package,
           const std::string &related_feature, std::string code, std::string message) {
    // A single diagnostic is enough to fail the whole selection; nothing sets this back to true.
    result_.ok = false;
    result_.diagnostics.push_back(
        {package_id, feature_id, related_package, related_feature, std::move(code), std::move(message)});
  }
  void add(const Package &package, const Feature &feature, std::string code, std::string message) {
    add(package.id, feature.id, "", "", std::move(code), std::move(message));
  }

  bool targets_this_game(const Package &package) const {
    for (const Target &target : package.targets)
      if (target.game_id == runtime_.game_id && target.rom_sha256 == runtime_.rom_sha256) return true;
    return false;
  }

  void check(const Package &package, const Feature &feature) {
    // An off feature is not examined at all: its missing plug-ins or files
    // are no reason to refuse the run.
    if (!feature_state(runtime_, package, feature)) return;
    // A feature for another game gets this one diagnostic and no more. Returning here also keeps
    // it from claiming plug-ins, so it cannot cause a conflict with a feature that does match.
    if (!targets_this_game(package)) {
      add(package, feature, "target:" + runtime_.game_id,
          "This feature does not support the selected stock ROM.");
      return;
    }
    check_requirements(package, feature);
    check_resources(package, feature);
    check_plugins(package, feature);
  }

  void check_requirements(const Package &package, const Feature &feature) {
    for (const std::string &text : feature.requires_) {
      const auto [found_package, found_feature] = find_requirement(runtime_, text);
      // Null covers both a package with no selected version and a selected version that lacks the
      // named feature.
      if (!found_package) {
        add(package, feature, "requires:" + text, "Requires " + text + ", which is not installed.");
      } else if (!feature_state(runtime_, *found_package, *found_feature)) {
        add(package.id, feature.id, found_package->id, found_feature->id, "requires:" + text,
            "Requires " + requirement_label(runtime_, text) + ", which is turned off.");
      }
    }
  }

  void check_resources(const Package &package, const Feature &feature) {
    for (const Resource &resource : package.resources) {
      // Optional resources are passed over even when a path has been chosen for them.
      if (resource.feature != feature.id || !resource.required) continue;
      std::string status;
      if (!validate_resource_file(resource, resource_path(runtime_, package, feature, resource), &status))
        add(package, feature, "resource:" + resource.id, status);
    }
  }

  void check_plugins(const Package &package, const Feature &feature) {
    for (const std::string &id : feature.plugins) {
      const RegisteredPlugin *registered = registered_plugin(id);
      if (!registered || !registered->activate) {
        add(package, feature, "plugin:" + id, "The executable does not provide this trusted plugin.");
        continue;
      }
      // The first claimant keeps the entry and later ones are compared with it alone. If A, B and
      // C share a plug-in, the diagnostics pair B with A and C with A, never B with C.
      const auto claimed = claims_.find(id);
      if (claimed == claims_.end()) {
        claims_.emplace(id, ResolvedPlugin{id, package.id, feature.id, registered->activate});
        continue;
      }
      // Both features get a line pointing at the other; the earlier one
      // keeps the plug-in.
      const ResolvedPlugin &earlier = claimed->second;
      const char *message = "Two enabled features claim the same trusted plugin.";
      add(package.id, feature.id, earlier.package_id, earlier.feature_id, "plugin:" + id, message);
      add(earlier.package_id, earlier.feature_id, package.id, feature.id, "plugin:" + id, message);
    }
  }

  Runtime &runtime_;
  Validation result_;
  std::map<std::string, ResolvedPlugin> claims_;
};

}  // namespace

Validation validate(Runtime &runtime) { return Validator(runtime).run(); }

void refresh_validation() {
  Runtime &runtime = state();
  runtime.validation = validate(runtime);
}

// Splits at the first slash: "pack/feat" means feature "feat" of package "pack", while a bare
// "pack" stands for both ids, feature "pack" of package "pack". The two pointers are either both
// set or both null, so callers test only the first. They point into the runtime's package table,
// so a rescan invalidates them.
std::pair<const Package *, const Feature *> find_requirement(Runtime &runtime, const std::string &requirement) {
  const size_t slash = requirement.find('/');
  const std::string package_id = slash == std::string::npos ? requirement : requirement.substr(0, slash);
  const std::string feature_id = slash == std::string::npos ? requirement : requirement.substr(slash + 1);
  const Package *package = selected_package(runtime, package_id);
  if (!package) return {nullptr, nullptr};
  const Feature *feature = find_feature(package->features, feature_id);
  if (!feature) return {nullptr, nullptr};
  return {package, feature};
}

// Gives the raw text when nothing resolves. Otherwise a package "Maps" with one feature reads
// "Maps", and with several it reads "Maps (Zoom)"; an unnamed package falls back to the feature's
// name.
std::string requirement_label(Runtime &runtime, const std::string &requirement) {
  const auto [package, feature] = find_requirement(runtime, requirement);
  if (!package) return requirement;
  if (package->name.empty()) return feature->name;
  if (package->features.size() == 1) return package->name;
  return package->name + " (" + feature->name + ")";
}

}  // namespace Kestrune
