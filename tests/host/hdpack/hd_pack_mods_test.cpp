// The start-up's HD packs of the mod packages taking part in the run: the
// plan rows and package folders come from the mod runtime itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/bringup/bringup.h"
#include "modruntime/mod_runtime_c.h"
#include "modruntime/mod_tree_fixture.h"
#include "support/test_support.h"
#include "video/hdpack/hd_pack.h"

namespace {

namespace fs = std::filesystem;

// A package whose "hdpack" folder replaces one tile, with its feature on or
// off, and possibly a selection naming a version no longer installed.
TEST(HdPackMods, ThePlannedPackagesHdpackFolderIsLoaded) {
  // Each row differs in the feature switch and the saved selection, and tiles is the count
  // expected once the runtime has started.
  const struct {
    const char *what;
    bool on;
    const char *selected_version;  // null: none saved
    int tiles;
  } kCases[] = {
      {"feature on", true, nullptr, 1},
      {"feature off", false, nullptr, 0},
      {"a stale selected version", true, "9.9.9", 1},
  };
  // Both variables are removed from the process first, so values inherited from the shell running
  // the tests cannot reach LoadHdPacks.
  unsetenv("KESTRUNE_HDPACK");
  unsetenv("KESTRUNE_HDPACK_DUMP");
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    modtest::Tree tree;
    // The target repeats the game id and hash later given to the runtime's initialisation, so the
    // package applies to this game. Only default_enabled varies between the cases.
    const std::string manifest = "format_version = 1\nid = \"pkg.hd\"\nversion = \"1.0.0\"\nname = \"HD\"\n\n"
                                 "[[target]]\ngame_id = \"" + std::string(modtest::kGame) + "\"\nrom_sha256 = \"" +
                                 modtest::kSha + "\"\n\n[[feature]]\nid = \"tiles\"\nname = \"Tiles\"\n" +
                                 "default_enabled = " + (c.on ? "true" : "false") + "\n";
    const fs::path folder = tree.install("pkg.hd", "1.0.0", manifest);
    fs::create_directories(folder / "hdpack");
    // The sheet is 256 by 256 pixels, row after row, and zero except for the 8 by 8 block in its
    // top left corner; its last pixel, x = 7 and y = 7, is element 7 * 256 + 7 = 1799.
    std::vector<uint32_t> sheet(256 * 256, 0);
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++) sheet[size_t(y) * 256 + x] = 0xFF204060u;
    ASSERT_TRUE(HdPack_WritePng((folder / "hdpack/sheet.png").string().c_str(), sheet.data()));
    // The text holds a single tile line, which is where the expected count of 1 comes from.
    ASSERT_TRUE(testsupport::write_text((folder / "hdpack/hdpack.txt").string(), "image sheet.png\ntile 4 10 * 0 0\n"));
    // Only 1.0.0 is installed, so a saved 9.9.9 matches nothing, yet the package must still take
    // part.
    if (c.selected_version)
      ASSERT_TRUE(testsupport::write_text((tree.root / "state.toml").string(),
                                          std::string("[[package]]\nid = \"pkg.hd\"\nversion = \"") +
                                              c.selected_version + "\"\n"));

    snes_mod_runtime_reset_c();
    HdPack_ResetForTesting();
    // This output is thrown away, but the capture has to be ended before the next one starts, as
    // GoogleTest allows one stderr capture at a time.
    testing::internal::CaptureStderr();
    LoadHdPacks();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(HdPack_TileCount(), 0) << "without a started runtime no package takes part";

    ASSERT_EQ(snes_mod_runtime_initialize_c(tree.root.string().c_str(), modtest::kGame, modtest::kSha.c_str()), 1)
        << snes_mod_runtime_last_error_c();
    testing::internal::CaptureStderr();
    LoadHdPacks();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(HdPack_TileCount(), c.tiles) << said;
    // Two truth values are compared, so the line must appear when a tile is expected and must be
    // absent when the feature is off.
    EXPECT_EQ(said.find("[hdpack] " + (folder / "hdpack").string() + ": 1 tiles") != std::string::npos, c.tiles == 1)
        << said;

    snes_mod_runtime_reset_c();
    HdPack_ResetForTesting();
    fs::remove_all(tree.mods.parent_path());
  }
}

}  // namespace
