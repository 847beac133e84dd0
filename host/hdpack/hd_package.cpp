/*
 * Wraps a launcher mod provider so that its package and feature lists gain one built-in entry
 * after the parent's own. HdProviderBind says where the settings live and HdProviderBuild copies
 * the parent's table and swaps in the functions here. Those functions answer for the built-in ids
 * and pass other requests to g_hd_parent with the parent's own user pointer. LoadHdPacksWith is
 * independent of the provider: it gathers pack folders from a list and from the mod plan, then
 * installs the look-up.
 */
#include "host/hdpack/hd_package.h"

#include <cstdio>
#include <cstring>

ZazuroLauncherCModProvider g_hd_parent;
ZazuroLauncherCModProvider g_hd_provider;

namespace {

constexpr const char *kPackageId = "snes-hd-mode7";
constexpr const char *kFeatureId = "gpu-mode7";
constexpr const char *kName = "High-resolution Mode 7";
constexpr const char *kAuthor = "kestrune contributors";
constexpr const char *kDescription =
    "Render rotating and perspective backgrounds with finer detail and optional edge smoothing. Window size and "
    "display filtering are separate. Sprites and text keep their original detail. Unsupported scenes or devices "
    "keep native rendering.";

// Holds pointers and no values, so the bound variables must outlive their use here. Any pointer
// may be null: reads then fall back to off, scale 8 and supersample 1, and writes are dropped.
HdMode7Binding s_bind;

// Takes the array's size from its type and cuts longer text to fit, always terminated; null
// becomes "".
template <size_t N>
void put(char (&dst)[N], const char *text) {
  std::snprintf(dst, N, "%s", text ? text : "");
}

bool is_hd(const char *package) { return package && !std::strcmp(package, kPackageId); }
// A null feature stands for the package as a whole and matches, while a null package matches
// nothing.
bool is_hd(const char *package, const char *feature) {
  return is_hd(package) && (!feature || !std::strcmp(feature, kFeatureId));
}

bool enabled() { return s_bind.enabled && *s_bind.enabled; }

// Raised by each accepted change, even one that stores the value already there.
void mark_dirty() {
  if (s_bind.dirty) *s_bind.dirty = true;
}

// Decimal digits only, within [lo, hi]; checked at every digit so a long
// text cannot wrap.
bool parse_range(const char *text, unsigned lo, unsigned hi, unsigned *out) {
  if (!text || !*text) return false;
  unsigned v = 0;
  for (const char *p = text; *p; p++) {
    if (*p < '0' || *p > '9') return false;
    // v is at most hi before this step, so with hi = 64 it cannot pass 649. "70" goes 7, then 70,
    // and is refused on the second digit.
    v = v * 10 + unsigned(*p - '0');
    if (v > hi) return false;
  }
  // The lower bound waits for the last digit, since the first digits of a valid number may still
  // be below it. Leading zeros are accepted: "008" gives 8.
  if (v < lo) return false;
  *out = v;
  return true;
}

// Index 0 is the scale and 1 the supersample, matching the option_count of 2 in both rows. The
// limits shown here, 1 to 64 and 1 to 4, are repeated in HdSetOption's parse_range calls and must
// change together with them.
int fill_option(int index, ZazuroLauncherCModOption *row) {
  if (!row || index < 0 || index > 1) return 0;
  std::memset(row, 0, sizeof *row);
  row->kind = kZazuroLauncherOptionInteger;
  row->step = 1;
  row->min = 1;
  if (index == 0) {
    put(row->id, "scale");
    put(row->label, "HD detail");
    put(row->help,
        "Samples the Mode 7 background at finer positions. This adds track detail; window size and display filtering "
        "are separate. Sprites and text keep their original detail. Device limits can reduce the effective setting.");
    std::snprintf(row->value, sizeof row->value, "%u", s_bind.scale ? *s_bind.scale : 8u);
    put(row->default_value, "8");
    row->max = 64;
  } else {
    put(row->id, "supersample");
    put(row->label, "Edge smoothing");
    put(row->help,
        "1 is off. 2, 3 or 4 samples per axis average 4, 9 or 16 track samples per HD pixel. Higher values reduce "
        "jagged edges at greater rendering cost.");
    std::snprintf(row->value, sizeof row->value, "%u", s_bind.supersample ? *s_bind.supersample : 1u);
    put(row->default_value, "1");
    row->max = 4;
  }
  return 1;
}

// A parent without the function counts as having no rows, which puts the built-in entry at index
// 0.
int parent_count(int (*fn)(void *)) { return fn ? fn(g_hd_parent.user) : 0; }

}  // namespace

