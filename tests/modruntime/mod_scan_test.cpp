// The package scan over small trees: installed versions, loose folders
// beside the root and the engine's coverage package.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mod_tree_fixture.h"
#include "modruntime/core/mod_manifest.h"
#include "modruntime/core/mod_runtime.h"

namespace {

namespace fs = std::filesystem;
using modtest::manifest;
using modtest::Tree;

// This id sorts ahead of the "pkg." ids, since 'k' comes before 'p', so the built-in package leads
// each expected list from ids_of.
constexpr const char *kCoverage = "kestrune.diagnostics.coverage";
// One text serves both refusals: for an installed package it is the scan's error, for a loose
// folder it ends a "mods: skipping" line.
constexpr const char *kEngineOwned = "Coverage Capture is an engine-owned mod; it cannot be replaced by a package.";

// Fills just what the scan tests look at: the root to scan, and the game and ROM that the built-in
// package takes as its only target.
Kestrune::Runtime runtime_on(const Tree &tree) {
  Kestrune::Runtime r;
  r.root = tree.root;
  r.game_id = modtest::kGame;
  r.rom_sha256 = modtest::kSha;
  return r;
}

// Lists the map keys, not the id and version fields inside each package, so a package filed under
// the wrong key shows. A package in two versions gives two entries.
std::vector<std::string> ids_of(const Kestrune::Runtime &r) {
  std::vector<std::string> ids;
  for (const auto &[id, versions] : r.packages)
    for (const auto &[version, package] : versions) ids.push_back(id + "@" + version);
  return ids;
}

// What the reader says of a manifest text, for the texts the scan passes on.
std::string reader_says(const std::string &text) {
  // The folder is apart from the tree being scanned, so where this text is compared with the
  // scan's error, the two agree only if the reader's message carries no path.
  const std::string dir = testsupport::make_temp_dir();
  testsupport::write_text(dir + "/manifest.toml", text);
  Kestrune::Package p;
  std::string error;
  // A text that the reader accepts would leave no message to compare with, so it fails here and
  // not later in the caller.
  EXPECT_FALSE(Kestrune::read_manifest(dir + "/manifest.toml", p, &error));
  return error;
}

TEST(ModScan, AnEmptyRootGetsItsPackagesFolderAndOnlyTheBuiltInPackage) {
  const Tree tree;
  Kestrune::Runtime r = runtime_on(tree);
  // Preset so that a successful scan is seen to leave the caller's error text alone, not merely to
  // leave it empty.
  std::string error = "untouched";
  ASSERT_TRUE(Kestrune::scan(r, &error));
  EXPECT_EQ(error, "untouched");
  EXPECT_TRUE(fs::is_directory(tree.root / "packages"));
  EXPECT_EQ(ids_of(r), std::vector<std::string>{std::string(kCoverage) + "@1.0.0"});
  // Indexing adds an empty package when the key is missing, so the list above has to be compared
  // first.
  const Kestrune::Package &p = r.packages[kCoverage]["1.0.0"];
  EXPECT_TRUE(p.builtin);
  // No manifest stands behind the built-in package: its format number is 0, and further down its
  // license and root are empty too.
  EXPECT_EQ(p.format_version, 0);
  EXPECT_EQ(p.name, "Developer diagnostics");
  EXPECT_EQ(p.author, "kestrune");
  EXPECT_EQ(p.description, "Local diagnostics shared by every SNES game.");
  EXPECT_TRUE(p.license.empty());
  EXPECT_TRUE(p.root.empty());
  // It targets the run's own game and ROM, whatever they are.
  ASSERT_EQ(p.targets.size(), 1u);
  EXPECT_EQ(p.targets[0].game_id, modtest::kGame);
  EXPECT_EQ(p.targets[0].rom_sha256, modtest::kSha);
  ASSERT_EQ(p.features.size(), 1u);
  const Kestrune::Feature &f = p.features[0];
  EXPECT_EQ(f.id, "capture");
  EXPECT_EQ(f.name, "Coverage Capture");
  EXPECT_EQ(f.description,
            "Record interpreted code and AOT candidates to local files. Checkpoints are saved automatically during "
            "play and on exit.");
  EXPECT_EQ(f.group, "Developer");
  // Joined with "or": a single flag that is on fails the line. Capture in particular must stay off
  // by default.
  EXPECT_FALSE(f.default_enabled || f.experimental || f.presentation_only);
  EXPECT_TRUE(f.requires_.empty() && f.plugins.empty());
  EXPECT_TRUE(p.options.empty() && p.resources.empty() && p.variants.empty() && p.patches.empty());
}

TEST(ModScan, InstalledVersionsAreReadQuietlySkippingFoldersWithoutAManifestFile) {
  const Tree tree;
  const fs::path v19 = tree.install("pkg.a", "1.9.0", manifest("pkg.a", "1.9.0"));
  tree.install("pkg.a", "1.10.0", manifest("pkg.a", "1.10.0"));
  fs::create_directories(tree.root / "packages/pkg.a/2.0.0");                  // no manifest
  fs::create_directories(tree.root / "packages/pkg.a/3.0.0/manifest.toml");   // a folder
  testsupport::write_text((tree.root / "packages/stray.txt").string(), "x");  // a file among the ids
  Kestrune::Runtime r = runtime_on(tree);
  // Skipping among the installed folders must be silent, unlike among loose folders, where a
  // refused manifest prints a line.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(Kestrune::scan(r, nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Versions in byte order: "1.10.0" before "1.9.0".
  EXPECT_EQ(ids_of(r), (std::vector<std::string>{std::string(kCoverage) + "@1.0.0", "pkg.a@1.10.0", "pkg.a@1.9.0"}));
  EXPECT_EQ(r.packages["pkg.a"]["1.9.0"].root, v19);
  // Neither folder name spells this text, so it shows that the manifest's contents were read.
  EXPECT_EQ(r.packages["pkg.a"]["1.9.0"].name, "Pkg pkg.a");
}

TEST(ModScan, AnInstalledPackageThatCannotStandFailsTheWholeScan) {
  const std::string broken = "format_version = 1\nid = \"pkg.a\"\n";
  // The folder names are held to the manifest as text. As numbers "1.0.00" and "1.0.0" might pass
  // for equal, and "RC" for "rc" without regard to case, yet both rows must be refused.
  const struct {
    const char *what, *id_dir, *version_dir;
    std::string text;
    bool path_in_message;  // the mismatch text names the manifest
    std::string message;
  } kCases[] = {
      {"id folder differs", "pkg.b", "1.0.0", manifest("pkg.a", "1.0.0"), true, ""},
      {"version folder has a trailing zero", "pkg.a", "1.0.00", manifest("pkg.a", "1.0.0"), true, ""},
      {"version folder in another letter case", "pkg.a", "1.0.0-RC", manifest("pkg.a", "1.0.0-rc"), true, ""},
      {"the engine's own id", kCoverage, "1.0.0", manifest(kCoverage, "1.0.0"), false, kEngineOwned},
      {"the engine's own id, another version", kCoverage, "2.0.0", manifest(kCoverage, "2.0.0"), false,
       kEngineOwned},
      {"a manifest the reader refuses", "pkg.a", "1.0.0", broken, false, reader_says(broken)},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    const Tree tree;
    // A sound neighbour in each tree: one bad package still fails the scan, even with a good one
    // installed.
    tree.install("pkg.z", "1.0.0", manifest("pkg.z", "1.0.0"));
    const fs::path dir = tree.install(c.id_dir, c.version_dir, c.text);
    Kestrune::Runtime r = runtime_on(tree);
    std::string error;
    EXPECT_FALSE(Kestrune::scan(r, &error));
    const std::string expected =
        c.path_in_message ? "package directory does not match manifest: " + (dir / "manifest.toml").string() : c.message;
    // Guards the comparison below: if reader_says gave back an empty text, a scan that failed
    // without a message would match it.
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(error, expected);
    // What was read before stays; the built-in package never comes.
    EXPECT_EQ(r.packages.count(kCoverage) != 0, false);
  }
}

TEST(ModScan, LooseFoldersBesideTheRootJoinUnlessBrokenShadowedOrTheEnginesId) {
  const Tree tree;
  const fs::path installed = tree.install("pkg.a", "1.0.0", manifest("pkg.a", "1.0.0"));
  tree.put("copy-of-a", manifest("pkg.a", "1.0.0"));  // same id and version as installed
  // A loose folder may have any name. Only under "packages" must the folders repeat the manifest's
  // id and version.
  const fs::path loose = tree.put("any name", manifest("pkg.b", "0.1.0"));
  const fs::path broken = tree.put("broken", "format_version = 1\n");
  const fs::path fake_engine = tree.put("cov-1", manifest(kCoverage, "1.0.0"));
  // Version 9.0.0 clashes with no built-in version, so its refusal shows that the id alone
  // decides.
  const fs::path later_engine = tree.put("cov-9", manifest(kCoverage, "9.0.0"));
  fs::create_directories(tree.mods / "empty");
  // A manifest lying in the root itself must not turn the root into a loose package, so "pkg.root"
  // is missing from the expected list.
  testsupport::write_text((tree.root / "manifest.toml").string(), manifest("pkg.root", "1.0.0"));
  Kestrune::Runtime r = runtime_on(tree);
  testing::internal::CaptureStderr();
  // The scan succeeds although three folders are refused; the same engine id under "packages"
  // would fail it.
  ASSERT_TRUE(Kestrune::scan(r, nullptr));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ids_of(r), (std::vector<std::string>{std::string(kCoverage) + "@1.0.0", "pkg.a@1.0.0", "pkg.b@0.1.0"}));
  EXPECT_EQ(r.packages["pkg.a"]["1.0.0"].root, installed) << "the installed version wins";
  EXPECT_EQ(r.packages["pkg.b"]["0.1.0"].root, loose);
  EXPECT_TRUE(r.packages[kCoverage]["1.0.0"].builtin);
  // Each refused folder gets its own line, in whatever order the folder
  // listing gave them; nothing else is printed.
  const std::vector<std::string> expected = {
      "mods: skipping " + broken.string() + ": " + reader_says("format_version = 1\n"),
      "mods: skipping " + fake_engine.string() + ": " + kEngineOwned,
      "mods: skipping " + later_engine.string() + ": " + kEngineOwned,
  };
  for (const std::string &line : expected) EXPECT_NE(err.find(line + "\n"), std::string::npos) << line << "\n" << err;
  // Together with the search above this pins the output in any order: three lines found and three
  // in all. The shadowed copy, the empty folder and the root's manifest therefore print nothing.
  EXPECT_EQ(testsupport::lines_of(err).size(), expected.size()) << err;
}

