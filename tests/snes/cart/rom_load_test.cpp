// Loading dumps into a cartridge: assembled images, copier headers,
// mirroring, map types, SRAM sizes and the refusals.
#include <gtest/gtest.h>

#include <string>

#include "cart_test_images.h"
#include "modruntime/mod_plugins_c.h"
#include "snes/cart/cart_header.h"
#include "snes/cart/cart_load_detail.h"
#include "support/test_support.h"

using carttest::CartMachine;
using carttest::HeaderSpec;
using carttest::image_with_header;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// Clears the plugin hooks before and after each test. A synthetic SRAM request lives outside the
// machine and survives a load, so without the clearing one test's request could change the SRAM
// size the next one sees.
class RomLoad : public testing::Test {
 protected:
  void SetUp() override { snes_mod_hooks_clear_for_tests(); }
  void TearDown() override { snes_mod_hooks_clear_for_tests(); }

  // Loads quietly; the loader's lines land in out/err.
  bool load(const std::vector<uint8_t> &img, std::string *out = nullptr, std::string *err = nullptr) {
    // GoogleTest allows one open capture per stream, so both are closed on every call, even when
    // the caller passes no string. A return between here and the two Get calls would make the next
    // capture abort.
    CaptureStdout();
    CaptureStderr();
    const bool ok = snes_loadRom(&m.snes, img.data(), img.size());
    const std::string o = GetCapturedStdout();
    const std::string e = GetCapturedStderr();
    if (out) *out = o;
    if (err) *err = e;
    return ok;
  }

  // One machine serves all loads of a test, so a second load meets the cartridge left by the
  // first.
  CartMachine m;
};

// i * 7 alone repeats every 256 bytes; the second term makes 64 KiB banks differ, so data copied
// from the wrong bank shows. Offset 0 gives 0 and offset 0x10000 gives 13. The whole image is
// overwritten, so the header has to be put in afterwards.
void fill_pattern(std::vector<uint8_t> &img) {
  for (size_t i = 0; i < img.size(); i++) img[i] = uint8_t(i * 7 + (i >> 16) * 13);
}

}  // namespace

TEST_F(RomLoad, AssembledImages) {
  struct Row {
    const char *rom;
    uint8_t type;
    uint32_t sram;
    bool copier;
  } rows[] = {
      {"boot_lorom", kCartLoRom, 0, false},
      {"boot_hirom", kCartHiRom, 0, false},
      {"boot_lorom_copier", kCartLoRom, 0, true},
      {"cart_sram_lorom", kCartLoRom, 8192, false},
      {"cart_sram_hirom", kCartHiRom, 8192, false},
      {"cart_sram_hirom_copier", kCartHiRom, 8192, true},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.rom);
    const auto file = testsupport::read_file(testsupport::rom_path(r.rom));
    // 64 KiB of ROM, plus 512 bytes where a copier header comes first.
    ASSERT_EQ(file.size(), r.copier ? 0x10200u : 0x10000u);
    ASSERT_TRUE(load(file));
    Cart *c = m.cart();
    EXPECT_EQ(c->type, r.type);
    EXPECT_EQ(c->rom_size, 0x10000u);
    EXPECT_EQ(c->rom_length, 0x10000u);
    EXPECT_EQ(c->sram_size, r.sram);
    EXPECT_EQ(c->sram != nullptr, r.sram != 0);
    const uint8_t *dump = file.data() + (r.copier ? 512 : 0);
    EXPECT_EQ(0, std::memcmp(c->rom, dump, 0x10000));
    for (uint32_t i = 0; i < c->sram_size; i++) ASSERT_EQ(c->sram[i], 0) << i;
    // The reset vector reaches the CPU at $00:FFFC through the map.
    const uint32_t vec = r.type == kCartLoRom ? 0x7FFC : 0xFFFC;
    // LoROM shows ROM offset 0 at $8000, so $FFFC reads offset 0x7FFC; HiROM reads offset 0xFFFC
    // directly. Comparing with the dump past its copier header also catches a map that is 512
    // bytes off.
    EXPECT_EQ(cart_read(c, 0x00, 0xFFFC), dump[vec]);
    EXPECT_EQ(cart_read(c, 0x00, 0xFFFD), dump[vec + 1]);
  }
}