// The struct is copied, so the caller's may be temporary; null clears the binding.
void HdProviderBind(const HdMode7Binding *binding) { s_bind = binding ? *binding : HdMode7Binding{}; }

// Entries not replaced stay the parent's functions and work because its user pointer is copied
// along. The result is one shared global that the next build overwrites. `parent` must not be an
// earlier result of this function, or HdPackageCount would call itself without end.
const ZazuroLauncherCModProvider *HdProviderBuild(const ZazuroLauncherCModProvider *parent) {
  g_hd_parent = parent ? *parent : ZazuroLauncherCModProvider{};
  g_hd_provider = g_hd_parent;
  g_hd_provider.package_count = HdPackageCount;
  g_hd_provider.package_get = HdPackageGet;
  g_hd_provider.option_get = HdLegacyOption;
  g_hd_provider.enable = HdLegacyEnable;
  g_hd_provider.set_option = HdLegacySetOption;
  g_hd_provider.commit = HdCommit;
  g_hd_provider.feature_count = HdFeatureCount;
  g_hd_provider.feature_get = HdFeatureGet;
  g_hd_provider.feature_option_get = HdOption;
  g_hd_provider.feature_enable = HdEnable;
  g_hd_provider.feature_set_option = HdSetOption;
  return &g_hd_provider;
}

int HdPackageCount(void *) { return parent_count(g_hd_parent.package_count) + 1; }

int HdPackageGet(void *, int index, ZazuroLauncherCModPackage *row) {
  // The built-in row sits just past the parent's: with three parent packages it is index 3 and
  // HdPackageCount gives 4. Other indexes, out-of-range ones included, are left to the parent.
  if (index == parent_count(g_hd_parent.package_count)) {
    if (!row) return 0;
    std::memset(row, 0, sizeof *row);
    put(row->id, kPackageId);
    put(row->version, "1");
    put(row->name, kName);
    put(row->author, kAuthor);
    put(row->description, kDescription);
    row->enabled = enabled();
    row->option_count = 2;
    return 1;
  }
  return g_hd_parent.package_get ? g_hd_parent.package_get(g_hd_parent.user, index, row) : 0;
}

int HdFeatureCount(void *) { return parent_count(g_hd_parent.feature_count) + 1; }

int HdFeatureGet(void *, int index, ZazuroLauncherCModFeature *row) {
  // Follows the parent's feature count, which need not equal its package count, so the built-in
  // entry may have different indexes in the two lists.
  if (index == parent_count(g_hd_parent.feature_count)) {
    if (!row) return 0;
    std::memset(row, 0, sizeof *row);
    put(row->id, kFeatureId);
    put(row->package_id, kPackageId);
    put(row->version, "1");
    put(row->package_name, kName);
    put(row->name, kName);
    put(row->author, kAuthor);
    put(row->description, kDescription);
    put(row->group, "Presentation");
    put(row->status, enabled() ? "Enabled" : "Native resolution");
    row->enabled = enabled();
    row->option_count = 2;
    return 1;
  }
  return g_hd_parent.feature_get ? g_hd_parent.feature_get(g_hd_parent.user, index, row) : 0;
}

int HdOption(void *, const char *package, const char *feature, int index, ZazuroLauncherCModOption *row) {
  if (is_hd(package, feature)) return fill_option(index, row);
  return g_hd_parent.feature_option_get
             ? g_hd_parent.feature_option_get(g_hd_parent.user, package, feature, index, row)
             : 0;
}

