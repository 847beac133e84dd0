/*
 * Keeps the registry of variants in a fixed array and makes one of them the next to boot. Builtin
 * entries count as available at once, while declared ones must pass check_declared, which picks a
 * source ROM, verifies digests, applies a patch and asks the host whether the image suits the
 * module. snes_variant_refresh runs that check to update the list, and snes_variant_prepare runs
 * it again to obtain the image. Preparing works in two stages: everything that can refuse comes
 * first, then the host hooks switch module, boot policy, game record and save folder. The active
 * entry, its profile and the base save folder are shared state that the last stage updates.
 */
#include "modruntime/variants/variants.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "host/services/hash/hash.h"
#include "modruntime/core/mod_paths.h"
#include "modruntime/mod_queries_c.h"
#include "modruntime/mod_resources_c.h"
#include "modruntime/patch/rom_patch.h"

namespace {

constexpr uint64_t kPatchLimit = 16777216ull;
// The runtime's save root holds at most this many bytes; a longer folder
// would silently name a different one.
constexpr size_t kSaveFolderMax = 95;
constexpr size_t kBindingMax = 16;

struct Binding {
  char module[64];
  const GameInfo *info;
};

SnesVariant s_variants[kSnesVariantMax];
uint32_t s_count = 0;
SnesVariant *s_active = nullptr;
int s_active_profile = 1;
Binding s_bound[kBindingMax];
uint32_t s_bound_count = 0;
// The save folder in force before the first preparation; empty until one has succeeded. All
// variant folders are built from it.
char s_base_root[96];
SnesVariantHostHooks s_hooks{};

template <size_t N>
void copy_text(char (&dst)[N], const char *src) {
  std::snprintf(dst, N, "%s", src ? src : "");
}

void copy_out(char *dst, size_t size, const char *src) {
  if (dst && size) std::snprintf(dst, size, "%s", src ? src : "");
}

bool empty(const char *text) { return !text || !*text; }

// Out-of-range requests go to the nearest profile: 0 becomes 1 and 7 becomes 3.
int clamp_profile(int profile) { return profile < 2 ? 1 : profile > 3 ? 3 : profile; }

const ProgramModule *find_module(const char *id) { return s_hooks.module_find ? s_hooks.module_find(id) : nullptr; }

const char *base_or_default(const char *base) { return empty(base) ? "saves" : base; }

// A namespace is one folder name: no separator and no climbing out of the
// variants folder.
bool safe_namespace(const char *ns) {
  if (std::strchr(ns, '/') || std::strchr(ns, '\\')) return false;
  return std::strcmp(ns, "..") != 0;
}

// Every directory along `path`, then the whole; failures are left to the
// file operations that follow.
void create_along(const std::string &path) {
  std::error_code ec;
  // create_directory makes a single level, so parents come first: "saves/variants/x/p2" makes
  // "saves", "saves/variants" and "saves/variants/x" before the whole. Starting at 1 skips the
  // empty name before a leading separator. A directory that already exists is not an error.
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] == '/' || path[i] == '\\') std::filesystem::create_directory(path.substr(0, i), ec);
  }
  if (!path.empty()) std::filesystem::create_directory(path, ec);
}

std::string selection_file(const char *base) {
  return std::string(base_or_default(base)) + "/variants/last-selection.txt";
}

}  // namespace

