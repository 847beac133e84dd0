// The mod runtime's start and commit as the desktop host drives them around
// its start-up, and the runtime's last error. A refused start leaves the
// runtime unstarted (the host then runs without mods); a commit on an
// unstarted runtime succeeds without changing anything.
#pragma once
#include <filesystem>
#include <string>

struct SnesRomRevision;

// Keeps the host's catalogue pointer for wrong-ROM checks; a count of 0 or
// less, or a null pointer, clears it. The host keeps the array alive.
void snes_mod_runtime_set_rom_catalog_c(const SnesRomRevision *rows, int count);
// 1 when the runtime started on `root` (null: "mods"); 0 with the reason in
// snes_mod_runtime_last_error_c().
int snes_mod_runtime_initialize_c(const char *root, const char *game_id, const char *rom_sha256_hex);
// The last refusal's text; empty when none. Valid until the next call that
// changes it.
const char *snes_mod_runtime_last_error_c();
// 1 when the plan for `rom_path` stands; 0 with the reason kept.
int snes_mod_runtime_commit_c(const char *rom_path);
// 1 after a successful start.
int snes_mod_runtime_initialized_c();
// Forgets everything (tests and a second start-up in one process).
void snes_mod_runtime_reset_c();

namespace Kestrune {

// Starts afresh on `root`: the packages found there and the selection saved
// in its "state.toml". False with the refusal in the last error and in
// `error` (when given).
bool mod_runtime_initialize(const std::filesystem::path &root, const std::string &game_id,
                            const std::string &rom_sha256, std::string *error);
// Turns the selection into the run's plan: checks the ROM file (an empty
// path skips it) against the target digest, saves the selection, and points
// KESTRUNE_MSU1 at the chosen MSU-1 pack or removes it. An unstarted runtime
// succeeds at once.
bool mod_runtime_commit(const std::filesystem::path &rom_path, std::string *error);

}  // namespace Kestrune
