// The mod runtime's start and commit as the desktop host drives them around
// its start-up. This build carries no package catalogue: a start is refused
// (the host then runs without mods) and a commit on a runtime that never
// started succeeds without changing anything, as it would for any
// uninitialised runtime.
#pragma once

struct SnesRomRevision;

// Keeps the host's catalogue pointer for wrong-ROM checks; a count of 0 or
// less clears it. The host keeps the array alive.
void snes_mod_runtime_set_rom_catalog_c(const SnesRomRevision *rows, int count);
// 1 when the runtime started on `root` (null: "mods"); 0 with the reason in
// snes_mod_runtime_last_error_c().
int snes_mod_runtime_initialize_c(const char *root, const char *game_id, const char *rom_sha256_hex);
// The last refusal's text; empty when none.
const char *snes_mod_runtime_last_error_c();
// 1 when the plan for `rom_path` stands; 0 with the reason kept.
int snes_mod_runtime_commit_c(const char *rom_path);
// 1 after a successful start.
int snes_mod_runtime_initialized_c();
// Forgets everything (tests and a second start-up in one process).
void snes_mod_runtime_reset_c();
