// Verdicts and messages of the ROM identity check on synthetic images: the
// expected dump, another known dump, an unknown dump described by its
// header, archives and empty files, with and without a copier header.
#include "host/rom/rom_identity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/services/hash/hash.h"
#include "support/test_support.h"

namespace {

std::string sha_hex(const std::vector<uint8_t> &v, size_t skip = 0) {
  uint8_t d[32];
  sha256_compute(v.data() + skip, v.size() - skip, d);
  char out[65];
  for (int i = 0; i < 32; i++) std::snprintf(out + 2 * i, 3, "%02x", d[i]);
  return out;
}

// Upper case here and lower case in sha_hex, because HeaderedAndHeaderlessHashAlike compares both
// strings exactly with the digests the check fills in.
std::string crc_hex(const std::vector<uint8_t> &v) {
  char out[9];
  std::snprintf(out, sizeof out, "%08X", crc32_compute(v.data(), v.size()));
  return out;
}

// The console's checksum: the largest power-of-two part, then the rest
// repeated up to that length again.
uint16_t console_sum(const std::vector<uint8_t> &v) {
  size_t p = 1;
  while (p * 2 <= v.size()) p *= 2;
  uint32_t sum = 0;
  for (size_t i = 0; i < p; i++) sum += v[i];
  // For 0x18000 bytes p is 0x10000, and the remaining 0x8000 are added twice to fill that length
  // again. With a power-of-two size there is no remainder; the size test then ends the loop before
  // the modulo could divide by zero.
  for (size_t i = 0; v.size() > p && i < p; i++) sum += v[p + i % (v.size() - p)];
  return uint16_t(sum);
}

// Stores a checksum that holds at $7FC0 (checksum and complement always add
// 0x1FE to the sum, whatever they are).
void fix_checksum(std::vector<uint8_t> &v) {
  uint8_t *h = v.data() + 0x7FC0;
  // These four bytes add up to 0x1FE, and so will the final ones, so the sum taken now still holds
  // once the real values are stored. The header lies within the first 0x8000 bytes, which
  // console_sum counts once, so no repeat of it upsets this. The image must be at least 0x8000
  // bytes long.
  h[0x1C] = 0xFF, h[0x1D] = 0xFF, h[0x1E] = 0, h[0x1F] = 0;
  const uint16_t c = console_sum(v);
  h[0x1E] = uint8_t(c), h[0x1F] = uint8_t(c >> 8);
  h[0x1C] = uint8_t(~c), h[0x1D] = uint8_t(~c >> 8);
}

// A LoROM image with an internal header at $7FC0 whose checksum holds.
std::vector<uint8_t> lorom(size_t size, const char *title, uint8_t region, uint8_t version, uint8_t seed) {
  std::vector<uint8_t> v(size);
  for (size_t i = 0; i < size; i++) v[i] = uint8_t(i * 7 + seed + (i >> 9));
  uint8_t *h = v.data() + 0x7FC0;
  std::memset(h, ' ', 21);
  std::memcpy(h, title, std::min<size_t>(21, std::strlen(title)));
  h[0x15] = 0x20;
  h[0x19] = region;
  h[0x1B] = version;
  // High byte of the reset vector: 0x80 makes it point into the upper half of the bank, where
  // LoROM code is mapped, which earns the header a point in the scoring.
  h[0x3D] = 0x80;
  // Comes last because the sum covers the whole image, title and header fields included; a byte
  // changed after this makes the checksum wrong unless it is fixed again.
  fix_checksum(v);
  return v;
}

// The images passed in are multiples of 1024 bytes, so the result is 512 bytes past such a
// multiple, the size by which a copier header is recognised.
std::vector<uint8_t> with_copier(const std::vector<uint8_t> &v) {
  std::vector<uint8_t> out(512 + v.size(), 0);
  std::copy(v.begin(), v.end(), out.begin() + 512);
  return out;
}

const char *kHint = "Use the cartridge dump.";

// Members are initialised in the order they are declared, and that order is needed: the digests
// are computed from the images, and rows keeps pointers into the digest strings. For the same
// reason a copied Fixture would still point into the strings of the one it came from.
struct Fixture {
  std::vector<uint8_t> usa = lorom(0x20000, "ORVANDEL", 1, 0, 1);
  std::vector<uint8_t> jpn = lorom(0x20000, "ORVANDEL JP", 0, 1, 2);
  // The quotes and the control byte test how a title is cleaned for display. Each becomes a space
  // and the trailing ones are dropped, so the messages show ORV, two spaces and HACK; version byte
  // 2 reads as v1.2.
  std::vector<uint8_t> hack = lorom(0x20000, "ORV \"HACK\"\x01", 1, 2, 3);
  std::string usa_sha = sha_hex(usa), jpn_sha = sha_hex(jpn), hack_sha = sha_hex(hack);
  std::string jpn_crc = crc_hex(jpn);
  SnesRomRevision rows[2] = {
      {"Orvandel (USA)", usa_sha.c_str(), nullptr, nullptr, nullptr},
      {"Orvandel (Japan)", nullptr, nullptr, jpn_crc.c_str(), "The Japanese release has other text."},
  };
  int check(const std::vector<uint8_t> &img, const char *title, SnesRomIdentity *id, std::string *msg) {
    char buf[1536];
    const int v = snes_rom_identity_check_image(img.data(), img.size(), rows, 2, usa_sha.c_str(), title,
                                                title ? kHint : nullptr, id, buf, sizeof buf);
    *msg = buf;
    return v;
  }
};

TEST(RomIdentity, VerdictTableWithTitle) {
  Fixture f;
  const std::string need = "Orvandel (USA) (SHA-256 " + f.usa_sha + ")";
  struct Row {
    const char *what;
    std::vector<uint8_t> image;
    // 0 is the expected dump, 1 another dump from the catalogue, 2 a file that matches no row and
    // 3 an archive; the tests below add 4 for a file with nothing to read. revision is the index
    // of the matching row, or -1.
    int verdict;
    int revision;
    const char *archive;
    std::string message;
  };
  const Row rows[] = {
      {"expected dump", f.usa, 0, 0, nullptr, ""},
      {"expected dump with a copier header", with_copier(f.usa), 0, 0, nullptr, ""},
      {"another catalogue row", f.jpn, 1, 1, nullptr,
       "This is Orvandel (Japan). Orvandel needs " + need + ". The Japanese release has other text. " + kHint},
      {"another row, headered", with_copier(f.jpn), 1, 1, nullptr,
       "This is Orvandel (Japan). Orvandel needs " + need + ". The Japanese release has other text. " + kHint},
      {"unknown dump", f.hack, 2, -1, nullptr,
       "Its header reads \"ORV  HACK\" v1.2 (North America). This file does not match any known dump (its "
       "SHA-256 is " + f.hack_sha + "). It may be another revision or region, a hack, a translation or a bad dump. "
       "Orvandel needs " + need + ". " + kHint},
      {"ZIP", {'P', 'K', 3, 4, 0, 0}, 3, -1, "ZIP",
       "This is a ZIP archive, not a ROM. Extract it first, then select the .sfc or .smc file that was inside."},
      {"empty ZIP", {'P', 'K', 5, 6}, 3, -1, "ZIP", ""},
      {"spanned ZIP", {'P', 'K', 7, 8, 1}, 3, -1, "ZIP", ""},
      {"7-Zip", {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C, 0}, 3, -1, "7-Zip", ""},
      {"RAR", {'R', 'a', 'r', '!', 0x1A, 0x07, 0}, 3, -1, "RAR", ""},
      {"gzip", {0x1F, 0x8B}, 3, -1, "gzip", ""},
      {"PK without a record kind", {'P', 'K', 1, 2}, 2, -1, nullptr, ""},
      {"short 7-Zip signature", {0x37, 0x7A, 0xBC, 0xAF, 0x27}, 2, -1, nullptr, ""},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    SnesRomIdentity id;
    std::string msg;
    EXPECT_EQ(f.check(r.image, "Orvandel", &id, &msg), r.verdict);
    EXPECT_EQ(id.verdict, r.verdict);
    EXPECT_EQ(id.revision, r.revision);
    if (r.archive) {
      EXPECT_STREQ(id.archive_kind, r.archive);
    } else {
      EXPECT_EQ(id.archive_kind, nullptr);
    }
    // Rows with an empty message check the verdict and leave the wording open, except for verdict
    // 0, where the message itself must be empty.
    if (!r.message.empty() || r.verdict == 0) {
      EXPECT_EQ(msg, r.message);
    }
  }
}

TEST(RomIdentity, VerdictMessagesWithoutTitle) {
  Fixture f;
  const std::string need = "Orvandel (USA) (SHA-256 " + f.usa_sha + ")";
  SnesRomIdentity id;
  std::string msg;
  EXPECT_EQ(f.check(f.jpn, nullptr, &id, &msg), 1);
  EXPECT_EQ(msg, "Wrong ROM: this is Orvandel (Japan). Select " + need + ".");
  // An empty title selects the short wording just as a null one does.
  EXPECT_EQ(f.check(f.hack, "", &id, &msg), 2);
  EXPECT_EQ(msg, "Not a known dump (header \"ORV  HACK\" v1.2, North America). Select " + need + ".");
  EXPECT_EQ(f.check({0x1F, 0x8B, 8}, nullptr, &id, &msg), 3);
  EXPECT_EQ(msg, "This is a gzip archive: extract the ROM from it first.");
  EXPECT_EQ(f.check({}, nullptr, &id, &msg), 4);
  EXPECT_EQ(msg, "Cannot read this file (it is empty).");
  EXPECT_EQ(f.check({}, "Orvandel", &id, &msg), 4);
  EXPECT_EQ(msg, "This file is empty.");
  // Without a message buffer the verdict still separates known from unknown.
  EXPECT_EQ(snes_rom_identity_check_image(f.jpn.data(), f.jpn.size(), f.rows, 2, f.usa_sha.c_str(), "T", nullptr,
                                          nullptr, nullptr, 0),
            1);
}

TEST(RomIdentity, HeaderedAndHeaderlessHashAlike) {
  Fixture f;
  SnesRomIdentity a, b;
  std::string msg;
  f.check(f.hack, "T", &a, &msg);
  f.check(with_copier(f.hack), "T", &b, &msg);
  EXPECT_STREQ(a.sha256_hex, b.sha256_hex);
  EXPECT_STREQ(a.sha1_hex, b.sha1_hex);
  EXPECT_STREQ(a.crc32_hex, b.crc32_hex);
  EXPECT_EQ(std::string(a.sha256_hex), f.hack_sha);
  EXPECT_EQ(std::string(a.crc32_hex), crc_hex(f.hack));
  EXPECT_EQ(std::strlen(a.sha1_hex), 40u);
  // A size of 512 more than a multiple of 1,024 only: 1,536 extra bytes are image.
  std::vector<uint8_t> odd(1536 + f.hack.size(), 0);
  std::copy(f.hack.begin(), f.hack.end(), odd.begin() + 1536);
  f.check(odd, "T", &b, &msg);
  EXPECT_STRNE(a.sha256_hex, b.sha256_hex);
}

TEST(RomIdentity, RightDigestWinsOverArchiveBytes) {
  std::vector<uint8_t> pk = {'P', 'K', 3, 4, 9, 9, 9, 9};
  const std::string sha = sha_hex(pk);
  SnesRomIdentity id;
  // The file starts with a ZIP signature, yet its digest is the expected one. Verdict 0 shows that
  // the digest decides before the archive signatures do; the second call repeats this with the
  // digest in upper case.
  EXPECT_EQ(snes_rom_identity_check_image(pk.data(), pk.size(), nullptr, 0, sha.c_str(), "T", nullptr, &id, nullptr,
                                          0),
            0);
  std::string upper = sha;
  for (char &c : upper) c = char(std::toupper(c));
  EXPECT_EQ(snes_rom_identity_check_image(pk.data(), pk.size(), nullptr, 0, upper.c_str(), "T", nullptr, &id,
                                          nullptr, 0),
            0);
}

// With no expected dump (the descriptor carries no digest, or a malformed
// one) a SNES image of any dump is taken; what the machine could only run as
// garbage is still refused for what it is.
TEST(RomIdentity, VerdictTableWithoutAnExpectedDump) {
  Fixture f;
  std::vector<uint8_t> hirom(0x10000, 0);
  {
    uint8_t *h = hirom.data() + 0xFFC0;
    std::memcpy(h, "HIROM CART           ", 21);
    h[0x15] = 0x21, h[0x3D] = 0x80;  // title, map byte and reset vector score 2 + 2 + 1
    h[0x1C] = 0xFF, h[0x1D] = 0xFF;  // checksum 0 with its complement, 4 more (the sum itself is not checked)
  }
  // A cartridge whose first code bytes happen to read as a gzip signature.
  std::vector<uint8_t> gzip_like = lorom(0x8000, "CODE FIRST", 1, 0, 4);
  // The two bytes change the sum that lorom() stored, so the checksum is fixed again afterwards.
  // The image then has a complete header to set against the short signature.
  gzip_like[0] = 0x1F, gzip_like[1] = 0x8B;
  fix_checksum(gzip_like);
  const std::string text_line = "This is a note, not a cartridge.\n";
  std::vector<uint8_t> text;
  while (text.size() < 0x10000) text.insert(text.end(), text_line.begin(), text_line.end());
  std::vector<uint8_t> no_header(0x20000);
  for (size_t i = 0; i < no_header.size(); i++) no_header[i] = uint8_t(i * 13 + (i >> 7));
  std::vector<uint8_t> zip = f.usa;
  // The insertion also moves the header from 0x7FC0 to 0x7FC4, so none is found at the usual place
  // and the four-byte signature decides. In gzip_like the signature overwrites bytes instead, and
  // the header stays where it was.
  zip.insert(zip.begin(), {'P', 'K', 3, 4});
  // A known dump is taken whatever its header says.
  const std::string no_header_sha = sha_hex(no_header);
  SnesRomRevision known[] = {{"Plain", no_header_sha.c_str(), nullptr, nullptr, nullptr}};

  struct Row {
    const char *what;
    std::vector<uint8_t> image;
    const SnesRomRevision *rows;
    const char *title;
    int verdict;
    const char *archive;
    std::string message;
  };
  const std::string not_snes = "This file does not look like a SNES ROM: no internal cartridge header was found in it "
                               "(its SHA-256 is ";
  const Row rows[] = {
      {"LoROM header", f.hack, nullptr, "Orvandel", 0, nullptr, ""},
      {"LoROM header behind a copier header", with_copier(f.usa), nullptr, "Orvandel", 0, nullptr, ""},
      {"HiROM header", hirom, nullptr, "Orvandel", 0, nullptr, ""},
      {"header wins over a two-byte signature", gzip_like, nullptr, "Orvandel", 0, nullptr, ""},
      {"a catalogue dump without a header", no_header, known, "Orvandel", 0, nullptr, ""},
      {"ZIP of a ROM", zip, nullptr, "Orvandel", 3, "ZIP",
       "This is a ZIP archive, not a ROM. Extract it first, then select the .sfc or .smc file that was inside."},
      {"gzip, short message", {0x1F, 0x8B, 8, 0}, nullptr, nullptr, 3, "gzip",
       "This is a gzip archive: extract the ROM from it first."},
      {"a text file", text, nullptr, "Orvandel", 2, nullptr,
       not_snes + sha_hex(text) + "). Orvandel needs a dump of its SNES cartridge. " + kHint},
      {"no header, short message", no_header, nullptr, "", 2, nullptr,
       "Not a SNES ROM: no internal cartridge header was found."},
      {"too short for a header", {0x78, 0x18, 0xFB}, nullptr, "Orvandel", 2, nullptr,
       not_snes + sha_hex({0x78, 0x18, 0xFB}) + "). Orvandel needs a dump of its SNES cartridge. " + kHint},
      {"empty", {}, nullptr, "Orvandel", 4, nullptr, "This file is empty."},
  };
  for (const char *expected : {static_cast<const char *>(nullptr), ""}) {
    for (const Row &r : rows) {
      SCOPED_TRACE(std::string(r.what) + (expected ? ", empty digest" : ", null digest"));
      SnesRomIdentity id;
      char msg[1536];
      const int verdict = snes_rom_identity_check_image(r.image.data(), r.image.size(), r.rows, r.rows ? 1 : 0,
                                                        expected, r.title, r.title ? kHint : nullptr, &id, msg,
                                                        sizeof msg);
      EXPECT_EQ(verdict, r.verdict);
      EXPECT_EQ(id.verdict, r.verdict);
      // The single row with a catalogue matches its entry 0. The others pass no catalogue, so even
      // an accepted image has no revision.
      EXPECT_EQ(id.revision, r.rows ? 0 : -1);
      // EXPECT_STREQ takes two null pointers as equal, so rows that are no archive need no branch
      // of their own.
      EXPECT_STREQ(id.archive_kind, r.archive);
      EXPECT_EQ(std::string(msg), r.message);
      // Without a message buffer the verdict is the same.
      EXPECT_EQ(snes_rom_identity_check_image(r.image.data(), r.image.size(), r.rows, r.rows ? 1 : 0, expected,
                                              r.title, nullptr, nullptr, nullptr, 0),
                r.verdict);
    }
  }
}

// The file check reads the file even without an expected dump: every test
// ROM the build assembles passes, and a file that cannot be read does not.
TEST(RomIdentity, FilesWithoutAnExpectedDump) {
  int roms = 0;
  for (const auto &e : std::filesystem::directory_iterator(KESTRUNE_ROM_DIR)) {
    if (e.path().extension() != ".sfc") continue;
    SCOPED_TRACE(e.path().string());
    char msg[1536];
    EXPECT_EQ(snes_rom_identity_check_file(e.path().c_str(), nullptr, 0, nullptr, "T", nullptr, nullptr, msg,
                                           sizeof msg),
              0)
        << msg;
    roms++;
  }
  // Keeps the loop from passing without having checked anything, should the folder be empty or
  // hold too few ROMs.
  EXPECT_GE(roms, 60);

  const std::string dir = testsupport::make_temp_dir();
  FILE *f = std::fopen((dir + "/empty.sfc").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  std::filesystem::create_directory(dir + "/folder.sfc");
  struct Row {
    std::string path;
    const char *title;
    const char *message;
  };
  const Row rows[] = {
      {dir + "/missing.sfc", "T", "This file could not be read. It may have been moved or deleted."},
      {dir + "/missing.sfc", nullptr, "Cannot read this file."},
      {dir + "/folder.sfc", "T", "This file could not be read: not a regular file (a FIFO, device or folder)."},
      {"", "T", "This file could not be read. It may have been moved or deleted."},
      {dir + "/empty.sfc", "T", "This file is empty."},
      {dir + "/empty.sfc", "", "Cannot read this file (it is empty)."},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.path);
    SnesRomIdentity id;
    char msg[1536];
    EXPECT_EQ(snes_rom_identity_check_file(r.path.c_str(), nullptr, 0, "", r.title, "hint", &id, msg, sizeof msg),
              kRomUnreadable);
    EXPECT_EQ(id.revision, -1);
    EXPECT_STREQ(msg, r.message);
  }
  std::filesystem::remove_all(dir);
}

TEST(RomIdentity, CatalogueWalkPrefersTheExpectedDump) {
  std::vector<uint8_t> img = lorom(0x8000, "X", 1, 0, 9);
  const std::string sha = sha_hex(img), crc = crc_hex(img);
  // Matches neither row nor image, so the verdict has to be 1: a known dump, but not the one asked
  // for.
  const std::string other(64, 'a');
  // Two rows match by CRC-32 alone: the first is reported.
  SnesRomRevision by_crc[] = {{"first", nullptr, nullptr, crc.c_str(), nullptr},
                              {"second", nullptr, nullptr, crc.c_str(), nullptr}};
  SnesRomIdentity id;
  char msg[512];
  EXPECT_EQ(snes_rom_identity_check_image(img.data(), img.size(), by_crc, 2, other.c_str(), "T", nullptr, &id, msg,
                                          sizeof msg),
            1);
  EXPECT_EQ(id.revision, 0);
  // A later row carrying the expected digest that also matches takes over.
  SnesRomRevision with_expected[] = {{"crc only", nullptr, nullptr, crc.c_str(), nullptr},
                                     {"the one", sha.c_str(), nullptr, crc.c_str(), nullptr}};
  EXPECT_EQ(snes_rom_identity_check_image(img.data(), img.size(), with_expected, 2, sha.c_str(), "T", nullptr, &id,
                                          msg, sizeof msg),
            0);
  EXPECT_EQ(id.revision, 1);
}

// A row matches when each digest it gives equals the file's, ignoring case; null and empty ones
// are skipped, but a row that gives none matches nothing. With "abcdef" and "1234abce" the SHA-256
// agrees and the CRC-32 does not, so the result is 0.
TEST(RomIdentity, RevisionMatchRules) {
  const char *s = "ABCdef", *c = "1234ABCD";
  struct Row {
    SnesRomRevision rev;
    int want;
  } rows[] = {
      {{"all empty", nullptr, "", nullptr, nullptr}, 0},
      {{"sha only, other case", "abcDEF", nullptr, nullptr, nullptr}, 1},
      {{"sha and crc", "abcdef", nullptr, "1234abcd", nullptr}, 1},
      {{"crc differs", "abcdef", nullptr, "1234abce", nullptr}, 0},
      {{"prefix is not equal", "abcde", nullptr, nullptr, nullptr}, 0},
      {{"sha1 required but absent", nullptr, "00", nullptr, nullptr}, 0},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.rev.label);
    EXPECT_EQ(snes_rom_revision_matches(&r.rev, s, "11", c), r.want);
  }
  EXPECT_EQ(snes_rom_revision_matches(nullptr, s, "11", c), 0);
  SnesRomRevision table[] = {{"a", "", nullptr, "x", nullptr}, {"b", "AB", nullptr, nullptr, nullptr}};
  EXPECT_EQ(snes_rom_revision_find_sha256(table, 2, "ab"), 1);
  // Row 0 has an empty digest as well, but two empty strings are no match. The calls after this
  // one show that a zero count, a null table and a null digest also give -1.
  EXPECT_EQ(snes_rom_revision_find_sha256(table, 2, ""), -1);
  EXPECT_EQ(snes_rom_revision_find_sha256(table, 0, "ab"), -1);
  EXPECT_EQ(snes_rom_revision_find_sha256(nullptr, 2, "ab"), -1);
  EXPECT_EQ(snes_rom_revision_find_sha256(table, 2, nullptr), -1);
}

