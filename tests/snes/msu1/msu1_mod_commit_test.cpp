// The MSU-1 set-up after the mod runtime's commit: the pack the enabled
// features chose is the base the music code opens, and a plan without a
// pack leaves MSU-1 off even when the user had pointed KESTRUNE_MSU1 at one.
#include "tests/snes/msu1/msu1_fixture.h"

#include "modruntime/core/mod_runtime.h"
#include "modruntime/mod_runtime_c.h"

namespace msutest {
namespace {

namespace fs = std::filesystem;

class Msu1ModCommit : public Msu1Fixture {
 protected:
  void TearDown() override {
    snes_mod_runtime_reset_c();
    Msu1Fixture::TearDown();
  }
};

TEST_F(Msu1ModCommit, TheMusicOpensWhatTheCommitChose) {
  const std::string sha(64, 'a');
  const fs::path root = fs::path(path("mods")) / "preloaded";
  const fs::path version = root / "packages" / "pkg.music" / "1.0.0";
  fs::create_directories(version);
  fs::create_directories(path("pack"));
  ASSERT_TRUE(testsupport::write_text(
      (version / "manifest.toml").string(),
      "format_version = 1\nid = \"pkg.music\"\nversion = \"1.0.0\"\nname = \"Music\"\n\n[[target]]\n"
      "game_id = \"game\"\nrom_sha256 = \"" + sha + "\"\n\n[[feature]]\nid = \"music\"\nname = \"Music\"\n"
      "default_enabled = true\n\n[[resource]]\nfeature = \"music\"\nid = \"pack\"\nlabel = \"Pack\"\n"
      "format = \"folder\"\nidentity = \"snes.msu1.pack\"\nrequired = false\n"));
  for (const bool chosen : {true, false}) {
    SCOPED_TRACE(chosen ? "a pack chosen" : "no pack chosen");
    fs::remove(root / "state.toml");  // the first round's commit saved its choice
    setenv("KESTRUNE_MSU1", "/user/pack", 1);
    ASSERT_TRUE(Kestrune::mod_runtime_initialize(root, "game", sha, nullptr)) << snes_mod_runtime_last_error_c();
    if (chosen) Kestrune::state().selections["pkg.music"].features["music"].resources["pack"] = path("pack");
    ASSERT_EQ(snes_mod_runtime_commit_c(""), 1) << snes_mod_runtime_last_error_c();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(msu1_init());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(msu1_enabled(), chosen);
    EXPECT_STREQ(msu1_state()->basePath, chosen ? path("pack").c_str() : "");
  }
}

}  // namespace
}  // namespace msutest
