// The runtime record: the entry frame, the last error, the ROM catalogue
// hand-over, and starting on a mods root.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "mod_tree_fixture.h"
#include "modruntime/core/mod_runtime.h"
#include "modruntime/mod_runtime_c.h"

namespace {

namespace fs = std::filesystem;
using modtest::kSha;

TEST(ModRuntimeRecord, TheLastErrorIsEmptyBeforeAnyCall) {
  // A process of its own, so no earlier test has touched the record.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(*snes_mod_runtime_last_error_c() == '\0' ? 0 : 1), testing::ExitedWithCode(0), "");
}

TEST(ModRuntimeRecord, TheEntryFrameReportsAnEscapingExceptionAndGivesItsFailureValue) {
  snes_mod_runtime_reset_c();
  testing::internal::CaptureStderr();
  const int with_message = Kestrune::mod_entry("snes_mod_runtime_commit_c", 0, []() -> int {
    throw std::runtime_error("disk on fire");
  });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "mods: snes_mod_runtime_commit_c failed: disk on fire\n");
  EXPECT_EQ(with_message, 0);
  EXPECT_STREQ(snes_mod_runtime_last_error_c(), "Mods are unavailable: disk on fire");

  testing::internal::CaptureStderr();
  const char *without = Kestrune::mod_entry("some_entry", static_cast<const char *>(nullptr),
                                            []() -> const char * { throw 42; });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "mods: some_entry failed: unknown exception\n");
  EXPECT_EQ(without, nullptr);
  EXPECT_STREQ(snes_mod_runtime_last_error_c(), "Mods are unavailable: unknown exception");

  // A body that returns normally passes its result through and leaves the
  // last error alone.
  testing::internal::CaptureStderr();
  EXPECT_EQ(Kestrune::mod_entry("some_entry", 0, [] { return 7; }), 7);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_STREQ(snes_mod_runtime_last_error_c(), "Mods are unavailable: unknown exception");
}

TEST(ModRuntimeRecord, AStartThatThrowsIsReportedUnderItsOwnName) {
  // With the working folder gone, a relative root cannot be made absolute.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string gone = testsupport::make_temp_dir() + "/gone";
  EXPECT_EXIT(
      {
        fs::create_directories(gone);
        if (::chdir(gone.c_str()) != 0 || ::rmdir(gone.c_str()) != 0) std::exit(2);
        const int rc = snes_mod_runtime_initialize_c("mods/preloaded", "game", kSha.c_str());
        const std::string error = snes_mod_runtime_last_error_c();
        std::exit(rc == 0 && error.rfind("Mods are unavailable: ", 0) == 0 && error.size() > 22 &&
                          !snes_mod_runtime_initialized_c()
                      ? 0
                      : 1);
      },
      testing::ExitedWithCode(0), "^mods: snes_mod_runtime_initialize_c failed: [^\n]+\n$");
}

TEST(ModRuntimeRecord, TheCatalogueIsKeptOnlyWithRowsAndAPositiveCount) {
  const SnesRomRevision *rows = reinterpret_cast<const SnesRomRevision *>(&kSha);
  const struct {
    const SnesRomRevision *rows;
    int count;
    const SnesRomRevision *kept;
    int32_t kept_count;
  } kCases[] = {
      {rows, 3, rows, 3}, {rows, 0, nullptr, 0}, {rows, -1, nullptr, 0}, {nullptr, 3, nullptr, 0}, {rows, 1, rows, 1},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.count);
    // A stale catalogue first, so clearing shows.
    snes_mod_runtime_set_rom_catalog_c(rows, 9);
    const uint32_t before = Kestrune::g_rom_catalog_generation;
    snes_mod_runtime_set_rom_catalog_c(c.rows, c.count);
    EXPECT_EQ(Kestrune::g_rom_catalog, c.kept);
    EXPECT_EQ(Kestrune::g_rom_catalog_count, c.kept_count);
    EXPECT_EQ(Kestrune::g_rom_catalog_generation, before + 1);
  }
  snes_mod_runtime_set_rom_catalog_c(nullptr, 0);
}