namespace Kestrune {

bool digest_matches(const uint8_t *data, size_t size, const uint8_t digest[32]) {
  // Null data is accepted only with size 0, which hashes as empty input; a missing digest never
  // matches.
  if (!digest || (!data && size)) return false;
  uint8_t sum[32];
  sha256_compute(data, size, sum);
  return std::memcmp(sum, digest, 32) == 0;
}

int check_declared(SnesVariant *v, const uint8_t *launched, size_t size, uint8_t **image, size_t *image_size) {
  // The outputs are cleared before any check, so a failed call leaves a null image of size 0 and
  // the caller has nothing to free.
  if (image) *image = nullptr;
  if (image_size) *image_size = 0;
  if (!v) return 0;
  v->module_ref = find_module(v->module);
  char message[192] = "";
  // Must live as long as `source`, which may point into this buffer until the patch or copy is
  // done.
  std::vector<uint8_t> file;
  const uint8_t *source = launched;
  size_t source_size = launched ? size : 0;
  uint8_t *result = nullptr;
  size_t result_size = 0;
  // Every refusal after the null check goes through here: it frees the image built so far, which
  // may still be null, and leaves the reason in the entry's status. Setting `available` is up to
  // the caller.
  auto fail = [&](const char *text) {
    std::free(result);
    copy_text(v->status, text);
    return 0;
  };
  if (!snes_mod_runtime_feature_enabled_c(v->package_id, v->feature)) return fail("enable it in Mods");
  if (!v->module_ref) {
    std::snprintf(message, sizeof message, "module '%s' is not part of this build", v->module);
    return fail(message);
  }
  if (v->source_rom[0]) {
    char path[1024];
    snes_mod_runtime_resource_path_c(v->package_id, v->feature, v->source_rom, path, sizeof path);
    if (!path[0]) return fail("select the required ROM in Mods");
    if (!Kestrune::read_file(std::filesystem::u8path(path), file, nullptr)) return fail("ROM file not found");
    // SNES dumps may carry a 512-byte copier header in front of the ROM data. A file of 524800
    // bytes leaves 512 over whole kilobytes, so the ROM is taken as the 524288 bytes after it.
    // Digest and patch below therefore see the data without the header. The launched image is used
    // as given.
    const size_t skip = file.size() % 1024 == 512 ? 512 : 0;
    source = file.data() + skip;
    source_size = file.size() - skip;
  }
  // Also guarantees a nonzero size for the malloc below, where a null result can then only mean
  // that memory ran out.
  if (!source || source_size == 0) return fail("no source ROM");
  if (v->has_source_sha256 && !digest_matches(source, source_size, v->source_sha256))
    return fail("ROM does not match the required image");
  if (v->patch_path[0]) {
    std::vector<uint8_t> patch;
    if (!Kestrune::read_file(std::filesystem::u8path(v->patch_path), patch, nullptr)) return fail("patch file missing");
    const int code = snes_rom_patch_apply(source, source_size, patch.data(), patch.size(), kPatchLimit, &result,
                                          &result_size);
    if (code != 0) return fail(snes_rom_patch_status_text(static_cast<uint32_t>(code)));
    if (v->has_patched_sha256 && !digest_matches(result, result_size, v->patched_sha256))
      return fail("patched ROM does not match its declared digest");
  } else {
    // Without a patch the source is still copied, because `file` dies with this call and the
    // caller releases the image with free() in either case.
    result = static_cast<uint8_t *>(std::malloc(source_size));
    if (!result) return fail("out of memory");
    std::memcpy(result, source, source_size);
    result_size = source_size;
  }
  // The module judges the final image, after patching. With no hook to ask, the variant is
  // refused.
  if (!s_hooks.module_rom_matches || !s_hooks.module_rom_matches(v->module_ref, result, result_size)) {
    std::snprintf(message, sizeof message, "image does not match module '%s'", v->module);
    return fail(message);
  }
  v->status[0] = '\0';
  if (image) {
    *image = result;
    if (image_size) *image_size = result_size;
  } else {
    // With no `image` the call only tests the variant, as snes_variant_refresh does, so the built
    // image is dropped.
    std::free(result);
  }
  return 1;
}

}  // namespace Kestrune

void snes_variant_set_host_hooks(const SnesVariantHostHooks *hooks) { s_hooks = hooks ? *hooks : SnesVariantHostHooks{}; }

SnesVariant *snes_variant_register_builtin(const char *id, const char *display_name, const char *module,
                                           const char *selector_group, int selector_order, int has_wram_predicate,
                                           unsigned wram_address, uint8_t wram_value) {
  if (empty(id)) return nullptr;
  if (snes_variant_find(id)) {
    std::fprintf(stderr, "[variant] duplicate builtin id '%s'\n", id);
    return nullptr;
  }
  if (s_count >= kSnesVariantMax) {
    std::fprintf(stderr, "[variant] registry full (%u); '%s' dropped\n", kSnesVariantMax, id);
    return nullptr;
  }
  SnesVariant *v = &s_variants[s_count++];
  *v = SnesVariant{};
  copy_text(v->id, id);
  copy_text(v->display_name, empty(display_name) ? id : display_name);
  copy_text(v->module, empty(module) ? "main" : module);
  // Profiles 2 and 3 are saved under this name; profile 1 of a builtin uses the base folder
  // itself.
  copy_text(v->save_namespace, id);
  copy_text(v->selector_group, empty(selector_group) ? "default" : selector_group);
  v->selector_order = selector_order;
  v->has_selector_wram = has_wram_predicate ? 1u : 0u;
  v->selector_wram_address = wram_address;
  v->selector_wram_value = wram_value;
  v->builtin = 1;
  v->available = 1;
  // Only builtin registration sets a first active variant; a declared one becomes active through
  // snes_variant_prepare.
  if (!s_active) s_active = v;
  return v;
}

