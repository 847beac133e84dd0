// Chosen resource paths, the check of a chosen file with its status texts,
// the digest memo, the wrong-ROM status and the flat path calls, over small
// files in a temporary folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/services/hash/hash.h"
#include "modruntime/core/mod_resources.h"
#include "modruntime/core/mod_runtime.h"
#include "modruntime/mod_queries_c.h"
#include "modruntime/mod_resources_c.h"
#include "modruntime/mod_runtime_c.h"
#include "mod_tree_fixture.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using Kestrune::Resource;

// SHA-256 of "abc" (the FIPS 180-2 example).
const std::string kAbcSha = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
// The status used when no better text is at hand: with no identity check registered, with an empty
// message from it, or when it accepts a file whose digest differs.
constexpr const char *kWrongRom = "Wrong ROM: select the original supported version";
// The largest file that is still hashed, 64 * 1024 * 1024 bytes; one byte more is refused before
// any reading.
constexpr uint64_t k64MiB = 67108864ull;

// The defaults stand for "not declared": an empty digest or identity asks for no such check, and a
// size of 0 accepts a file of any length, as the three-byte "abc" files show.
Resource resource(const std::string &format, bool required, const std::string &sha256 = "",
                  const std::string &sha1 = "", int64_t size = 0, const std::string &identity = "") {
  Resource r;
  r.feature = "main";
  r.id = "rom";
  r.format = format;
  r.required = required;
  r.normalized_sha256 = sha256;
  r.normalized_sha1 = sha1;
  r.size = size;
  r.identity = identity;
  return r;
}

// Writes the high half of each byte first, so 0xba becomes "ba". The digits are lower case, like
// the expected digests given to the resources.
std::string hex_sha256(const std::vector<uint8_t> &bytes) {
  uint8_t sum[32];
  sha256_compute(bytes.data(), bytes.size(), sum);
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : sum) {
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

// A file of `size` bytes that occupies no disk space.
std::string sparse(const fs::path &dir, const std::string &name, uint64_t size) {
  // resize_file needs a file that exists, so an empty one is written first. The added range reads
  // back as zeros, which is enough for tests that look at sizes or want a digest that does not
  // match.
  const fs::path path = dir / name;
  testsupport::write_text(path.string(), "");
  fs::resize_file(path, size);
  return path.string();
}

// Returns the status text and, when asked, passes the verdict out through result, so that a table
// row can check both from a single call.
std::string status_of(const Resource &r, const std::string &path, bool *result = nullptr) {
  std::string status;
  const bool ok = Kestrune::validate_resource_file(r, path, &status);
  if (result) *result = ok;
  return status;
}

// Stands in for the host's identity check: counts its calls and answers
// with the verdict and message it is given.
struct FakeCheck {
  // The check is registered as a plain function pointer, so what it answers and what it saw are
  // kept in statics, which hold their values from one test to the next until arm() or another call
  // changes them.
  static inline int calls = 0;
  static inline int verdict = 1;
  static inline std::string message;
  static inline std::string last_path, last_expected;
  static inline const SnesRomRevision *last_rows = nullptr;
  static inline int last_count = -1;
  static inline size_t last_msg_size = 0;

  // The arguments are copied into strings, since the caller's texts need not outlive the call. The
  // row pointer is only recorded and never followed, which lets a test pass rows that are not real
  // ones.
  static int check(const char *path, const SnesRomRevision *rows, int count, const char *expected, const char *,
                   const char *, SnesRomIdentity *, char *msg, size_t msg_size) {
    ++calls;
    last_path = path;
    last_rows = rows;
    last_count = count;
    // A std::string must not be built from a null pointer, so a missing digest is recorded as
    // empty.
    last_expected = expected ? expected : "";
    last_msg_size = msg_size;
    // snprintf cuts the message to the caller's buffer and ends it. An empty message arrives as an
    // empty text, which makes the runtime use its general status.
    std::snprintf(msg, msg_size, "%s", message.c_str());
    return verdict;
  }
  // Sets the answer, restarts the count and registers the check in one go. A case that wants no
  // check must therefore unregister it after this call. The last_ values are not reset.
  static void arm(int v, const std::string &m) {
    calls = 0;
    verdict = v;
    message = m;
    snes_mod_runtime_set_rom_identity_check(check);
  }
};

// The registered check and the catalogue belong to the runtime and not to the test object, so they
// would leak from one test into the next without the clearing here. Tests that need a check
// register it themselves after SetUp.
class ModResources : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so every test works in a folder it asked
  // for itself.
  fs::path dir = testsupport::make_temp_dir();

  void SetUp() override { snes_mod_runtime_set_rom_identity_check(nullptr); }
  void TearDown() override {
    snes_mod_runtime_set_rom_identity_check(nullptr);
    // The runtime passes on the very row pointer it was given, so it must not keep one that
    // belongs to a finished test.
    snes_mod_runtime_set_rom_catalog_c(nullptr, 0);
  }
  // Returns the path as text because the digest memo is keyed by that text: a test that wants a
  // memo hit has to use the same string again.
  std::string put(const std::string &name, const std::string &text) const {
    testsupport::write_text((dir / name).string(), text);
    return (dir / name).string();
  }
};

