// What the host and a peer learn of the run's mods on small package trees:
// the plan rows byte for byte, the cosmetic claim with its folder walk and
// the allowlist, package digests, the effective set and the package queries.
#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/services/hash/hash.h"
#include "modruntime/archive/zip_archive.h"
#include "modruntime/core/mod_plan.h"
#include "modruntime/core/mod_runtime.h"
#include "modruntime/mod_exchange_c.h"
#include "modruntime/mod_plan_c.h"
#include "modruntime/mod_plugins_c.h"
#include "modruntime/mod_queries_c.h"
#include "modruntime/mod_runtime_c.h"
#include "modruntime/mod_tree_fixture.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using Kestrune::state;

// Builds small package trees from manifest text, starts the runtime on them and compares what its
// C and C++ queries report with exact rows, strings and counts. The free helpers return manifest
// fragments, which the tests join and pass to Install; Start then loads the tree into the shared
// state(). Several tests edit that state directly to set up a selection, an allowlist or a
// remembered digest. It outlives a single test, so the fixture resets it before and after.
// Refusals and warnings go to stderr and are checked by capturing it.
constexpr const char *kCoverage = "kestrune.diagnostics.coverage";

// An empty callback is enough: the tests depend on which kind a plug-in is registered as, not on
// what it does.
void Nothing() {}

// A presentation plug-in and an ordinary one, registered once per process.
const bool kPlugins = [] {
  // The kind decides whether a cosmetic claim can stand: naming plan.look keeps it admissible,
  // naming plan.rules gets it refused. The id plan.nowhere, used further down, is left
  // unregistered on purpose.
  snes_mod_register_presentation_plugin("plan.look", Nothing);
  snes_mod_register_activation_plugin("plan.rules", Nothing);
  return true;
}();

// The body must come last: in TOML a key written after a table header belongs to that table, so
// the top-level keys have to stand before the first one. The target names the same game and digest
// that Start passes in.
std::string Manifest(const std::string &id, const std::string &version, const std::string &body,
                     const std::string &name = "Pkg") {
  return "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"" + name +
         "\"\n\n[[target]]\ngame_id = \"" + modtest::kGame + "\"\nrom_sha256 = \"" + modtest::kSha + "\"\n" + body;
}

// The extra text follows directly behind the feature's own keys, so it can add keys to the same
// table, as Cosmetic does with presentation_only.
std::string Feature(const std::string &id, bool on, const std::string &extra = "") {
  return "[[feature]]\nid = \"" + id + "\"\nname = \"F " + id + "\"\ndefault_enabled = " + (on ? "true" : "false") +
         "\n" + extra;
}

// A cosmetic feature claim, naming `plugin` when given.
std::string Cosmetic(const std::string &id, const std::string &plugin = "") {
  std::string text = Feature(id, true, "presentation_only = true\n");
  if (!plugin.empty()) text += "[[plugin]]\nid = \"" + plugin + "\"\nfeature = \"" + id + "\"\n";
  return text;
}

// The fallback is written without quotes, so it reaches the manifest as a number; it should lie
// within the declared range of 0 to 9.
std::string Option(const std::string &feature, const std::string &id, const std::string &fallback) {
  return "[[option]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"" + id +
         "\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = " + fallback + "\n";
}

// The text ends inside the [[resource]] table, so a caller can append "required = false" to make
// the resource optional. Without that line the resource counts as required.
std::string Required(const std::string &feature, const std::string &id) {
  return "[[resource]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"R\"\nformat = \"file\"\n";
}

// Reads the fields as C strings, so bytes behind a terminator do not show. The test of the exact
// layout compares memory instead.
std::string Row(const SnesModPlanRow &row) {
  return std::string(row.package_id) + " " + row.version + " [" + row.display_name + "] " + row.features;
}

// Owns one package tree per test. Install writes files and Start loads them, so tests install
// first and start again after they have changed the packages folder.
class ModPlan : public ::testing::Test {
 protected:
  modtest::Tree tree;

