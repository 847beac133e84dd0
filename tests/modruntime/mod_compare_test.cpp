// A host's effective mod set against a guest's, across two temp roots: the
// host runtime writes its set text, then the guest starts on its own root
// and compares, adopts, or brackets changes as a temporary selection.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "modruntime/core/mod_runtime.h"
#include "modruntime/core/mod_validate.h"
#include "modruntime/mod_peer_c.h"
#include "modruntime/mod_plan_c.h"
#include "modruntime/mod_queries_c.h"
#include "modruntime/mod_resources_c.h"
#include "modruntime/mod_runtime_c.h"
#include "support/test_support.h"
#include "modruntime/mod_tree_fixture.h"

namespace {

namespace fs = std::filesystem;

// Fill uses id and version twice, as the arguments of tree.install and inside the manifest text,
// so folder and manifest agree. The body is appended as it stands, so each piece of it has to open
// with its own table header.
struct Installed {
  std::string id, version, body;  // body: the manifest's sections after its head
};

// The head ends inside the [[target]] table, with the same game id and ROM hash that Start hands
// to the runtime. Values go in without TOML escaping, so an id or version must hold no quote or
// backslash.
std::string Manifest(const Installed &p) {
  return "format_version = 1\nid = \"" + p.id + "\"\nversion = \"" + p.version + "\"\nname = \"Pkg\"\n\n[[target]]\n" +
         "game_id = \"" + modtest::kGame + "\"\nrom_sha256 = \"" + modtest::kSha + "\"\n" + p.body;
}

// The leading newline lets pieces be joined with plain +. The default matters to the tests: a
// feature that is on by default appears in the set text without any saved state.
std::string Feature(const std::string &id, bool on) {
  return "\n[[feature]]\nid = \"" + id + "\"\nname = \"F\"\ndefault_enabled = " + (on ? "true" : "false") + "\n";
}

// The option names its feature by id, so it may follow another feature's section, as it does in
// kAlpha. The maximum decides availability: level=9 passes against 0..9, level=10 does not.
std::string Level(const std::string &feature, int max) {
  return "\n[[option]]\nfeature = \"" + feature + "\"\nid = \"level\"\nlabel = \"Level\"\ntype = \"integer\"\n" +
         "default = 0\nmin = 0\nmax = " + std::to_string(max) + "\n";
}

// In TOML an [[option.choice]] belongs to the latest [[option]], so the choices must stay directly
// behind this one. With nothing chosen, an enabled feature shows mode=fast in the set text.
std::string Mode(const std::string &feature) {
  return "\n[[option]]\nfeature = \"" + feature + "\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\n" +
         "default = \"fast\"\n[[option.choice]]\nvalue = \"fast\"\nlabel = \"Fast\"\n" +
         "[[option.choice]]\nvalue = \"slow\"\nlabel = \"Slow\"\n";
}

std::string Music(const std::string &feature) {
  return "\n[[resource]]\nfeature = \"" + feature + "\"\nid = \"music\"\nlabel = \"Music\"\nformat = \"folder\"\n" +
         "identity = \"snes.msu1.pack\"\nrequired = false\n";
}

// alpha: "speed" (off, with a level 0..9 and a mode) and "turbo" (on);
// beta: "main" (on).
const Installed kAlpha{"alpha", "1.0.0",
                       Feature("speed", false) + Feature("turbo", true) + Level("speed", 9) + Mode("speed") +
                           Music("speed")};
const Installed kBeta{"beta", "2.0.0", Feature("main", true)};

using Changes = std::function<void()>;

// ASSERT_EQ needs a void function and on failure leaves just this helper. The calling test runs
// on, so a later mismatch may only be the consequence of a failed switch.
void Enable(const char *package, const char *feature, int on) {
  ASSERT_EQ(Kestrune::provider_feature_enable(nullptr, package, feature, on), 1) << package << "/" << feature;
}
// The value travels as text even for an integer. Setting it does not switch the feature on, so a
// value set on alpha's speed while that is off is stored but stays out of the set text.
void SetOption(const char *package, const char *feature, const char *option, const char *value) {
  ASSERT_EQ(Kestrune::provider_feature_set_option(nullptr, package, feature, option, value), 1) << option;
}

// The buffer starts zeroed and the length is checked against its size, so a set too long for 8192
// bytes fails here instead of being compared in cut form.
std::string EffectiveSet() {
  std::vector<char> text(8192, '\0');
  const int length = snes_mod_runtime_effective_set_c(text.data(), int(text.size()));
  EXPECT_LT(length, int(text.size()));
  return std::string(text.data());
}

// A refused query becomes "(none)", which shows up in a failed comparison as something other than
// an empty value.
std::string OptionValue(const char *package, const char *feature, const char *option) {
  char value[64] = {};
  if (!snes_mod_runtime_feature_option_value_c(package, feature, option, value, sizeof value)) return "(none)";
  return value;
}

// The runtime is one process-wide state, so host and guest never run side by side. HostSet starts
// it on the host's root and takes the set text. StartGuest then starts it again on the guest's
// root, and that string is all that crosses over. A test that needs both must therefore call
// HostSet first.
class ModCompare : public ::testing::Test {
 protected:
  modtest::Tree host, guest;

