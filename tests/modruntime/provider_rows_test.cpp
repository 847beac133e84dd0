// The launcher's provider table over small mods trees: when the table is
// handed out, the rows of packages, versions, features, options, choices,
// diagnostics and resources, their status texts, and the rows a refused
// call must leave untouched.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "launcher/zazuro_launcher.h"
#include "modruntime/core/mod_runtime.h"
#include "modruntime/mod_provider_c.h"
#include "modruntime/mod_queries_c.h"
#include "modruntime/mod_resources_c.h"
#include "modruntime/mod_runtime_c.h"
#include "modruntime/mod_tree_fixture.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Builds small package trees on disk, starts the runtime on them and reads the results back
// through the C function table a launcher uses. Head and Feature produce manifest text, the
// ProviderRows fixture holds the tree and the table pointer, and its row helpers find rows by id.
// The runtime, its hooks and the resource resolvers are reached without a handle, so they are
// shared by the whole process: tests put packages and hooks in place before Start and undo them at
// the end. Rows are worked out on each call, so some tests change an input after Start and simply
// read again.
constexpr const char *kCoverage = "kestrune.diagnostics.coverage";

// A manifest head for this game; `name` may be anything.
std::string Head(const std::string &id, const std::string &version, const std::string &name) {
  // The target block uses the same game id and hash that Start passes to the runtime, so packages
  // built from this head are meant for the running game. The values are pasted between quotes
  // without escaping, and the text ends in a blank line so that further sections can be appended
  // directly.
  return "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"" + name +
         "\"\nauthor = \"Ann\"\nlicense = \"MIT\"\ndescription = \"About " + id + "\"\n\n[[target]]\ngame_id = \"" +
         modtest::kGame + "\"\nrom_sha256 = \"" + modtest::kSha + "\"\n\n";
}

// The extra text lands inside the feature's own section, before the closing blank line, so it must
// consist of whole key lines for this feature and end in a newline if more keys are to follow.
std::string Feature(const std::string &id, bool on, const std::string &extra = "") {
  return "[[feature]]\nid = \"" + id + "\"\nname = \"Feature " + id + "\"\ndefault_enabled = " +
         (on ? "true" : "false") + "\n" + extra + "\n";
}

// Coverage capture as the host would answer for it.
int s_capture_on, s_capture_exposed;
// Minus one means the select hook has not been called. The hook is expected to receive 0, so a
// starting value of 0 could not tell a call from no call.
int s_capture_selected = -1;
void capture_select(int selected) { s_capture_selected = selected; }
int capture_enabled() { return s_capture_on; }
int capture_exposed() { return s_capture_exposed; }
const char *capture_source() { return "launch option"; }

// Gives each test a fresh tree and a runtime that has been reset, so nothing a previous test
// started can show up in its rows.
class ProviderRows : public ::testing::Test {
 protected:
  modtest::Tree tree;
  // Null until Start has succeeded. The table belongs to the runtime and the fixture never frees
  // it.
  const ZazuroLauncherCModProvider *p = nullptr;

  void SetUp() override { snes_mod_runtime_reset_c(); }
  // The coverage hooks are cleared separately from the reset, because they point at functions and
  // variables of this test program and would otherwise be able to answer in a later test. The
  // parent of the mods folder is deleted, which also takes the sibling folders that the resource
  // test creates there.
  void TearDown() override {
    snes_mod_runtime_reset_c();
    snes_mod_runtime_set_coverage_hooks(nullptr, nullptr, nullptr);
    snes_mod_runtime_set_coverage_source_hook(nullptr);
    fs::remove_all(tree.mods.parent_path());
  }
  // Tests that install packages or set coverage hooks do so before calling this. It may be called
  // a second time to put the runtime back on the absolute root, and it then fetches the table
  // pointer again.
  void Start() {
    ASSERT_EQ(snes_mod_runtime_initialize_c(tree.root.string().c_str(), modtest::kGame, modtest::kSha.c_str()), 1)
        << snes_mod_runtime_last_error_c();
    p = snes_mod_runtime_launcher_provider_c();
    ASSERT_NE(p, nullptr);
  }
  // Looks through the feature list by package and feature id together, since several packages here
  // use the feature id "main". The built-in feature is found this way even while its package is
  // not listed. The row is returned by value, so it stays as it was read when the runtime changes
  // later.
  ZazuroLauncherCModFeature FeatureRow(const std::string &package, const std::string &feature) {
    ZazuroLauncherCModFeature row{};
    const int n = p->feature_count(p->user);
    for (int i = 0; i < n; i++) {
      EXPECT_EQ(p->feature_get(p->user, i, &row), 1);
      if (package == row.package_id && feature == row.id) return row;
    }
    // This failure does not stop the test, so a zeroed row is returned to keep the caller's
    // following comparisons on defined memory instead of on the last row that did not match.
    ADD_FAILURE() << "no feature row " << package << "/" << feature;
    return ZazuroLauncherCModFeature{};
  }
  // Searches only the packages that are listed, so asking for the built-in package while it is off
  // and not exposed counts as a failure.
  ZazuroLauncherCModPackage PackageRow(const std::string &package) {
    ZazuroLauncherCModPackage row{};
    const int n = p->package_count(p->user);
    for (int i = 0; i < n; i++) {
      EXPECT_EQ(p->package_get(p->user, i, &row), 1);
      if (package == row.id) return row;
    }
    ADD_FAILURE() << "no package row " << package;
    return ZazuroLauncherCModPackage{};
  }
};

