// The built-in "High-resolution Mode 7" package in the launcher's mod list:
// its rows, its options with their limits, pass-through of every other
// package to the wrapped provider, and the HD pack folder order.
#include "host/hdpack/hd_package.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Holds the settings that the built-in package edits. The binding carries the addresses of these
// members, so a test keeps the object alive while it uses the provider and reads the effects
// straight from the fields.
struct Mode7 {
  unsigned char enabled = 0;
  unsigned scale = 8, supersample = 1;
  bool dirty = false;
  Mode7() {
    const HdMode7Binding b = {&enabled, &scale, &supersample, &dirty};
    HdProviderBind(&b);
  }
  // Unbinding here keeps the provider from holding pointers to members that are about to
  // disappear.
  ~Mode7() { HdProviderBind(nullptr); }
};

// A parent provider with two packages and one feature that records what
// reaches it.
std::vector<std::string> s_calls;
// The check on user shows that the wrapper hands the parent its own pointer back.
int p_count(void *user) {
  EXPECT_EQ(user, &s_calls);
  return 2;
}
// Only indices 0 and 1 are answered, so a row obtained at index 2 of the wrapped list cannot have
// come from here.
int p_get(void *, int index, ZazuroLauncherCModPackage *row) {
  if (index < 0 || index > 1) return 0;
  std::memset(row, 0, sizeof *row);
  std::snprintf(row->id, sizeof row->id, "pkg%d", index);
  return 1;
}
int p_fcount(void *) { return 1; }
int p_fget(void *, int index, ZazuroLauncherCModFeature *row) {
  if (index != 0) return 0;
  std::memset(row, 0, sizeof *row);
  std::strcpy(row->id, "feat");
  return 1;
}
// A null feature is logged as "-", which keeps it distinct from a named one and avoids building a
// string from null.
int p_enable(void *, const char *package, const char *feature, int on) {
  s_calls.push_back(std::string("enable ") + package + "/" + (feature ? feature : "-") + "=" + std::to_string(on));
  return 1;
}
// The different prefix shows which of the two enable slots a call came through.
int p_legacy_enable(void *, const char *package, int on) {
  s_calls.push_back(std::string("legacy enable ") + package + "=" + std::to_string(on));
  return 1;
}
int p_set(void *, const char *package, const char *feature, const char *option, const char *value) {
  s_calls.push_back(std::string("set ") + package + "/" + (feature ? feature : "-") + " " + option + "=" + value);
  return 1;
}
// Returns 0, where the wrapper without a parent returns 1, so a test can tell whose answer it
// received.
int p_commit(void *, const char *rom) {
  s_calls.push_back(std::string("commit ") + rom);
  return 0;
}

// The tests compare only the addresses of these two functions; their results do not matter.
int slot_select(void *, const char *, const char *) { return 1; }
int slot_load_error(void *, int, ZazuroLauncherCModDiagnostic *) { return 0; }

// Slots that are not assigned stay null. Among them is set_option, which the wrapper still has to
// answer for its own package.
ZazuroLauncherCModProvider parent() {
  ZazuroLauncherCModProvider p = {};
  p.select = slot_select;
  p.load_failure_get = slot_load_error;
  p.user = &s_calls;
  p.package_count = p_count;
  p.package_get = p_get;
  p.feature_count = p_fcount;
  p.feature_get = p_fget;
  p.feature_enable = p_enable;
  p.enable = p_legacy_enable;
  p.feature_set_option = p_set;
  p.commit = p_commit;
  return p;
}