  void SetUp() override { snes_mod_runtime_reset_c(); }
  // The runtime is reset before its folders go. Removing the parent of mods takes along whatever
  // else the tree keeps beside it, and remove_all accepts a path that no longer exists.
  void TearDown() override {
    snes_mod_runtime_reset_c();
    fs::remove_all(host.mods.parent_path());
    fs::remove_all(guest.mods.parent_path());
  }

  // Both callers run this before Start, so the packages are on disk when the runtime starts.
  static void Fill(const modtest::Tree &tree, const std::vector<Installed> &packages) {
    for (const Installed &p : packages) tree.install(p.id, p.version, Manifest(p));
  }
  // The game id and hash are those Manifest writes, so the packages match the running game. Tests
  // also call this a second time on the same root to see what a fresh start reads back.
  static bool Start(const modtest::Tree &tree) {
    return Kestrune::mod_runtime_initialize(tree.root, modtest::kGame, modtest::kSha, nullptr);
  }
  // The host's set text after `changes` on a runtime started on its root;
  // the guest runtime is started afterwards.
  std::string HostSet(const std::vector<Installed> &packages, const Changes &changes) {
    Fill(host, packages);
    // This has to be EXPECT: the ASSERT macros return without a value, which a function returning
    // a string cannot do.
    EXPECT_TRUE(Start(host));
    // A std::function made from nullptr tests false, so a caller passing nullptr keeps the
    // manifests' defaults.
    if (changes) changes();
    return EffectiveSet();
  }
  // There is no reset between host and guest, because starting on the guest's root replaces the
  // host's selections. The changes run after the start, since they act on the live runtime.
  void StartGuest(const std::vector<Installed> &packages, const Changes &changes = nullptr) {
    Fill(guest, packages);
    ASSERT_TRUE(Start(guest));
    if (changes) changes();
  }
};

// Code 1 is a missing package, 2 a missing version, and 3 a missing feature, option or value or
// merely a different selection. The specific messages come first; the general "your selection
// differs" is left for a host set whose named parts are available here.
TEST_F(ModCompare, TheFirstDifferenceGivesItsCodeAndMessage) {
  // The extra option reaches the set text only when the row switches speed on, since a feature
  // that is off contributes no line and so no options.
  const Installed kAlphaWithZoom{"alpha", "1.0.0",
                                 kAlpha.body + "\n[[option]]\nfeature = \"speed\"\nid = \"zoom\"\nlabel = \"Zoom\"\n"};
  // A level of 12 is legal here, within 0..20, but not in the guest's kAlpha with 0..9. Mode is
  // left out, so level is the one option the speed line can carry.
  const Installed kAlphaUpTo20{"alpha", "1.0.0",
                               Feature("speed", false) + Feature("turbo", true) + Level("speed", 20)};
  // Boost is off by default, so the row has to enable it before the host's text names something
  // the guest does not have.
  const Installed kAlphaWithBoost{"alpha", "1.0.0", kAlpha.body + Feature("boost", false)};
  const struct {
    const char *what;
    std::vector<Installed> host, guest;
    Changes host_changes, guest_changes;
    int code;
    const char *message;
  } kCases[] = {
      {"the same trees and choices", {kAlpha, kBeta}, {kAlpha, kBeta}, nullptr, nullptr, 0, ""},
      {"the same choices reached differently", {kAlpha, kBeta}, {kAlpha, kBeta},
       [] { SetOption("alpha", "speed", "level", "0"); }, nullptr, 0, ""},
      {"a package the guest lacks", {kAlpha, kBeta}, {kAlpha}, nullptr, nullptr, 1, "missing mod: beta"},
      {"a version the guest lacks", {kAlpha, kBeta}, {kAlpha, {"beta", "1.0.0", kBeta.body}}, nullptr, nullptr, 2,
       "beta needs version 2.0.0"},
      {"a feature the guest's version lacks", {kAlphaWithBoost}, {kAlpha}, [] { Enable("alpha", "boost", 1); },
       nullptr, 3, "alpha has no feature boost"},
      {"an option the guest's version lacks", {kAlphaWithZoom}, {kAlpha}, [] { Enable("alpha", "speed", 1); },
       nullptr, 3, "alpha has no option zoom"},
      {"a value out of the guest's range", {kAlphaUpTo20}, {kAlpha},
       [] {
         Enable("alpha", "speed", 1);
         // The level counts only because speed was switched on first; with speed off, 12 would
         // never reach the guest.
         SetOption("alpha", "speed", "level", "12");
       },
       nullptr, 3, "level=12 not available here"},
      {"a feature on at the host only", {kAlpha, kBeta}, {kAlpha, kBeta}, [] { Enable("alpha", "speed", 1); },
       nullptr, 3, "your selection differs; match the host's"},
      {"a value set at the guest only", {kAlpha}, {kAlpha}, [] { Enable("alpha", "speed", 1); },
       [] { SetOption("alpha", "speed", "mode", "slow"); }, 3, "your selection differs; match the host's"},
      {"nothing at the host, something at the guest", {kAlpha, kBeta}, {kAlpha, kBeta},
       [] {
         // With both default features off the host's text is "(none)", which names nothing that
         // could be missing. The guest still has turbo and main on, so the selection alone
         // differs.
         Enable("alpha", "turbo", 0);
         Enable("beta", "main", 0);
       },
       nullptr, 3, "your selection differs; match the host's"},
      {"nothing on either side", {kAlpha, kBeta}, {kAlpha, kBeta},
       [] {
         Enable("alpha", "turbo", 0);
         Enable("beta", "main", 0);
       },
       [] {
         // The guest drops the same two defaults, so both texts are "(none)" and the code is 0.
         Enable("alpha", "turbo", 0);
         Enable("beta", "main", 0);
       },
       0, ""},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string set = HostSet(c.host, c.host_changes);
    StartGuest(c.guest, c.guest_changes);
    char message[128];
    // Filling without a terminator proves that the call writes one itself, also for the empty
    // message that goes with code 0.
    std::memset(message, 'x', sizeof message);
    EXPECT_EQ(snes_mod_runtime_check_set_c(set.c_str(), message, sizeof message), c.code) << set;
    EXPECT_STREQ(message, c.message);
    // Each row needs untouched roots, or packages from the row before would still be installed.
    // The old trees are deleted before the members are replaced, because afterwards their paths
    // are lost. The trees made after the last row fall to the framework's own TearDown.
    TearDown();
    host = {};
    guest = {};
  }
}

// A line counts when it reads package@version/feature, followed by option=value tokens. In "speed
// zoom" then a tab and "level=3", zoom has no = and is skipped, and 3 lies in 0..9, so nothing is
// missing and only the final comparison fails. That comparison is on the text itself: dropping the
// last line feed is enough to differ.
TEST_F(ModCompare, HostLinesAreReadLeniently) {
  StartGuest({kAlpha});
  // turbo is on at the guest, so any text that only names available things
  // but is not the guest's set differs.
  const struct {
    const char *what;
    const char *set;
    int code;
    const char *message;
  } kCases[] = {
      {"no set", nullptr, 3, "no set supplied"},
      {"the guest's own set", "alpha@1.0.0/turbo\n", 0, ""},
      {"the same without its last line feed", "alpha@1.0.0/turbo", 3, "your selection differs; match the host's"},
      {"lines without a slash or an at are skipped", "gamma@1.0.0\ngamma/speed\n\n(none)\n", 3,
       "your selection differs; match the host's"},
      {"a slash before the at does not count", "gamma/x@1.0.0\n", 3, "your selection differs; match the host's"},
      {"tokens without = are skipped", "alpha@1.0.0/speed  zoom\tlevel=3 \n", 3,
       "your selection differs; match the host's"},
      {"a token splits at its first =", "alpha@1.0.0/speed mode=slow=fast\n", 3, "mode=slow=fast not available here"},
      {"the version runs to the first slash", "alpha@1.0.0/x/speed\n", 3, "alpha has no feature x/speed"},
      {"the first problem wins", "alpha@1.0.0/speed level=10\nbeta@2.0.0/main\n", 3, "level=10 not available here"},
      {"an empty package id", "@1.0.0/speed\n", 1, "missing mod: "},
      {"the built-in package", "kestrune.diagnostics.coverage@9/capture\n", 2,
       "kestrune.diagnostics.coverage needs version 9"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    // The old content shows that a matching set clears the message and does not just leave it
    // alone.
    char message[96] = "stale";
    EXPECT_EQ(snes_mod_runtime_check_set_c(c.set, message, sizeof message), c.code);
    EXPECT_STREQ(message, c.message);
  }
  // No buffer, or none of it: the code alone.
  EXPECT_EQ(snes_mod_runtime_check_set_c("beta@2.0.0/main\n", nullptr, 64), 1);
  char untouched[8] = "keep";
  EXPECT_EQ(snes_mod_runtime_check_set_c("beta@2.0.0/main\n", untouched, 0), 1);
  EXPECT_STREQ(untouched, "keep");
  // Eight bytes hold seven characters and the terminator, so "missing mod: beta" is cut to
  // "missing".
  char small[8];
  EXPECT_EQ(snes_mod_runtime_check_set_c("beta@2.0.0/main\n", small, sizeof small), 1);
  EXPECT_STREQ(small, "missing");
}

// The size of the local set is judged before the host's text is looked at. Even an empty text, or
// one naming a feature that does not exist, gets 4.
TEST_F(ModCompare, ALocalSetTooLongToCompareGivesFour) {
  // 50 features on with 90-character ids: about 5,000 characters of set.
  std::string body;
  // Counting from 10 to 59 keeps each suffix at two digits, so the ids all have 88 + 2 = 90
  // characters. Fifty of them make 4,500 characters, already past 4096 without the package names.
  for (int i = 0; i < 50; i++) body += Feature(std::string(88, 'f') + std::to_string(10 + i), true);
  StartGuest({{"big", "1.0.0", body}});
  // Checks the fixture itself: if shorter ids brought the set below this length, the expected code
  // 4 would no longer apply.
  ASSERT_GE(EffectiveSet().size(), 4096u);
  for (const char *set : {"(none)\n", "big@1.0.0/f\n", ""}) {
    char message[64] = {};
    EXPECT_EQ(snes_mod_runtime_check_set_c(set, message, sizeof message), 4) << set;
    EXPECT_STREQ(message, "local mod set too large to compare");
    // Cleared in between so that the second message has to come from the adoption and not from the
    // check.
    std::memset(message, 0, sizeof message);
    EXPECT_EQ(snes_mod_runtime_adopt_set_c(set, message, sizeof message), 4) << set;
    EXPECT_STREQ(message, "local mod set too large to compare");
  }
  EXPECT_FALSE(fs::exists(guest.root / "state.toml"));
}

// Adoption must do more than switch on what the text names. Speed is turned on, turbo and main are
// turned off because no line mentions them, and the guest's stored level 7 gives way to 3.
TEST_F(ModCompare, AdoptionSwitchesOffThenOnThenSaves) {
  // Host: speed on with level 3 and mode slow, turbo off, beta's main off.
  const std::string set = HostSet({kAlpha, kBeta}, [] {
    Enable("alpha", "turbo", 0);
    Enable("alpha", "speed", 1);
    SetOption("alpha", "speed", "level", "3");
    SetOption("alpha", "speed", "mode", "slow");
    Enable("beta", "main", 0);
  });
  // Features that are off leave no line, so beta vanishes from the text altogether. The guest has
  // to read its absence as "off".
  ASSERT_EQ(set, "alpha@1.0.0/speed level=3 mode=slow\n");
  // Guest: the defaults (turbo and main on) and a level of 7 kept for speed.
  StartGuest({kAlpha, kBeta}, [] { SetOption("alpha", "speed", "level", "7"); });
  char message[128] = "stale";
  EXPECT_EQ(snes_mod_runtime_adopt_set_c(set.c_str(), message, sizeof message), 0);
  EXPECT_STREQ(message, "");
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("alpha", "speed"), 1);
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("alpha", "turbo"), 0);
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("beta", "main"), 0);
  EXPECT_EQ(OptionValue("alpha", "speed", "level"), "3");
  EXPECT_EQ(OptionValue("alpha", "speed", "mode"), "slow");
  // The guest now produces the host's text character for character, which is why the check that
  // follows returns 0.
  EXPECT_EQ(EffectiveSet(), set);
  EXPECT_EQ(snes_mod_runtime_check_set_c(set.c_str(), message, sizeof message), 0);

  // The file holds the adopted set; the built-in package is written too.
  EXPECT_EQ(testsupport::read_text((guest.root / "state.toml").string()),
            "format_version = 1\n"
            "\n[[package]]\nid = \"alpha\"\nversion = \"1.0.0\"\n"
            "\n[[package]]\nid = \"beta\"\nversion = \"2.0.0\"\n"
            "\n[[package]]\nid = \"kestrune.diagnostics.coverage\"\nversion = \"1.0.0\"\n"
            "\n[[feature]]\npackage_id = \"alpha\"\nid = \"speed\"\nenabled = true\n"
            "\n[feature.values]\nlevel = \"3\"\nmode = \"slow\"\n"
            "\n[[feature]]\npackage_id = \"alpha\"\nid = \"turbo\"\nenabled = false\n"
            "\n[[feature]]\npackage_id = \"beta\"\nid = \"main\"\nenabled = false\n"
            "\n[[feature]]\npackage_id = \"kestrune.diagnostics.coverage\"\nid = \"capture\"\nenabled = false\n");
  // And a fresh start reads the same set back.
  ASSERT_TRUE(Start(guest));
  EXPECT_EQ(EffectiveSet(), set);
}