  void SetUp() override {
    // The registration happens in this constant's initialiser, before the tests run; reading it
    // here keeps the constant in use.
    ASSERT_TRUE(kPlugins);
    snes_mod_runtime_reset_c();
  }
  void TearDown() override {
    snes_mod_runtime_reset_c();
    // The parent of the mods folder goes as a whole, because some tests put files beside mods,
    // such as "outside" and "present.bin".
    fs::remove_all(tree.mods.parent_path());
  }
  fs::path Install(const std::string &id, const std::string &body, const std::string &version = "1.0.0",
                   const std::string &name = "Pkg") {
    return tree.install(id, version, Manifest(id, version, body, name));
  }
  // An ASSERT in a helper leaves just the helper: the failure is recorded, but the calling test
  // goes on.
  void Start() {
    std::string error;
    ASSERT_TRUE(Kestrune::mod_runtime_initialize(tree.root, modtest::kGame, modtest::kSha, &error)) << error;
  }
  // Call it after Start, with the id of an installed package. The reference points at the
  // runtime's own package, so fetch it again after a new start.
  const Kestrune::Package &Package(const std::string &id) {
    const Kestrune::Package *package = Kestrune::selected_package(state(), id);
    EXPECT_NE(package, nullptr) << id;
    return *package;
  }
  std::string Digest(const std::string &id, const std::string &version = "1.0.0") {
    std::string digest;
    EXPECT_TRUE(Kestrune::package_digest(state(), id, version, digest));
    return digest;
  }
  // Allocates max rows and then shrinks to the returned count, so the vector's size is what the
  // runtime reported.
  std::vector<SnesModPlanRow> Plan(int max = 8) {
    std::vector<SnesModPlanRow> rows(static_cast<size_t>(max));
    rows.resize(size_t(snes_mod_runtime_plan_rows_c(rows.data(), max)));
    return rows;
  }
  // These getters return the full length of their text even when the buffer cuts it, so equality
  // with strlen also shows that the 1024 bytes were enough.
  std::string Text(int (*get)(char *, int)) {
    char buffer[1024];
    const int n = get(buffer, sizeof buffer);
    EXPECT_EQ(size_t(n), std::strlen(buffer));
    return buffer;
  }
};

// Hashes bytes without going through the runtime, so a package digest can be checked against an
// archive built by the test. Both hex digits of a byte are appended as one pair, high half first.
std::string Hex(const std::vector<uint8_t> &bytes) {
  uint8_t d[32];
  sha256_compute(bytes.data(), bytes.size(), d);
  std::string text;
  for (const uint8_t b : d) text += {"0123456789abcdef"[b >> 4], "0123456789abcdef"[b & 15]};
  return text;
}

TEST_F(ModPlan, ARowIsItsFieldsZeroFilledAndTheBuiltInPackageNeverTakesPart) {
  Install("pkg.a", Feature("one", true) + Feature("two", false) + Feature("three", true), "1.0.0", "Alpha");
  Install("pkg.b", Feature("off", false));
  Start();
  // Turning on the built-in package's feature must not add a row. pkg.b gets none either, as its
  // one feature is off, which leaves a count of 1.
  state().selections[kCoverage].features["capture"] = {true, true, {}, {}};
  std::vector<SnesModPlanRow> rows(4);
  // The filler shows up wherever the runtime leaves a byte unwritten. The wanted row starts from
  // zeros, so memcmp also covers the bytes behind each text.
  std::memset(rows.data(), 0xAA, rows.size() * sizeof rows[0]);
  ASSERT_EQ(snes_mod_runtime_plan_rows_c(rows.data(), 4), 1);
  SnesModPlanRow want;
  std::memset(&want, 0, sizeof want);
  std::memcpy(want.package_id, "pkg.a", 5);
  std::memcpy(want.version, "1.0.0", 5);
  std::memcpy(want.display_name, "Alpha", 5);
  std::memcpy(want.features, "one,three", 9);
  EXPECT_EQ(std::memcmp(&rows[0], &want, sizeof want), 0) << Row(rows[0]);
  const uint8_t *second = reinterpret_cast<const uint8_t *>(&rows[1]);
  EXPECT_EQ(second[0], 0xAA) << "only the rows counted are written";
  // C callers share this layout. The offsets leave 96 bytes for the id, 32 for the version and 64
  // for the name, each with its terminator, so the longest texts are 95, 31 and 63 bytes.
  static_assert(offsetof(SnesModPlanRow, version) == 96 && offsetof(SnesModPlanRow, display_name) == 128 &&
                offsetof(SnesModPlanRow, features) == 192);

  const struct {
    const char *what;
    SnesModPlanRow *rows;
    int max;
  } kRefusals[] = {{"no rows", nullptr, 4}, {"no room", rows.data(), 0}, {"a negative room", rows.data(), -1}};
  for (const auto &c : kRefusals) EXPECT_EQ(snes_mod_runtime_plan_rows_c(c.rows, c.max), 0) << c.what;
  snes_mod_runtime_reset_c();
  EXPECT_EQ(snes_mod_runtime_plan_rows_c(rows.data(), 4), 0) << "not started";
}

