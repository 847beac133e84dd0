// The ROM patch the user picks (applied to the verified dump at PLAY and
// cached under a name taken from both files' SHA-1), the descriptor's
// one-time MSU-1 conversion, and the battery save's import and clear.
#pragma once
#include <cstddef>
#include <cstdint>

struct LauncherModel;

// [patches offered] The patch file; a non-empty path switches it on. Any
// prepared image is forgotten.
void launcher_model_set_rom_patch(LauncherModel *model, const char *path);
// Switches the patch off and forgets it, its source and its image.
void launcher_model_clear_rom_patch(LauncherModel *model);
// [patches offered] Flips the switch; without a patch file it stays off and
// the message asks for one.
void launcher_model_toggle_rom_patch(LauncherModel *model);
// Called when PLAY is pressed; true when the launch may go on. With the
// patch on, the verified ROM is patched and published in the cache folder,
// which then becomes the effective ROM; every failure leaves its reason in
// `patch_message` and keeps the launcher open.
bool launcher_model_prepare_rom_patch(LauncherModel *model);

// A whole file in a new heap block (at least 1 byte allocated; free()); false
// when it does not open, its size is unknown, it is larger than the patcher's
// cap, the allocation fails or the read is short.
bool lm_read_whole_file(const char *path, uint8_t **out, size_t *out_size);
// The file name's last extension with its dot when it has fewer than 13
// characters counting the dot, else ".rom" (also without a dot).
const char *lm_path_extension(const char *path);
// The MSU-1 twin of a ROM path ("game.sfc" gives "game.msu1.sfc") into a
// 600-byte buffer; false (and "") when it does not fit.
bool lm_msu1_target_path(const char *rom_path, char out[600]);
// Copies a file in 8,192-byte chunks through "<destination>.tmp" and a
// rename, so the destination is whole or untouched; false on any failure.
bool lm_copy_file(const char *source, const char *destination);

// The descriptor's MSU-1 conversion of the user's ROM, written beside it;
// reports only to the error stream.
void launcher_model_apply_msu1_patch(LauncherModel *model);
// Dismisses a pending MSU-1 offer.
void launcher_model_skip_msu1_patch(LauncherModel *model);

// Imports a battery save over the descriptor's save path, after copying an
// existing save to "<save>.bak"; a failed backup stops the import. True
// when the chosen file is now the save.
bool launcher_model_import_sram(LauncherModel *model, const char *path);
// Backs the save up to "<save>.bak" and then deletes it; nothing is deleted
// when the backup fails. True when no save remains.
bool launcher_model_clear_sram(LauncherModel *model);
