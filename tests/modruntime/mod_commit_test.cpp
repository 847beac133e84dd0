// The start and the commit on a small mods tree with a fake ROM: the ROM's
// digest check, the plan refused before anything is saved, the MSU-1 pack
// handed to the music code through KESTRUNE_MSU1 and the package variants
// published into the registry.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/services/hash/hash.h"
#include "modruntime/core/mod_paths.h"
#include "modruntime/core/mod_runtime.h"
#include "modruntime/mod_runtime_c.h"
#include "modruntime/variants/variants.h"
#include "support/test_support.h"
#include "modruntime/mod_tree_fixture.h"

namespace {

namespace fs = std::filesystem;

// Bytes of a ROM body: 32 KiB, so a 512-byte copier header stands out.
std::vector<uint8_t> Body() {
  // The size is a multiple of 1024, so the same body behind a 512-byte header is 33280 bytes,
  // which leaves a remainder of 512.
  std::vector<uint8_t> b(32768);
  // The second term shifts each 256-byte page by one, because i * 7 alone repeats every 256 bytes:
  // byte 0 is 0 and byte 256 is 1792 + 1, stored as 1. No two pages of the body are alike.
  for (size_t i = 0; i < b.size(); i++) b[i] = uint8_t(i * 7 + (i >> 8));
  return b;
}

std::string Hex(const std::vector<uint8_t> &bytes) { return Kestrune::sha256_hex(bytes.data(), bytes.size()); }

// The head of a manifest for our game and `digest`, without features.
std::string Head(const std::string &id, const std::string &digest) {
  // The top-level keys come before the first table, as TOML needs. The text ends inside
  // [[target]], so whatever a caller appends has to open a table of its own.
  return "format_version = 1\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"Pkg\"\n\n[[target]]\ngame_id = \"" +
         std::string(modtest::kGame) + "\"\nrom_sha256 = \"" + digest + "\"\n";
}

// `extra` lands directly behind default_enabled, so a bare key such as requires = "..." still
// belongs to this feature. Text that opens a new table may follow as well.
std::string FeatureText(const std::string &id, bool on, const std::string &extra = "") {
  return "[[feature]]\nid = \"" + id + "\"\nname = \"F\"\ndefault_enabled = " + (on ? "true" : "false") + "\n" + extra;
}

// An MSU-1 pack folder resource of `feature`.
std::string Pack(const std::string &feature, const std::string &id, bool required) {
  // The resource names its feature by id and not by its place in the text, so a test may list
  // packs in another order than the features they belong to.
  return "[[resource]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"Music\"\nformat = \"folder\"\n" +
         "identity = \"snes.msu1.pack\"\nrequired = " + (required ? "true" : "false") + "\n";
}

// Null means the variable is unset, which the tests keep apart from any value. The pointer refers
// to the live environment, so it is fetched anew after each commit instead of being kept.
const char *Msu1() { return std::getenv("KESTRUNE_MSU1"); }

// Fixture for a start and a commit on a temporary mods tree. The runtime state, the variant
// registry and KESTRUNE_MSU1 belong to the process and outlive a fixture object, hence the resets
// on both sides of a test. Tests that use the helpers go in one order: Install writes packages to
// disk, Start reads them, Choose edits the loaded selections, and the commit acts on the result.
class ModCommit : public ::testing::Test {
 protected:
  modtest::Tree tree;
  // The member order matters: `digest` is computed from `body` and `base` from `tree`, and members
  // are initialised in the order of their declaration.
  std::vector<uint8_t> body = Body();
  // One digest serves both as the manifests' target and as the argument of the start, so the
  // installed packages match the running game.
  std::string digest = Hex(body);
  fs::path base = tree.mods.parent_path();  // the folder that holds "mods"

