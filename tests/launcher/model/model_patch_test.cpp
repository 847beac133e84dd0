// The user's ROM patch prepared at PLAY (the cache name, every refusal and
// its message, the patch switch), the MSU-1 conversion of the user's ROM,
// the file helpers under them, and the battery save's import and clear with
// their backup, all on small real files in a fresh folder per test.
#include <gtest/gtest.h>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/bps/rom_patch_formats.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/model_patch.h"
#include "support/scratch_dir.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Fills n bytes that repeat every 256: pattern(4096, 3) begins 3, 10, 17. The same arguments give
// the same bytes on each run, and two seeds that differ modulo 256 differ at each index, so a
// mix-up between two test files shows in a plain comparison.
Bytes pattern(size_t n, uint8_t seed) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = uint8_t(seed + i * 7);
  return out;
}

Bytes text_bytes(const std::string &s) { return Bytes(s.begin(), s.end()); }

// The digest is 20 bytes, so the text needs 40 digits and a terminator. Cache names and the
// expected SHA-1 fields are built from this text, and its letter case matters where the release
// SHA-1 is compared.
std::string sha1_hex(const Bytes &b) {
  uint8_t d[20];
  zazuroui_sha1_compute(b.data(), b.size(), d);
  char hex[41];
  zazuroui_sha1_hex(d, hex);
  return hex;
}

// "PATCH", one data record, "EOF".
Bytes ips_patch(uint32_t offset, const Bytes &data) {
  Bytes p = text_bytes("PATCH");
  // IPS stores the offset in three bytes, high byte first: 0x100 becomes 00 01 00. Offsets above
  // 0xFFFFFF do not fit.
  p.push_back(uint8_t(offset >> 16));
  p.push_back(uint8_t(offset >> 8));
  p.push_back(uint8_t(offset));
  // The length takes two bytes, high byte first, so one record carries at most 65535 bytes. Data
  // must not be empty, because a zero length marks a run-length record in IPS.
  p.push_back(uint8_t(data.size() >> 8));
  p.push_back(uint8_t(data.size()));
  p.insert(p.end(), data.begin(), data.end());
  const Bytes eof = text_bytes("EOF");
  p.insert(p.end(), eof.begin(), eof.end());
  return p;
}

// Works out the image an IPS record should give without calling the code under test. A record that
// ends past the image grows it, with zeros in any gap; `image` is taken by value, so the caller's
// ROM stays as it was.
Bytes with_record(Bytes image, uint32_t offset, const Bytes &data) {
  if (image.size() < offset + data.size()) image.resize(offset + data.size(), 0);
  std::copy(data.begin(), data.end(), image.begin() + offset);
  return image;
}

// Writes a BPS variable-length number: seven bits a byte, lowest first, with the high bit set on
// the last byte only.
void bps_number(Bytes &out, uint64_t n) {
  for (;;) {
    const uint8_t x = n & 0x7f;
    n >>= 7;
    if (n == 0) {
      out.push_back(0x80 | x);
      return;
    }
    out.push_back(x);
    // Each further byte implies one extra unit, which gives every number a single encoding. For
    // 4096 the first pass writes 00 and leaves 32, this makes it 31, and the second pass writes
    // 9F. Without the decrement a decoder would read a larger number.
    --n;
  }
}