TEST_F(ProviderRows, TheTableIsHandedOutOnlyOnceTheRuntimeHasStarted) {
  EXPECT_EQ(snes_mod_runtime_launcher_provider_c(), nullptr);
  // The C++ accessor hands out the table even before a start, while the C one answers null until
  // then. Comparing the two after Start shows that both lead to one and the same table.
  const ZazuroLauncherCModProvider *always = Kestrune::mod_runtime_launcher_provider();
  ASSERT_NE(always, nullptr);
  Start();
  EXPECT_EQ(p, always);
  EXPECT_EQ(snes_mod_runtime_launcher_provider_c(), p);
  EXPECT_EQ(p->user, nullptr);
  EXPECT_STREQ(p->archive_extension, ".snesmod");
  EXPECT_STREQ(p->archive_filter_label, "Kestrune mod package (.snesmod)");
  // These three operations are left null, so a caller has to test them before use.
  EXPECT_EQ(p->apply_mods_for_rom, nullptr);
  EXPECT_EQ(p->load_failure_count, nullptr);
  EXPECT_EQ(p->load_failure_get, nullptr);
  // Every other slot is an operation.
  const void *const *slots = reinterpret_cast<const void *const *>(p);
  // Reads the struct as a plain array of pointers, which works only while each member is
  // pointer-sized. The loop bound and the skipped indexes follow the member order, so adding or
  // moving a member means working them out again.
  for (int slot = 1; slot < 30; slot++) {
    if (slot == 24 || slot == 28 || slot == 29) continue;
    EXPECT_NE(slots[slot], nullptr) << "slot " << slot;
  }
  // With nothing wrong the error text is an empty string and not null, so it can be printed
  // without a test.
  EXPECT_STREQ(p->error(p->user), "");
  snes_mod_runtime_reset_c();
  EXPECT_EQ(snes_mod_runtime_launcher_provider_c(), nullptr);
}

