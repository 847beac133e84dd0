// Whether coverage capture is on: the inputs in their order of precedence,
// the environment's boolean words, and the checkpoint when it turns off.
#include <gtest/gtest.h>

#include <string>

#include "runtime/coverage/coverage.h"
#include "runtime/coverage/coverage_test_support.h"

namespace {

// Feeds combinations of game default, mod selection, configuration, launch override and
// environment into the capture switch, then checks whether capture ends up on and which input
// decided. One test walks a table of such combinations; two smaller ones cover the exposed flag
// and the checkpoint hook. The switch is process-wide state, so each test holds a
// ScopedCoverageCapture, which starts with capture forced off and the capture variables cleared.
// Inputs take effect through tier2_capture_configure, so the environment is set before that call.
struct PrecedenceCase {
  const char *what;
  // For config and launch, -1 means no setting, 0 off and 1 on. A selection of 0 is no choice
  // rather than "off", so the game default still decides.
  int default_enabled, selection, config, launch;
  const char *capture_env, *tier2_env, *journal_env;  // null = unset
  int enabled;
  // Compared as well as the on/off result, so a row that gets the right answer from the wrong
  // input still fails.
  const char *source;
  const char *message;  // expected on standard error, "" = nothing
};

// Together the rows fix this order, strongest first: launch, KESTRUNE_TIER2_CAPTURE,
// KESTRUNE_TIER2, journal path, config, selection, default. An unusable word passes the decision
// on: with "maybe" and config 0 the result is off with source "config", but with a journal path it
// is on with source "journal environment".
const PrecedenceCase kCases[] = {
    {"nothing set", 0, 0, -1, -1, nullptr, nullptr, nullptr, 0, "default", ""},
    {"game default", 1, 0, -1, -1, nullptr, nullptr, nullptr, 1, "default", ""},
    {"mod selection", 0, 1, -1, -1, nullptr, nullptr, nullptr, 1, "mod", ""},
    {"configuration off over the selection", 0, 1, 0, -1, nullptr, nullptr, nullptr, 0, "config", ""},
    {"configuration on", 0, 0, 1, -1, nullptr, nullptr, nullptr, 1, "config", ""},
    {"KESTRUNE_TIER2_CAPTURE over the configuration", 0, 0, 0, -1, "1", nullptr, nullptr, 1, "environment", ""},
    {"KESTRUNE_TIER2=TRUE over the configuration", 0, 0, 0, -1, nullptr, "TRUE", nullptr, 1, "environment", ""},
    {"Off, any case", 0, 0, 1, -1, "Off", nullptr, nullptr, 0, "environment", ""},
    {"an empty KESTRUNE_TIER2_CAPTURE falls back", 0, 0, -1, -1, "", "yes", nullptr, 1, "environment", ""},
    {"KESTRUNE_TIER2_CAPTURE before KESTRUNE_TIER2", 1, 0, -1, -1, "no", "on", nullptr, 0, "environment", ""},
    {"not a boolean word", 0, 0, 0, -1, nullptr, "maybe", nullptr, 0, "config",
     "[coverage] invalid boolean 'maybe'; override ignored\n"},
    {"the word is shown lower-cased", 0, 0, 1, -1, nullptr, "MayBe", nullptr, 1, "config",
     "[coverage] invalid boolean 'maybe'; override ignored\n"},
    {"eight characters are ignored silently", 0, 0, 1, -1, nullptr, "disabled", nullptr, 1, "config", ""},
    {"a journal path turns capture on", 0, 0, 0, -1, nullptr, nullptr, "/tmp/j.jsonl", 1, "journal environment",
     ""},
    {"a journal path after an ignored word", 0, 0, -1, -1, nullptr, "disabled", "/tmp/j.jsonl", 1,
     "journal environment", ""},
    {"a journal path after an invalid word", 0, 0, -1, -1, nullptr, "maybe", "/tmp/j.jsonl", 1,
     "journal environment", "[coverage] invalid boolean 'maybe'; override ignored\n"},
    {"journal 0 is no journal", 0, 0, -1, -1, nullptr, nullptr, "0", 0, "default", ""},
    {"an empty journal is no journal", 0, 0, -1, -1, nullptr, nullptr, "", 0, "default", ""},
    {"the environment decided, the journal path is not consulted", 0, 0, -1, -1, nullptr, "0", "/tmp/j.jsonl", 0,
     "environment", ""},
    {"launch override off beats everything", 1, 1, 1, 0, "1", "1", "/tmp/j.jsonl", 0, "launch", ""},
    {"launch override on", 0, 0, 0, 1, "off", nullptr, nullptr, 1, "launch", ""},
};

TEST(CoverageSwitch, PrecedenceOfTheInputs) {
  coveragetest::ScopedCoverageCapture scope(false);
  for (const PrecedenceCase &c : kCases) {
    // This also clears KESTRUNE_COVERAGE_DIR, so the next line must point it back at the temporary
    // folder.
    for (const char *name : coveragetest::kCaptureSwitches) scope.env().set(name, nullptr);
    scope.env().set("KESTRUNE_COVERAGE_DIR", scope.dir().c_str());
    tier2_capture_configure(0, -1, -1);
    tier2_capture_set_default_enabled(c.default_enabled);
    tier2_capture_set_selection(c.selection);
    scope.env().set("KESTRUNE_TIER2_CAPTURE", c.capture_env);
    scope.env().set("KESTRUNE_TIER2", c.tier2_env);
    scope.env().set("KESTRUNE_TIER2_JOURNAL", c.journal_env);
    ::testing::internal::CaptureStderr();
    // Only this call runs under the stderr capture, so output from the set-up above is not
    // compared with the row's message.
    tier2_capture_configure(0, c.config, c.launch);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message) << c.what;
    EXPECT_EQ(tier2_capture_enabled(), c.enabled) << c.what;
    EXPECT_EQ(g_tier2_capture_active, c.enabled) << c.what;
    EXPECT_STREQ(tier2_capture_setting_source(), c.source) << c.what;
  }
  // The scope's destructor does not reset these two values, so they would otherwise carry over
  // into later tests.
  tier2_capture_set_default_enabled(0);
  tier2_capture_set_selection(0);
}