// The rows follow the order of the steps: whether something is chosen, whether it exists as the
// right kind, the declared size, the size limit, and last the digest. A file over the limit thus
// reports its size and not a wrong ROM. An optional resource with nothing chosen passes. No
// identity check is registered here, so a differing digest gives the general text.
TEST_F(ModResources, EachStepOfTheCheckGivesItsStatusInOrder) {
  fs::create_directories(dir / "tracks");
  const std::string folder = (dir / "tracks").string();
  const std::string abc = put("rom.bin", "abc");
  const std::string abd = put("other.bin", "abd");
  const std::string msu = put("pack.MSU", "x");
  const std::string pcm = put("pack-1.pcm", "x");
  // One byte over the declared 2097152, so the pair of files pins the comparison to exact
  // equality.
  const std::string longer = sparse(dir, "longer.bin", 2097153);
  const std::string exact = sparse(dir, "exact.bin", 2097152);
  // One byte past the limit, so it is turned away by its size and its contents do not matter.
  const std::string huge = sparse(dir, "huge.bin", k64MiB + 1);
  const std::string missing = (dir / "missing.bin").string();
  const std::string sha1(40, 'b');

  const struct {
    const char *what;
    Resource r;
    std::string path;
    const char *status;
    bool ok;
  } kCases[] = {
      {"required file, nothing chosen", resource("file", true), "", "Required: select a file", false},
      {"required folder, nothing chosen", resource("folder", true), "", "Required: select a folder", false},
      {"required directory, nothing chosen", resource("directory", true), "", "Required: select a folder", false},
      {"required file or folder, nothing chosen", resource("file-or-directory", true), "",
       "Required: select a file", false},
      {"optional, nothing chosen", resource("folder", false), "", "Not selected", true},
      {"folder given a file", resource("folder", true), abc, "Folder not found", false},
      {"folder given nothing there", resource("directory", true), missing, "Folder not found", false},
      {"folder given a folder", resource("folder", true), folder, "Selected", true},
      {"pack as a folder", resource("file-or-directory", true, "", "", 0, "snes.msu1.pack"), folder, "Selected",
       true},
      {"pack file, upper-case extension", resource("file-or-directory", true, "", "", 0, "snes.msu1.pack"), msu,
       "Selected", true},
      {"pack file, another extension", resource("file-or-directory", true, "", "", 0, "snes.msu1.pack"), pcm,
       "Select an .msu file", false},
      {"missing pack file", resource("file-or-directory", true, "", "", 0, "snes.msu1.pack"),
       (dir / "gone.msu").string(), "File not found", false},
      {"file given nothing there", resource("file", true), missing, "File not found", false},
      {"file given a folder", resource("file", true), folder, "File not found", false},
      {"declared size, one byte longer", resource("file", true, "", "", 2097152), longer,
       "File size does not match", false},
      {"declared size, exact", resource("file", true, "", "", 2097152), exact, "Selected", true},
      {"digest, file over 64 MiB", resource("file", true, kAbcSha), huge, "ROM size is invalid", false},
      {"digest matches", resource("file", true, kAbcSha), abc, "ROM verified", true},
      {"digest differs", resource("file", true, kAbcSha), abd, kWrongRom, false},
      {"only a SHA-1", resource("file", true, "", sha1), abc, "Selected; identity verified at launch", true},
      {"no identity", resource("rom-file", true), abc, "Selected", true},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    // Starts as the opposite of the expected verdict, so the comparison below cannot pass on the
    // initial value.
    bool ok = !c.ok;
    EXPECT_EQ(status_of(c.r, c.path, &ok), c.status);
    EXPECT_EQ(ok, c.ok);
    // The verdict does not depend on whether a status is asked for.
    EXPECT_EQ(Kestrune::validate_resource_file(c.r, c.path, nullptr), c.ok);
  }
}