TEST_F(ProviderRows, ARefusedGetLeavesTheRowsBytesAlone) {
  // The package has one version, and its feature has one option with one choice and one resource.
  // Index 1 is therefore the first position past the end for each of them in the cases below.
  tree.install("pkg", "1.0.0",
               Head("pkg", "1.0.0", "Pkg") + Feature("main", true) +
                   "[[option]]\nfeature = \"main\"\nid = \"level\"\nlabel = \"Level\"\ntype = \"choice\"\ndefault = \"a\"\n"
                   "[[option.choice]]\nvalue = \"a\"\nlabel = \"A\"\n\n"
                   "[[resource]]\nfeature = \"main\"\nid = \"file\"\nlabel = \"R\"\nlabel = \"File\"\nrequired = false\n");
  Start();
  const int packages = p->package_count(p->user), features = p->feature_count(p->user);
  ASSERT_EQ(packages, 1);
  ASSERT_EQ(features, 2);  // with the built-in package's
  // One buffer serves all the row types through casts, so it has to be at least as large as the
  // largest of them and aligned for their widest member.
  alignas(8) unsigned char row[8192];
  // The package and feature cases use the counts read above, 1 and 2, as the first index past the
  // end. The two package-level cases ask for index 0 and are still refused: the option was
  // declared with a feature, so it is reached through the feature calls and not through option_get
  // or choice_get.
  const struct {
    const char *what;
    std::function<int()> call;
  } kCases[] = {
      {"package -1", [&] { return p->package_get(p->user, -1, (ZazuroLauncherCModPackage *)row); }},
      {"package = count", [&] { return p->package_get(p->user, packages, (ZazuroLauncherCModPackage *)row); }},
      {"feature -1", [&] { return p->feature_get(p->user, -1, (ZazuroLauncherCModFeature *)row); }},
      {"feature = count", [&] { return p->feature_get(p->user, features, (ZazuroLauncherCModFeature *)row); }},
      {"version -1", [&] { return p->version_get(p->user, "pkg", -1, (ZazuroLauncherCModVersion *)row); }},
      {"version = count", [&] { return p->version_get(p->user, "pkg", 1, (ZazuroLauncherCModVersion *)row); }},
      {"version of an unknown id", [&] { return p->version_get(p->user, "nope", 0, (ZazuroLauncherCModVersion *)row); }},
      {"option = count",
       [&] { return p->feature_option_get(p->user, "pkg", "main", 1, (ZazuroLauncherCModOption *)row); }},
      {"option of an unknown feature",
       [&] { return p->feature_option_get(p->user, "pkg", "other", 0, (ZazuroLauncherCModOption *)row); }},
      {"choice = count",
       [&] { return p->feature_choice_get(p->user, "pkg", "main", "level", 1, (ZazuroLauncherCModChoice *)row); }},
      {"choice -1",
       [&] { return p->feature_choice_get(p->user, "pkg", "main", "level", -1, (ZazuroLauncherCModChoice *)row); }},
      {"package option", [&] { return p->option_get(p->user, "pkg", 0, (ZazuroLauncherCModOption *)row); }},
      {"package choice", [&] { return p->choice_get(p->user, "pkg", "level", 0, (ZazuroLauncherCModChoice *)row); }},
      {"diagnostic of a clean feature",
       [&] { return p->diagnostic_get(p->user, "pkg", "main", 0, (ZazuroLauncherCModDiagnostic *)row); }},
      {"resource = count",
       [&] { return p->feature_resource_get(p->user, "pkg", "main", 1, (ZazuroLauncherCModResource *)row); }},
      {"resource -1",
       [&] { return p->feature_resource_get(p->user, "pkg", "main", -1, (ZazuroLauncherCModResource *)row); }},
      {"resource of a null feature",
       [&] { return p->feature_resource_get(p->user, "pkg", nullptr, 0, (ZazuroLauncherCModResource *)row); }},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    // The pattern is written again for each case, so a stray write is blamed on the call that made
    // it. The whole buffer is compared, which also catches a row that was zeroed or half filled
    // before the refusal.
    std::memset(row, 0xA5, sizeof row);
    EXPECT_EQ(c.call(), 0);
    bool untouched = true;
    for (unsigned char b : row) untouched = untouched && b == 0xA5;
    EXPECT_TRUE(untouched);
  }
  // Null rows and ids are refusals too, and none of it is an error.
  EXPECT_EQ(p->package_get(p->user, 0, nullptr), 0);
  EXPECT_EQ(p->feature_get(p->user, 0, nullptr), 0);
  EXPECT_EQ(p->version_count(p->user, nullptr), 0);
  EXPECT_EQ(p->version_count(p->user, "nope"), 0);
  EXPECT_EQ(p->diagnostic_count(p->user, nullptr, "main"), 0);
  EXPECT_EQ(p->feature_resource_count(p->user, "pkg", nullptr), 0);
  EXPECT_STREQ(p->error(p->user), "");
}

