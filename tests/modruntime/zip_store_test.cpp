// The stored-ZIP writer, read back by Python's zipfile as an independent
// reader: the same files give the same bytes, names sort element by element
// by UTF-16 code units, links count only when they stay inside the package,
// and every refusal names its cause.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "modruntime/archive/zip_archive.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Each case builds a package folder with MakeFolder, packs it through Kestrune::zip_store_tree and
// judges either the raw bytes or the PythonView that ReadWithPython gets from a python3 child
// process. Member describes both the files to create and the members read back, so expected and
// actual lists compare directly. Checks that need Python ask HavePython first and are skipped
// without it, while the byte comparisons, the refusals and the search for leaked text run either
// way.
struct Member {
  std::string name, data;
  bool operator==(const Member &other) const { return name == other.name && data == other.data; }
};

// gtest finds this by argument-dependent lookup, so it has to stay in Member's namespace. It
// prints the size rather than the data, which may be binary.
void PrintTo(const Member &m, std::ostream *os) { *os << m.name << " (" << m.data.size() << " bytes)"; }

// A fresh folder holding `files` (created in the order given) and `dirs`.
fs::path MakeFolder(const std::vector<Member> &files, const std::vector<std::string> &dirs = {}) {
  // The package is a subfolder of the temporary folder, so the link test can place files beside it
  // that are outside the package.
  const fs::path folder = fs::path(testsupport::make_temp_dir()) / "pkg";
  fs::create_directories(folder);
  for (const std::string &d : dirs) fs::create_directories(folder / d);
  for (const Member &m : files) {
    fs::create_directories((folder / m.name).parent_path());
    // An ASSERT would return without a value, which a function returning a path cannot do, so a
    // failed write is recorded and building goes on.
    EXPECT_TRUE(testsupport::write_text((folder / m.name).string(), m.data)) << m.name;
  }
  return folder;
}

bool HavePython() { return testsupport::run_command("python3 -c 'import zipfile' 2>/dev/null", nullptr) == 0; }

// Each pair of digits becomes one byte: "612f" gives 0x61 0x2F, which is "a/". Empty input gives
// an empty string, as the data of an empty file needs.
std::string FromHex(const std::string &hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// What zipfile makes of an archive: whether testzip() found nothing and the
// archive has no comment, the members in directory order, and whether every
// member is stored with no time, flags, extra field or comment.
struct PythonView {
  // False until the script says otherwise, so a reader that fails to run makes the callers' check
  // of this field fail.
  bool clean = false;
  // Starts true because each member's result is and-ed into it.
  bool fixed_layout = true;
  std::vector<Member> members;
};

// The script prints one status line, then name|data|layout for each member. Hex keeps line breaks
// and '|' inside names or data from breaking that format. The name is encoded with the codec
// zipfile decoded it with, UTF-8 when flag bit 0x800 is set and cp437 otherwise, which gives back
// the stored bytes. Zeroed date and time fields read as (1980, 0, 0, 0, 0, 0).
const char kReader[] = R"(import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
print('clean' if z.testzip() is None and z.comment == b'' else 'dirty')
for i in z.infolist():
    raw = i.filename.encode('utf-8' if i.flag_bits & 0x800 else 'cp437')
    fixed = (i.compress_type, i.date_time, len(i.extra), len(i.comment), i.flag_bits) == (0, (1980, 0, 0, 0, 0, 0), 0, 0, 0)
    print(raw.hex() + '|' + z.read(i).hex() + '|' + ('fixed' if fixed else 'varied'))
)";

PythonView ReadWithPython(const std::vector<uint8_t> &bytes) {
  const fs::path dir = testsupport::make_temp_dir();
  const std::string archive = (dir / "out.zip").string(), script = (dir / "read.py").string();
  EXPECT_TRUE(testsupport::write_file(archive, bytes));
  EXPECT_TRUE(testsupport::write_text(script, kReader));
  std::string output;
  PythonView view;
  // zipfile raises on an archive it cannot parse and python3 then exits with a nonzero status, so
  // such an archive yields the default view with no members.
  if (testsupport::run_command("python3 '" + script + "' '" + archive + "'", &output) != 0) return view;
  const std::vector<std::string> lines = testsupport::lines_of(output);
  if (lines.empty()) return view;
  view.clean = lines[0] == "clean";
  for (size_t i = 1; i < lines.size(); i++) {
    // Hex digits contain no '|', so the first and last ones are the separators. For
    // "612f78|78|fixed", a is 6 and b is 9, which gives the name "a/x" and the data "x".
    const size_t a = lines[i].find('|'), b = lines[i].rfind('|');
    view.members.push_back({FromHex(lines[i].substr(0, a)), FromHex(lines[i].substr(a + 1, b - a - 1))});
    view.fixed_layout = view.fixed_layout && lines[i].substr(b + 1) == "fixed";
  }
  return view;
}

