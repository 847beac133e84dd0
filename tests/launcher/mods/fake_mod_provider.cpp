/*
 * The free functions here act as slots of a C-style provider table: each gets the provider back
 * from an opaque user pointer and reads or changes its vectors. table() wires them up and stores
 * the address of the provider itself, so the provider must outlive the tables made from it. Rows
 * are found by linear search on string ids, and getters copy a row out and return 1, or return 0
 * for a bad index, an unknown id or a null output. Operations that change rows log themselves
 * first and then consult should_fail(), so a refused call is recorded but leaves the rows as they
 * were.
 */
#include "tests/launcher/mods/fake_mod_provider.h"

#include <cstdio>
#include <cstring>

namespace {

// N is deduced from the destination array, so longer text is cut to N-1 characters and still
// terminated. Null is stored as an empty string.
template <size_t N>
void put(char (&dst)[N], const char *text) {
  std::snprintf(dst, N, "%s", text ? text : "");
}

FakeModProvider &self(void *user) { return *static_cast<FakeModProvider *>(user); }

// The separator depends on the text so far, so an empty last part still leaves its space:
// {"set_option", "p", "o", ""} gives "set_option p o " with a trailing blank. A null part is
// spelled out, which keeps it distinct from an empty one.
std::string join(std::initializer_list<const char *> parts) {
  std::string out;
  for (const char *p : parts) {
    if (!out.empty()) out += ' ';
    out += p ? p : "(null)";
  }
  return out;
}

// A null id finds nothing, and the first of several equal ids wins. The result points into the
// vector, so adding or erasing packages invalidates it.
FakeModPackage *package_by_id(FakeModProvider &f, const char *id) {
  for (auto &p : f.packages)
    if (id && !std::strcmp(p.row.id, id)) return &p;
  return nullptr;
}

// Both ids must match, so two packages may each have a feature with the same id.
FakeModFeature *feature_by_id(FakeModProvider &f, const char *package_id, const char *id) {
  for (auto &x : f.features)
    if (package_id && id && !std::strcmp(x.row.package_id, package_id) && !std::strcmp(x.row.id, id)) return &x;
  return nullptr;
}

FakeModOption *option_by_id(std::vector<FakeModOption> &options, const char *id) {
  for (auto &o : options)
    if (id && !std::strcmp(o.row.id, id)) return &o;
  return nullptr;
}

// Serves vectors that hold the C rows directly. Packages, features and options wrap their row in a
// larger struct, so their getters repeat these checks and copy `.row` instead.
template <typename T>
int get_row(const std::vector<T> &rows, int index, T *out) {
  if (index < 0 || size_t(index) >= rows.size() || !out) return 0;
  *out = rows[size_t(index)];
  return 1;
}

int package_count(void *u) { return int(self(u).packages.size()); }
int package_get(void *u, int i, ZazuroLauncherCModPackage *out) {
  auto &f = self(u);
  if (i < 0 || size_t(i) >= f.packages.size() || !out) return 0;
  *out = f.packages[size_t(i)].row;
  return 1;
}
int option_get(void *u, const char *pkg, int i, ZazuroLauncherCModOption *out) {
  FakeModPackage *p = package_by_id(self(u), pkg);
  if (!p || i < 0 || size_t(i) >= p->options.size() || !out) return 0;
  *out = p->options[size_t(i)].row;
  return 1;
}
int choice_get(void *u, const char *pkg, const char *opt, int j, ZazuroLauncherCModChoice *out) {
  FakeModPackage *p = package_by_id(self(u), pkg);
  FakeModOption *o = p ? option_by_id(p->options, opt) : nullptr;
  return o ? get_row(o->choices, j, out) : 0;
}
int version_count(void *u, const char *pkg) {
  FakeModPackage *p = package_by_id(self(u), pkg);
  return p ? int(p->versions.size()) : 0;
}
int version_get(void *u, const char *pkg, int i, ZazuroLauncherCModVersion *out) {
  FakeModPackage *p = package_by_id(self(u), pkg);
  return p ? get_row(p->versions, i, out) : 0;
}
// Only records the path and reports a result; `packages` stays as it is, so a test that expects a
// new package must add it.
int install(void *u, const char *path) {
  auto &f = self(u);
  f.calls.push_back(join({"install", path}));
  return f.should_fail("install") ? 0 : 1;
}
// The version is logged but takes no part in the match: the first package with this id goes, with
// its options and versions. Rows in `features` that name the package stay.
int remove(void *u, const char *pkg, const char *version) {
  auto &f = self(u);
  f.calls.push_back(join({"remove", pkg, version}));
  if (f.should_fail("remove")) return 0;
  for (size_t i = 0; i < f.packages.size(); i++) {
    if (!std::strcmp(f.packages[i].row.id, pkg)) {
      f.packages.erase(f.packages.begin() + long(i));
      return 1;
    }
  }
  return 0;
}
int enable(void *u, const char *pkg, int on) {
  auto &f = self(u);
  f.calls.push_back(join({"enable", pkg, on ? "1" : "0"}));
  FakeModPackage *p = package_by_id(f, pkg);
  // The lookup is tested first, so a call for an unknown package does not advance the counter in
  // should_fail().
  if (!p || f.should_fail("enable")) return 0;
  p->row.enabled = on ? 1 : 0;
  return 1;
}
int select(void *u, const char *pkg, const char *version) {
  auto &f = self(u);
  f.calls.push_back(join({"select", pkg, version}));
  FakeModPackage *p = package_by_id(f, pkg);
  if (!p || f.should_fail("select")) return 0;
  // Flags are rewritten for the whole list, so a previously selected version is cleared in the
  // same pass.
  for (auto &v : p->versions) v.selected = !std::strcmp(v.version, version);
  put(p->row.version, version);
  return 1;
}
int set_option(void *u, const char *pkg, const char *opt, const char *value) {
  auto &f = self(u);
  f.calls.push_back(join({"set_option", pkg, opt, value}));
  FakeModPackage *p = package_by_id(f, pkg);
  FakeModOption *o = p ? option_by_id(p->options, opt) : nullptr;
  if (!o || f.should_fail("set_option")) return 0;
  put(o->row.value, value);
  return 1;
}
int commit(void *u, const char *rom) {
  auto &f = self(u);
  f.calls.push_back(join({"commit", rom}));
  if (f.should_fail("commit")) return 0;
  // Counts successes only, while `calls` also holds the commits that failed.
  f.commits++;
  return 1;
}
// The pointer refers to the provider's own string and holds only until `error` is next changed.
// The text is returned whether or not an operation has failed.
const char *error_text(void *u) { return self(u).error.c_str(); }
int feature_count(void *u) { return int(self(u).features.size()); }
int feature_get(void *u, int i, ZazuroLauncherCModFeature *out) {
  auto &f = self(u);
  if (i < 0 || size_t(i) >= f.features.size() || !out) return 0;
  // Reads are not logged, yet this one can be made to fail. An out-of-range index has already
  // returned and is not counted.
  if (f.should_fail("feature_get")) return 0;
  *out = f.features[size_t(i)].row;
  return 1;
}
int feature_option_get(void *u, const char *pkg, const char *id, int i, ZazuroLauncherCModOption *out) {
  FakeModFeature *x = feature_by_id(self(u), pkg, id);
  if (!x || i < 0 || size_t(i) >= x->options.size() || !out) return 0;
  *out = x->options[size_t(i)].row;
  return 1;
}
int feature_choice_get(void *u, const char *pkg, const char *id, const char *opt, int j,
                       ZazuroLauncherCModChoice *out) {
  FakeModFeature *x = feature_by_id(self(u), pkg, id);
  FakeModOption *o = x ? option_by_id(x->options, opt) : nullptr;
  return o ? get_row(o->choices, j, out) : 0;
}
int feature_enable(void *u, const char *pkg, const char *id, int on) {
  auto &f = self(u);
  f.calls.push_back(join({"feature_enable", pkg, id, on ? "1" : "0"}));
  FakeModFeature *x = feature_by_id(f, pkg, id);
  if (!x || f.should_fail("feature_enable")) return 0;
  x->row.enabled = on ? 1 : 0;
  return 1;
}
int feature_set_option(void *u, const char *pkg, const char *id, const char *opt, const char *value) {
  auto &f = self(u);
  f.calls.push_back(join({"feature_set_option", pkg, id, opt, value}));
  FakeModFeature *x = feature_by_id(f, pkg, id);
  FakeModOption *o = x ? option_by_id(x->options, opt) : nullptr;
  if (!o || f.should_fail("feature_set_option")) return 0;
  // The value is kept as text, with no check against the option's kind or its min, max and step.
  put(o->row.value, value);
  return 1;
}
int diagnostic_count(void *u, const char *pkg, const char *id) {
  FakeModFeature *x = feature_by_id(self(u), pkg, id);
  return x ? int(x->diagnostics.size()) : 0;
}
int diagnostic_get(void *u, const char *pkg, const char *id, int i, ZazuroLauncherCModDiagnostic *out) {
  FakeModFeature *x = feature_by_id(self(u), pkg, id);
  return x ? get_row(x->diagnostics, i, out) : 0;
}
// Cannot be made to fail: it never asks should_fail().
int apply_mods_for_rom(void *u, const char *rom) {
  self(u).calls.push_back(join({"apply_mods_for_rom", rom}));
  return 1;
}
int resource_count(void *u, const char *pkg, const char *id) {
  FakeModFeature *x = feature_by_id(self(u), pkg, id);
  return x ? int(x->resources.size()) : 0;
}
int resource_get(void *u, const char *pkg, const char *id, int i, ZazuroLauncherCModResource *out) {
  FakeModFeature *x = feature_by_id(self(u), pkg, id);
  return x ? get_row(x->resources, i, out) : 0;
}
int resource_set_path(void *u, const char *pkg, const char *id, const char *res, const char *path) {
  auto &f = self(u);
  // The logged name is that of the table slot, not of this function, and `fail_operation` has to
  // use the same spelling.
  f.calls.push_back(join({"feature_resource_set_path", pkg, id, res, path}));
  FakeModFeature *x = feature_by_id(f, pkg, id);
  if (!x || f.should_fail("feature_resource_set_path")) return 0;
  for (auto &r : x->resources) {
    if (!std::strcmp(r.id, res)) {
      put(r.path, path);
      r.ok = 1;
      return 1;
    }
  }
  return 0;
}
int load_failure_count(void *u) { return int(self(u).load_failures.size()); }
int load_failure_get(void *u, int i, ZazuroLauncherCModDiagnostic *out) {
  return get_row(self(u).load_failures, i, out);
}

}  // namespace

