// The mod runtime's file-system layer on real temporary folders: path forms,
// kinds, listings, folder chains, removal, the bounded reader and the ROM
// digest with its copier-header rule.
#include "modruntime/core/mod_paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "host/services/hash/hash.h"
#include "support/scratch_dir.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using Kestrune::ModPaths;
using Kestrune::PathKind;

// Runs the path functions, read_file and sha256_file against real files, folders, links and FIFOs
// in a scratch folder; the Windows path form is checked on strings alone. The table loops for
// kind, entries, create_directories and remove preset the error code to io_error, so a call that
// leaves it untouched fails. Expected digests come from sha256_hex, which hashes bytes in memory
// and spells the sum through hex_of, high half of a byte first. make_sparse supplies files as long
// as the read limit without writing that much data.
std::string hex_of(const uint8_t *bytes, size_t n) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
  return out;
}

// The data pointer of an empty vector may be null, so for n == 0 the address of a static byte is
// passed instead, with length 0.
std::string sha256_hex(const uint8_t *data, size_t n) {
  static const uint8_t kNothing = 0;
  uint8_t sum[32];
  sha256_compute(n ? data : &kNothing, n, sum);
  return hex_of(sum, sizeof sum);
}

// A file of `size` bytes that holds no data blocks.
bool make_sparse(const std::string &path, off_t size) {
  // O_TRUNC empties an existing file first, so the later growth starts from nothing and the whole
  // length reads back as zero bytes. The read test relies on that.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  // The result is held until after the close, so the descriptor is given back on failure too.
  const bool ok = ::ftruncate(fd, size) == 0;
  ::close(fd);
  return ok;
}

TEST(ModPathsExtendedForm, TheWindowsFormAgainstACurrentDirectory) {
  // Dots are resolved before the prefix is added: in "a\.\b\..\c" the "." is dropped and ".."
  // takes "b" away, leaving D:\game\a\c. In "..\..\..\z" the first ".." removes "game" and the
  // other two find nothing left to remove. Device paths and the empty path come back unchanged,
  // and a trailing separator is kept.
  const struct {
    const char *given, *expected;
  } kCases[] = {
      {"C:/mods/preloaded", "\\\\?\\C:\\mods\\preloaded"},
      {"mods/preloaded", "\\\\?\\D:\\game\\mods\\preloaded"},
      {"a\\.\\b\\..\\c", "\\\\?\\D:\\game\\a\\c"},
      {"\\\\srv\\share\\a\\..\\b", "\\\\?\\UNC\\srv\\share\\b"},
      {"\\\\srv\\share", "\\\\?\\UNC\\srv\\share"},
      {"//srv/share/x", "\\\\?\\UNC\\srv\\share\\x"},
      {"\\\\?\\C:\\x/y", "\\\\?\\C:\\x\\y"},
      {"\\\\.\\PIPE\\name", "\\\\.\\PIPE\\name"},
      {"", ""},
      // Beyond the common forms: the current drive's root, the current
      // directory on its own drive, another drive's root, and ".." stopping
      // at the root; short paths get the prefix too.
      {"\\x\\y", "\\\\?\\D:\\x\\y"},
      {"D:sub", "\\\\?\\D:\\game\\sub"},
      {"E:sub", "\\\\?\\E:\\sub"},
      {"..\\..\\..\\z", "\\\\?\\D:\\z"},
      {"C:\\a\\\\b\\", "\\\\?\\C:\\a\\b\\"},
      {"x", "\\\\?\\D:\\game\\x"},
  };
  // The current directory is passed in as text, so the Windows rules can be checked on a host
  // without drives.
  for (const auto &c : kCases)
    EXPECT_EQ(ModPaths::windows_extended_form(c.given, "D:\\game"), c.expected) << "path " << c.given;
}

TEST(ModPathsForIo, RelativePathsBecomeAbsoluteAndNormalised) {
  // for_io works from the process's own current directory, so the expected text has to be built at
  // run time. In "/x//y/./z/.." the ".." removes "z" but leaves the separator before it, which
  // gives "/x/y/".
  const std::string cwd = fs::current_path().string();
  const struct {
    const char *given;
    std::string expected;
  } kCases[] = {
      {"", ""},
      {"a/./b/../c", cwd + "/a/c"},
      {"/x//y/./z/..", "/x/y/"},
      {"/../mods", "/mods"},
  };
  for (const auto &c : kCases) EXPECT_EQ(ModPaths::for_io(c.given), c.expected) << "path " << c.given;
}

class ModPathsTree : public testsupport::ScratchDir {};

