// What the host and a peer layer learn of the run's mod set: the plan rows
// (which selected packages take part, through which features), the
// cosmetic allowlist with the presentation-only exemption, package digests,
// the effective set text and the package queries. Every function creates the
// runtime record on first use and answers 0 (or nothing) on a failure caught
// at its entry. Texts are copied bounded and terminated, only into a
// non-null buffer of non-zero size.
#pragma once
#include <cstdint>

// One fixed 384-byte row shared with the host; zero-filled, so every byte
// after a text's terminator is zero.
struct SnesModPlanRow {
  char package_id[96];
  char version[32];
  char display_name[64];
  char features[192];  // enabled, non-exempt feature ids joined by ","
};
static_assert(sizeof(SnesModPlanRow) == 384, "a plan row is 384 bytes");

// Rows for the selected packages with enabled, non-exempt features, in
// ascending id order; stops at `max` (later selections are not evaluated).
int snes_mod_runtime_plan_rows_c(SnesModPlanRow *rows, int max);
// The allowlist of cosmetic packages ("id@version[#digest];..."); null is
// empty. Printed when it changes.
void snes_mod_runtime_set_cosmetic_allow_c(const char *text);
// Each returns the full length of its text, whatever fit in the buffer.
int snes_mod_runtime_get_cosmetic_allow_c(char *buffer, uint32_t size);
int snes_mod_runtime_unapproved_cosmetics_c(char *buffer, int size);
int snes_mod_runtime_exempted_packages_c(char *buffer, int size);

// The package digest (64 lower-case hex digits) of an installed version
// (null or empty: the selected one); 0 when the buffer is under 65 bytes.
int snes_mod_runtime_package_digest_c(const char *package_id, const char *version, char *buffer, uint32_t size);
// The effective set text ("(none)\n" when empty); its full length.
int snes_mod_runtime_effective_set_c(char *buffer, int size);
// 1 when that id (and version, when given) is installed, 0 when the id is
// but not the version, -1 when the id is not; the display name goes to the
// buffer when the id is installed.
int snes_mod_runtime_have_package_c(const char *package_id, const char *version, char *name, int size);
// The number of the package's features missing a required file, with the
// list in the buffer.
int snes_mod_runtime_missing_files_c(const char *package_id, char *buffer, uint32_t size);
// Every installed version as a row with an empty feature text.
int snes_mod_runtime_installed_rows_c(SnesModPlanRow *rows, int max);