TEST_F(ModPlan, TheNameAndTheFeatureTextAreBounded) {
  const std::string id60(60, 'x');
  std::string many, joined;
  // Four ids of 60 bytes and three commas make 243 bytes. The cut at 191 keeps three ids with
  // their commas, 183 bytes, and 8 bytes of the fourth, so the last id in a full field may be
  // incomplete. A name that is too long is treated differently: it is dropped whole.
  for (int i = 0; i < 4; i++) {
    const std::string id = id60.substr(0, 59) + char('a' + i);
    many += Feature(id, true);
    joined += (i ? "," : "") + id;
  }
  const struct {
    const char *what;
    std::string name, features;
    std::string display, text;
  } kCases[] = {
      {"a 63-byte name", std::string(63, 'n'), Feature("f", true), std::string(63, 'n'), "f"},
      {"a 64-byte name leaves the field empty", std::string(64, 'n'), Feature("f", true), "", "f"},
      {"a feature text cut at 191 bytes", "N", many, "N", joined.substr(0, 191)},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    // Clearing the packages folder gives each case a tree with exactly one package, since the
    // cases share the fixture's tree.
    fs::remove_all(tree.root / "packages");
    Install("pkg.a", c.features, "1.0.0", c.name);
    Start();
    const std::vector<SnesModPlanRow> rows = Plan();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(std::string(rows[0].display_name), c.display);
    EXPECT_EQ(std::string(rows[0].features), c.text);
  }
}

TEST_F(ModPlan, RowsStopAtTheRoomGivenWithoutLookingAtLaterSelections) {
  Install("pkg.a", Feature("f", false));
  Install("pkg.b", Feature("f", true));
  Install("pkg.c", Feature("f", true));
  Start();
  ASSERT_EQ(state().selections.count("pkg.c"), 1u);
  // The emptied feature map serves as a marker: evaluating a selection fills in its defaults
  // again, so a map still empty after Plan(1) shows that the walk stopped at pkg.b. pkg.a has
  // nothing enabled and uses up no room.
  state().selections["pkg.c"].features.clear();
  const std::vector<SnesModPlanRow> one = Plan(1);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(Row(one[0]), "pkg.b 1.0.0 [Pkg] f");
  EXPECT_TRUE(state().selections["pkg.c"].features.empty()) << "the selection after the last row was evaluated";
  // With room left, the walk reaches pkg.c: its default comes back, the marker is gone and a
  // second row appears.
  EXPECT_EQ(Plan(3).size(), 2u);
  EXPECT_EQ(state().selections["pkg.c"].features.count("f"), 1u);
}

TEST_F(ModPlan, AnEmptyAllowlistPlansEveryEnabledFeatureYetRefusedClaimsAreSaid) {
  Install("pkg.a", Cosmetic("look", "plan.rules") + Cosmetic("plain"));
  ASSERT_TRUE(testsupport::write_text((Install("pkg.b", Cosmetic("look")) / "notes.txt").string(), "x"));
  Install("pkg.c", Cosmetic("look", "plan.look"));
  Start();
  // The capture covers the plan call alone. A refusal is said each time a claim is weighed, so the
  // queries further down could add lines of their own.
  testing::internal::CaptureStderr();
  const std::vector<SnesModPlanRow> rows = Plan();
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(Row(rows[0]), "pkg.a 1.0.0 [Pkg] look,plain");
  EXPECT_EQ(Row(rows[1]), "pkg.b 1.0.0 [Pkg] look");
  EXPECT_EQ(Row(rows[2]), "pkg.c 1.0.0 [Pkg] look");
  // A plug-in refusal names the one feature that uses the plug-in, so pkg.a's "plain" claim is
  // untouched. Extra files refuse the claim for the package as a whole, and the message names no
  // feature.
  EXPECT_EQ(said,
            "mods: pkg.a/look claims presentation_only, but this build does not classify plugin 'plan.rules' as "
            "presentation -- the claim is refused and the feature is treated as simulation-affecting\n"
            "mods: pkg.b claims presentation_only but ships files beyond its manifest -- the claim is refused\n");
  // The admissible claims wait for the allowlist; pkg.a's plain one too.
  EXPECT_EQ(Text(snes_mod_runtime_unapproved_cosmetics_c), "pkg.a@1.0.0/plain\npkg.c@1.0.0/look\n");
  EXPECT_EQ(Text(snes_mod_runtime_exempted_packages_c), "");
}

