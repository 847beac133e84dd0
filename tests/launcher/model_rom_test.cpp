// Taking a file as the ROM: the launcher's digests against published check
// values, the copier and iNES header rules, the identity verdicts, the size
// label, the files it refuses to read, SBI side files, the MSU-1 suggestion
// and the disc bookkeeping of multi-disc titles.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/services/hash/hash.h"
#include "launcher/model/launcher_model.h"
#include "support/scratch_dir.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A new model for each case keeps match flags and texts of one selection from leaking into the
// next check.
std::unique_ptr<LauncherModel> fresh_model() { return std::make_unique<LauncherModel>(); }

// Fixed-seed bytes, the same on every run.
Bytes pseudo_random(size_t n, uint32_t seed) {
  // A linear congruential generator: the product and sum wrap modulo 2^32, which is defined for
  // unsigned types. Equal n and seed give equal bytes, so a test can rebuild an image instead of
  // keeping it.
  Bytes out(n);
  uint32_t s = seed;
  for (auto &b : out) {
    s = s * 1664525u + 1013904223u;
    // The top byte is used because the low bits of such a generator repeat after short cycles.
    b = uint8_t(s >> 24);
  }
  return out;
}

// Formats with snprintf instead of zazuroui_sha1_hex, so that it can act as an independent check
// on that function.
std::string hex_of(const uint8_t *digest, size_t n) {
  std::string s;
  // Two digits and the terminator. The %02x keeps a leading zero, so the byte 0x0f becomes "0f"
  // and the result has exactly 2 * n characters.
  char two[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    s += two;
  }
  return s;
}

// Goes through the launcher's own digest functions, which the LauncherDigests tests check
// separately against fixed values.
std::string sha1_hex_text(const Bytes &b) {
  uint8_t d[20];
  zazuroui_sha1_compute(b.data(), b.size(), d);
  // 20 bytes give 40 digits, plus one place for the terminator that the return conversion to
  // std::string depends on.
  char hex[41];
  zazuroui_sha1_hex(d, hex);
  return hex;
}

// ---------------------------------------------------------------- digests

