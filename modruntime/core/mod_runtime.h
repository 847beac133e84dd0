// The mod runtime's one process-wide record and the frame every flat entry
// point runs its body in: a catch-all guard that reports an escaping
// exception and leaves "Mods are unavailable: ..." as the last error.
#pragma once
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "modruntime/core/mod_model.h"

struct SnesRomRevision;

namespace Kestrune {

struct FeatureSelection {
  bool enabled = false;
  // `enabled` was stored (read from state.toml or set by the user); when
  // false, readers take the feature's default.
  bool enabled_set = false;
  std::map<std::string, std::string> values;
  std::map<std::string, std::string> resources;
};

struct PackageSelection {
  std::string version;  // empty: none chosen yet
  std::map<std::string, FeatureSelection> features;
};

struct Diagnostic {
  std::string package_id, feature_id;
  std::string related_package_id, related_feature_id;
  std::string code;
  std::string message;
};

struct ResolvedPlugin {
  std::string plugin_id, package_id, feature_id;
  void (*activate)() = nullptr;
};

struct Validation {
  bool ok = true;
  std::vector<Diagnostic> diagnostics;
  std::vector<ResolvedPlugin> plugins;
};

struct Runtime {
  std::filesystem::path root;
  std::string game_id;
  std::string rom_sha256;
  std::map<std::string, std::map<std::string, Package>> packages;
  std::map<std::string, PackageSelection> selections;
  std::map<std::string, PackageSelection> saved_selections;
  bool temporary_active = false;
  std::map<std::string, std::string> shared_resources;
  Validation validation;
  Validation committed;
  std::string last_error;
  bool initialized = false;
  std::string cosmetic_allowlist;
  std::map<std::string, std::string> digest_memo;
  std::map<std::string, bool> claim_memo;
};

// The one record, built at first use and kept until the process ends.
Runtime &state();

// "<id>@<version>": the key of the cosmetic allowlist and of both memos.
std::string package_key(const Package &package);
std::string package_key(const std::string &id, const std::string &version);
// Forgets the folder verdict and the digest of one key: an install that
// replaces a version under the same key changes what both describe.
void forget_package_memos(Runtime &runtime, const std::string &id, const std::string &version);

// The host's catalogue of known ROM revisions (not copied).
extern const SnesRomRevision *g_rom_catalog;
extern int32_t g_rom_catalog_count;
extern uint32_t g_rom_catalog_generation;

// Prints "mods: <entry> failed: <message>" and leaves "Mods are
// unavailable: <message>" as the last error.
void mod_boundary_exception(const char *entry, const char *message);

// Runs `body` under the entry frame: an exception is reported under `entry`
// and gives `failure`.
template <typename Result, typename Body>
Result mod_entry(const char *entry, Result failure, Body &&body) {
  try {
    return body();
  } catch (const std::exception &e) {
    mod_boundary_exception(entry, e.what());
  } catch (...) {
    mod_boundary_exception(entry, "unknown exception");
  }
  return failure;
}

// ---- the package scan, the selection file and the queries ----

// Fills `packages` from the mods root (installed, loose and the built-in
// coverage package); false with the text in `error` (when given).
bool scan(Runtime &runtime, std::string *error);

// Reads "state.toml" of the mods root into `selections` and
// `shared_resources`; a missing file leaves them empty. False only when the
// file exists but cannot be read, with the text in `error`.
bool load_state(Runtime &runtime, std::string *error);
// Writes the selection to "state.toml" through "state.toml.tmp".
bool save_state(Runtime &runtime, std::string *error);
std::string quote_toml(const std::string &text);

// The installed version that counts for a package id; null when none.
const Package *selected_package(Runtime &runtime, const std::string &package_id);
// Whether a feature of a package is on (the built-in package's through the
// coverage capture).
bool feature_state(Runtime &runtime, const Package &package, const Feature &feature);
// The coverage capture is offered as a mod feature (false until the host
// hands its switch over).
bool coverage_exposed();
// Where the coverage capture's switch came from; empty until the host hands
// the text over.
std::string coverage_setting_source();
std::string option_value(Runtime &runtime, const Package &package, const Feature &feature, const Option &option);

}  // namespace Kestrune