TEST_F(ModCompare, AdoptingNothingSwitchesEverythingOff) {
  StartGuest({kAlpha, kBeta});
  char message[64] = "stale";
  // The same text gives 3 here and 0 from the adoption below. A mere difference in selection is
  // what adoption resolves, while missing packages or versions stop both calls.
  EXPECT_EQ(snes_mod_runtime_check_set_c("(none)\n", message, sizeof message), 3);
  EXPECT_STREQ(message, "your selection differs; match the host's");
  EXPECT_EQ(snes_mod_runtime_adopt_set_c("(none)\n", message, sizeof message), 0);
  EXPECT_STREQ(message, "");
  EXPECT_EQ(EffectiveSet(), "(none)\n");
  EXPECT_TRUE(fs::exists(guest.root / "state.toml"));
}

TEST_F(ModCompare, AdoptionPicksTheHostsVersion) {
  // Both versions installed here; the one that sorts last (2.0.0) counts
  // until the host's 1.0.0 is adopted.
  StartGuest({{"beta", "1.0.0", kBeta.body}, kBeta});
  EXPECT_EQ(EffectiveSet(), "beta@2.0.0/main\n");
  char message[64] = "stale";
  // Version 1.0.0 is installed, so this is no code 2 even though 2.0.0 is in effect. Main is on
  // before and after; what changes is the selected version.
  EXPECT_EQ(snes_mod_runtime_adopt_set_c("beta@1.0.0/main\n", message, sizeof message), 0);
  EXPECT_STREQ(message, "");
  EXPECT_EQ(EffectiveSet(), "beta@1.0.0/main\n");
}