TEST(HdPackage, OnePackageWithoutAnyProvider) {
  Mode7 m;
  const ZazuroLauncherCModProvider *p = HdProviderBuild(nullptr);
  ASSERT_EQ(p, &g_hd_provider);
  EXPECT_EQ(p->user, nullptr);
  EXPECT_EQ(p->package_count(p->user), 1);
  ZazuroLauncherCModPackage row;
  ASSERT_EQ(p->package_get(p->user, 0, &row), 1);
  EXPECT_STREQ(row.id, "snes-hd-mode7");
  EXPECT_STREQ(row.version, "1");
  EXPECT_STREQ(row.name, "High-resolution Mode 7");
  EXPECT_STREQ(row.author, "kestrune contributors");
  // rfind with position 0 can match only at the start, so this is a prefix test and the rest of
  // the description may change freely.
  EXPECT_EQ(std::string(row.description).rfind("Render rotating and perspective backgrounds", 0), 0u);
  EXPECT_EQ(row.enabled, 0);
  EXPECT_EQ(row.option_count, 2);
  // The list has one row, so index 1 is past its end; a null destination is refused with 0 as
  // well.
  EXPECT_EQ(p->package_get(p->user, 1, &row), 0);
  EXPECT_EQ(p->package_get(p->user, 0, nullptr), 0);

  EXPECT_EQ(p->feature_count(p->user), 1);
  ZazuroLauncherCModFeature f;
  ASSERT_EQ(p->feature_get(p->user, 0, &f), 1);
  EXPECT_STREQ(f.id, "gpu-mode7");
  EXPECT_STREQ(f.package_id, "snes-hd-mode7");
  EXPECT_STREQ(f.version, "1");
  EXPECT_STREQ(f.package_name, "High-resolution Mode 7");
  EXPECT_STREQ(f.name, "High-resolution Mode 7");
  EXPECT_STREQ(f.group, "Presentation");
  // The status text follows the enabled flag: this wording while it is 0, and "Enabled" after the
  // switch below.
  EXPECT_STREQ(f.status, "Native resolution");
  EXPECT_EQ(p->commit(p->user, "/rom.sfc"), 1);

  // Enabling takes effect at once and marks the configuration for rewriting.
  EXPECT_EQ(p->feature_enable(p->user, "snes-hd-mode7", "gpu-mode7", 5), 1);
  // The call passed 5 as its on value, and the bound flag holds 1, so the value is normalised
  // rather than copied.
  EXPECT_EQ(m.enabled, 1);
  EXPECT_TRUE(m.dirty);
  ASSERT_EQ(p->feature_get(p->user, 0, &f), 1);
  EXPECT_STREQ(f.status, "Enabled");
  EXPECT_EQ(f.enabled, 1);
  // The package-level entry names no feature, yet it switches the same flag.
  EXPECT_EQ(p->enable(p->user, "snes-hd-mode7", 0), 1);
  EXPECT_EQ(m.enabled, 0);
  // Another package with no parent to answer.
  EXPECT_EQ(p->enable(p->user, "other", 1), 0);
}

