// The feature, option and folder queries over a runtime filled in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "modruntime/core/mod_runtime.h"
#include "modruntime/mod_queries_c.h"
#include "modruntime/mod_runtime_c.h"

namespace {

using Kestrune::Package;

// Builds a package in memory, with nothing on disk behind it. The root is put together from id and
// version, so "pkg" at "1.0.0" gets "/mods/packages/pkg/1.0.0", the text the folder test compares
// with. Feature "on" is enabled by default, and "off" follows the argument. The one option,
// "level", belongs to "off", so asking for it under "on" has to fail.
Package package(const std::string &id, const std::string &version, bool default_enabled = false) {
  Package p;
  p.id = id;
  p.version = version;
  p.root = "/mods/packages/" + id + "/" + version;
  Kestrune::Feature on, off;
  on.id = "on";
  on.default_enabled = true;
  off.id = "off";
  off.default_enabled = default_enabled;
  p.features = {on, off};
  Kestrune::Option level;
  level.feature = "off";
  level.id = "level";
  level.type = Kestrune::OptionType::integer;
  level.default_value = "3";
  p.options = {level};
  return p;
}

// A started runtime holding the given packages and nothing selected.
Kestrune::Runtime &started(std::initializer_list<Package> packages) {
  // state() refers to a runtime that outlives the test, so entries of the case before have to go
  // first. The coverage hooks are cleared as well, or a capture set by another test could answer
  // here.
  snes_mod_runtime_reset_c();
  snes_mod_runtime_set_coverage_hooks(nullptr, nullptr, nullptr);
  Kestrune::Runtime &r = Kestrune::state();
  // Packages are keyed by id and then by version, so two versions of "pkg" share one outer entry
  // and the inner map orders them.
  for (const Package &p : packages) r.packages[p.id][p.version] = p;
  r.initialized = true;
  return r;
}

// The order is that of plain text, not of version numbers: "1.9.0" and "1.10.0" agree up to "1.",
// and then '9' is greater than '1'. A choice counts only while that version is installed;
// otherwise the last one answers.
TEST(ModQueries, TheSelectedVersionIsTheChosenInstalledOneElseTheLastInByteOrder) {
  const struct {
    const char *what;
    const char *chosen;  // null: no selection entry
    const char *expected;
  } kCases[] = {
      {"nothing chosen: 1.9.0 sorts after 1.10.0", nullptr, "1.9.0"},
      {"an empty choice", "", "1.9.0"},
      {"an installed choice", "1.10.0", "1.10.0"},
      {"a choice no longer installed", "1.11.0", "1.9.0"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    Kestrune::Runtime &r = started({package("pkg", "1.10.0"), package("pkg", "1.9.0")});
    // A null row leaves the selections without any entry for "pkg", which is a different state
    // from an entry whose version is empty, as in the second row.
    if (c.chosen) r.selections["pkg"].version = c.chosen;
    const Package *p = Kestrune::selected_package(r, "pkg");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->version, c.expected);
  }
  Kestrune::Runtime &r = started({package("pkg", "1.0.0")});
  EXPECT_EQ(Kestrune::selected_package(r, "other"), nullptr);
  // Indexing creates the id with no versions under it. Such a package has no last version to fall
  // back on, so the answer is null, as for an unknown id.
  r.packages["empty"];
  EXPECT_EQ(Kestrune::selected_package(r, "empty"), nullptr);
}

// The first query for a known feature writes the answer into the selections, so asking changes the
// state. enabled_set stays false there, which keeps a default that was merely filled in apart from
// a state that was stored.
TEST(ModQueries, AFeatureAnswersItsStoredStateElseItsDefaultWhichItThenHolds) {
  Kestrune::Runtime &r = started({package("pkg", "1.0.0")});
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("pkg", "on"), 1);
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("pkg", "off"), 0);
  // The queries left entries behind: the version and the defaults, not
  // marked as stored.
  ASSERT_EQ(r.selections.count("pkg"), 1u);
  // Indexing would itself create a missing entry, so the count above has to be checked before this
  // line.
  EXPECT_EQ(r.selections["pkg"].version, "1.0.0");
  const Kestrune::FeatureSelection &on = r.selections["pkg"].features["on"];
  EXPECT_TRUE(on.enabled);
  EXPECT_FALSE(on.enabled_set);
  // Stored states count, either way.
  r.selections["pkg"].features["on"] = {false, true};
  // The first value is enabled and the second enabled_set. Both features now hold the opposite of
  // their defaults, so the answers below can come only from the stored states.
  r.selections["pkg"].features["off"] = {true, true};
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("pkg", "on"), 0);
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("pkg", "off"), 1);
  // Nothing to answer for.
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("pkg", "missing"), 0);
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("other", "on"), 0);
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c(nullptr, "on"), 0);
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("pkg", nullptr), 0);
  // A query for an unknown package leaves no selection behind, unlike one for an installed
  // package.
  EXPECT_EQ(r.selections.count("other"), 0u);
  // "off" is still stored as enabled, so the 0 below comes from the cleared flag alone.
  r.initialized = false;
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("pkg", "off"), 0);
}