// Covers three package states: nothing switched on, switched on, and switched on with a problem.
// In the last one a single faulty feature marks its package, while the features beside it keep
// their own status.
TEST_F(ProviderRows, PackageAndFeatureRowsCarryTheirStatus) {
  const std::string long_name(200, 'n');
  tree.install("long", "1.0.0", Head("long", "1.0.0", long_name) + Feature("main", false));
  tree.install("on", "1.0.0", Head("on", "1.0.0", "On") + Feature("main", true));
  // "broken" is on and claims a plug-in this executable lacks: a diagnostic
  // of that feature only.
  tree.install("mixed", "2.0.0",
               Head("mixed", "2.0.0", "Mixed") + Feature("good", true) + Feature("broken", true) +
                   Feature("idle", false, "group = \"Extras\"\nexperimental = true\n") +
                   "[[plugin]]\nid = \"no.such.plugin\"\nfeature = \"broken\"\n\n"
                   "[[option]]\nfeature = \"good\"\nid = \"o1\"\nlabel = \"L\"\n\n[[option]]\nfeature = \"idle\"\nid = \"o2\"\nlabel = \"L\"\n\n"
                   "[[option]]\nfeature = \"idle\"\nid = \"o3\"\nlabel = \"L\"\n");
  Start();

  // The rows are expected in id order, not in the order of installation, which was long, on,
  // mixed. The three options of "mixed" are the sum over its features: one for "good" and two for
  // "idle".
  const struct {
    const char *id, *status;
    int enabled, attention, options;
  } kPackages[] = {
      {"long", "Installed", 0, 0, 0},
      {"mixed", "Needs attention", 1, 1, 3},
      {"on", "Enabled", 1, 0, 0},
  };
  ASSERT_EQ(p->package_count(p->user), 3);  // the built-in package is off and not offered
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(kPackages[i].id);
    ZazuroLauncherCModPackage row;
    std::memset(&row, 0x5A, sizeof row);
    ASSERT_EQ(p->package_get(p->user, i, &row), 1);
    EXPECT_STREQ(row.id, kPackages[i].id);
    EXPECT_STREQ(row.status, kPackages[i].status);
    EXPECT_EQ(row.enabled, kPackages[i].enabled);
    EXPECT_EQ(row.needs_attention, kPackages[i].attention);
    EXPECT_EQ(row.option_count, kPackages[i].options);
    EXPECT_EQ(row.removable, 1);
    EXPECT_STREQ(row.author, "Ann");
    EXPECT_STREQ(row.license, "MIT");
    EXPECT_EQ(std::string(row.description), std::string("About ") + kPackages[i].id);
    // What the runtime does not fill is zero, whatever the row held before.
    EXPECT_EQ(row.author_link_count, 0);
    EXPECT_STREQ(row.author_links[0].url, "");
    EXPECT_STREQ(row.source_label, "");
    EXPECT_STREQ(row.source_url, "");
  }
  ZazuroLauncherCModPackage cut = PackageRow("long");
  // The 200-byte name is cut to 127 bytes, which leaves room for the terminator in a field of 128.
  EXPECT_EQ(std::string(cut.name), long_name.substr(0, 127));
  EXPECT_STREQ(cut.version, "1.0.0");

  // A feature without a group is shown under "General", and experimental = true gives maturity 1.
  // The feature "broken" stays enabled while it needs attention; only the status text gives the
  // problem precedence over "Enabled".
  const struct {
    const char *package, *feature, *status, *group;
    int enabled, attention, options, maturity;
  } kFeatures[] = {
      {"mixed", "good", "Enabled", "General", 1, 0, 1, 0},
      {"mixed", "broken", "Needs attention", "General", 1, 1, 0, 0},
      {"mixed", "idle", "Disabled", "Extras", 0, 0, 2, 1},
      {"long", "main", "Disabled", "General", 0, 0, 0, 0},
  };
  for (const auto &c : kFeatures) {
    SCOPED_TRACE(std::string(c.package) + "/" + c.feature);
    const ZazuroLauncherCModFeature row = FeatureRow(c.package, c.feature);
    EXPECT_STREQ(row.status, c.status);
    EXPECT_STREQ(row.group, c.group);
    EXPECT_EQ(row.enabled, c.enabled);
    EXPECT_EQ(row.needs_attention, c.attention);
    EXPECT_EQ(row.option_count, c.options);
    EXPECT_EQ(row.maturity, c.maturity);
    EXPECT_EQ(row.hidden_unless_enabled, 0);
    EXPECT_EQ(row.camera_controls, 0);
    EXPECT_STREQ(row.author, "Ann");
    EXPECT_EQ(std::string(row.name), std::string("Feature ") + c.feature);
  }
  const ZazuroLauncherCModFeature mixed = FeatureRow("mixed", "good");
  EXPECT_STREQ(mixed.version, "2.0.0");
  EXPECT_STREQ(mixed.package_name, "Mixed");

  // The diagnostic behind "Needs attention", as the launcher lists it.
  EXPECT_EQ(p->diagnostic_count(p->user, "mixed", "broken"), 1);
  EXPECT_EQ(p->diagnostic_count(p->user, "mixed", "good"), 0);
  ZazuroLauncherCModDiagnostic d;
  ASSERT_EQ(p->diagnostic_get(p->user, "mixed", "broken", 0, &d), 1);
  EXPECT_EQ(d.severity, 2);
  // The resource text is the kind of thing that is missing, a colon and the id from the manifest.
  EXPECT_STREQ(d.resource, "plugin:no.such.plugin");
  EXPECT_STREQ(d.message, "The executable does not provide this trusted plugin.");
  EXPECT_STREQ(d.other_package, "");
  // The feature has a single diagnostic, so index 1 is already past the end.
  EXPECT_EQ(p->diagnostic_get(p->user, "mixed", "broken", 1, &d), 0);
}