TEST_F(ModPathsTree, KindOfEachSortOfEntry) {
  ASSERT_TRUE(testsupport::write_text(at("file"), "x"));
  ASSERT_EQ(::mkdir(at("dir").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0644), 0);
  ASSERT_EQ(::symlink(at("dir").c_str(), at("dir_link").c_str()), 0);
  ASSERT_EQ(::symlink(at("file").c_str(), at("file_link").c_str()), 0);
  ASSERT_EQ(::symlink(at("nothing").c_str(), at("dangling").c_str()), 0);
  // 300 bytes is more than the 255 that common file systems allow for one name, so the look itself
  // fails. That differs from a missing entry, which is kind none with a clear code.
  const std::string long_name = at(std::string(300, 'n'));
  const struct {
    std::string path;
    PathKind kind;
    bool reparse;
    int error;  // 0: the code stays clear; otherwise a system-category errno
  } kCases[] = {
      {at("missing"), PathKind::none, false, 0},
      {at("file/below"), PathKind::none, false, 0},
      {at("file"), PathKind::file, false, 0},
      {at("dir"), PathKind::directory, false, 0},
      {at("fifo"), PathKind::device, false, 0},
      {"/dev/null", PathKind::device, false, 0},
      {at("dir_link"), PathKind::directory, true, 0},
      {at("file_link"), PathKind::file, true, 0},
      {at("dangling"), PathKind::file, true, 0},
      {long_name, PathKind::none, false, ENAMETOOLONG},
  };
  for (const auto &c : kCases) {
    // Both outputs start out wrong, the code as an error and the flag as the opposite of the
    // expected value, so an output left unwritten shows up.
    std::error_code ec = std::make_error_code(std::errc::io_error);
    bool reparse = !c.reparse;
    EXPECT_EQ(ModPaths::kind(c.path, ec, &reparse), c.kind) << c.path;
    EXPECT_EQ(reparse, c.reparse) << c.path;
    EXPECT_EQ(ec.value(), c.error) << c.path;
    // The category is checked even where the value is 0: the preset code is in the generic
    // category, so a cleared one must have been replaced, not just zeroed.
    EXPECT_EQ(ec.category(), std::system_category()) << c.path;
  }
  std::error_code ec;
  EXPECT_EQ(ModPaths::kind(at("dir"), ec), PathKind::directory) << "the flag is optional";
}