std::vector<std::string> Names(const std::vector<Member> &members) {
  std::vector<std::string> names;
  for (const Member &m : members) names.push_back(m.name);
  return names;
}

std::vector<uint8_t> Pack(const fs::path &folder) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(Kestrune::zip_store_tree(folder, bytes, &error)) << error;
  return bytes;
}

// Reads the total entry count, stored low byte first at offset 10 of the end record. That record
// is the last 22 bytes when the archive has no comment. The caller must make sure there are at
// least 22 bytes, or the subtraction wraps around. A count of 4096 is stored as 0x00 0x10, and
// 0x10 << 8 gives 4096 back.
uint16_t EndRecordCount(const std::vector<uint8_t> &bytes) {
  const size_t end = bytes.size() - 22;
  return static_cast<uint16_t>(bytes[end + 10] | bytes[end + 11] << 8);
}

TEST(ZipStoreWriter, Put32AppendsTheLeastSignificantByteFirst) {
  // 0 and 0xFFFFFFFF look the same in either byte order; 0x04034B50 and 0x80000001 are the values
  // that reveal it.
  const struct {
    uint32_t value;
    std::vector<uint8_t> bytes;
  } kCases[] = {
      {0, {0, 0, 0, 0}},
      {0x04034B50u, {0x50, 0x4B, 0x03, 0x04}},
      {0xFFFFFFFFu, {0xFF, 0xFF, 0xFF, 0xFF}},
      {0x80000001u, {0x01, 0x00, 0x00, 0x80}},
  };
  for (const auto &c : kCases) {
    // The byte already present shows that put32 appends and leaves earlier content alone.
    std::vector<uint8_t> bytes = {0xAA};
    Kestrune::put32(bytes, c.value);
    std::vector<uint8_t> expected = {0xAA};
    expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(bytes, expected) << std::hex << c.value;
  }
}

TEST(ZipStoreWriter, TheSameFilesGiveTheSameBytesWhateverTheirTimesAndCreationOrder) {
  // The first byte is zero, so the string has to be built with an explicit length; sizeof counts
  // the literal's terminator, hence the minus one. The space after \x7F ends the hex escape.
  static const char kBlob[] = "\0\x01\xFF\x7F zero and high bytes";
  const std::vector<Member> files = {
      {"manifest.toml", "id = \"x\"\n"},
      {"data/blob.bin", std::string(kBlob, sizeof kBlob - 1)},
      {"data/empty.txt", ""},
      {"z/last.txt", "last"},
  };
  const fs::path first = MakeFolder(files);
  // The reversed list creates the same files in the opposite order, so an archive that followed
  // creation order would differ.
  const fs::path second = MakeFolder({files.rbegin(), files.rend()});
  const auto now = fs::file_time_type::clock::now();
  for (size_t i = 0; i < files.size(); i++) {
    // One folder's times lie days in the past and the other's run from now into the future, so no
    // file has the same time in both.
    fs::last_write_time(first / files[i].name, now - std::chrono::hours(24 * (i + 1)));
    fs::last_write_time(second / files[i].name, now + std::chrono::minutes(7 * i));
  }
  const std::vector<uint8_t> a = Pack(first), b = Pack(second);
  // Without this, two failed packs would compare equal as empty vectors.
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a, b);
  fs::last_write_time(first / "manifest.toml", now - std::chrono::hours(24 * 400));
  EXPECT_EQ(Pack(first), a) << "a new time alone changed the archive";

  if (!HavePython()) GTEST_SKIP() << "python3 with zipfile is not available";
  const PythonView view = ReadWithPython(a);
  EXPECT_TRUE(view.clean);
  EXPECT_TRUE(view.fixed_layout);
  // By first element, "data" comes before "manifest.toml" and that before "z".
  const std::vector<Member> expected = {files[1], files[2], files[0], files[3]};
  EXPECT_EQ(view.members, expected);
}