TEST_F(ProviderRows, VersionsComeInByteOrderAndTheSelectedOneIsNotIdleWhileOn) {
  // The two versions are chosen so that byte order and numeric order disagree: at the third
  // character '1' sorts before '9', which puts 1.10.0 ahead of 1.9.0.
  tree.install("pkg", "1.9.0", Head("pkg", "1.9.0", "Pkg") + Feature("main", true));
  tree.install("pkg", "1.10.0", Head("pkg", "1.10.0", "Pkg") + Feature("main", true));
  Start();
  ASSERT_EQ(p->version_count(p->user, "pkg"), 2);
  struct Want {
    const char *version;
    int selected, idle;
  };
  // Compares the rows by position, so the order of the wanted list is part of the check. The
  // version is also the trace text, which names the row that failed.
  const auto check = [&](const std::vector<Want> &want) {
    for (size_t i = 0; i < want.size(); i++) {
      SCOPED_TRACE(want[i].version);
      ZazuroLauncherCModVersion row;
      ASSERT_EQ(p->version_get(p->user, "pkg", int(i), &row), 1);
      EXPECT_STREQ(row.version, want[i].version);
      EXPECT_EQ(row.selected, want[i].selected);
      EXPECT_EQ(row.idle, want[i].idle);
    }
  };
  // No stored selection: the text that sorts last byte-wise counts.
  check({{"1.10.0", 0, 1}, {"1.9.0", 1, 0}});
  // Switching the feature off leaves the selection on 1.9.0 and changes only its idle flag. The
  // version that is not selected is idle in both checks.
  ASSERT_EQ(p->feature_enable(p->user, "pkg", "main", 0), 1);
  check({{"1.10.0", 0, 1}, {"1.9.0", 1, 1}});
  EXPECT_STREQ(PackageRow("pkg").version, "1.9.0");
}

// The sentence uses the package name when the required package is installed, as with "Dep", and
// the raw text from the manifest when it is not, as with "gone/x". A feature without a description
// starts directly with the first sentence and does not take over the package's description.
TEST_F(ProviderRows, RequirementsAreAppendedAsSentences) {
  tree.install("dep", "1.0.0", Head("dep", "1.0.0", "Dep") + Feature("one", true));
  tree.install("pkg", "1.0.0",
               Head("pkg", "1.0.0", "Pkg") +
                   Feature("bare", false, "requires = \"dep/one, gone/x\"\n") +
                   Feature("told", false, "description = \"Does things.\"\nrequires = \"dep/one\"\n") +
                   Feature("long", false, "description = \"" + std::string(505, 'd') + "\"\nrequires = \"dep/one\"\n"));
  Start();
  const struct {
    const char *feature;
    std::string description;
  } kCases[] = {
      {"bare", "Requires Dep. Requires gone/x."},
      {"told", "Does things. Requires Dep."},
      {"long", std::string(505, 'd') + " Requi"},  // cut to 511 bytes
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.feature);
    EXPECT_EQ(std::string(FeatureRow("pkg", c.feature).description), c.description);
  }
}