TEST(ModRuntimeRecord, AStartReadsThePackagesAndTheSavedSelectionAndForgetsTheLastStart) {
  const modtest::Tree tree;
  tree.install("pkg.a", "1.0.0", modtest::manifest("pkg.a", "1.0.0"));
  testsupport::write_text((tree.root / "state.toml").string(),
                          "[[feature]]\npackage_id = \"pkg.a\"\nid = \"main\"\nenabled = true\n");
  snes_mod_runtime_reset_c();
  Kestrune::state().last_error = "from before";
  ASSERT_EQ(snes_mod_runtime_initialize_c(tree.root.c_str(), "game", kSha.c_str()), 1)
      << snes_mod_runtime_last_error_c();
  EXPECT_STREQ(snes_mod_runtime_last_error_c(), "");
  EXPECT_EQ(snes_mod_runtime_initialized_c(), 1);
  Kestrune::Runtime &r = Kestrune::state();
  EXPECT_EQ(r.root, tree.root);
  EXPECT_EQ(r.game_id, "game");
  EXPECT_EQ(r.rom_sha256, kSha);
  EXPECT_EQ(r.packages.size(), 2u) << "pkg.a and the built-in package";
  EXPECT_TRUE(r.selections["pkg.a"].features["main"].enabled_set);
  // A change in memory is forgotten by the next start.
  r.selections["pkg.a"].features["main"] = {false, true};
  r.selections["pkg.b"];
  ASSERT_EQ(snes_mod_runtime_initialize_c(tree.root.c_str(), "game", kSha.c_str()), 1);
  EXPECT_TRUE(Kestrune::state().selections["pkg.a"].features["main"].enabled);
  EXPECT_EQ(Kestrune::state().selections.count("pkg.b"), 0u);
  // A playable selection commits; its save leaves no temporary file behind.
  EXPECT_EQ(snes_mod_runtime_commit_c(nullptr), 1);
  EXPECT_STREQ(snes_mod_runtime_last_error_c(), "");
  EXPECT_FALSE(fs::exists(tree.root / "state.toml.tmp"));
}

TEST(ModRuntimeRecord, AStartIsRefusedWithTheScanOrStateTextAndLeavesTheRuntimeUnstarted) {
  const struct {
    const char *what;
    bool engine_package;   // an installed package with the engine's id
    bool state_is_folder;  // "state.toml" exists but is no file
    const char *error;
  } kCases[] = {
      {"the scan fails", true, false,
       "Coverage Capture is an engine-owned mod; it cannot be replaced by a package."},
      {"state.toml cannot be read", false, true, "cannot read mod state"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    const modtest::Tree tree;
    if (c.engine_package)
      tree.install("kestrune.diagnostics.coverage", "1.0.0", modtest::manifest("kestrune.diagnostics.coverage", "1.0.0"));
    if (c.state_is_folder) fs::create_directories(tree.root / "state.toml");
    // Started first on a good root: the refusal leaves it unstarted all the same.
    const modtest::Tree good;
    snes_mod_runtime_reset_c();
    ASSERT_EQ(snes_mod_runtime_initialize_c(good.root.c_str(), "game", kSha.c_str()), 1);
    EXPECT_EQ(snes_mod_runtime_initialize_c(tree.root.c_str(), "game", kSha.c_str()), 0);
    EXPECT_STREQ(snes_mod_runtime_last_error_c(), c.error);
    EXPECT_EQ(snes_mod_runtime_initialized_c(), 0);
    // An unstarted runtime's commit succeeds and keeps the refusal's text.
    EXPECT_EQ(snes_mod_runtime_commit_c("any.sfc"), 1);
    EXPECT_STREQ(snes_mod_runtime_last_error_c(), c.error);
  }
}

}  // namespace
