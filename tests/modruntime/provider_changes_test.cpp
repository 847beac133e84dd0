// The launcher's changes through the provider operations on a temp mods
// root, seen the way the launcher sees them: through the read operations'
// rows, the last error and, after the commit only, "state.toml".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "launcher/zazuro_launcher.h"
#include "modruntime/archive/zip_archive.h"
#include "modruntime/core/mod_runtime.h"
#include "modruntime/core/mod_validate.h"
#include "modruntime/mod_runtime_c.h"
#include "modruntime/mod_tree_fixture.h"
#include "modruntime/provider/provider_ops.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace Kestrune;

// Rows() leaves this package out of its text, and the removal test checks that it can't be
// removed. It still appears in the saved file.
const char *kBuiltin = "kestrune.diagnostics.coverage";
// Also the answer for a well-formed version that isn't installed, for a folder without a manifest
// and for a plain file, not just for a loose folder.
const char *kLoose = "This mod is a folder in mods/; delete the folder to remove it.";
// Given when an id or version isn't acceptable as a name, such as "..", "1.0.0/x" or "PKG.HD", and
// when a version to select isn't found.
const char *kUnknown = "Unknown package version.";

// Ends inside the [[target]] table, so whatever a caller adds must begin with a table header of
// its own. Game and digest are the ones Start() uses, which makes the package fit the running
// game.
std::string Head(const std::string &id, const std::string &version, const std::string &name) {
  return "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"" + name +
         "\"\n\n[[target]]\ngame_id = \"" + std::string(modtest::kGame) + "\"\nrom_sha256 = \"" + modtest::kSha +
         "\"\n";
}

// One feature "core" with an optional resource under the shared key.
std::string BaseManifest() {
  // Because the resource isn't required, a missing path reads as "Not selected" with valid=1 and
  // doesn't hold the feature back.
  return Head("pkg.base", "1.0.0", "Base") + "\n[[feature]]\nid = \"core\"\nname = \"Core\"\n" +
         "\n[[resource]]\nfeature = \"core\"\nid = \"pack\"\nlabel = \"Pack\"\nshared_key = \"hd.pack\"\n"
         "required = false\n";
}

// "tiles" requires the base's feature, has an integer option and a required
// resource under the same shared key as the base's.
std::string HdManifest(const std::string &version) {
  // The resource doesn't say whether it is required and is treated as required, so the feature
  // needs attention until a file is chosen. The option takes 1 to 4, so 3 is accepted and 5 is
  // refused.
  return Head("pkg.hd", version, "HD") +
         "\n[[feature]]\nid = \"tiles\"\nname = \"Tiles\"\nrequires = \"pkg.base/core\"\n"
         "\n[[option]]\nfeature = \"tiles\"\nid = \"scale\"\nlabel = \"Scale\"\ntype = \"integer\"\n"
         "min = 1\nmax = 4\ndefault = 1\n"
         "\n[[resource]]\nfeature = \"tiles\"\nid = \"pack\"\nlabel = \"Pack\"\nshared_key = \"hd.pack\"\n";
}