TEST(ZipStoreWriter, NamesSortElementByElementByUtf16CodeUnits) {
  // Sorting by UTF-8 bytes would put this one first, since 0xEF is below 0xF0. By code units
  // 0xD800 is below 0xFF61, so the order turns round.
  const std::string ff61 = "\xEF\xBD\xA1";          // U+FF61: one code unit, 0xFF61
  const std::string u10000 = "\xF0\x90\x80\x80";    // U+10000: 0xD800 0xDC00, sorts first
  // The first two rows tell an element-wise sort from one over the whole string. '.' (0x2E) and
  // '-' (0x2D) are both below '/' (0x2F), so comparing whole strings would put "a.txt" before
  // "a/x" and "a-/x" before "a/x". Element by element, "a" is a prefix of the longer name and
  // comes first.
  const struct {
    const char *what;
    std::vector<std::string> created;  // in this order
    std::vector<std::string> expected;
  } kCases[] = {
      {"a folder before a file that extends its name", {"a.txt", "a/y/z", "a/x"}, {"a/x", "a/y/z", "a.txt"}},
      {"an element ends before a longer one", {"a-/x", "a/x"}, {"a/x", "a-/x"}},
      {"code units, so upper case first", {"b", "a", "B"}, {"B", "a", "b"}},
      {"a surrogate pair before a higher single unit", {ff61, u10000}, {u10000, ff61}},
      {"the same inside a folder", {"d/" + ff61 + ".txt", "d/" + u10000 + ".txt"},
       {"d/" + u10000 + ".txt", "d/" + ff61 + ".txt"}},
  };
  if (!HavePython()) GTEST_SKIP() << "python3 with zipfile is not available";
  for (const auto &c : kCases) {
    std::vector<Member> files;
    // The data repeats the name, so a sort that moved names without their contents would show.
    for (const std::string &name : c.created) files.push_back({name, "bytes of " + name});
    const PythonView view = ReadWithPython(Pack(MakeFolder(files)));
    EXPECT_TRUE(view.clean) << c.what;
    EXPECT_EQ(Names(view.members), c.expected) << c.what;
    for (const Member &m : view.members) EXPECT_EQ(m.data, "bytes of " + m.name) << c.what;
  }
}

TEST(ZipStoreWriter, RefusalsNameTheirCause) {
  // 200 + 1 + 200 + 1 + 111 is 513 bytes, one more than is accepted. The path is split into
  // folders because common file systems limit a single name to 255 bytes.
  const std::string long_path = std::string(200, 'd') + "/" + std::string(200, 'e') + "/" + std::string(111, 'f');
  ASSERT_EQ(long_path.size(), 513u);
  const std::string just_fits = std::string(200, 'd') + "/" + std::string(200, 'e') + "/" + std::string(110, 'f');
  // The literal "a\x01" "b" is in two pieces because 'b' is a hex digit and would otherwise join
  // the escape. ED A0 80 is the three-byte pattern for U+D800, a surrogate, which valid UTF-8
  // excludes.
  const struct {
    const char *what;
    std::vector<std::string> files, dirs;
    std::string error;  // empty: packs
  } kCases[] = {
      {"only empty folders", {}, {"a/b", "c"}, "package directory is empty"},
      {"a path of 513 bytes", {long_path}, {}, "unsafe path in package: " + long_path},
      {"a path of 512 bytes", {just_fits}, {}, ""},
      {"a control byte", {"ok.txt", "a\x01" "b"}, {}, "unsafe path in package: a\x01" "b"},
      {"bytes that are not UTF-8", {"ok.txt", "\xFF.bin"}, {}, "unsafe path in package: \xFF.bin"},
      {"an encoded surrogate", {"sub/\xED\xA0\x80"}, {}, "unsafe path in package: sub/\xED\xA0\x80"},
  };
  for (const auto &c : kCases) {
    std::vector<Member> files;
    for (const std::string &name : c.files) files.push_back({name, "x"});
    const fs::path folder = MakeFolder(files, c.dirs);
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_EQ(Kestrune::zip_store_tree(folder, bytes, &error), c.error.empty()) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    // A row that packs has filled the vector, so it is emptied before the second call.
    bytes.clear();
    // The error text is optional: a null pointer must change neither acceptance nor refusal.
    EXPECT_EQ(Kestrune::zip_store_tree(folder, bytes, nullptr), c.error.empty()) << c.what << " without a text";
  }
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_FALSE(Kestrune::zip_store_tree(fs::path(testsupport::make_temp_dir()) / "missing", bytes, &error));
  // The expected text is built from the system's own message, so the check does not depend on its
  // wording.
  EXPECT_EQ(error, "cannot walk the package: " + std::make_error_code(std::errc::no_such_file_or_directory).message());
}