// Reaching the read step takes a regular file whose size and time can be asked for but whose
// contents cannot be read. Removing the permissions does that for an ordinary user; the superuser
// needs the fallback below.
TEST_F(ModResources, AnUnreadableRomFileCannotBeRead) {
  std::string path = put("locked.bin", "abc");
  fs::permissions(path, fs::perms::none);
  // The superuser reads past permissions, though not a write-only kernel
  // setting, which is still a regular file with a size and a time.
  if (::access(path.c_str(), R_OK) == 0) path = "/proc/sys/vm/drop_caches";
  // Where the fallback does not exist, or can be read after all, the case cannot be set up, and
  // the test is skipped instead of failing.
  if (::access(path.c_str(), F_OK) != 0 || ::access(path.c_str(), R_OK) == 0)
    GTEST_SKIP() << "no unreadable regular file at hand";
  const uint64_t before = Kestrune::resource_digests_computed();
  EXPECT_EQ(status_of(resource("file", true, kAbcSha), path), "Cannot read ROM");
  // Nothing is remembered for a file that could not be read.
  EXPECT_EQ(status_of(resource("file", true, kAbcSha), path), "Cannot read ROM");
  // The counter goes up for a failed attempt as well. Two calls giving 2 show that the failure was
  // not remembered, so a file that becomes readable later is tried again.
  EXPECT_EQ(Kestrune::resource_digests_computed() - before, 2u);
}

// 67108864 bytes are still read and hashed, while 67108865 are refused. The counter tells the two
// apart: it rises by 1 for the first file and stays put for the second.
TEST_F(ModResources, TheSizeLimitIsSixtyFourMebibytesInclusive) {
  const struct {
    uint64_t size;
    const char *status;
  } kCases[] = {
      {k64MiB, kWrongRom},  // read and hashed, just not the expected dump
      {k64MiB + 1, "ROM size is invalid"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.size);
    const std::string path = sparse(dir, "big-" + std::to_string(c.size) + ".bin", c.size);
    // The counter runs on over the whole process, so only the difference from here counts.
    const uint64_t before = Kestrune::resource_digests_computed();
    EXPECT_EQ(status_of(resource("file", true, kAbcSha), path), c.status);
    EXPECT_EQ(Kestrune::resource_digests_computed() - before, c.size <= k64MiB ? 1u : 0u);
  }
}

// The image is 1048576 bytes and the copier header 512, which makes 1049088. Both files must
// verify against the digest of the image alone, so the header has to be left out of the hash.
TEST_F(ModResources, AHeaderedDumpVerifiesAgainstTheHeaderlessDigest) {
  std::vector<uint8_t> image(1u << 20);
  // i * 7 repeats every 256 bytes, so the shifted term is added to make neighbouring 2048-byte
  // blocks differ: byte 0 is 0, while byte 2048 is 1.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
  const std::string expected = hex_sha256(image);
  // The filler is not zero and not part of the image, so hashing it along would change the digest.
  std::vector<uint8_t> headered(512, 0xA5);
  headered.insert(headered.end(), image.begin(), image.end());
  ASSERT_EQ(headered.size(), 1049088u);
  const fs::path plain = dir / "plain.sfc", copier = dir / "copier.smc";
  ASSERT_TRUE(testsupport::write_file(plain.string(), image));
  ASSERT_TRUE(testsupport::write_file(copier.string(), headered));
  for (const fs::path &p : {plain, copier}) {
    SCOPED_TRACE(p.filename().string());
    bool ok = false;
    EXPECT_EQ(status_of(resource("file", true, expected), p.string(), &ok), "ROM verified");
    EXPECT_TRUE(ok);
  }
}