SnesVariant *snes_variant_register_declared(const SnesVariant *d) {
  if (!d || !d->id[0]) return nullptr;
  char id[64];
  copy_text(id, d->id);  // the declaration's text may lack its terminator
  SnesVariant *existing = snes_variant_find(id);
  if (existing && existing->builtin) {
    std::fprintf(stderr, "[variant] package variant '%s' collides with the title's builtin variant; ignored\n", id);
    return nullptr;
  }
  char ns[64];
  copy_text(ns, d->save_namespace[0] ? d->save_namespace : id);
  if (!safe_namespace(ns)) {
    std::fprintf(stderr, "[variant] package variant '%s' has an unsafe save namespace '%s'; ignored\n", id, ns);
    return nullptr;
  }
  // A repeated declaration reuses its slot, so its place in the registry and pointers to the entry
  // stay valid.
  SnesVariant *v = existing;
  if (!v) {
    if (s_count >= kSnesVariantMax) {
      std::fprintf(stderr, "[variant] registry full (%u); '%s' dropped\n", kSnesVariantMax, id);
      return nullptr;
    }
    v = &s_variants[s_count++];
  }
  *v = *d;
  copy_text(v->id, id);
  v->display_name[sizeof v->display_name - 1] = '\0';
  if (!v->display_name[0]) copy_text(v->display_name, id);
  copy_text(v->save_namespace, ns);
  v->selector_group[sizeof v->selector_group - 1] = '\0';
  if (!v->selector_group[0]) copy_text(v->selector_group, "default");
  v->module[sizeof v->module - 1] = '\0';
  v->package_id[sizeof v->package_id - 1] = '\0';
  v->feature[sizeof v->feature - 1] = '\0';
  v->source_rom[sizeof v->source_rom - 1] = '\0';
  v->patch_path[sizeof v->patch_path - 1] = '\0';
  // The pokes array has eight elements, so a larger count would send a reader past its end.
  if (v->boot_policy.count > 8) v->boot_policy.count = 8;
  v->builtin = 0;
  // The declaration's own values for these registry fields are discarded; the entry stays
  // unavailable until a refresh or a preparation has checked it.
  v->available = 0;
  copy_text(v->status, "not yet checked");
  v->module_ref = nullptr;
  return v;
}

void snes_variant_clear_declared() {
  SnesVariant *active_new = nullptr;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < s_count; ++i) {
    if (!s_variants[i].builtin) continue;
    // Builtins slide down over the dropped entries, and the active pointer must follow its entry.
    // With builtin A, declared X and builtin B, B moves from slot 2 to slot 1, and so does
    // s_active if it pointed at B. Other pointers obtained earlier may now name a different or an
    // emptied entry.
    if (&s_variants[i] == s_active) active_new = &s_variants[kept];
    if (kept != i) s_variants[kept] = s_variants[i];
    ++kept;
  }
  for (uint32_t i = kept; i < s_count; ++i) s_variants[i] = SnesVariant{};
  s_count = kept;
  // When the active variant was a dropped one, the first builtin takes over, or none if no entry
  // is left. No hook runs here, so the host keeps its current module and save folder.
  if (s_active) s_active = active_new ? active_new : (s_count ? &s_variants[0] : nullptr);
}

uint32_t snes_variant_count() { return s_count; }

SnesVariant *snes_variant_at(uint32_t index) { return index < s_count ? &s_variants[index] : nullptr; }

SnesVariant *snes_variant_find(const char *id) {
  if (!id) return nullptr;
  for (uint32_t i = 0; i < s_count; ++i)
    if (std::strcmp(s_variants[i].id, id) == 0) return &s_variants[i];
  return nullptr;
}

SnesVariant *snes_variant_active() { return s_active; }

int snes_variant_active_profile() { return s_active_profile; }

void snes_variant_bind_game_info(const char *module_id, const GameInfo *info) {
  if (empty(module_id)) return;
  for (uint32_t i = 0; i < s_bound_count; ++i) {
    if (std::strcmp(s_bound[i].module, module_id) == 0) {
      // A later binding for the same module wins. The pointer is stored, not the record, so the
      // record must outlive the binding.
      s_bound[i].info = info;
      return;
    }
  }
  if (s_bound_count >= kBindingMax) return;
  copy_text(s_bound[s_bound_count].module, module_id);
  s_bound[s_bound_count].info = info;
  ++s_bound_count;
}