TEST(ModScan, APackagesFolderThatCannotBeMadeFailsTheScan) {
  const Tree tree;
  // With a plain file holding the name, the folder cannot be created. The scan must put its own
  // prefix before the system's text for that error.
  testsupport::write_text((tree.root / "packages").string(), "a file where the folder goes");
  Kestrune::Runtime r = runtime_on(tree);
  std::string error;
  EXPECT_FALSE(Kestrune::scan(r, &error));
  EXPECT_EQ(error, "cannot create mods directory: " + std::make_error_code(std::errc::not_a_directory).message());
}

TEST(ModScan, ARootWithoutAParentFolderHasNoLoosePackages) {
  // "mods" relative to a working folder whose other folders hold manifests.
  const Tree tree;
  tree.put("elsewhere", manifest("pkg.c", "1.0.0"));
  const fs::path cwd = fs::current_path();
  fs::current_path(tree.mods);
  Kestrune::Runtime r;
  // The parent of this one-part path is empty. Taking that for the working folder would find
  // "elsewhere" and bring in pkg.c.
  r.root = "preloaded";
  const bool ok = Kestrune::scan(r, nullptr);
  // The working folder belongs to the whole process, so it is restored before ASSERT_TRUE, which
  // leaves the test at once on failure and would strand later tests in this tree.
  fs::current_path(cwd);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ids_of(r), std::vector<std::string>{std::string(kCoverage) + "@1.0.0"});
}

}  // namespace