// A remembered digest is reused while the path text, the file size and the time stamp all stay the
// same. The steps below change one of them at a time, and the count of computed digests shows
// whether the file was read again.
TEST_F(ModResources, AnUnchangedFileIsHashedOnceAndATouchedOneAgain) {
  const std::string path = put("rom.bin", "abc");
  const Resource r = resource("file", true, kAbcSha);
  const uint64_t base = Kestrune::resource_digests_computed();
  // Gives the number of digests computed since base, so earlier tests do not disturb the counts.
  auto computed = [&] { return Kestrune::resource_digests_computed() - base; };

  EXPECT_EQ(status_of(r, path), "ROM verified");
  EXPECT_EQ(status_of(r, path), "ROM verified");
  EXPECT_TRUE(Kestrune::validate_resource_file(r, path, nullptr));
  // Three questions cost one digest; the one asked without a status uses the memo too.
  EXPECT_EQ(computed(), 1u);

  // The contents stay "abc", so the verdict does not change and only the count shows the new
  // reading. A step of whole seconds also registers on file systems with coarse time stamps.
  fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
  EXPECT_EQ(status_of(r, path), "ROM verified");
  EXPECT_EQ(status_of(r, path), "ROM verified");
  EXPECT_EQ(computed(), 2u);

  // A new size with the old time stamp counts as a change too, and the
  // fresh digest decides.
  const auto stamp = fs::last_write_time(path);
  testsupport::write_text(path, "abcd");
  // Writing moved the time stamp, so it is put back afterwards. Only the size, now 4 instead of 3,
  // is left to show the change.
  fs::last_write_time(path, stamp);
  EXPECT_EQ(status_of(r, path), kWrongRom);
  EXPECT_EQ(computed(), 3u);

  // The memo is keyed by the text as given, not by the file it names.
  const std::string spelled_otherwise = (dir / "." / "rom.bin").string();
  // "dir/./rom.bin" names the same file but is a different text, so it gets a memo entry of its
  // own and the file is hashed a fourth time.
  EXPECT_EQ(status_of(r, spelled_otherwise), kWrongRom);
  EXPECT_EQ(computed(), 4u);
}

// The check only supplies the wording once the digest has failed to match. In the last row it
// accepts the file with "Fine.", yet the status remains the wrong-ROM one, so it cannot overrule
// the digest.
TEST_F(ModResources, TheWrongRomStatusComesFromTheRegisteredCheck) {
  const struct {
    const char *what;
    bool registered;
    int verdict;
    const char *message;
    const char *status;
  } kCases[] = {
      {"no check registered", false, 1, "unused", kWrongRom},
      {"another known dump", true, 1, "This is the other release.", "This is the other release."},
      {"refused without a message", true, 2, "", kWrongRom},
      {"accepted by the check", true, 0, "Fine.", kWrongRom},
  };
  int n = 0;
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    FakeCheck::arm(c.verdict, c.message);
    // This comes after arm(), which registers the check. The count stays at 0 in that row because
    // nothing can call it.
    if (!c.registered) snes_mod_runtime_set_rom_identity_check(nullptr);
    // A fresh file each time: a memoised status would hide the check.
    const std::string path = put("case-" + std::to_string(n++) + ".bin", "abd");
    EXPECT_EQ(status_of(resource("file", true, kAbcSha), path), c.status);
    EXPECT_EQ(FakeCheck::calls, c.registered ? 1 : 0);
  }
}