TEST(CoverageSwitch, ExposedFlagIsStoredAsZeroOrOne) {
  coveragetest::ScopedCoverageCapture scope(false);
  // 7 stands for any non-zero value; launch 0 keeps capture off meanwhile.
  tier2_capture_configure(7, -1, 0);
  EXPECT_EQ(tier2_capture_exposed(), 1);
  tier2_capture_configure(0, -1, 0);
  EXPECT_EQ(tier2_capture_exposed(), 0);
}

int s_checkpoints;
int s_enabled_in_checkpoint;
void checkpoint() {
  s_checkpoints++;
  s_enabled_in_checkpoint = tier2_capture_enabled();
}

TEST(CoverageSwitch, CheckpointRunsOnceWhenCaptureTurnsOffWhileItStillReadsOn) {
  coveragetest::ScopedCoverageCapture scope(false);
  scope.env().set("KESTRUNE_TIER2", "1");
  s_checkpoints = 0;
  // Must follow the scope's construction, which clears the hook.
  tier2_capture_set_checkpoint_hook(checkpoint);
  tier2_capture_configure(0, -1, -1);
  ASSERT_EQ(tier2_capture_enabled(), 1);
  // The environment still outranks config here, so capture stays on and no checkpoint is due.
  tier2_capture_configure(0, 1, -1);  // on -> on
  EXPECT_EQ(s_checkpoints, 0);
  tier2_capture_configure(0, -1, 0);  // the launch override turns it off
  EXPECT_EQ(s_checkpoints, 1);
  EXPECT_EQ(s_enabled_in_checkpoint, 1);
  EXPECT_EQ(tier2_capture_enabled(), 0);
  tier2_capture_configure(0, 0, 0);  // off -> off
  EXPECT_EQ(s_checkpoints, 1);
  tier2_capture_set_checkpoint_hook(nullptr);
}

}  // namespace