TEST_F(ModCompare, AnEqualSetIsNotAdoptedAgain) {
  StartGuest({kAlpha, kBeta});
  const std::string set = EffectiveSet();
  char message[64] = "stale";
  EXPECT_EQ(snes_mod_runtime_adopt_set_c(set.c_str(), message, sizeof message), 0);
  EXPECT_STREQ(message, "");
  // An equal set returns before saving, so no state file appears. The refusals below must not
  // create one either.
  EXPECT_FALSE(fs::exists(guest.root / "state.toml"));
  EXPECT_EQ(snes_mod_runtime_adopt_set_c(nullptr, message, sizeof message), 3);
  EXPECT_STREQ(message, "no set supplied");
  EXPECT_EQ(snes_mod_runtime_adopt_set_c("beta@1.0.0/main\n", message, sizeof message), 2);
  EXPECT_STREQ(message, "beta needs version 1.0.0");
  EXPECT_FALSE(fs::exists(guest.root / "state.toml"));
}

TEST_F(ModCompare, AFailedSaveReportsTheWritersMessage) {
  StartGuest({kAlpha});
  // A folder under the writer's temporary name cannot be opened as a file, so the save fails after
  // the switches have been made.
  fs::create_directories(guest.root / "state.toml.tmp");
  char message[96] = "stale";
  // The text gives no mode, so mode stays at its default fast, and the set text afterwards spells
  // it out beside level=2.
  EXPECT_EQ(snes_mod_runtime_adopt_set_c("alpha@1.0.0/speed level=2\n", message, sizeof message), 3);
  EXPECT_STREQ(message, "cannot write mod state");
  EXPECT_STREQ(snes_mod_runtime_last_error_c(), "cannot write mod state");
  // What was switched stays switched in memory.
  EXPECT_EQ(EffectiveSet(), "alpha@1.0.0/speed level=2 mode=fast\n");
  EXPECT_FALSE(fs::exists(guest.root / "state.toml"));
}

