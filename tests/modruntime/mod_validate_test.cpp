// The selection checked before play: targets, requirements, required files
// and trusted plug-ins, each problem under the feature it belongs to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mod_tree_fixture.h"
#include "modruntime/core/mod_runtime.h"
#include "modruntime/core/mod_validate.h"
#include "modruntime/mod_plugins_c.h"
#include "modruntime/mod_runtime_c.h"

namespace {

using Kestrune::Feature;
using Kestrune::Package;
using Kestrune::Resource;
using Kestrune::Runtime;

// runtime_of() uses kRom as the running ROM and package() as the target, so they match by default.
// kOtherRom gives a target with the right game but the wrong digest.
const std::string kRom(64, 'c');
const std::string kOtherRom(64, 'd');

// Two functions rather than one, so that the test can tell whether a claim carries the activation
// registered under its own id.
void activate_one() {}
void activate_two() {}

// Ids of their own: the registry is process-wide and never emptied.
const bool kRegistered = snes_mod_register_activation_plugin("validate.one", activate_one) == 1 &&
                         snes_mod_register_activation_plugin("validate.two", activate_two) == 1;

// The name differs from the id on purpose: a message reading "Name of beta" proves that the name
// was used and not the id.
Feature feature(const std::string &id, bool on, std::vector<std::string> requires_ = {},
                std::vector<std::string> plugins = {}) {
  Feature f;
  f.id = id;
  f.name = "Name of " + id;
  f.default_enabled = on;
  f.requires_ = std::move(requires_);
  f.plugins = std::move(plugins);
  return f;
}

// An empty name becomes "Pkg " plus the id. A package that really has no name must have it cleared
// afterwards, as the label test does.
Package package(const std::string &id, std::vector<Feature> features, std::string name = "") {
  Package p;
  p.id = id;
  p.version = "1.0.0";
  p.name = name.empty() ? "Pkg " + id : name;
  p.targets.push_back({"game", kRom});
  p.features = std::move(features);
  return p;
}

// The id of the feature is kept in the resource itself; the package holds its resources in one
// list beside the features. No path is set here, since a chosen path belongs to the selection.
Resource resource(const std::string &feature, const std::string &id, bool required) {
  Resource r;
  r.feature = feature;
  r.id = id;
  r.format = "file";
  r.required = required;
  return r;
}

// Returns a runtime of its own, so most tests here leave the shared state alone. No selection is
// filled in, and validate() starts from the defaults of the features.
Runtime runtime_of(const std::vector<Package> &packages) {
  Runtime r;
  r.game_id = "game";
  r.rom_sha256 = kRom;
  for (const Package &p : packages) r.packages[p.id][p.version] = p;
  return r;
}

// One line per diagnostic: owner, related feature, code and message.
std::vector<std::string> lines(const Kestrune::Validation &v) {
  // A diagnostic with no related feature shows as a bare "/" after the arrow, as in "pkg.none/one
  // -> / | target:game | ...". Comparing these lines as a list checks the order of the diagnostics
  // too.
  std::vector<std::string> out;
  for (const auto &d : v.diagnostics)
    out.push_back(d.package_id + "/" + d.feature_id + " -> " + d.related_package_id + "/" + d.related_feature_id +
                  " | " + d.code + " | " + d.message);
  return out;
}

// Gives lines such as "validate.one=pkg.a/f", in the order in which the validation lists its
// plug-ins.
std::vector<std::string> claims(const Kestrune::Validation &v) {
  std::vector<std::string> out;
  for (const auto &p : v.plugins) out.push_back(p.plugin_id + "=" + p.package_id + "/" + p.feature_id);
  return out;
}

// Each row compares all diagnostics and all claims, so an extra one fails as surely as a missing
// one. In a plug-in conflict the later claimant's line comes first: pkg.a is visited before pkg.b,
// so pkg.b/g is reported against pkg.a/f, then pkg.a/f against pkg.b/g, and the claim stays with
// pkg.a/f.
TEST(ModValidate, TheEdgeCasesOfASelection) {
  ASSERT_TRUE(kRegistered);
  // One feature has a requirement and the other a plug-in that can't be found. Without a target
  // neither may be reported, so the row expects just the target line for each.
  Package no_target = package("pkg.none", {feature("one", true, {"nope/x"}), feature("two", true, {}, {"absent"})});
  no_target.targets.clear();
  Package other_rom = package("pkg.rom", {feature("f", true)});
  // Each target is half right: the first has the game with another digest, the second has the
  // digest under another game. One target must match in both for the package to be supported.
  other_rom.targets = {{"game", kOtherRom}, {"other-game", kRom}};
  Package with_files = package("pkg.files", {feature("f", true), feature("off", false)});
  // Of these three, just "required-missing" may be reported: the first is optional and the third
  // belongs to a feature that is off.
  with_files.resources = {resource("f", "optional-missing", false), resource("f", "required-missing", true),
                          resource("off", "required-but-off", true)};
  with_files.resources[0].format = "folder";  // a folder that is not there either

  const struct {
    const char *what;
    std::vector<Package> packages;
    // Expected output of lines(), in order. An empty list also means that the validation must be
    // ok.
    std::vector<std::string> diagnostics;
    // Expected output of claims(). A plug-in in conflict still appears once, under the claimant
    // that keeps it.
    std::vector<std::string> plugins;
    // Chosen paths: package, feature, resource, path.
    std::vector<std::vector<std::string>> paths = {};
  } kCases[] = {
      {"nothing enabled", {package("pkg.a", {feature("f", false, {"nope/x"}, {"absent"})})}, {}, {}},
      {"no target: once per enabled feature, nothing else checked",
       {no_target},
       {"pkg.none/one -> / | target:game | This feature does not support the selected stock ROM.",
        "pkg.none/two -> / | target:game | This feature does not support the selected stock ROM."},
       {}},
      {"the right game with another digest, another game with the digest",
       {other_rom},
       {"pkg.rom/f -> / | target:game | This feature does not support the selected stock ROM."},
       {}},
      {"requires an off feature of a package with several features",
       {package("pkg.a", {feature("f", true, {"pkg.b/beta"})}),
        package("pkg.b", {feature("alpha", true), feature("beta", false)})},
       {"pkg.a/f -> pkg.b/beta | requires:pkg.b/beta | Requires Pkg pkg.b (Name of beta), which is turned off."},
       {}},
      {"requires an off feature of a one-feature package",
       {package("pkg.a", {feature("f", true, {"pkg.b/only"})}), package("pkg.b", {feature("only", false)})},
       {"pkg.a/f -> pkg.b/only | requires:pkg.b/only | Requires Pkg pkg.b, which is turned off."},
       {}},
      {"requires a package that is not installed, or a feature its version lacks",
       {package("pkg.a", {feature("f", true, {"pkg.gone/x", "pkg.b/missing", "pkg.b/here"})}),
        package("pkg.b", {feature("here", true)})},
       {"pkg.a/f -> / | requires:pkg.gone/x | Requires pkg.gone/x, which is not installed.",
        "pkg.a/f -> / | requires:pkg.b/missing | Requires pkg.b/missing, which is not installed."},
       {}},
      {"two packages claim one plug-in: a line under each, the smaller id keeps it",
       {package("pkg.b", {feature("g", true, {}, {"validate.one"})}),
        package("pkg.a", {feature("f", true, {}, {"validate.one"})})},
       {"pkg.b/g -> pkg.a/f | plugin:validate.one | Two enabled features claim the same trusted plugin.",
        "pkg.a/f -> pkg.b/g | plugin:validate.one | Two enabled features claim the same trusted plugin."},
       {"validate.one=pkg.a/f"}},
      {"within one package the earlier feature keeps it; an off claimant does not count",
       {package("pkg.a", {feature("f", true, {}, {"validate.one"}), feature("g", true, {}, {"validate.one"}),
                          feature("h", false, {}, {"validate.one"})})},
       {"pkg.a/g -> pkg.a/f | plugin:validate.one | Two enabled features claim the same trusted plugin.",
        "pkg.a/f -> pkg.a/g | plugin:validate.one | Two enabled features claim the same trusted plugin."},
       {"validate.one=pkg.a/f"}},
      {"one feature naming a plug-in twice conflicts with itself",
       {package("pkg.a", {feature("f", true, {}, {"validate.one", "validate.one"})})},
       {"pkg.a/f -> pkg.a/f | plugin:validate.one | Two enabled features claim the same trusted plugin.",
        "pkg.a/f -> pkg.a/f | plugin:validate.one | Two enabled features claim the same trusted plugin."},
       {"validate.one=pkg.a/f"}},
      {"a plug-in the executable lacks; a disabled feature naming one is silent",
       {package("pkg.a", {feature("f", true, {}, {"validate.absent"}), feature("g", false, {}, {"validate.lost"})})},
       {"pkg.a/f -> / | plugin:validate.absent | The executable does not provide this trusted plugin."},
       {}},
      {"plug-ins come out in id order whatever the package order",
       {package("pkg.a", {feature("f", true, {}, {"validate.two"})}),
        package("pkg.b", {feature("g", true, {}, {"validate.one"})})},
       {},
       {"validate.one=pkg.b/g", "validate.two=pkg.a/f"}},
      {"only a required file of an enabled feature is checked",
       {with_files},
       {"pkg.files/f -> / | resource:required-missing | Required: select a file"},
       {},
       {{"pkg.files", "f", "optional-missing", "/nonexistent/folder"}}},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    Runtime r = runtime_of(c.packages);
    // The four parts of a path are package, feature, resource and chosen path. Writing them
    // creates the selection entries but sets no explicit on or off, so the feature defaults still
    // apply.
    for (const auto &path : c.paths) r.selections[path[0]].features[path[1]].resources[path[2]] = path[3];
    // validate() writes versions and defaults into the runtime's selection, which is why the
    // runtime isn't const and why a second run below starts from different data than this one.
    const Kestrune::Validation first = Kestrune::validate(r);
    EXPECT_EQ(lines(first), c.diagnostics);
    EXPECT_EQ(claims(first), c.plugins);
    // Any diagnostic at all makes the selection not ok; there is no milder kind in these rows.
    EXPECT_EQ(first.ok, c.diagnostics.empty());
    // Compares function addresses. A claim must carry the activation registered under its plug-in
    // id, not merely the right text.
    for (const auto &p : first.plugins)
      EXPECT_EQ(p.activate, p.plugin_id == "validate.one" ? &activate_one : &activate_two);
    // Validating again without a change gives the same answer.
    const Kestrune::Validation second = Kestrune::validate(r);
    EXPECT_EQ(lines(second), lines(first));
    EXPECT_EQ(claims(second), claims(first));
    EXPECT_EQ(second.ok, first.ok);
  }
}

// After a validation each package has its version and each feature an entry in the selection, but
// a value taken from the default isn't marked as chosen. The mark is what tells a user's decision
// from a default.
TEST(ModValidate, ValidatingFillsTheSelectionWithVersionsAndDefaults) {
  Package b = package("pkg.b", {feature("on", true), feature("off", false)});
  // Overrides the helper's fixed "1.0.0", so the check below can tell that the version comes from
  // the package itself.
  b.version = "2.0.0";
  Runtime r = runtime_of({package("pkg.a", {feature("f", true)}), b});
  // The feature is on by default, so reading it as off afterwards shows that the stored choice was
  // kept.
  r.selections["pkg.a"].features["f"] = {false, true};  // an explicit choice wins over the default
  EXPECT_TRUE(Kestrune::validate(r).ok);
  EXPECT_EQ(r.selections["pkg.a"].version, "1.0.0");
  EXPECT_FALSE(r.selections["pkg.a"].features["f"].enabled);
  EXPECT_TRUE(r.selections["pkg.a"].features["f"].enabled_set);
  EXPECT_EQ(r.selections["pkg.b"].version, "2.0.0");
  EXPECT_TRUE(r.selections["pkg.b"].features["on"].enabled);
  EXPECT_FALSE(r.selections["pkg.b"].features["on"].enabled_set);
  // Counted before the next line uses brackets, which would create the entry and make this check
  // meaningless.
  EXPECT_EQ(r.selections["pkg.b"].features.count("off"), 1u);
  EXPECT_FALSE(r.selections["pkg.b"].features["off"].enabled_set);
}

// A requirement's text is split into package and feature, and both must exist. The label names the
// package, adds the feature in brackets when the package has several, uses the feature's name when
// the package has none, and falls back to the text itself when nothing is found.
TEST(ModValidate, RequirementsResolveAndAreLabelledForMessages) {
  Runtime r = runtime_of({package("pkg.multi", {feature("a", false), feature("b", false)}),
                          package("pkg.single", {feature("only", false)}),
                          package("pkg.unnamed", {feature("x", false), feature("y", false)}),
                          package("solo", {feature("solo", false)})});
  // Done on the stored copy, because package() would have replaced an empty name with "Pkg
  // pkg.unnamed".
  r.packages["pkg.unnamed"]["1.0.0"].name.clear();
  const struct {
    // Without a slash the text serves as both ids. "solo" finds feature solo of package solo,
    // while "pkg.single" finds nothing, because that package's feature is called "only".
    const char *text;
    const char *package;  // null: nothing found
    const char *feature;
    const char *label;
  } kCases[] = {
      {"pkg.multi/b", "pkg.multi", "b", "Pkg pkg.multi (Name of b)"},
      {"pkg.single/only", "pkg.single", "only", "Pkg pkg.single"},
      {"pkg.unnamed/y", "pkg.unnamed", "y", "Name of y"},
      {"solo", "solo", "solo", "Pkg solo"},  // no "/": the text is both ids
      {"pkg.multi/a/b", nullptr, nullptr, "pkg.multi/a/b"},
      {"pkg.multi/", nullptr, nullptr, "pkg.multi/"},
      {"pkg.gone/a", nullptr, nullptr, "pkg.gone/a"},
      {"pkg.single", nullptr, nullptr, "pkg.single"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.text);
    const auto [p, f] = Kestrune::find_requirement(r, c.text);
    // The lookup gives both pointers or neither. A known package with an unknown feature must not
    // come back half filled.
    EXPECT_EQ(p == nullptr, f == nullptr);
    EXPECT_EQ(p ? p->id : "", c.package ? c.package : "");
    EXPECT_EQ(f ? f->id : "", c.feature ? c.feature : "");
    EXPECT_EQ(Kestrune::requirement_label(r, c.text), c.label);
  }
}

// Uses the shared runtime, because refresh_validation() takes no argument and stores its result
// there.
TEST(ModValidate, RefreshKeepsTheLatestResultInTheRuntime) {
  Kestrune::state() = runtime_of({package("pkg.a", {feature("f", true, {"pkg.gone/x"})})});
  Kestrune::refresh_validation();
  EXPECT_FALSE(Kestrune::state().validation.ok);
  EXPECT_EQ(Kestrune::state().validation.diagnostics.size(), 1u);
  // Switching off the feature with the missing requirement is enough to clear the problem, since
  // requirements are checked for enabled features alone.
  Kestrune::state().selections["pkg.a"].features["f"] = {false, true};
  Kestrune::refresh_validation();
  EXPECT_TRUE(Kestrune::state().validation.ok);
  EXPECT_TRUE(Kestrune::state().validation.diagnostics.empty());
  // Leaves an empty runtime behind, so the package made here doesn't reach tests that run later.
  Kestrune::state() = Runtime{};
}

// Runs the real sequence on disk: initialize, a refused commit, a good commit, and one whose save
// fails. The committed plan may change in the good one alone.
TEST(ModValidate, AStartValidatesAndACommitFreezesOnlyAPlayableSelection) {
  ASSERT_TRUE(kRegistered);
  const modtest::Tree tree;
  // The manifest text ends inside its [[feature]] table, so the line added directly after it
  // belongs to feature "main". The [[plugin]] header then opens a table of its own and needs to
  // name the feature.
  tree.install("pkg.a", "1.0.0",
               modtest::manifest("pkg.a", "1.0.0") +
                   "default_enabled = true\n\n[[plugin]]\nid = \"validate.one\"\nfeature = \"main\"\n");
  // These two keys also land in feature "main". Being on by default with a requirement that isn't
  // installed makes the first commit fail.
  tree.install("pkg.b", "1.0.0",
               modtest::manifest("pkg.b", "1.0.0") + "default_enabled = true\nrequires = \"pkg.gone/x\"\n");
  // Clears what earlier tests left in the process-wide runtime before the start.
  snes_mod_runtime_reset_c();
  ASSERT_EQ(snes_mod_runtime_initialize_c(tree.root.c_str(), modtest::kGame, modtest::kSha.c_str()), 1)
      << snes_mod_runtime_last_error_c();
  Runtime &r = Kestrune::state();
  // No validate call was made in between, so this result must come from the initialization itself.
  EXPECT_EQ(lines(r.validation),
            std::vector<std::string>{
                "pkg.b/main -> / | requires:pkg.gone/x | Requires pkg.gone/x, which is not installed."});

  // Refused before anything is written or frozen.
  EXPECT_EQ(snes_mod_runtime_commit_c(""), 0);
  // The refusal comes before the save, so the checks that follow expect neither a file nor a
  // committed plug-in.
  EXPECT_STREQ(snes_mod_runtime_last_error_c(), "Resolve the highlighted mod conflicts before Play.");
  EXPECT_FALSE(std::filesystem::exists(tree.root / "state.toml"));
  EXPECT_TRUE(r.committed.plugins.empty());

  // Changes the selection directly, without refreshing the stored validation. The commit below
  // succeeds only if it validates again instead of trusting the old result.
  r.selections["pkg.b"].features["main"] = {false, true};
  EXPECT_EQ(snes_mod_runtime_commit_c(""), 1);
  EXPECT_STREQ(snes_mod_runtime_last_error_c(), "");
  EXPECT_TRUE(r.committed.ok);
  EXPECT_EQ(claims(r.committed), std::vector<std::string>{"validate.one=pkg.a/main"});
  // Loaded into a separate runtime to show that the explicit "off" went into the file and wasn't
  // just in memory.
  Runtime saved;
  saved.root = tree.root;
  ASSERT_TRUE(Kestrune::load_state(saved, nullptr));
  EXPECT_TRUE(saved.selections["pkg.b"].features["main"].enabled_set);
  EXPECT_FALSE(saved.selections["pkg.b"].features["main"].enabled);

  // A save that fails refuses the commit with the writer's text and keeps
  // the plan frozen before.
  r.selections["pkg.a"].features["main"] = {false, true};
  // A directory where the temporary file should go makes the save fail, while the selection itself
  // is still valid.
  std::filesystem::create_directories(tree.root / "state.toml.tmp");
  std::string error;
  EXPECT_FALSE(Kestrune::mod_runtime_commit("", &error));
  EXPECT_EQ(error, "cannot write mod state");
  EXPECT_EQ(r.last_error, error);
  // pkg.a is off by now, so a plan replaced before the save succeeded would have no plug-in here.
  // Finding the claim still there shows that the earlier plan was kept.
  EXPECT_EQ(claims(r.committed), std::vector<std::string>{"validate.one=pkg.a/main"});
  EXPECT_TRUE(r.validation.plugins.empty()) << "the validation itself was redone";
  snes_mod_runtime_reset_c();
}

}  // namespace
