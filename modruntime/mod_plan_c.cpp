// The flat plan rows, the cosmetic allowlist with its two lists, the package
// digest, the effective set and the package queries.
#include "modruntime/mod_plan_c.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "modruntime/core/mod_plan.h"
#include "modruntime/core/mod_resources.h"
#include "modruntime/core/mod_runtime.h"

namespace Kestrune {

namespace {

// Bounded and terminated, into a given buffer of non-zero capacity; the
// full length answers, so a caller can retry with room enough.
int copy_text(const std::string &text, char *buffer, size_t capacity) {
  if (buffer && capacity != 0) {
    const size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }
  return int(text.size());
}

size_t capacity_of(int size) { return size > 0 ? size_t(size) : 0; }

// Into a zeroed field only when the text fits with its terminator.
template <size_t N>
bool put_field(char (&field)[N], const std::string &text) {
  if (text.size() + 1 > N) return false;
  std::memcpy(field, text.data(), text.size());
  return true;
}

// A row without features: id, version and the display name (empty when it
// does not fit). False when the id or the version does not fit.
bool fill_row(SnesModPlanRow &row, const Package &package) {
  std::memset(&row, 0, sizeof row);
  if (!put_field(row.package_id, package.id) || !put_field(row.version, package.version)) return false;
  if (!put_field(row.display_name, package.name.empty() ? package.id : package.name))
    std::memset(row.display_name, 0, sizeof row.display_name);
  return true;
}

// The package's enabled features that the plan must count, joined by ",".
std::string planned_features(Runtime &runtime, const Package &package) {
  std::string text;
  for (const Feature &feature : package.features) {
    // The built-in package's state goes to the coverage capture; the
    // capture is no part of what the host loads.
    if (!feature_state(runtime, package, feature) || package.builtin) continue;
    if (feature_exempt(runtime, package, feature)) continue;
    if (!text.empty()) text += ',';
    text += feature.id;
  }
  return text;
}

int plan_rows(SnesModPlanRow *rows, int max) {
  Runtime &runtime = state();
  if (!rows || max <= 0 || !runtime.initialized) return 0;
  int count = 0;
  for (const auto &[package_id, selection] : runtime.selections) {
    if (count >= max) break;
    const Package *package = selected_package(runtime, package_id);
    if (!package) continue;
    const std::string features = planned_features(runtime, *package);
    if (features.empty()) continue;
    // The row names the version in use, not the selection's text: a stale
    // selection falls back to another installed version, and the host finds
    // the folder by what the row says.
    SnesModPlanRow row;
    if (!fill_row(row, *package)) {
      std::fprintf(stderr, "mods: %s is left out of the plan: its id or version is too long\n", package_id.c_str());
      continue;
    }
    const size_t n = features.size() < sizeof row.features - 1 ? features.size() : sizeof row.features - 1;
    std::memcpy(row.features, features.data(), n);
    rows[count++] = row;
  }
  return count;
}

// The selected package of each selection, in id order, with the state of
// each of its features evaluated; `visit` gets the enabled ones and answers
// whether to go on with the package's next feature.
template <typename Visit>
void enabled_features(Runtime &runtime, Visit &&visit) {
  for (const auto &[package_id, selection] : runtime.selections) {
    const Package *package = selected_package(runtime, package_id);
    if (!package) continue;
    for (const Feature &feature : package->features) {
      if (!feature_state(runtime, *package, feature)) continue;
      if (!visit(package_id, selection, *package, feature)) break;
    }
  }
}

std::string unapproved_cosmetics(Runtime &runtime) {
  std::string text;
  enabled_features(runtime, [&](const std::string &package_id, const PackageSelection &selection,
                                const Package &package, const Feature &feature) {
    if (claim_admissible(runtime, package, feature) && !cosmetic_allowed(runtime, package))
      text += package_id + "@" + selection.version + "/" + feature.id + "\n";
    return true;
  });
  return text;
}

std::string exempted_packages(Runtime &runtime) {
  std::string text;
  enabled_features(runtime, [&](const std::string &, const PackageSelection &, const Package &package,
                                const Feature &feature) {
    // The capture, while on, changes nothing a peer simulates.
    if (!package.builtin && !feature_exempt(runtime, package, feature)) return true;
    std::string digest;
    package_digest(runtime, package.id, package.version, digest);
    text += package_key(package) + "#" + digest + "\n";
    return false;
  });
  return text;
}

int package_digest_into(const char *package_id, const char *version, char *buffer, uint32_t size) {
  if (buffer && size != 0) buffer[0] = '\0';
  Runtime &runtime = state();
  if (!package_id || !runtime.initialized) return 0;
  std::string chosen = version ? version : "";
  if (chosen.empty()) {
    const Package *package = selected_package(runtime, package_id);
    if (!package) return 0;
    chosen = package->version;
  }
  std::string digest;
  const bool computed = package_digest(runtime, package_id, chosen, digest);
  if (!buffer || size == 0) return computed ? 1 : 0;
  if (!computed || digest.size() + 1 > size) return 0;
  std::memcpy(buffer, digest.c_str(), digest.size() + 1);
  return 1;
}

int have_package(const char *package_id, const char *version, char *name, int size) {
  if (name && size > 0) name[0] = '\0';
  Runtime &runtime = state();
  if (!package_id || !runtime.initialized) return -1;
  const auto installed = runtime.packages.find(package_id);
  if (installed == runtime.packages.end() || installed->second.empty()) return -1;
  const Package &lowest = installed->second.begin()->second;
  copy_text(lowest.name.empty() ? lowest.id : lowest.name, name, capacity_of(size));
  if (!version || !*version) return 1;
  return installed->second.count(version) ? 1 : 0;
}

int missing_files(const char *package_id, char *buffer, uint32_t size) {
  if (buffer && size != 0) buffer[0] = '\0';
  Runtime &runtime = state();
  if (!package_id || !runtime.initialized) return 0;
  const Package *package = selected_package(runtime, package_id);
  if (!package || package->features.empty() || package->resources.empty()) return 0;
  int count = 0;
  std::string text;
  for (const Feature &feature : package->features) {
    for (const Resource &resource : package->resources) {
      if (resource.feature != feature.id || !resource.required) continue;
      if (validate_resource_file(resource, resource_path(runtime, *package, feature, resource), nullptr)) continue;
      count++;
      // An id without room is counted all the same; a shorter one later
      // may still fit.
      const std::string piece = (text.empty() ? "" : ",") + feature.id;
      if (buffer && size != 0 && text.size() + piece.size() + 1 <= size) text += piece;
      break;
    }
  }
  copy_text(text, buffer, size);
  return count;
}

int installed_rows(SnesModPlanRow *rows, int max) {
  Runtime &runtime = state();
  if (!rows || max <= 0 || !runtime.initialized) return 0;
  int count = 0;
  for (const auto &[package_id, versions] : runtime.packages) {
    for (const auto &[version, package] : versions) {
      if (count >= max) return count;
      if (package.builtin) continue;
      SnesModPlanRow row;
      if (fill_row(row, package)) rows[count++] = row;
    }
  }
  return count;
}

}  // namespace

}  // namespace Kestrune

