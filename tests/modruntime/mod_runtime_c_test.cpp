// The mod runtime's start and commit as the host's start-up meets them.
#include <gtest/gtest.h>

#include <string>

#include "modruntime/mod_runtime_c.h"

namespace {

// The digest must be exactly 64 lower-case hex digits: 63, 65, a capital 'A' or a final 'g' are
// all refused. An empty game id is refused even with a good digest. The runtime stays unstarted
// each time.
TEST(ModRuntimeStart, ATargetIdentityMustBeAGameIdAndALowerCaseDigest) {
  const std::string good(64, 'a'), upper(64, 'A'), short_one(63, 'a'), long_one(65, 'a'),
      not_hex = std::string(63, 'a') + "g";
  const struct {
    const char *root, *game, *sha;
    const char *error;
  } kCases[] = {
      {nullptr, nullptr, nullptr, "invalid SNES mod target identity"},
      {"mods", "", good.c_str(), "invalid SNES mod target identity"},
      {"mods", "game", upper.c_str(), "invalid SNES mod target identity"},
      {"mods", "game", short_one.c_str(), "invalid SNES mod target identity"},
      {"mods", "game", long_one.c_str(), "invalid SNES mod target identity"},
      {"mods", "game", not_hex.c_str(), "invalid SNES mod target identity"},
  };
  for (const auto &c : kCases) {
    // The reset clears the error text, so the message checked below comes from this row's call.
    snes_mod_runtime_reset_c();
    EXPECT_EQ(snes_mod_runtime_initialize_c(c.root, c.game, c.sha), 0);
    EXPECT_STREQ(snes_mod_runtime_last_error_c(), c.error);
    EXPECT_EQ(snes_mod_runtime_initialized_c(), 0);
  }
}

// With nothing started there is nothing to commit, which counts as success: even a null path
// returns 1 and leaves no error.
TEST(ModRuntimeStart, ACommitWithoutAStartedRuntimeChangesNothing) {
  snes_mod_runtime_reset_c();
  EXPECT_STREQ(snes_mod_runtime_last_error_c(), "");
  EXPECT_EQ(snes_mod_runtime_commit_c("any.sfc"), 1);
  EXPECT_EQ(snes_mod_runtime_commit_c(nullptr), 1);
  EXPECT_STREQ(snes_mod_runtime_last_error_c(), "");
}

}  // namespace