TEST(RomIdentity, RequirementText) {
  SnesRomRevision rows[] = {{"", "aa", nullptr, nullptr, nullptr}, {"Named", "bb", nullptr, nullptr, nullptr}};
  char out[256];
  // The label comes from the row whose digest matches without regard to case, while the digest is
  // printed as the caller wrote it: BB, though the row has bb. A row with an empty label and a
  // digest in no row both fall back to "the original ROM".
  requirement(rows, 2, "BB", out);
  EXPECT_STREQ(out, "Named (SHA-256 BB)");
  requirement(rows, 2, "aa", out);
  EXPECT_STREQ(out, "the original ROM (SHA-256 aa)");
  requirement(rows, 2, "cc", out);
  EXPECT_STREQ(out, "the original ROM (SHA-256 cc)");
}

TEST(RomIdentity, HeaderDescriptions) {
  char buf[256];
  struct Row {
    const char *what;
    std::vector<uint8_t> image;
    const char *long_form;  // null: no description
    const char *short_form;
  };
  std::vector<uint8_t> patched = lorom(0x18000, "PATCHED", 17, 3, 4);
  // Flips one bit outside the header after the checksum was stored. Title, region and version
  // still read correctly, and the sum is off by 0x40, which is what the mismatch wording reports.
  patched[5] ^= 0x40;
  std::vector<uint8_t> far_region = lorom(0x8000, "FAR", 18, 0, 5);
  std::vector<uint8_t> weak = lorom(0x8000, "WEAK", 0, 0, 6);
  weak[0x7FC0 + 0x15] = 0x41;  // map byte out of range
  weak[0x7FC0 + 0x3D] = 0x00;  // reset vector in low memory: 4 + 2 = 6, still enough
  fix_checksum(weak);
  std::vector<uint8_t> short_image = lorom(0x8000, "GOOD", 0, 1, 7);
  // At 0x7FFF bytes the image is one byte short of the end of the header at $7FC0. The row
  // "checksum holds" uses the same image at full length and is described.
  short_image.pop_back();
  std::vector<uint8_t> too_weak = weak;
  // The checksum is not fixed again, yet its four points remain, since they are given for a
  // checksum and complement that fit each other and not for the sum of the image. Losing the
  // title's two leaves 4, which is too few.
  too_weak[0x7FC0] = 0x01, too_weak[0x7FC1] = 0x02, too_weak[0x7FC2] = 0x03;  // title no longer printable
  const Row rows[] = {
      {"mirrored remainder holds", lorom(0x18000, "MIRROR", 1, 0, 8), "Its header reads \"MIRROR\" v1.0 (North America).",
       "header \"MIRROR\" v1.0, North America"},
      {"checksum holds", lorom(0x8000, "GOOD", 0, 1, 7), "Its header reads \"GOOD\" v1.1 (Japan).",
       "header \"GOOD\" v1.1, Japan"},
      {"mirrored remainder, patched", patched,
       "Its header reads \"PATCHED\" v1.3 (Australia), but its checksum no longer matches, so it has been patched "
       "or is a bad dump.",
       "header \"PATCHED\" v1.3, Australia, checksum mismatch"},
      {"region 18 shows none", far_region, "Its header reads \"FAR\" v1.0.", "header \"FAR\" v1.0"},
      {"score six", weak, "Its header reads \"WEAK\" v1.0 (Japan).", "header \"WEAK\" v1.0, Japan"},
      {"score four", too_weak, nullptr, nullptr},
      {"too short for any header", short_image, nullptr, nullptr},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(snes_rom_describe_header(r.image.data(), r.image.size(), buf, sizeof buf), r.long_form ? 1 : 0);
    // buf still holds the text of the row before, so an expected empty string also proves that a
    // failed description clears the buffer.
    EXPECT_STREQ(buf, r.long_form ? r.long_form : "");
    EXPECT_EQ(describe_header(r.image.data(), r.image.size(), 1, buf, sizeof buf), r.short_form ? 1 : 0);
    EXPECT_STREQ(buf, r.short_form ? r.short_form : "");
  }
}