TEST_F(ModPlan, AClaimNeedsPresentationPluginsAndAFolderOfManifestsOnly) {
  // The folder lies beside mods, outside the package, and holds a text file that would refuse the
  // claim if the walk followed the link to it.
  const fs::path outside = tree.mods.parent_path() / "outside";
  fs::create_directories(outside);
  ASSERT_TRUE(testsupport::write_text((outside / "notes.txt").string(), "x"));
  const std::string plugin_refusal = "mods: pkg.a/f claims presentation_only, but";
  const struct {
    const char *what;
    std::string feature;
    std::vector<std::string> files;  // below the package folder
    bool linked;                     // "link" leads to a folder with a text file
    bool admissible;
    std::string said;  // the refusal's head, empty: none
  } kCases[] = {
      {"no claim", Feature("f", true), {}, false, false, ""},
      {"manifests anywhere", Cosmetic("f"), {"sub/manifest.toml", "sub/deeper/manifest.toml"}, false, true, ""},
      {"an empty subfolder", Cosmetic("f"), {"empty/"}, false, true, ""},
      {"a presentation plug-in", Cosmetic("f", "plan.look"), {}, false, true, ""},
      {"an ordinary plug-in", Cosmetic("f", "plan.rules"), {}, false, false, plugin_refusal},
      {"an unknown plug-in", Cosmetic("f", "plan.nowhere"), {}, false, false, plugin_refusal},
      {"a text file deep down", Cosmetic("f"), {"sub/deeper/readme.txt"}, false, false, "mods: pkg.a claims"},
      {"a manifest in other letter case", Cosmetic("f"), {"sub/Manifest.toml"}, false, false, "mods: pkg.a claims"},
      {"a linked folder is not entered", Cosmetic("f"), {}, true, true, ""},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(tree.root / "packages");
    const fs::path folder = Install("pkg.a", c.feature);
    for (const std::string &file : c.files) {
      // For "empty/" the parent path is "empty", so this line makes the folder itself, and the
      // trailing slash then keeps a file from being written.
      fs::create_directories((folder / file).parent_path());
      if (file.back() != '/') {
        ASSERT_TRUE(testsupport::write_text((folder / file).string(), "x"));
      }
    }
    if (c.linked) fs::create_directory_symlink(outside, folder / "link");
    Start();
    const Kestrune::Package &package = Package("pkg.a");
    testing::internal::CaptureStderr();
    EXPECT_EQ(Kestrune::claim_admissible(state(), package, package.features[0]), c.admissible);
    const std::string said = testing::internal::GetCapturedStderr();
    // rfind with position 0 is a prefix test. An empty prefix matches whatever was said, so the
    // next line has to check separately that admissible and unclaimed cases stay silent.
    EXPECT_EQ(said.rfind(c.said, 0), 0u) << said;
    EXPECT_EQ(said.empty(), c.said.empty()) << said;
    // The folder's verdict stands until the next start.
    ASSERT_TRUE(testsupport::write_text((folder / "late.txt").string(), "x"));
    // late.txt would turn an admissible case into a refusal if the folder were walked again, so an
    // unchanged answer shows that the first verdict was remembered.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Kestrune::claim_admissible(state(), package, package.features[0]), c.admissible);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), said) << "a refusal is said each time";
  }
}

TEST_F(ModPlan, TheAllowlistApprovesByKeyAndAnOptionalDigestInEitherCase) {
  Install("pkg.a", Cosmetic("look"));
  Start();
  const Kestrune::Package &package = Package("pkg.a");
  const std::string digest = Digest("pkg.a");
  // The wrong digest keeps its length and differs in one digit. Choosing between '0' and '1' makes
  // sure the digit at index 10 changes, whatever it was.
  std::string upper = digest, wrong = digest;
  for (char &ch : upper) ch = char(std::toupper(ch));
  wrong[10] = wrong[10] == '0' ? '1' : '0';
  // Entries are separated by semicolons and trimmed, and one that matches is enough, before or
  // after a wrong one. The key is compared exactly, the digest without regard to letter case. An
  // entry with nothing behind the hash counts as a bare key.
  const struct {
    const char *what;
    std::string list;
    bool approved;
  } kCases[] = {
      {"empty", "", false},
      {"the bare key", "pkg.a@1.0.0", true},
      {"blanks and empty entries around it", " ;\t pkg.a@1.0.0 \n;;", true},
      {"the digest in capitals", "pkg.a@1.0.0#" + upper, true},
      {"blanks on both sides of the hash", "pkg.a@1.0.0 #  " + digest + " ", true},
      {"an empty digest", "pkg.a@1.0.0#", true},
      {"a wrong digest", "pkg.a@1.0.0#" + wrong, false},
      {"a digest one digit short", "pkg.a@1.0.0#" + digest.substr(1), false},
      {"a wrong digest, then the bare key", "pkg.a@1.0.0#" + wrong + ";pkg.a@1.0.0", true},
      {"the bare key, then a wrong digest", "pkg.a@1.0.0;pkg.a@1.0.0#" + wrong, true},
      {"the key in capitals", "PKG.A@1.0.0", false},
      {"another version", "pkg.a@1.0", false},
  };
  for (const auto &c : kCases) {
    // Written straight into the state, so the setter's message does not appear. The feature's
    // claim is admissible, so feature_exempt must follow the allowlist's answer in each row.
    state().cosmetic_allowlist = c.list;
    EXPECT_EQ(Kestrune::cosmetic_allowed(state(), package), c.approved) << c.what;
    EXPECT_EQ(Kestrune::feature_exempt(state(), package, package.features[0]), c.approved) << c.what;
  }
  // A digest that cannot be made ends the search, a bare entry after it too.
  state().digest_memo[Kestrune::package_key(package)] = "";
  // With the digest taken earlier in this test, the first entry alone would approve the package,
  // so the refusal comes from the memo planted above.
  state().cosmetic_allowlist = "pkg.a@1.0.0#" + digest + ";pkg.a@1.0.0";
  EXPECT_FALSE(Kestrune::cosmetic_allowed(state(), package));
}