void le32(Bytes &out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// A well-formed BPS patch that writes `target` whole with one TargetRead.
Bytes bps_patch(const Bytes &source, const Bytes &target) {
  Bytes p = text_bytes("BPS1");
  bps_number(p, source.size());
  bps_number(p, target.size());
  // The metadata length is zero, so the actions follow at once.
  bps_number(p, 0);
  // An action holds its length less one above a two-bit kind, and kind 1 is TargetRead. Nine
  // target bytes give (8 << 2) | 1 = 33, written as A1. The target must not be empty, or size() -
  // 1 would wrap around.
  bps_number(p, ((target.size() - 1) << 2) | 1);
  p.insert(p.end(), target.begin(), target.end());
  le32(p, zazuroui_crc32_compute(source.data(), source.size()));
  le32(p, zazuroui_crc32_compute(target.data(), target.size()));
  // The last checksum covers everything before it, the source and target checksums included, so it
  // has to be computed and appended last.
  le32(p, zazuroui_crc32_compute(p.data(), p.size()));
  return p;
}

// The error_code overload reports a failed lookup as false instead of throwing. A folder counts as
// existing too, so tests that put a folder at a file's path check for it with is_directory.
bool exists(const std::string &path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// Names in a folder, for "nothing else was left behind".
std::vector<std::string> names_in(const std::string &dir) {
  std::vector<std::string> out;
  std::error_code ec;
  // Directory order is unspecified, hence the sort below, which lets two listings be compared
  // directly. A folder that cannot be opened gives an empty list.
  for (const auto &e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Public members: the case tables' set-up functions reach them.
class ModelPatch : public testsupport::ScratchDir {
 public:
  // Builds a new model for each test and each fresh() call, so no setting, message or ROM state
  // carries over. The cache folder is created here because the launcher is expected to refuse a
  // missing one.
  void SetUp() override {
    ScratchDir::SetUp();
    model_ = std::make_unique<LauncherModel>();
    launcher_model_init(model_.get(), nullptr, nullptr, nullptr);
    cache_ = at("cache");
    fs::create_directory(cache_);
  }

  // Each case of a table starts over in a new folder of its own.
  void fresh() {
    // Runs the fixture's own teardown and set-up as a pair, which keeps them balanced with the
    // calls GoogleTest makes around the whole test. It replaces the model, so pointers obtained
    // from m() before this call are no longer valid.
    TearDown();
    SetUp();
  }

  // Writing to a name already in use replaces the content, which is how the refusal cases swap the
  // patch under an unchanged path. The check is an EXPECT because an ASSERT cannot be used in a
  // function that returns a value.
  std::string put(const std::string &name, const Bytes &bytes) {
    const std::string p = at(name);
    EXPECT_TRUE(testsupport::write_file(p, bytes)) << p;
    return p;
  }

  // The descriptor expects exactly `rom` by CRC-32 and SHA-1, so taking the
  // file verifies it and records its SHA-1.
  void expect_rom(const Bytes &rom) {
    LauncherModel *m = model_.get();
    m->has_crc32 = true;
    m->expected_crc32 = zazuroui_crc32_compute(rom.data(), rom.size());
    // The model keeps only pointers: its list points at sha1_entries_, whose entry points into
    // rom_sha1_. Both are members so that they outlive this call, and the entry is taken after the
    // assignment because assigning may move the string's buffer.
    rom_sha1_ = sha1_hex(rom);
    sha1_entries_[0] = rom_sha1_.c_str();
    m->sha1_list = sha1_entries_;
    m->sha1_count = 1;
  }

  // A verified ROM named `name`, an IPS patch for it and the patch switched
  // on, with the cache folder `cache_dir`.
  void ready(const std::string &name, const std::string &cache_dir) {
    LauncherModel *m = model_.get();
    // The identity must be in place before the ROM is taken, since verification happens in
    // launcher_model_set_rom.
    expect_rom(rom_);
    rom_path_ = put(name, rom_);
    launcher_model_set_rom(m, rom_path_.c_str());
    // A failed ASSERT here returns from ready() only; the calling test goes on.
    ASSERT_TRUE(launcher_model_rom_verified(m));
    // Has to come before launcher_model_set_rom_patch, which ignores a patch while none are
    // offered. Setting the path then also switches the patch on.
    m->rom_patch_offered = true;
    std::snprintf(m->patch_cache_dir, sizeof m->patch_cache_dir, "%s", cache_dir.c_str());
    patch_path_ = put("fix.ips", patch_);
    launcher_model_set_rom_patch(m, patch_path_.c_str());
  }

  LauncherModel *m() { return model_.get(); }

  std::unique_ptr<LauncherModel> model_;
  std::string cache_, rom_path_, patch_path_, rom_sha1_;
  const char *sha1_entries_[1] = {};
  // These constants are initialised in declaration order, and patch_ and patched_ are built from
  // the ones above them, so the order must stay. patched_ is rom_ with the five bytes of "FIXED"
  // at 0x100. fresh() does not touch them.
  const Bytes rom_ = pattern(4096, 3);
  const Bytes record_ = text_bytes("FIXED");
  const Bytes patch_ = ips_patch(0x100, record_);
  const Bytes patched_ = with_record(rom_, 0x100, record_);
};

// ---------------------------------------------------------------- file helpers

TEST(LmPathExtension, KeepsShortExtensionsOnly) {
  const struct {
    const char *path, *want;
  } cases[] = {
      {"/roms/game.sfc", ".sfc"},
      {"C:\\roms\\game.smc", ".smc"},
      {"/roms/game", ".rom"},
      {"/roms.d/game", ".rom"},                // a dot in the folder is no extension
      {"/roms/a.verylongextension", ".rom"},   // 18 characters with the dot
      {"/roms/a.abcdefghijk", ".abcdefghijk"}, // 12 characters: kept
      {"/roms/a.abcdefghijkl", ".rom"},        // 13 characters: too long
      {"/roms/game.v1.sfc", ".sfc"},
      {nullptr, ".rom"},
  };
  // Every path without a usable extension, null included, falls back to ".rom", and that same
  // fallback appears in the cache name of a ROM called "game" further down.
  for (const auto &c : cases) EXPECT_STREQ(lm_path_extension(c.path), c.want) << (c.path ? c.path : "(null)");
}

// ".msu1" goes in before the last extension of the file name. A name without one gets ".msu1" at
// its end and no ".rom" fallback, and dots in folder names do not count.
TEST(LmMsu1TargetPath, TwinBesideTheRom) {
  const struct {
    const char *rom, *want;
  } cases[] = {
      {"C:\\roms\\game.sfc", "C:\\roms\\game.msu1.sfc"},
      {"/roms/game.sfc", "/roms/game.msu1.sfc"},
      {"game.sfc", "game.msu1.sfc"},
      {"/roms/game", "/roms/game.msu1"},
      {"/roms.d/game", "/roms.d/game.msu1"},
      {"/roms/a.b.smc", "/roms/a.b.msu1.smc"},
      {"C:/mixed\\dir/game.sfc", "C:/mixed\\dir/game.msu1.sfc"},
  };
  for (const auto &c : cases) {
    char out[600];
    EXPECT_TRUE(lm_msu1_target_path(c.rom, out)) << c.rom;
    EXPECT_STREQ(out, c.want) << c.rom;
  }
  // "/", the stem, ".msu1", ".sfc": 599 characters fit the buffer with the
  // terminator, 600 do not, and then the name is empty.
  for (const auto &[stem, fits] : {std::pair<size_t, bool>{589, true}, {590, false}}) {
    // With a stem of 589 the target is 1 + 589 + 5 + 4 = 599 characters; one more in the stem
    // makes it 600 and leaves no room for the terminator.
    const std::string rom = "/" + std::string(stem, 'd') + ".sfc";
    char out[600];
    // Filling the buffer first means that the empty name expected on failure can only come from
    // the function itself.
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(lm_msu1_target_path(rom.c_str(), out), fits) << stem;
    EXPECT_EQ(std::string(out), fits ? "/" + std::string(stem, 'd') + ".msu1.sfc" : "") << stem;
  }
}

class LmFiles : public testsupport::ScratchDir {};

TEST_F(LmFiles, ReadWholeFile) {
  const Bytes small = pattern(3000, 9);
  ASSERT_TRUE(testsupport::write_file(at("small.bin"), small));
  ASSERT_TRUE(testsupport::write_file(at("empty.bin"), {}));
  // Sparse files at the cap and one byte over it.
  for (const auto &[name, size] : {std::pair<const char *, uint64_t>{"cap.bin", kRomPatchMaxOutput},
                                   {"over.bin", kRomPatchMaxOutput + 1}}) {
    FILE *f = std::fopen(at(name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // Sets the length without writing the content, so the two large files need no buffer of that
    // size in the test. The cap itself is still accepted; the first refused size is one byte more.
    fs::resize_file(at(name), size);
  }
  const struct {
    const char *name;
    bool ok;
    uint64_t size;
  } cases[] = {
      {"small.bin", true, small.size()}, {"empty.bin", true, 0},   {"cap.bin", true, kRomPatchMaxOutput},
      {"over.bin", false, 0},            {"missing.bin", false, 0}, {"", false, 0},  // "": the folder itself
  };
  for (const auto &c : cases) {
    static uint8_t marker;
    // Both outputs start with recognisable values, so a failed read that stores a null pointer or
    // a zero size is noticed.
    uint8_t *data = &marker;  // must stay untouched on failure
    size_t size = 12345;
    const bool ok = lm_read_whole_file(at(c.name).c_str(), &data, &size);
    EXPECT_EQ(ok, c.ok) << c.name;
    if (ok) {
      ASSERT_NE(data, nullptr) << c.name;  // a block even for an empty file
      EXPECT_EQ(size, c.size) << c.name;
      if (std::string(c.name) == "small.bin") {
        EXPECT_EQ(Bytes(data, data + size), small);
      }
      // The block belongs to the caller and is released with free, also when the file was empty.
      std::free(data);
    } else {
      EXPECT_EQ(data, &marker) << c.name;
      EXPECT_EQ(size, 12345u) << c.name;
    }
  }
}

TEST_F(LmFiles, CopyFileIsWholeOrNothing) {
  // 16461 bytes: two full chunks of 8192 and a rest of 77, so a copy that drops the short last
  // chunk or repeats one would differ.
  const Bytes big = pattern(8192 * 2 + 77, 5);  // crosses two chunk boundaries
  const std::string src = at("src.bin");
  ASSERT_TRUE(testsupport::write_file(src, big));
  ASSERT_TRUE(testsupport::write_file(at("old.bin"), text_bytes("old")));
  fs::create_directory(at("dir_dest"));

  const struct {
    const char *name, *source, *dest;
    bool ok;
    Bytes dest_after;  // empty: the destination must not exist
  } cases[] = {
      {"new file", "src.bin", "copy.bin", true, big},
      {"over an old file", "src.bin", "old.bin", true, big},
      {"empty source", "empty.bin", "copy_empty.bin", true, {}},
      {"missing source", "missing.bin", "none.bin", false, {}},
      {"folder missing", "src.bin", "no/such/dir.bin", false, {}},
      {"destination is a folder", "src.bin", "dir_dest", false, {}},
  };
  // The table holds only names, so this source can be created after it, as long as that is before
  // the loop.
  ASSERT_TRUE(testsupport::write_file(at("empty.bin"), {}));
  for (const auto &c : cases) {
    EXPECT_EQ(lm_copy_file(at(c.source).c_str(), at(c.dest).c_str()), c.ok) << c.name;
    EXPECT_FALSE(exists(at(c.dest) + ".tmp")) << c.name;
    // exists() is also true for a folder, so this refusal needs its own check: the folder must
    // still be there, not replaced by a file.
    if (std::string(c.name) == "destination is a folder") {
      EXPECT_TRUE(fs::is_directory(at(c.dest))) << c.name;
    } else if (c.ok) {
      EXPECT_EQ(testsupport::read_file(at(c.dest)), c.dest_after) << c.name;
    } else {
      EXPECT_FALSE(exists(at(c.dest))) << c.name;
    }
  }
  // Checked once after all rows, as they share this source.
  EXPECT_EQ(testsupport::read_file(src), big);
}

// ---------------------------------------------------------------- patch switch

TEST_F(ModelPatch, SetToggleAndClear) {
  LauncherModel *model = m();
  // Plants leftovers of an earlier preparation, so the empty fields checked later prove that the
  // call cleared them and that they were not merely never set.
  auto mark_prepared = [&] {
    std::strcpy(model->patched_rom_path, "/cache/x.sfc");
    std::strcpy(model->patched_rom_sha1, "ab");
    std::strcpy(model->patch_message, "old");
  };

  // Not offered: nothing moves.
  launcher_model_set_rom_patch(model, "/p/fix.ips");
  launcher_model_toggle_rom_patch(model);
  EXPECT_STREQ(model->settings.rom_patch_path, "");
  EXPECT_EQ(model->settings.rom_patch_enabled, 0);
  EXPECT_STREQ(model->patch_message, "");

  model->rom_patch_offered = true;
  // Offered but without a file, the switch stays off and the user is told why.
  launcher_model_toggle_rom_patch(model);
  EXPECT_EQ(model->settings.rom_patch_enabled, 0);
  EXPECT_STREQ(model->patch_message, "Select a patch file first.");

  mark_prepared();
  // Choosing a file does two things: it switches the patch on and drops the image prepared for the
  // earlier choice, so a later launch cannot use an image made with another patch.
  launcher_model_set_rom_patch(model, "/p/fix.ips");
  EXPECT_STREQ(model->settings.rom_patch_path, "/p/fix.ips");
  EXPECT_EQ(model->settings.rom_patch_enabled, 1);
  EXPECT_STREQ(model->patched_rom_path, "");
  EXPECT_STREQ(model->patched_rom_sha1, "");
  EXPECT_STREQ(model->patch_message, "");

  // The patch is on at this point, so the first toggle gives 0 and the second 1. Either direction
  // discards the prepared image but keeps the chosen path.
  for (int want : {0, 1}) {
    mark_prepared();
    launcher_model_toggle_rom_patch(model);
    EXPECT_EQ(model->settings.rom_patch_enabled, want);
    EXPECT_STREQ(model->patched_rom_path, "");
    EXPECT_STREQ(model->patched_rom_sha1, "");
    EXPECT_STREQ(model->settings.rom_patch_path, "/p/fix.ips");
  }

  const std::string long_path(700, 'p');
  // An overlong path is cut to 511 characters and the terminator, not refused.
  launcher_model_set_rom_patch(model, long_path.c_str());
  EXPECT_EQ(std::strlen(model->settings.rom_patch_path), 511u);
  // A null path works as "no patch": the path is emptied and the switch goes off with it.
  launcher_model_set_rom_patch(model, nullptr);
  EXPECT_STREQ(model->settings.rom_patch_path, "");
  EXPECT_EQ(model->settings.rom_patch_enabled, 0);

  // The null path above switched the patch off, so it is chosen again to give the clear something
  // to undo, settings included.
  launcher_model_set_rom_patch(model, "/p/fix.ips");
  mark_prepared();
  std::strcpy(model->settings.patch_source_rom, "/roms/a.sfc");
  std::strcpy(model->settings.patched_sha1, "cd");
  std::strcpy(model->settings.patched_crc32, "01234567");
  launcher_model_clear_rom_patch(model);
  const ZazuroLauncherCSettings &s = model->settings;
  EXPECT_EQ(s.rom_patch_enabled, 0);
  // The loop list needs one element type. The arrays in `s` are const already, while those reached
  // through `model` are not, hence the casts.
  for (const char *field : {s.rom_patch_path, s.patch_source_rom, s.patched_sha1, s.patched_crc32,
                            (const char *)model->patched_rom_path, (const char *)model->patched_rom_sha1,
                            (const char *)model->patch_message})
    EXPECT_STREQ(field, "");
}

// ---------------------------------------------------------------- preparing at PLAY

TEST_F(ModelPatch, PreparedImageLandsInTheCacheUnderItsContentName) {
  const struct {
    const char *name, *rom, *ext;
    bool trailing_slash, stale_cache_file;
    bool release_given;
  } cases[] = {
      {"plain .sfc", "game.sfc", ".sfc", false, false, false},
      {"no extension", "game", ".rom", false, false, false},
      {"13-character extension", "a.verylongextension", ".rom", false, false, false},
      {"cache folder with a trailing slash", "game.sfc", ".sfc", true, false, false},
      {"a stale cache file is replaced", "game.smc", ".smc", false, true, false},
      {"the expected release matches", "game.sfc", ".sfc", false, false, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    ready(c.rom, c.trailing_slash ? cache_ + "/" : cache_);
    // Must follow fresh(), which makes a new model. The release SHA-1 is that of the patched
    // image, not of the patch file.
    if (c.release_given) std::strcpy(m()->patch_release_sha1, sha1_hex(patched_).c_str());
    // The name is made from the SHA-1 of the inputs, ROM first and patch second, and the ROM's
    // extension. Another ROM or patch therefore gets another file. A trailing slash on the cache
    // folder must not produce a double one.
    const std::string want = cache_ + "/" + rom_sha1_ + "-" + sha1_hex(patch_) + c.ext;
    if (c.stale_cache_file) {
      ASSERT_TRUE(testsupport::write_file(want, text_bytes("stale")));
    }

    ASSERT_TRUE(launcher_model_prepare_rom_patch(m()));
    EXPECT_STREQ(m()->patch_message, "Patch prepared and checksum-verified.");
    EXPECT_EQ(std::string(m()->patched_rom_path), want);
    // Once prepared, the path to launch is the cache file, while rom_path_ still names the user's
    // dump.
    EXPECT_STREQ(launcher_model_effective_rom_path(m()), want.c_str());
    EXPECT_EQ(testsupport::read_file(want), patched_);
    EXPECT_EQ(names_in(cache_), std::vector<std::string>{fs::path(want).filename().string()});  // no ".tmp"
    // The result is recorded twice: in the model for this session and in the settings. Both must
    // describe the same image.
    EXPECT_EQ(std::string(m()->patched_rom_sha1), sha1_hex(patched_));
    EXPECT_EQ(std::string(m()->settings.patched_sha1), sha1_hex(patched_));
    char crc[9];
    // Eight digits with leading zeros, so the text length never varies; the ninth byte is the
    // terminator.
    std::snprintf(crc, sizeof crc, "%08x", unsigned(zazuroui_crc32_compute(patched_.data(), patched_.size())));
    EXPECT_STREQ(m()->settings.patched_crc32, crc);
    EXPECT_EQ(std::string(m()->settings.patch_source_rom), rom_path_);
    EXPECT_EQ(testsupport::read_file(rom_path_), rom_);  // the dump itself is never touched
  }
}

TEST_F(ModelPatch, BpsPatchPreparesToo) {
  // The target is longer than the 4096-byte ROM and has different content, so the output must
  // really come from the patch and take its size from it.
  const Bytes target = pattern(5000, 77);
  ready("game.sfc", cache_);
  const std::string bps = put("fix.bps", bps_patch(rom_, target));
  // Replaces the IPS file that ready() chose; the patch stays switched on.
  launcher_model_set_rom_patch(m(), bps.c_str());
  ASSERT_TRUE(launcher_model_prepare_rom_patch(m()));
  EXPECT_EQ(testsupport::read_file(m()->patched_rom_path), target);
}

TEST_F(ModelPatch, SwitchedOffPlaysTheDumpItself) {
  const struct {
    const char *name;
    bool offered;
  } cases[] = {{"patch switched off", true}, {"patches not offered", false}};
  for (const auto &c : cases) {
    fresh();
    ready("game.sfc", cache_);
    // A real preparation comes first, so that the settings hold checksums which the second call
    // has to remove.
    ASSERT_TRUE(launcher_model_prepare_rom_patch(m())) << c.name;
    ASSERT_NE(std::string(m()->settings.patched_sha1), "") << c.name;
    if (c.offered)
      launcher_model_toggle_rom_patch(m());
    else
      m()->rom_patch_offered = false;
    // Planted after the toggle, because the toggle clears this field itself. The clearing seen
    // below is then the work of the preparation.
    std::strcpy(m()->patched_rom_path, "/cache/left-over.sfc");
    std::strcpy(m()->settings.patch_source_rom, "/elsewhere.sfc");
    // Having nothing to patch is a success, not a refusal: the launch goes ahead with the user's
    // own dump, and no checksum of an earlier image may remain.
    EXPECT_TRUE(launcher_model_prepare_rom_patch(m())) << c.name;
    EXPECT_STREQ(m()->settings.patched_sha1, "") << c.name;
    EXPECT_STREQ(m()->settings.patched_crc32, "") << c.name;
    EXPECT_STREQ(m()->patched_rom_path, "") << c.name;
    EXPECT_STREQ(m()->patched_rom_sha1, "") << c.name;
    EXPECT_EQ(std::string(m()->settings.patch_source_rom), rom_path_) << c.name;
    EXPECT_EQ(std::string(launcher_model_effective_rom_path(m())), rom_path_) << c.name;
  }
}

// Each row starts from a state that would succeed and breaks one thing, so the message shows which
// check refused.
TEST_F(ModelPatch, RefusalsKeepThePreviousImageAndSayWhy) {
  using Setup = std::function<void(ModelPatch &)>;
  const struct {
    const char *name;
    Setup setup;
    const char *message;
  } cases[] = {
      {"ROM does not match its CRC-32", [](ModelPatch &t) { t.m()->crc32_matched = false; },
       "The source ROM must verify before applying a patch."},
      {"no identity supplied",
       [](ModelPatch &t) {
         // Changed after the ROM was taken and verified, so the refusal must come from the check
         // made while preparing.
         t.m()->has_crc32 = false;
         t.m()->sha1_count = 0;
       },
       "The source ROM must verify before applying a patch."},
      {"verified by CRC-32 only, so its SHA-1 is unknown",
       [](ModelPatch &t) {
         t.m()->sha1_count = 0;
         t.m()->sha1_list = nullptr;
         // Taking the ROM again with only a CRC-32 to go by leaves its SHA-1 unrecorded. The cache
         // name needs that SHA-1, so a CRC-32 match alone is not enough here.
         launcher_model_set_rom(t.m(), t.rom_path_.c_str());
       },
       "The source ROM must verify before applying a patch."},
      {"empty cache folder", [](ModelPatch &t) { t.m()->patch_cache_dir[0] = '\0'; },
       "Patch file or cache directory is unavailable."},
      {"switched on without a patch file", [](ModelPatch &t) { t.m()->settings.rom_patch_path[0] = '\0'; },
       "Patch file or cache directory is unavailable."},
      {"unreadable patch", [](ModelPatch &t) { std::remove(t.patch_path_.c_str()); },
       "Could not read the source ROM or patch file."},
      {"ROM gone since it verified", [](ModelPatch &t) { std::remove(t.rom_path_.c_str()); },
       "Could not read the source ROM or patch file."},
      {"not a patch", [](ModelPatch &t) { t.put("fix.ips", text_bytes("NOT A PATCH AT ALL")); },
       "Patch rejected: wrong source, invalid data, or checksum failure."},
      {"BPS patch for another ROM", [](ModelPatch &t) { t.put("fix.ips", bps_patch(pattern(4096, 4), pattern(9, 1))); },
       "Patch rejected: wrong source, invalid data, or checksum failure."},
      {"another patch release",
       [](ModelPatch &t) { std::strcpy(t.m()->patch_release_sha1, "0000000000000000000000000000000000000000"); },
       "This executable was built for a different patch release."},
      {"release SHA-1 compared as text (upper case differs)",
       [](ModelPatch &t) {
         std::string upper = sha1_hex(t.patched_);
         // The cast keeps toupper within the range of values it is defined for.
         for (char &ch : upper) ch = char(std::toupper((unsigned char)ch));
         std::strcpy(t.m()->patch_release_sha1, upper.c_str());
       },
       "This executable was built for a different patch release."},
      {"cache path too long",
       [](ModelPatch &t) {
         // 430 + "/" + 40 + "-" + 40 + ".sfc" = 516 bytes.
         std::snprintf(t.m()->patch_cache_dir, sizeof t.m()->patch_cache_dir, "%s/%s", t.cache_.c_str(),
                       std::string(429 - t.cache_.size(), 'c').c_str());
       },
       "The patched-ROM cache path is too long."},
      {"cache folder missing",
       [](ModelPatch &t) {
         // The folder is named but not created, and the preparation is expected to report that
         // instead of creating it.
         std::snprintf(t.m()->patch_cache_dir, sizeof t.m()->patch_cache_dir, "%s/none", t.cache_.c_str());
       },
       "Could not write the patched-ROM cache."},
      {"a folder sits at the cache path",
       [](ModelPatch &t) {
         const std::string want = t.cache_ + "/" + t.rom_sha1_ + "-" + sha1_hex(t.patch_) + ".sfc";
         // The subfolder makes the folder at the final name non-empty, so it can be neither
         // removed by a simple delete nor replaced by a rename. Writing succeeds and only the last
         // step fails.
         fs::create_directories(want + "/inside");
       },
       "Could not publish the patched-ROM cache."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    ready("game.sfc", cache_);
    c.setup(*this);
    // Taken after the set-up, since one row puts a folder of its own into the cache. The
    // comparison below then shows only what the preparation left behind.
    const std::vector<std::string> cache_before = names_in(cache_);
    // Stands for an image from an earlier launch. A refusal must leave this path alone, in
    // contrast to the switched-off case, which clears it.
    std::strcpy(m()->patched_rom_path, "/cache/previous.sfc");
    EXPECT_FALSE(launcher_model_prepare_rom_patch(m()));
    EXPECT_STREQ(m()->patch_message, c.message);
    EXPECT_STREQ(m()->patched_rom_path, "/cache/previous.sfc");
    EXPECT_EQ(names_in(cache_), cache_before);  // no image, no ".tmp"
  }
}

// ---------------------------------------------------------------- MSU-1

class ModelMsu1 : public ModelPatch {
 public:
  // The ROM the descriptor's MSU-1 patch is made for, taken as the ROM so
  // the offer is pending.
  void offer(const Bytes &msu1_patch) {
    // The patch path and the offered flag come before the ROM is taken, because taking a matching
    // ROM is what raises the offer.
    m()->msu1_offered = true;
    msu1_patch_path_ = put("msu1.patch", msu1_patch);
    std::snprintf(m()->msu1_patch_path, sizeof m()->msu1_patch_path, "%s", msu1_patch_path_.c_str());
    expect_rom(rom_);
    rom_path_ = put("game.sfc", rom_);
    // The return value tells whether an offer came up; it is false again once the offer was
    // declined.
    ASSERT_TRUE(launcher_model_set_rom(m(), rom_path_.c_str()));
    target_ = at("game.msu1.sfc");
  }
  std::string run() {
    // Captures only what is printed during the call, so tests can compare the whole output and an
    // empty string means the call stayed silent.
    testing::internal::CaptureStderr();
    launcher_model_apply_msu1_patch(m());
    return testing::internal::GetCapturedStderr();
  }
  std::string msu1_patch_path_, target_;
};

TEST_F(ModelMsu1, IpsPatchWritesTheTwinAndTakesIt) {
  offer(patch_);
  EXPECT_EQ(run(), "launcher: wrote MSU-1 patched ROM: " + target_ + "\n");
  EXPECT_EQ(testsupport::read_file(target_), patched_);
  EXPECT_EQ(testsupport::read_file(rom_path_), rom_);
  // The model moves on to the converted file, while the dump beside it keeps its content.
  EXPECT_EQ(std::string(m()->rom_path), target_);
  EXPECT_STREQ(m()->rom_name, "game.msu1.sfc");
  EXPECT_FALSE(m()->msu1_pending);
  // Success sets the same flag as a skip, so the finished conversion is not offered again.
  EXPECT_TRUE(m()->msu1_declined);
  // Done once: a second press does nothing.
  std::remove(target_.c_str());
  EXPECT_EQ(run(), "");
  EXPECT_FALSE(exists(target_));
}

TEST_F(ModelMsu1, RefusalsWriteNothing) {
  using Setup = std::function<void(ModelMsu1 &)>;
  const struct {
    const char *name;
    Setup setup;
    // Selects the expected line on stderr. With both false the call must print nothing, as when
    // the offer is not pending or the patch file is missing.
    bool msu1_patch_message, cannot_write;
  } cases[] = {
      {"a BPS patch is refused by the IPS applier",
       [](ModelMsu1 &t) {
         const Bytes bps = bps_patch(t.rom_, t.patched_);
         uint8_t *out = nullptr;
         size_t size = 0;
         ASSERT_TRUE(rom_patch_apply(t.rom_.data(), t.rom_.size(), bps.data(), bps.size(), &out, &size));
         std::free(out);  // a sound BPS patch: only its format is refused
         t.offer(bps);
       },
       true, false},
      {"not an IPS patch", [](ModelMsu1 &t) { t.offer(text_bytes("GARBAGE!")); }, true, false},
      {"offer not pending",
       [](ModelMsu1 &t) {
         t.offer(t.patch_);
         t.m()->msu1_pending = false;
       },
       false, false},
      {"patch file missing",
       [](ModelMsu1 &t) {
         t.offer(t.patch_);
         std::remove(t.msu1_patch_path_.c_str());
       },
       false, false},
      {"target cannot be opened",
       [](ModelMsu1 &t) {
         t.offer(t.patch_);
         // A folder at the target path cannot be opened for writing, which makes the failure
         // independent of file permissions.
         fs::create_directory(t.target_);
       },
       false, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    c.setup(*this);
    // Read after the set-up, because one row switches the offer off itself. In the other rows a
    // refusal must leave it pending, so the user can try again.
    const bool pending = m()->msu1_pending;
    const std::string err = run();
    std::string want;
    if (c.msu1_patch_message) want = "launcher: IPS patch failed (" + msu1_patch_path_ + ")\n";
    if (c.cannot_write) want = "launcher: cannot write " + target_ + "\n";
    EXPECT_EQ(err, want);
    // The target may exist only as the folder that one row put there.
    EXPECT_TRUE(!exists(target_) || fs::is_directory(target_));
    EXPECT_EQ(std::string(m()->rom_path), rom_path_);
    EXPECT_EQ(m()->msu1_pending, pending);
  }
}

TEST_F(ModelMsu1, SkipDismissesOnlyAPendingOffer) {
  offer(patch_);
  // Without a pending offer a skip must change nothing; otherwise it would decline an offer the
  // user never saw.
  m()->msu1_pending = false;
  launcher_model_skip_msu1_patch(m());
  EXPECT_FALSE(m()->msu1_declined);
  m()->msu1_pending = true;
  launcher_model_skip_msu1_patch(m());
  EXPECT_FALSE(m()->msu1_pending);
  EXPECT_TRUE(m()->msu1_declined);
  // Taking the same ROM again does not bring the offer back.
  EXPECT_FALSE(launcher_model_set_rom(m(), rom_path_.c_str()));
}

// ---------------------------------------------------------------- battery save

class ModelSram : public testsupport::ScratchDir {
 protected:
  void fresh() {
    TearDown();
    SetUp();
  }
  // Points the model at a save that does not exist yet; each test decides whether to write it.
  void SetUp() override {
    ScratchDir::SetUp();
    model_ = std::make_unique<LauncherModel>();
    launcher_model_init(model_.get(), nullptr, nullptr, nullptr);
    save_ = at("game.srm");
    std::snprintf(model_->sram_path, sizeof model_->sram_path, "%s", save_.c_str());
  }
  std::unique_ptr<LauncherModel> model_;
  std::string save_;
};

TEST_F(ModelSram, ImportAndClearBackUpFirst) {
  // The chosen file is 100 bytes longer than the old save and must arrive whole, so the import
  // neither trims it nor holds it to the old size.
  const Bytes old_save = pattern(8192, 1), chosen = pattern(8192 + 100, 2);
  enum Op { kImport, kClear };
  const struct {
    const char *name;
    Op op;
    bool save_exists, backup_blocked;
    bool ok;
    Bytes save_after;  // empty: no save
    Bytes bak_after;   // empty: no backup file
  } cases[] = {
      {"import without a save: no backup", kImport, false, false, true, chosen, {}},
      {"import over a save backs it up", kImport, true, false, true, chosen, old_save},
      {"import with the backup blocked leaves the save", kImport, true, true, false, old_save, {}},
      {"clear backs up and deletes", kClear, true, false, true, {}, old_save},
      {"clear with the backup blocked leaves the save", kClear, true, true, false, old_save, {}},
      {"clear without a save", kClear, false, false, true, {}, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    const std::string bak = save_ + ".bak";
    if (c.save_exists) {
      ASSERT_TRUE(testsupport::write_file(save_, old_save));
    }
    if (c.backup_blocked) {
      // A folder under the backup's name makes the backup fail. The import or clear must then stop
      // before it touches the save, as that would destroy the only copy.
      ASSERT_TRUE(fs::create_directory(bak));
    }
    ASSERT_TRUE(testsupport::write_file(at("chosen.srm"), chosen));
    // The save was written after the model was set up, so the flag is set by hand to match the
    // disk.
    model_->sram_present = c.save_exists;

    const bool ok = c.op == kImport ? launcher_model_import_sram(model_.get(), at("chosen.srm").c_str())
                                    : launcher_model_clear_sram(model_.get());
    EXPECT_EQ(ok, c.ok);
    if (c.save_after.empty()) {
      EXPECT_FALSE(exists(save_));
    } else {
      EXPECT_EQ(testsupport::read_file(save_), c.save_after);
    }
    // The flag must agree with the disk after success and refusal alike: a blocked clear still
    // reports a save.
    EXPECT_EQ(model_->sram_present, !c.save_after.empty());
    if (c.backup_blocked) {
      EXPECT_TRUE(fs::is_directory(bak));
    } else if (c.bak_after.empty()) {
      EXPECT_FALSE(exists(bak));
    } else {
      EXPECT_EQ(testsupport::read_file(bak), c.bak_after);
    }
    EXPECT_FALSE(exists(save_ + ".tmp"));
    EXPECT_FALSE(exists(bak + ".tmp"));
    EXPECT_EQ(testsupport::read_file(at("chosen.srm")), chosen);
  }
}

TEST_F(ModelSram, ImportNeedsBothPathsAndAReadableFile) {
  const Bytes old_save = pattern(2048, 6);
  ASSERT_TRUE(testsupport::write_file(save_, old_save));
  // An empty or null source is refused before any backup is made, so no ".bak" appears.
  EXPECT_FALSE(launcher_model_import_sram(model_.get(), ""));
  EXPECT_FALSE(launcher_model_import_sram(model_.get(), nullptr));
  EXPECT_FALSE(exists(save_ + ".bak"));
  EXPECT_FALSE(launcher_model_import_sram(model_.get(), at("missing.srm").c_str()));
  EXPECT_EQ(testsupport::read_file(save_), old_save);
  // The test does not set this flag itself, yet after the refused import it has to reflect the
  // save that is on disk.
  EXPECT_TRUE(model_->sram_present);

  // Without a save path there is no target, so both operations refuse even though the chosen file
  // is readable, and the earlier save keeps its content.
  model_->sram_path[0] = '\0';
  ASSERT_TRUE(testsupport::write_file(at("chosen.srm"), pattern(10, 1)));
  EXPECT_FALSE(launcher_model_import_sram(model_.get(), at("chosen.srm").c_str()));
  EXPECT_FALSE(launcher_model_clear_sram(model_.get()));
  EXPECT_EQ(testsupport::read_file(save_), old_save);
}

}  // namespace