// The hooks are plain functions without a context argument, so they share their data with the test
// through these variables. -1 means that no selection was handed over, as the hook is given 0 or
// 1.
int s_handed = -1;
int s_capture_verdict = 0;
void record_selection(int selected) { s_handed = selected; }
int capture_verdict() { return s_capture_verdict; }

// All four pairs of selection and verdict are run. The rows where the two differ, such as stored
// false with verdict 1, show that the capture's answer is returned and not the selection.
TEST(ModQueries, TheBuiltInFeatureIsWhatCoverageCaptureDecidesFromItsSelection) {
  const struct {
    bool stored;  // the feature's selection
    int verdict;  // what the capture then decides
  } kCases[] = {{false, 0}, {false, 1}, {true, 1}, {true, 0}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(testing::Message() << "stored " << c.stored << ", capture " << c.verdict);
    Package p = package("kestrune.diagnostics.coverage", "1.0.0");
    p.builtin = true;
    Kestrune::Runtime &r = started({p});
    r.selections[p.id].features["on"] = {c.stored, true};
    // This has to follow started(), which clears the hooks.
    snes_mod_runtime_set_coverage_hooks(record_selection, capture_verdict, nullptr);
    s_handed = -1;
    s_capture_verdict = c.verdict;
    EXPECT_EQ(snes_mod_runtime_feature_enabled_c(p.id.c_str(), "on"), c.verdict);
    EXPECT_EQ(s_handed, c.stored ? 1 : 0);
  }
  // Another package's feature never asks the capture.
  started({package("pkg", "1.0.0")});
  snes_mod_runtime_set_coverage_hooks(record_selection, capture_verdict, nullptr);
  s_handed = -1;
  // The feature is on by default while the capture would say 0, so an answer of 1 shows that the
  // capture was not consulted.
  s_capture_verdict = 0;
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("pkg", "on"), 1);
  EXPECT_EQ(s_handed, -1);
  // The hooks stay registered after the test body ends, so they are taken out here.
  snes_mod_runtime_set_coverage_hooks(nullptr, nullptr, nullptr);
}

