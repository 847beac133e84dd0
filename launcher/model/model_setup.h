// The console media set-up: the BIOS choice and its confirmation, the
// first-run wizard's finishing rule, the sidecar files that remember the
// chosen media ("rom.cfg", "disc.cfg", "bios.cfg"), memory cards, the
// multitap, the stylus, the Transfer Pak, the solar sensor and the
// password record. For this game only the ROM, the sidecars and the launch
// guards are in use; the rest serves the other console profiles.
#pragma once
#include <cstddef>
#include <cstdint>

struct LauncherModel;

// ---- BIOS -------------------------------------------------------------------
// Stores the absolute form of path (empty clears), drops any uncommitted or
// pending change, refreshes the status and writes the sidecars.
void launcher_model_set_bios_path(LauncherModel *model, const char *path);
// The user's BIOS choice: a BIOS the build does not contain is applied as
// uncommitted inside the wizard, or waits for confirmation outside it.
void launcher_model_request_bios_path(LauncherModel *model, const char *path);
void launcher_model_bios_confirm_accept(LauncherModel *model);
void launcher_model_bios_confirm_cancel(LauncherModel *model);
// Starts the regeneration for a BIOS change (never while a job runs).
void lm_bios_kick_generate(LauncherModel *model);
void lm_bios_revert_uncommitted(LauncherModel *model);
void launcher_model_bios_play_cancel(LauncherModel *model);
void launcher_model_bios_play_use_openbios(LauncherModel *model);
void launcher_model_bios_play_generate(LauncherModel *model);

// ---- The first-run wizard's decisions ---------------------------------------
bool launcher_model_setup_media_confirm_only(const LauncherModel *model);
bool launcher_model_setup_needs_bios_regen(const LauncherModel *model);
// Null, or why the BIOS regeneration cannot start now.
const char *launcher_model_setup_bios_regen_blocker(const LauncherModel *model);
bool launcher_model_can_start_bios_regen(const LauncherModel *model);
void launcher_model_setup_start_bios_regen(LauncherModel *model);
bool launcher_model_can_finish_setup(const LauncherModel *model);
// Writes the sidecars, closes the wizard and empties the job texts.
void launcher_model_finish_setup(LauncherModel *model);
bool launcher_model_netplay_disc_ok(const LauncherModel *model);

// ---- Sidecars -----------------------------------------------------------------
// Writes or deletes "rom.cfg", "disc.cfg" and "bios.cfg" in the working
// folder, beside the executable and beside a built executable, then tells
// the host.
void lm_persist_setup_sidecars(LauncherModel *model);
// Writes folder/name holding value and a line feed, or deletes it when the
// value is empty. A value holding CR or LF is not written (it would read
// back as another path): the file keeps its old text. False when nothing
// could be written or deleted.
bool lm_write_sidecar_in_dir(const char *folder, const char *name, const char *value);
// The name itself when it is a path of its own, else folder "/" name; true
// when the result has 1..1,023 bytes.
bool lm_cache_candidate_path(const char *folder, const char *name, char *out, size_t out_size);

// ---- Memory cards -------------------------------------------------------------
uint32_t launcher_model_memcard_blocks_used(const LauncherModel *model, int slot);
void launcher_model_set_memcard_path(LauncherModel *model, int slot, const char *path);
void launcher_model_new_memcard(LauncherModel *model, int slot, const char *path);
void launcher_model_toggle_memcard(LauncherModel *model, int slot);
// The blank card image: 0 on success, -1 on a null or empty path or a
// failed allocation, open, write or close.
int zazuroui_memcard_format_file(const char *path);
constexpr size_t kMemcardImageSize = 131072;
// Fills a blank card image of kMemcardImageSize bytes.
void lm_memcard_blank_image(uint8_t *image);

// ---- Multitap and stylus --------------------------------------------------------
bool launcher_model_multitap_available(const LauncherModel *model);
bool launcher_model_multitap_enabled(const LauncherModel *model);
void launcher_model_toggle_multitap(LauncherModel *model);
bool launcher_model_multitap_analog_available(const LauncherModel *model);
bool launcher_model_multitap_analog_enabled(const LauncherModel *model);
void launcher_model_toggle_multitap_analog(LauncherModel *model);
bool launcher_model_virtual_stylus_available(const LauncherModel *model);
bool launcher_model_virtual_stylus_enabled(const LauncherModel *model);
void launcher_model_toggle_virtual_stylus(LauncherModel *model);

// ---- Transfer Pak ---------------------------------------------------------------
void launcher_model_set_tpak_rom(LauncherModel *model, int player, const char *path);
void launcher_model_set_tpak_save(LauncherModel *model, int player, const char *path);
void launcher_model_clear_tpak(LauncherModel *model, int player);
bool launcher_model_tpak_enabled(const LauncherModel *model, int player);
// Re-reads player 0..3's cartridge information through the descriptor's
// inspector (cleared without one or without a ROM).
void lm_refresh_tpak_info(LauncherModel *model, int player);
void launcher_model_toggle_tpak(LauncherModel *model, int player);

// ---- Solar sensor -----------------------------------------------------------------
void launcher_model_set_solar_zip(LauncherModel *model, const char *text);
void launcher_model_set_solar_country(LauncherModel *model, const char *text);
void launcher_model_set_solar_source(LauncherModel *model, int value);
void launcher_model_set_solar_manual_step(LauncherModel *model, int value);
void launcher_model_set_solar_full_sun(LauncherModel *model, int value);

// ---- Password -----------------------------------------------------------------------
// Commits twelve digits 1..8 (blanks, tabs, CR, LF and "-" skipped) to the
// record file, or a text line to the text file; anything else leaves the
// file as it was.
void launcher_model_password_commit(LauncherModel *model, const char *text);
// Parses a 22-byte record; true with the twelve digits when it is valid.
bool lm_password_parse_record(const uint8_t *record, size_t size, uint8_t digits[12]);
// Collects the twelve digits of a typed password; false when it is not one.
bool lm_password_parse_text(const char *text, uint8_t digits[12]);