TEST(RomIdentity, HiRomHeaderWinsOnlyWithAHigherScore) {
  // A 64 KiB image: a weak LoROM candidate (title only) and a complete
  // HiROM header at $FFC0.
  std::vector<uint8_t> v(0x10000, 0);
  std::memcpy(v.data() + 0x7FC0, "LOROM TITLE          ", 21);
  uint8_t *h = v.data() + 0xFFC0;
  std::memcpy(h, "HIROM TITLE          ", 21);
  h[0x15] = 0x21, h[0x19] = 2, h[0x3D] = 0x80;
  // Complement 0x1234 and checksum 0xEDCB, low bytes first, add up to 0xFFFF and so score four
  // points. The image does not add up to 0xEDCB, which is why the description ends in a checksum
  // mismatch.
  h[0x1C] = 0x34, h[0x1D] = 0x12, h[0x1E] = 0xCB, h[0x1F] = 0xED;
  char buf[256];
  ASSERT_EQ(describe_header(v.data(), v.size(), 1, buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "header \"HIROM TITLE\" v1.0, Europe, checksum mismatch");
  // The same score at both places keeps the first.
  std::memcpy(v.data() + 0x7FC0 + 0x15, h + 0x15, 0x2B);
  v[0x7FC0 + 0x15] = 0x20;
  ASSERT_EQ(describe_header(v.data(), v.size(), 1, buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "header \"LOROM TITLE\" v1.0, Europe, checksum mismatch");
}

TEST(RomIdentity, AppendfStopsAtTheBufferEnd) {
  char buf[8] = "abc";
  // Three of the eight bytes are used, so four more characters and the terminator fit, and the h
  // is cut. The next call finds the buffer full, leaves the text as it is and returns its length,
  // 7.
  appendf(buf, sizeof buf, "%s", "defgh");
  EXPECT_STREQ(buf, "abcdefg");
  EXPECT_EQ(appendf(buf, sizeof buf, "%s", "x"), 7);
  EXPECT_STREQ(buf, "abcdefg");
}

}  // namespace