// Two things are remembered separately: the digest of the file, and the status text worked out for
// it. A new catalogue or a new expected digest makes only the text stale, so the check runs again
// while the file is not read again.
TEST_F(ModResources, TheWrongRomStatusIsWorkedOutAgainOnlyWhenTheExpectationOrCatalogueChanges) {
  static const char catalogue[2] = {};
  // Two bytes stand in for the rows. That works because the runtime and the fake check hand the
  // pointer along without reading through it.
  const auto *rows = reinterpret_cast<const SnesRomRevision *>(catalogue);  // only passed through
  snes_mod_runtime_set_rom_catalog_c(rows, 2);
  FakeCheck::arm(1, "This is the other release.");
  const std::string path = put("other.bin", "abd");
  const Resource r = resource("file", true, kAbcSha);
  const uint64_t base = Kestrune::resource_digests_computed();

  EXPECT_EQ(status_of(r, path), "This is the other release.");
  EXPECT_EQ(FakeCheck::calls, 1);
  EXPECT_EQ(FakeCheck::last_path, path);
  EXPECT_EQ(FakeCheck::last_rows, rows);
  EXPECT_EQ(FakeCheck::last_count, 2);
  EXPECT_EQ(FakeCheck::last_expected, kAbcSha);
  // The check gets 256 bytes for its message, terminator included.
  EXPECT_EQ(FakeCheck::last_msg_size, 256u);

  // Asked again, and asked without a status: nothing is checked.
  FakeCheck::message = "changed";
  // The fake would now answer "changed", so getting the old text proves that the remembered one
  // was used.
  EXPECT_EQ(status_of(r, path), "This is the other release.");
  EXPECT_FALSE(Kestrune::validate_resource_file(r, path, nullptr));
  EXPECT_EQ(FakeCheck::calls, 1);

  // The row pointer is the same and only the count drops from 2 to 1, which is enough to count as
  // another catalogue.
  snes_mod_runtime_set_rom_catalog_c(rows, 1);
  EXPECT_EQ(status_of(r, path), "changed");
  EXPECT_EQ(FakeCheck::calls, 2);
  EXPECT_EQ(FakeCheck::last_count, 1);

  FakeCheck::message = "against another dump";
  // The same file is held against another expected digest. The remembered digest of the file still
  // serves, but the text belonged to the old expectation and is asked for anew.
  const Resource other = resource("file", true, std::string(64, 'c'));
  EXPECT_EQ(status_of(other, path), "against another dump");
  EXPECT_EQ(FakeCheck::calls, 3);
  EXPECT_EQ(FakeCheck::last_expected, std::string(64, 'c'));
  EXPECT_EQ(status_of(other, path), "against another dump");
  EXPECT_EQ(FakeCheck::calls, 3);

  // The file was read for its digest once through all of it.
  EXPECT_EQ(Kestrune::resource_digests_computed() - base, 1u);
}

// A package with one feature and one resource, whose ids are free to choose so that packages can
// differ in everything but the shared key. An empty key means that the resource is not shared. No
// digest or size is declared, as these tests look at paths and not at files.
Kestrune::Package package(const std::string &id, const std::string &feature, const std::string &resource_id,
                          const std::string &shared_key) {
  Kestrune::Package p;
  p.id = id;
  p.version = "1.0.0";
  Kestrune::Feature f;
  f.id = feature;
  p.features = {f};
  Resource r = resource("file", true);
  r.feature = feature;
  r.id = resource_id;
  r.shared_key = shared_key;
  p.resources = {r};
  return p;
}

// Every call empties and refills the same runtime, so a reference from an earlier call shows the
// new contents.
Kestrune::Runtime &started(std::initializer_list<Kestrune::Package> packages) {
  snes_mod_runtime_reset_c();
  snes_mod_runtime_set_coverage_hooks(nullptr, nullptr, nullptr);
  Kestrune::Runtime &r = Kestrune::state();
  for (const auto &p : packages) r.packages[p.id][p.version] = p;
  r.initialized = true;
  return r;
}

// Asks for the first resource of the first feature in the lowest installed version, which is the
// only one of each that package() makes. The id must be installed, as at() throws otherwise.
std::string chosen(Kestrune::Runtime &r, const std::string &id) {
  const Kestrune::Package &p = r.packages.at(id).begin()->second;
  return Kestrune::resource_path(r, p, p.features[0], p.resources[0]);
}

