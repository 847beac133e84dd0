// Switching features on and off with their requirements and plug-in
// exclusivity, the launcher's two lists, and changes made in game.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "modruntime/core/mod_runtime.h"
#include "modruntime/core/mod_validate.h"
#include "modruntime/mod_persist_c.h"
#include "modruntime/mod_queries_c.h"
#include "modruntime/mod_plugins_c.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using Kestrune::Feature;
using Kestrune::Package;
using Kestrune::Runtime;

// The target digest that package() writes and the ROM digest that start() sets are this same
// string, so the packages built here match the running game and no target problem mixes into the
// results under test.
const std::string kRom(64, 'c');

// An empty body is enough, because the cases look at which feature holds the plug-in, not at what
// activation does. Registering it under "switch.shared" matters for
// ARivalSwitchedOffIsAnExplicitChoice, where the validation must come out ok with one plug-in
// claim.
void activate_shared() {}
const bool kRegistered = snes_mod_register_activation_plugin("switch.shared", activate_shared) == 1;

// A feature off by default.
Feature feature(const std::string &id, std::vector<std::string> requires_ = {}, std::vector<std::string> plugins = {}) {
  // Name and id are the same text here. Requirements are given as "package/feature", for example
  // "p/b", and plug-ins as bare ids.
  Feature f;
  f.id = id;
  f.name = id;
  f.requires_ = std::move(requires_);
  f.plugins = std::move(plugins);
  return f;
}

// The version is fixed at "1.0.0", which is why the tests below can look a package up as
// packages[id]["1.0.0"] and expect that text in the selection.
Package package(const std::string &id, std::vector<Feature> features) {
  Package p;
  p.id = id;
  p.version = "1.0.0";
  p.name = id;
  p.targets.push_back({"game", kRom});
  p.features = std::move(features);
  return p;
}

// A started runtime on `root` holding `packages` (no scan).
void start(const std::vector<Package> &packages, const fs::path &root = {}) {
  Runtime &r = Kestrune::state();
  // Assigning a fresh Runtime drops the selections, the last error and the validation left by an
  // earlier test or table row. References taken into the old packages or selections must not be
  // used after this.
  r = Runtime{};
  r.root = root;
  r.game_id = "game";
  r.rom_sha256 = kRom;
  // Packages are keyed by id, then version. Listings therefore come out in id order, not in the
  // order the packages were passed in.
  for (const Package &p : packages) r.packages[p.id][p.version] = p;
  // Set by hand because no real initialization runs here. Without it the in-game change refuses to
  // work, as AnInGameChangeNeedsAStartedRuntimeAndBothIds shows.
  r.initialized = true;
}

// Writes the choice straight into the selection, so neither requirements nor plug-in exclusivity
// are applied and a test can set up any starting state. The pair is the on/off value followed by
// the mark that it was chosen explicitly.
void set(const std::string &package_id, const std::string &feature_id, bool on) {
  Kestrune::state().selections[package_id].features[feature_id] = {on, true};
}

// Both lookups are dereferenced without a check, so the package and the feature must exist in the
// runtime.
bool on(const std::string &package_id, const std::string &feature_id) {
  Runtime &r = Kestrune::state();
  const Package *p = Kestrune::selected_package(r, package_id);
  return Kestrune::feature_state(r, *p, *Kestrune::find_feature(p->features, feature_id));
}

// The on features, as "package/feature", in iteration order.
std::string on_list() {
  // Goes through feature_state rather than the stored selection, so a feature without an entry is
  // judged as the runtime judges it. A space goes in before each entry but the first: two features
  // give "p/a p/b", none gives "".
  std::string out;
  for (const auto &ref : Kestrune::selected_features(Kestrune::state()))
    if (Kestrune::feature_state(Kestrune::state(), *ref.package, *ref.feature))
      out += (out.empty() ? "" : " ") + ref.package->id + "/" + ref.feature->id;
  return out;
}