// 3 MiB is 2 MiB plus a 1 MiB tail. rom_size becomes the mirrored 4 MiB while rom_length keeps the
// 3 MiB that were loaded, and the tail at 2 MiB appears again at 3 MiB.
TEST_F(RomLoad, ThreeMiBMirrorsItsTailToFourMiB) {
  auto img = image_with_header(3u << 20, 0xFFC0);
  fill_pattern(img);
  carttest::put_header(img, 0xFFC0, HeaderSpec{"BIG HIROM", 0x21});
  ASSERT_TRUE(load(img));
  Cart *c = m.cart();
  EXPECT_EQ(c->type, kCartHiRom);
  EXPECT_EQ(c->rom_size, 4u << 20);
  EXPECT_EQ(c->rom_length, 3u << 20);
  EXPECT_EQ(0, std::memcmp(c->rom, img.data(), img.size()));
  EXPECT_EQ(0, std::memcmp(c->rom + (3u << 20), img.data() + (2u << 20), 1u << 20));
}

// The 512 KiB after the first 1 MiB start at 0x100000 and are copied to 0x180000, which fills the
// image up to 2 MiB.
TEST_F(RomLoad, OneAndAHalfMiBRepeatsItsLast512KiB) {
  auto img = image_with_header(0x180000, 0x7FC0);
  fill_pattern(img);
  carttest::put_header(img, 0x7FC0, HeaderSpec{});
  ASSERT_TRUE(load(img));
  Cart *c = m.cart();
  EXPECT_EQ(c->rom_size, 0x200000u);
  EXPECT_EQ(0, std::memcmp(c->rom + 0x180000, img.data() + 0x100000, 0x80000));
}

// The expected size is the smallest power of two that holds the length: 0x8001 goes to 0x10000,
// 0x500000 to 0x800000, and an exact power such as 0x8000 stays as it is.
TEST(RomMirror, SizesAndFillMatchTheReference) {
  struct Row {
    size_t length;
    uint32_t size;
  } rows[] = {
      {0x8000, 0x8000},   {0x8001, 0x10000},     {0xB000, 0x10000},     {0x18000, 0x20000},
      {0x1F0001, 0x200000}, {0x300000, 0x400000}, {0x500000, 0x800000}, {0x7FFFFF, 0x800000},
      {0x800000, 0x800000},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.length);
    EXPECT_EQ(cart_mirrored_size(r.length), r.size);
    std::vector<uint8_t> img(r.size);
    for (size_t i = 0; i < r.length; i++) img[i] = uint8_t(i ^ (i >> 8) ^ (i >> 17));
    // The reference has to be built first, because cart_mirror_fill writes into img itself. img
    // already has the full mirrored size, with zeros past length.
    const auto want = carttest::mirror_reference(img.data(), r.length, r.size);
    cart_mirror_fill(img.data(), r.length, r.size);
    ASSERT_EQ(want.size(), img.size());
    EXPECT_TRUE(want == img);
  }
}

TEST_F(RomLoad, CopierHeaderIsStrippedFromAOneMiBDump) {
  // 0x81C0 is the LoROM header offset 0x7FC0 moved up by the 512 copier bytes.
  auto img = image_with_header(0x100000 + 512, 0x81C0);
  // Starts after the copier bytes and stops at 0x8000, short of the header at 0x81C0.
  for (size_t i = 512; i < 0x8000; i++) img[i] = uint8_t(i);
  carttest::put_header(img, 0x81C0, HeaderSpec{});
  ASSERT_EQ(img.size(), 1049088u);
  ASSERT_TRUE(load(img));
  Cart *c = m.cart();
  EXPECT_EQ(c->type, kCartLoRom);
  EXPECT_EQ(c->rom_size, 0x100000u);
  EXPECT_EQ(c->rom_length, 0x100000u);
  EXPECT_EQ(0, std::memcmp(c->rom, img.data() + 512, 0x100000));
}

// Compares the complete output, so an extra line fails too. The title is padded to 21 characters,
// and one more space separates it from coproc.
TEST_F(RomLoad, LogsWhatItFound) {
  std::string out;
  ASSERT_TRUE(load(image_with_header(0x10000, 0x7FC0), &out));
  EXPECT_EQ(out, "[snes_load] name=SYNTHETIC CART        coproc=0 chips=0 maker=01 -> cartType=1\n");
}