// a-pkg and b-pkg use different feature and resource ids and are linked only by the key "rom.jp".
// A path chosen in one is found when the other is asked, and is then written to the shared row,
// which answers for both from that moment.
TEST_F(ModResources, APathOfAnotherPackageWithTheSameSharedKeyIsAdopted) {
  Kestrune::Runtime &r = started({package("a-pkg", "main", "jp", "rom.jp"), package("b-pkg", "extra", "src", "rom.jp"),
                                  package("c-pkg", "main", "own", "")});
  EXPECT_EQ(chosen(r, "a-pkg"), "");
  // A search that finds no path adds no shared row, so a path chosen later can still be adopted.
  EXPECT_TRUE(r.shared_resources.empty());

  r.selections["b-pkg"].features["extra"].resources["src"] = "/roms/jp.sfc";
  EXPECT_EQ(chosen(r, "a-pkg"), "/roms/jp.sfc");
  EXPECT_EQ(r.shared_resources.at("rom.jp"), "/roms/jp.sfc");
  // From now on the shared row answers, whatever the package holds.
  r.selections["b-pkg"].features["extra"].resources["src"] = "/roms/elsewhere.sfc";
  EXPECT_EQ(chosen(r, "a-pkg"), "/roms/jp.sfc");
  // b-pkg too gets the shared path, although its own entry now says "/roms/elsewhere.sfc".
  EXPECT_EQ(chosen(r, "b-pkg"), "/roms/jp.sfc");

  // The next save keeps the adopted path as the shared one.
  modtest::Tree tree;
  // The root has to be set before saving, as the state file is read back from this folder below.
  r.root = tree.root;
  std::string error;
  ASSERT_TRUE(Kestrune::save_state(r, &error)) << error;
  const std::string saved = testsupport::read_text((tree.root / "state.toml").string());
  EXPECT_NE(saved.find("[[shared_resource]]"), std::string::npos) << saved;
  EXPECT_NE(saved.find("/roms/jp.sfc"), std::string::npos) << saved;

  // Without a key the feature's own entry answers; asking makes it.
  EXPECT_EQ(chosen(r, "c-pkg"), "");
  // The empty answer above still left an entry with the installed version and the feature, just as
  // a feature query does.
  EXPECT_EQ(r.selections.at("c-pkg").version, "1.0.0");
  EXPECT_EQ(r.selections.at("c-pkg").features.count("main"), 1u);
  r.selections["c-pkg"].features["main"].resources["own"] = "/roms/c.sfc";
  EXPECT_EQ(chosen(r, "c-pkg"), "/roms/c.sfc");
}

// A path that does not fit is refused, never cut. The path is 16 characters long, so a size of 16
// gives 0 and 17 gives 1 with the whole text.
TEST_F(ModResources, TheFlatPathCallsCopyWholePathsOnly) {
  const std::string path = "/roms/chosen.sfc";
  const uint32_t exact = static_cast<uint32_t>(path.size());
  using Call = int (*)(const char *, const char *, const char *, char *, uint32_t);
  // The two calls agree except when an id is null: one returns before touching the buffer, the
  // other has emptied it by then. The flag picks the expected contents for those rows.
  const struct {
    const char *name;
    Call call;
    bool empties_first;  // empties the buffer before looking at the ids
  } kCalls[] = {
      {"feature resource path", snes_mod_runtime_feature_resource_path_c, false},
      {"resource path", snes_mod_runtime_resource_path_c, true},
  };
  const struct {
    const char *what;
    bool initialized;
    const char *package, *feature, *resource;
    uint32_t size;
    bool path_chosen;
    int result;
    const char *buffer;  // null: untouched (or emptied by the call that empties first)
  } kCases[] = {
      {"not started", false, "pkg", "main", "rom", 64, true, 0, ""},
      {"null package id", true, nullptr, "main", "rom", 64, true, 0, nullptr},
      {"null resource id", true, "pkg", "main", nullptr, 64, true, 0, nullptr},
      {"unknown package", true, "nope", "main", "rom", 64, true, 0, ""},
      {"unknown feature", true, "pkg", "side", "rom", 64, true, 0, ""},
      {"unknown resource", true, "pkg", "main", "nope", 64, true, 0, ""},
      {"nothing chosen", true, "pkg", "main", "rom", 64, false, 0, ""},
      {"exactly the buffer size", true, "pkg", "main", "rom", exact, true, 0, ""},
      {"one byte to spare", true, "pkg", "main", "rom", exact + 1, true, 1, "/roms/chosen.sfc"},
  };
  for (const auto &call : kCalls) {
    for (const auto &c : kCases) {
      SCOPED_TRACE(std::string(call.name) + ": " + c.what);
      Kestrune::Runtime &r = started({package("pkg", "main", "rom", "")});
      // The flag is overwritten after started() has set it, so in the first row the package and
      // its path are in place and only the start is missing.
      r.initialized = c.initialized;
      if (c.path_chosen) r.selections["pkg"].features["main"].resources["rom"] = path;
      char buffer[64];
      std::memset(buffer, 'z', sizeof buffer);
      // The filler is ended by hand, so a buffer the call left alone can be read as a string of 63
      // 'z'.
      buffer[63] = '\0';
      EXPECT_EQ(call.call(c.package, c.feature, c.resource, buffer, c.size), c.result);
      const std::string untouched(63, 'z');
      // A row with a null expectation takes its text from the call: empty if it empties first,
      // else the untouched filler.
      EXPECT_EQ(std::string(buffer), c.buffer ? c.buffer : call.empties_first ? "" : untouched.c_str());
    }
  }
  // A size of 0 leaves even the first byte alone.
  started({package("pkg", "main", "rom", "")});
  for (const auto &call : kCalls) {
    char byte = 'z';
    // With a size of 0 there is no room even for a terminator, so the call that normally empties
    // the buffer first must not do so here.
    EXPECT_EQ(call.call("pkg", "main", "rom", &byte, 0), 0);
    EXPECT_EQ(byte, 'z');
  }
}