int snes_mod_runtime_plan_rows_c(SnesModPlanRow *rows, int max) {
  return Kestrune::mod_entry("snes_mod_runtime_plan_rows_c", 0, [&] { return Kestrune::plan_rows(rows, max); });
}

void snes_mod_runtime_set_cosmetic_allow_c(const char *text) {
  using namespace Kestrune;
  mod_entry("snes_mod_runtime_set_cosmetic_allow_c", 0, [&] {
    Runtime &runtime = state();
    const std::string next = text ? text : "";
    if (next == runtime.cosmetic_allowlist) return 0;
    runtime.cosmetic_allowlist = next;
    std::fprintf(stderr, "mods: cosmetic allowlist = %s\n", next.empty() ? "(nothing exempt)" : next.c_str());
    return 0;
  });
}

int snes_mod_runtime_get_cosmetic_allow_c(char *buffer, uint32_t size) {
  using namespace Kestrune;
  return mod_entry("snes_mod_runtime_get_cosmetic_allow_c", 0,
                   [&] { return copy_text(state().cosmetic_allowlist, buffer, size); });
}

int snes_mod_runtime_unapproved_cosmetics_c(char *buffer, int size) {
  using namespace Kestrune;
  return mod_entry("snes_mod_runtime_unapproved_cosmetics_c", 0, [&] {
    Runtime &runtime = state();
    return copy_text(runtime.initialized ? unapproved_cosmetics(runtime) : "", buffer, capacity_of(size));
  });
}

int snes_mod_runtime_exempted_packages_c(char *buffer, int size) {
  using namespace Kestrune;
  return mod_entry("snes_mod_runtime_exempted_packages_c", 0, [&] {
    Runtime &runtime = state();
    return copy_text(runtime.initialized ? exempted_packages(runtime) : "", buffer, capacity_of(size));
  });
}

int snes_mod_runtime_package_digest_c(const char *package_id, const char *version, char *buffer, uint32_t size) {
  return Kestrune::mod_entry("snes_mod_runtime_package_digest_c", 0,
                             [&] { return Kestrune::package_digest_into(package_id, version, buffer, size); });
}

int snes_mod_runtime_effective_set_c(char *buffer, int size) {
  using namespace Kestrune;
  return mod_entry("snes_mod_runtime_effective_set_c", 0, [&] {
    Runtime &runtime = state();
    return copy_text(runtime.initialized ? effective_set(runtime) : "(none)\n", buffer, capacity_of(size));
  });
}

int snes_mod_runtime_have_package_c(const char *package_id, const char *version, char *name, int size) {
  return Kestrune::mod_entry("snes_mod_runtime_have_package_c", 0,
                             [&] { return Kestrune::have_package(package_id, version, name, size); });
}

int snes_mod_runtime_missing_files_c(const char *package_id, char *buffer, uint32_t size) {
  return Kestrune::mod_entry("snes_mod_runtime_missing_files_c", 0,
                             [&] { return Kestrune::missing_files(package_id, buffer, size); });
}

int snes_mod_runtime_installed_rows_c(SnesModPlanRow *rows, int max) {
  return Kestrune::mod_entry("snes_mod_runtime_installed_rows_c", 0,
                             [&] { return Kestrune::installed_rows(rows, max); });
}