FakeModProvider::FakeModProvider() = default;

// Only calls of the chosen operation made while `fail_at` is positive are counted, and the
// equality holds once: with fail_at 3, calls 1 and 2 pass, 3 fails, 4 and 5 pass. Nothing resets
// the counter, so a second planned failure on the same provider must allow for calls already
// counted.
bool FakeModProvider::should_fail(const char *operation) {
  if (fail_at <= 0 || fail_operation != operation) return false;
  return ++operation_calls_ == fail_at;
}

// Matches at the start of the line only, so "enable" does not count "feature_enable p a 1".
int FakeModProvider::count_calls(const char *prefix) const {
  int n = 0;
  for (const auto &c : calls)
    if (c.rfind(prefix, 0) == 0) n++;
  return n;
}

ZazuroLauncherCModProvider FakeModProvider::table() const {
  ZazuroLauncherCModProvider t{};
  // The cast is needed because the slots change the provider through this pointer although table()
  // is const.
  t.user = const_cast<FakeModProvider *>(this);
  t.package_count = package_count;
  t.package_get = package_get;
  t.option_get = option_get;
  t.choice_get = choice_get;
  t.version_count = version_count;
  t.version_get = version_get;
  t.install = install;
  t.remove = remove;
  t.enable = enable;
  t.select = select;
  t.set_option = set_option;
  t.commit = commit;
  t.error = error_text;
  t.feature_count = feature_count;
  t.feature_get = feature_get;
  t.feature_option_get = feature_option_get;
  t.feature_choice_get = feature_choice_get;
  t.feature_enable = feature_enable;
  t.feature_set_option = feature_set_option;
  t.diagnostic_count = diagnostic_count;
  t.diagnostic_get = diagnostic_get;
  // Taken when the table is built, so later changes to these two fields do not reach it, whereas
  // row changes do.
  t.archive_extension = extension;
  t.archive_filter_label = filter_label;
  t.apply_mods_for_rom = apply_mods_for_rom;
  t.feature_resource_count = resource_count;
  t.feature_resource_get = resource_get;
  t.feature_resource_set_path = resource_set_path;
  t.load_failure_count = load_failure_count;
  t.load_failure_get = load_failure_get;
  return t;
}

