// The runtime record, the host's ROM catalogue and the two entry points that
// only touch them.
#include "modruntime/core/mod_runtime.h"

#include <cstdio>

#include "modruntime/mod_runtime_c.h"

namespace Kestrune {

const SnesRomRevision *g_rom_catalog = nullptr;
int32_t g_rom_catalog_count = 0;
uint32_t g_rom_catalog_generation = 0;

Runtime &state() {
  // A function-local static: built on first use by whichever caller comes
  // first (the compiler guards that one construction), gone at exit.
  static Runtime runtime;
  return runtime;
}

std::string package_key(const std::string &id, const std::string &version) { return id + "@" + version; }

std::string package_key(const Package &package) { return package_key(package.id, package.version); }

void forget_package_memos(Runtime &runtime, const std::string &id, const std::string &version) {
  const std::string key = package_key(id, version);
  runtime.claim_memo.erase(key);
  runtime.digest_memo.erase(key);
}

void mod_boundary_exception(const char *entry, const char *message) {
  std::fprintf(stderr, "mods: %s failed: %s\n", entry, message);
  state().last_error = std::string("Mods are unavailable: ") + message;
}

}  // namespace Kestrune

void snes_mod_runtime_set_rom_catalog_c(const SnesRomRevision *rows, int count) {
  using namespace Kestrune;
  g_rom_catalog = count > 0 ? rows : nullptr;
  g_rom_catalog_count = count > 0 && rows ? count : 0;
  // Memoised file checks compare this to know the catalogue changed.
  g_rom_catalog_generation++;
}

const char *snes_mod_runtime_last_error_c() { return Kestrune::state().last_error.c_str(); }