TEST_F(ModCompare, AdoptionPassesOnAtMost95Characters) {
  // The full message is 13 characters of "missing mod: " plus 96 of id, 109 in all. That fits the
  // 200-byte buffer, so a shorter result comes from the adoption's own limit and not from the
  // caller's buffer.
  const std::string id(96, 'q');
  const std::string set = HostSet({{id, "1.0.0", Feature("main", true)}}, nullptr);
  ASSERT_EQ(set, id + "@1.0.0/main\n");
  StartGuest({kAlpha});
  const std::string full = "missing mod: " + id;
  char message[200];
  EXPECT_EQ(snes_mod_runtime_check_set_c(set.c_str(), message, sizeof message), 1);
  EXPECT_EQ(std::string(message), full);
  EXPECT_EQ(snes_mod_runtime_adopt_set_c(set.c_str(), message, sizeof message), 1);
  EXPECT_EQ(std::string(message), full.substr(0, 95));
  // A smaller buffer still cuts at its own size.
  char small[20];
  EXPECT_EQ(snes_mod_runtime_adopt_set_c(set.c_str(), small, sizeof small), 1);
  EXPECT_EQ(std::string(small), full.substr(0, 19));
}

// Begin copies the selections and end puts them back, with one exception: resource files chosen in
// between are kept. End also clears the cosmetic allowlist and the committed plan, which were made
// for the temporary set.
TEST_F(ModCompare, ATemporarySetIsUndoneButKeepsItsFiles) {
  StartGuest({kAlpha, kBeta}, [] { SetOption("alpha", "speed", "level", "4"); });
  const std::string before = EffectiveSet();
  ASSERT_EQ(before, "alpha@1.0.0/turbo\nbeta@2.0.0/main\n");
  snes_mod_runtime_set_cosmetic_allow_c("alpha@1.0.0");
  ASSERT_EQ(snes_mod_runtime_begin_temporary_c(), 1);

  // A host's set adopted, and a file chosen, while the set is temporary.
  char message[64] = "stale";
  ASSERT_EQ(snes_mod_runtime_adopt_set_c("alpha@1.0.0/speed level=9\n", message, sizeof message), 0) << message;
  // Written straight into the live state, on a feature whose values were just replaced by
  // adoption, so that the file choice is the part that has to outlive the restore.
  Kestrune::state().selections["alpha"].features["speed"].resources["music"] = "/music/pack";
  EXPECT_EQ(EffectiveSet(), "alpha@1.0.0/speed level=9 mode=fast\n");
  // The file written meanwhile keeps the user's own switches and values.
  {
    // A second Runtime object reads the file from the guest's root and leaves the live state
    // alone. Live, turbo is off and level is 9; the file must still say on and 4.
    Kestrune::Runtime saved;
    saved.root = guest.root;
    ASSERT_TRUE(Kestrune::load_state(saved, nullptr));
    EXPECT_TRUE(saved.selections["alpha"].features["turbo"].enabled);
    EXPECT_EQ(saved.selections["alpha"].features["speed"].values["level"], "4");
  }

  // A plan committed meanwhile, as activation would find it.
  Kestrune::state().committed.ok = false;
  // Together with ok set to false, these entries move each checked field away from its empty
  // state, so the checks at the end can tell a reset plan from one never filled.
  Kestrune::state().committed.diagnostics.push_back({"alpha", "speed", "", "", "code", "text"});
  Kestrune::state().committed.plugins.push_back({"plugin", "alpha", "speed", nullptr});

  snes_mod_runtime_end_temporary_c();
  EXPECT_FALSE(Kestrune::state().temporary_active);
  // The copy is released as well, so a later end has nothing old to restore.
  EXPECT_TRUE(Kestrune::state().saved_selections.empty());
  EXPECT_EQ(EffectiveSet(), before);
  EXPECT_EQ(OptionValue("alpha", "speed", "level"), "4");
  char path[64] = {};
  EXPECT_EQ(snes_mod_runtime_feature_resource_path_c("alpha", "speed", "music", path, sizeof path), 1);
  EXPECT_STREQ(path, "/music/pack");
  char allow[64] = "stale";
  EXPECT_EQ(snes_mod_runtime_get_cosmetic_allow_c(allow, sizeof allow), 0);
  EXPECT_STREQ(allow, "");
  const Kestrune::Validation &committed = Kestrune::state().committed;
  EXPECT_TRUE(committed.ok);
  EXPECT_TRUE(committed.diagnostics.empty());
  EXPECT_TRUE(committed.plugins.empty());
}

