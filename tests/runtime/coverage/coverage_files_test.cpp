// The capture's files: names and folders (the XDG data home on Linux), the
// record header, the journal, manifests written through a temporary file,
// and the identity change that moves an explicit manifest aside.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "host/services/hash/hash.h"
#include "runtime/coverage/coverage.h"
#include "runtime/coverage/coverage_test_support.h"

namespace {

namespace fs = std::filesystem;
using coveragetest::ScopedCoverageCapture;

// Reads a whole file as raw bytes. A file that cannot be opened gives an empty string, not an
// error, so callers that need the file to exist must check that separately.
std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The capture computes its paths once and keeps them. Setting a new identity, here an empty one,
// drops them, so the next path call reads the environment and the title again. Call it after
// changing a path variable and before asking for a path.
void forget_paths() { tier2_capture_set_identity(nullptr, nullptr, nullptr, nullptr); }

// Takes the file name without its extension. That is the capture id for a default path; an
// explicit manifest path does not carry the id in its name.
std::string capture_id_of(const std::string &manifest) { return fs::path(manifest).stem().string(); }

// ---- names and folders ----

TEST(CoverageFiles, TitleNamesTheCaptureFolderAndId) {
  ScopedCoverageCapture scope;
  forget_paths();
  ::testing::internal::CaptureStderr();
  // The colon, the space and the exclamation mark each become an underscore, giving "Game__Two_".
  // The id adds one more underscore before its digits, hence the two in the pattern below.
  const std::string manifest = tier2_capture_manifest_path("Game: Two!");
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string folder = scope.dir() + "/Game__Two_";
  const std::regex id("Game__Two__[0-9]+_p" + std::to_string(getpid()) + "_s[0-9]+");
  EXPECT_EQ(fs::path(manifest).parent_path().string(), folder);
  EXPECT_TRUE(std::regex_match(capture_id_of(manifest), id)) << manifest;
  EXPECT_EQ(fs::path(manifest).extension(), ".json");
  EXPECT_TRUE(fs::is_directory(folder)) << "created while capture is on";
  // The journal path was settled together with the manifest path, so this title has no effect. The
  // expected name drops the five characters of ".json" and adds ".jsonl".
  EXPECT_EQ(std::string(tier2_capture_journal_path("ignored once computed")),
            manifest.substr(0, manifest.size() - 5) + ".jsonl");
  EXPECT_EQ(err, "[coverage] enabled (launch); export: " + manifest + "\n");
}

TEST(CoverageFiles, CaptureNameKeepsLettersDigitsAndDashesUpTo79) {
  ScopedCoverageCapture scope;
  const struct {
    const char *title;
    std::string name;
  } cases[] = {
      {nullptr, "unknown"},
      {"a-Z_9 \\\"x\"", "a-Z_9___x_"},
      {"caf\xC3\xA9", "caf__"},
  };
  // Replacement works per byte: the accented letter in the last title is two bytes in UTF-8 and
  // becomes two underscores. A null title falls back to "unknown". The paths are dropped on each
  // pass, or the first title's folder would be returned for the others.
  for (const auto &c : cases) {
    forget_paths();
    const std::string manifest = tier2_capture_manifest_path(c.title);
    EXPECT_EQ(fs::path(manifest).parent_path().filename().string(), c.name) << (c.title ? c.title : "(null)");
  }
  forget_paths();
  const std::string long_title(100, 'x');
  const std::string manifest = tier2_capture_manifest_path(long_title.c_str());
  EXPECT_EQ(fs::path(manifest).parent_path().filename().string(), std::string(79, 'x'));
}

TEST(CoverageFiles, EachComputationGetsTheNextCounter) {
  ScopedCoverageCapture scope;
  forget_paths();
  const std::string first = capture_id_of(tier2_capture_manifest_path("t"));
  forget_paths();
  const std::string second = capture_id_of(tier2_capture_manifest_path("t"));
  // Searches for the last "_s", since the counter is the final part of the id, and skips its two
  // characters to reach the digits.
  const auto counter = [](const std::string &id) { return std::stoul(id.substr(id.rfind("_s") + 2)); };
  EXPECT_EQ(counter(second), counter(first) + 1);
}

// One pair of path variables and the journal expected from them; a null journal leaves its
// variable unset.
struct ExplicitCase {
  const char *manifest, *journal;
  const char *expect_journal;
};

TEST(CoverageFiles, ExplicitPathsAndTheJournalBesideTheManifest) {
  ScopedCoverageCapture scope;
  // A manifest ending in ".json" has that ending replaced, while another ending is kept and
  // ".jsonl" is added after it. A journal value of "0" does not name a file: the result is the
  // same as with the variable unset.
  const ExplicitCase cases[] = {
      {"/tmp/k/run.json", nullptr, "/tmp/k/run.jsonl"},
      {"/tmp/k/run.out", nullptr, "/tmp/k/run.out.jsonl"},
      {"/tmp/k/run.json", "0", "/tmp/k/run.jsonl"},
      {"/tmp/k/run.json", "/tmp/k/mine.log", "/tmp/k/mine.log"},
  };
  for (const ExplicitCase &c : cases) {
    scope.env().set("KESTRUNE_TIER2_MANIFEST", c.manifest);
    scope.env().set("KESTRUNE_TIER2_JOURNAL", c.journal);
    forget_paths();
    EXPECT_STREQ(tier2_capture_manifest_path("t"), c.manifest);
    EXPECT_STREQ(tier2_capture_journal_path("t"), c.expect_journal);
  }
}

// A path computed while capture is off may point to a folder that was not created. Keeping it
// after capture turns on would leave the manifest with nowhere to go, so the switch must lead to a
// new computation.
TEST(CoverageFiles, PathsComputedWhileOffCreateNothingAndAreRedoneWhenCaptureTurnsOn) {
  ScopedCoverageCapture scope(false);
  forget_paths();
  const std::string off = tier2_capture_manifest_path("later");
  EXPECT_EQ(fs::path(off).parent_path().string(), scope.dir() + "/later");
  EXPECT_FALSE(fs::exists(scope.dir() + "/later"));
  EXPECT_EQ(tier2_capture_journal("later"), nullptr) << "no journal while off";
  // There is no forget_paths call here on purpose: turning capture on has to be enough to get the
  // paths computed again.
  tier2_capture_configure(0, -1, 1);
  const std::string on = tier2_capture_manifest_path("later");
  EXPECT_NE(on, off) << "a new capture id";
  EXPECT_TRUE(fs::is_directory(scope.dir() + "/later"));
}

struct XdgCase {
  const char *what;
  const char *xdg;   // relative to the temp folder when it does not start with '/'; null = unset
  bool xdg_absolute;
  bool home;         // HOME = <temp>/home, else unset
  std::string expect_base;  // relative to the temp folder; starts with "./" for the working folder
};

TEST(CoverageFiles, DefaultFolderFollowsTheXdgDataHome) {
  ScopedCoverageCapture scope;
  const std::string t = scope.dir();
  const XdgCase cases[] = {
      {"XDG_DATA_HOME", "xdg", true, true, "/xdg/kestrune-coverage"},
      {"XDG_DATA_HOME with a trailing slash", "xdg/", true, true, "/xdg/kestrune-coverage"},
      {"a relative XDG_DATA_HOME is ignored", "rel/xdg", false, true, "/home/.local/share/kestrune-coverage"},
      {"no XDG_DATA_HOME", nullptr, false, true, "/home/.local/share/kestrune-coverage"},
  };
  // The scope's own coverage folder would otherwise be used and hide the XDG rules.
  scope.env().set("KESTRUNE_COVERAGE_DIR", nullptr);
  for (const XdgCase &c : cases) {
    // Absolute cases get the temporary folder in front, so "xdg" becomes "<temp>/xdg". The
    // relative case is passed as it stands, since being relative is what it tests.
    const std::string xdg = c.xdg ? (c.xdg_absolute ? t + "/" + c.xdg : std::string(c.xdg)) : "";
    scope.env().set("XDG_DATA_HOME", c.xdg ? xdg.c_str() : nullptr);
    const std::string home = t + "/home";
    scope.env().set("HOME", c.home ? home.c_str() : nullptr);
    forget_paths();
    const std::string manifest = tier2_capture_manifest_path("Xdg");
    const std::string folder = t + c.expect_base;
    EXPECT_EQ(fs::path(manifest).parent_path().string(), folder + "/Xdg") << c.what;
    EXPECT_TRUE(fs::is_directory(folder + "/Xdg")) << c.what << ": the folder and its parents are created";
  }
  // Neither: the working folder, like an unset LOCALAPPDATA (checked with
  // capture off so nothing is created there).
  tier2_capture_configure(0, -1, 0);
  scope.env().set("XDG_DATA_HOME", nullptr);
  scope.env().set("HOME", nullptr);
  forget_paths();
  const std::string manifest = tier2_capture_manifest_path("Xdg");
  // With neither variable set the base is the working folder, written with a leading "./" and
  // still followed by the title's folder.
  EXPECT_EQ(fs::path(manifest).parent_path().string(), "./kestrune-coverage/Xdg");
}

TEST(CoverageFiles, UncreatableFolderLeavesBothPathsEmptyAndSaysSo) {
  ScopedCoverageCapture scope;
  // A plain file in the middle of the path makes folder creation fail whatever the user's rights
  // are, so the test also holds when run as root, where a read-only folder would not stop it.
  const std::string blocker = scope.dir() + "/blocker";
  std::ofstream(blocker) << "a file where a folder should go";
  const std::string bad = blocker + "/cov";
  scope.env().set("KESTRUNE_COVERAGE_DIR", bad.c_str());
  forget_paths();
  ::testing::internal::CaptureStderr();
  EXPECT_STREQ(tier2_capture_manifest_path("t"), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[coverage] cannot create capture directory/path\n");
  EXPECT_STREQ(tier2_capture_journal_path("t"), "");
  EXPECT_EQ(tier2_capture_journal("t"), nullptr);
  // The failure to create the folder is reported through the journal's flag too, so a caller who
  // checks that flag alone still learns of it.
  EXPECT_EQ(tier2_capture_journal_failed(), 1);
  EXPECT_EQ(tier2_capture_write_cost_checkpoint("t"), 0);
  // Computing the paths again clears the flag.
  scope.env().set("KESTRUNE_COVERAGE_DIR", scope.dir().c_str());
  forget_paths();
  EXPECT_STRNE(tier2_capture_manifest_path("t"), "");
  EXPECT_EQ(tier2_capture_journal_failed(), 0);
}

// ---- identity, header, reason ----

std::string hex_sha256_of_file(const char *path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  uint8_t digest[32];
  sha256_compute(bytes.data(), bytes.size(), digest);
  char hex[65];
  // Each step writes two digits and a terminator, which the next step overwrites. The last one
  // starts at 62 and ends at 64, exactly filling the 65 characters.
  for (int i = 0; i < 32; i++) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return hex;
}

// Returns the header written for a title holding a quote, a backslash and a control character,
// each of which must come out as an underscore. It also checks that the returned count equals the
// number of bytes written, which can be compared once fclose has flushed the stream.
std::string header_text(int discovery) {
  char *buf = nullptr;
  size_t len = 0;
  FILE *f = open_memstream(&buf, &len);
  const int n = tier2_capture_write_header(f, "Ti\"tle\\\x01", discovery);
  std::fclose(f);
  std::string out(buf, len);
  std::free(buf);
  EXPECT_EQ(size_t(n), out.size());
  return out;
}

// Two digests are easy to confuse here: the value passed to tier2_capture_set_build_digest appears
// as "generation_digest", while "build_digest" is the SHA-256 of the running executable.
TEST(CoverageFiles, HeaderCarriesTheIdentityInItsFixedOrder) {
  ScopedCoverageCapture scope;
  const std::string rom(64, 'a');
  tier2_capture_set_identity(rom.c_str(), "mo\"d", "p\\d", "lo\nrom");
  EXPECT_STREQ(tier2_capture_set_build_digest("gen"), "gen");
  // Fixes the id before the headers are written. The title given in header_text differs from this
  // one, but it changes the "rom_title" field alone because the paths are already computed.
  const std::string id = capture_id_of(tier2_capture_manifest_path("Ti\"tle"));
  // A header shows the sequence number handed out last and does not take a new one. After the two
  // calls here that is seq + 1, and both headers below carry it.
  const uint64_t seq = tier2_capture_next_sequence();
  EXPECT_EQ(tier2_capture_next_sequence(), seq + 1);
  const std::string exe = hex_sha256_of_file("/proc/self/exe");
  const std::string expect = "{\"schema\":\"kestrune tier2 coverage v2\",\"capture_id\":\"" + id +
                             "\",\"rom_title\":\"Ti_tle__\",\"sequence\":" + std::to_string(seq + 1) +
                             ",\"identity\":{\"rom_sha256\":\"" + rom +
                             "\",\"module_id\":\"mo_d\",\"program_digest\":\"p_d\",\"build_digest\":\"" + exe +
                             "\",\"generation_digest\":\"gen\",\"mapper\":\"lo_rom\"},";
  EXPECT_EQ(header_text(0), expect);
  std::string discovery = expect;
  // Searching for "coverage v2" finds the schema name, and the 8 characters replaced are the word
  // "coverage". The rest, including the sequence number, must be equal in both kinds of header.
  discovery.replace(discovery.find("coverage v2"), 8, "discovery");
  EXPECT_EQ(header_text(1), discovery);
  EXPECT_EQ(tier2_capture_has_identity(), 1);
}

TEST(CoverageFiles, IdentityTextsAreCutToTheirCapacities) {
  ScopedCoverageCapture scope;
  // Each text is longer than its field: 80 characters are cut to 64, 200 to 127 and 40 to 31. The
  // null program digest is written as an empty string.
  const std::string rom(80, 'b'), module(200, 'm'), mapper(40, 'r');
  tier2_capture_set_identity(rom.c_str(), module.c_str(), nullptr, mapper.c_str());
  const std::string h = header_text(0);
  EXPECT_NE(h.find("\"rom_sha256\":\"" + std::string(64, 'b') + "\",\"module_id\":\"" + std::string(127, 'm') +
                   "\",\"program_digest\":\"\","),
            std::string::npos)
      << h;
  EXPECT_NE(h.find("\"mapper\":\"" + std::string(31, 'r') + "\"}"), std::string::npos) << h;
  // An empty ROM digest counts as having no identity, even though the module still gets its
  // default name.
  tier2_capture_set_identity("", nullptr, nullptr, nullptr);
  EXPECT_EQ(tier2_capture_has_identity(), 0);
  EXPECT_NE(header_text(0).find("\"module_id\":\"main\""), std::string::npos) << "a null module is \"main\"";
}

// Answers for a single address and ignores the second argument. Null means the probe has no reason
// to give, and the general reason is then used.
const char *probe(uint32_t target, uint8_t) { return target == 0x808000 ? "aligned_entry" : nullptr; }

TEST(CoverageFiles, EntryReasonComesFromTheProbe) {
  ScopedCoverageCapture scope;  // no probe, as before any ROM was loaded
  EXPECT_STREQ(tier2_capture_entry_reason(0x808000, 0), "exact_entry_unavailable");
  tier2_capture_set_entry_probe(probe);
  EXPECT_STREQ(tier2_capture_entry_reason(0x808000, 0), "aligned_entry");
  EXPECT_STREQ(tier2_capture_entry_reason(0x808001, 0), "exact_entry_unavailable") << "a probe without an answer";
  // The probe stays installed until it is replaced, so it is removed here to keep it from
  // answering in later tests.
  tier2_capture_set_entry_probe(nullptr);
}

// ---- journal ----

struct OutcomeCase {
  // A positive outcome counts as observed, 0 as a bail and -1 as pending. Exactly one of the three
  // counters is 1 in each row.
  int outcome;
  const char *hits;
};

// The site is passed as 0x1808000 but must be written as 0x808000, its low 24 bits. Both frame
// fields hold the one frame given, 42, since a row describes a single event.
TEST(CoverageFiles, DiscoveryRowsAreAppendedToTheJournal) {
  ScopedCoverageCapture scope;
  const std::string journal = scope.dir() + "/j.jsonl";
  std::ofstream(journal) << "kept\n";
  scope.env().set("KESTRUNE_TIER2_JOURNAL", journal.c_str());
  forget_paths();
  const OutcomeCase cases[] = {{5, "\"observed_hits\":1,\"bail_hits\":0,\"pending_hits\":0"},
                               {0, "\"observed_hits\":0,\"bail_hits\":1,\"pending_hits\":0"},
                               {-1, "\"observed_hits\":0,\"bail_hits\":0,\"pending_hits\":1"}};
  for (const OutcomeCase &c : cases)
    EXPECT_EQ(tier2_capture_append_discovery("t", 0x1808000, 0x80ABCD, "M1X0", "call_gap", c.outcome, 42), 1);
  // The journal is still open at this point, so its buffered rows must be flushed before the file
  // is read through a second stream.
  tier2_capture_flush();
  std::istringstream lines(slurp(journal));
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "kept") << "opened for appending";
  for (const OutcomeCase &c : cases) {
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line.rfind("{\"schema\":\"kestrune tier2 discovery v2\",", 0), 0u) << line;
    const std::string row = std::string("\"row\":{\"site_pc24\":\"0x808000\",\"target_pc24\":\"0x80ABCD\",") +
                            "\"entry_mx\":\"M1X0\",\"site_kind\":\"call_gap\"," + c.hits +
                            ",\"first_frame\":42,\"last_frame\":42}}";
    // The row is compared from the end of the line because the header before it holds values that
    // change from run to run, such as the capture id.
    EXPECT_EQ(line.substr(line.size() - row.size()), row);
  }
  // Nothing may follow the three rows, so each append wrote one line and no more.
  EXPECT_FALSE(std::getline(lines, line));
  EXPECT_EQ(tier2_capture_journal_failed(), 0);
}