// The feature is hidden whenever the capture is not exposed, even while it is on. Its package is
// listed when the capture is on or exposed, so the first case has no package row although the
// feature row can still be read.
TEST_F(ProviderRows, TheBuiltInFeatureShowsTheCaptureAndWhereItsSwitchCameFrom) {
  snes_mod_runtime_set_coverage_hooks(capture_select, capture_enabled, capture_exposed);
  snes_mod_runtime_set_coverage_source_hook(capture_source);
  Start();
  const struct {
    int on, exposed;
    const char *status;
    int hidden, listed;
  } kCases[] = {
      {0, 0, "Disabled (launch option)", 1, 0},
      {0, 1, "Disabled (launch option)", 0, 1},
      {1, 0, "Capturing (launch option)", 1, 1},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.status + std::string(c.exposed ? " exposed" : ""));
    // The hooks read these variables when they are called, so the cases run one after another
    // without a new start. The selection goes back to -1 each time to prove that reading the row
    // called the select hook again.
    s_capture_on = c.on, s_capture_exposed = c.exposed, s_capture_selected = -1;
    const ZazuroLauncherCModFeature row = FeatureRow(kCoverage, "capture");
    EXPECT_STREQ(row.status, c.status);
    EXPECT_EQ(row.hidden_unless_enabled, c.hidden);
    EXPECT_EQ(row.enabled, c.on);
    EXPECT_EQ(row.needs_attention, 0);
    EXPECT_EQ(s_capture_selected, 0);  // the feature's own (default) selection was handed over
    EXPECT_EQ(p->package_count(p->user), c.listed);
    if (c.listed) EXPECT_EQ(PackageRow(kCoverage).removable, 0);
  }
}

TEST_F(ProviderRows, OptionRowsByType) {
  tree.install("pkg", "1.0.0",
               Head("pkg", "1.0.0", "Pkg") + Feature("main", true) +
                   "[[option]]\nfeature = \"main\"\nid = \"speed\"\nlabel = \"Speed\"\ndescription = \"How fast\"\n"
                   "group = \"Motion\"\ntype = \"integer\"\ndefault = 3\nmin = 1\nmax = 9\nstep = 2\n\n"
                   "[[option]]\nfeature = \"main\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\ndefault = \"b\"\n"
                   "[[option.choice]]\nvalue = \"a\"\nlabel = \"Alpha\"\n[[option.choice]]\nvalue = \"b\"\nlabel = \"Beta\"\n\n"
                   "[[option]]\nfeature = \"main\"\nid = \"flag\"\nlabel = \"Flag\"\ntype = \"boolean\"\ndefault = true\n");
  Start();
  // The value travels as text even for an integer. 7 fits the declared range, being 1 plus three
  // steps of 2, and it differs from the default of 3, so a row that mixed up the two fields would
  // be noticed.
  ASSERT_EQ(p->feature_set_option(p->user, "pkg", "main", "speed", "7"), 1) << p->error(p->user);
  // The kinds are 0 for boolean, 1 for choice and 2 for integer. An option that declares no range
  // reports a minimum of 0, a maximum of 1 and a step of 1.
  const struct {
    const char *id, *value, *default_value;
    int type;
    int64_t min, max, step;
    int choices;
  } kCases[] = {
      {"speed", "7", "3", 2, 1, 9, 2, 0},
      {"mode", "b", "b", 1, 0, 1, 1, 2},
      {"flag", "true", "true", 0, 0, 1, 1, 0},
  };
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(kCases[i].id);
    ZazuroLauncherCModOption row;
    // Filling the row with junk first means that the zeros expected below, such as the choice
    // count and the locked flag, must have been written by the call.
    std::memset(&row, 0x5A, sizeof row);
    ASSERT_EQ(p->feature_option_get(p->user, "pkg", "main", i, &row), 1);
    EXPECT_STREQ(row.id, kCases[i].id);
    EXPECT_STREQ(row.value, kCases[i].value);
    EXPECT_STREQ(row.default_value, kCases[i].default_value);
    EXPECT_EQ(row.kind, kCases[i].type);
    EXPECT_EQ(row.min, kCases[i].min);
    EXPECT_EQ(row.max, kCases[i].max);
    EXPECT_EQ(row.step, kCases[i].step);
    EXPECT_EQ(row.choice_count, kCases[i].choices);
    EXPECT_EQ(row.locked, 0);
  }
  ZazuroLauncherCModOption speed;
  ASSERT_EQ(p->feature_option_get(p->user, "pkg", "main", 0, &speed), 1);
  EXPECT_STREQ(speed.label, "Speed");
  EXPECT_STREQ(speed.help, "How fast");
  EXPECT_STREQ(speed.group, "Motion");

  ZazuroLauncherCModChoice choice;
  ASSERT_EQ(p->feature_choice_get(p->user, "pkg", "main", "mode", 0, &choice), 1);
  EXPECT_STREQ(choice.value, "a");
  EXPECT_STREQ(choice.label, "Alpha");
  ASSERT_EQ(p->feature_choice_get(p->user, "pkg", "main", "mode", 1, &choice), 1);
  EXPECT_STREQ(choice.value, "b");
  EXPECT_STREQ(choice.label, "Beta");
  // An integer option has no choices, so even index 0 is past the end.
  EXPECT_EQ(p->feature_choice_get(p->user, "pkg", "main", "speed", 0, &choice), 0);
}