TEST(HdPackage, OptionRowsAndLimits) {
  Mode7 m;
  // Both values differ from the defaults 8 and 1, so a mix-up of value and default_value would
  // show.
  m.scale = 12, m.supersample = 3;
  const ZazuroLauncherCModProvider *p = HdProviderBuild(nullptr);
  ZazuroLauncherCModOption o;
  // A null feature is accepted here and still leads to the built-in package's options.
  ASSERT_EQ(p->feature_option_get(p->user, "snes-hd-mode7", nullptr, 0, &o), 1);
  EXPECT_STREQ(o.id, "scale");
  EXPECT_STREQ(o.label, "HD detail");
  EXPECT_STREQ(o.value, "12");
  EXPECT_STREQ(o.default_value, "8");
  EXPECT_EQ(o.kind, 2);
  EXPECT_EQ(o.min, 1);
  EXPECT_EQ(o.max, 64);
  EXPECT_EQ(o.step, 1);
  ASSERT_EQ(p->option_get(p->user, "snes-hd-mode7", 1, &o), 1);
  EXPECT_STREQ(o.id, "supersample");
  EXPECT_STREQ(o.label, "Edge smoothing");
  EXPECT_STREQ(o.value, "3");
  EXPECT_STREQ(o.default_value, "1");
  EXPECT_EQ(o.max, 4);
  // There are two options, so index 2 is past the end.
  EXPECT_EQ(p->feature_option_get(p->user, "snes-hd-mode7", "gpu-mode7", 2, &o), 0);
  EXPECT_EQ(p->feature_option_get(p->user, "snes-hd-mode7", "gpu-mode7", 0, nullptr), 0);

  // ok is the expected return value, followed by both settings as they should stand afterwards. A
  // refused value leaves the starting 12 and 3: 64 is taken and 65 is not, "12a" fails because the
  // whole text must be a number, leading zeros are allowed so "00009" gives 9, and the
  // twenty-digit number is refused instead of wrapping round.
  struct Row {
    const char *option, *value;
    int ok;
    unsigned scale, supersample;
  } rows[] = {
      {"scale", "64", 1, 64, 3},       {"scale", "65", 0, 12, 3},       {"scale", "0", 0, 12, 3},
      {"scale", "12a", 0, 12, 3},      {"scale", "", 0, 12, 3},         {"scale", "-4", 0, 12, 3},
      {"scale", "00009", 1, 9, 3},     {"scale", "99999999999999999999", 0, 12, 3},
      {"supersample", "4", 1, 12, 4},  {"supersample", "5", 0, 12, 3},  {"supersample", "1", 1, 12, 1},
      {"detail", "2", 0, 12, 3},
  };
  // The same with a parent underneath: the built-in entry never reaches it.
  s_calls.clear();
  const ZazuroLauncherCModProvider par = parent();
  for (const bool with_parent : {false, true}) {
    SCOPED_TRACE(with_parent ? "with a parent" : "without a parent");
    // The parent is given at build time, so each pass builds the provider again.
    p = HdProviderBuild(with_parent ? &par : nullptr);
    for (const Row &r : rows) {
      SCOPED_TRACE(std::string(r.option) + "=" + r.value);
      // An accepted row changes the settings, so every row starts again from 12, 3 and a clear
      // dirty flag.
      m.scale = 12, m.supersample = 3, m.dirty = false;
      EXPECT_EQ(p->feature_set_option(p->user, "snes-hd-mode7", "gpu-mode7", r.option, r.value), r.ok);
      EXPECT_EQ(m.scale, r.scale);
      EXPECT_EQ(m.supersample, r.supersample);
      // A refused value must not mark the configuration for rewriting.
      EXPECT_EQ(m.dirty, r.ok == 1);
      // The package-level entry behaves the same.
      m.scale = 12, m.supersample = 3;
      // This entry takes no feature name. The dirty flag still holds the result of the first call,
      // so it is not compared again.
      EXPECT_EQ(p->set_option(p->user, "snes-hd-mode7", r.option, r.value), r.ok);
      EXPECT_EQ(m.scale, r.scale);
    }
  }
  EXPECT_TRUE(s_calls.empty());
}