TEST_F(ModPlan, SettingTheAllowlistSaysSoOncePerChange) {
  // The steps depend on their order, because a message is due only when the text differs from the
  // one before. A null pointer counts as the empty list, so it is silent right after "".
  const struct {
    const char *text;
    const char *said;
  } kSteps[] = {
      {"pkg.a@1.0.0", "mods: cosmetic allowlist = pkg.a@1.0.0\n"},
      {"pkg.a@1.0.0", ""},
      {"", "mods: cosmetic allowlist = (nothing exempt)\n"},
      {nullptr, ""},
      {"a;b", "mods: cosmetic allowlist = a;b\n"},
  };
  for (const auto &s : kSteps) {
    testing::internal::CaptureStderr();
    snes_mod_runtime_set_cosmetic_allow_c(s.text);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), s.said) << (s.text ? s.text : "(null)");
  }
  // The list is "a;b", three bytes. A three-byte buffer holds two of them and the terminator, but
  // the result is still 3, so a caller can notice the cut, or ask for the length first with no
  // buffer.
  char buffer[3] = "zz";
  EXPECT_EQ(snes_mod_runtime_get_cosmetic_allow_c(buffer, sizeof buffer), 3);
  EXPECT_STREQ(buffer, "a;");
  EXPECT_EQ(snes_mod_runtime_get_cosmetic_allow_c(nullptr, 0), 3);
}

TEST_F(ModPlan, AnExemptFeatureLeavesTheRowAndPutsItsPackageOnTheExemptList) {
  Install("pkg.a", Cosmetic("look", "plan.look") + Feature("rules", true) + Option("rules", "speed", "3"));
  Start();
  const std::string digest = Digest("pkg.a");
  snes_mod_runtime_set_cosmetic_allow_c(("pkg.a@1.0.0#" + digest).c_str());
  // The package keeps its row because "rules" is still planned; the exempt "look" is missing from
  // the row and from the effective set.
  std::vector<SnesModPlanRow> rows = Plan();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Row(rows[0]), "pkg.a 1.0.0 [Pkg] rules");
  // The exempt list gives the package with its digest, in the same form that an allowlist entry
  // accepts.
  EXPECT_EQ(Text(snes_mod_runtime_exempted_packages_c), "pkg.a@1.0.0#" + digest + "\n");
  EXPECT_EQ(Text(snes_mod_runtime_unapproved_cosmetics_c), "");
  EXPECT_EQ(Text(snes_mod_runtime_effective_set_c), "pkg.a@1.0.0/rules speed=3\n");

  // Taking the approval back works without a new start: the queries weigh the claim against the
  // current allowlist each time they are called.
  snes_mod_runtime_set_cosmetic_allow_c("");
  rows = Plan();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Row(rows[0]), "pkg.a 1.0.0 [Pkg] look,rules");
  EXPECT_EQ(Text(snes_mod_runtime_exempted_packages_c), "");
  EXPECT_EQ(Text(snes_mod_runtime_unapproved_cosmetics_c), "pkg.a@1.0.0/look\n");
  EXPECT_EQ(Text(snes_mod_runtime_effective_set_c), "pkg.a@1.0.0/look\npkg.a@1.0.0/rules speed=3\n");
}

