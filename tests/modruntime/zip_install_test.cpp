// The ".snesmod" installer over hostile archives made byte by byte here and
// real ones made by python3's zipfile: each refusal with its text, nothing
// written outside the mods root, no staging left, and the publish by one
// rename with replace putting the old version back when that rename fails.
#include <gtest/gtest.h>
#include <zlib.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/services/hash/hash.h"
#include "modruntime/archive/zip_archive.h"
#include "modruntime/core/mod_manifest.h"
#include "modruntime/core/mod_runtime.h"
#include "modruntime/mod_runtime_c.h"
#include "modruntime/mod_tree_fixture.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// A test-made failure of the publishing rename: the installer renames with
// the C library's call, which this definition stands in for inside this test
// program. Otherwise it forwards to the real call.
const char *g_fail_rename_from = nullptr;  // a fragment of the source path
// A staging folder that is already there when the installer makes its own:
// the clock's reading cannot be foreseen, so the folder appears just in time.
bool g_staging_exists = false;

}  // namespace

// Every rename by path in this program lands here. EXDEV is the error a move across file systems
// gives, and the tests look for its text in the installer's message. The forwarding goes through
// renameat because a call to rename would come straight back here.
extern "C" int rename(const char *from, const char *to) {
  if (g_fail_rename_from && std::strstr(from, g_fail_rename_from)) {
    errno = EXDEV;
    return -1;
  }
  return renameat(AT_FDCWD, from, AT_FDCWD, to);
}

extern "C" int mkdir(const char *path, mode_t mode) {
  // The first mkdirat plants the folder and its result is dropped; the call below then meets it
  // and fails with EEXIST. The installer thus sees a staging folder made by someone else a moment
  // earlier, whatever name it chose.
  if (g_staging_exists && std::strstr(path, "/.staging-")) mkdirat(AT_FDCWD, path, mode);
  return mkdirat(AT_FDCWD, path, mode);
}