// The reference is good only until the next add_package(), which may move the vector's storage.
FakeModPackage &FakeModProvider::add_package(const char *id, const char *name, const char *version) {
  packages.emplace_back();
  FakeModPackage &p = packages.back();
  put(p.row.id, id);
  put(p.row.name, name);
  put(p.row.version, version);
  return p;
}

// As with packages, finish using the reference before adding another feature. Fields not set here
// stay zero, so a new feature starts switched off.
FakeModFeature &FakeModProvider::add_feature(const char *package_id, const char *id, const char *name,
                                             const char *group) {
  features.emplace_back();
  FakeModFeature &x = features.back();
  put(x.row.package_id, package_id);
  put(x.row.id, id);
  put(x.row.name, name);
  put(x.row.group, group);
  return x;
}

// Returned by value and attached to nothing; the caller pushes it into the options of a package or
// a feature. Even an integer's current value is passed as text.
FakeModOption FakeModProvider::integer_option(const char *id, const char *label, int64_t min, int64_t max,
                                              int64_t step, const char *value) {
  FakeModOption o;
  put(o.row.id, id);
  put(o.row.label, label);
  put(o.row.value, value);
  o.row.kind = kZazuroLauncherOptionInteger;
  o.row.min = min;
  o.row.max = max;
  o.row.step = step;
  return o;
}

FakeModOption FakeModProvider::text_option(const char *id, const char *label, const char *value) {
  FakeModOption o;
  put(o.row.id, id);
  put(o.row.label, label);
  put(o.row.value, value);
  o.row.kind = kZazuroLauncherOptionText;
  return o;
}