int HdLegacyOption(void *, const char *package, int index, ZazuroLauncherCModOption *row) {
  if (is_hd(package)) return fill_option(index, row);
  return g_hd_parent.option_get ? g_hd_parent.option_get(g_hd_parent.user, package, index, row) : 0;
}

// Reports success for the built-in feature even when no setting is bound; `on` is stored as 0 or
// 1.
int HdEnable(void *, const char *package, const char *feature, int on) {
  if (is_hd(package, feature)) {
    if (s_bind.enabled) *s_bind.enabled = on != 0;
    mark_dirty();
    return 1;
  }
  return g_hd_parent.feature_enable ? g_hd_parent.feature_enable(g_hd_parent.user, package, feature, on) : 0;
}

// The package-only call is routed to the feature's function, so both forms of the interface change
// the same setting.
int HdLegacyEnable(void *user, const char *package, int on) {
  if (is_hd(package)) return HdEnable(user, package, kFeatureId, on);
  return g_hd_parent.enable ? g_hd_parent.enable(g_hd_parent.user, package, on) : 0;
}

// An unknown option or a bad value returns 0 before anything is stored or marked dirty: "scale"
// with "64" is taken, with "65" it is refused.
int HdSetOption(void *, const char *package, const char *feature, const char *option, const char *value) {
  if (!is_hd(package, feature)) {
    return g_hd_parent.feature_set_option
               ? g_hd_parent.feature_set_option(g_hd_parent.user, package, feature, option, value)
               : 0;
  }
  unsigned v;
  if (option && !std::strcmp(option, "scale") && parse_range(value, 1, 64, &v)) {
    if (s_bind.scale) *s_bind.scale = v;
  } else if (option && !std::strcmp(option, "supersample") && parse_range(value, 1, 4, &v)) {
    if (s_bind.supersample) *s_bind.supersample = v;
  } else {
    return 0;
  }
  mark_dirty();
  return 1;
}

int HdLegacySetOption(void *user, const char *package, const char *option, const char *value) {
  if (is_hd(package)) return HdSetOption(user, package, kFeatureId, option, value);
  return g_hd_parent.set_option ? g_hd_parent.set_option(g_hd_parent.user, package, option, value) : 0;
}

// The built-in settings are written as soon as they are set, so only the parent has anything to
// commit; without a parent commit the answer is success.
int HdCommit(void *, const char *rom_path) {
  return g_hd_parent.commit ? g_hd_parent.commit(g_hd_parent.user, rom_path) : 1;
}

void LoadHdPacksWith(const char *pack_list, const char *dump_dir, const HdPackLoadOps *ops) {
  if (!ops) return;
  if (pack_list && *pack_list && ops->add_dir) {
    // A private copy is needed because the split writes terminators into the text; it holds up to
    // 4,095 characters.
    char list[4096];
    std::snprintf(list, sizeof list, "%s", pack_list);
    // For "a;;b" the pieces are "a", "" and "b", and add_dir is called for the first and the last.
    // The loop ends when no further ';' leaves `next` null.
    for (char *piece = list; piece;) {
      char *next = std::strchr(piece, ';');
      if (next) *next++ = 0;
      if (*piece) ops->add_dir(piece);
      piece = next;
    }
  }
  if (ops->plan_rows && ops->package_root && ops->add_dir) {
    SnesModPlanRow rows[64];
    const int n = ops->plan_rows(rows, 64);
    // The second bound keeps the loop inside `rows` should the returned count exceed the 64 rows
    // asked for. A package without a folder is skipped and the rest still load.
    for (int i = 0; i < n && i < 64; i++) {
      char root[1024], folder[1100];
      if (!ops->package_root(rows[i].package_id, rows[i].version, root, sizeof root)) continue;
      std::snprintf(folder, sizeof folder, "%s/hdpack", root);
      ops->add_dir(folder);
    }
  }
  // An empty folder name is turned into null, the value that means dumping is off. Installing
  // comes last, once every folder has been added.
  if (ops->set_dump_dir) ops->set_dump_dir(dump_dir && *dump_dir ? dump_dir : nullptr);
  if (ops->install) ops->install();
}