TEST_F(ModPathsTree, EntriesListOneLevelUnderTheCallersOwnPath) {
  ASSERT_EQ(::mkdir(at("pkg").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(at("pkg/sub").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(at("empty").c_str(), 0755), 0);
  ASSERT_TRUE(testsupport::write_text(at("pkg/manifest.toml"), ""));
  ASSERT_TRUE(testsupport::write_text(at("pkg/.hidden"), ""));
  ASSERT_TRUE(testsupport::write_text(at("pkg/sub/deeper"), ""));
  ASSERT_TRUE(testsupport::write_text(at("file"), ""));

  // The caller's spelling is kept, even a roundabout one.
  const fs::path roundabout = fs::path(at("empty")) / ".." / "pkg";
  std::error_code ec = std::make_error_code(std::errc::io_error);
  std::vector<fs::path> got = ModPaths::entries(roundabout, ec);
  // A folder is listed in no fixed order, so the result is sorted before the comparison. "sub"
  // appears but "deeper" does not, and the dot file is not skipped.
  std::sort(got.begin(), got.end());
  const std::vector<fs::path> expected = {roundabout / ".hidden", roundabout / "manifest.toml", roundabout / "sub"};
  EXPECT_EQ(got, expected);
  EXPECT_FALSE(ec);

  // All three give an empty list; the code alone separates an empty folder from one that is
  // missing or is a file.
  const struct {
    std::string dir;
    int error;
  } kEmpty[] = {{at("empty"), 0}, {at("missing"), ENOENT}, {at("file"), ENOTDIR}};
  for (const auto &c : kEmpty) {
    ec = std::make_error_code(std::errc::io_error);
    EXPECT_TRUE(ModPaths::entries(c.dir, ec).empty()) << c.dir;
    EXPECT_EQ(ec.value(), c.error) << c.dir;
    EXPECT_EQ(ec.category(), std::system_category()) << c.dir;
  }
}

TEST_F(ModPathsTree, CreateDirectoriesWalksTheChain) {
  ASSERT_TRUE(testsupport::write_text(at("file"), "x"));
  ASSERT_EQ(::mkdir(at("real").c_str(), 0755), 0);
  ASSERT_EQ(::symlink(at("real").c_str(), at("link").c_str()), 0);
  const std::string too_long(300, 'n');
  // The rows share one tree and run in order: the second repeats the first, to show that a chain
  // already there is a success. A plain file in the way is reported in the generic category, a
  // failure of the system call in the system category.
  const struct {
    std::string path;
    bool ok;
    int error;
    bool generic;
    const char *made;  // a level that exists as a folder afterwards
  } kCases[] = {
      {at("a/b/c"), true, 0, false, "a/b/c"},
      {at("a/b/c"), true, 0, false, "a/b/c"},
      {at("a/./x/../y/"), true, 0, false, "a/y"},
      {"/", true, 0, false, nullptr},
      {at("link/inside"), true, 0, false, "real/inside"},
      {at("file/below/more"), false, 20, true, nullptr},
      {at("file"), false, 20, true, nullptr},
      {at("kept1/kept2/" + too_long + "/x"), false, ENAMETOOLONG, false, "kept1/kept2"},
  };
  for (const auto &c : kCases) {
    std::error_code ec = std::make_error_code(std::errc::io_error);
    EXPECT_EQ(ModPaths::create_directories(c.path, ec), c.ok) << c.path;
    EXPECT_EQ(ec.value(), c.error) << c.path;
    EXPECT_EQ(ec.category(), c.generic ? std::generic_category() : std::system_category()) << c.path;
    // A failure part way does not undo earlier work: the last row fails at the 300-byte name, yet
    // kept1/kept2 must still be there.
    if (c.made) {
      EXPECT_TRUE(fs::is_directory(at(c.made))) << c.path;
    }
  }
  EXPECT_FALSE(fs::exists(at("file/below")));
}

// Racing makers of one chain all succeed: a level another process made
// between the look and the make counts as made.
TEST_F(ModPathsTree, CreateDirectoriesSurvivesARace) {
  // Eight processes each make the same 40 chains of six levels, so the makers have many chances to
  // meet on one level.
  constexpr int kMakers = 8, kChains = 40;
  // The pipe is a starting gate: each child blocks in read until the last write end is closed.
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  std::vector<pid_t> makers;
  for (int m = 0; m < kMakers; ++m) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child must close its own copy of the write end, or the pipe would stay open and no
    // reader would see end of file.
    if (pid == 0) {
      ::close(gate[1]);
      char go;
      // Nothing is written to the pipe, so read must return 0. Exit code 3 tells a broken gate
      // from a failed chain, which exits with 1. _exit leaves without running exit handlers or
      // flushing output buffers inherited from the parent.
      if (::read(gate[0], &go, 1) != 0) ::_exit(3);
      int failures = 0;
      for (int c = 0; c < kChains; ++c) {
        std::error_code ec;
        const std::string chain = at("r" + std::to_string(c) + "/p/q/s/t/u");
        // A true result with an error left in the code counts as a failure as well.
        if (!ModPaths::create_directories(chain, ec) || ec) ++failures;
      }
      ::_exit(failures ? 1 : 0);
    }
    makers.push_back(pid);
  }
  ::close(gate[0]);
  ::close(gate[1]);  // end of file starts every maker at once
  // The status must show a normal exit with code 0, so a maker killed by a signal fails the test
  // too.
  for (pid_t pid : makers) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
  for (int c = 0; c < kChains; ++c) EXPECT_TRUE(fs::is_directory(at("r" + std::to_string(c) + "/p/q/s/t/u")));
}

TEST_F(ModPathsTree, RemoveTakesOneFileOrEmptyFolder) {
  ASSERT_TRUE(testsupport::write_text(at("file"), "x"));
  ASSERT_EQ(::mkdir(at("empty").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(at("full").c_str(), 0755), 0);
  ASSERT_TRUE(testsupport::write_text(at("full/inside"), "x"));
  ASSERT_EQ(::symlink(at("full").c_str(), at("dir_link").c_str()), 0);
  ASSERT_EQ(::symlink(at("nothing").c_str(), at("dangling").c_str()), 0);
  // A false result is not by itself an error: for "missing" nothing was removed and the code is
  // clear, while "full" returns false with ENOTEMPTY and stays. Callers have to look at the code
  // to tell the two apart.
  const struct {
    const char *name;
    bool ok;
    int error;
    bool gone;
  } kCases[] = {
      {"file", true, 0, true},          {"empty", true, 0, true},  {"full", false, ENOTEMPTY, false},
      {"missing", false, 0, true},      {"dir_link", true, 0, true}, {"dangling", true, 0, true},
  };
  for (const auto &c : kCases) {
    std::error_code ec = std::make_error_code(std::errc::io_error);
    EXPECT_EQ(ModPaths::remove(at(c.name), ec), c.ok) << c.name;
    EXPECT_EQ(ec.value(), c.error) << c.name;
    EXPECT_EQ(ec.category(), std::system_category()) << c.name;
    // symlink_status looks at the link itself. A plain exists() would follow "dangling" to its
    // absent target and call it gone even if the link were still there.
    EXPECT_EQ(!fs::exists(fs::symlink_status(at(c.name))), c.gone) << c.name;
  }
  // Removing the link left the folder it pointed at, contents and all.
  EXPECT_TRUE(fs::exists(at("full/inside")));
}

TEST_F(ModPathsTree, ReadFileTakesTheWholeFileUpToTheBound) {
  ASSERT_TRUE(testsupport::write_file(at("three"), {1, 2, 3}));
  ASSERT_TRUE(testsupport::write_file(at("empty"), {}));
  // The bound is inclusive: a file of exactly kModReadLimit bytes is read, one byte more is
  // refused.
  ASSERT_TRUE(make_sparse(at("at_bound"), static_cast<off_t>(Kestrune::kModReadLimit)));
  ASSERT_TRUE(make_sparse(at("over_bound"), static_cast<off_t>(Kestrune::kModReadLimit + 1)));
  ASSERT_EQ(::mkdir(at("dir").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0644), 0);
  const struct {
    std::string path;
    bool ok;
    uint64_t size;
    std::string message;
  } kCases[] = {
      {at("three"), true, 3, ""},
      {at("empty"), true, 0, ""},
      {at("at_bound"), true, Kestrune::kModReadLimit, ""},
      {at("over_bound"), false, 0, "archive is too large"},
      // A FIFO has no length to take.
      {at("fifo"), false, 0, "archive is too large"},
      {at("missing"), false, 0, "cannot open " + at("missing")},
      {at("dir"), false, 0, "cannot open " + at("dir")},
  };
  for (const auto &c : kCases) {
    // Old content longer than the file is cut, not kept behind it.
    std::vector<uint8_t> out(100, 0xEE);
    std::string message;
    EXPECT_EQ(Kestrune::read_file(c.path, out, &message), c.ok) << c.path;
    EXPECT_EQ(message, c.message) << c.path;
    // What a failed read leaves in the vector is not checked, so callers should not count on its
    // contents.
    if (!c.ok) continue;
    ASSERT_EQ(out.size(), c.size) << c.path;
    if (c.size == 3) {
      EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3}));
    }
    // A sparse file reads as zeros, so a 0xEE byte surviving from the old content would be caught
    // here.
    if (c.size == Kestrune::kModReadLimit) {
      EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0; }));
    }
  }
  std::vector<uint8_t> out;
  EXPECT_FALSE(Kestrune::read_file(at("missing"), out, nullptr)) << "the message is optional";
}