TEST(ZipStoreWriter, AtMost4096FilesPack) {
  const fs::path folder = MakeFolder({});
  for (int i = 0; i < 4096; i++) testsupport::write_text((folder / ("f" + std::to_string(i))).string(), "");
  const std::vector<uint8_t> bytes = Pack(folder);
  // EndRecordCount needs these 22 bytes, so the test stops here if they are missing.
  ASSERT_GE(bytes.size(), 22u);
  EXPECT_EQ(EndRecordCount(bytes), 4096);
  if (HavePython()) {
    const PythonView view = ReadWithPython(bytes);
    EXPECT_TRUE(view.clean);
    EXPECT_EQ(view.members.size(), 4096u);
  }
  // The 4097th file takes the package over the limit.
  testsupport::write_text((folder / "one.more").string(), "");
  std::vector<uint8_t> refused;
  std::string error;
  EXPECT_FALSE(Kestrune::zip_store_tree(folder, refused, &error));
  EXPECT_EQ(error, "package has too many files");
}

TEST(ZipStoreWriter, ALinkCountsOnlyWhenItLeadsToAFileInsideThePackage) {
  const fs::path folder = MakeFolder({{"real.txt", "inside"}, {"sub/f.txt", "in sub"}});
  const fs::path outside = folder.parent_path() / "secret.txt";
  testsupport::write_text(outside.string(), "the user's secret");
  fs::create_directories(folder.parent_path() / "elsewhere");
  testsupport::write_text((folder.parent_path() / "elsewhere" / "g.txt").string(), "the user's other secret");
  // A relative target is resolved from the folder holding the link, so "../secret.txt" leads out
  // of the package. "sub/../real.txt" also contains ".." but ends inside and is expected to be
  // packed, so what matters is where a link ends, not how its target is spelled.
  const struct {
    const char *name;
    fs::path target;
  } kLinks[] = {
      {"in_relative.txt", "real.txt"},
      {"in_absolute.txt", folder / "real.txt"},
      {"in_through_sub.txt", "sub/../real.txt"},
      {"out_relative.txt", "../secret.txt"},
      {"out_absolute.txt", outside},
      {"dangling.txt", "nothing.txt"},
      {"folder_inside", "sub"},
      {"folder_outside", "../elsewhere"},
  };
  for (const auto &l : kLinks) fs::create_symlink(l.target, folder / l.name);

  const std::vector<uint8_t> bytes = Pack(folder);
  const std::string text(bytes.begin(), bytes.end());
  // Members are stored uncompressed, so a plain search finds leaked contents. No link name
  // contains the word, so a hit points to the outside files.
  EXPECT_EQ(text.find("secret"), std::string::npos) << "a file of the user's was packed";
  if (!HavePython()) GTEST_SKIP() << "python3 with zipfile is not available";
  const PythonView view = ReadWithPython(bytes);
  EXPECT_TRUE(view.clean);
  // Each accepted link becomes an ordinary member under its own name with the target's contents.
  // Links to folders add nothing, even when the folder is inside, so sub/f.txt appears once.
  const std::vector<Member> expected = {{"in_absolute.txt", "inside"},
                                        {"in_relative.txt", "inside"},
                                        {"in_through_sub.txt", "inside"},
                                        {"real.txt", "inside"},
                                        {"sub/f.txt", "in sub"}};
  EXPECT_EQ(view.members, expected);
}

}  // namespace
