// The launcher's changes to the mod set: archives in, versions out, whole
// packages on and off, the version and the resource files chosen, and the
// commit before play. Only install and remove touch the disk (then rescan);
// everything else stays in memory until a commit saves the selection.
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "modruntime/archive/zip_archive.h"
#include "modruntime/core/mod_paths.h"
#include "modruntime/core/mod_validate.h"
#include "modruntime/mod_runtime_c.h"
#include "modruntime/provider/provider_ops.h"

namespace Kestrune {

namespace {

namespace fs = std::filesystem;

// Launcher texts are UTF-8 whatever the platform's narrow encoding is.
fs::path utf8_path(const char *text) { return fs::u8path(text); }

// Every successful change leaves fresh statuses for the next listing.
int succeed(Runtime &runtime) {
  refresh_validation();
  runtime.last_error.clear();
  return 1;
}

int refuse(Runtime &runtime, const char *message) {
  runtime.last_error = message;
  return 0;
}

bool any_feature_on(Runtime &runtime, const Package &package) {
  for (const Feature &feature : package.features)
    if (feature_state(runtime, package, feature)) return true;
  return false;
}

// Whether the scan read this very folder as packages[id][version]; a loose
// package of the same id and version lives somewhere else and stays.
bool installed_in(Runtime &runtime, const std::string &id, const std::string &version, const fs::path &folder) {
  const auto versions = runtime.packages.find(id);
  if (versions == runtime.packages.end()) return false;
  const auto found = versions->second.find(version);
  if (found == versions->second.end() || found->second.builtin) return false;
  return ModPaths::for_io(found->second.root) == ModPaths::for_io(folder);
}

constexpr const char *kLooseFolder = "This mod is a folder in mods/; delete the folder to remove it.";
constexpr const char *kCannotRemove = "Cannot remove package version.";
constexpr const char *kUnknownVersion = "Unknown package version.";

}  // namespace

int provider_install(void *, const char *archive_path) {
  return mod_entry("provider_install", 0, [&]() -> int {
    if (!archive_path) return 0;
    Runtime &runtime = state();
    std::string id, version, error;
    if (!install_archive(utf8_path(archive_path), id, version, error, false)) {
      runtime.last_error = error;
      return 0;
    }
    // The archive is in place even when the rescan fails; the disk keeps it.
    std::string scan_error;
    if (!scan(runtime, &scan_error)) {
      runtime.last_error = scan_error;
      return 0;
    }
    // The new version counts at once; stored feature choices carry over.
    runtime.selections[id].version = version;
    return succeed(runtime);
  });
}

int provider_remove(void *, const char *package_id, const char *version) {
  return mod_entry("provider_remove", 0, [&]() -> int {
    if (!package_id || !version) return 0;
    Runtime &runtime = state();
    if (const Package *selected = selected_package(runtime, package_id)) {
      if (selected->builtin) return 0;
      if (selected->version == version && any_feature_on(runtime, *selected))
        return refuse(runtime, "Disable this package's features before removing it.");
    }
    if (!valid_id(package_id) || !safe_folder_name(version)) return refuse(runtime, kUnknownVersion);

    const fs::path id_folder = runtime.root / "packages" / utf8_path(package_id);
    const fs::path folder = id_folder / utf8_path(version);
    std::error_code ec;
    bool link = false;
    const PathKind kind = ModPaths::kind(folder, ec, &link);
    if (ec) throw std::system_error(ec, "cannot inspect " + folder.string());
    // Absent, a file, or a folder the scan did not read as this version.
    if (kind != PathKind::directory || !installed_in(runtime, package_id, version, folder))
      return refuse(runtime, kLooseFolder);
    // A linked version or package folder would take the removal to its
    // target, wherever that lies; only real folders below the root go.
    bool id_link = false;
    ModPaths::kind(id_folder, ec, &id_link);
    if (ec || link || id_link) return refuse(runtime, kCannotRemove);

    // remove_all unlinks links met inside instead of entering them.
    const std::uintmax_t removed = fs::remove_all(fs::path(ModPaths::for_io(folder)), ec);
    if (ec || removed == 0 || removed == static_cast<std::uintmax_t>(-1)) return refuse(runtime, kCannotRemove);

    std::string scan_error;
    if (!scan(runtime, &scan_error)) {
      runtime.last_error = scan_error;
      return 0;
    }
    // The selection stays; naming a version now gone, it falls back to the
    // remaining one that sorts last.
    return succeed(runtime);
  });
}

int provider_enable(void *, const char *package_id, int enabled) {
  return mod_entry("provider_enable", 0, [&]() -> int {
    if (!package_id) return 0;
    Runtime &runtime = state();
    const Package *package = selected_package(runtime, package_id);
    if (!package) return 0;
    if (enabled != 0) {
      for (const Feature &feature : package->features) enable_with_requirements(runtime, *package, feature, 0);
    } else {
      PackageSelection &selection = runtime.selections[package->id];
      if (selection.version.empty()) selection.version = package->version;
      for (const Feature &feature : package->features) {
        FeatureSelection &entry = selection.features[feature.id];
        entry.enabled = false;
        entry.enabled_set = true;
      }
      // The built-in package's choice reaches the coverage capture through
      // the feature-state reads of the pass below.
    }
    drop_orphaned_dependents(runtime);
    return succeed(runtime);
  });
}

int provider_select(void *, const char *package_id, const char *version) {
  return mod_entry("provider_select", 0, [&]() -> int {
    if (!package_id || !version) return 0;
    Runtime &runtime = state();
    const auto versions = runtime.packages.find(package_id);
    if (versions == runtime.packages.end() || versions->second.count(version) == 0)
      return refuse(runtime, kUnknownVersion);
    runtime.selections[package_id].version = version;
    return succeed(runtime);
  });
}

int provider_set_option(void *, const char *, const char *, const char *) {
  return mod_entry("provider_set_option", 0, [&]() -> int {
    return refuse(state(), "Package-level options are not used; edit the feature.");
  });
}

int provider_commit(void *, const char *rom_path) {
  return mod_entry("provider_commit", 0, [&]() -> int {
    Runtime &runtime = state();
    std::string error;
    if (!mod_runtime_commit(rom_path ? utf8_path(rom_path) : fs::path(), &error)) {
      runtime.last_error = error;
      return 0;
    }
    runtime.last_error.clear();
    return 1;
  });
}

int provider_feature_resource_set_path(void *, const char *package_id, const char *feature_id,
                                       const char *resource_id, const char *path) {
  return mod_entry("provider_feature_resource_set_path", 0, [&]() -> int {
    if (!package_id || !feature_id || !resource_id || !path) return 0;
    Runtime &runtime = state();
    const Package *package = selected_package(runtime, package_id);
    if (!package) return 0;
    const Feature *feature = find_feature(package->features, feature_id);
    const Resource *resource = find_resource(package->resources, feature_id, resource_id);
    if (!feature || !resource) return 0;
    if (!resource->shared_key.empty()) {
      // Every package naming the same key sees this one choice.
      runtime.shared_resources[resource->shared_key] = path;
    } else {
      PackageSelection &selection = runtime.selections[package->id];
      if (selection.version.empty()) selection.version = package->version;
      selection.features[feature->id].resources[resource->id] = path;
    }
    return succeed(runtime);
  });
}

}  // namespace Kestrune
