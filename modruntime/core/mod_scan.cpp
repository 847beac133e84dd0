// The package scan: installed versions under "packages", loose package
// folders beside the mods root, and the engine's own coverage package.
#include <cstdio>
#include <string>
#include <system_error>

#include "modruntime/core/mod_manifest.h"
#include "modruntime/core/mod_paths.h"
#include "modruntime/core/mod_runtime.h"

namespace Kestrune {

namespace {

namespace fs = std::filesystem;

constexpr const char *kCoverageId = "kestrune.diagnostics.coverage";
constexpr const char *kCoverageVersion = "1.0.0";
constexpr const char *kEngineOwned = "Coverage Capture is an engine-owned mod; it cannot be replaced by a package.";

Package coverage_package(const Runtime &runtime) {
  Package p;
  p.builtin = true;
  p.format_version = 0;
  p.id = kCoverageId;
  p.version = kCoverageVersion;
  p.name = "Developer diagnostics";
  p.author = "kestrune";
  p.description = "Local diagnostics shared by every SNES game.";
  // It targets whatever game this run is for, so it always matches.
  p.targets.push_back({runtime.game_id, runtime.rom_sha256});
  Feature f;
  f.id = "capture";
  f.name = "Coverage Capture";
  f.description =
      "Record interpreted code and AOT candidates to local files. Checkpoints are saved automatically during play "
      "and on exit.";
  f.group = "Developer";
  p.features.push_back(f);
  return p;
}

PathKind kind_of(const fs::path &path) {
  std::error_code ec;
  const PathKind k = ModPaths::kind(path, ec);
  return ec ? PathKind::none : k;
}

bool fail(std::string *error, const std::string &text) {
  if (error) *error = text;
  return false;
}

// Whether two paths name one folder; when the system cannot tell, their
// absolute, normalised texts decide.
bool same_folder(const fs::path &a, const fs::path &b) {
  std::error_code ec;
  const bool same = fs::equivalent(a, b, ec);
  if (!ec) return same;
  return ModPaths::for_io(a) == ModPaths::for_io(b);
}

// "packages/<id>/<version>/manifest.toml" for every version folder; the
// first fault ends the scan.
bool scan_installed(Runtime &runtime, const fs::path &packages, std::string *error) {
  std::error_code ec;
  const std::vector<fs::path> ids = ModPaths::entries(packages, ec);
  if (ec) return fail(error, "cannot scan mods directory: " + ec.message());
  for (const fs::path &id_dir : ids) {
    if (kind_of(id_dir) != PathKind::directory) continue;
    const std::vector<fs::path> versions = ModPaths::entries(id_dir, ec);
    if (ec) return fail(error, "cannot scan mods directory: " + ec.message());
    for (const fs::path &version_dir : versions) {
      if (kind_of(version_dir) != PathKind::directory) continue;
      const fs::path manifest = version_dir / "manifest.toml";
      if (kind_of(manifest) != PathKind::file) continue;
      Package package;
      std::string reason;
      if (!read_manifest(manifest, package, &reason)) return fail(error, reason);
      if (id_dir.filename().string() != package.id || version_dir.filename().string() != package.version)
        return fail(error, "package directory does not match manifest: " + manifest.string());
      if (package.id == kCoverageId) return fail(error, kEngineOwned);
      package.root = version_dir;
      runtime.packages[package.id][package.version] = std::move(package);
    }
  }
  return true;
}

// Folders beside the mods root that hold a manifest. None of their faults
// stops the scan: a broken one is named and left out.
void scan_loose(Runtime &runtime) {
  fs::path root = runtime.root;
  if (!root.has_filename()) root = root.parent_path();  // "mods/preloaded/"
  const fs::path parent = root.parent_path();
  if (parent.empty() || kind_of(parent) != PathKind::directory) return;
  std::error_code ec;
  // A listing that stops part-way keeps the entries read before the fault.
  for (const fs::path &folder : ModPaths::entries(parent, ec)) {
    if (kind_of(folder) != PathKind::directory || same_folder(folder, root)) continue;
    const fs::path manifest = folder / "manifest.toml";
    if (kind_of(manifest) != PathKind::file) continue;
    Package package;
    std::string reason;
    if (!read_manifest(manifest, package, &reason)) {
      std::fprintf(stderr, "mods: skipping %s: %s\n", folder.string().c_str(), reason.c_str());
      continue;
    }
    // Any version of the engine's id is refused, not only "1.0.0": a later
    // one would otherwise be the version that counts, in place of the
    // engine's own.
    if (package.id == kCoverageId) {
      std::fprintf(stderr, "mods: skipping %s: %s\n", folder.string().c_str(), kEngineOwned);
      continue;
    }
    auto &versions = runtime.packages[package.id];
    if (versions.count(package.version)) continue;  // installed, or met earlier
    package.root = folder;
    versions.emplace(package.version, std::move(package));
  }
}

}  // namespace

bool scan(Runtime &runtime, std::string *error) {
  runtime.packages.clear();
  const fs::path packages = runtime.root / "packages";
  std::error_code ec;
  if (!ModPaths::create_directories(packages, ec))
    return fail(error, "cannot create mods directory: " + ec.message());
  if (!scan_installed(runtime, packages, error)) return false;
  scan_loose(runtime);
  runtime.packages[kCoverageId][kCoverageVersion] = coverage_package(runtime);
  return true;
}

}  // namespace Kestrune