namespace {

// ---- an archive made byte by byte ----

struct Member {
  // One archive entry. The name goes into both headers as it is, so it may hold backslashes, NULs
  // or invalid UTF-8.
  std::string name;
  std::string stored;    // the payload as it lies in the archive
  std::string expanded;  // what it expands to (the stored bytes when empty and method 0)
  uint16_t method = 0;
  uint16_t flags = 0;
  // Values for the central directory that replace the computed ones. Left unset, Zip works them
  // out from the strings above; set, they make the directory lie while the payload stays as it
  // was.
  std::optional<uint32_t> crc, compressed, uncompressed, local_offset;
};

// ZIP fields are little-endian. Bits above the low 16 are dropped, so a caller must pass a value
// that fits.
void Put16(std::string &s, uint32_t v) {
  s += char(v & 0xFF);
  s += char((v >> 8) & 0xFF);
}
// Low half first, so 0x04034B50 comes out as the bytes 50 4B 03 04.
void Put32(std::string &s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

uint32_t Crc(const std::string &bytes) { return crc32_compute(bytes.data(), bytes.size()); }

// Raw DEFLATE (no wrapper) made by zlib, the oracle.
std::string Deflate(const std::string &text) {
  // Window bits of -15 give a stream without zlib header or checksum, which is what method 8
  // holds. The zeroed z_stream selects zlib's default allocators.
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound plus some slack leaves room for the whole stream, so the single deflate call with
  // Z_FINISH below must reach Z_STREAM_END. The string is then cut to total_out, since spare zero
  // bytes would count towards the compressed size.
  std::string out(deflateBound(&z, text.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
  z.avail_in = uInt(text.size());
  z.next_out = reinterpret_cast<Bytef *>(out.data());
  z.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Payload and expanded text are the same bytes, so both sizes agree and the checksum is right
// until a test overrides a field.
Member Stored(const std::string &name, const std::string &data) { return {name, data, data}; }
Member Deflated(const std::string &name, const std::string &data) {
  Member m{name, Deflate(data), data};
  m.method = 8;
  return m;
}
// Only a name ending in "/" makes this a folder: Zip writes zero for the attributes of every
// entry, so nothing else marks it.
Member Dir(const std::string &name) { return {name, "", ""}; }

// Faults for the end record. An unset field gets its true value, and `total` fills both entry
// counts, so the two agree even when they are wrong.
struct Layout {
  std::optional<uint32_t> total, directory_offset, directory_size;
  std::string comment;
  std::string tail;  // bytes after the end record (beyond its comment)
};

// Writes local entries, then the central directory, then the end record. The directory needs the
// offsets noted in the first loop, and the end record needs the directory's start and size, so the
// order is fixed.
std::string Zip(const std::vector<Member> &members, const Layout &layout = {}) {
  std::string out;
  std::vector<uint32_t> offsets;
  for (const Member &m : members) {
    offsets.push_back(uint32_t(out.size()));
    Put32(out, 0x04034B50);
    // The local header is 30 bytes: signature, 22 bytes left at zero, then the name and extra
    // lengths. Method, sizes and checksum are among the zeros, so an archive from here can install
    // only if the reader takes them from the central directory.
    out.append(22, '\0');
    Put16(out, uint32_t(m.name.size()));
    Put16(out, 0);
    out += m.name;
    out += m.stored;
  }
  const uint32_t directory = uint32_t(out.size());
  for (size_t i = 0; i < members.size(); i++) {
    const Member &m = members[i];
    // A stored member given without expanded text counts as expanding to its own payload. A
    // deflated one must bring its text, or its size and checksum would describe an empty file.
    const std::string &expanded = m.method == 0 && m.expanded.empty() ? m.stored : m.expanded;
    Put32(out, 0x02014B50);
    Put16(out, 20);
    Put16(out, 20);
    Put16(out, m.flags);
    Put16(out, m.method);
    Put32(out, 0);
    // The checksum covers the expanded bytes, not the deflated ones, as ZIP requires.
    Put32(out, m.crc.value_or(Crc(expanded)));
    Put32(out, m.compressed.value_or(uint32_t(m.stored.size())));
    Put32(out, m.uncompressed.value_or(uint32_t(expanded.size())));
    Put16(out, uint32_t(m.name.size()));
    Put32(out, 0);  // extra and comment lengths
    Put32(out, 0);  // disk, internal attributes
    Put32(out, 0);  // external attributes
    Put32(out, m.local_offset.value_or(offsets[i]));
    out += m.name;
  }
  // Taken before the end record is appended, so it covers the directory records alone.
  const uint32_t size = uint32_t(out.size()) - directory;
  Put32(out, 0x06054B50);
  Put32(out, 0);
  Put16(out, layout.total.value_or(uint32_t(members.size())));
  Put16(out, layout.total.value_or(uint32_t(members.size())));
  Put32(out, layout.directory_size.value_or(size));
  Put32(out, layout.directory_offset.value_or(directory));
  Put16(out, uint32_t(layout.comment.size()));
  out += layout.comment;
  out += layout.tail;
  return out;
}

std::string Manifest(const std::string &version = "1.0.0") { return modtest::manifest("pkg.zip", version); }

// ---- the mods root and what lies around it ----

// Every path below `folder`, relative, folders marked with a trailing "/".
std::set<std::string> Listing(const fs::path &folder) {
  // A missing folder gives an empty set instead of an exception. Only names are gathered, so two
  // equal listings say nothing about file contents; tests that care read the files as well.
  std::set<std::string> names;
  if (!fs::exists(folder)) return names;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
    names.insert(fs::relative(it->path(), folder).string() + (it->is_directory() ? "/" : ""));
  return names;
}

// Gives each test a fresh mods tree and an initialized runtime, and wraps the installer so that
// each call also checks what it does to its output arguments.
class ZipInstall : public ::testing::Test {
 protected:
  modtest::Tree tree;
  // A temporary folder of its own, so writing an archive does not show up in a listing of the mods
  // tree.
  fs::path inbox = fs::path(testsupport::make_temp_dir());
  // An empty folder beside the mods root, inside the listed tree. A member that climbs out of the
  // root would show in the listing. The path is built from `tree`, which must therefore be
  // declared first.
  fs::path canary = tree.mods / "canary";

  void SetUp() override {
    fs::create_directories(canary);
    // The runtime's state is shared by the whole program, so what an earlier test left is reset
    // before this test's root is given to it.
    snes_mod_runtime_reset_c();
    ASSERT_EQ(snes_mod_runtime_initialize_c(tree.root.c_str(), modtest::kGame, modtest::kSha.c_str()), 1)
        << snes_mod_runtime_last_error_c();
  }
  void TearDown() override {
    // Both switches are globals that outlive the fixture. A failed ASSERT leaves a test early, so
    // clearing them here keeps a forced failure from reaching the next test.
    g_fail_rename_from = nullptr;
    g_staging_exists = false;
  }

  // Archives written under the default file name replace one another. The bytes are passed as a
  // vector with its own length, so NULs survive.
  fs::path Write(const std::string &bytes, const std::string &file = "pkg.snesmod") {
    const fs::path path = inbox / file;
    EXPECT_TRUE(testsupport::write_file(path.string(), std::vector<uint8_t>(bytes.begin(), bytes.end())));
    return path;
  }
  bool Install(const fs::path &archive, std::string &error, bool replace = false) {
    // Sentinels that must still be there after a refusal: the installer may set id and version
    // only on success.
    std::string id = "untouched", version = "untouched";
    const bool ok = Kestrune::install_archive(archive, id, version, error, replace);
    if (ok) {
      EXPECT_EQ(id, "pkg.zip");
    } else {
      EXPECT_EQ(id, "untouched");
      EXPECT_EQ(version, "untouched");
    }
    return ok;
  }
  fs::path Installed(const std::string &version = "1.0.0") const {
    return tree.root / "packages" / "pkg.zip" / version;
  }
  // Refused with `text`, and the disk around the root as it was before.
  void ExpectRefused(const std::string &what, const std::string &bytes, const std::string &text) {
    // The listing covers the whole mods tree, with the root, its staging area and the canary. It
    // is compared with the state just before the call, so this also works when a package is
    // already installed.
    const auto before = Listing(tree.mods);
    std::string error;
    EXPECT_FALSE(Install(Write(bytes), error)) << what;
    EXPECT_EQ(error, text) << what;
    EXPECT_EQ(Listing(tree.mods), before) << what;
    EXPECT_TRUE(fs::is_empty(canary)) << what;
  }
};

// Every check of the directory walk and the extraction, in order, each with
// its text; whatever fails, nothing is left on disk.
TEST_F(ZipInstall, HostileArchivesAreRefusedWithTheirTextAndLeaveNothing) {
  const std::string manifest = Manifest();
  const Member man = Stored("manifest.toml", manifest);
  // The sound manifest comes first and the faulty member second, so a fault found late, during
  // extraction, comes after the manifest has been dealt with and still must leave nothing.
  auto with = [&](Member m) { return Zip({man, m}); };
  auto unsafe = [&](const std::string &name) { return with(Stored(name, "x")); };
  Member encrypted = Stored("a.txt", "x");
  // Bit 0 of the flags marks an encrypted entry.
  encrypted.flags = 1;
  Member method12 = Stored("a.txt", "x");
  method12.method = 12;
  Member sizes = Stored("a.txt", "abc");
  sizes.uncompressed = 2;
  Member checksum = Stored("a.txt", "abc");
  checksum.crc = Crc("abd");
  Member payload = Stored("a.txt", "abc");
  // Both sizes are raised together, so they agree with each other and only the end of the archive
  // is overrun.
  payload.compressed = payload.uncompressed = 100000;
  Member payload_wrap = Stored("a.txt", "abc");
  // Added in 32 bits this wraps: a payload starting at 200 would seem to end at 184, inside the
  // archive. The sizes differ here too, so the expected text also fixes that the bounds are
  // checked before the stored sizes are compared.
  payload_wrap.compressed = 0xFFFFFFF0u;
  Member local = Stored("a.txt", "abc");
  local.local_offset = 1u << 20;
  Member local_wrap = Stored("a.txt", "abc");
  // With the 30 bytes of a local header added in 32 bits, this offset would wrap to 14 and look
  // valid.
  local_wrap.local_offset = 0xFFFFFFF0u;
  Member local_sig = Stored("a.txt", "abc");
  // Inside the archive but one byte into the first local header, so the four bytes read are 4B 03
  // 04 00 and not the signature.
  local_sig.local_offset = 1;
  const std::string text(3000, 'q');
  Member short_stream = Deflated("a.txt", text);
  // The stream is whole and yields 3,000 bytes while the directory promises 3,001; the next case
  // promises 2,999. Both must fail, so the stream has to end exactly at the declared size.
  short_stream.uncompressed = uint32_t(text.size() + 1);
  Member long_stream = Deflated("a.txt", text);
  long_stream.uncompressed = uint32_t(text.size() - 1);
  Member truncated_stream = Deflated("a.txt", text);
  // The compressed size is computed later from the shortened payload, so it still fits the archive
  // and only the stream itself is incomplete.
  truncated_stream.stored.pop_back();
  std::string no_name = Zip({man});
  // Counted back from the end: 22 bytes of end record, 13 of "manifest.toml" and 46 of fixed
  // directory header lead to the start of the record, and the name length lies 28 bytes in. Only
  // 35 bytes follow the fixed header, far fewer than the 240 now claimed.
  no_name[no_name.size() - 22 - 46 - 13 + 28] = char(0xF0);  // name length 0x00F0 runs past the end

  const std::string end_only = Zip({});
  // The manifest reader's own text passes through unchanged.
  const std::string refused_manifest = "format_version = 1\nid = \"pkg.zip\"\n";
  testsupport::write_text((inbox / "refused.toml").string(), refused_manifest);
  Kestrune::Package scratch;
  std::string refused_text;
  // The expected text is taken from the reader at run time, so a change in its wording does not
  // break the case at the end of the table.
  ASSERT_FALSE(Kestrune::read_manifest(inbox / "refused.toml", scratch, &refused_text));
  ASSERT_FALSE(refused_text.empty());
  // Some rows need care when edited. The wrapping directory is 0xFFFFFFF0 + 0x20, which is 0x10 in
  // 32 bits. The NUL row passes lengths by hand: 17 bytes of prefix and 3 of name make 20. "\x01"
  // and "b" are separate literals because a hex escape would swallow the b. The backslash version
  // is escaped once for C++ and once for TOML, so the message shows a single one.
  const struct {
    const char *what;
    std::string bytes;
    std::string error;
  } kCases[] = {
      {"21 bytes", std::string(21, 'P'), "not a ZIP archive"},
      {"22 zero bytes", std::string(22, '\0'), "ZIP end record is missing"},
      {"only an end record", end_only, "archive has no root manifest.toml"},
      {"4,097 entries", Zip({man}, {.total = 4097}), "ZIP central directory is invalid"},
      {"directory past the end", Zip({man}, {.directory_offset = 1u << 20}), "ZIP central directory is invalid"},
      {"directory size past the end", Zip({man}, {.directory_size = 1u << 20}), "ZIP central directory is invalid"},
      {"directory offset wraps 32 bits", Zip({man}, {.directory_offset = 0xFFFFFFF0u, .directory_size = 0x20}),
       "ZIP central directory is invalid"},
      {"more entries than records", Zip({man}, {.total = 2}), "ZIP entry record is invalid"},
      {"encrypted", with(encrypted), "encrypted ZIP entries are not supported"},
      {"method 12", with(method12), "ZIP compression method is not supported"},
      {"name past the end", no_name, "ZIP entry name is truncated"},
      {"parent first", unsafe("../x"), "unsafe ZIP path: ../x"},
      {"parent climbs out", unsafe("a/../../x"), "unsafe ZIP path: a/../../x"},
      {"absolute", unsafe("/abs"), "unsafe ZIP path: /abs"},
      {"backslash absolute", unsafe("\\abs"), "unsafe ZIP path: /abs"},
      {"drive", unsafe("C:x"), "unsafe ZIP path: C:x"},
      {"double slash folder", with(Dir("a//")), "unsafe ZIP path: a//"},
      {"empty name", unsafe(""), "unsafe ZIP path: "},
      {"only a slash", with(Dir("/")), "unsafe ZIP path: /"},
      {"NUL", unsafe(std::string("a\0b", 3)), std::string("unsafe ZIP path: a\0b", 20)},
      {"control byte", unsafe("a\x01" "b"), "unsafe ZIP path: a\x01" "b"},
      {"DEL", unsafe("a\x7f"), "unsafe ZIP path: a\x7f"},
      {"invalid UTF-8", unsafe("a\xff"), "unsafe ZIP path: a\xff"},
      {"overlong UTF-8", unsafe("\xc0\xaf"), "unsafe ZIP path: \xc0\xaf"},
      {"513 bytes", unsafe(std::string(513, 'n')), "unsafe ZIP path: " + std::string(513, 'n')},
      {"no root manifest", Zip({Stored("a.txt", manifest)}), "archive has no root manifest.toml"},
      {"manifest a folder", Zip({Dir("manifest.toml/"), Stored("a.txt", "x")}), "archive has no root manifest.toml"},
      {"manifest below a dot", Zip({Stored("./manifest.toml", manifest)}), "archive has no root manifest.toml"},
      {"manifest in capitals", Zip({Stored("Manifest.toml", manifest)}), "archive has no root manifest.toml"},
      {"local header past the end", with(local), "ZIP local entry is invalid"},
      {"local offset wraps 32 bits", with(local_wrap), "ZIP local entry is invalid"},
      {"local signature wrong", with(local_sig), "ZIP local entry is invalid"},
      {"payload past the end", with(payload), "ZIP entry payload is invalid"},
      {"payload end wraps 32 bits", with(payload_wrap), "ZIP entry payload is invalid"},
      {"stored sizes differ", with(sizes), "stored ZIP entry has inconsistent size"},
      {"CRC mismatch", with(checksum), "ZIP entry checksum failed: a.txt"},
      {"stream one byte short", with(short_stream), "cannot inflate ZIP entry: a.txt"},
      {"stream one byte long", with(long_stream), "cannot inflate ZIP entry: a.txt"},
      {"stream cut", with(truncated_stream), "cannot inflate ZIP entry: a.txt"},
      {"a file where a folder goes", Zip({man, Stored("d", "x"), Stored("d/e", "y")}),
       "cannot create archive parent directory: Not a directory"},
      {"a folder where a file goes", Zip({man, Dir("d/"), Stored("d", "y")}), "cannot extract archive entry: d"},
      {"version with a parent", Zip({Stored("manifest.toml", Manifest("../v"))}),
       "package version is not a safe folder name: ../v"},
      {"version of two names", Zip({Stored("manifest.toml", Manifest("a/b"))}),
       "package version is not a safe folder name: a/b"},
      {"version with a backslash", Zip({Stored("manifest.toml", Manifest("a\\\\b"))}),
       "package version is not a safe folder name: a\\b"},
      {"version a dot", Zip({Stored("manifest.toml", Manifest("."))}),
       "package version is not a safe folder name: ."},
      {"manifest refused", Zip({Stored("manifest.toml", refused_manifest)}), refused_text},
  };
  for (const auto &c : kCases) ExpectRefused(c.what, c.bytes, c.error);
  // The two-member archive without a fault installs, so the faults are what failed.
  std::string error;
  EXPECT_TRUE(Install(Write(with(Stored("a.txt", "abc"))), error)) << error;
}

TEST_F(ZipInstall, TheFileNameAndTheFileComeFirst) {
  // A sound archive, so only the file name can be the reason for a refusal.
  const std::string good = Zip({Stored("manifest.toml", Manifest())});
  // The extension is matched with its case, it must be the last one, and a bare ".snesmod" counts
  // as a name without an extension.
  const struct {
    const char *file;
    const char *error;
  } kCases[] = {
      {"pkg.SNESMOD", "SNES mod archives must use the .snesmod extension"},
      {"pkg.zip", "SNES mod archives must use the .snesmod extension"},
      {".snesmod", "SNES mod archives must use the .snesmod extension"},
      {"pkg.snesmod.zip", "SNES mod archives must use the .snesmod extension"},
  };
  const auto before = Listing(tree.mods);
  for (const auto &c : kCases) {
    std::string error;
    EXPECT_FALSE(Install(Write(good, c.file), error)) << c.file;
    EXPECT_EQ(error, c.error) << c.file;
  }
  std::string error;
  // The name has the right extension, so the call gets past the name check and fails on opening
  // the file.
  const fs::path missing = inbox / "gone.snesmod";
  EXPECT_FALSE(Install(missing, error));
  EXPECT_EQ(error, "cannot open " + missing.string());
  EXPECT_EQ(Listing(tree.mods), before);
}

// The end record is searched from the end over at most 65,557 bytes, and the
// first signature met wins.
TEST_F(ZipInstall, TheEndRecordIsTheNearestSignatureInsideTheWindow) {
  const std::vector<Member> members = {Stored("manifest.toml", Manifest())};
  // A stray record in the comment: zero entries, so it names no manifest.
  std::string stray;
  // With the 18 zeros added below this is a complete 22-byte record. It lies nearer to the end
  // than the real one, so a search from the end meets it first and takes its zero entry count.
  Put32(stray, 0x06054B50);
  stray.append(18, '\0');
  // The window is 22 bytes of record plus 65,535 of comment, 65,557 in all. The longest comment
  // just fits; one byte of tail puts the record 65,558 bytes from the end. The last row declares a
  // 3-byte comment with 6 bytes following, and installs all the same.
  const struct {
    const char *what;
    Layout layout;
    const char *error;  // null: installs
  } kCases[] = {
      {"longest comment", {.comment = std::string(65535, 'c')}, nullptr},
      {"record one byte too far", {.comment = std::string(65535, 'c'), .tail = "t"}, "ZIP end record is missing"},
      {"stray record in the comment", {.comment = "xx" + stray + "yy"}, "archive has no root manifest.toml"},
      {"comment length not checked", {.comment = "abc", .tail = "def"}, nullptr},
  };
  for (const auto &c : kCases) {
    std::error_code ec;
    // Every row uses the same id and version, so a package left by an earlier row would be refused
    // as already installed.
    fs::remove_all(tree.root / "packages", ec);
    std::string error;
    const bool ok = Install(Write(Zip(members, c.layout)), error);
    if (c.error) {
      EXPECT_FALSE(ok) << c.what;
      EXPECT_EQ(error, c.error) << c.what;
    } else {
      EXPECT_TRUE(ok) << c.what << ": " << error;
      EXPECT_TRUE(fs::is_regular_file(Installed() / "manifest.toml")) << c.what;
    }
  }
}

TEST_F(ZipInstall, EntryCountAndExpandedSizeHaveExactLimits) {
  const std::string manifest = Manifest();
  // 4,096 members pass; one more is refused before anything is written.
  std::vector<Member> many = {Stored("manifest.toml", manifest)};
  // Numbers 1 to 4095 together with the manifest make exactly 4,096 members.
  for (int i = 1; i < 4096; i++) many.push_back(Stored("f/" + std::to_string(i), ""));
  std::string error;
  ASSERT_TRUE(Install(Write(Zip(many)), error)) << error;
  EXPECT_EQ(Listing(Installed() / "f").size(), 4095u);
  many.push_back(Stored("g", ""));
  ExpectRefused("4,097 members", Zip(many), "ZIP central directory is invalid");

  // Folders count in the sum without payload: 256 MiB exactly passes, one
  // byte more is refused before the first folder is made.
  auto sized = [&](uint64_t total) {
    // Builds an archive whose declared sizes add up to `total`, though it is tiny itself. Each
    // folder claims at most 64 MiB: for 256 MiB, d0 to d2 claim 64 MiB each and d3 the same less
    // the manifest's size. `total` must not be below the manifest's size, or the unsigned
    // subtraction wraps.
    std::vector<Member> members = {Stored("manifest.toml", manifest)};
    uint64_t left = total - manifest.size();
    for (int i = 0; left > 0; i++) {
      Member d = Dir("d" + std::to_string(i) + "/");
      d.uncompressed = uint32_t(std::min<uint64_t>(left, 1u << 26));
      left -= *d.uncompressed;
      members.push_back(d);
    }
    return Zip(members);
  };
  fs::remove_all(tree.root / "packages");
  ASSERT_TRUE(Install(Write(sized(Kestrune::kZipMaxExpanded)), error)) << error;
  // d3 is the last folder, so its presence shows that the whole list was worked through.
  EXPECT_TRUE(fs::is_directory(Installed() / "d3"));
  fs::remove_all(tree.root / "packages");
  ExpectRefused("256 MiB + 1", sized(Kestrune::kZipMaxExpanded + 1), "expanded archive exceeds the size limit");
}

// What a well-formed archive becomes on disk, byte for byte.
TEST_F(ZipInstall, MembersLandInTheirFoldersAsTheyWere) {
  const std::string text = "line\n" + std::string(5000, 'z') + "tail";
  std::string error;
  // The manifest comes last on purpose of no special place: any position will do. Backslashes
  // become folders, "./" and "p/.." are resolved in the name alone, and of two members with the
  // same name the later one stays.
  ASSERT_TRUE(Install(Write(Zip({Dir("empty/"), Stored("data\\sub\\a.bin", "abc"), Stored("zero", ""),
                                 Deflated("deep/x.txt", text), Stored("./dot.txt", "d"),
                                 Stored("p/../q.txt", "q"), Stored("dup", "first"), Stored("dup", "second"),
                                 Stored("manifest.toml", Manifest())})),
                      error))
      << error;
  const fs::path v = Installed();
  // The set must match exactly, so it also shows that resolving "p/../q.txt" made no folder "p".
  EXPECT_EQ(Listing(v), (std::set<std::string>{"empty/", "data/", "data/sub/", "data/sub/a.bin", "zero", "deep/",
                                               "deep/x.txt", "dot.txt", "q.txt", "dup", "manifest.toml"}));
  EXPECT_EQ(testsupport::read_text((v / "data/sub/a.bin").string()), "abc");
  EXPECT_EQ(fs::file_size(v / "zero"), 0u);
  EXPECT_EQ(testsupport::read_text((v / "deep/x.txt").string()), text);
  EXPECT_EQ(testsupport::read_text((v / "dup").string()), "second");
  std::set<std::string> top;
  for (const auto &entry : fs::directory_iterator(tree.root)) top.insert(entry.path().filename().string());
  EXPECT_EQ(top, std::set<std::string>{"packages"});  // no staging folder left
  EXPECT_TRUE(fs::is_empty(canary));
}

TEST_F(ZipInstall, ASecondInstallIsRefusedUnlessItReplaces) {
  const std::string first = Zip({Stored("manifest.toml", Manifest()), Stored("old.txt", "old")});
  const std::string second = Zip({Stored("manifest.toml", Manifest()), Stored("new.txt", "new")});
  std::string error;
  ASSERT_TRUE(Install(Write(first), error)) << error;
  const auto installed = Listing(tree.mods);
  // The contents differ, but id and version are the same, and these decide whether a package is
  // already there.
  ExpectRefused("twice", second, "pkg.zip 1.0.0 is already installed");

  ASSERT_TRUE(Install(Write(second), error, true)) << error;
  // old.txt is gone: a replacement swaps the whole version folder and does not merge into it.
  EXPECT_EQ(Listing(Installed()), (std::set<std::string>{"manifest.toml", "new.txt"}));
  // The expected tree is the earlier one with a single name exchanged, so a leftover copy of the
  // old version anywhere in the tree would fail here.
  EXPECT_EQ(Listing(tree.mods), [&] {
    auto names = installed;
    names.erase("preloaded/packages/pkg.zip/1.0.0/old.txt");
    names.insert("preloaded/packages/pkg.zip/1.0.0/new.txt");
    return names;
  }());

  // The publishing rename fails: the old version is put back unchanged.
  g_fail_rename_from = ".staging-";
  // Only renames out of the staging folder fail now. Moving the old version aside and putting it
  // back have other source paths, so they still work and the recovery can be observed.
  const auto before = Listing(tree.mods);
  EXPECT_FALSE(Install(Write(first), error, true));
  EXPECT_EQ(error, "cannot publish installed package: " + std::error_code(EXDEV, std::generic_category()).message());
  EXPECT_EQ(Listing(tree.mods), before);
  // Both archives hold a manifest, but only the second has new.txt; its contents are read because
  // the listing compares names alone.
  EXPECT_EQ(testsupport::read_text((Installed() / "new.txt").string()), "new");

  // Moving the old one aside fails: it stays where it is.
  g_fail_rename_from = "packages/pkg.zip/1.0.0";
  // The fragment now matches the installed folder as the source, which stops the first step of a
  // replacement. TearDown clears it.
  EXPECT_FALSE(Install(Write(first), error, true));
  EXPECT_EQ(error,
            "cannot replace the installed package: " + std::error_code(EXDEV, std::generic_category()).message());
  EXPECT_EQ(Listing(tree.mods), before);
}

TEST_F(ZipInstall, AStagingFolderThatCannotBeMadeFreshIsAnError) {
  const std::string good = Zip({Stored("manifest.toml", Manifest())});
  std::string error;
  // One already there is not taken over, nor removed: it is not ours.
  g_staging_exists = true;
  // The root itself is sound; the only trouble is the folder planted by the mkdir above.
  EXPECT_FALSE(Install(Write(good), error));
  g_staging_exists = false;
  EXPECT_EQ(error, "cannot create staging directory: " + std::error_code(EEXIST, std::generic_category()).message());
  std::vector<fs::path> staging;
  for (const auto &entry : fs::directory_iterator(tree.root))
    if (entry.path().filename().string().rfind(".staging-", 0) == 0) staging.push_back(entry.path());
  // An ASSERT, since the next line indexes the vector. The one folder found is the planted one.
  ASSERT_EQ(staging.size(), 1u);
  EXPECT_TRUE(fs::is_empty(staging[0]));
  // is_empty throws for a missing path, so "packages" must exist by now as well as be empty.
  EXPECT_TRUE(fs::is_empty(tree.root / "packages"));

  // A file where the mods root should be.
  fs::remove_all(tree.root);
  testsupport::write_text(tree.root.string(), "not a folder");
  EXPECT_FALSE(Install(Write(good), error));
  // Only the prefix is compared, leaving the system's part of the message open.
  EXPECT_EQ(error.rfind("cannot create staging directory: ", 0), 0u) << error;
  EXPECT_EQ(testsupport::read_text(tree.root.string()), "not a folder");
}

// A version too long for one folder name passes the name rule (512 bytes)
// but not the system's test of the destination: that one failure leaves as
// an exception, after the staging folder is gone.
TEST_F(ZipInstall, AFailingDestinationCheckThrowsAfterRemovingStaging) {
  // The id folder is there, so the check reaches the long name.
  fs::create_directories(tree.root / "packages" / "pkg.zip");
  // Taken with the id folder in place, so the comparison also shows that this folder, which was
  // there before, is not cleaned up with the staging one.
  const auto before = Listing(tree.mods);
  std::string id, version, error;
  // Called directly because an exception leaves neither a result nor an error text for Install to
  // check. The 300-byte version is over the 255 bytes that common file systems allow for one name.
  EXPECT_THROW(Kestrune::install_archive(Write(Zip({Stored("manifest.toml", Manifest(std::string(300, 'v')))})), id,
                                         version, error, false),
               fs::filesystem_error);
  EXPECT_EQ(Listing(tree.mods), before);
}

// Archives written by python3's zipfile, stored and deflated, install to the
// same files.
TEST_F(ZipInstall, ArchivesFromZipfileInstall) {
  // A non-zero status means that python3 or its module is missing; the test is then skipped, not
  // failed.
  if (testsupport::run_command("python3 -c 'import zipfile' 2>/dev/null", nullptr) != 0)
    GTEST_SKIP() << "python3 with zipfile is not available";
  testsupport::write_text((inbox / "manifest.toml").string(), Manifest());
  const std::string script =
      "import sys, zipfile\n"
      "out, method, level, manifest = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]\n"
      "with zipfile.ZipFile(out, 'w', method, compresslevel=level) as z:\n"
      "    z.write(manifest, 'manifest.toml')\n"
      "    z.writestr('art/', '')\n"
      "    z.writestr('art/tiles.bin', bytes((i * 7) % 251 for i in range(70000)))\n"
      "    z.writestr('text/readme.txt', 'hello ' * 4000)\n"
      "    z.writestr('empty.txt', '')\n"
      "    z.writestr('names/\\u00e9t\\u00e9.txt', 'summer')\n";
  testsupport::write_text((inbox / "make.py").string(), script);
  // Methods 0 and 8 are zipfile's stored and deflated. The level matters only for the latter,
  // where it varies how the streams are encoded.
  const struct {
    int method, level;
  } kCases[] = {{0, 0}, {8, 1}, {8, 6}, {8, 9}};
  for (const auto &c : kCases) {
    const fs::path archive = inbox / ("z" + std::to_string(c.method) + std::to_string(c.level) + ".snesmod");
    ASSERT_EQ(testsupport::run_command("python3 " + (inbox / "make.py").string() + " " + archive.string() + " " +
                                           std::to_string(c.method) + " " + std::to_string(c.level) + " " +
                                           (inbox / "manifest.toml").string(),
                                       nullptr),
              0);
    fs::remove_all(tree.root / "packages");
    std::string error;
    ASSERT_TRUE(Install(archive, error)) << c.method << "/" << c.level << ": " << error;
    const fs::path v = Installed();
    // Repeats the script's formula. Values above 127 turn negative where char is signed but keep
    // their byte pattern, so the comparison is still byte for byte.
    std::string tiles;
    for (int i = 0; i < 70000; i++) tiles += char((i * 7) % 251);
    EXPECT_EQ(testsupport::read_text((v / "art/tiles.bin").string()), tiles);
    std::string hello;
    for (int i = 0; i < 4000; i++) hello += "hello ";
    EXPECT_EQ(testsupport::read_text((v / "text/readme.txt").string()), hello);
    EXPECT_EQ(fs::file_size(v / "empty.txt"), 0u);
    EXPECT_EQ(testsupport::read_text((v / "names/\xc3\xa9t\xc3\xa9.txt").string()), "summer");
    EXPECT_EQ(testsupport::read_text((v / "manifest.toml").string()), Manifest());
  }
}

TEST(ZipNames, TheMemberNameRule) {
  // The rule judges where a name leads: "a/../x" stays inside, while "a/.." and "." name no file.
  // "a/" is refused although folders like "empty/" install, so the installer does not put a
  // folder's final slash before this rule. A drive is one letter and a colon, hence "1:x" passes.
  // The last rows are broken UTF-8: overlong forms, a surrogate, a value above U+10FFFF, a cut
  // sequence and a five-byte lead.
  const struct {
    std::string name;
    bool safe;
  } kCases[] = {
      {"a", true},
      {"a/b/c.txt", true},
      {"./x", true},
      {"a/../x", true},
      {"a/./b", true},
      {"\xc3\xa9t\xc3\xa9", true},
      {"\xf0\x9f\x8e\xae", true},
      {std::string(512, 'n'), true},
      {"a\\b", true},  // one element here; the reader turns it into a slash first
      {"", false},
      {std::string(513, 'n'), false},
      {"/abs", false},
      {"\\abs", false},
      {"C:x", false},
      {"z:", false},
      {"1:x", true},
      {"../x", false},
      {"a/../../x", false},
      {"a/..", false},
      {".", false},
      {"a/", false},
      {"a//", false},
      {std::string("a\0b", 3), false},
      {"a\tb", false},
      {"a\x1f", false},
      {"a\x7f", false},
      {"\x80", false},
      {"\xc0\xaf", false},
      {"\xe0\x80\xaf", false},
      {"\xed\xa0\x80", false},
      {"\xf4\x90\x80\x80", false},
      {"\xc3", false},
      {"\xf8\x88\x80\x80\x80", false},
  };
  for (const auto &c : kCases) EXPECT_EQ(Kestrune::safe_archive_name(c.name), c.safe) << c.name;
}

TEST(ZipNames, NamesAndPathsConvertBothWays) {
  // `back` differs from `name` where the name had dots: they are resolved on the way to a path, so
  // the round trip gives the shortened name.
  const struct {
    const char *name, *path, *back;
  } kCases[] = {
      {"a", "a", "a"},
      {"a/b/c.txt", "a/b/c.txt", "a/b/c.txt"},
      {"./x", "x", "x"},
      {"p/../q", "q", "q"},
      {"a/./b", "a/b", "a/b"},
  };
  for (const auto &c : kCases) {
    const fs::path p = Kestrune::archive_name_to_path(c.name);
    EXPECT_EQ(p, fs::path(c.path)) << c.name;
    EXPECT_EQ(Kestrune::archive_path_to_name(p), c.back) << c.name;
  }
  // An empty string is the answer for a path that has no archive name, here an absolute and an
  // empty one.
  EXPECT_EQ(Kestrune::archive_path_to_name(fs::path("/abs/x")), "");
  EXPECT_EQ(Kestrune::archive_path_to_name(fs::path()), "");
  EXPECT_EQ(Kestrune::archive_path_to_name(fs::path("a\\b")), "a/b");
}

}  // namespace