// Taking the array by reference keeps its size N, which a plain pointer would lose. A field filled
// to the last byte without a terminator is then read up to its end and no further.
template <size_t N>
std::string Text(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// Every row the launcher would read, one line each; the built-in package's
// rows depend on the coverage switch of the test process and stay out.
std::string Rows() {
  // Builds one text from all read operations, so a step that changes a row it shouldn't touch
  // fails the comparison as well. The order of the lines is part of the expectation.
  std::string out;
  const int packages = provider_package_count(nullptr);
  for (int i = 0; i < packages; i++) {
    // Zeroed for each row, so a field the call doesn't fill reads as empty or 0 instead of showing
    // the row before.
    ZazuroLauncherCModPackage p{};
    EXPECT_EQ(provider_package_get(nullptr, i, &p), 1);
    const std::string id = Text(p.id);
    if (id == kBuiltin) continue;
    out += "package " + id + " " + Text(p.version) + " " + Text(p.status) + " on=" + std::to_string(p.enabled) +
           " removable=" + std::to_string(p.removable) + "\n";
    const int versions = provider_version_count(nullptr, id.c_str());
    for (int v = 0; v < versions; v++) {
      ZazuroLauncherCModVersion row{};
      EXPECT_EQ(provider_version_get(nullptr, id.c_str(), v, &row), 1);
      // In the expected texts idle=0 marks the selected version of a package with a feature on.
      // The selected version reads idle=1 while its features are off, and so does a version that
      // isn't selected.
      out += "  version " + Text(row.version) + " selected=" + std::to_string(row.selected) +
             " idle=" + std::to_string(row.idle) + "\n";
    }
  }
  const int features = provider_feature_count(nullptr);
  for (int i = 0; i < features; i++) {
    ZazuroLauncherCModFeature f{};
    EXPECT_EQ(provider_feature_get(nullptr, i, &f), 1);
    const std::string package = Text(f.package_id), feature = Text(f.id);
    if (package == kBuiltin) continue;
    out += "feature " + package + "/" + feature + " " + Text(f.version) + " " + Text(f.status) +
           " on=" + std::to_string(f.enabled) + " \"" + Text(f.description) + "\"\n";
    // Asked by package and feature id, not by row index, so these rows hang under the feature they
    // belong to.
    const int diagnostics = provider_diagnostic_count(nullptr, package.c_str(), feature.c_str());
    for (int d = 0; d < diagnostics; d++) {
      ZazuroLauncherCModDiagnostic row{};
      EXPECT_EQ(provider_diagnostic_get(nullptr, package.c_str(), feature.c_str(), d, &row), 1);
      out += "  diagnostic " + Text(row.resource) + " " + Text(row.message) + "\n";
    }
    // Options are read until the call refuses an index, as no count is asked for here. A feature
    // without options ends the loop at 0.
    for (int o = 0;; o++) {
      ZazuroLauncherCModOption row{};
      if (!provider_feature_option_get(nullptr, package.c_str(), feature.c_str(), o, &row)) break;
      out += "  option " + Text(row.id) + " = " + Text(row.value) + "\n";
    }
    const int resources = provider_feature_resource_count(nullptr, package.c_str(), feature.c_str());
    for (int r = 0; r < resources; r++) {
      ZazuroLauncherCModResource row{};
      EXPECT_EQ(provider_feature_resource_get(nullptr, package.c_str(), feature.c_str(), r, &row), 1);
      out += "  resource " + Text(row.id) + " \"" + Text(row.path) + "\" " + Text(row.status) +
             " valid=" + std::to_string(row.ok) + "\n";
    }
  }
  return out;
}

// Each test gets a new fixture object and with it a new temporary folder. The runtime, however, is
// shared by the whole process and has to be reset before and after.
class ProviderChanges : public ::testing::Test {
 protected:
  // Must stay declared before the next two members, which are computed from it; members are
  // initialized in order of declaration.
  modtest::Tree tree;
  fs::path base = tree.mods.parent_path();  // holds "mods" and our own folders
  fs::path state_file = tree.root / "state.toml";

  void SetUp() override { snes_mod_runtime_reset_c(); }
  // Resets the runtime first and then deletes the whole temporary folder, including the archives
  // and other files a test put beside "mods".
  void TearDown() override {
    snes_mod_runtime_reset_c();
    fs::remove_all(base);
  }
  // Packages must be on disk before this call, because the start is what scans them. A failed
  // ASSERT in here leaves this function but not the test that called it.
  void Start() {
    ASSERT_TRUE(mod_runtime_initialize(tree.root, modtest::kGame, modtest::kSha, nullptr))
        << snes_mod_runtime_last_error_c();
  }
  // A stored archive of one manifest, written beside "mods".
  std::string Archive(const std::string &name, const std::string &manifest) {
    // Sources and archives lie beside "mods" and not in it, so the scan can't pick them up as
    // loose packages. The name "hd-1.0.0" gives the folder "src-hd-1.0.0" and the file
    // "hd-1.0.0.snesmod".
    const fs::path folder = base / ("src-" + name);
    fs::create_directories(folder);
    EXPECT_TRUE(testsupport::write_text((folder / "manifest.toml").string(), manifest));
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(zip_store_tree(folder, bytes, &error)) << error;
    const fs::path archive = base / (name + ".snesmod");
    EXPECT_TRUE(testsupport::write_file(archive.string(), bytes));
    return archive.string();
  }
  std::string LastError() { return provider_error(nullptr); }
};

// The steps build on one another in a single runtime, so their order can't be changed: the second
// archive is installed while the feature of the first is on, and the older version is selected
// again before the option and the file are set.
TEST_F(ProviderChanges, AScriptedSessionShowsEachStepAndOnlyTheCommitSaves) {
  tree.install("pkg.base", "1.0.0", BaseManifest());
  // Both archives are written before the start but installed by later steps, so neither has a row
  // in the first step.
  const std::string first = Archive("hd-1.0.0", HdManifest("1.0.0"));
  const std::string second = Archive("hd-1.1.0", HdManifest("1.1.0"));
  const fs::path pack = base / "pack.bin";
  ASSERT_TRUE(testsupport::write_text(pack.string(), "tiles"));
  Start();

  // These pieces are shared by the expected texts below. The empty quotes after the state are the
  // description, which stays empty because "core" requires nothing.
  const std::string base_off =
      "feature pkg.base/core 1.0.0 Disabled on=0 \"\"\n"
      "  resource pack \"\" Not selected valid=1\n";
  const std::string base_on =
      "feature pkg.base/core 1.0.0 Enabled on=1 \"\"\n"
      "  resource pack \"\" Not selected valid=1\n";
  // The part of the text that follows the "tiles" row while it is on without a file: one
  // diagnostic, the default option value and the invalid resource.
  const std::string tiles_missing =
      "  diagnostic resource:pack Required: select a file\n"
      "  option scale = 1\n"
      "  resource pack \"\" Required: select a file valid=0\n";
  const struct {
    const char *what;
    // Some of the calls capture locals by reference, so the archives' paths and the pack path have
    // to outlive this table. The first step does nothing and returns 1, to show the rows right
    // after the start.
    std::function<int()> call;
    int result;
    // Compared after every step. A successful one must leave it empty, which shows that the
    // refusal before it was cleared.
    std::string error;
    // The full text expected from Rows() after the step. After a refused call it repeats the rows
    // from before, as with the option value 5.
    std::string rows;
  } kSteps[] = {
      {"nothing yet", [] { return 1; }, 1, "",
       "package pkg.base 1.0.0 Installed on=0 removable=1\n"
       "  version 1.0.0 selected=1 idle=1\n" +
           base_off},
      {"install", [&] { return provider_install(nullptr, first.c_str()); }, 1, "",
       "package pkg.base 1.0.0 Installed on=0 removable=1\n"
       "  version 1.0.0 selected=1 idle=1\n"
       "package pkg.hd 1.0.0 Installed on=0 removable=1\n"
       "  version 1.0.0 selected=1 idle=1\n" +
           base_off +
           "feature pkg.hd/tiles 1.0.0 Disabled on=0 \"Requires Base.\"\n"
           "  option scale = 1\n"
           "  resource pack \"\" Required: select a file valid=0\n"},
      {"the same archive again", [&] { return provider_install(nullptr, first.c_str()); }, 0,
       "pkg.hd 1.0.0 is already installed",
       "package pkg.base 1.0.0 Installed on=0 removable=1\n"
       "  version 1.0.0 selected=1 idle=1\n"
       "package pkg.hd 1.0.0 Installed on=0 removable=1\n"
       "  version 1.0.0 selected=1 idle=1\n" +
           base_off +
           "feature pkg.hd/tiles 1.0.0 Disabled on=0 \"Requires Base.\"\n"
           "  option scale = 1\n"
           "  resource pack \"\" Required: select a file valid=0\n"},
      {"a feature with a requirement", [] { return provider_feature_enable(nullptr, "pkg.hd", "tiles", 1); }, 1, "",
       "package pkg.base 1.0.0 Enabled on=1 removable=1\n"
       "  version 1.0.0 selected=1 idle=0\n"
       "package pkg.hd 1.0.0 Needs attention on=1 removable=1\n"
       "  version 1.0.0 selected=1 idle=0\n" +
           base_on + "feature pkg.hd/tiles 1.0.0 Needs attention on=1 \"Requires Base.\"\n" + tiles_missing},
      {"a newer version is selected at once and keeps the feature on",
       [&] { return provider_install(nullptr, second.c_str()); }, 1, "",
       "package pkg.base 1.0.0 Enabled on=1 removable=1\n"
       "  version 1.0.0 selected=1 idle=0\n"
       "package pkg.hd 1.1.0 Needs attention on=1 removable=1\n"
       "  version 1.0.0 selected=0 idle=1\n"
       "  version 1.1.0 selected=1 idle=0\n" +
           base_on + "feature pkg.hd/tiles 1.1.0 Needs attention on=1 \"Requires Base.\"\n" + tiles_missing},
      {"select the older version", [] { return provider_select(nullptr, "pkg.hd", "1.0.0"); }, 1, "",
       "package pkg.base 1.0.0 Enabled on=1 removable=1\n"
       "  version 1.0.0 selected=1 idle=0\n"
       "package pkg.hd 1.0.0 Needs attention on=1 removable=1\n"
       "  version 1.0.0 selected=1 idle=0\n"
       "  version 1.1.0 selected=0 idle=1\n" +
           base_on + "feature pkg.hd/tiles 1.0.0 Needs attention on=1 \"Requires Base.\"\n" + tiles_missing},
      {"an option value out of range",
       [] { return provider_feature_set_option(nullptr, "pkg.hd", "tiles", "scale", "5"); }, 0,
       "Scale is outside its allowed range",
       "package pkg.base 1.0.0 Enabled on=1 removable=1\n"
       "  version 1.0.0 selected=1 idle=0\n"
       "package pkg.hd 1.0.0 Needs attention on=1 removable=1\n"
       "  version 1.0.0 selected=1 idle=0\n"
       "  version 1.1.0 selected=0 idle=1\n" +
           base_on + "feature pkg.hd/tiles 1.0.0 Needs attention on=1 \"Requires Base.\"\n" + tiles_missing},
      {"an option", [] { return provider_feature_set_option(nullptr, "pkg.hd", "tiles", "scale", "3"); }, 1, "",
       "package pkg.base 1.0.0 Enabled on=1 removable=1\n"
       "  version 1.0.0 selected=1 idle=0\n"
       "package pkg.hd 1.0.0 Needs attention on=1 removable=1\n"
       "  version 1.0.0 selected=1 idle=0\n"
       "  version 1.1.0 selected=0 idle=1\n" +
           base_on +
           "feature pkg.hd/tiles 1.0.0 Needs attention on=1 \"Requires Base.\"\n"
           "  diagnostic resource:pack Required: select a file\n"
           "  option scale = 3\n"
           "  resource pack \"\" Required: select a file valid=0\n"},
      {"a shared-key resource path, seen by both packages",
       [&] { return provider_feature_resource_set_path(nullptr, "pkg.hd", "tiles", "pack", pack.string().c_str()); },
       1, "",
       "package pkg.base 1.0.0 Enabled on=1 removable=1\n"
       "  version 1.0.0 selected=1 idle=0\n"
       "package pkg.hd 1.0.0 Enabled on=1 removable=1\n"
       "  version 1.0.0 selected=1 idle=0\n"
       "  version 1.1.0 selected=0 idle=1\n"
       "feature pkg.base/core 1.0.0 Enabled on=1 \"\"\n"
       "  resource pack \"" +
           pack.string() +
           "\" Selected valid=1\n"
           "feature pkg.hd/tiles 1.0.0 Enabled on=1 \"Requires Base.\"\n"
           "  option scale = 3\n"
           "  resource pack \"" +
           pack.string() + "\" Selected valid=1\n"},
  };
  for (const auto &step : kSteps) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(step.call(), step.result);
    EXPECT_EQ(LastError(), step.error);
    EXPECT_EQ(Rows(), step.rows);
    // Checked inside the loop, so a save made too early is reported under the step that caused it.
    EXPECT_FALSE(fs::exists(state_file)) << "only the commit saves";
  }

  // No ROM path is given, so this commit doesn't compare a ROM with the target.
  ASSERT_EQ(provider_commit(nullptr, nullptr), 1) << LastError();
  EXPECT_EQ(LastError(), "");
  // Compares the whole file, so order and spacing count too. The chosen file is saved once under
  // its shared key and not under either feature, pkg.hd is saved at the older version that was
  // selected last, and "core" is saved as on because it was switched on as a requirement.
  EXPECT_EQ(testsupport::read_text(state_file.string()),
            "format_version = 1\n"
            "\n[[shared_resource]]\nid = \"hd.pack\"\npath = \"" +
                pack.string() +
                "\"\n"
                "\n[[package]]\nid = \"kestrune.diagnostics.coverage\"\nversion = \"1.0.0\"\n"
                "\n[[package]]\nid = \"pkg.base\"\nversion = \"1.0.0\"\n"
                "\n[[package]]\nid = \"pkg.hd\"\nversion = \"1.0.0\"\n"
                "\n[[feature]]\npackage_id = \"kestrune.diagnostics.coverage\"\nid = \"capture\"\nenabled = false\n"
                "\n[[feature]]\npackage_id = \"pkg.base\"\nid = \"core\"\nenabled = true\n"
                "\n[[feature]]\npackage_id = \"pkg.hd\"\nid = \"tiles\"\nenabled = true\n"
                "\n[feature.values]\nscale = \"3\"\n");
  // Nothing of the session's archives is left in the mods root.
  std::vector<std::string> left;
  for (const auto &entry : fs::directory_iterator(tree.root)) left.push_back(entry.path().filename().string());
  // A directory is listed in no particular order, so the names are sorted before they are
  // compared.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"packages", "state.toml"}));
}

