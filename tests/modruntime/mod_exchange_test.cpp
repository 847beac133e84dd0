// Package exchange through its three entry points on a small mods tree: the
// export with its digest, received bytes installed only under a matching
// digest, an installed version replaced, and no incoming file or staging
// folder left behind whatever the outcome.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/services/hash/hash.h"
#include "mod_tree_fixture.h"
#include "modruntime/archive/zip_archive.h"
#include "modruntime/core/mod_paths.h"
#include "modruntime/core/mod_runtime.h"
#include "modruntime/mod_exchange_c.h"
#include "modruntime/mod_plan_c.h"
#include "modruntime/mod_runtime_c.h"

namespace {

namespace fs = std::filesystem;
using modtest::manifest;

// One text serves several cases, among them a body one byte short, a digest with a trailing blank
// and another package's digest. The comparison is exact, so a change of wording in the runtime has
// to be repeated here.
constexpr const char *kMismatch =
    "the package that arrived is not the one the host sent (digest mismatch); nothing was installed";

std::string Hex(const std::vector<uint8_t> &bytes) { return Kestrune::sha256_hex(bytes.data(), bytes.size()); }

// Used to show that an upper-case digest is accepted. Only a to z change, so the digits of the hex
// text stay as they are.
std::string Upper(std::string text) {
  for (char &c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

struct Exported {
  int result = -1;
  std::vector<uint8_t> bytes;
  std::string digest, error;
};

// Runs one export and takes over what it hands out. The block belongs to the caller until
// snes_mod_runtime_free_blob_c, so the bytes are copied first and the result outlives it.
Exported Export(const char *id, const char *version) {
  Exported e;
  // The pointer, the size of 77 and the Z filling are deliberately wrong starting values. A
  // refusal has to reset the first two, and both texts have to be terminated by the call, or
  // reading them as strings below would run past the arrays.
  void *block = reinterpret_cast<void *>(1);
  uint32_t size = 77;
  char digest[65], error[256];
  std::memset(digest, 'Z', sizeof digest);
  std::memset(error, 'Z', sizeof error);
  e.result = snes_mod_runtime_export_package_c(id, version, &block, &size, digest, sizeof digest, error, sizeof error);
  if (e.result == 1) {
    e.bytes.assign(static_cast<uint8_t *>(block), static_cast<uint8_t *>(block) + size);
    snes_mod_runtime_free_blob_c(block);
  } else {
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(size, 0u);
  }
  e.digest = digest;
  e.error = error;
  return e;
}

struct Installed {
  int result = -1;
  std::string id, version, error;
};

// This form takes raw pointers so that a test can pass no data or no digest at all. The outputs
// start as Z without a terminator, so the empty id and version expected after a refusal have to be
// written by the call.
Installed InstallBlob(const void *data, uint32_t size, const char *digest) {
  char id[64], version[64], error[256];
  std::memset(id, 'Z', sizeof id);
  std::memset(version, 'Z', sizeof version);
  std::memset(error, 'Z', sizeof error);
  Installed r;
  r.result = snes_mod_runtime_install_blob_c(data, size, digest, id, sizeof id, version, sizeof version, error,
                                             sizeof error);
  r.id = id;
  r.version = version;
  r.error = error;
  return r;
}

// For bytes and digest held in containers. c_str() is never null, so a missing digest can only be
// tested through the pointer form.
Installed InstallBlob(const std::vector<uint8_t> &bytes, const std::string &digest) {
  return InstallBlob(bytes.data(), static_cast<uint32_t>(bytes.size()), digest.c_str());
}

// A package folder outside any mods root, packed as a peer would send it.
std::vector<uint8_t> PackedFolder(const std::vector<std::pair<std::string, std::string>> &files) {
  const fs::path folder = fs::path(testsupport::make_temp_dir()) / "sent";
  for (const auto &[name, text] : files) {
    // A name may contain subfolders, and the first file also needs the "sent" folder itself, so
    // the parents are made before each write.
    fs::create_directories((folder / name).parent_path());
    testsupport::write_text((folder / name).string(), text);
  }
  std::vector<uint8_t> bytes;
  std::string error;
  // This is the same packer the export is compared with, so an export of equal files can be
  // checked byte for byte against the result.
  EXPECT_TRUE(Kestrune::zip_store_tree(folder, bytes, &error)) << error;
  return bytes;
}

// Each test starts with pkg.a 1.0.0 installed, holding a manifest, a text file and a binary file
// in a subfolder, and with the runtime running on that tree. Refused installs are judged by
// whether old.txt is still there and Leftovers is empty; accepted ones by the files that replaced
// it.
class ModExchange : public ::testing::Test {
 protected:
  modtest::Tree tree;
  fs::path version_dir;

  void SetUp() override {
    snes_mod_runtime_reset_c();
    version_dir = tree.install("pkg.a", "1.0.0", manifest("pkg.a", "1.0.0"));
    testsupport::write_text((version_dir / "old.txt").string(), "old");
    // The length of 3 is needed because the content begins with a zero byte; built from the
    // literal alone the string would be empty.
    testsupport::write_text((version_dir / "data" / "x.bin").string(), std::string("\0\1\2", 3));
    // A fatal failure in SetUp makes the framework skip the test body, so no test runs on a
    // runtime that did not start.
    ASSERT_TRUE(Start(tree));
  }
  void TearDown() override {
    snes_mod_runtime_reset_c();
    fs::remove_all(tree.mods.parent_path());
  }
  static bool Start(const modtest::Tree &on) {
    return Kestrune::mod_runtime_initialize(on.root, modtest::kGame, modtest::kSha, nullptr);
  }
  // Incoming files and staging folders left in the mods root.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> found;
    // Looks at direct children of the root and does not descend, so the root has to exist and
    // anything deeper is not reported.
    for (const auto &entry : fs::directory_iterator(tree.root)) {
      const std::string name = entry.path().filename().string();
      // rfind with position 0 can match only at the very start, which makes it a prefix test.
      if (name.rfind(".incoming-", 0) == 0 || name.rfind(".staging-", 0) == 0) found.push_back(name);
    }
    return found;
  }
};

// The refusal must reset the outputs it was given, cope with the pointers it was not given, and
// report through the error buffer without touching the runtime's last error.
TEST_F(ModExchange, AnExportRefusalLeavesNoBlockAndOnlyTheErrorBufferChanged) {
  const struct {
    const char *what;
    const char *id, *version;
    bool block, size, started;
    std::string error;
  } kCases[] = {
      {"no id", nullptr, "1.0.0", true, true, true, "bad arguments"},
      {"no version", "pkg.a", nullptr, true, true, true, "bad arguments"},
      {"no block pointer", "pkg.a", "1.0.0", false, true, true, "bad arguments"},
      {"no size pointer", "pkg.a", "1.0.0", true, false, true, "bad arguments"},
      {"an unknown id", "pkg.none", "1.0.0", true, true, true, "not installed: pkg.none"},
      {"an unknown version", "pkg.a", "9.9", true, true, true, "pkg.a is not installed at version 9.9"},
      {"a runtime not started", "pkg.a", "1.0.0", true, true, false, "mod runtime is not initialized"},
  };
  for (const auto &c : kCases) {
    // The reset is not undone, so the row for a stopped runtime has to remain the last one.
    if (!c.started) snes_mod_runtime_reset_c();
    // Set after the reset, so that the value is still there to compare in the row for a stopped
    // runtime too.
    Kestrune::state().last_error = "earlier";
    void *block = reinterpret_cast<void *>(1);
    uint32_t size = 5;
    char digest[65] = "stale", error[128] = "stale";
    EXPECT_EQ(snes_mod_runtime_export_package_c(c.id, c.version, c.block ? &block : nullptr, c.size ? &size : nullptr,
                                                digest, sizeof digest, error, sizeof error),
              0)
        << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    EXPECT_STREQ(digest, "") << c.what;
    // The start value was non-null, so null here means the call cleared it. In the row without a
    // block pointer the call never saw this variable.
    if (c.block) {
      EXPECT_EQ(block, nullptr) << c.what;
    }
    if (c.size) {
      EXPECT_EQ(size, 0u) << c.what;
    }
    EXPECT_STREQ(snes_mod_runtime_last_error_c(), "earlier") << c.what;
  }
}

// A SHA-256 in hex takes 64 characters, and the terminator makes 65. A buffer of 64 is refused
// outright instead of getting a cut digest, while passing no buffer is a valid way to ask for the
// bytes alone.
TEST_F(ModExchange, TheDigestNeeds65BytesAndIsTheArchivesSha256) {
  std::vector<uint8_t> packed;
  ASSERT_TRUE(Kestrune::zip_store_tree(version_dir, packed, nullptr));
  const struct {
    uint32_t size;  // 0 with no buffer at all
    bool given;
    int result;
    const char *error;
  } kCases[] = {
      {64, true, 0, "digest buffer too small"},
      {65, true, 1, ""},
      {200, true, 1, ""},
      {0, false, 1, ""},
  };
  for (const auto &c : kCases) {
    void *block = nullptr;
    uint32_t size = 0;
    // At least one element is kept so that digest[0] can be read, while the row without a buffer
    // passes null to the call.
    std::vector<char> digest(c.given ? c.size : 1, 'Z');
    char error[64] = "stale";
    EXPECT_EQ(snes_mod_runtime_export_package_c("pkg.a", "1.0.0", &block, &size, c.given ? digest.data() : nullptr,
                                                c.size, error, sizeof error),
              c.result)
        << c.size;
    EXPECT_STREQ(error, c.error) << c.size;
    if (c.result == 1) {
      const std::vector<uint8_t> bytes(static_cast<uint8_t *>(block), static_cast<uint8_t *>(block) + size);
      EXPECT_EQ(bytes, packed) << "the export is not the package's stored archive";
      if (c.given) {
        EXPECT_EQ(std::string(digest.data()), Hex(bytes)) << c.size;
      }
    } else {
      EXPECT_EQ(block, nullptr);
      // Even a buffer too small for the digest gets an empty string, so no half-written digest can
      // be taken for a real one.
      EXPECT_EQ(digest[0], 0);
    }
    // Runs for the refused row as well, where block is null; freeing null is allowed, as the call
    // after the loop shows on its own.
    snes_mod_runtime_free_blob_c(block);
  }
  snes_mod_runtime_free_blob_c(nullptr);
}

TEST_F(ModExchange, TextsAreCutToTheBufferAndZeroSizedBuffersStayUntouched) {
  const struct {
    uint32_t size;
    // "bad arguments" has 13 characters. A size of 13 leaves room for 12 and the terminator, so
    // the last s is lost, and 14 is the first size that holds it whole.
    std::string expected;  // of the buffer's first `size` bytes, or "Z" when untouched
  } kCases[] = {{0, "Z"}, {1, ""}, {5, "bad "}, {13, "bad argument"}, {14, "bad arguments"}};
  for (const auto &c : kCases) {
    char error[32];
    std::memset(error, 'Z', sizeof error);
    uint32_t size = 0;
    // The missing id is what produces the known error text; the cases are about how it is copied.
    EXPECT_EQ(snes_mod_runtime_export_package_c(nullptr, "1.0.0", nullptr, &size, nullptr, 0, error, c.size), 0);
    if (c.size == 0) {
      EXPECT_EQ(error[0], 'Z');
    } else {
      EXPECT_EQ(std::string(error), c.expected) << c.size;
      // The byte right behind the stated size must still be Z. The array has 32 bytes and the
      // largest size is 14, so this index stays inside it.
      EXPECT_EQ(error[c.size], 'Z') << "written past the buffer of " << c.size;
    }
  }
  // The received package's id and version are cut the same way.
  const std::vector<uint8_t> blob = PackedFolder({{"manifest.toml", manifest("pkg.b", "2.0.0")}});
  const std::string digest = Hex(blob);
  // Four bytes give three characters of the id, a size of 0 leaves the version alone, and two
  // bytes are enough for the empty error. Cutting the texts does not make the install fail.
  char id[4], version[8] = "ZZZZZZZ", error[2];
  std::memset(id, 'Z', sizeof id);
  EXPECT_EQ(snes_mod_runtime_install_blob_c(blob.data(), static_cast<uint32_t>(blob.size()), digest.c_str(), id,
                                            sizeof id, version, 0, error, sizeof error),
            1);
  EXPECT_STREQ(id, "pkg");
  EXPECT_EQ(version[0], 'Z');
  EXPECT_STREQ(error, "");
}

TEST_F(ModExchange, ExportInstallExportGivesTheSameBytesAndDigest) {
  const Exported first = Export("pkg.a", "1.0.0");
  ASSERT_EQ(first.result, 1) << first.error;
  EXPECT_EQ(first.digest, Hex(first.bytes));

  // Received by another instance with its own mods root.
  snes_mod_runtime_reset_c();
  // This tree is local to the test, so TearDown does not know it and it is removed by hand at the
  // end.
  const modtest::Tree other;
  ASSERT_TRUE(Start(other));
  const Installed in = InstallBlob(first.bytes, first.digest);
  ASSERT_EQ(in.result, 1) << in.error;
  EXPECT_EQ(in.id, "pkg.a");
  EXPECT_EQ(in.version, "1.0.0");
  EXPECT_EQ(in.error, "");
  const fs::path arrived = other.root / "packages" / "pkg.a" / "1.0.0";
  EXPECT_EQ(testsupport::read_file((arrived / "old.txt").string()), testsupport::read_file((version_dir / "old.txt").string()));
  EXPECT_EQ(testsupport::read_file((arrived / "data" / "x.bin").string()),
            testsupport::read_file((version_dir / "data" / "x.bin").string()));

  const Exported again = Export("pkg.a", "1.0.0");
  ASSERT_EQ(again.result, 1) << again.error;
  // The second export reads from the other root, so equal bytes show that the archive does not
  // depend on where the package lies. Without that, a digest could not be compared between two
  // peers.
  EXPECT_EQ(again.bytes, first.bytes);
  EXPECT_EQ(again.digest, first.digest);
  fs::remove_all(other.mods.parent_path());
}

TEST_F(ModExchange, ReceivedBytesAreRefusedUnlessTheyArriveWithTheirDigest) {
  // The blob has the same id and version as the installed package but other files. An install let
  // through by mistake would therefore show as new.txt appearing or old.txt vanishing.
  const std::vector<uint8_t> blob = PackedFolder({{"manifest.toml", manifest("pkg.a", "1.0.0")}, {"new.txt", "n"}});
  const std::string digest = Hex(blob);
  const std::vector<uint8_t> junk = {'n', 'o', 't', ' ', 'a', ' ', 'z', 'i', 'p'};
  const std::vector<uint8_t> no_manifest = PackedFolder({{"readme.txt", "no manifest here"}});
  // The table stores c_str() pointers, so these strings need names and must live as long as the
  // loop. The junk and the archive without a manifest come with their own correct digests, which
  // gets them past the digest check and lets the later checks refuse them.
  const std::string junk_digest = Hex(junk), no_manifest_digest = Hex(no_manifest), trailing = digest + " ";
  const struct {
    const char *what;
    const void *data;
    uint32_t size;
    const char *digest;
    bool started;
    std::string error;
  } kCases[] = {
      {"no data", nullptr, 10, digest.c_str(), true, "nothing was received"},
      {"no bytes", blob.data(), 0, digest.c_str(), true, "nothing was received"},
      {"no digest", blob.data(), uint32_t(blob.size()), nullptr, true,
       "refusing to install without a digest to check against"},
      {"an empty digest", blob.data(), uint32_t(blob.size()), "", true,
       "refusing to install without a digest to check against"},
      {"a trailing blank", blob.data(), uint32_t(blob.size()), trailing.c_str(), true, kMismatch},
      {"one byte short", blob.data(), uint32_t(blob.size() - 1), digest.c_str(), true, kMismatch},
      {"another package's digest", blob.data(), uint32_t(blob.size()), junk_digest.c_str(), true, kMismatch},
      {"bytes that are no archive", junk.data(), uint32_t(junk.size()), junk_digest.c_str(), true,
       "not a ZIP archive"},
      {"an archive without a manifest", no_manifest.data(), uint32_t(no_manifest.size()),
       no_manifest_digest.c_str(), true, "archive has no root manifest.toml"},
      {"a runtime not started", blob.data(), uint32_t(blob.size()), digest.c_str(), false,
       "mod runtime is not initialized"},
  };
  for (const auto &c : kCases) {
    // The stopped runtime comes last here too, because nothing starts it again for a following
    // row.
    if (!c.started) snes_mod_runtime_reset_c();
    Kestrune::state().last_error = "earlier";
    const Installed r = InstallBlob(c.data, c.size, c.digest);
    EXPECT_EQ(r.result, 0) << c.what;
    EXPECT_EQ(r.error, c.error) << c.what;
    EXPECT_EQ(r.id, "") << c.what;
    EXPECT_EQ(r.version, "") << c.what;
    EXPECT_STREQ(snes_mod_runtime_last_error_c(), "earlier") << c.what;
    EXPECT_TRUE(fs::exists(version_dir / "old.txt")) << c.what << ": the installed version changed";
    EXPECT_FALSE(fs::exists(version_dir / "new.txt")) << c.what;
    // Matters most for the rows whose digest matched, since the install gets further there before
    // it gives up and has more to clear away.
    EXPECT_EQ(Leftovers(), std::vector<std::string>{}) << c.what;
  }
}

TEST_F(ModExchange, AnIncomingFileThatCannotBeWrittenIsReported) {
  // A mods root that is a file: neither it nor the incoming file can be made.
  const fs::path file_root = tree.mods / "a-file";
  testsupport::write_text(file_root.string(), "not a folder");
  // Swaps the root of the running state, since starting on such a path is not what is being
  // tested. The file lies under mods, so TearDown removes it with the tree.
  Kestrune::state().root = file_root;
  const std::vector<uint8_t> blob = PackedFolder({{"manifest.toml", manifest("pkg.a", "1.0.0")}});
  const Installed r = InstallBlob(blob, Hex(blob));
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.error, "cannot write the incoming package");
  EXPECT_EQ(testsupport::read_text(file_root.string()), "not a folder");
}

TEST_F(ModExchange, AReceivedVersionReplacesTheInstalledOneAndIsSelected) {
  tree.install("pkg.a", "2.0.0", manifest("pkg.a", "2.0.0"));
  Kestrune::Runtime &runtime = Kestrune::state();
  std::string error;
  // Version 2.0.0 was put on disk after SetUp had started the runtime, so it takes a new scan to
  // get it into the catalogue.
  ASSERT_TRUE(Kestrune::scan(runtime, &error)) << error;
  // Selecting the other version first means that finding 1.0.0 selected afterwards is the work of
  // the install.
  runtime.selections["pkg.a"].version = "2.0.0";
  // The digest of the version about to be replaced is remembered...
  char before[65];
  // Asking now, before the install, makes the runtime work out the digest of the old files. Asked
  // only afterwards, the test could not tell a stale answer from a fresh one.
  ASSERT_EQ(snes_mod_runtime_package_digest_c("pkg.a", "1.0.0", before, sizeof before), 1);

  const std::vector<uint8_t> blob =
      PackedFolder({{"manifest.toml", manifest("pkg.a", "1.0.0")}, {"new.txt", "the new file"}});
  // The digest is sent in upper case, although the runtime's own is lower case, so success here
  // also shows that letter case is ignored.
  const Installed r = InstallBlob(blob, Upper(Hex(blob)));
  ASSERT_EQ(r.result, 1) << r.error;
  EXPECT_EQ(r.id, "pkg.a");
  EXPECT_EQ(r.version, "1.0.0");
  // The folder is replaced as a whole and not merged: files missing from the received package,
  // here old.txt and data, must not remain beside the new ones.
  EXPECT_FALSE(fs::exists(version_dir / "old.txt")) << "the old version's file survived";
  EXPECT_FALSE(fs::exists(version_dir / "data"));
  EXPECT_EQ(testsupport::read_text((version_dir / "new.txt").string()), "the new file");
  EXPECT_TRUE(fs::exists(tree.root / "packages" / "pkg.a" / "2.0.0" / "manifest.toml"));
  EXPECT_EQ(runtime.selections["pkg.a"].version, "1.0.0");
  ASSERT_EQ(runtime.packages["pkg.a"].count("1.0.0"), 1u);
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});

  // The catalogue was re-read: the export now packs the received files.
  const Exported out = Export("pkg.a", "1.0.0");
  ASSERT_EQ(out.result, 1) << out.error;
  // The installed folder packs back into exactly the bytes received, so this peer can pass the
  // package on under the same digest.
  EXPECT_EQ(out.bytes, blob);
  EXPECT_EQ(out.digest, Hex(blob));
  // ... and forgotten with the files it described: the peer queries now
  // name the received bytes, not the replaced ones.
  char after[65];
  ASSERT_EQ(snes_mod_runtime_package_digest_c("pkg.a", "1.0.0", after, sizeof after), 1);
  EXPECT_NE(std::string(after), std::string(before));
  EXPECT_EQ(std::string(after), Hex(blob));
}

}  // namespace