// The header's size is 1024 << ram_code: code 3 gives 8192 and code 9 gives 0x80000, the largest
// size granted. Codes 10 and 21 ask for more and are clamped; code 22 would be 2^32, which does
// not fit 32 bits, and counts as no header RAM. Cartridge byte 0x00 makes the code irrelevant,
// which leaves only a plugin's request.
TEST_F(RomLoad, SramSizeFromHeaderAndPlugins) {
  struct Row {
    uint8_t cart_byte, ram_code;
    uint32_t synthetic;
    uint32_t sram;
    bool clamped;
  } rows[] = {
      {0x00, 3, 0, 0, false},        {0x00, 3, 2048, 2048, false},      {0x02, 3, 0, 8192, false},
      {0x02, 3, 2048, 8192, false},  {0x02, 0, 0, 1024, false},         {0x02, 22, 4096, 4096, false},
      {0x02, 22, 0, 0, false},       {0x02, 9, 0, 0x80000, false},      {0x02, 10, 0, 0x80000, true},
      {0x02, 21, 0, 0x80000, true},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(testing::Message() << "cart " << int(r.cart_byte) << " code " << int(r.ram_code));
    // SetUp runs once per test, not per row. Left in place, the 4096 bytes requested in the sixth
    // row would also reach the seventh, which expects none.
    snes_mod_hooks_clear_for_tests();
    if (r.synthetic) {
      ASSERT_EQ(snes_mod_request_synthetic_sram_c(r.synthetic), 1);
    }
    HeaderSpec s;
    s.cart_byte = r.cart_byte;
    s.ram_code = r.ram_code;
    std::string err;
    ASSERT_TRUE(load(image_with_header(0x8000, 0x7FC0, s), nullptr, &err));
    EXPECT_EQ(m.cart()->sram_size, r.sram);
    EXPECT_EQ(m.cart()->sram != nullptr, r.sram != 0);
    // The warning must appear exactly when the size was clamped.
    EXPECT_EQ(err.find("[cart] header asks for") != std::string::npos, r.clamped) << err;
  }
}

// The 4096-byte request stays active for all rows. SuperFX version 3 takes the extra RAM size when
// it is 32768 or 262144 but ends at 2048 for 1024 and 524288; version 1 gives 65536 whatever the
// two sizes here say. DSP-1 keeps its header's 2048 despite the larger request, while the CX4 gets
// 4096 although its header says 8192.
TEST(RomSram, ChipTypesFollowTheirOwnRules) {
  snes_mod_hooks_clear_for_tests();
  ASSERT_EQ(snes_mod_request_synthetic_sram_c(4096), 1);
  struct Row {
    int type;
    uint8_t version;
    uint32_t ram, extra;
    uint32_t want;
  } rows[] = {
      {kCartSuperFx, 3, 2048, 32768, 32768},   {kCartSuperFx, 3, 2048, 1024, 2048},
      {kCartSuperFx, 3, 2048, 262144, 262144}, {kCartSuperFx, 3, 2048, 524288, 2048},
      {kCartSuperFx, 1, 1024, 32768, 65536},   {kCartCx4, 1, 8192, 0, 4096},
      {kCartDsp1, 1, 2048, 0, 2048},           {kCartDsp1HiRom, 1, 1024, 0, 4096},
      {kCartSa1, 1, 1024, 0, 4096},            {kCartSdd1, 1, 8192, 0, 8192},
  };
  for (const Row &r : rows) {
    CartHeader h{};
    h.header_version = r.version;
    h.ram_size = r.ram;
    h.extra_ram_size = r.extra;
    // The low digit of the cartridge type byte, as in the 0x02 boards above that carry RAM.
    h.chips = 2;
    EXPECT_EQ(cart_choose_sram_size(r.type, h), r.want) << r.type << " " << r.ram << " " << r.extra;
  }
  // No fixture clears the hooks here, so the request would otherwise stay for later tests in this
  // process.
  snes_mod_hooks_clear_for_tests();
}

