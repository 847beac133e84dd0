#include "modruntime/mod_runtime_c.h"

#include <string>

namespace {

struct Runtime {
  std::string root, game_id, rom_sha256, last_error;
  const SnesRomRevision *catalog = nullptr;
  int catalog_count = 0;
  bool initialized = false;
};

Runtime &runtime() {
  static Runtime r;
  return r;
}

// Exactly 64 lower-case hex digits.
bool valid_sha256(const std::string &s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

void snes_mod_runtime_set_rom_catalog_c(const SnesRomRevision *rows, int count) {
  Runtime &r = runtime();
  r.catalog = count > 0 ? rows : nullptr;
  r.catalog_count = count > 0 ? count : 0;
}

int snes_mod_runtime_initialize_c(const char *root, const char *game_id, const char *rom_sha256_hex) {
  Runtime &r = runtime();
  // A second start forgets everything the first one knew, the catalogue
  // hand-over aside (the host makes it once, before starting).
  const SnesRomRevision *catalog = r.catalog;
  const int count = r.catalog_count;
  r = Runtime{};
  r.catalog = catalog;
  r.catalog_count = count;
  r.root = root ? root : "mods";
  r.game_id = game_id ? game_id : "";
  r.rom_sha256 = rom_sha256_hex ? rom_sha256_hex : "";
  if (r.game_id.empty() || !valid_sha256(r.rom_sha256)) {
    r.last_error = "invalid SNES mod target identity";
    return 0;
  }
  r.last_error = "mod packages are not supported by this build";
  return 0;
}

const char *snes_mod_runtime_last_error_c() { return runtime().last_error.c_str(); }

int snes_mod_runtime_commit_c(const char *) {
  // Only an uninitialised runtime can exist here, and its commit changes
  // nothing.
  return 1;
}

int snes_mod_runtime_initialized_c() { return runtime().initialized ? 1 : 0; }

void snes_mod_runtime_reset_c() { runtime() = Runtime{}; }