TEST_F(ModPlan, AnIdOrVersionTooLongForItsFieldGetsNoRowButAWarning) {
  // An id field of 96 bytes and a version field of 32 each include the terminator, so 95 and 31
  // bytes still fit. Unlike a display name, these two are not left empty: the host uses them to
  // find the package folder, so the row is left out and a warning is printed.
  const std::string id95(95, 'p'), id96(96, 'q');
  const struct {
    const char *what;
    std::string id, version;
    bool row;
  } kCases[] = {
      {"a 95-byte id", id95, "1.0.0", true},
      {"a 96-byte id", id96, "1.0.0", false},
      {"a 31-byte version", "pkg.a", std::string(31, '1'), true},
      {"a 32-byte version", "pkg.a", std::string(32, '1'), false},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(tree.root / "packages");
    Install(c.id, Feature("f", true), c.version);
    Start();
    testing::internal::CaptureStderr();
    const std::vector<SnesModPlanRow> rows = Plan();
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_EQ(rows.size(), c.row ? 1u : 0u);
    if (c.row) {
      EXPECT_EQ(Row(rows[0]), c.id + " " + c.version + " [Pkg] f");
    }
    EXPECT_EQ(said, c.row ? "" : "mods: " + c.id + " is left out of the plan: its id or version is too long\n");
  }
}

TEST_F(ModPlan, ARowCarriesTheVersionInUseSoTheHostFindsItsFolder) {
  const fs::path folder = Install("pkg.a", Feature("f", true));
  Start();
  // The selection now asks for a version without a folder. The runtime falls back to the installed
  // 1.0.0, and the row must show that one, or the folder query below would be asked for 9.9.9.
  state().selections["pkg.a"].version = "9.9.9";  // no longer installed
  const std::vector<SnesModPlanRow> rows = Plan();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_STREQ(rows[0].version, "1.0.0");
  char root[1024];
  ASSERT_EQ(snes_mod_runtime_package_root_c(rows[0].package_id, rows[0].version, root, sizeof root), 1);
  EXPECT_EQ(fs::path(root), folder);
}

TEST_F(ModPlan, TheDigestIsTheStoredArchivesHashAndFollowsTheFilesAlone) {
  const std::string body = Feature("f", true);
  const fs::path first = Install("pkg.a", body);
  fs::create_directory(first / "data");
  ASSERT_TRUE(testsupport::write_text((first / "data/level.txt").string(), "level one"));
  Start();
  const std::string digest = Digest("pkg.a");
  std::vector<uint8_t> image;
  // Three routes must agree: the digest query, the hash of an archive stored by the test, and the
  // text the export returns.
  ASSERT_TRUE(Kestrune::zip_store_tree(first, image, nullptr));
  EXPECT_EQ(digest, Hex(image));
  void *block = nullptr;
  uint32_t size = 0;
  // 64 hex digits and the terminator.
  char exported[65] = "", error[256] = "";
  ASSERT_EQ(snes_mod_runtime_export_package_c("pkg.a", "1.0.0", &block, &size, exported, sizeof exported, error,
                                              sizeof error),
            1)
      << error;
  // The exported block belongs to the caller until it is handed back through the runtime's own
  // free function. Its bytes are not looked at here.
  snes_mod_runtime_free_blob_c(block);
  EXPECT_EQ(exported, digest);
  // Remembered: a change made after the first digest is not seen.
  ASSERT_TRUE(testsupport::write_text((first / "data/level.txt").string(), "level One"));
  EXPECT_EQ(Digest("pkg.a"), digest);

  const struct {
    const char *what;
    const char *text;
    bool same;
  } kCopies[] = {{"the same files in another folder", "level one", true}, {"one byte changed", "level One", false}};
  for (const auto &c : kCopies) {
    SCOPED_TRACE(c.what);
    // A second tree has another path but the same package id and version, so an equal digest shows
    // that the location does not enter the hash.
    modtest::Tree other;
    const fs::path copy = other.install("pkg.a", "1.0.0", Manifest("pkg.a", "1.0.0", body));
    fs::create_directory(copy / "data");
    ASSERT_TRUE(testsupport::write_text((copy / "data/level.txt").string(), c.text));
    std::string error_text;
    ASSERT_TRUE(Kestrune::mod_runtime_initialize(other.root, modtest::kGame, modtest::kSha, &error_text));
    EXPECT_EQ(Digest("pkg.a") == digest, c.same);
    // TearDown knows just the fixture's own tree, so this one is removed here.
    fs::remove_all(other.mods.parent_path());
  }
}