// The test compares these functions by address and does not call them. They return different
// values, so they cannot be merged into one.
int resolver_one(char *, uint32_t) { return 1; }
int resolver_two(char *, uint32_t) { return 2; }

// The steps build on each other, so their order matters. A refused registration returns 0 and
// leaves the stored resolver as it was, which is why the three rows with a null id still expect
// resolver_two. A null resolver, by contrast, is accepted and replaces the entry.
TEST_F(ModResources, ResolversAreStoredReplacedAndKeptWhenNull) {
  const struct {
    const char *what;
    const char *package, *feature, *resource;
    SnesModResourceResolverFn resolver;
    int result;
    SnesModResourceResolverFn stored;  // what the resolver key of "res.pkg" holds afterwards
    bool present;
  } kSteps[] = {
      {"first registration", "res.pkg", "lang", "jp-rom", resolver_one, 1, resolver_one, true},
      {"the same key again replaces", "res.pkg", "lang", "jp-rom", resolver_two, 1, resolver_two, true},
      {"a null package id", nullptr, "lang", "jp-rom", resolver_one, 0, resolver_two, true},
      {"a null feature id", "res.pkg", nullptr, "jp-rom", resolver_one, 0, resolver_two, true},
      {"a null resource id", "res.pkg", "lang", nullptr, resolver_one, 0, resolver_two, true},
      {"another resource of the feature", "res.pkg", "lang", "eu-rom", resolver_one, 1, resolver_two, true},
      {"a null resolver is stored", "res.pkg", "lang", "jp-rom", nullptr, 1, nullptr, true},
  };
  // This must come before the steps, while the key is still unknown.
  EXPECT_EQ(Kestrune::find_resource_resolver("res.pkg", "lang", "jp-rom"), nullptr);
  for (const auto &s : kSteps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(snes_mod_register_resource_resolver(s.package, s.feature, s.resource, s.resolver), s.result);
    // The lookup returns a pointer to the stored entry, not the resolver itself. That keeps an
    // unknown key, which gives null, apart from a key registered with a null resolver, which gives
    // a pointer to null.
    const SnesModResourceResolverFn *found = Kestrune::find_resource_resolver("res.pkg", "lang", "jp-rom");
    ASSERT_EQ(found != nullptr, s.present);
    EXPECT_EQ(*found, s.stored);
  }
  const SnesModResourceResolverFn *other = Kestrune::find_resource_resolver("res.pkg", "lang", "eu-rom");
  ASSERT_NE(other, nullptr);
  // Clearing the resolver of "jp-rom" in the last step left the one for "eu-rom" alone, so the
  // resource id is part of the key.
  EXPECT_EQ(*other, resolver_one);
  EXPECT_EQ(Kestrune::find_resource_resolver("res.pkg", "other", "jp-rom"), nullptr);
}

}  // namespace