TEST_F(ModPathsTree, Sha256FileLeavesOutACopierHeader) {
  // In these rows a header is left out exactly where the size leaves 512 when divided by 1024:
  // 33280 is 32 * 1024 + 512 and loses its first 512 bytes, while 33281 leaves 513 and is hashed
  // whole.
  const struct {
    size_t size;
    size_t header;
  } kCases[] = {
      {1049088, 512},  // 1 MiB behind a header
      {512, 512},      // nothing but a header
      {33280, 512},    // 32 KiB behind a header
      {1048576, 0}, {511, 0}, {513, 0}, {33281, 0}, {0, 0},
  };
  for (const auto &c : kCases) {
    std::vector<uint8_t> bytes(c.size);
    // i * 31 alone repeats every 256 bytes, which would make all 512-byte blocks alike, and
    // dropping the last block would give the same digest as dropping the first. Adding i >> 9
    // shifts the pattern from one block to the next.
    for (size_t i = 0; i < c.size; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + (i >> 9));
    const std::string path = at("rom" + std::to_string(c.size));
    ASSERT_TRUE(testsupport::write_file(path, bytes));
    std::string digest, message;
    ASSERT_TRUE(Kestrune::sha256_file(path, digest, &message)) << message;
    EXPECT_EQ(digest, sha256_hex(bytes.data() + c.header, c.size - c.header)) << c.size;
  }
  // A file that is all header hashes as no bytes at all.
  std::string digest;
  // Uses the 512-byte file the loop above left in the scratch folder. The expected digest is a
  // literal, so this check does not depend on the sha256_hex helper.
  ASSERT_TRUE(Kestrune::sha256_file(at("rom512"), digest, nullptr));
  EXPECT_EQ(digest, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  std::string message;
  EXPECT_FALSE(Kestrune::sha256_file(at("missing"), digest, &message));
  EXPECT_EQ(message, "cannot open " + at("missing"));
  // The digest has the same size bound as read_file and reports with the same two messages.
  ASSERT_TRUE(make_sparse(at("huge"), static_cast<off_t>(Kestrune::kModReadLimit + 1)));
  EXPECT_FALSE(Kestrune::sha256_file(at("huge"), digest, &message));
  EXPECT_EQ(message, "archive is too large");
}

}  // namespace