// Several rows differ in a single field to show what decides. Map 0x22 with type 0x43 is an S-DD1
// only with maker 0x33; three titles select it with a plain 0x02 type byte. Type 0xF3 is a CX4
// with sub-type 0x10, but with 0x01 it loads as LoROM after a warning. A type of -1 means the
// board is refused.
TEST(RomType, DetectionTable) {
  struct Row {
    const char *what;
    const char *name;
    uint8_t map_byte, cart_byte, maker, extra;
    uint8_t base;
    int type;
    const char *message;
  } rows[] = {
      {"plain LoROM", "GAME", 0x20, 0x02, 0x01, 0, 1, kCartLoRom, ""},
      {"plain HiROM", "GAME", 0x21, 0x02, 0x01, 0, 2, kCartHiRom, ""},
      {"DSP-1 LoROM", "GAME", 0x20, 0x03, 0x01, 0, 1, kCartDsp1, ""},
      {"DSP board, other map", "GAME", 0x21, 0x03, 0x01, 0, 2, -1,
       "Failed to load rom: unsupported NEC DSP board (map=21, cartridge type=03)\n"},
      {"DSP board, chips 5", "GAME", 0x20, 0x05, 0x01, 0, 1, -1,
       "Failed to load rom: unsupported NEC DSP board (map=20, cartridge type=05)\n"},
      {"Mario Kart", "SUPER MARIO KART", 0x31, 0x05, 0x01, 0, 2, kCartDsp1HiRom, ""},
      {"Mario Kart chips 3", "SUPER MARIO KART", 0x31, 0x03, 0x01, 0, 2, -1,
       "Failed to load rom: unsupported NEC DSP board (map=31, cartridge type=03)\n"},
      {"SuperFX", "GAME", 0x20, 0x13, 0x01, 0, 1, kCartSuperFx, ""},
      {"SA-1", "GAME", 0x23, 0x35, 0x01, 0, 1, kCartSa1, ""},
      {"CX4", "GAME", 0x20, 0xF3, 0x33, 0x10, 1, kCartCx4, ""},
      {"other custom chip", "GAME", 0x20, 0xF3, 0x33, 0x01, 1, kCartLoRom,
       "Warning! Unmodelled custom coprocessor ($FFBF sub-type 01) \xE2\x80\x94 its register window is unbacked; "
       "expect off-rails reads.\n"},
      {"S-DD1 by chip", "GAME", 0x22, 0x43, 0x33, 0, 1, kCartSdd1, ""},
      {"chip 4 without the maker", "GAME", 0x22, 0x43, 0x01, 0, 1, kCartLoRom, ""},
      {"Star Ocean", "STAR OCEAN", 0x22, 0x02, 0x01, 0, 1, kCartSdd1, ""},
      {"SF Alpha 2", "STREET FIGHTER ALPHA2", 0x22, 0x02, 0x01, 0, 1, kCartSdd1, ""},
      {"SF Zero 2", "STREET FIGHTER ZERO2", 0x22, 0x02, 0x01, 0, 1, kCartSdd1, ""},
      {"other coprocessor nibble", "GAME", 0x21, 0x25, 0x01, 0, 2, kCartHiRom, ""},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    CartHeader h{};
    // Pads with spaces to the 21 characters of a header title, so title matches are tested against
    // padded names.
    std::snprintf(h.name, sizeof h.name, "%-21s", r.name);
    // Splits the two header bytes into digits: map byte 0x31 gives speed 3 and map 1, and
    // cartridge byte 0xF3 gives coprocessor 15 and chips 3.
    h.speed = r.map_byte >> 4;
    h.map = r.map_byte & 15;
    h.coprocessor = r.cart_byte >> 4;
    h.chips = r.cart_byte & 15;
    h.maker = r.maker;
    h.extra_coprocessor = r.extra;
    h.base_type = r.base;
    CaptureStdout();
    const int type = cart_detect_type(h);
    // An empty message demands silence, so an unexpected warning fails the row.
    EXPECT_EQ(GetCapturedStdout(), r.message);
    EXPECT_EQ(type, r.type);
  }
}

// Uses the title, map and type that the detection table accepts as a DSP-1 HiROM board, so the
// refusal comes from the firmware step after detection. It relies on no firmware image being found
// where the loader looks.
TEST_F(RomLoad, MarioKartBoardWithoutFirmwareIsRefused) {
  HeaderSpec s;
  s.name = "SUPER MARIO KART";
  s.map_byte = 0x31;
  s.cart_byte = 0x05;
  std::string err;
  EXPECT_FALSE(load(image_with_header(0x10000, 0xFFC0, s), nullptr, &err));
  EXPECT_NE(err.find("requires an 8192-byte DSP-1 firmware image"), std::string::npos) << err;
  EXPECT_NE(err.find("looked for the firmware"), std::string::npos) << err;
  EXPECT_EQ(m.cart()->type, kCartNone);
}