TEST_F(ModPlan, TheEffectiveSetNamesFeaturesWithTheirOptionsInIdOrder) {
  Install("pkg.a", Feature("f", true) + Option("f", "b", "2") + Option("f", "a", "1") + Option("f", "c", "3") +
                       Feature("g", true) + Feature("off", false) + Option("off", "x", "0"));
  Start();
  // A chosen value replaces the default, so "b" reads 7 and not 2. The options were declared as b,
  // a, c and must come out sorted by id, so that the text does not depend on the manifest's order.
  state().selections["pkg.a"].features["f"].values["b"] = "7";
  const std::string want = "pkg.a@1.0.0/f a=1 b=7 c=3\npkg.a@1.0.0/g\n";
  EXPECT_EQ(Text(snes_mod_runtime_effective_set_c), want);
  // Eight bytes take seven characters and the terminator, while the result stays the full length.
  char small[8];
  EXPECT_EQ(snes_mod_runtime_effective_set_c(small, sizeof small), int(want.size()));
  EXPECT_STREQ(small, want.substr(0, 7).c_str());
}

TEST_F(ModPlan, NothingToCompareIsNoneWithItsSevenBytes) {
  // These four situations give the same text, so a reader of it cannot tell a runtime that was not
  // started from one with nothing enabled.
  const struct {
    const char *what;
    std::string body;  // empty: no package
    bool capture, start;
  } kCases[] = {
      {"not started", "", false, false},
      {"no package", "", false, true},
      {"only disabled features", Feature("f", false), false, true},
      {"the built-in package on", "", true, true},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    snes_mod_runtime_reset_c();
    fs::remove_all(tree.root / "packages");
    if (!c.body.empty()) Install("pkg.a", c.body);
    if (c.start) Start();
    if (c.capture) state().selections[kCoverage].features["capture"] = {true, true, {}, {}};
    char buffer[64];
    // Six characters and the line break make 7; the terminator is not counted.
    EXPECT_EQ(snes_mod_runtime_effective_set_c(buffer, sizeof buffer), 7);
    EXPECT_STREQ(buffer, "(none)\n");
  }
}

TEST_F(ModPlan, DigestQueries) {
  Install("pkg.a", Feature("f", true), "1.0.0");
  Install("pkg.a", Feature("f", true), "2.0.0");
  Start();
  // Pinned to the older of the two versions, so an answer for the selected version differs from an
  // answer for the newest.
  state().selections["pkg.a"].version = "1.0.0";
  const std::string first = Digest("pkg.a", "1.0.0"), second = Digest("pkg.a", "2.0.0");
  // The digests must differ, or the cases below could not tell which version had answered.
  ASSERT_NE(first, second);
  // The buffer needs 65 bytes, for 64 digits and the terminator; one byte less is refused and
  // leaves an empty text. Passing no buffer still succeeds, so a caller can ask whether a digest
  // is to be had.
  const struct {
    const char *what;
    const char *id, *version;
    uint32_t size;  // 0: no buffer
    int result;
    std::string text;
  } kCases[] = {
      {"a named version", "pkg.a", "2.0.0", 65, 1, second},
      {"an empty version is the selected one", "pkg.a", "", 65, 1, first},
      {"no version is the selected one", "pkg.a", nullptr, 65, 1, first},
      {"64 bytes are too few", "pkg.a", "2.0.0", 64, 0, ""},
      {"no buffer", "pkg.a", "2.0.0", 0, 1, ""},
      {"a version not installed", "pkg.a", "3.0.0", 65, 0, ""},
      {"an unknown id", "pkg.z", nullptr, 65, 0, ""},
      {"no id", nullptr, nullptr, 65, 0, ""},
  };
  for (const auto &c : kCases) {
    char buffer[80] = "junk";
    EXPECT_EQ(snes_mod_runtime_package_digest_c(c.id, c.version, c.size ? buffer : nullptr, c.size), c.result)
        << c.what;
    if (c.size) {
      EXPECT_EQ(std::string(buffer), c.text) << c.what;
    }
  }
}

