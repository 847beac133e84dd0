#include "modruntime/mod_runtime_c.h"

#include "modruntime/core/mod_runtime.h"
#include "modruntime/core/mod_validate.h"

namespace Kestrune {

namespace {

bool refuse(Runtime &runtime, const std::string &text, std::string *error) {
  runtime.last_error = text;
  if (error) *error = text;
  return false;
}

}  // namespace

bool mod_runtime_initialize(const std::filesystem::path &root, const std::string &game_id,
                            const std::string &rom_sha256, std::string *error) {
  // A second start forgets everything the first one knew.
  Runtime &runtime = state();
  runtime = Runtime{};
  runtime.root = root;
  runtime.game_id = game_id;
  runtime.rom_sha256 = rom_sha256;
  if (game_id.empty() || !valid_sha256(rom_sha256)) return refuse(runtime, "invalid SNES mod target identity", error);
  std::string text;
  if (!scan(runtime, &text)) return refuse(runtime, text, error);
  runtime.selections.clear();
  runtime.shared_resources.clear();
  if (!load_state(runtime, &text)) return refuse(runtime, text.empty() ? "cannot read mod state" : text, error);
  runtime.validation = validate(runtime);
  // Publishing the packages' game variants joins this road with the variants.
  runtime.initialized = true;
  runtime.last_error.clear();
  return true;
}

bool mod_runtime_commit(const std::filesystem::path &rom_path, std::string *error) {
  Runtime &runtime = state();
  if (!runtime.initialized) return true;
  // Checking the ROM file against the stock digest arrives with the ROM
  // identity services.
  (void)rom_path;
  runtime.validation = validate(runtime);
  if (!runtime.validation.ok) return refuse(runtime, "Resolve the highlighted mod conflicts before Play.", error);
  std::string text;
  if (!save_state(runtime, &text)) return refuse(runtime, text, error);
  runtime.committed = runtime.validation;
  // Choosing the MSU-1 pack and republishing the game variants arrive with
  // the music and variant support.
  runtime.last_error.clear();
  return true;
}

}  // namespace Kestrune

int snes_mod_runtime_initialize_c(const char *root, const char *game_id, const char *rom_sha256_hex) {
  return Kestrune::mod_entry("snes_mod_runtime_initialize_c", 0, [&] {
    return Kestrune::mod_runtime_initialize(root ? root : "mods", game_id ? game_id : "",
                                            rom_sha256_hex ? rom_sha256_hex : "", nullptr)
               ? 1
               : 0;
  });
}

int snes_mod_runtime_commit_c(const char *rom_path) {
  return Kestrune::mod_entry("snes_mod_runtime_commit_c", 0, [&] {
    return Kestrune::mod_runtime_commit(rom_path ? rom_path : "", nullptr) ? 1 : 0;
  });
}

int snes_mod_runtime_initialized_c() { return Kestrune::state().initialized ? 1 : 0; }

void snes_mod_runtime_reset_c() { Kestrune::state() = Kestrune::Runtime{}; }
