// The package model's value rules, its look-ups, and the defaults a
// resource and a variant are completed with once their manifest is read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modruntime/core/mod_manifest.h"
#include "modruntime/core/mod_model.h"
#include "support/scratch_dir.h"
#include "support/test_support.h"

namespace {

using namespace Kestrune;

// Checks the value predicates with tables of literals, the finders with hand-built vectors, and
// the reader's defaults with small manifests on disk. The rule and look-up tests need no files.
// The defaults tests derive from ScratchDir: their read() helper writes one manifest.toml into the
// scratch folder and parses it with read_manifest, so they see a package as the reader completes
// it.
TEST(ModModelRules, IdentifiersAreShortLowerCaseWordsWithInnerDots) {
  // An id of 96 characters is the longest accepted; 97 is refused. A dot needs something on both
  // sides, so "a.b" passes while ".a", "a." and "." fail. The last row shows that letters outside
  // ASCII are refused too.
  const struct {
    std::string id;
    bool valid;
  } kCases[] = {
      {std::string(96, 'a'), true},
      {std::string(97, 'a'), false},
      {"a", true},
      {"mix-of_9.parts", true},
      {"a.b", true},
      {".a", false},
      {"a.", false},
      {".", false},
      {"Abc", false},
      {"a b", false},
      {"", false},
      {"a/b", false},
      {"a\tb", false},
      {"\xc3\xa9t\xc3\xa9", false},
  };
  for (const auto &c : kCases) EXPECT_EQ(valid_id(c.id), c.valid) << '"' << c.id << '"';
}

TEST(ModModelRules, DigestsAreLowerCaseHexOfTheirExactLength) {
  const std::string hex64 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  const std::string hex40 = hex64.substr(0, 40);
  // The capital sits at index 10, inside the first 40 characters, so the same string cut to 40
  // also tests the SHA-1 rule.
  std::string one_upper = hex64;
  one_upper[10] = 'A';
  const struct {
    std::string text;
    bool sha256, sha1;
  } kCases[] = {
      {hex64, true, false},
      {hex40, false, true},
      {one_upper, false, false},
      {one_upper.substr(0, 40), false, false},
      {hex64.substr(0, 63), false, false},
      {hex64 + "0", false, false},
      {hex64.substr(0, 63) + "g", false, false},
      {"", false, false},
  };
  // Both predicates see each text, so a good 64-digit digest must fail as SHA-1 and a good
  // 40-digit one as SHA-256.
  for (const auto &c : kCases) {
    EXPECT_EQ(valid_sha256(c.text), c.sha256) << c.text;
    EXPECT_EQ(valid_sha1(c.text), c.sha1) << c.text;
  }
}

TEST(ModModelRules, OnlyTheTwoFolderWordsMakeADirectoryResource) {
  // The word is compared exactly: a capital letter or a trailing blank is enough to lose the
  // folder meaning.
  const struct {
    const char *format;
    bool directory;
  } kCases[] = {{"folder", true}, {"directory", true}, {"Folder", false},
                {"directory ", false}, {"n64", false}, {"", false}};
  for (const auto &c : kCases) {
    Resource r;
    r.format = c.format;
    EXPECT_EQ(resource_is_directory(r), c.directory) << c.format;
  }
}

TEST(ModModelLookups, TheFirstRowMatchingBothIdsIsFound) {
  // Rows 1 and 2 are equal on purpose. Comparing addresses tells which duplicate was returned,
  // which comparing ids could not.
  std::vector<Feature> features(3);
  features[0].id = "a";
  features[1].id = "b";
  features[2].id = "b";
  EXPECT_EQ(find_feature(features, "b"), &features[1]);
  EXPECT_EQ(find_feature(features, "B"), nullptr);
  EXPECT_EQ(find_feature({}, "a"), nullptr);

  // "x" stands under both features, so a look-up by id alone would return row 0 when asked for
  // ("b", "x").
  std::vector<Option> options(3);
  options[0].feature = "a", options[0].id = "x";
  options[1].feature = "b", options[1].id = "x";
  options[2].feature = "b", options[2].id = "x";
  EXPECT_EQ(find_option(options, "b", "x"), &options[1]);
  EXPECT_EQ(find_option(options, "a", "x"), &options[0]);
  EXPECT_EQ(find_option(options, "c", "x"), nullptr);
  EXPECT_EQ(find_option(options, "a", "y"), nullptr);

  std::vector<Resource> resources(2);
  resources[0].feature = "a", resources[0].id = "rom";
  resources[1].feature = "b", resources[1].id = "rom";
  EXPECT_EQ(find_resource(resources, "b", "rom"), &resources[1]);
  EXPECT_EQ(find_resource(resources, "a", "other"), nullptr);
}

class ModModelDefaults : public testsupport::ScratchDir {
 protected:
  // Puts the rows behind a complete header, one target and the feature "f", so callers write just
  // the tables under test and refer to "f". The EXPECTs do not stop a test; callers therefore
  // assert the row count before they index.
  Package read(const std::string &rows) {
    const std::string text = std::string("format_version = 1\nid = \"p\"\nversion = \"1\"\nname = \"P\"\n") +
                             "[[target]]\ngame_id = \"g\"\nrom_sha256 = \"" + std::string(64, 'a') + "\"\n" +
                             "[[feature]]\nid = \"f\"\nname = \"F\"\n" + rows;
    EXPECT_TRUE(testsupport::write_text(at("manifest.toml"), text));
    Package package;
    std::string error;
    EXPECT_TRUE(read_manifest(at("manifest.toml"), package, &error)) << error;
    return package;
  }
};

// Patterns and description are filled in independently: an n64 resource with its own "*.rom" still
// gets the Nintendo 64 description. Folder formats keep both texts empty, and a missing format is
// treated like one without special defaults, such as "sfc".
TEST_F(ModModelDefaults, AResourceGetsPickerDefaultsByItsFormat) {
  const struct {
    const char *declared;
    const char *patterns, *description;
  } kCases[] = {
      {"format = \"directory\"\n", "", ""},
      {"format = \"folder\"\n", "", ""},
      {"format = \"n64\"\n", "*.z64,*.v64,*.n64", "Nintendo 64 ROM"},
      {"format = \"n64\"\nfile_patterns = \"*.rom\"\n", "*.rom", "Nintendo 64 ROM"},
      {"format = \"sfc\"\n", "*", "Owner resource"},
      {"", "*", "Owner resource"},
      {"format = \"directory\"\nfile_description = \"Pack\"\n", "", "Pack"},
  };
  for (const auto &c : kCases) {
    const Package p = read(std::string("[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\n") + c.declared);
    ASSERT_EQ(p.resources.size(), 1u) << c.declared;
    EXPECT_EQ(p.resources[0].file_patterns, c.patterns) << c.declared;
    EXPECT_EQ(p.resources[0].file_description, c.description) << c.declared;
  }
}

// The first variant declares neither name, so its id stands in for both; the second shows that
// declared values are kept.
TEST_F(ModModelDefaults, AVariantShowsAndSavesUnderItsIdUnlessNamed) {
  const Package p = read(
      "[[variant]]\nfeature = \"f\"\nid = \"plain\"\nmodule = \"m\"\n"
      "[[variant]]\nfeature = \"f\"\nid = \"named\"\nmodule = \"m\"\ndisplay_name = \"Named\"\n"
      "save_namespace = \"ns\"\n");
  ASSERT_EQ(p.variants.size(), 2u);
  EXPECT_EQ(p.variants[0].display_name, "plain");
  EXPECT_EQ(p.variants[0].save_namespace, "plain");
  EXPECT_EQ(p.variants[1].display_name, "Named");
  EXPECT_EQ(p.variants[1].save_namespace, "ns");
}

}  // namespace