TEST_F(ModCompare, BeginTwiceKeepsTheFirstCopyAndEndAloneChangesNothing) {
  StartGuest({kAlpha, kBeta});
  const std::string before = EffectiveSet();
  snes_mod_runtime_set_cosmetic_allow_c("beta@2.0.0");

  // An end without a begin: nothing restored, the allowlist kept.
  Enable("alpha", "speed", 1);
  snes_mod_runtime_end_temporary_c();
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("alpha", "speed"), 1);
  char allow[64] = {};
  EXPECT_EQ(snes_mod_runtime_get_cosmetic_allow_c(allow, sizeof allow), 10);
  // Undoes the switch by hand, so the state equals the earlier snapshot again before the real
  // begin.
  Enable("alpha", "speed", 0);

  ASSERT_EQ(snes_mod_runtime_begin_temporary_c(), 1);
  Enable("alpha", "speed", 1);
  // The second begin also reports 1 but must not copy again. A new copy would hold speed switched
  // on, and the end below would restore that instead of the first state.
  ASSERT_EQ(snes_mod_runtime_begin_temporary_c(), 1);
  Enable("beta", "main", 0);
  snes_mod_runtime_end_temporary_c();
  EXPECT_EQ(EffectiveSet(), before);
  // A second end finds nothing in force.
  Enable("alpha", "speed", 1);
  snes_mod_runtime_end_temporary_c();
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("alpha", "speed"), 1);
}