const GameInfo *snes_variant_game_info_for(const SnesVariant *v) {
  if (!v) return nullptr;
  // A binding with null info is passed over, so such a module gets the generic record just like an
  // unbound one.
  for (uint32_t i = 0; i < s_bound_count; ++i)
    if (s_bound[i].info && std::strcmp(s_bound[i].module, v->module) == 0) return s_bound[i].info;
  return s_hooks.generic_game_info ? s_hooks.generic_game_info(v->id) : nullptr;
}

void snes_variant_refresh(const uint8_t *launched, size_t size) {
  for (uint32_t i = 0; i < s_count; ++i) {
    SnesVariant *v = &s_variants[i];
    if (v->builtin) {
      v->module_ref = find_module(v->module);
      v->status[0] = '\0';
      v->available = 1;
    } else {
      // This reads and hashes the variant's files again and builds its whole image just to discard
      // it, so a refresh costs far more than a lookup.
      v->available = Kestrune::check_declared(v, launched, size, nullptr, nullptr) ? 1u : 0u;
    }
  }
}

int snes_variant_save_root(const SnesVariant *v, int profile, const char *base, char *buffer, size_t size) {
  const char *b = base_or_default(base);
  char scratch[1];
  char *out = buffer && size ? buffer : scratch;
  // A capacity of 0 makes snprintf write nothing and still return the full length, so a caller can
  // ask for the size with a null buffer.
  const size_t cap = buffer && size ? size : 0;
  // Profile 1 of a builtin, like a null variant, saves straight into the base folder. Anything
  // else gets its own: base "saves", namespace "x" and profile 2 give "saves/variants/x/p2".
  if (!v || (v->builtin && profile <= 1)) return std::snprintf(out, cap, "%s", b);
  return std::snprintf(out, cap, "%s/variants/%s/p%d", b, v->save_namespace, clamp_profile(profile));
}

int snes_variant_load_last_selection(const char *base, char *id, size_t size, int *profile) {
  FILE *f = std::fopen(selection_file(base).c_str(), "rb");
  if (!f) return 0;
  char line[128] = "";
  char number[32] = "";
  const bool got = std::fgets(line, sizeof line, f) != nullptr;
  // The rest of an overlong first line is not the profile.
  if (got && !std::strchr(line, '\n')) {
    int c;
    while ((c = std::fgetc(f)) != EOF && c != '\n') {
    }
  }
  const bool got_number = got && std::fgets(number, sizeof number, f) != nullptr;
  std::fclose(f);
  // Trailing CR and LF are both stripped, so a file with Windows line ends still yields a matching
  // id. An empty id line counts as no selection and leaves the outputs untouched.
  size_t n = std::strlen(line);
  while (n && (line[n - 1] == '\r' || line[n - 1] == '\n')) line[--n] = '\0';
  if (!n) return 0;
  // The outputs are filled even if the id is no longer registered; only the return value tells the
  // two cases apart.
  copy_out(id, size, line);
  // A missing second line gives profile 1, and so does any number outside 1 to 3 or text that is
  // no number: a stored 7 becomes 1 here, not 3.
  const int stored = got_number ? std::atoi(number) : 1;
  if (profile) *profile = stored >= 1 && stored <= 3 ? stored : 1;
  return id && size && snes_variant_find(line) ? 1 : 0;
}

int snes_variant_store_last_selection(const char *base, const SnesVariant *v, int profile) {
  const std::string folder = std::string(base_or_default(base)) + "/variants";
  create_along(folder);
  const std::string path = selection_file(base);
  // Written whole under another name first, so a crash never leaves half a file.
  const std::string temp = path + ".tmp";
  FILE *f = std::fopen(temp.c_str(), "wb");
  if (!f) return 0;
  // A null variant writes an empty first line, which loading reports as no selection.
  const bool ok = std::fprintf(f, "%s\n%d\n", v ? v->id : "", profile) >= 0;
  // Buffered data may reach the disk only on closing, so a failed fclose counts as a failed write
  // and the old selection stays in place.
  if (std::fclose(f) != 0 || !ok) {
    std::remove(temp.c_str());
    return 0;
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::remove(temp.c_str());
    return 0;
  }
  return 1;
}