TEST(CoverageFiles, NoJournalWhileCaptureIsOff) {
  ScopedCoverageCapture scope(false);
  EXPECT_EQ(tier2_capture_journal("t"), nullptr);
  // Returning 1 here keeps a caller from treating disabled capture as a write error.
  EXPECT_EQ(tier2_capture_append_discovery("t", 1, 2, "M0X0", "goto_gap", 1, 0), 1) << "nothing to do is success";
}

TEST(CoverageFiles, UnopenableJournalIsReportedOnce) {
  ScopedCoverageCapture scope;
  // The parent folder is missing on purpose: opening an explicit journal does not create it.
  const std::string journal = scope.dir() + "/missing/j.jsonl";
  scope.env().set("KESTRUNE_TIER2_JOURNAL", journal.c_str());
  forget_paths();
  // Computes the paths before stderr is captured, so that the message saying capture is enabled
  // does not end up in the text compared below.
  tier2_capture_manifest_path("t");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(tier2_capture_journal("t"), nullptr);
  // The second attempt also returns null but must stay silent, or a session with a bad path would
  // print a line for each discovery.
  EXPECT_EQ(tier2_capture_journal("t"), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[coverage] cannot open journal: " + journal + "\n");
  EXPECT_EQ(tier2_capture_journal_failed(), 1);
  // With capture on, a row that cannot be stored is a failure and gives 0, unlike the same call
  // with capture off, which gives 1.
  EXPECT_EQ(tier2_capture_append_discovery("t", 1, 2, "M0X0", "goto_gap", 1, 0), 0);
}

// ---- manifests ----

ino_t inode_of(const std::string &path) {
  // Gives 0 when the file cannot be examined.
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(CoverageFiles, CostCheckpointIsWrittenThroughATemporaryFileAndRenamed) {
  ScopedCoverageCapture scope;
  const std::string manifest = tier2_capture_manifest_path("Cost");
  ASSERT_EQ(tier2_capture_write_cost_checkpoint("Cost"), 1);
  const std::string first = slurp(manifest);
  const std::string tail =
      "\"dropped_cost_samples\":0,\"costs\":[],\"capture_scope\":\"instruction_costs_only\",\"discoveries\":[],"
      "\"checkpoint_complete\":true}\n";
  // Guards the subtraction below, which would wrap around if the file were shorter than the
  // expected tail.
  ASSERT_GE(first.size(), tail.size());
  EXPECT_EQ(first.substr(first.size() - tail.size()), tail);
  EXPECT_EQ(first.rfind("{\"schema\":\"kestrune tier2 coverage v2\",\"capture_id\":\"" + capture_id_of(manifest) +
                            "\",\"rom_title\":\"Cost\",",
                        0),
            0u);
  EXPECT_FALSE(fs::exists(manifest + ".tmp"));

  // A second checkpoint is a new file moved over the old one, never the old
  // file rewritten in place.
  const ino_t before = inode_of(manifest);
  // The hard link keeps the first file alive after its name is taken over. Its inode number
  // therefore cannot be reused for the new file, which would defeat the comparison below, and its
  // contents can still be read to show they did not change.
  ASSERT_EQ(link(manifest.c_str(), (manifest + ".old").c_str()), 0);
  ASSERT_EQ(tier2_capture_write_cost_checkpoint("Cost"), 1);
  EXPECT_NE(inode_of(manifest), before);
  EXPECT_EQ(slurp(manifest + ".old"), first) << "the old file was not touched";
  EXPECT_NE(slurp(manifest), first) << "a new sequence number";
  EXPECT_FALSE(fs::exists(manifest + ".tmp"));
}

TEST(CoverageFiles, FailedCheckpointKeepsThePreviousManifest) {
  ScopedCoverageCapture scope;
  const std::string manifest = tier2_capture_manifest_path("Keep");
  ASSERT_EQ(tier2_capture_write_cost_checkpoint("Keep"), 1);
  const std::string previous = slurp(manifest);
  // The temporary name is taken by a folder: the new checkpoint cannot be
  // written, and the old one stays whole.
  fs::create_directory(manifest + ".tmp");
  // The call must report the failure and must not touch the manifest, which is compared with the
  // copy read before.
  EXPECT_EQ(tier2_capture_write_cost_checkpoint("Keep"), 0);
  EXPECT_EQ(slurp(manifest), previous);
  fs::remove(manifest + ".tmp");
  // The move itself fails (a folder stands at the manifest's name).
  const std::string other = scope.dir() + "/other.json";
  scope.env().set("KESTRUNE_TIER2_MANIFEST", other.c_str());
  forget_paths();
  // A regular file cannot be renamed over a folder, so here the temporary file is written but the
  // last step fails. The folder inside lets the test see that nothing at the target was deleted.
  fs::create_directories(other + "/inside");
  EXPECT_EQ(tier2_capture_write_cost_checkpoint("Keep"), 0);
  EXPECT_EQ(tier2_capture_journal_failed(), 1);
  EXPECT_TRUE(fs::is_directory(other + "/inside"));
  EXPECT_FALSE(fs::exists(other + ".tmp")) << "the unfinished file is removed";
}

TEST(CoverageFiles, ReplaceMovesAFileOverAnother) {
  ScopedCoverageCapture scope;
  const std::string a = scope.dir() + "/a", b = scope.dir() + "/b";
  std::ofstream(a) << "new";
  std::ofstream(b) << "old";
  EXPECT_EQ(tier2_capture_replace(a.c_str(), b.c_str()), 1);
  EXPECT_EQ(slurp(b), "new");
  EXPECT_FALSE(fs::exists(a));
  // The first call moved the source away, so this one has nothing to move. It must fail without
  // harming the destination.
  EXPECT_EQ(tier2_capture_replace(a.c_str(), b.c_str()), 0) << "nothing to move";
  EXPECT_EQ(slurp(b), "new");
}

TEST(CoverageFiles, CostCheckpointWhileOffWritesNothing) {
  ScopedCoverageCapture scope(false);
  const std::string manifest = tier2_capture_manifest_path("Off");
  // As with the journal, having nothing to do while capture is off counts as success.
  EXPECT_EQ(tier2_capture_write_cost_checkpoint("Off"), 1);
  EXPECT_FALSE(fs::exists(manifest));
}

TEST(CoverageFiles, NewIdentityMovesAnExplicitManifestAside) {
  ScopedCoverageCapture scope;
  const std::string manifest = scope.dir() + "/m.json";
  scope.env().set("KESTRUNE_TIER2_MANIFEST", manifest.c_str());
  // Set after the variable, so the paths for this identity are computed from the explicit manifest
  // name.
  tier2_capture_set_identity("aa", "main", "", "lorom");
  ASSERT_EQ(tier2_capture_write_cost_checkpoint("t"), 1);
  const std::string text = slurp(manifest);
  // The id has to be read from the file because an explicit path does not contain it. The 14 is
  // the length of the searched text, from its first quote to the one that opens the value.
  const size_t at = text.find("\"capture_id\":\"") + 14;
  const std::string id = text.substr(at, text.find('"', at) - at);
  // Without this move, the next checkpoint would replace the earlier identity's data at the same
  // path.
  tier2_capture_set_identity("bb", "main", "", "lorom");
  EXPECT_FALSE(fs::exists(manifest));
  EXPECT_EQ(slurp(manifest + "." + id + ".previous.json"), text);
  EXPECT_STREQ(tier2_capture_manifest_path("t"), manifest.c_str()) << "the explicit path is used again";
}

TEST(CoverageFiles, FailedArchiveGivesTheNextManifestTheCaptureId) {
  ScopedCoverageCapture scope;
  // A manifest path whose archived name ("<path>.<id>.previous.json") does
  // not fit in 1,023 characters while "<path>.<id>.json" still does.
  forget_paths();
  const size_t id_len = capture_id_of(tier2_capture_manifest_path("t")).size();
  // The archived name adds 15 characters to the id and the fallback name adds 6. With this length
  // they come to 1,030 and 1,021, one on each side of the limit, and two characters remain should
  // the counter in the next id grow.
  const size_t len = 1015 - id_len;
  // The folder is padded until 7 characters are left for "/m.json". Each part has at most 200
  // characters, because Linux file systems commonly refuse a single name above 255 bytes.
  std::string dir = scope.dir();
  while (dir.size() < len - 7) dir += "/" + std::string(std::min<size_t>(200, len - 7 - dir.size() - 1), 'd');
  fs::create_directories(dir);
  const std::string manifest = dir + "/m.json";
  // The length decides which names fit, so the test stops here if the padding missed it.
  ASSERT_EQ(manifest.size(), len);
  scope.env().set("KESTRUNE_TIER2_MANIFEST", manifest.c_str());
  tier2_capture_set_identity("aa", "main", "", "lorom");
  ASSERT_EQ(tier2_capture_write_cost_checkpoint("t"), 1);
  ::testing::internal::CaptureStderr();
  tier2_capture_set_identity("bb", "main", "", "lorom");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[coverage] could not archive prior checkpoint: " + manifest + "\n");
  EXPECT_TRUE(fs::exists(manifest)) << "left where it was";
  const std::string next = tier2_capture_manifest_path("t");
  // The fallback adds a dot, the id and ".json". The dot and the ending take 6 characters, so a
  // longer result means there is an id between them.
  ASSERT_GT(next.size(), manifest.size() + 6) << next;
  EXPECT_EQ(next.substr(0, manifest.size() + 1), manifest + ".");
  EXPECT_TRUE(std::regex_match(next.substr(manifest.size() + 1), std::regex("t_[0-9]+_p[0-9]+_s[0-9]+\\.json")))
      << next;
  // Only once: the path after that is the explicit one again.
  forget_paths();
  EXPECT_EQ(std::string(tier2_capture_manifest_path("t")), manifest);
  // Unset first and then drop the paths, so the long path is not computed again from the variable.
  scope.env().set("KESTRUNE_TIER2_MANIFEST", nullptr);
  forget_paths();
}

}  // namespace
