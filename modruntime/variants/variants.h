// Game variants: other program modules (or the generic frame driver) booted
// from the launched ROM or from a ROM a package names, optionally patched,
// each with three save profiles. A title registers its own variants at start;
// the runtime publishes the variants packages declare. The registry is static
// storage, used from the main thread only.
//
// The program modules, the generic frame driver, the game registration and
// the save root live above this library; they are reached through the hooks
// the upper layer hands to snes_variant_set_host_hooks. Until then no module
// is ever found, the save root counts as "saves" and nothing is switched.
#pragma once
#include <cstddef>
#include <cstdint>

struct ProgramModule;
struct GameInfo;

struct SnesVariantBootPoke {
  uint32_t address;  // work-RAM address
  uint8_t value;
};

// The generic frame driver's boot policy, in its own layout.
struct SnesVariantBootPolicy {
  SnesVariantBootPoke pokes[8];
  uint32_t count;  // at most 8
  uint32_t entry;  // 24-bit guest address
};

// One registry entry. Texts are NUL-terminated and cut to their array.
struct SnesVariant {
  // What a declarer fills.
  char id[64];
  char display_name[64];    // empty: the id
  char module[64];          // program module id
  char save_namespace[64];  // empty: the id
  char selector_group[64];  // empty: "default"
  int32_t selector_order;
  uint32_t has_selector_wram;
  uint32_t selector_wram_address;  // offset into the 128 KiB work RAM
  uint8_t selector_wram_value;
  char package_id[64];  // empty for a title's own variant
  char feature[64];
  char source_rom[64];  // resource id; empty: the launched ROM
  uint8_t source_sha256[32];
  uint32_t has_source_sha256;
  char patch_path[1024];  // full path; empty: no patch
  uint8_t patched_sha256[32];
  uint32_t has_patched_sha256;
  SnesVariantBootPolicy boot_policy;

  // Kept by the registry.
  uint32_t builtin;
  uint32_t available;  // the last check passed
  char status[160];    // the last check's message, empty when it passed
  const ProgramModule *module_ref;
};

constexpr uint32_t kSnesVariantMax = 32;

// What the variants need of the layers above. Every hook may be null and is
// then skipped (a missing finder finds no module, a missing save root is "").
struct SnesVariantHostHooks {
  const ProgramModule *(*module_find)(const char *id);
  const char *(*module_id)(const ProgramModule *module);
  int (*module_rom_matches)(const ProgramModule *module, const uint8_t *image, uint64_t size);
  void (*module_select)(const ProgramModule *module);
  // Null clears the policy.
  void (*set_boot_policy)(const SnesVariantBootPolicy *policy);
  void (*frame_driver_reset)();
  const GameInfo *(*generic_game_info)(const char *title);
  void (*register_game)(const GameInfo *info);
  // Runs the record's own driver-reset hook when it has one.
  void (*game_driver_reset)(const GameInfo *info);
  const char *(*save_root)();
  void (*set_save_root)(const char *path);
  void (*ensure_save_dir)();
};
// Copies the hooks; null forgets them.
void snes_variant_set_host_hooks(const SnesVariantHostHooks *hooks);

// A title's own variant; null texts take their defaults. The first variant
// registered becomes active. Null when refused (empty or taken id, full).
SnesVariant *snes_variant_register_builtin(const char *id, const char *display_name, const char *module,
                                           const char *selector_group, int selector_order, int has_wram_predicate,
                                           unsigned wram_address, uint8_t wram_value);
// A package's variant: replaces an earlier declaration of the same id. Null
// when refused (empty id, a builtin's id, an unsafe save namespace, full).
SnesVariant *snes_variant_register_declared(const SnesVariant *declaration);
// Drops every declared entry; builtin ones keep their order.
void snes_variant_clear_declared();
uint32_t snes_variant_count();
SnesVariant *snes_variant_at(uint32_t index);
SnesVariant *snes_variant_find(const char *id);
SnesVariant *snes_variant_active();
int snes_variant_active_profile();

void snes_variant_bind_game_info(const char *module_id, const GameInfo *info);
const GameInfo *snes_variant_game_info_for(const SnesVariant *variant);

// Checks every entry again against the launched image.
void snes_variant_refresh(const uint8_t *launched, size_t size);

// The folder of the variant's saves under `base` (null or empty: "saves"),
// cut into `buffer`; returns the length the whole folder needs.
int snes_variant_save_root(const SnesVariant *variant, int profile, const char *base, char *buffer, size_t size);
// 1 when the stored id names a registered variant.
int snes_variant_load_last_selection(const char *base, char *id, size_t size, int *profile);
// 1 written, 0 when the file cannot be written.
int snes_variant_store_last_selection(const char *base, const SnesVariant *variant, int profile);

// Makes the variant the one the next machine boots: its image (owned by the
// caller when *owned is 1, freed with free()), its module, boot policy, game
// record and save folder. 0 with the reason in `error`, changing nothing.
int snes_variant_prepare(const char *id, int profile, const uint8_t *launched, size_t launched_size,
                         const uint8_t **image, size_t *image_size, int *owned, char *error, size_t error_size);

// Tests only: empties the registry, the bindings and the remembered base.
void snes_variant_test_reset();

namespace Kestrune {

// 1 when the declared variant can run; else 0 with the reason in `status`.
// With `image` given, the image it boots from goes there (freed with free()).
int check_declared(SnesVariant *variant, const uint8_t *launched, size_t size, uint8_t **image,
                   size_t *image_size);
bool digest_matches(const uint8_t *data, size_t size, const uint8_t digest[32]);

}  // namespace Kestrune