// Resolvers for the resource cases: each answers as its name says.
std::string s_found_file;
std::string s_brim_path;  // 1,023 bytes naming a file
// Reports success with an empty path, which the runtime is expected to treat as nothing found.
int resolve_empty(char *buffer, uint32_t) {
  buffer[0] = '\0';
  return 1;
}
// Fills the whole buffer: a file name in the first size - 1 bytes, then a
// stray byte where the terminator belongs.
int resolve_unterminated(char *buffer, uint32_t size) {
  std::memset(buffer, 'x', size);
  // The copy is limited to the buffer size in case the buffer is smaller than the path. With 1,024
  // bytes, the 1,023 of the path leave one 'x' at the very end and no terminator.
  std::memcpy(buffer, s_brim_path.data(), s_brim_path.size() < size ? s_brim_path.size() : size);
  return 1;
}
// Writes the path of an existing file and then returns 0, so the row stays empty only if the
// runtime goes by the return value and not by what is in the buffer.
int resolve_refusing(char *buffer, uint32_t size) {
  std::snprintf(buffer, size, "%s", s_found_file.c_str());
  return 0;
}
int resolve_file(char *buffer, uint32_t size) {
  std::snprintf(buffer, size, "%s", s_found_file.c_str());
  return 1;
}

// Runs the two ways a resource is found without the user choosing it: a registered resolver, and
// an "msu1" folder beside "mods" for a folder resource with the pack identity. The feature is
// switched off throughout, so the lookup does not depend on it being enabled.
TEST_F(ProviderRows, ResourcesFoundAutomatically) {
  const fs::path base = tree.mods.parent_path();
  fs::create_directories(base / "msu1");
  fs::create_directories(base / "found");
  s_found_file = (base / "found" / "track.bin").string();
  ASSERT_TRUE(testsupport::write_text(s_found_file, "data"));
  ASSERT_TRUE(testsupport::write_text((base / "found" / "f").string(), "data"));
  const std::string folder = (base / "found").string();
  // Keeps the subtraction in the next statement well above zero, as it is unsigned and would wrap
  // around for a longer folder.
  ASSERT_LT(folder.size(), 1000u);
  // Pads the path with separators, which the file system reads as one, so the long text still
  // names the file "f" written above. A folder of 40 bytes gets 982 slashes and the final letter,
  // 1,023 bytes in all.
  s_brim_path = folder + std::string(1022 - folder.size(), '/') + "f";
  ASSERT_EQ(s_brim_path.size(), 1023u);
  const std::string resources =
      "[[resource]]\nfeature = \"main\"\nid = \"music\"\nlabel = \"Music\"\ndescription = \"The pack\"\n"
      "format = \"folder\"\nidentity = \"snes.msu1.pack\"\nfile_patterns = \"*.msu\"\n"
      "file_description = \"MSU-1 pack\"\nrequired = false\n\n"
      "[[resource]]\nfeature = \"main\"\nid = \"empty\"\nlabel = \"R\"\n\n"
      "[[resource]]\nfeature = \"main\"\nid = \"brim\"\nlabel = \"R\"\n\n"
      "[[resource]]\nfeature = \"main\"\nid = \"refused\"\nlabel = \"R\"\n\n"
      "[[resource]]\nfeature = \"main\"\nid = \"file\"\nlabel = \"R\"\n\n"
      "[[resource]]\nfeature = \"main\"\nid = \"pack\"\nlabel = \"R\"\nformat = \"folder\"\nidentity = \"snes.msu1.pack\"\n";
  tree.install("pkg", "1.0.0", Head("pkg", "1.0.0", "Pkg") + Feature("main", false) + resources);
  snes_mod_register_resource_resolver("pkg", "main", "empty", resolve_empty);
  snes_mod_register_resource_resolver("pkg", "main", "brim", resolve_unterminated);
  snes_mod_register_resource_resolver("pkg", "main", "refused", resolve_refusing);
  snes_mod_register_resource_resolver("pkg", "main", "file", resolve_file);
  // An empty answer does not stop the look for the pack folder.
  snes_mod_register_resource_resolver("pkg", "main", "pack", resolve_empty);
  Start();
  // The status shows only the last two parts of the path, so the expected text is built from the
  // name of the temporary folder.
  const std::string found_msu1 = "Found automatically (" + base.filename().string() + "/msu1)";
  // The rows come in manifest order. The resources that say nothing about "required" count as
  // required, so those without a path are not valid and ask for a file.
  const struct {
    const char *id;
    std::string path, status;
    int valid;
  } kCases[] = {
      {"music", (base / "msu1").string(), found_msu1, 1},
      {"empty", "", "Required: select a file", 0},
      {"brim", s_brim_path, "Found automatically (found/f)", 1},
      {"refused", "", "Required: select a file", 0},
      {"file", s_found_file, "Found automatically (found/track.bin)", 1},
      {"pack", (base / "msu1").string(), found_msu1, 1},
  };
  ASSERT_EQ(p->feature_resource_count(p->user, "pkg", "main"), 6);
  for (int i = 0; i < 6; i++) {
    SCOPED_TRACE(kCases[i].id);
    ZazuroLauncherCModResource row;
    std::memset(&row, 0x5A, sizeof row);
    ASSERT_EQ(p->feature_resource_get(p->user, "pkg", "main", i, &row), 1);
    EXPECT_STREQ(row.id, kCases[i].id);
    EXPECT_EQ(std::string(row.path), kCases[i].path);
    EXPECT_EQ(std::string(row.status), kCases[i].status);
    EXPECT_EQ(row.ok, kCases[i].valid);
  }
  ZazuroLauncherCModResource music;
  ASSERT_EQ(p->feature_resource_get(p->user, "pkg", "main", 0, &music), 1);
  EXPECT_STREQ(music.label, "Music");
  EXPECT_STREQ(music.description, "The pack");
  EXPECT_STREQ(music.patterns, "*.msu");
  EXPECT_STREQ(music.file_description, "MSU-1 pack");
  EXPECT_STREQ(music.format, "folder");
  EXPECT_EQ(music.required, 0);

  // The program starts on the relative root "mods/preloaded": the pack and
  // its status still name the folder beside "mods".
  {
    // The working directory belongs to the whole process, so it is remembered here and put back
    // after the row has been read.
    const fs::path cwd = fs::current_path();
    fs::current_path(base);
    snes_mod_runtime_reset_c();
    ASSERT_EQ(snes_mod_runtime_initialize_c("mods/preloaded", modtest::kGame, modtest::kSha.c_str()), 1)
        << snes_mod_runtime_last_error_c();
    p = snes_mod_runtime_launcher_provider_c();
    ZazuroLauncherCModResource relative;
    // The result is kept in a variable so that the directory is restored before it is asserted,
    // since a failing assertion leaves the test at once.
    const int got = p->feature_resource_get(p->user, "pkg", "main", 0, &relative);
    fs::current_path(cwd);
    ASSERT_EQ(got, 1);
    EXPECT_EQ(std::string(relative.path), (base / "msu1").string());
    EXPECT_EQ(std::string(relative.status), found_msu1);
    // Returns to the absolute root, because the relative one no longer leads to the tree after the
    // directory has been restored.
    Start();
  }

  // Without the folder beside "mods" nothing is found.
  fs::remove_all(base / "msu1");
  ASSERT_EQ(p->feature_resource_get(p->user, "pkg", "main", 0, &music), 1);
  EXPECT_STREQ(music.path, "");
  EXPECT_STREQ(music.status, "Not selected");
  EXPECT_EQ(music.ok, 1);
  // TearDown makes no call for resolvers, so the five registered above are withdrawn here by
  // registering null in their place.
  for (const char *id : {"empty", "brim", "refused", "file", "pack"})
    snes_mod_register_resource_resolver("pkg", "main", id, nullptr);
}

}  // namespace