// A null out or err means the text is not compared, and header_at 0 means no header is written.
// The accepted range is 0x8000 to 0x800000 bytes, counted without a copier header: 0x800000 + 513
// is reported as 8388609, just like 0x800001.
TEST_F(RomLoad, LengthLimits) {
  struct Row {
    size_t size;
    uint32_t header_at;
    bool ok;
    const char *out;
    const char *err;
  } rows[] = {
      {0, 0, false, "Failed to load rom: rom to small (0 bytes)\n", ""},
      {0x7FFF, 0, false, "Failed to load rom: rom to small (32767 bytes)\n", ""},
      {0x8000, 0x7FC0, true, nullptr, ""},
      {0x800000, 0x7FC0, true, nullptr, ""},
      {0x800000 + 512, 0x81C0, true, nullptr, ""},
      {0x800001, 0x7FC0, false, nullptr, "[cart] ROM image too large (8388609 bytes; at most 8388608)\n"},
      {0x800000 + 513, 0x81C0, false, nullptr, "[cart] ROM image too large (8388609 bytes; at most 8388608)\n"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.size);
    std::vector<uint8_t> img(std::max<size_t>(r.size, 1), 0);
    if (r.header_at) carttest::put_header(img, r.header_at, HeaderSpec{});
    img.resize(r.size);
    std::string out, err;
    CaptureStdout();
    CaptureStderr();
    // Calls the loader directly rather than through load(), so that the empty row passes a null
    // pointer.
    const bool ok = snes_loadRom(&m.snes, r.size ? img.data() : nullptr, r.size);
    out = GetCapturedStdout();
    err = GetCapturedStderr();
    EXPECT_EQ(ok, r.ok);
    if (r.out) {
      EXPECT_EQ(out, r.out);
    }
    // Checked for each row, so accepted images and those that are too small must leave stderr
    // empty.
    EXPECT_EQ(err, r.err);
    if (ok) {
      EXPECT_EQ(m.cart()->rom_length, std::min<size_t>(r.size, 0x800000));
      EXPECT_EQ(m.cart()->rom_size, cart_mirrored_size(m.cart()->rom_length));
    }
  }
}

// A refused load must leave the old cartridge in place. The second image fails on its board type
// and the third on its length, so the check covers two different stages of loading.
TEST_F(RomLoad, AFailedLoadKeepsThePreviousCartridge) {
  ASSERT_TRUE(load(image_with_header(0x10000, 0xFFC0, HeaderSpec{"FIRST", 0x21})));
  const uint8_t *rom = m.cart()->rom;
  HeaderSpec nec;  // an NEC DSP board of no known layout
  nec.map_byte = 0x31;
  nec.cart_byte = 0x03;
  EXPECT_FALSE(load(image_with_header(0x10000, 0x7FC0, nec)));
  EXPECT_EQ(m.cart()->type, kCartHiRom);
  // Compares the pointer, not the bytes: the old ROM buffer must neither be replaced nor
  // reallocated.
  EXPECT_EQ(m.cart()->rom, rom);
  EXPECT_FALSE(load(std::vector<uint8_t>(100, 0)));
  EXPECT_EQ(m.cart()->type, kCartHiRom);
}

TEST(RomLoadArgs, NoMachineOrNoDataIsRefused) {
  std::vector<uint8_t> img = image_with_header(0x8000, 0x7FC0);
  CaptureStderr();
  EXPECT_FALSE(snes_loadRom(nullptr, img.data(), img.size()));
  // A zeroed machine has no cartridge to load into.
  Snes bare{};
  EXPECT_FALSE(snes_loadRom(&bare, img.data(), img.size()));
  CartMachine m;
  // 0x8000 is an acceptable length, so only the null pointer can cause the refusal.
  EXPECT_FALSE(snes_loadRom(&m.snes, nullptr, 0x8000));
  EXPECT_NE(GetCapturedStderr().find("[cart]"), std::string::npos);
}
