// Which installed version of a package counts, whether a feature is on and
// what an option holds, and the flat queries plug-ins ask them through.
#include <cstring>
#include <string>

#include "modruntime/core/mod_runtime.h"
#include "modruntime/mod_queries_c.h"

namespace Kestrune {

namespace {

// All four hooks start null as static storage. The select and enabled hooks count only as a pair,
// while the exposed and source hooks are each tested on their own.
SnesModCoverageSelectFn s_coverage_select;
SnesModCoverageEnabledFn s_coverage_enabled;
SnesModCoverageExposedFn s_coverage_exposed;
SnesModCoverageSourceFn s_coverage_source;

// The package's selection and the feature's entry in it, made when missing;
// a selection without a version takes this package's.
FeatureSelection &feature_entry(Runtime &runtime, const Package &package, const Feature &feature) {
  // Both lookups insert on a miss, so even a plain query can grow runtime.selections. Filling in
  // the version also pins it: from then on selected_package finds this version by name rather than
  // taking the last one in the map.
  PackageSelection &selection = runtime.selections[package.id];
  if (selection.version.empty()) selection.version = package.version;
  return selection.features[feature.id];
}

// Needs a size of at least 1, since 0 would wrap in the subtraction. With size 5, "widescreen"
// becomes "wide" plus the terminator. The cut counts bytes, so it can fall inside a multi-byte
// character.
void copy_cut(const std::string &text, char *buffer, uint32_t size) {
  const size_t n = text.size() < size_t(size) - 1 ? text.size() : size_t(size) - 1;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

}  // namespace

// The selected version wins when it is installed. A selection naming a version that is not there
// is left unchanged and the last map entry is used instead. The result points into
// runtime.packages, so it must not outlive its entry there.
const Package *selected_package(Runtime &runtime, const std::string &package_id) {
  const auto installed = runtime.packages.find(package_id);
  if (installed == runtime.packages.end() || installed->second.empty()) return nullptr;
  const auto &versions = installed->second;
  const auto selection = runtime.selections.find(package_id);
  if (selection != runtime.selections.end() && !selection->second.version.empty()) {
    const auto chosen = versions.find(selection->second.version);
    if (chosen != versions.end()) return &chosen->second;
  }
  // The map's byte order, not a numeric one: "1.9.0" sorts after "1.10.0".
  return &versions.rbegin()->second;
}

bool feature_state(Runtime &runtime, const Package &package, const Feature &feature) {
  FeatureSelection &entry = feature_entry(runtime, package, feature);
  // Until enabled_set is true the default is written again on every call, so the entry holds the
  // state in force even when nobody chose one.
  if (!entry.enabled_set) entry.enabled = feature.default_enabled;
  const bool on = entry.enabled;
  if (!package.builtin || !s_coverage_select || !s_coverage_enabled) return on;
  // The capture may be forced either way (launch, environment,
  // configuration); its verdict is what the feature is.
  s_coverage_select(on ? 1 : 0);
  return s_coverage_enabled() != 0;
}

bool coverage_exposed() { return s_coverage_exposed && s_coverage_exposed() != 0; }

std::string coverage_setting_source() {
  const char *text = s_coverage_source ? s_coverage_source() : nullptr;
  // A null from the hook becomes empty text, because a std::string must not be built from a null
  // pointer.
  return text ? text : "";
}

std::string option_value(Runtime &runtime, const Package &package, const Feature &feature, const Option &option) {
  const FeatureSelection &entry = feature_entry(runtime, package, feature);
  const auto value = entry.values.find(option.id);
  // A stored value wins whenever its key exists, even if it is empty; the default stands in only
  // for a missing key.
  return value != entry.values.end() ? value->second : option.default_value;
}

}  // namespace Kestrune

void snes_mod_runtime_set_coverage_hooks(SnesModCoverageSelectFn set_selection, SnesModCoverageEnabledFn enabled,
                                         SnesModCoverageExposedFn exposed) {
  // All three are replaced together. Passing null for the first or second makes feature_state
  // answer from the stored selection alone.
  Kestrune::s_coverage_select = set_selection;
  Kestrune::s_coverage_enabled = enabled;
  Kestrune::s_coverage_exposed = exposed;
}

void snes_mod_runtime_set_coverage_source_hook(SnesModCoverageSourceFn source) { Kestrune::s_coverage_source = source; }

int snes_mod_runtime_feature_enabled_c(const char *package_id, const char *feature_id) {
  using namespace Kestrune;
  return mod_entry("snes_mod_runtime_feature_enabled_c", 0, [&]() -> int {
    Runtime &runtime = state();
    // The ids are tested before they are used as strings. The 0 returned here, or for an unknown
    // package or feature, looks the same to the caller as a feature that is off.
    if (!package_id || !feature_id || !runtime.initialized) return 0;
    const Package *package = selected_package(runtime, package_id);
    if (!package) return 0;
    const Feature *feature = find_feature(package->features, feature_id);
    if (!feature) return 0;
    return feature_state(runtime, *package, *feature) ? 1 : 0;
  });
}

int snes_mod_runtime_feature_option_value_c(const char *package_id, const char *feature_id, const char *option_id,
                                            char *buffer, uint32_t size) {
  using namespace Kestrune;
  return mod_entry("snes_mod_runtime_feature_option_value_c", 0, [&]() -> int {
    Runtime &runtime = state();
    if (!package_id || !feature_id || !option_id || !buffer || size == 0 || !runtime.initialized) return 0;
    const Package *package = selected_package(runtime, package_id);
    if (!package) return 0;
    const Feature *feature = find_feature(package->features, feature_id);
    const Option *option = find_option(package->options, feature_id, option_id);
    if (!feature || !option) return 0;
    // A value too long for the buffer is cut and still reported as 1. The failure returns above
    // leave the buffer as it was.
    copy_cut(option_value(runtime, *package, *feature, *option), buffer, size);
    return 1;
  });
}

int snes_mod_runtime_package_root_c(const char *package_id, const char *version, char *buffer, uint32_t size) {
  using namespace Kestrune;
  return mod_entry("snes_mod_runtime_package_root_c", 0, [&]() -> int {
    // Emptied ahead of every other check, so a failed call leaves an empty string and not old
    // contents.
    if (buffer && size != 0) buffer[0] = '\0';
    Runtime &runtime = state();
    if (!buffer || size == 0 || !package_id || !runtime.initialized) return 0;
    const Package *package = nullptr;
    // A named version must match exactly and has no fallback; only a null or empty one goes
    // through selected_package.
    if (version && *version) {
      const auto installed = runtime.packages.find(package_id);
      if (installed != runtime.packages.end()) {
        const auto found = installed->second.find(version);
        if (found != installed->second.end()) package = &found->second;
      }
    } else {
      package = selected_package(runtime, package_id);
    }
    if (!package) return 0;
    const std::string folder = package->root.string();
    // A path is copied whole or not at all, since a cut one would name another place. A 9-byte
    // path needs a size of 10.
    if (folder.size() + 1 > size) return 0;
    std::memcpy(buffer, folder.c_str(), folder.size() + 1);
    return 1;
  });
}