TEST(HdPackage, OtherPackagesPassThroughToTheParent) {
  Mode7 m;
  s_calls.clear();
  const ZazuroLauncherCModProvider par = parent();
  const ZazuroLauncherCModProvider *p = HdProviderBuild(&par);
  EXPECT_EQ(p->user, &s_calls);
  // The parent's two packages plus the built-in one. Parent rows keep their indices 0 and 1, and
  // the built-in row follows at 2; the feature list is joined the same way.
  EXPECT_EQ(p->package_count(p->user), 3);
  ZazuroLauncherCModPackage row;
  ASSERT_EQ(p->package_get(p->user, 1, &row), 1);
  EXPECT_STREQ(row.id, "pkg1");
  ASSERT_EQ(p->package_get(p->user, 2, &row), 1);
  EXPECT_STREQ(row.id, "snes-hd-mode7");
  EXPECT_EQ(p->feature_count(p->user), 2);
  ZazuroLauncherCModFeature f;
  ASSERT_EQ(p->feature_get(p->user, 0, &f), 1);
  EXPECT_STREQ(f.id, "feat");
  ASSERT_EQ(p->feature_get(p->user, 1, &f), 1);
  EXPECT_STREQ(f.id, "gpu-mode7");

  EXPECT_EQ(p->feature_enable(p->user, "pkg0", "feat", 1), 1);
  EXPECT_EQ(p->feature_enable(p->user, "snes-hd-mode7", "other-feature", 1), 1);  // not the HD feature
  EXPECT_EQ(p->enable(p->user, "pkg1", 0), 1);
  EXPECT_EQ(p->feature_set_option(p->user, "pkg0", "feat", "scale", "2"), 1);
  // The 0 is p_commit's own answer, passed back unchanged.
  EXPECT_EQ(p->commit(p->user, "/r.sfc"), 0);
  // Slots the wrapper does not replace are the parent's own.
  EXPECT_EQ(p->select, &slot_select);
  EXPECT_EQ(p->load_failure_get, &slot_load_error);
  // None of these calls may touch the bound settings, not even the one that names the built-in
  // package with a different feature.
  EXPECT_EQ(m.enabled, 0);
  EXPECT_FALSE(m.dirty);
  // The whole log is compared, so an extra, missing or reordered call fails the test.
  const std::vector<std::string> want = {"enable pkg0/feat=1", "enable snes-hd-mode7/other-feature=1",
                                         "legacy enable pkg1=0", "set pkg0/feat scale=2", "commit /r.sfc"};
  EXPECT_EQ(s_calls, want);
}

std::vector<std::string> s_loaded;
void add_dir(const char *d) { s_loaded.push_back(std::string("add ") + d); }
// A null folder is logged as "(off)". The "nothing set" case passes an empty string and expects
// the same text, so the loader has to turn empty into null.
void set_dump(const char *d) { s_loaded.push_back(std::string("dump ") + (d ? d : "(off)")); }
void install() { s_loaded.push_back("install"); }
// Fills three rows and relies on the caller offering 64. The package without a folder sits in the
// middle, so a loader that stopped at the first failed lookup would miss beta.
int plan_rows(SnesModPlanRow *rows, int max) {
  EXPECT_EQ(max, 64);
  std::strcpy(rows[0].package_id, "alpha"), std::strcpy(rows[0].version, "1.0");
  std::strcpy(rows[1].package_id, "ghost"), std::strcpy(rows[1].version, "2");
  std::strcpy(rows[2].package_id, "beta"), std::strcpy(rows[2].version, "0.3");
  return 3;
}
int package_root(const char *id, const char *version, char *out, size_t size) {
  if (!std::strcmp(id, "ghost")) return 0;
  std::snprintf(out, size, "/mods/%s/%s", id, version);
  return 1;
}

TEST(HdPackage, PackFoldersInOrder) {
  struct Row {
    const char *what;
    const char *packs, *dump;
    bool mods;
    std::vector<std::string> want;
  } rows[] = {
      {"two folders with an empty piece between", "/a;;/b", nullptr, false,
       {"add /a", "add /b", "dump (off)", "install"}},
      {"environment packs before the mod packages", "/env;", "/dump", true,
       {"add /env", "add /mods/alpha/1.0/hdpack", "add /mods/beta/0.3/hdpack", "dump /dump", "install"}},
      {"nothing set", "", "", false, {"dump (off)", "install"}},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    s_loaded.clear();
    // Without mods both callbacks are null, and the loader has to manage with the environment
    // folders alone.
    HdPackLoadOps ops = {add_dir, set_dump, install, r.mods ? plan_rows : nullptr, r.mods ? package_root : nullptr};
    LoadHdPacksWith(r.packs, r.dump, &ops);
    // In every case the dump setting and then a single install come after all the folders, even
    // when there are none.
    EXPECT_EQ(s_loaded, r.want);
  }
}

}  // namespace
