/*
 * Starts the mod runtime on a package folder and later turns the selection into the plan for one
 * run. Both steps work on the single Runtime that state() hands out: the start resets it, scans
 * the packages, loads the saved selection and validates it; the commit checks the ROM, validates
 * again, saves, and then settles the MSU-1 pack through an environment variable. Both publish the
 * selected packages' variant rows to the variant registry. The start has to succeed first, since a
 * commit on an unstarted runtime returns early. Refusals go through one helper that keeps their
 * text.
 */
#include "modruntime/mod_runtime_c.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "modruntime/core/mod_paths.h"
#include "modruntime/core/mod_resources.h"
#include "modruntime/core/mod_runtime.h"
#include "modruntime/core/mod_validate.h"
#include "modruntime/variants/variants.h"

namespace Kestrune {

namespace {

// A resource counts as an MSU-1 pack when its identity equals this text exactly; its id plays no
// part.
constexpr const char *kMsu1Identity = "snes.msu1.pack";
constexpr const char *kMsu1Variable = "KESTRUNE_MSU1";

// The result is false in all cases, so a caller can refuse and return in one statement. The text
// may be runtime.last_error itself, as after a failed ROM digest; assigning a string to itself
// leaves it unchanged.
bool refuse(Runtime &runtime, const std::string &text, std::string *error) {
  runtime.last_error = text;
  if (error) *error = text;
  return false;
}

// Keeps at most N - 1 bytes so that the terminator has room: a 20-byte text in a field of 16 keeps
// its first 15.
template <size_t N>
void copy_text(char (&field)[N], const std::string &text) {
  const size_t n = text.size() < N - 1 ? text.size() : N - 1;
  std::memcpy(field, text.data(), n);
  field[n] = 0;
}

// -1 marks a character that is no hex digit, because 0 is a valid result.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A digest of exactly 64 characters into 32 bytes; at a bad digit the bytes
// decoded so far stay and the digest does not count.
void decode_digest(const std::string &text, uint8_t (&out)[32], uint32_t &has) {
  if (text.size() != 64) return;
  for (size_t i = 0; i < 32; i++) {
    const int high = hex_digit(text[2 * i]), low = hex_digit(text[2 * i + 1]);
    if (high < 0 || low < 0) return;
    // The first character of a pair is the high half: "3f" gives 3 << 4 | 15 = 63.
    out[i] = static_cast<uint8_t>(high << 4 | low);
  }
  has = 1;
}

SnesVariant declaration_for(const Package &package, const VariantRow &row) {
  SnesVariant d;
  // The zero bytes matter: the digest flags and the patch path are set below only when a matching
  // row is found, and otherwise have to read as absent.
  std::memset(&d, 0, sizeof d);
  copy_text(d.id, row.id);
  copy_text(d.display_name, row.display_name);
  copy_text(d.module, row.module);
  copy_text(d.save_namespace, row.save_namespace);
  copy_text(d.selector_group, row.selector_group);
  d.selector_order = static_cast<int32_t>(static_cast<uint32_t>(row.selector_order));
  d.has_selector_wram = row.has_selector_wram ? 1 : 0;
  d.selector_wram_address = row.selector_wram_address;
  d.selector_wram_value = row.selector_wram_value;
  copy_text(d.package_id, package.id);
  copy_text(d.feature, row.feature);
  copy_text(d.source_rom, row.source_rom);
  // The source ROM is looked up among the package's resources under the row's own feature. If none
  // is found, the digest flag stays 0 while the name copied above remains.
  if (!row.source_rom.empty()) {
    if (const Resource *source = find_resource(package.resources, row.feature, row.source_rom))
      decode_digest(source->sha256, d.source_sha256, d.has_source_sha256);
  }
  if (!row.patch.empty()) {
    for (const PatchRow &patch : package.patches) {
      // Feature and id must both match, so two features of one package may use the same patch id.
      if (patch.feature != row.feature || patch.id != row.patch) continue;
      // u8string gives UTF-8 whatever the platform's native path encoding is; the copy turns its
      // char8_t units into plain chars.
      const std::u8string joined = (package.root / patch.file).u8string();
      copy_text(d.patch_path, std::string(joined.begin(), joined.end()));
      decode_digest(patch.target_sha256, d.patched_sha256, d.has_patched_sha256);
    }
  }
  // At most 8 pokes go into the record, and count says how many it holds: a row with 3 gives 3, a
  // row with 10 gives 8.
  const size_t pokes = row.boot_pokes.size() < 8 ? row.boot_pokes.size() : 8;
  for (size_t i = 0; i < pokes; i++) {
    d.boot_policy.pokes[i].address = row.boot_pokes[i].address;
    d.boot_policy.pokes[i].value = row.boot_pokes[i].value;
  }
  d.boot_policy.count = static_cast<uint32_t>(pokes);
  d.boot_policy.entry = row.boot_entry;
  return d;
}

// Every variant row of the selected versions, whether or not its feature is
// on: the registry reports a disabled feature itself when it checks.
void publish_variants(Runtime &runtime) {
  // Cleared first, so publishing again at commit replaces the rows from the start instead of
  // adding to them.
  snes_variant_clear_declared();
  for (const auto &installed : runtime.packages) {
    const Package *package = selected_package(runtime, installed.first);
    if (!package) continue;
    for (const VariantRow &row : package->variants) {
      const SnesVariant declaration = declaration_for(*package, row);
      snes_variant_register_declared(&declaration);
    }
  }
}

// The pack the enabled features chose: the first good path wins; a
// required pack that fails refuses the plan, an optional one is reported
// and keeps the game's own music (the default folder is then not tried).
bool choose_msu1_pack(Runtime &runtime, std::string &chosen, std::string *error) {
  bool seen = false, optional_failed = false;
  // The walk goes on after a pack is chosen, because a required pack further on can still refuse
  // the plan.
  for (const auto &installed : runtime.packages) {
    const Package *package = selected_package(runtime, installed.first);
    if (!package) continue;
    for (const Feature &feature : package->features) {
      if (!feature_state(runtime, *package, feature)) continue;
      for (const Resource &resource : package->resources) {
        if (resource.feature != feature.id || resource.identity != kMsu1Identity) continue;
        seen = true;
        const std::string path = resource_path(runtime, *package, feature, resource);
        // A resource without a path is no failure: it has set seen, so the default folder may
        // still be tried.
        if (path.empty()) continue;
        std::string status;
        if (validate_resource_file(resource, path, &status)) {
          if (chosen.empty()) chosen = path;
          continue;
        }
        if (resource.required) return refuse(runtime, status, error);
        std::fprintf(stderr, "[msu1] optional pack unavailable; original audio retained: %s\n", status.c_str());
        optional_failed = true;
      }
    }
  }
  if (chosen.empty() && seen && !optional_failed) {
    // The default folder lies two levels above the mod root: with a root of game/mods/snes it is
    // game/msu1. A missing folder leaves the choice empty, which is still a success.
    const std::filesystem::path folder = runtime.root.parent_path().parent_path() / "msu1";
    std::error_code ec;
    if (ModPaths::kind(folder, ec) == PathKind::directory) chosen = folder.string();
  }
  return true;
}

bool set_msu1_variable(const std::string &path) {
#ifdef _WIN32
  return _putenv_s(kMsu1Variable, path.c_str()) == 0;
#else
  // The final 1 lets the new path replace a value already in the environment.
  return setenv(kMsu1Variable, path.c_str(), 1) == 0;
#endif
}

bool clear_msu1_variable() {
#ifdef _WIN32
  // On Windows, setting an empty value removes the variable, which matches unsetenv below.
  return _putenv_s(kMsu1Variable, "") == 0;
#else
  return unsetenv(kMsu1Variable) == 0;
#endif
}

}  // namespace

bool mod_runtime_initialize(const std::filesystem::path &root, const std::string &game_id,
                            const std::string &rom_sha256, std::string *error) {
  // A second start forgets everything the first one knew.
  Runtime &runtime = state();
  // Reset before the checks, so a refused start also ends an earlier successful one: initialized
  // stays false until the last steps below.
  runtime = Runtime{};
  runtime.root = root;
  runtime.game_id = game_id;
  runtime.rom_sha256 = rom_sha256;
  if (game_id.empty() || !valid_sha256(rom_sha256)) return refuse(runtime, "invalid SNES mod target identity", error);
  std::string text;
  if (!scan(runtime, &text)) return refuse(runtime, text, error);
  // Emptied after the scan, so load_state fills in the saved selection from nothing.
  runtime.selections.clear();
  runtime.shared_resources.clear();
  if (!load_state(runtime, &text)) return refuse(runtime, text.empty() ? "cannot read mod state" : text, error);
  // The outcome is stored but not tested here. A selection with conflicts still starts; the commit
  // is what refuses it.
  runtime.validation = validate(runtime);
  publish_variants(runtime);
  runtime.initialized = true;
  runtime.last_error.clear();
  return true;
}

bool mod_runtime_commit(const std::filesystem::path &rom_path, std::string *error) {
  Runtime &runtime = state();
  if (!runtime.initialized) return true;
  if (!rom_path.empty()) {
    std::string digest;
    if (!sha256_file(rom_path, digest, &runtime.last_error)) return refuse(runtime, runtime.last_error, error);
    if (digest != runtime.rom_sha256)
      return refuse(runtime, "The selected ROM does not match this mod catalog target.", error);
  }
  // Validated afresh, so the plan rests on the selection as it is now and not on the result from
  // the start.
  runtime.validation = validate(runtime);
  if (!runtime.validation.ok) return refuse(runtime, "Resolve the highlighted mod conflicts before Play.", error);
  std::string text;
  if (!save_state(runtime, &text)) return refuse(runtime, text, error);
  // Recorded once the save has succeeded. A refusal further down, over the pack or the
  // environment, undoes neither the saved selection nor this copy.
  runtime.committed = runtime.validation;
  std::string pack;
  if (!choose_msu1_pack(runtime, pack, error)) return false;
  // Whatever the user set outside the program gives way to the plan.
  if (!pack.empty()) {
    if (!set_msu1_variable(pack)) return refuse(runtime, "cannot set MSU-1 resource environment", error);
  } else if (!clear_msu1_variable()) {
    return refuse(runtime, "cannot clear MSU-1 resource environment", error);
  }
  // Published again because the selected versions may differ from those at the start.
  publish_variants(runtime);
  runtime.last_error.clear();
  return true;
}

}  // namespace Kestrune

int snes_mod_runtime_initialize_c(const char *root, const char *game_id, const char *rom_sha256_hex) {
  return Kestrune::mod_entry("snes_mod_runtime_initialize_c", 0, [&] {
    // A null game id or digest becomes an empty text, which the start refuses as an invalid target
    // identity.
    return Kestrune::mod_runtime_initialize(root ? root : "mods", game_id ? game_id : "",
                                            rom_sha256_hex ? rom_sha256_hex : "", nullptr)
               ? 1
               : 0;
  });
}

int snes_mod_runtime_commit_c(const char *rom_path) {
  return Kestrune::mod_entry("snes_mod_runtime_commit_c", 0, [&] {
    // A null path becomes an empty one, which skips the ROM digest check.
    return Kestrune::mod_runtime_commit(rom_path ? rom_path : "", nullptr) ? 1 : 0;
  });
}

int snes_mod_runtime_initialized_c() { return Kestrune::state().initialized ? 1 : 0; }

void snes_mod_runtime_reset_c() { Kestrune::state() = Kestrune::Runtime{}; }