// A value that does not fit is cut and still reported as 1: of 300 bytes, a size of 16 keeps 15
// and the terminator. Package folders, tested below, are refused instead of cut.
TEST(ModQueries, AnOptionValueIsCopiedCutToTheBufferAndAlwaysTerminated) {
  const std::string long_value(300, 'v'), twelve = "12";
  const struct {
    const char *what;
    const std::string *stored;  // null: the default
    uint32_t size;
    const char *expected;
  } kCases[] = {
      {"the default", nullptr, 16, "3"},
      {"a stored value", &twelve, 16, "12"},
      {"300 bytes in 16", &long_value, 16, "vvvvvvvvvvvvvvv"},
      {"one byte: only the terminator", &long_value, 1, ""},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    Kestrune::Runtime &r = started({package("pkg", "1.0.0")});
    if (c.stored) r.selections["pkg"].features["off"].values["level"] = *c.stored;
    char buffer[32];
    // The buffer is larger than any size in the table, so the byte just past the given size exists
    // and must still hold the filler.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(snes_mod_runtime_feature_option_value_c("pkg", "off", "level", buffer, c.size), 1);
    EXPECT_STREQ(buffer, c.expected);
    EXPECT_EQ(buffer[c.size], '#') << "nothing written past the size";
  }
  Kestrune::Runtime &r = started({package("pkg", "1.0.0")});
  char buffer[16] = "unchanged";
  // The option belongs to feature "off", not "on"; sizes, nulls, unknowns.
  EXPECT_EQ(snes_mod_runtime_feature_option_value_c("pkg", "on", "level", buffer, 16), 0);
  EXPECT_EQ(snes_mod_runtime_feature_option_value_c("pkg", "off", "other", buffer, 16), 0);
  EXPECT_EQ(snes_mod_runtime_feature_option_value_c("other", "off", "level", buffer, 16), 0);
  EXPECT_EQ(snes_mod_runtime_feature_option_value_c("pkg", "off", "level", buffer, 0), 0);
  EXPECT_EQ(snes_mod_runtime_feature_option_value_c("pkg", "off", nullptr, buffer, 16), 0);
  EXPECT_EQ(snes_mod_runtime_feature_option_value_c("pkg", "off", "level", nullptr, 16), 0);
  // The refused calls above must leave the caller's text as it was, so the buffer is not emptied
  // on failure.
  EXPECT_STREQ(buffer, "unchanged");
  r.initialized = false;
  EXPECT_EQ(snes_mod_runtime_feature_option_value_c("pkg", "off", "level", buffer, 16), 0);
}

// The text of v2 is 24 characters long. A size of 24 leaves no room for the terminator and gives 0
// with an empty buffer, while 25 gives the whole path. A named version must be installed; unlike a
// stale selection, it does not fall back to another one.
TEST(ModQueries, APackageFolderIsGivenOnlyWhenItFitsWithItsTerminator) {
  const std::string v1 = "/mods/packages/pkg/1.0.0", v2 = "/mods/packages/pkg/2.0.0";
  const struct {
    const char *what;
    const char *version;
    uint32_t size;
    int result;
    std::string expected;
  } kCases[] = {
      {"the selected version, exactly as long as the text", nullptr, uint32_t(v2.size()), 0, ""},
      {"one byte more", nullptr, uint32_t(v2.size() + 1), 1, v2},
      {"an empty version is the selected one", "", 64, 1, v2},
      {"an installed version", "1.0.0", 64, 1, v1},
      {"a version not installed", "3.0.0", 64, 0, ""},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    started({package("pkg", "1.0.0"), package("pkg", "2.0.0")});
    char buffer[64];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(snes_mod_runtime_package_root_c("pkg", c.version, buffer, c.size), c.result);
    // Reading the buffer as a string relies on the call having ended it, in the failing rows too,
    // since the filler holds no terminator.
    EXPECT_EQ(std::string(buffer), c.expected);
  }
  Kestrune::Runtime &r = started({package("pkg", "1.0.0")});
  char buffer[64] = "stale";
  EXPECT_EQ(snes_mod_runtime_package_root_c(nullptr, nullptr, buffer, 64), 0);
  EXPECT_STREQ(buffer, "") << "emptied first";
  EXPECT_EQ(snes_mod_runtime_package_root_c("pkg", nullptr, nullptr, 64), 0);
  // The first call emptied the buffer, so it is filled again to show that a size of 0 leaves it
  // alone.
  std::strcpy(buffer, "stale");
  EXPECT_EQ(snes_mod_runtime_package_root_c("pkg", nullptr, buffer, 0), 0);
  EXPECT_STREQ(buffer, "stale") << "a size of 0 is not written";
  r.initialized = false;
  EXPECT_EQ(snes_mod_runtime_package_root_c("pkg", nullptr, buffer, 64), 0);
}

}  // namespace
