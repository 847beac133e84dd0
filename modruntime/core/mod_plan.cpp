// The presentation-only exemption (a cosmetic claim checked against the
// plug-in registry and the package folder, then approved by the allowlist),
// package digests over the stored archive image, and the effective set text
// two peers compare.
#include "modruntime/core/mod_plan.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "host/services/hash/hash.h"
#include "modruntime/archive/zip_archive.h"
#include "modruntime/core/mod_manifest.h"
#include "modruntime/core/mod_paths.h"
#include "modruntime/core/mod_plugins.h"

namespace Kestrune {

namespace {

namespace fs = std::filesystem;

// Whether the folder tree holds nothing but files named "manifest.toml".
// Linked folders are not entered: what they lead to is not the package's.
bool manifests_only(const fs::path &folder) {
  // A package without a folder of its own (the built-in one) has nothing
  // to vouch for its claim.
  if (folder.empty()) return false;
  std::vector<fs::path> pending{folder};
  while (!pending.empty()) {
    const fs::path current = pending.back();
    pending.pop_back();
    std::error_code ec;
    const std::vector<fs::path> listing = ModPaths::entries(current, ec);
    if (ec) return false;
    for (const fs::path &entry : listing) {
      bool reparse_point = false;
      const PathKind kind = ModPaths::kind(entry, ec, &reparse_point);
      if (ec) return false;
      switch (kind) {
        case PathKind::none: break;  // gone since the listing
        case PathKind::device: break;
        case PathKind::directory:
          if (!reparse_point) pending.push_back(entry);
          break;
        case PathKind::file:
          if (entry.filename().string() != "manifest.toml") return false;
          break;
      }
    }
  }
  return true;
}

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

bool claim_admissible(Runtime &runtime, const Package &package, const Feature &feature) {
  if (!feature.presentation_only) return false;
  for (const std::string &plugin_id : feature.plugins) {
    const RegisteredPlugin *plugin = registered_plugin(plugin_id);
    if (!plugin || !plugin->activate || !plugin->presentation_only) {
      std::fprintf(stderr,
                   "mods: %s/%s claims presentation_only, but this build does not classify plugin '%s' as "
                   "presentation -- the claim is refused and the feature is treated as simulation-affecting\n",
                   package.id.c_str(), feature.id.c_str(), plugin_id.c_str());
      return false;
    }
  }
  const std::string key = package_key(package);
  const auto memo = runtime.claim_memo.find(key);
  const bool verdict = memo != runtime.claim_memo.end() ? memo->second
                                                        : (runtime.claim_memo[key] = manifests_only(package.root));
  if (verdict) return true;
  // Said on every refusal, the remembered ones too: each is a feature the
  // plan counts as simulation-affecting.
  std::fprintf(stderr,
               "mods: %s claims presentation_only but ships files beyond its manifest -- the claim is refused\n",
               package.id.c_str());
  return false;
}

bool cosmetic_allowed(Runtime &runtime, const Package &package) {
  const std::string &list = runtime.cosmetic_allowlist;
  if (list.empty() || package.id.empty() || package.version.empty()) return false;
  const std::string key = package_key(package);
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    const std::string_view entry = trim(std::string_view(list).substr(start, end - start));
    start = end + 1;
    if (entry.empty()) continue;
    const size_t hash = entry.find('#');
    const std::string_view name = hash == std::string_view::npos ? entry : trim(entry.substr(0, hash));
    const std::string_view pinned = hash == std::string_view::npos ? std::string_view() : trim(entry.substr(hash + 1));
    if (name != key) continue;
    if (pinned.empty()) return true;
    std::string digest;
    if (!package_digest(runtime, package.id, package.version, digest)) return false;
    // A later entry of the same key may still name the digest it has.
    if (same_ignoring_ascii_case(digest, pinned)) return true;
  }
  return false;
}

bool feature_exempt(Runtime &runtime, const Package &package, const Feature &feature) {
  return claim_admissible(runtime, package, feature) && cosmetic_allowed(runtime, package);
}

bool package_digest(Runtime &runtime, const std::string &id, const std::string &version, std::string &out) {
  const std::string key = package_key(id, version);
  const auto memo = runtime.digest_memo.find(key);
  if (memo != runtime.digest_memo.end()) {
    out = memo->second;
    return !out.empty();
  }
  // Remembered before the work, so a failing folder is not archived again.
  runtime.digest_memo[key].clear();
  out.clear();
  const auto installed = runtime.packages.find(id);
  if (installed == runtime.packages.end()) return false;
  const auto found = installed->second.find(version);
  if (found == installed->second.end() || found->second.root.empty()) return false;
  std::vector<uint8_t> image;
  if (!zip_store_tree(found->second.root, image, nullptr)) return false;
  out = sha256_hex(image.data(), image.size());
  runtime.digest_memo[key] = out;
  return true;
}

std::string effective_set(Runtime &runtime) {
  std::string text;
  for (const auto &[package_id, selection] : runtime.selections) {
    const Package *package = selected_package(runtime, package_id);
    if (!package) continue;
    for (const Feature &feature : package->features) {
      // Evaluated for the built-in package too: that hands its state to
      // the coverage capture, though it never takes part in the set.
      if (!feature_state(runtime, *package, feature) || package->builtin) continue;
      if (feature_exempt(runtime, *package, feature)) continue;
      std::map<std::string, std::string> values;
      for (const Option &option : package->options)
        if (option.feature == feature.id) values[option.id] = option_value(runtime, *package, feature, option);
      text += package_id + "@" + selection.version + "/" + feature.id;
      for (const auto &[option_id, value] : values) text += " " + option_id + "=" + value;
      text += '\n';
    }
  }
  return text.empty() ? "(none)\n" : text;
}

}  // namespace Kestrune