// Every row rebuilds the same tree, tries one removal and then checks all the listed paths, so a
// removal that reaches too far is noticed wherever it lands. Expected to disappear are just the
// two version folders of pkg.hd, in the rows that name them.
TEST_F(ProviderChanges, RemovalTakesOnlyAnInstalledFolderBelowTheRoot) {
  // Outside the mods root: a canary that no removal may reach, and the
  // targets of a linked version folder and a linked package folder.
  const fs::path canary = base / "canary";
  // Kept as a named string because the table stores its c_str() pointer, which has to stay valid
  // until the loop is done.
  const std::string canary_text = canary.string();
  const fs::path outside_version = base / "outside-version";
  const fs::path outside_package = base / "outside-package";
  const fs::path packages = tree.root / "packages";
  const fs::path hd_old = packages / "pkg.hd" / "1.0.0", hd_new = packages / "pkg.hd" / "1.1.0";
  const fs::path loose = tree.mods / "loose";
  // This refusal concerns the selected version alone. With a feature on, 1.1.0 can't be removed
  // while it is selected, but 1.0.0 beside it can.
  const char *kFeaturesOn = "Disable this package's features before removing it.";
  const char *kCannot = "Cannot remove package version.";

  const struct {
    const char *what;
    // Runs after the start and after 1.1.0 was selected, so it can switch features or remove a
    // version first.
    std::function<void()> prepare;  // after the start
    // The id "../../.." with version "canary" would lead from mods/preloaded/packages up to the
    // temporary folder and on to its "canary" folder, so the files there tell whether the path was
    // followed.
    const char *id;
    // Joined to the package folder, "../.." would be the mods root, ".." the packages folder and
    // "." the package itself. An absolute path would replace everything before it, which is how
    // std::filesystem joins paths.
    const char *version;
    int result;
    std::string error;  // "earlier" is what the last error held before
    std::vector<fs::path> gone;  // removed; everything else stays
    // After the selected 1.1.0 is removed, the row falls back to 1.0.0. With both versions gone,
    // the package has no row at all.
    std::string hd_version;  // the package row's version afterwards; empty: no row
  } kCases[] = {
      {"the built-in package", [] {}, kBuiltin, "1.0.0", 0, "earlier", {}, "1.1.0"},
      {"a null id", [] {}, nullptr, "1.0.0", 0, "earlier", {}, "1.1.0"},
      {"a null version", [] {}, "pkg.hd", nullptr, 0, "earlier", {}, "1.1.0"},
      {"the selected version with a feature on",
       [] { ASSERT_EQ(provider_feature_enable(nullptr, "pkg.hd", "tiles", 1), 1); }, "pkg.hd", "1.1.0", 0,
       kFeaturesOn, {}, "1.1.0"},
      {"another version while the selected one has a feature on",
       [] { ASSERT_EQ(provider_feature_enable(nullptr, "pkg.hd", "tiles", 1), 1); }, "pkg.hd", "1.0.0", 1, "",
       {hd_old}, "1.1.0"},
      {"the selected version after switching it off",
       [] {
         // Switched on and then off again, so the removal is tried on a package that holds an
         // explicit "off", not on one that was never touched.
         ASSERT_EQ(provider_feature_enable(nullptr, "pkg.hd", "tiles", 1), 1);
         ASSERT_EQ(provider_enable(nullptr, "pkg.hd", 0), 1);
       },
       "pkg.hd", "1.1.0", 1, "", {hd_new}, "1.0.0"},
      {"the last version", [] { ASSERT_EQ(provider_remove(nullptr, "pkg.hd", "1.1.0"), 1); }, "pkg.hd", "1.0.0", 1,
       "", {hd_old, hd_new}, ""},
      {"a loose package", [] {}, "pkg.loose", "1.0.0", 0, kLoose, {}, "1.1.0"},
      {"a version that is not installed", [] {}, "pkg.hd", "9.9.9", 0, kLoose, {}, "1.1.0"},
      {"a version folder the scan did not take", [] {}, "pkg.hd", "2.0.0", 0, kLoose, {}, "1.1.0"},
      {"a version folder that is a file", [] {}, "pkg.hd", "file", 0, kLoose, {}, "1.1.0"},
      {"a linked version folder", [] {}, "pkg.lv", "1.0.0", 0, kCannot, {}, "1.1.0"},
      {"a version in a linked package folder", [] {}, "pkg.link", "1.0.0", 0, kCannot, {}, "1.1.0"},
      {"two levels up", [] {}, "pkg.hd", "../..", 0, kUnknown, {}, "1.1.0"},
      {"one level up", [] {}, "pkg.hd", "..", 0, kUnknown, {}, "1.1.0"},
      {"the package folder itself", [] {}, "pkg.hd", ".", 0, kUnknown, {}, "1.1.0"},
      {"an empty version", [] {}, "pkg.hd", "", 0, kUnknown, {}, "1.1.0"},
      {"two elements", [] {}, "pkg.hd", "1.0.0/x", 0, kUnknown, {}, "1.1.0"},
      {"a backslash", [] {}, "pkg.hd", "1.0.0\\x", 0, kUnknown, {}, "1.1.0"},
      // Both lead to the canary, so a removal that followed them shows.
      {"an absolute version", [] {}, "pkg.hd", canary_text.c_str(), 0, kUnknown, {}, "1.1.0"},
      {"an id that climbs", [] {}, "../../..", "canary", 0, kUnknown, {}, "1.1.0"},
      {"an id in capitals", [] {}, "PKG.HD", "1.0.0", 0, kUnknown, {}, "1.1.0"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    // A row may have removed folders, so the whole tree is deleted and built again. The paths
    // computed above are just names and stay usable.
    fs::remove_all(base);
    fs::create_directories(tree.root);
    fs::create_directories(canary);
    ASSERT_TRUE(testsupport::write_text((canary / "keep.txt").string(), "keep"));
    tree.install("pkg.base", "1.0.0", BaseManifest());
    tree.install("pkg.hd", "1.0.0", HdManifest("1.0.0"));
    tree.install("pkg.hd", "1.1.0", HdManifest("1.1.0"));
    // Goes in mods/loose, beside "preloaded", so it is found by the scan without being an
    // installed package.
    tree.put("loose", Head("pkg.loose", "1.0.0", "Loose") + "\n[[feature]]\nid = \"main\"\nname = \"Main\"\n");
    // A version folder without a manifest. The scan passes over it, and the removal must then
    // refuse it even though the folder exists.
    fs::create_directories(packages / "pkg.hd" / "2.0.0");
    ASSERT_TRUE(testsupport::write_text((packages / "pkg.hd" / "2.0.0" / "readme.txt").string(), "no manifest"));
    // A plain file where a version folder would be, with a name that passes as a version.
    ASSERT_TRUE(testsupport::write_text((packages / "pkg.hd" / "file").string(), "a file"));
    fs::create_directories(outside_version);
    ASSERT_TRUE(testsupport::write_text((outside_version / "manifest.toml").string(),
                                        Head("pkg.lv", "1.0.0", "Linked version") +
                                            "\n[[feature]]\nid = \"main\"\nname = \"Main\"\n"));
    fs::create_directories(packages / "pkg.lv");
    // The link leads out of the mods root to a folder with a valid manifest, so the package is
    // listed like any other, yet its removal must be refused.
    fs::create_directory_symlink(outside_version, packages / "pkg.lv" / "1.0.0");
    fs::create_directories(outside_package / "1.0.0");
    ASSERT_TRUE(testsupport::write_text((outside_package / "1.0.0" / "manifest.toml").string(),
                                        Head("pkg.link", "1.0.0", "Link") +
                                            "\n[[feature]]\nid = \"main\"\nname = \"Main\"\n"));
    // Here the package folder is the link and the version folder inside it is a real one. Looking
    // at the version folder alone wouldn't reveal that the path leaves the root.
    fs::create_directory_symlink(outside_package, packages / "pkg.link");
    Start();
    // Two and not four: the folder without a manifest and the plain file don't count as versions.
    ASSERT_EQ(provider_version_count(nullptr, "pkg.hd"), 2);
    ASSERT_EQ(provider_version_count(nullptr, "pkg.lv"), 1) << "the scan takes a linked version folder";
    ASSERT_EQ(provider_version_count(nullptr, "pkg.link"), 1) << "and a linked package folder";
    // Fixes the selected version, so the rows don't depend on which one the start would pick by
    // itself.
    ASSERT_EQ(provider_select(nullptr, "pkg.hd", "1.1.0"), 1);
    c.prepare();
    // Set after prepare(), because the calls made there change the last error themselves.
    state().last_error = "earlier";

    EXPECT_EQ(provider_remove(nullptr, c.id, c.version), c.result);
    EXPECT_EQ(LastError(), c.error);
    // The places a wrong removal could reach: the installed versions, the folder and file the scan
    // skipped, the loose package, the targets of both links, the canary and an unrelated package.
    const std::vector<fs::path> kept_unless_gone = {hd_old, hd_new, packages / "pkg.hd" / "2.0.0",
                                                    packages / "pkg.hd" / "file", loose / "manifest.toml",
                                                    outside_version / "manifest.toml",
                                                    outside_package / "1.0.0" / "manifest.toml",
                                                    canary / "keep.txt", packages / "pkg.base" / "1.0.0"};
    for (const fs::path &path : kept_unless_gone) {
      const bool gone = std::find(c.gone.begin(), c.gone.end(), path) != c.gone.end();
      // A path must be gone exactly when the row lists it, so a removal that reports success but
      // leaves the folder fails too.
      EXPECT_EQ(fs::exists(path), !gone) << path;
    }
    // fs::exists follows links and would say nothing about the links themselves, so they are
    // checked on their own.
    EXPECT_TRUE(fs::is_symlink(packages / "pkg.lv" / "1.0.0"));
    EXPECT_TRUE(fs::is_symlink(packages / "pkg.link"));
    // Stays empty when no row with this id is found, which is what the row that removes the last
    // version expects.
    std::string hd_row;
    for (int i = 0; i < provider_package_count(nullptr); i++) {
      ZazuroLauncherCModPackage p{};
      ASSERT_EQ(provider_package_get(nullptr, i, &p), 1);
      if (Text(p.id) == "pkg.hd") hd_row = Text(p.version);
    }
    EXPECT_EQ(hd_row, c.hd_version);
    // The listed paths are all versions of pkg.hd, so two minus their number is what remains: 2, 1
    // or 0.
    EXPECT_EQ(provider_version_count(nullptr, "pkg.hd"), int(2 - c.gone.size()));
    // Holds even when 1.1.0 itself was removed: the stored selection keeps naming it while the
    // package row already shows 1.0.0.
    EXPECT_EQ(state().selections["pkg.hd"].version, "1.1.0") << "the selection stays as it was";
    EXPECT_FALSE(fs::exists(state_file));
  }
}

// The rows run against one runtime without a restart, since a refused call is expected to change
// nothing. Selecting the installed version is the one success among them and clears the error.
TEST_F(ProviderChanges, RefusalsAndTheirTexts) {
  tree.install("pkg.base", "1.0.0", BaseManifest());
  // The version has letters in it, so that "1.0.0-BETA" can show that versions are compared with
  // regard to case.
  tree.install("pkg.hd", "1.0.0-beta", HdManifest("1.0.0-beta"));
  // Its content doesn't have the digest the catalog was started with, so a commit that names this
  // file must be refused before anything is saved.
  const fs::path rom = base / "wrong.sfc";
  ASSERT_TRUE(testsupport::write_text(rom.string(), "not the stock ROM"));
  const std::string broken = Archive("broken", "format_version = 1\n");
  Start();
  const struct {
    const char *what;
    std::function<int()> call;
    int result;
    // A null argument, or a package, feature or resource that isn't there, mostly leaves the last
    // error alone, while a refused name, archive or ROM sets a text. The package-level option call
    // gives its text whatever the arguments are.
    std::string error;  // "earlier": the last error was left alone
  } kCases[] = {
      {"select a version differing in case", [] { return provider_select(nullptr, "pkg.hd", "1.0.0-BETA"); }, 0,
       kUnknown},
      {"select an id differing in case", [] { return provider_select(nullptr, "PKG.HD", "1.0.0-beta"); }, 0,
       kUnknown},
      {"select the installed version", [] { return provider_select(nullptr, "pkg.hd", "1.0.0-beta"); }, 1, ""},
      {"select with a null version", [] { return provider_select(nullptr, "pkg.hd", nullptr); }, 0, "earlier"},
      {"a package-level option", [] { return provider_set_option(nullptr, "pkg.hd", "scale", "3"); }, 0,
       "Package-level options are not used; edit the feature."},
      {"a package-level option with nothing", [] { return provider_set_option(nullptr, nullptr, nullptr, nullptr); },
       0, "Package-level options are not used; edit the feature."},
      {"install a null path", [] { return provider_install(nullptr, nullptr); }, 0, "earlier"},
      {"install an archive without an id", [&] { return provider_install(nullptr, broken.c_str()); }, 0,
       "manifest is missing required package fields"},
      {"enable a package that is not installed", [] { return provider_enable(nullptr, "pkg.none", 1); }, 0,
       "earlier"},
      {"enable a null id", [] { return provider_enable(nullptr, nullptr, 1); }, 0, "earlier"},
      {"a resource of an unknown feature",
       [] { return provider_feature_resource_set_path(nullptr, "pkg.hd", "core", "pack", "/x"); }, 0, "earlier"},
      {"an unknown resource",
       [] { return provider_feature_resource_set_path(nullptr, "pkg.hd", "tiles", "other", "/x"); }, 0, "earlier"},
      {"a resource with a null path",
       [] { return provider_feature_resource_set_path(nullptr, "pkg.hd", "tiles", "pack", nullptr); }, 0,
       "earlier"},
      {"commit with a wrong ROM", [&] { return provider_commit(nullptr, rom.string().c_str()); }, 0,
       "The selected ROM does not match this mod catalog target."},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    state().last_error = "earlier";
    EXPECT_EQ(c.call(), c.result);
    EXPECT_EQ(LastError(), c.error);
    EXPECT_FALSE(fs::exists(state_file));
  }
  // The same runtime can be committed once no ROM is named, so the refusal in the last row was due
  // to the ROM and not to the selection.
  EXPECT_EQ(provider_commit(nullptr, nullptr), 1) << "a null ROM path skips the ROM check";
  EXPECT_EQ(LastError(), "");
  // Also shows that the absence checks in the loop looked at the right path, since the file does
  // appear there after a successful commit.
  EXPECT_TRUE(fs::exists(state_file));
}

// Switching a whole package follows the same rules as switching one feature: on brings in what it
// requires, off takes along what depends on it, across packages in both directions.
TEST_F(ProviderChanges, APackageSwitchFollowsRequirementsBothWays) {
  tree.install("pkg.base", "1.0.0", BaseManifest());
  tree.install("pkg.hd", "1.0.0", HdManifest("1.0.0"));
  tree.install("pkg.def", "1.0.0",
               Head("pkg.def", "1.0.0", "Default") +
                   "\n[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n");
  Start();
  // A package that isn't there counts as off. The feature lookup is dereferenced without a check,
  // so the feature must exist in the package.
  auto on = [](const char *package, const char *feature) {
    const Package *p = selected_package(state(), package);
    return p && feature_state(state(), *p, *find_feature(p->features, feature));
  };
  ASSERT_EQ(provider_enable(nullptr, "pkg.hd", 1), 1);
  EXPECT_TRUE(on("pkg.hd", "tiles"));
  EXPECT_TRUE(on("pkg.base", "core")) << "switched on as the requirement";
  // Switching the base off takes its dependent with it.
  ASSERT_EQ(provider_enable(nullptr, "pkg.base", 0), 1);
  EXPECT_FALSE(on("pkg.base", "core"));
  EXPECT_FALSE(on("pkg.hd", "tiles"));
  // Refers to the stored entry, to check the mark of an explicit choice that feature_state doesn't
  // show.
  const FeatureSelection &stored = state().selections["pkg.base"].features["core"];
  EXPECT_TRUE(stored.enabled_set);
  EXPECT_EQ(state().selections["pkg.base"].version, "1.0.0");
  // Off is stored as a choice, so a feature on by default stays off.
  ASSERT_TRUE(on("pkg.def", "main"));
  ASSERT_EQ(provider_enable(nullptr, "pkg.def", 0), 1);
  // Had switching off merely erased the entry, the default would have turned this feature on
  // again.
  EXPECT_FALSE(on("pkg.def", "main"));
  EXPECT_FALSE(fs::exists(state_file));
}

// The counterpart of the session test, where the resource has a shared key and its path goes to
// the shared resources. Here the path must stay with the one feature.
TEST_F(ProviderChanges, AResourceWithoutASharedKeyIsStoredUnderItsFeature) {
  tree.install("pkg.solo", "1.0.0",
               Head("pkg.solo", "1.0.0", "Solo") + "\n[[feature]]\nid = \"main\"\nname = \"Main\"\n" +
                   "\n[[resource]]\nfeature = \"main\"\nid = \"rom\"\nlabel = \"ROM\"\nrequired = false\n");
  Start();
  // The call returns 1 for a file this test never creates, so storing a path doesn't require that
  // the file exists.
  ASSERT_EQ(provider_feature_resource_set_path(nullptr, "pkg.solo", "main", "rom", "/some/file"), 1);
  EXPECT_EQ(state().selections["pkg.solo"].version, "1.0.0");
  EXPECT_EQ(state().selections["pkg.solo"].features["main"].resources["rom"], "/some/file");
  // Nothing may be stored here without a key, or the path could be offered to other packages.
  EXPECT_TRUE(state().shared_resources.empty());
  // An empty path clears the choice.
  ASSERT_EQ(provider_feature_resource_set_path(nullptr, "pkg.solo", "main", "rom", ""), 1);
  ZazuroLauncherCModResource row{};
  // Index 0 is the package's one resource. Read through the provider, the cleared path is empty
  // and the status is "Not selected", because the resource isn't required.
  ASSERT_EQ(provider_feature_resource_get(nullptr, "pkg.solo", "main", 0, &row), 1);
  EXPECT_EQ(Text(row.path), "");
  EXPECT_EQ(Text(row.status), "Not selected");
}

}  // namespace