TEST_F(ModPlan, HavePackageQueries) {
  // As text "1.10" sorts before "1.9", but as a version it is the newer one. The name "Ten" in the
  // cases below shows that the numbers are compared.
  Install("pkg.a", Feature("f", true), "1.9", "Nine");
  Install("pkg.a", Feature("f", true), "1.10", "Ten");
  // The result has three values: 1 when the version is installed or none was asked for, 0 when the
  // id is known but the version is not, and -1 when the id is unknown. The name comes from the
  // package in use, not from the version asked about, so asking for 1.9 still yields "Ten".
  const struct {
    const char *what;
    const char *id, *version;
    int size;
    int result;
    const char *name;
  } kCases[] = {
      {"any version", "pkg.a", nullptr, 16, 1, "Ten"},
      {"an empty version", "pkg.a", "", 16, 1, "Ten"},
      {"an installed version", "pkg.a", "1.9", 16, 1, "Ten"},
      {"a version not installed still names it", "pkg.a", "2.0", 16, 0, "Ten"},
      {"a name cut to the buffer", "pkg.a", nullptr, 3, 1, "Te"},
      {"an unknown id", "pkg.z", nullptr, 16, -1, ""},
      {"no id", nullptr, nullptr, 16, -1, ""},
  };
  Start();
  for (const auto &c : kCases) {
    char name[16] = "junk";
    EXPECT_EQ(snes_mod_runtime_have_package_c(c.id, c.version, name, c.size), c.result) << c.what;
    EXPECT_STREQ(name, c.name) << c.what;
  }
  snes_mod_runtime_reset_c();
  EXPECT_EQ(snes_mod_runtime_have_package_c("pkg.a", nullptr, nullptr, 0), -1) << "not started";
}

TEST_F(ModPlan, MissingFilesCountEachFeatureOnceWhetherOnOrOff) {
  const fs::path base = tree.mods.parent_path();
  ASSERT_TRUE(testsupport::write_text((base / "present.bin").string(), "x"));
  // Three of the six features lack a file: "off" and "two" point at a path that is gone, and
  // "unchosen" has no path. "two" lacks both its resources but counts once. "fine" has its file,
  // "optional" does not insist on one, and "bare" asks for none.
  Install("pkg.a", Feature("off", false) + Required("off", "r") + Feature("two", true) + Required("two", "r1") +
                       Required("two", "r2") + Feature("unchosen", true) + Required("unchosen", "r") +
                       Feature("fine", true) + Required("fine", "r") + Feature("optional", true) +
                       Required("optional", "r") + "required = false\n" + Feature("bare", true));
  Start();
  auto &features = state().selections["pkg.a"].features;
  features["off"].resources["r"] = (base / "gone.bin").string();
  features["two"].resources["r1"] = (base / "gone.bin").string();
  features["fine"].resources["r"] = (base / "present.bin").string();
  // The count does not depend on the buffer. "off,two" and its terminator fill 8 bytes exactly;
  // "unchosen" no longer fits and is left out whole, not cut, yet the result is still 3.
  const struct {
    const char *what;
    const char *id;
    uint32_t size;
    int count;
    const char *text;
  } kCases[] = {
      {"room for all", "pkg.a", 64, 3, "off,two,unchosen"},
      {"an id without room is counted", "pkg.a", 8, 3, "off,two"},
      {"room for the first only", "pkg.a", 4, 3, "off"},
      {"no buffer", "pkg.a", 0, 3, ""},
      {"an unknown id", "pkg.z", 64, 0, ""},
      {"no id", nullptr, 64, 0, ""},
  };
  for (const auto &c : kCases) {
    char buffer[64] = "junk";
    EXPECT_EQ(snes_mod_runtime_missing_files_c(c.id, c.size ? buffer : nullptr, c.size), c.count) << c.what;
    if (c.size) {
      EXPECT_STREQ(buffer, c.text) << c.what;
    }
  }
}

TEST_F(ModPlan, InstalledRowsListEveryVersionByItsBytes) {
  Install("pkg.b", Feature("f", false), "1.9", "Nine");
  Install("pkg.b", Feature("f", false), "1.10", "Ten");
  Install("pkg.a", Feature("f", true));
  // This id is valid but one byte too long for the row's field, so three of the four installed
  // versions are listed.
  Install(std::string(96, 'q'), Feature("f", true));
  Start();
  std::vector<SnesModPlanRow> rows(8);
  ASSERT_EQ(snes_mod_runtime_installed_rows_c(rows.data(), 8), 3);
  // The feature text stays empty here even though "f" is on by default: these rows describe what
  // is installed, not what is planned. Versions are ordered as plain bytes, so 1.10 comes before
  // 1.9, the reverse of their order as versions.
  EXPECT_EQ(Row(rows[0]), "pkg.a 1.0.0 [Pkg] ");
  EXPECT_EQ(Row(rows[1]), "pkg.b 1.10 [Ten] ");
  EXPECT_EQ(Row(rows[2]), "pkg.b 1.9 [Nine] ");
  // With less room than rows, the result is the number written, not the number installed.
  EXPECT_EQ(snes_mod_runtime_installed_rows_c(rows.data(), 2), 2);
  EXPECT_EQ(snes_mod_runtime_installed_rows_c(nullptr, 2), 0);
  EXPECT_EQ(snes_mod_runtime_installed_rows_c(rows.data(), 0), 0);
}

}  // namespace