  void SetUp() override {
    snes_mod_runtime_reset_c();
    snes_variant_test_reset();
  }
  void TearDown() override {
    unsetenv("KESTRUNE_MSU1");
    snes_mod_runtime_reset_c();
    snes_variant_test_reset();
    // The ROM files, the pack folders and the mods tree all lie below `base`, so this one call
    // removes them together.
    fs::remove_all(base);
  }
  void Install(const std::string &id, const std::string &features) {
    tree.install(id, "1.0.0", Head(id, digest) + features);
  }
  bool Start() {
    // The start gets only the digest and no ROM; the file itself is first named at the commit.
    // With no error string passed in, the tests read a failure through
    // snes_mod_runtime_last_error_c.
    return Kestrune::mod_runtime_initialize(tree.root, modtest::kGame, digest, nullptr);
  }
  // Chooses `path` in memory for a resource.
  void Choose(const std::string &package, const std::string &feature, const std::string &resource,
              const std::string &path) {
    // The map lookups create missing entries, so a mistyped id makes a new selection here instead
    // of failing.
    Kestrune::state().selections[package].features[feature].resources[resource] = path;
  }
  std::string Rom(const std::string &name, const std::vector<uint8_t> &bytes) {
    const std::string path = (base / name).string();
    // EXPECT rather than ASSERT, since a fatal assertion returns without a value and cannot be
    // used in a function that returns a string.
    EXPECT_TRUE(testsupport::write_file(path, bytes));
    return path;
  }
};

TEST_F(ModCommit, ACommitBeforeTheStartLeavesTheEnvironmentAlone) {
  setenv("KESTRUNE_MSU1", "/user/pack", 1);
  // The result is 1 although the ROM does not exist: without a start the commit counts as passed
  // and does not complain about the path.
  EXPECT_EQ(snes_mod_runtime_commit_c("/no/such.sfc"), 1);
  ASSERT_NE(Msu1(), nullptr);
  EXPECT_STREQ(Msu1(), "/user/pack");
  EXPECT_FALSE(fs::exists(tree.root / "state.toml"));
}

TEST_F(ModCommit, TheRomMustBeTheCatalogTargetAndAWrongOneWritesNothing) {
  Install("pkg.a", FeatureText("main", true));
  std::vector<uint8_t> headered(512, 0xEE);
  headered.insert(headered.end(), body.begin(), body.end());
  std::vector<uint8_t> other = body;
  // A single flipped bit keeps the size at 32768, so only the digest can tell this ROM from the
  // right one.
  other[100] ^= 1;
  const std::string missing = (base / "missing.sfc").string();
  const struct {
    const char *what;
    std::string rom;  // empty: no ROM path
    const char *error;  // null: the commit passes
  } kCases[] = {
      {"no ROM path", "", nullptr},
      {"the body", Rom("body.sfc", body), nullptr},
      {"the body behind a copier header", Rom("headered.smc", headered), nullptr},
      {"one bit off", Rom("other.sfc", other), "The selected ROM does not match this mod catalog target."},
      {"the header taken as part of the image", Rom("short.sfc", std::vector<uint8_t>(headered.begin(), headered.end() - 1)),
       "The selected ROM does not match this mod catalog target."},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    // A passing commit writes state.toml, so the file of the case before must go, or the existence
    // check below would find that one.
    fs::remove(tree.root / "state.toml");
    // Set again in every round, because a passing commit removes the variable: the installed
    // package has no music pack.
    setenv("KESTRUNE_MSU1", "/user/pack", 1);
    ASSERT_TRUE(Start());
    std::string error;
    EXPECT_EQ(Kestrune::mod_runtime_commit(c.rom, &error), c.error == nullptr);
    EXPECT_EQ(error, c.error ? c.error : "");
    EXPECT_STREQ(snes_mod_runtime_last_error_c(), c.error ? c.error : "");
    EXPECT_EQ(fs::exists(tree.root / "state.toml"), c.error == nullptr);
    // Refused, the plan has not reached the music either.
    EXPECT_EQ(Msu1() != nullptr, c.error != nullptr);
  }
  // The unreadable file stands outside the table because its message carries the path, which is
  // not a fixed string.
  ASSERT_TRUE(Start());
  std::string error;
  EXPECT_FALSE(Kestrune::mod_runtime_commit(missing, &error));
  EXPECT_EQ(error, "cannot open " + missing);
}

TEST_F(ModCommit, ADiagnosticRefusesThePlanBeforeTheSelectionIsSaved) {
  // No package pkg.none is installed, so the requirement cannot be met. The start still succeeds
  // and only records the diagnostic; it is the commit that refuses.
  Install("pkg.a", FeatureText("main", true, "requires = \"pkg.none/main\"\n"));
  // A TOML comment is a valid state file without any selection, and its exact text shows later
  // whether the file was rewritten.
  ASSERT_TRUE(testsupport::write_text((tree.root / "state.toml").string(), "# kept\n"));
  setenv("KESTRUNE_MSU1", "/user/pack", 1);
  ASSERT_TRUE(Start()) << snes_mod_runtime_last_error_c();
  ASSERT_FALSE(Kestrune::state().validation.ok);
  // The ROM given here is the right one, so the refusal can only come from the plan.
  EXPECT_EQ(snes_mod_runtime_commit_c(Rom("body.sfc", body).c_str()), 0);
  EXPECT_STREQ(snes_mod_runtime_last_error_c(), "Resolve the highlighted mod conflicts before Play.");
  EXPECT_EQ(testsupport::read_text((tree.root / "state.toml").string()), "# kept\n");
  EXPECT_FALSE(fs::exists(tree.root / "state.toml.tmp"));
  ASSERT_NE(Msu1(), nullptr);
  EXPECT_STREQ(Msu1(), "/user/pack");
}

TEST_F(ModCommit, TheEnabledFeaturesChooseTheMsu1Pack) {
  const fs::path good_a = base / "pack-a", good_b = base / "pack-b", default_folder = base / "msu1";
  fs::create_directories(good_a);
  fs::create_directories(good_b);
  const std::string gone = (base / "gone").string();
  const std::string warning = "[msu1] optional pack unavailable; original audio retained: Folder not found\n";
  struct Choice {
    const char *package, *feature, *resource;
    std::string path;
  };
  // Each row is a whole installation. A chosen folder that is gone does not fall back to "msu1":
  // the row expects the variable removed although the default folder exists. Only a pack with no
  // path chosen takes the default.
  const struct {
    const char *what;
    std::vector<std::pair<std::string, std::string>> packages;  // id, features
    std::vector<Choice> choices;
    bool default_folder;  // "msu1" beside "mods" exists
    const char *expected;  // KESTRUNE_MSU1 afterwards; null: removed
    std::string err;
  } kCases[] = {
      {"no pack in the plan", {{"pkg.a", FeatureText("main", true)}}, {}, true, nullptr, ""},
      {"a pack of a feature that is off", {{"pkg.a", FeatureText("music", false) + Pack("music", "pack", false)}},
       {{"pkg.a", "music", "pack", good_a.string()}}, true, nullptr, ""},
      {"a pack without a file beside the default folder",
       {{"pkg.a", FeatureText("music", true) + Pack("music", "pack", false)}}, {}, true, "msu1", ""},
      {"a pack without a file and no default folder",
       {{"pkg.a", FeatureText("music", true) + Pack("music", "pack", false)}}, {}, false, nullptr, ""},
      {"an optional pack that is gone", {{"pkg.a", FeatureText("music", true) + Pack("music", "pack", false)}},
       {{"pkg.a", "music", "pack", gone}}, true, nullptr, warning},
      {"a gone pack before a good one",
       {{"pkg.a", FeatureText("music", true) + Pack("music", "pack", false)},
        {"pkg.b", FeatureText("music", true) + Pack("music", "pack", false)}},
       {{"pkg.a", "music", "pack", gone}, {"pkg.b", "music", "pack", good_b.string()}}, true, "pack-b", warning},
      {"the smaller package id wins",
       {{"pkg.b", FeatureText("music", true) + Pack("music", "pack", false)},
        {"pkg.a", FeatureText("music", true) + Pack("music", "pack", false)}},
       {{"pkg.b", "music", "pack", good_b.string()}, {"pkg.a", "music", "pack", good_a.string()}}, true, "pack-a", ""},
      {"the earlier feature wins",
       {{"pkg.a", FeatureText("one", true) + FeatureText("two", true) + Pack("two", "pack", false) +
                      Pack("one", "pack", false)}},
       {{"pkg.a", "two", "pack", good_b.string()}, {"pkg.a", "one", "pack", good_a.string()}}, true, "pack-a", ""},
      {"the earlier resource wins",
       {{"pkg.a", FeatureText("music", true) + Pack("music", "first", false) + Pack("music", "second", false)}},
       {{"pkg.a", "music", "second", good_b.string()}, {"pkg.a", "music", "first", good_a.string()}}, true, "pack-a",
       ""},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    // The packages of the previous row would otherwise stay in the catalog and could supply a pack
    // of their own.
    fs::remove_all(tree.mods);
    fs::create_directories(tree.root);
    fs::remove_all(default_folder);
    if (c.default_folder) fs::create_directories(default_folder);
    for (const auto &p : c.packages) Install(p.first, p.second);
    ASSERT_TRUE(Start()) << snes_mod_runtime_last_error_c();
    // The choices are made after the start, on the state it has loaded, and are not read from a
    // file.
    for (const Choice &choice : c.choices) Choose(choice.package, choice.feature, choice.resource, choice.path);
    setenv("KESTRUNE_MSU1", "/user/pack", 1);
    testing::internal::CaptureStderr();
    const bool ok = Kestrune::mod_runtime_commit("", nullptr);
    // The capture is ended before the fatal assertion below. If that assertion returned first, the
    // capture would stay open and the next CaptureStderr would abort.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    ASSERT_TRUE(ok) << snes_mod_runtime_last_error_c();
    if (!c.expected) {
      // The streamed value is evaluated only when the check fails, and then the pointer is not
      // null.
      EXPECT_EQ(Msu1(), nullptr) << Msu1();
    } else {
      ASSERT_NE(Msu1(), nullptr);
      EXPECT_EQ(fs::path(Msu1()), base / c.expected);
    }
  }
}

// A package built in memory, so rows the manifest reader would refuse (a
// variant naming a patch that is not there) reach the publication.
Kestrune::Package VariantPackage(const std::string &digest, const fs::path &root) {
  Kestrune::Package p;
  p.format_version = 1;
  p.id = "pkg.v";
  p.version = "1.0.0";
  p.name = "Variants";
  p.root = root;
  p.targets = {{modtest::kGame, digest}};
  Kestrune::Feature off;
  off.id = "hacks";
  off.name = "Hacks";
  p.features = {off};
  Kestrune::Resource source;
  source.feature = "hacks";
  source.id = "src";
  source.label = "Source";
  source.required = false;
  // 32 digits in upper case and 32 in lower case make the 64 of a SHA-256, so bytes 15 to 31 are
  // all 0xFF.
  source.sha256 = "00112233445566778899AABBCCDDEEFF" + std::string(32, 'f');
  Kestrune::Resource broken = source;
  broken.id = "broken";
  // The length is right at 6 + 58 = 64 digits; only the fifth one is bad. Bytes 0 and 1 decode to
  // 00 and 11, and byte 2 is where decoding stops.
  broken.sha256 = "0011x2" + std::string(58, '0');
  p.resources = {source, broken};
  // Two rows share feature and id, and the third differs in the feature alone, so a lookup by id
  // only would pick the wrong file.
  p.patches = {{"hacks", "fix", "patches/old.bps", std::string(64, '1')},
               {"hacks", "fix", "patches/fix.bps", "ab" + std::string(62, '2')},
               {"other", "fix", "patches/not-this.bps", std::string(64, '3')}};
  Kestrune::VariantRow full;
  full.feature = "hacks";
  full.id = "full";
  full.display_name = "Full";
  full.module = "hack_module";
  full.save_namespace = "full-saves";
  full.selector_group = "games";
  // The value is 0xFFFFFFFE, which reads as -2 in a signed 32-bit field.
  full.selector_order = int64_t(0x100000000) - 2;  // only the low 32 bits count
  full.has_selector_wram = true;
  full.selector_wram_address = 0x1FFFF;
  full.selector_wram_value = 7;
  full.source_rom = "src";
  full.patch = "fix";
  for (uint32_t i = 0; i < 8; i++) full.boot_pokes.push_back({0x7E0000 + i, uint8_t(0x10 + i)});
  full.boot_entry = 0x808000;
  Kestrune::VariantRow bare;
  bare.feature = "hacks";
  bare.id = "bare";
  bare.display_name = "bare";
  bare.module = "m";
  bare.save_namespace = "bare";
  bare.source_rom = "broken";
  bare.patch = "absent";
  p.variants = {full, bare};
  return p;
}

TEST_F(ModCommit, EveryVariantRowOfTheSelectedVersionsIsPublished) {
  ASSERT_TRUE(Start());
  // Inserted after the start, so it is the commit that publishes these rows. The outer key is the
  // package id, the inner one the version.
  Kestrune::state().packages["pkg.v"]["1.0.0"] = VariantPackage(digest, base / "pkg");
  // An empty ROM path skips the digest check, so no ROM file is needed here.
  ASSERT_TRUE(Kestrune::mod_runtime_commit("", nullptr)) << snes_mod_runtime_last_error_c();
  ASSERT_EQ(snes_variant_count(), 2u);

  const SnesVariant *full = snes_variant_find("full");
  ASSERT_NE(full, nullptr);
  EXPECT_STREQ(full->display_name, "Full");
  EXPECT_STREQ(full->module, "hack_module");
  EXPECT_STREQ(full->save_namespace, "full-saves");
  EXPECT_STREQ(full->selector_group, "games");
  EXPECT_EQ(full->selector_order, -2);
  EXPECT_EQ(full->has_selector_wram, 1u);
  EXPECT_EQ(full->selector_wram_address, 0x1FFFFu);
  EXPECT_EQ(full->selector_wram_value, 7);
  EXPECT_STREQ(full->package_id, "pkg.v");
  EXPECT_STREQ(full->feature, "hacks");
  EXPECT_STREQ(full->source_rom, "src");
  const uint8_t head[] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                          0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  EXPECT_EQ(std::vector<uint8_t>(full->source_sha256, full->source_sha256 + 16),
            std::vector<uint8_t>(head, head + 16)) << "either letter case decodes";
  EXPECT_EQ(full->source_sha256[31], 0xFF);
  EXPECT_EQ(full->has_source_sha256, 1u);
  // The later of two matching patch rows counts.
  EXPECT_EQ(fs::path(full->patch_path), base / "pkg" / "patches/fix.bps");
  // The first digest byte also tells the rows apart: the earlier matching row would give 0x11.
  EXPECT_EQ(full->patched_sha256[0], 0xAB);
  EXPECT_EQ(full->patched_sha256[31], 0x22);
  EXPECT_EQ(full->has_patched_sha256, 1u);
  ASSERT_EQ(full->boot_policy.count, 8u);
  for (uint32_t i = 0; i < 8; i++) {
    EXPECT_EQ(full->boot_policy.pokes[i].address, 0x7E0000 + i);
    EXPECT_EQ(full->boot_policy.pokes[i].value, 0x10 + i);
  }
  EXPECT_EQ(full->boot_policy.entry, 0x808000u);

  const SnesVariant *bare = snes_variant_find("bare");
  ASSERT_NE(bare, nullptr);
  // Decoding stops at the bad digit: the bytes before it stay.
  EXPECT_EQ(bare->source_sha256[0], 0x00);
  EXPECT_EQ(bare->source_sha256[1], 0x11);
  EXPECT_EQ(bare->source_sha256[2], 0x00);
  // The bytes decoded before the error remain in the array, so a reader has to go by this flag and
  // not by the contents.
  EXPECT_EQ(bare->has_source_sha256, 0u);
  EXPECT_STREQ(bare->patch_path, "") << "its patch row is missing";
  EXPECT_EQ(bare->has_patched_sha256, 0u);
  EXPECT_EQ(bare->boot_policy.count, 0u);
  EXPECT_EQ(bare->selector_order, 0);

  // The next publication starts over: a package gone takes its variants.
  Kestrune::state().packages.erase("pkg.v");
  ASSERT_TRUE(Kestrune::mod_runtime_commit("", nullptr));
  EXPECT_EQ(snes_variant_count(), 0u);
}

TEST_F(ModCommit, TheStartPublishesTheInstalledVariants) {
  // The feature is off and the variant gives only its feature, id and module, yet the row is
  // accepted. No commit follows: the start alone must publish it.
  Install("pkg.a", FeatureText("hacks", false) + "[[variant]]\nfeature = \"hacks\"\nid = \"hack\"\nmodule = \"m\"\n");
  ASSERT_TRUE(Start()) << snes_mod_runtime_last_error_c();
  const SnesVariant *v = snes_variant_find("hack");
  ASSERT_NE(v, nullptr) << "a feature that is off still declares its variants";
  EXPECT_STREQ(v->package_id, "pkg.a");
  EXPECT_STREQ(v->status, "not yet checked");
}

}  // namespace