TEST_F(ModCompare, StartingAfreshEndsATemporarySetWithoutRestoring) {
  StartGuest({kAlpha});
  ASSERT_EQ(snes_mod_runtime_begin_temporary_c(), 1);
  // Starting on the same root drops the temporary mark and the copy, so no later end can write old
  // selections over the new start.
  ASSERT_TRUE(Start(guest));
  EXPECT_FALSE(Kestrune::state().temporary_active);
  EXPECT_TRUE(Kestrune::state().saved_selections.empty());
}

TEST_F(ModCompare, BeforeAStartNothingIsSavedOrHeld) {
  const fs::path here = fs::current_path();
  const fs::path scratch = testsupport::make_temp_dir();
  // A runtime without a root could write relative to the working directory. Moving into an empty
  // folder makes such a stray file visible to the is_empty check below.
  fs::current_path(scratch);
  EXPECT_EQ(snes_mod_runtime_begin_temporary_c(), 0);
  EXPECT_FALSE(Kestrune::state().temporary_active);
  snes_mod_runtime_end_temporary_c();
  char message[64] = "stale";
  // An unstarted runtime has nothing switched on, so its own set is "(none)" and the texts match.
  EXPECT_EQ(snes_mod_runtime_check_set_c("(none)\n", message, sizeof message), 0);
  EXPECT_STREQ(message, "");
  EXPECT_EQ(snes_mod_runtime_check_set_c("alpha@1.0.0/speed\n", message, sizeof message), 1);
  EXPECT_STREQ(message, "missing mod: alpha");
  // Nothing named, yet not the local "(none)": an unstarted runtime has no
  // root to save into.
  EXPECT_EQ(snes_mod_runtime_adopt_set_c("junk\n", message, sizeof message), 3);
  EXPECT_STREQ(message, "could not save the adopted settings");
  EXPECT_TRUE(fs::is_empty(scratch));
  // The working directory is put back before the folder is deleted, both for later tests and
  // because some systems refuse to remove the current directory.
  fs::current_path(here);
  fs::remove_all(scratch);
}

}  // namespace