int snes_variant_prepare(const char *id, int profile, const uint8_t *launched, size_t launched_size,
                         const uint8_t **image, size_t *image_size, int *owned, char *error, size_t error_size) {
  copy_out(error, error_size, "");
  if (!id || !image || !image_size || !owned) {
    copy_out(error, error_size, "invalid variant request");
    return 0;
  }
  SnesVariant *v = snes_variant_find(id);
  if (!v) {
    copy_out(error, error_size, "unknown variant");
    return 0;
  }
  const int clamped = clamp_profile(profile);

  const uint8_t *out = nullptr;
  size_t out_size = 0;
  int out_owned = 0;
  if (v->builtin) {
    v->module_ref = find_module(v->module);
    if (!launched || launched_size == 0) {
      copy_out(error, error_size, "no launched ROM");
      return 0;
    }
    // A builtin boots the caller's own buffer, not a copy, so *owned is 0 and that buffer must
    // stay alive as long as the image is in use.
    out = launched;
    out_size = launched_size;
  } else {
    uint8_t *made = nullptr;
    if (!Kestrune::check_declared(v, launched, launched_size, &made, &out_size)) {
      // A refusal here still updates this entry's availability and status, but the active variant
      // and the host stay as they were.
      v->available = 0;
      copy_out(error, error_size, v->status);
      return 0;
    }
    out = made;
    out_owned = 1;
  }
  // The folder is worked out before anything is switched, so a refusal
  // leaves the running variant as it was.
  char base[96];
  // From the second preparation on, the host's save root may already be a variant's folder.
  // Building on that would nest the folders, as in "saves/variants/x/p2/variants/y/p1".
  if (s_base_root[0]) {
    copy_text(base, s_base_root);
  } else {
    const char *current = s_hooks.save_root ? s_hooks.save_root() : nullptr;
    const char *b = empty(current) ? "saves" : current;
    // Refused rather than cut, since a shortened base would be another folder.
    if (std::strlen(b) >= sizeof base) {
      if (out_owned) std::free(const_cast<uint8_t *>(out));
      copy_out(error, error_size, "save folder does not fit");
      return 0;
    }
    copy_text(base, b);
  }
  char folder[kSaveFolderMax + 1];
  // The same folder rule as in snes_variant_save_root; both have to change together or they name
  // different folders for the same profile.
  const int need = v->builtin && profile <= 1
                       ? std::snprintf(folder, sizeof folder, "%s", base)
                       : std::snprintf(folder, sizeof folder, "%s/variants/%s/p%d", base, v->save_namespace, clamped);
  // snprintf returns the length the whole text needs, so a cut folder shows up here. A base of 20
  // characters with a 63-character namespace needs 20 + 10 + 63 + 3 = 96, one too many.
  if (need < 0 || static_cast<size_t>(need) > kSaveFolderMax) {
    if (out_owned) std::free(const_cast<uint8_t *>(out));
    copy_out(error, error_size, "save folder does not fit");
    return 0;
  }

  v->available = 1;
  if (s_hooks.module_select) s_hooks.module_select(v->module_ref);
  // A builtin passes null to clear the policy that an earlier declared variant may have left
  // behind.
  if (s_hooks.set_boot_policy) s_hooks.set_boot_policy(v->builtin ? nullptr : &v->boot_policy);
  if (s_hooks.frame_driver_reset) s_hooks.frame_driver_reset();
  const GameInfo *info = snes_variant_game_info_for(v);
  if (info && s_hooks.register_game) s_hooks.register_game(info);
  if (info && s_hooks.game_driver_reset) s_hooks.game_driver_reset(info);

  // Stored only now, past the last refusal, so a failed first attempt does not fix the base.
  if (!s_base_root[0]) copy_text(s_base_root, base);
  create_along(folder);
  if (s_hooks.set_save_root) s_hooks.set_save_root(folder);
  if (s_hooks.ensure_save_dir) s_hooks.ensure_save_dir();

  s_active = v;
  s_active_profile = clamped;
  // Written under the base folder, not the variant's own, so it can be found before a variant is
  // chosen. The result is ignored: failing to remember the choice does not undo the switch.
  snes_variant_store_last_selection(s_base_root, v, clamped);
  const char *module_name = v->module_ref && s_hooks.module_id ? s_hooks.module_id(v->module_ref) : nullptr;
  std::fprintf(stderr, "[variant] active '%s' (module %s) profile %d saves=%s\n", v->id,
               module_name ? module_name : "default", clamped, folder);
  *image = out;
  *image_size = out_size;
  *owned = out_owned;
  return 1;
}

// The host hooks stay set, so a test that needs other ones has to replace them itself.
void snes_variant_test_reset() {
  for (uint32_t i = 0; i < kSnesVariantMax; ++i) s_variants[i] = SnesVariant{};
  s_count = 0;
  s_active = nullptr;
  s_active_profile = 1;
  s_bound_count = 0;
  s_base_root[0] = '\0';
}