TEST(LauncherDigests, PublishedCheckValues) {
  const std::string abc = "abc";
  // 56 characters, or 448 bits. SHA padding needs at least 9 more bytes, and 56 + 9 = 65 does not
  // fit a 64-byte block, so this message forces a second block where "abc" needs only one.
  const std::string m448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  const struct {
    std::string msg, sha1, sha256;
  } cases[] = {
      {abc, "a9993e364706816aba3e25717850c26c9cd0d89d",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {m448, "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("message \"" + c.msg + "\"");
    uint8_t d1[20], d256[32];
    zazuroui_sha1_compute(c.msg.data(), c.msg.size(), d1);
    zazuroui_sha256_compute(c.msg.data(), c.msg.size(), d256);
    EXPECT_EQ(hex_of(d1, 20), c.sha1);
    EXPECT_EQ(hex_of(d256, 32), c.sha256);
  }
  // The customary CRC-32 check value, taken over the nine ASCII digits without a terminator.
  EXPECT_EQ(zazuroui_crc32_compute("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(zazuroui_crc32_compute("", 0), 0u);
  // With length 0 the pointer must not be read, so null is accepted and gives the same 0 as the
  // call above.
  EXPECT_EQ(zazuroui_crc32_compute(nullptr, 0), 0u);
}

TEST(LauncherDigests, Sha1HexIsFortyLowerCaseDigits) {
  uint8_t digest[20];
  // The bytes fall from 0xF9 to 249 - 19 * 13 = 2 without wrapping. The last two, 0x0f and 0x02,
  // need a leading zero, which a formatter that drops it would get wrong.
  for (int i = 0; i < 20; ++i) digest[i] = uint8_t(0xF9 - i * 13);
  char out[41];
  // Filling the buffer first means that a terminator found at index 40 was written by the
  // function. It must be confirmed before a std::string is built from the buffer.
  std::memset(out, 'X', sizeof out);
  zazuroui_sha1_hex(digest, out);
  ASSERT_EQ(out[40], '\0');
  EXPECT_EQ(std::string(out), hex_of(digest, 20));
  for (int i = 0; i < 40; ++i) EXPECT_TRUE((out[i] >= '0' && out[i] <= '9') || (out[i] >= 'a' && out[i] <= 'f')) << i;
}

// ---------------------------------------------------------------- cartridge ROMs

class LauncherSetRom : public testsupport::ScratchDir {
 protected:
  // Writes the file into the scratch directory and returns its full path. The check is an EXPECT
  // because gtest's ASSERT macros return without a value and cannot be used in a function that
  // returns one.
  std::string put(const std::string &name, const Bytes &bytes) {
    const std::string p = at(name);
    EXPECT_TRUE(testsupport::write_file(p, bytes));
    return p;
  }
  // Expects all three identities of `image` (the bytes after any header).
  void expect_image(LauncherModel *m, const Bytes &image) {
    m->has_crc32 = true;
    m->expected_crc32 = zazuroui_crc32_compute(image.data(), image.size());
    // The model is given a pointer to this array, not a copy, so the fixture has to outlive the
    // model. A second call overwrites what an earlier model still points at.
    zazuroui_sha256_compute(image.data(), image.size(), sha256_[0]);
    m->sha256_list = sha256_;
    m->sha256_count = 1;
    sha1_text_ = sha1_hex_text(image);
    // Taken after the assignment above, because assigning to the string may move its buffer and
    // leave an older pointer dangling.
    sha1_entries_[0] = sha1_text_.c_str();
    m->sha1_list = sha1_entries_;
    m->sha1_count = 1;
  }
  // Storage behind the lists that expect_image hands to the model; each list has one entry,
  // matching the counts set there.
  uint8_t sha256_[1][32] = {};
  std::string sha1_text_;
  const char *sha1_entries_[1] = {};
};

TEST_F(LauncherSetRom, HeaderedDumpMatchesItsHeaderlessTwin) {
  const Bytes image = pseudo_random(1u << 20, 7);
  Bytes headered = pseudo_random(512, 99);  // a copier header of noise
  headered.insert(headered.end(), image.begin(), image.end());
  // 1048576 + 512 = 1049088, which leaves 512 when divided by 1024. That is the shape of the file
  // that loses its first 512 bytes in InesAndCopierHeaderRules.
  ASSERT_EQ(headered.size(), 1049088u);
  const std::string bare = put("bare.sfc", image), copier = put("copier.smc", headered);

  // Holds copies of the texts, because the model they come from is destroyed when judge returns.
  struct Seen {
    bool crc, sha256, sha1;
    std::string sha1_text, size;
  };
  // Both files are judged against the digests of the bare image, so the headered one can match
  // only if its first 512 bytes are left out.
  auto judge = [&](const std::string &path) {
    auto m = fresh_model();
    expect_image(m.get(), image);
    launcher_model_set_rom(m.get(), path.c_str());
    EXPECT_TRUE(m->rom_present);
    return Seen{m->crc32_matched, m->sha256_matched, m->sha1_matched, m->rom_sha1, m->rom_size_label};
  };
  const Seen a = judge(bare), b = judge(copier);
  EXPECT_TRUE(a.crc && a.sha256 && a.sha1);
  EXPECT_TRUE(b.crc && b.sha256 && b.sha1);
  EXPECT_EQ(a.sha1_text, sha1_text_);
  EXPECT_EQ(b.sha1_text, sha1_text_);
  // 1048576 bytes are 1 MB and 8 Mbit. The 512 header bytes would add less than 0.001 MB, too
  // little to show in two decimals.
  EXPECT_EQ(a.size, "1.00 MB (8 Mbit)");
  EXPECT_EQ(b.size, "1.00 MB (8 Mbit)");

  // One changed byte in the image breaks all three.
  Bytes spoiled = headered;
  // Index 1000 counted from the start of the image, past the 512 header bytes. Changing a header
  // byte instead would leave the matches intact. XOR with a nonzero value is sure to alter the
  // byte.
  spoiled[512 + 1000] ^= 0x40;
  const Seen c = judge(put("spoiled.smc", spoiled));
  EXPECT_FALSE(c.crc || c.sha256 || c.sha1);
}

TEST_F(LauncherSetRom, InesAndCopierHeaderRules) {
  // The magic takes four bytes, so n must be at least 4. The size doubles as the seed, which gives
  // files of different lengths different contents.
  auto ines = [](size_t n) {
    Bytes b = pseudo_random(n, unsigned(n));
    std::memcpy(b.data(), "NES\x1a", 4);
    return b;
  };
  const struct {
    const char *what;
    Bytes file;
    // Number of leading bytes the model must leave out before hashing. 1536 leaves 512 over 1024
    // but starts with the iNES magic, so 16 wins. 1040 leaves only 16 and has no magic, so nothing
    // is dropped.
    size_t skip;
  } cases[] = {
      {"16-byte iNES file is hashed whole", ines(16), 0},
      {"17-byte iNES file loses its 16", ines(17), 16},
      {"iNES wins over the copier rule", ines(1024 + 512), 16},
      {"copier header on a plain file", pseudo_random(2048 + 512, 3), 512},
      {"plain file whole", pseudo_random(1040, 4), 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = put("case.bin", c.file);
    // The model is not asked directly where the image starts. Each candidate offset supplies the
    // CRC of the bytes after it, and a match is wanted for the right offset and for no other.
    for (size_t tried : {size_t(0), size_t(16), size_t(512)}) {
      // Skips offsets that leave no bytes: for the 16-byte file only 0 is tried, while the 17-byte
      // file still leaves one byte after 16.
      if (tried >= c.file.size()) continue;
      auto m = fresh_model();
      m->has_crc32 = true;
      m->expected_crc32 = zazuroui_crc32_compute(c.file.data() + tried, c.file.size() - tried);
      launcher_model_set_rom(m.get(), path.c_str());
      EXPECT_EQ(m->crc32_matched, tried == c.skip) << "image taken after " << tried;
    }
  }
}

TEST_F(LauncherSetRom, Sha1EntriesCompareCaseFreeAndExactLength) {
  const Bytes image = pseudo_random(4096, 11);
  const std::string path = put("rom.sfc", image);
  const std::string lower = sha1_hex_text(image);
  std::string upper = lower;
  // The cast to unsigned char is needed because std::toupper is undefined for negative char
  // values.
  for (char &ch : upper) ch = char(std::toupper((unsigned char)ch));
  // Each differs from the right text by a single character at the end, so a comparison that stops
  // at the shorter length would wrongly accept one of them.
  const std::string longer = lower + "0", shorter = lower.substr(0, 39);
  const std::string other = sha1_hex_text(pseudo_random(4096, 12));
  const struct {
    const char *what;
    // The pointers refer to the strings above, which stay alive for the whole loop.
    std::vector<const char *> entries;
    bool match;
  } cases[] = {
      {"lower case", {lower.c_str()}, true},
      {"upper case", {upper.c_str()}, true},
      {"41 characters", {longer.c_str()}, false},
      {"39 characters", {shorter.c_str()}, false},
      {"another dump", {other.c_str()}, false},
      {"null entry, then the dump", {nullptr, upper.c_str()}, true},
      {"null entry only", {nullptr}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    auto m = fresh_model();
    m->sha1_list = c.entries.data();
    m->sha1_count = c.entries.size();
    launcher_model_set_rom(m.get(), path.c_str());
    EXPECT_EQ(m->sha1_matched, c.match);
    // The computed text is stored in lower case whether or not an entry matched, and in the same
    // form when the matching entry was upper case.
    EXPECT_EQ(std::string(m->rom_sha1), lower);
  }
  // Without a list, no SHA-1 text is kept.
  auto m = fresh_model();
  launcher_model_set_rom(m.get(), path.c_str());
  EXPECT_STREQ(m->rom_sha1, "");
}

TEST_F(LauncherSetRom, NullPathClearsEverything) {
  const Bytes image = pseudo_random(2048, 5);
  const std::string path = put("rom.sfc", image);
  auto m = fresh_model();
  expect_image(m.get(), image);
  launcher_model_set_rom(m.get(), path.c_str());
  // Makes sure a match was really set, as otherwise the cleared flags checked below would prove
  // nothing.
  ASSERT_TRUE(m->crc32_matched);
  // The patch fields are filled by hand to stand for the results of an earlier patch; selecting no
  // ROM has to drop them along with the ROM's own fields.
  std::strcpy(m->patched_rom_path, "/cache/patched.sfc");
  std::strcpy(m->patched_rom_sha1, "0123");
  std::strcpy(m->patch_message, "old");

  // The return value tells whether the MSU-1 suggestion is pending, as
  // Msu1SuggestionNeedsEveryCondition checks, and it is not a success flag.
  EXPECT_FALSE(launcher_model_set_rom(m.get(), nullptr));
  EXPECT_FALSE(m->rom_present);
  EXPECT_STREQ(m->rom_path, "");
  EXPECT_STREQ(m->rom_name, "(none)");
  EXPECT_STREQ(m->rom_size_label, "--");
  EXPECT_STREQ(m->rom_sha1, "");
  EXPECT_STREQ(m->patched_rom_path, "");
  EXPECT_STREQ(m->patched_rom_sha1, "");
  EXPECT_STREQ(m->patch_message, "");
  EXPECT_FALSE(m->crc32_matched || m->sha256_matched || m->sha1_matched);
}

TEST_F(LauncherSetRom, UnopenableAndEmptyFilesKeepThePath) {
  put("empty.sfc", {});
  for (const std::string name : {"missing.sfc", "empty.sfc"}) {
    SCOPED_TRACE(name);
    auto m = fresh_model();
    // The CRC of no bytes is 0: an unread file must not pass for it.
    m->has_crc32 = true;
    m->expected_crc32 = 0;
    const std::string path = at(name);
    launcher_model_set_rom(m.get(), path.c_str());
    // Present means that a path was chosen, not that the file could be read. The "--" label and
    // the missing match are what show the failure.
    EXPECT_TRUE(m->rom_present);
    EXPECT_EQ(std::string(m->rom_path), path);
    EXPECT_EQ(std::string(m->rom_name), name);
    EXPECT_STREQ(m->rom_size_label, "--");
    EXPECT_FALSE(m->crc32_matched);
  }
}

TEST_F(LauncherSetRom, FilesOverTheLimitAreNotHashed) {
  const struct {
    // The second size is one byte over the limit. Its label stays the same because one byte
    // vanishes in the rounding to two decimals, so only the digests tell the two cases apart.
    long long size;
    bool hashed;
    const char *label;
  } cases[] = {
      {kLauncherHashLimit, true, "64.00 MB (512 Mbit)"},
      {kLauncherHashLimit + 1, false, "64.00 MB (512 Mbit)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.size);
    const std::string path = at("sparse.bin");
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // Extending an empty file this way gives it its length, read back as zeros, without writing 64
    // MB of data.
    ASSERT_EQ(ftruncate(fileno(f), off_t(c.size)), 0);
    std::fclose(f);
    auto m = fresh_model();
    m->has_crc32 = true;
    // CRC-32 starts from all ones and inverts the result, hence the start value and the final XOR
    // around the run of zeros.
    m->expected_crc32 = crc32_zeros(0xFFFFFFFFu, uint64_t(c.size)) ^ 0xFFFFFFFFu;  // the file is all zeros
    // The list only has to exist, because the SHA-1 text is kept only then. A filled rom_sha1
    // therefore shows that the file was hashed.
    const char *entries[] = {"0000000000000000000000000000000000000000"};
    m->sha1_list = entries;
    m->sha1_count = 1;
    launcher_model_set_rom(m.get(), path.c_str());
    EXPECT_EQ(m->crc32_matched, c.hashed);
    EXPECT_EQ(m->rom_sha1[0] != '\0', c.hashed);
    EXPECT_STREQ(m->rom_size_label, c.label);
  }
}

TEST_F(LauncherSetRom, DisplayNameAndCutTexts) {
  const struct {
    std::string path, name;
  } cases[] = {
      {"C:\\Games\\SNES\\Kestrune.sfc", "Kestrune.sfc"},
      {"/home/ann/roms/game.smc", "game.smc"},
      {"mixed/dir\\inner/last.sfc", "last.sfc"},
      {"folder\\", ""},
      {"plain.sfc", "plain.sfc"},
  };
  // The name starts after the last slash or backslash, whichever comes later, on every platform. A
  // path that ends in a separator therefore leaves nothing for the name.
  for (const auto &c : cases) {
    auto m = fresh_model();
    launcher_model_set_rom(m.get(), c.path.c_str());
    EXPECT_EQ(std::string(m->rom_name), c.name) << c.path;
  }
  // Texts longer than their fields are cut and terminated.
  const std::string long_path = "/dir/" + std::string(600, 'n');
  auto m = fresh_model();
  // Old contents behind the cut would show up as Z if the terminator were missing.
  std::memset(m->rom_name, 'Z', sizeof m->rom_name);
  launcher_model_set_rom(m.get(), long_path.c_str());
  // The path has 605 characters and keeps 511; the name has 600 and keeps 127, each leaving one
  // byte for the terminator.
  EXPECT_EQ(std::string(m->rom_path), long_path.substr(0, 511));
  EXPECT_EQ(std::string(m->rom_name), std::string(127, 'n'));
  // The model's own path handed back in is taken as it was.
  auto again = fresh_model();
  launcher_model_set_rom(again.get(), "/roms/one.sfc");
  // The argument points into the very field being rewritten, so the model must take its copy
  // before it clears or overwrites rom_path.
  launcher_model_set_rom(again.get(), again->rom_path);
  EXPECT_STREQ(again->rom_path, "/roms/one.sfc");
  EXPECT_STREQ(again->rom_name, "one.sfc");
}

// ---------------------------------------------------------------- SBI side files

struct SbiCall {
  // The converter is a plain function pointer and cannot carry state, so calls are recorded here.
  // A test resets the record and then sets answer and out before it selects the SBI file.
  int calls = 0;
  std::string disc, sbi;
  int answer = 0;
  std::string out;
};
SbiCall g_sbi;

// Writes the out path and the message whatever the answer is, so the model has to go by the return
// value to decide whether out may be used.
int fake_sbi_convert(const char *disc, const char *sbi, char *out, size_t out_size, char *message,
                     size_t message_size) {
  ++g_sbi.calls;
  g_sbi.disc = disc;
  g_sbi.sbi = sbi;
  std::snprintf(out, out_size, "%s", g_sbi.out.c_str());
  std::snprintf(message, message_size, "%s", g_sbi.answer ? "converted" : "the SBI does not fit this disc");
  return g_sbi.answer;
}

TEST_F(LauncherSetRom, SbiFileNeedsADisc) {
  const std::string rom = put("game.sfc", pseudo_random(1024, 1));
  auto m = fresh_model();
  m->sbi_convert = fake_sbi_convert;
  // No disc present: nothing is converted, the ROM state stays.
  g_sbi = {};
  EXPECT_FALSE(launcher_model_set_rom(m.get(), "/media/GAME.SBI"));
  EXPECT_EQ(g_sbi.calls, 0);
  EXPECT_FALSE(m->rom_present);
  // Still the untouched initial text and not "(none)", which shows that this refusal does not run
  // the clearing done for a null path.
  EXPECT_STREQ(m->rom_name, "");
  EXPECT_STREQ(m->patch_message, "Select a supported disc first, then select its matching SBI file.");

  launcher_model_set_rom(m.get(), rom.c_str());
  const std::string label = m->rom_size_label;
  // With a ROM present but no converter the same message appears, and path and label stay as they
  // were. The suffix is recognised in mixed case too.
  m->sbi_convert = nullptr;
  EXPECT_FALSE(launcher_model_set_rom(m.get(), "x.Sbi"));
  EXPECT_EQ(std::string(m->rom_path), rom);
  EXPECT_EQ(std::string(m->rom_size_label), label);
  EXPECT_STREQ(m->patch_message, "Select a supported disc first, then select its matching SBI file.");
}

TEST_F(LauncherSetRom, SbiFileConvertedForThePresentDisc) {
  const std::string disc = put("disc.cue", pseudo_random(600, 2));
  // This file must exist, because after a conversion the model selects it as the new ROM.
  const std::string converted = put("disc-sbi.cue", pseudo_random(700, 3));
  auto m = fresh_model();
  m->sbi_convert = fake_sbi_convert;
  launcher_model_set_rom(m.get(), disc.c_str());

  g_sbi = {};
  g_sbi.answer = 0;
  EXPECT_FALSE(launcher_model_set_rom(m.get(), "/media/disc.sbi"));
  EXPECT_EQ(g_sbi.calls, 1);
  EXPECT_EQ(g_sbi.disc, disc);
  EXPECT_EQ(g_sbi.sbi, "/media/disc.sbi");
  EXPECT_STREQ(m->patch_message, "the SBI does not fit this disc");
  // A refused conversion keeps the present disc and shows the converter's own message.
  EXPECT_EQ(std::string(m->rom_path), disc);

  g_sbi = {};
  g_sbi.answer = 1;
  g_sbi.out = converted;
  launcher_model_set_rom(m.get(), "/media/disc.sbi");
  // The converted path is taken as a ROM without a second trip through the converter.
  EXPECT_EQ(g_sbi.calls, 1);
  EXPECT_EQ(std::string(m->rom_path), converted);
  EXPECT_STREQ(m->rom_name, "disc-sbi.cue");
  EXPECT_STREQ(m->patch_message, "");  // the new ROM's own step empties it
}

// ---------------------------------------------------------------- MSU-1

TEST_F(LauncherSetRom, Msu1SuggestionNeedsEveryCondition) {
  const Bytes image = pseudo_random(8192, 21);
  const std::string rom = put("rom.sfc", image);
  const uint32_t crc = zazuroui_crc32_compute(image.data(), image.size());
  // The first row meets every condition, and each later row breaks exactly one of them.
  const struct {
    const char *what;
    bool offered;
    const char *patch;
    bool present;
    bool crc_matches;
    bool declined;
    bool pending;
  } cases[] = {
      {"everything holds", true, "msu1.ips", true, true, false, true},
      {"not offered", false, "msu1.ips", true, true, false, false},
      {"no patch path", true, "", true, true, false, false},
      {"no ROM", true, "msu1.ips", false, true, false, false},
      {"another dump", true, "msu1.ips", true, false, false, false},
      {"declined", true, "msu1.ips", true, true, true, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    auto m = fresh_model();
    m->msu1_offered = c.offered;
    std::strcpy(m->msu1_patch_path, c.patch);
    m->msu1_declined = c.declined;
    m->has_crc32 = true;
    m->expected_crc32 = c.crc_matches ? crc : crc ^ 1u;
    // Starts from the opposite of the wanted value, so a row passes only if the call really writes
    // the flag in both directions.
    m->msu1_pending = !c.pending;
    const bool got = launcher_model_set_rom(m.get(), c.present ? rom.c_str() : nullptr);
    EXPECT_EQ(got, c.pending);
    EXPECT_EQ(m->msu1_pending, c.pending);
  }
}

// ---------------------------------------------------------------- disc titles

struct IdentifyCall {
  int calls = 0;
  std::string path;
  int answer = 1;
};
IdentifyCall g_identify;

// Fills every byte of each text, so the model must cut and terminate them.
int fake_disc_identify(const char *path, void *record) {
  ++g_identify.calls;
  g_identify.path = path;
  // The callback receives an untyped pointer; it relies on the model passing a
  // LauncherDiscIdentity.
  auto *r = static_cast<LauncherDiscIdentity *>(record);
  std::memset(r->serial, 'S', sizeof r->serial);
  std::memset(r->region, 'R', sizeof r->region);
  std::memset(r->title, 'T', sizeof r->title);
  std::memset(r->note, 'N', sizeof r->note);
  // Any nonzero answer must be stored as 1, which HostIdentityIsCutIntoTheModel checks.
  r->identified = 7;
  r->disc_number = 2;
  r->disc_count = 3;
  r->value_a = -4;
  r->value_b = 99;
  return g_identify.answer;
}

// Makes the profile's own identification fail, so that the default identity can be reached when
// the host's fails as well.
int profile_identify_never(const LauncherModel *, void *) { return 0; }

// Adds a title with two discs to the ROM fixture. The model is the last member and is destroyed
// first, before the profile and the disc table it points to.
class LauncherDiscTitle : public LauncherSetRom {
 protected:
  void SetUp() override {
    LauncherSetRom::SetUp();
    profile_.id = "disc-test";
    profile_.disc_verdicts = 1;
    discs_[0] = {1, "Disc 1", "/media/Quest (Disc 1).cue"};
    discs_[1] = {0, "Disc 2", "/media/Quest (Disc 2).cue"};
    m_ = fresh_model();
    m_->profile = &profile_;
    m_->discs = discs_;
    m_->disc_usable = 2;
    // Outside the table of two on purpose: selecting a path must bring the index back into range.
    m_->disc_selected = 5;
    g_identify = {};
  }
  LauncherSystemProfile profile_{};
  ZazuroLauncherCDisc discs_[2] = {};
  std::unique_ptr<LauncherModel> m_;
};

TEST_F(LauncherDiscTitle, ThePathPicksItsDisc) {
  // The rows share one model and depend on their order: the third keeps disc index 1 only because
  // the second selected it.
  const struct {
    const char *what;
    std::string path;
    int selected;
    int number;
  } cases[] = {
      {"exact default path", "/media/Quest (Disc 1).cue", 0, 1},
      {"same name elsewhere, other case", "/moved/QUEST (DISC 2).bin", 1, 2},  // record number 0: index + 1
      {"unknown name keeps the selection", "/moved/other.cue", 1, 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // A path matches by its full text or by its file name, ignoring letter case, folder and
    // extension. It is then remembered for the selected disc, even when nothing matched.
    launcher_model_set_rom(m_.get(), c.path.c_str());
    EXPECT_EQ(m_->disc_selected, c.selected);
    EXPECT_EQ(std::string(m_->disc_paths[c.selected]), c.path);
    EXPECT_EQ(m_->settings.selected_disc, c.number);
  }
  // A disc's own remembered path is its candidate in place of the default.
  std::strcpy(m_->disc_paths[0], "/elsewhere/first.img");
  launcher_model_set_rom(m_.get(), "/elsewhere/first.img");
  EXPECT_EQ(m_->disc_selected, 0);
  // No path: the selection is held inside the table, no disc path written.
  m_->disc_selected = 9;
  launcher_model_set_rom(m_.get(), nullptr);
  // An index of 9 falls back to the first disc, not to the last one.
  EXPECT_EQ(m_->disc_selected, 0);
  EXPECT_EQ(m_->settings.selected_disc, 1);
  EXPECT_STREQ(m_->disc_paths[0], "/elsewhere/first.img");
}

TEST_F(LauncherDiscTitle, HostIdentityIsCutIntoTheModel) {
  const Bytes image = pseudo_random(4096, 8);
  const std::string path = put("quest.cue", image);
  m_->disc_identify = fake_disc_identify;
  expect_image(m_.get(), image);
  launcher_model_set_rom(m_.get(), path.c_str());
  EXPECT_EQ(g_identify.calls, 1);
  EXPECT_EQ(g_identify.path, path);
  const LauncherDiscIdentity &id = m_->disc_identity;
  // Each text loses its last filled byte to the terminator, since the fake left none in the field.
  EXPECT_EQ(std::string(id.serial), std::string(15, 'S'));
  EXPECT_EQ(std::string(id.region), std::string(7, 'R'));
  EXPECT_EQ(std::string(id.title), std::string(64, 'T'));
  EXPECT_EQ(std::string(id.note), std::string(159, 'N'));
  EXPECT_EQ(id.identified, 1);
  EXPECT_EQ(id.disc_number, 2);
  EXPECT_EQ(id.disc_count, 3);
  EXPECT_EQ(id.value_a, -4);
  EXPECT_EQ(id.value_b, 99);
  // Discs are sized but never read or hashed.
  EXPECT_STRNE(m_->rom_size_label, "--");
  // The digests set by expect_image are the right ones for this file, so the missing matches show
  // that it was not hashed.
  EXPECT_FALSE(m_->crc32_matched || m_->sha256_matched || m_->sha1_matched);
  EXPECT_STREQ(m_->rom_sha1, "");
}

TEST_F(LauncherDiscTitle, UnidentifiedDiscGetsTheDefaultIdentity) {
  profile_.disc_identify = profile_identify_never;
  m_->disc_identify = fake_disc_identify;
  g_identify.answer = 0;
  const struct {
    const char *subtitle, *region;
  } cases[] = {{"", "NTSC-U"}, {"(Europe and more)", "(Europe"}};
  // With a subtitle the region comes from its first 7 characters, so "(Europe and more)" gives
  // "(Europe".
  for (const auto &c : cases) {
    SCOPED_TRACE(c.subtitle);
    std::strcpy(m_->subtitle, c.subtitle);
    launcher_model_set_rom(m_.get(), "/media/Quest (Disc 1).cue");
    const LauncherDiscIdentity &id = m_->disc_identity;
    EXPECT_EQ(std::strlen(id.serial), 10u);
    EXPECT_STREQ(id.region, c.region);
    EXPECT_EQ(id.identified, 1);
    // The number comes from the selected disc. What the fake host wrote before it answered 0, such
    // as title and value_b = 99, must not survive.
    EXPECT_EQ(id.disc_number, 1);
    EXPECT_STREQ(id.title, "");
    EXPECT_EQ(id.value_b, 0);
  }
  // No disc at all: the record is cleared.
  launcher_model_set_rom(m_.get(), nullptr);
  const LauncherDiscIdentity zero{};
  // Compares the record as raw bytes, so it has to be cleared as a whole and not only in its first
  // characters.
  EXPECT_EQ(std::memcmp(&m_->disc_identity, &zero, sizeof zero), 0);
}

}  // namespace