// Twenty features of one package, each requiring the next.
Package chain_of_20() {
  // Ids run from c100 to c119. For i = 0 the requirement is "chain/c101"; for i = 19 the list is
  // empty and the chain ends.
  std::vector<Feature> features;
  for (int i = 0; i < 20; ++i)
    features.push_back(feature("c" + std::to_string(100 + i),
                               i + 1 < 20 ? std::vector<std::string>{"chain/c" + std::to_string(101 + i)}
                                          : std::vector<std::string>{}));
  return package("chain", features);
}

// Each row switches one feature through the provider call and compares the complete list of on
// features, so something switched on or off by mistake shows as well. In the off case, b goes off
// first; c stands before a in the package, so c still sees a on in the first pass and is dropped
// in the next one. The result is "p/keep".
TEST(ModSwitch, SwitchingAFeatureFollowsRequirementsExclusivityAndTheDropPass) {
  // Had the registration failed, the plug-in rows would be testing an unknown id, so the test
  // stops here.
  ASSERT_TRUE(kRegistered);
  const struct {
    const char *what;
    std::vector<Package> packages;
    // Pairs of package and feature id, written with set() before the call. Their order has no
    // effect, since each pair fills its own entry.
    std::vector<std::pair<std::string, std::string>> initially_on;
    std::string package_id, feature_id;
    int enable;
    std::string after;  // the on features afterwards
  } kCases[] = {
      {"a requirement cycle ends with both on",
       {package("p", {feature("a", {"p/b"}), feature("b", {"p/a"})})},
       {},
       "p",
       "a",
       1,
       "p/a p/b"},
      {"requirements are followed across packages",
       {package("p", {feature("a", {"q/x"})}), package("q", {feature("x", {"q/y"}), feature("y"), feature("z")})},
       {},
       "p",
       "a",
       1,
       "p/a q/x q/y"},
      {"a chain of 20 goes past the depth limit and ends all off",
       {chain_of_20()},
       {},
       "chain",
       "c100",
       1,
       ""},
      {"two features of two packages naming one plug-in exclude each other",
       {package("p", {feature("x", {}, {"switch.shared"})}), package("q", {feature("y", {}, {"other", "switch.shared"})}),
        package("r", {feature("free", {}, {"unrelated"})})},
       {{"q", "y"}, {"r", "free"}},
       "p",
       "x",
       1,
       "p/x r/free"},
      {"the required feature's exclusivity runs last and the drop pass keeps the requirer off",
       {package("p", {feature("a", {"q/b"}, {"switch.shared"})}), package("q", {feature("b", {}, {"switch.shared"})})},
       {},
       "p",
       "a",
       1,
       "q/b"},
      {"switching off drops dependents, a later one in a later pass",
       {package("p", {feature("c", {"p/a"}), feature("a", {"p/b"}), feature("b"), feature("keep")})},
       {{"p", "c"}, {"p", "a"}, {"p", "b"}, {"p", "keep"}},
       "p",
       "b",
       0,
       "p/keep"},
      {"a requirement that is not installed neither blocks nor drops",
       {package("p", {feature("a", {"gone/x"})})},
       {},
       "p",
       "a",
       1,
       "p/a"},
      {"switching on an on feature changes nothing",
       {package("p", {feature("a", {"p/b"}), feature("b")})},
       {{"p", "a"}, {"p", "b"}},
       "p",
       "a",
       1,
       "p/a p/b"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    // Restarting for each row keeps the switches of one row out of the next.
    start(c.packages);
    for (const auto &[p, f] : c.initially_on) set(p, f, true);
    // A successful switch must clear the last error, and this leftover text makes a missing clear
    // visible below.
    Kestrune::state().last_error = "stale";
    ASSERT_EQ(Kestrune::provider_feature_enable(nullptr, c.package_id.c_str(), c.feature_id.c_str(), c.enable), 1);
    EXPECT_EQ(on_list(), c.after);
    EXPECT_EQ(Kestrune::state().last_error, "");
    // The validation was refreshed: what it says matches the new selection.
    const Kestrune::Validation fresh = Kestrune::validate(Kestrune::state());
    // The stored validation is compared with one computed just now. If the switch left the old one
    // in place, rows whose selection has problems could differ in result or in number of
    // diagnostics.
    EXPECT_EQ(Kestrune::state().validation.ok, fresh.ok);
    EXPECT_EQ(Kestrune::state().validation.diagnostics.size(), fresh.diagnostics.size());
  }
}

// Calls the two steps separately, which the provider call runs together, to see the state between
// them: the chosen feature plus seventeen levels below it makes eighteen features on.
TEST(ModSwitch, RequirementsAreFollowedSeventeenLevelsBelowTheChosenFeature) {
  start({chain_of_20()});
  Runtime &r = Kestrune::state();
  // Refers to the copy stored in the runtime, not to the temporary given to start(), which is gone
  // by now.
  const Package &chain = r.packages["chain"]["1.0.0"];
  // The last argument is the depth of the chosen feature. Counting from 0, depth 17 is still
  // switched on and depth 18 is not.
  Kestrune::enable_with_requirements(r, chain, chain.features[0], 0);
  std::string expected;
  // Builds c100 to c117. The last of them requires c118, which stayed off, so the drop pass below
  // takes c117 first, then c116, and so on back to c100.
  for (int i = 0; i < 18; ++i) expected += (i ? " chain/c" : "chain/c") + std::to_string(100 + i);
  EXPECT_EQ(on_list(), expected);
  // The last one on lost its requirement; the drop pass unwinds the rest.
  Kestrune::drop_orphaned_dependents(r);
  EXPECT_EQ(on_list(), "");
  // Only the switched ones carry an explicit choice.
  for (size_t i = 0; i < chain.features.size(); ++i)
    EXPECT_EQ(r.selections["chain"].features[chain.features[i].id].enabled_set, i < 18) << i;
}

// When x takes the shared plug-in, y must end with a stored "off", not merely with its entry
// cleared, or a default could bring it back.
TEST(ModSwitch, ARivalSwitchedOffIsAnExplicitChoice) {
  start({package("p", {feature("x", {}, {"switch.shared"})}), package("q", {feature("y", {}, {"switch.shared"})})});
  set("q", "y", true);
  // The 7 shows that a nonzero value other than 1 also means on.
  ASSERT_EQ(Kestrune::provider_feature_enable(nullptr, "p", "x", 7), 1);
  const Kestrune::FeatureSelection &y = Kestrune::state().selections["q"].features["y"];
  EXPECT_FALSE(y.enabled);
  EXPECT_TRUE(y.enabled_set);
  // start() stored no version for this package, so the text can only have been filled in while the
  // feature was being switched.
  EXPECT_EQ(Kestrune::state().selections["p"].version, "1.0.0");
  EXPECT_TRUE(Kestrune::state().validation.ok);
  // One claim is left, and it belongs to p. With y still on there would be two claimants and the
  // validation would not be ok.
  ASSERT_EQ(Kestrune::state().validation.plugins.size(), 1u);
  EXPECT_EQ(Kestrune::state().validation.plugins[0].package_id, "p");
}

// Both the switch and the option call return 0 for a null or unknown id and leave the last error
// as it was, so a caller can't rely on the error text to explain such a refusal.
TEST(ModSwitch, UnknownPackagesAndFeaturesAreRefusedSilently) {
  start({package("p", {feature("a")})});
  const struct {
    const char *package_id, *feature_id;
  } kCases[] = {{nullptr, "a"}, {"p", nullptr}, {"gone", "a"}, {"p", "gone"}};
  for (const auto &c : kCases) {
    // Set again for each row, so that a change made by one call can't hide behind an earlier one.
    Kestrune::state().last_error = "kept";
    EXPECT_EQ(Kestrune::provider_feature_enable(nullptr, c.package_id, c.feature_id, 1), 0);
    EXPECT_EQ(Kestrune::provider_feature_set_option(nullptr, c.package_id, c.feature_id, "opt", "true"), 0);
    EXPECT_EQ(Kestrune::state().last_error, "kept");
  }
  EXPECT_EQ(on_list(), "");
}

// The option belongs to feature "a" alone, and its type is left at the default, which takes "true"
// or "false". The label appears in the refusal text, as in "Fast mode must be true or false".
Package with_options() {
  Package p = package("p", {feature("a"), feature("b")});
  Kestrune::Option flag;
  flag.feature = "a";
  flag.id = "flag";
  flag.label = "Fast mode";
  p.options.push_back(flag);
  return p;
}

// A bad value is refused with a message, while a null argument or an option the feature doesn't
// have is refused without one. Storing a value doesn't count as choosing on or off.
TEST(ModSwitch, AnOptionValueIsCheckedThenStoredWithoutTouchingTheState) {
  const struct {
    const char *feature_id, *option_id, *value;
    int result;
    const char *stored;  // null: nothing stored
    const char *error;
  } kCases[] = {
      {"a", "flag", "true", 1, "true", ""},
      {"a", "flag", "yes", 0, nullptr, "Fast mode must be true or false"},
      {"a", "flag", nullptr, 0, nullptr, "kept"},
      {"a", nullptr, "true", 0, nullptr, "kept"},
      {"a", "other", "true", 0, nullptr, "kept"},
      {"b", "flag", "true", 0, nullptr, "kept"},  // the option belongs to another feature
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(std::string(c.option_id ? c.option_id : "(null)") + "=" + (c.value ? c.value : "(null)"));
    start({with_options()});
    Kestrune::state().last_error = "kept";
    EXPECT_EQ(Kestrune::provider_feature_set_option(nullptr, "p", c.feature_id, c.option_id, c.value), c.result);
    EXPECT_EQ(Kestrune::state().last_error, c.error);
    // Looks at feature "a" in every row, also when the call named "b", so a value stored under the
    // option's owner by mistake would be seen. The brackets create missing entries, which makes
    // the lookup valid when nothing was stored.
    const auto &values = Kestrune::state().selections["p"].features["a"].values;
    EXPECT_EQ(values.count("flag") ? values.at("flag") : "(none)", c.stored ? c.stored : "(none)");
    EXPECT_FALSE(Kestrune::state().selections["p"].features["a"].enabled_set);
  }
}

// Stands in for the hook that says whether coverage capture is offered; 1 means it is.
int coverage_offered() { return 1; }

// The two lists follow different rules. The package list leaves the built-in package out until its
// feature is on or the hook offers it, while the feature list has its capture feature throughout.
TEST(ModSwitch, TheLaunchersListsShowTheBuiltInPackageWhileItIsOnOrOffered) {
  Package builtin = package("kestrune.diagnostics.coverage", {feature("capture")});
  builtin.builtin = true;
  // Passed in the order b, built-in, a, to show that the lists sort by id.
  start({package("b", {feature("x"), feature("y")}), builtin, package("a", {feature("z")})});
  const auto ids = [] {
    std::string out;
    for (const Package *p : Kestrune::visible_packages(Kestrune::state())) out += p->id + " ";
    return out;
  };
  const auto features = [] {
    std::string out;
    for (const auto &ref : Kestrune::selected_features(Kestrune::state()))
      out += ref.package->id + "/" + ref.feature->id + " ";
    return out;
  };
  const std::string all_features = "a/z b/x b/y kestrune.diagnostics.coverage/capture ";
  EXPECT_EQ(ids(), "a b ");
  EXPECT_EQ(features(), all_features);
  ASSERT_EQ(Kestrune::provider_feature_enable(nullptr, "kestrune.diagnostics.coverage", "capture", 1), 1);
  EXPECT_EQ(ids(), "a b kestrune.diagnostics.coverage ");
  EXPECT_EQ(features(), all_features);
  // Offered as a mod feature, the capture's package is listed while off too.
  ASSERT_EQ(Kestrune::provider_feature_enable(nullptr, "kestrune.diagnostics.coverage", "capture", 0), 1);
  // Off and not yet offered, so the package is hidden again. The next listing can then show it for
  // no reason but the hook.
  EXPECT_EQ(ids(), "a b ");
  snes_mod_runtime_set_coverage_hooks(nullptr, nullptr, coverage_offered);
  EXPECT_EQ(ids(), "a b kestrune.diagnostics.coverage ");
  // Takes the hook away again so that it can't change the package list in a later test of this
  // process.
  snes_mod_runtime_set_coverage_hooks(nullptr, nullptr, nullptr);
}

// The saved selection as a fresh start would read it.
Runtime reread(const fs::path &root) {
  // A separate Runtime keeps the shared state out of the comparison: what it holds after loading
  // came from the file. The root has to be set first, because that is where load_state looks.
  Runtime r;
  r.root = root;
  std::string error;
  EXPECT_TRUE(Kestrune::load_state(r, &error)) << error;
  return r;
}

// The call switches first, then sets the option, then saves. A refused option therefore leaves the
// switch made in memory but returns 0 without writing a file, which the row with "maybe" pins
// down.
TEST(ModSwitch, AnInGameChangeIsMadeThenSaved) {
  const struct {
    const char *what;
    // Positive is on, 0 is off and -1 leaves the switch alone.
    int enabled;
    const char *option_id, *value;
    int result;
    bool a_on, b_on;        // in memory afterwards
    const char *flag;       // in memory afterwards; null: none
    bool saved;
  } kCases[] = {
      {"on brings the requirement", 1, nullptr, nullptr, 1, true, true, nullptr, true},
      {"a value of 2 is on too", 2, nullptr, nullptr, 1, true, true, nullptr, true},
      {"off drops nothing else here", 0, nullptr, nullptr, 1, false, false, nullptr, true},
      {"state left alone, option set", -1, "flag", "true", 1, false, false, "true", true},
      {"on and an option", 1, "flag", "false", 1, true, true, "false", true},
      {"only an option id: no option change", -1, "flag", nullptr, 1, false, false, nullptr, true},
      {"a refused value keeps the switch in memory and saves nothing", 1, "flag", "maybe", 0, true, true, nullptr,
       false},
      {"only a save", -1, nullptr, nullptr, 1, false, false, nullptr, true},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    // A new folder for each row, so a "state.toml" from the row before can't pass for this one's.
    const fs::path root = fs::path(testsupport::make_temp_dir()) / "preloaded";
    fs::create_directories(root);
    Package p = with_options();
    // features[0] is "a". With this requirement, switching "a" on must bring "b" along, both in
    // memory and in the file.
    p.features[0].requires_ = {"p/b"};
    start({p}, root);
    EXPECT_EQ(snes_mod_runtime_persist_feature_c("p", "a", c.enabled, c.option_id, c.value), c.result);
    EXPECT_EQ(on("p", "a"), c.a_on);
    EXPECT_EQ(on("p", "b"), c.b_on);
    const auto &values = Kestrune::state().selections["p"].features["a"].values;
    EXPECT_EQ(values.count("flag") ? values.at("flag") : "(none)", c.flag ? c.flag : "(none)");
    ASSERT_EQ(fs::exists(root / "state.toml"), c.saved);
    // With nothing saved there is no file to read back.
    if (!c.saved) continue;
    Runtime saved = reread(root);
    EXPECT_EQ(saved.selections["p"].features["a"].enabled, c.a_on);
    EXPECT_EQ(saved.selections["p"].features["b"].enabled, c.b_on);
    const auto &saved_values = saved.selections["p"].features["a"].values;
    EXPECT_EQ(saved_values.count("flag") ? saved_values.at("flag") : "(none)", c.flag ? c.flag : "(none)");
  }
}

// Four refusals share one runtime: a null package id, a null feature id, an unknown feature and a
// runtime that isn't started. The checks at the end cover them all, as none may switch the feature
// or write the file.
TEST(ModSwitch, AnInGameChangeNeedsAStartedRuntimeAndBothIds) {
  const fs::path root = fs::path(testsupport::make_temp_dir()) / "preloaded";
  fs::create_directories(root);
  start({package("p", {feature("a")})}, root);
  EXPECT_EQ(snes_mod_runtime_persist_feature_c(nullptr, "a", 1, nullptr, nullptr), 0);
  EXPECT_EQ(snes_mod_runtime_persist_feature_c("p", nullptr, 1, nullptr, nullptr), 0);
  EXPECT_EQ(snes_mod_runtime_persist_feature_c("p", "gone", 1, nullptr, nullptr), 0);
  Kestrune::state().initialized = false;
  EXPECT_EQ(snes_mod_runtime_persist_feature_c("p", "a", 1, nullptr, nullptr), 0);
  EXPECT_FALSE(on("p", "a"));
  EXPECT_FALSE(fs::exists(root / "state.toml"));
}

// The switch is made before the save, so a failed save returns 0 and prints the reason but doesn't
// undo the change. A later successful save then writes it.
TEST(ModSwitch, AnInGameChangeThatCannotBeSavedIsReportedAndKeptInMemory) {
  const fs::path root = fs::path(testsupport::make_temp_dir()) / "preloaded";
  fs::create_directories(root);
  // Mode 0500 lets the folder be listed and entered but not written to.
  ASSERT_EQ(::chmod(root.c_str(), 0500), 0);
  // A read-only folder does not stop the superuser; a folder where the
  // temporary file goes stops anyone.
  const bool writable_anyway = testsupport::write_text((root / "probe").string(), "x");
  if (writable_anyway) {
    fs::remove(root / "probe");
    // A directory already standing under the temporary file's name makes opening that file for
    // writing fail, whatever the user's rights.
    fs::create_directories(root / "state.toml.tmp");
  }
  start({package("p", {feature("a")})}, root);
  testing::internal::CaptureStderr();
  EXPECT_EQ(snes_mod_runtime_persist_feature_c("p", "a", 1, nullptr, nullptr), 0);
  const std::string printed = testing::internal::GetCapturedStderr();
  // rfind with start position 0 can match at the front alone, so this checks that the output
  // begins with the text.
  EXPECT_EQ(printed.rfind("mods: could not save in-game change: ", 0), 0u) << printed;
  // Longer than the prefix plus its newline means that some reason was printed between the two.
  EXPECT_GT(printed.size(), std::string("mods: could not save in-game change: \n").size()) << printed;
  EXPECT_EQ(printed.back(), '\n');
  EXPECT_TRUE(on("p", "a"));
  EXPECT_TRUE(Kestrune::state().selections["p"].features["a"].enabled_set);
  EXPECT_FALSE(fs::exists(root / "state.toml"));
  // Once the folder takes writes again, the next save carries the change.
  ::chmod(root.c_str(), 0700);
  // Does nothing when the folder was never made, so it fits both ways of blocking the save.
  fs::remove_all(root / "state.toml.tmp");
  // With -1 and no option the call changes nothing and just saves, so the value read back below
  // comes from the earlier change.
  EXPECT_EQ(snes_mod_runtime_persist_feature_c("p", "a", -1, nullptr, nullptr), 1);
  EXPECT_TRUE(reread(root).selections["p"].features["a"].enabled);
}

}  // namespace
