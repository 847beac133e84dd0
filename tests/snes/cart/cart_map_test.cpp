// The cartridge map: ROM pointers, SRAM windows, overlays, ROM replacement,
// the state block and the record's life cycle.
#include <gtest/gtest.h>

#include <string>

#include "cart_test_images.h"
#include "runtime/rtl/rtl.h"
#include "runtime/state/state_stream.h"

using carttest::CartMachine;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Loads patterned images into a cartridge and checks where each guest address lands, by pointer
// for ROM and by reads and writes for SRAM. The fixture's load() has to run first, since it sets
// both the cartridge and the image that results are compared with. Tests also watch
// g_cart_map_generation, a global counter that must move by one with each change of the map and
// stand still on a refused one, so they compare against a value taken just before. The later tests
// cover saving, refused loads, creation and release, the global ROM and SRAM views, and the
// overlay probe's output.
constexpr int64_t kNull = -1;

// The second term makes neighbouring 512-byte blocks differ, so a wrong bank usually shows. Bytes
// still repeat every $20000: offsets 0 and $80000 both hold 0. That is why exact places are
// checked by pointer through offset_of.
std::vector<uint8_t> pattern(size_t size) {
  std::vector<uint8_t> img(size);
  for (size_t i = 0; i < size; i++) img[i] = uint8_t((i * 31) ^ (i >> 9));
  return img;
}

class CartMap : public testing::Test {
 protected:
  // Returns void because ASSERT_TRUE needs a void function. The image stays in the fixture as the
  // reference for later reads, and another load replaces it.
  void load(uint8_t type, size_t rom, uint32_t sram) {
    image = pattern(rom);
    ASSERT_TRUE(cart_load(m.cart(), type, image.data(), uint32_t(rom), sram));
  }
  // The difference has a meaning only for pointers into the cartridge's ROM. Overlay windows are
  // separate buffers, so their tests compare the pointer itself.
  int64_t offset_of(uint8_t bank, uint16_t addr) {
    const uint8_t *p = cart_getRomPtr(m.cart(), bank, addr);
    return p ? int64_t(p - m.cart()->rom) : kNull;
  }
  CartMachine m;
  std::vector<uint8_t> image;
};

// An offset of kNull means that no ROM pointer may come back for the address.
struct MapRow {
  uint8_t bank;
  uint16_t addr;
  int64_t offset;
};

}  // namespace

TEST_F(CartMap, LoRomOffsetsWithSram) {
  load(kCartLoRom, 0x100000, 0x2000);
  // The offset is (bank & $7F) * $8000 plus the low 15 address bits, modulo the 1 MiB image. Bank
  // $70 at $8000 gives $380000, which wraps to $80000. Below $8000, banks $00-$3F and their
  // mirrors give no ROM, while bank $40 does.
  const MapRow rows[] = {
      {0x00, 0x8000, 0x0000},   {0x00, 0xFFFF, 0x7FFF},  {0x01, 0x8000, 0x8000},  {0x1F, 0xFFFF, 0xFFFFF},
      {0x20, 0x8000, 0x0000},   {0x80, 0x8000, 0x0000},  {0x81, 0x9234, 0x9234},  {0x40, 0x1234, 0x1234},
      {0x41, 0x8000, 0x8000},   {0x70, 0x8000, 0x80000}, {0xC0, 0x0000, 0x0000},  {0x00, 0x0000, kNull},
      {0x00, 0x7FFF, kNull},    {0x3F, 0x6000, kNull},   {0xBF, 0x7FFF, kNull},   {0x70, 0x0000, kNull},
      {0x7D, 0x7FFF, kNull},    {0xF0, 0x0000, kNull},   {0xFF, 0x7FFF, kNull},   {0x7E, 0x8000, kNull},
      {0x7F, 0x8000, kNull},
  };
  for (const MapRow &r : rows) {
    EXPECT_EQ(offset_of(r.bank, r.addr), r.offset) << std::hex << int(r.bank) << ":" << r.addr;
    const uint8_t want = r.offset == kNull ? 0 : image[size_t(r.offset)];
    // A null pointer in these banks means SRAM, not an unmapped address, so the value read there
    // is not the subject of this table.
    if (!(r.bank >= 0x70 && r.bank <= 0x7D && r.addr < 0x8000) && !(r.bank >= 0xF0 && r.addr < 0x8000)) {
      EXPECT_EQ(cart_read(m.cart(), r.bank, r.addr), want) << std::hex << int(r.bank) << ":" << r.addr;
    }
  }
}

TEST_F(CartMap, LoRomWithoutSramMapsRomInTheSramBanks) {
  // With no SRAM the lower halves of these banks fall back to ROM by the same formula: bank $F0 at
  // $1234 gives $380000 + $1234, which wraps to $81234.
  load(kCartLoRom, 0x100000, 0);
  EXPECT_EQ(offset_of(0x70, 0x0000), 0x80000);
  EXPECT_EQ(offset_of(0xF0, 0x1234), 0x81234);
  cart_write(m.cart(), 0x70, 0x0000, 0xAB);
  EXPECT_EQ(cart_read(m.cart(), 0x70, 0x0000), image[0x80000]);
}

TEST_F(CartMap, LoRomSramWindow) {
  // The 8 KiB of SRAM repeat through the 32 KiB window of each bank, so the index is masked with
  // $1FFF. The checks build on each other: bytes 0 and 5 keep their values until a later line
  // reads them.
  load(kCartLoRom, 0x10000, 0x2000);
  Cart *c = m.cart();
  cart_write(c, 0x70, 0x0000, 0x11);
  EXPECT_EQ(c->sram[0], 0x11);
  EXPECT_EQ(cart_read(c, 0x71, 0x0000), 0x11);  // ($8000 | 0) & $1FFF
  cart_write(c, 0x7D, 0x1FFF, 0x22);
  EXPECT_EQ(c->sram[0x1FFF], 0x22);
  cart_write(c, 0xF0, 0x0005, 0x33);  // bank $F0 reads SRAM but drops writes
  EXPECT_EQ(c->sram[5], 0);
  cart_write(c, 0xF1, 0x0005, 0x44);
  EXPECT_EQ(c->sram[5], 0x44);
  EXPECT_EQ(cart_read(c, 0xF0, 0x0005), 0x44);
  // $2006 & $1FFF is 6, so the byte comes back at $70:0006.
  cart_write(c, 0xFF, 0x2006, 0x55);
  EXPECT_EQ(cart_read(c, 0x70, 0x0006), 0x55);
  cart_write(c, 0x00, 0x8000, 0x66);  // ROM writes vanish
  EXPECT_EQ(c->rom[0], image[0]);
  // Bank $6F is just below the window; the $11 written first must survive.
  cart_write(c, 0x6F, 0x0000, 0x77);
  EXPECT_EQ(c->sram[0], 0x11);
}

TEST_F(CartMap, HiRomOffsetsAndSram) {
  load(kCartHiRom, 0x100000, 0x2000);
  // The offset is (bank & $3F) * $10000 plus the address, modulo 1 MiB. Bank $7D at 0 gives
  // $3D0000, which wraps to $D0000. Banks $7E and $7F give no ROM, but $FF does.
  const MapRow rows[] = {
      {0x00, 0x8000, 0x8000},   {0x00, 0xFFFF, 0xFFFF},   {0x80, 0x8000, 0x8000},  {0x01, 0x8000, 0x18000},
      {0x3F, 0xFFFF, 0xFFFFF},  {0x40, 0x0000, 0x0000},   {0xC0, 0x1234, 0x1234},  {0x7D, 0x0000, 0xD0000},
      {0xFF, 0xFFFF, 0xFFFFF},  {0x00, 0x0000, kNull},    {0x00, 0x6000, kNull},   {0x20, 0x7FFF, kNull},
      {0xBF, 0x7FFF, kNull},    {0x7E, 0x0000, kNull},    {0x7F, 0xFFFF, kNull},
  };
  for (const MapRow &r : rows) EXPECT_EQ(offset_of(r.bank, r.addr), r.offset) << std::hex << int(r.bank) << ":" << r.addr;

  Cart *c = m.cart();
  cart_write(c, 0x20, 0x6000, 0x5A);  // ($20 << 13) & $1FFF = 0
  EXPECT_EQ(c->sram[0], 0x5A);
  EXPECT_EQ(cart_read(c, 0x00, 0x6000), 0x5A);
  EXPECT_EQ(cart_read(c, 0xA0, 0x6000), 0x5A);
  // The last byte of the window in the last bank that has one reaches the last byte of SRAM.
  cart_write(c, 0xBF, 0x7FFF, 0xA5);
  EXPECT_EQ(c->sram[0x1FFF], 0xA5);
  EXPECT_EQ(cart_read(c, 0x40, 0x6000), image[0x6000]);  // bank $40 has no SRAM window
  cart_write(c, 0x40, 0x6000, 0x00);
  EXPECT_EQ(c->rom[0x6000], image[0x6000]);
}

TEST_F(CartMap, OverlayWindows) {
  load(kCartHiRom, 0x100000, 0);
  std::vector<uint8_t> window(kCartOverlaySize, 0xEE);
  // Marks on the first and last byte would expose a window that is shifted or cut short.
  window[0] = 0x01;
  window[0x7FFF] = 0x02;
  const uint32_t gen = g_cart_map_generation;
  // Index 3 stands for bank $23 and its mirror $A3, upper half only: $23:7FFF below stays
  // unmapped.
  cart_set_overlay_bank(m.cart(), 3, window.data());
  EXPECT_EQ(g_cart_map_generation, gen + 1);
  EXPECT_EQ(cart_getRomPtr(m.cart(), 0x23, 0x8000), window.data());
  EXPECT_EQ(cart_getRomPtr(m.cart(), 0xA3, 0x8000), window.data());
  EXPECT_EQ(cart_getRomPtr(m.cart(), 0x23, 0xFFFF), window.data() + 0x7FFF);
  EXPECT_EQ(cart_read(m.cart(), 0xA3, 0xFFFF), 0x02);
  EXPECT_EQ(offset_of(0x23, 0x7FFF), kNull);
  EXPECT_EQ(offset_of(0x63, 0x8000), 0x238000 % 0x100000);  // bank $63 is not an overlay bank
  EXPECT_EQ(offset_of(0x24, 0x8000), 0x248000 % 0x100000);
  // A null window removes the overlay, which counts as a map change as well, and ROM shows through
  // again.
  cart_set_overlay_bank(m.cart(), 3, nullptr);
  EXPECT_EQ(g_cart_map_generation, gen + 2);
  EXPECT_EQ(offset_of(0x23, 0x8000), 0x238000 % 0x100000);
  // Indexes just outside the range and a missing cartridge are ignored without touching the
  // generation.
  cart_set_overlay_bank(m.cart(), 16, window.data());
  cart_set_overlay_bank(m.cart(), -1, window.data());
  cart_set_overlay_bank(nullptr, 0, window.data());
  EXPECT_EQ(g_cart_map_generation, gen + 2);
}

TEST_F(CartMap, OverlaysDoNotApplyToLoRom) {
  load(kCartLoRom, 0x100000, 0);
  std::vector<uint8_t> window(kCartOverlaySize, 0xEE);
  // Index 0 would cover bank $20. The offset 0 expected there is plain LoROM: $20 * $8000 wraps at
  // 1 MiB.
  cart_set_overlay_bank(m.cart(), 0, window.data());
  EXPECT_EQ(offset_of(0x20, 0x8000), 0);
}

TEST_F(CartMap, ReplaceRom) {
  load(kCartLoRom, 0x10000, 0);
  const uint8_t bytes[3] = {0xA1, 0xB2, 0xC3};
  const uint32_t gen = g_cart_map_generation;
  EXPECT_FALSE(cart_replace_rom(m.cart(), bytes, 3));  // LoROM: refused, nothing changes
  EXPECT_EQ(m.cart()->rom_size, 0x10000u);
  EXPECT_EQ(g_cart_map_generation, gen);

  load(kCartHiRom, 0x10000, 0);
  // One byte over the limit must be refused; the same buffer passes below when its length is given
  // as exactly the limit.
  std::vector<uint8_t> big(kCartMaxRomSize + 1, 0);
  EXPECT_FALSE(cart_replace_rom(m.cart(), bytes, 0));
  EXPECT_FALSE(cart_replace_rom(m.cart(), nullptr, 3));
  EXPECT_FALSE(cart_replace_rom(nullptr, bytes, 3));
  EXPECT_FALSE(cart_replace_rom(m.cart(), big.data(), big.size()));
  // Taken again because the load above has moved the counter.
  const uint32_t gen2 = g_cart_map_generation;
  ASSERT_TRUE(cart_replace_rom(m.cart(), bytes, 3));
  EXPECT_EQ(g_cart_map_generation, gen2 + 1);
  EXPECT_EQ(m.cart()->rom_size, 3u);
  EXPECT_EQ(m.cart()->rom_length, 0x10000u);  // the hashed length stays
  // Offsets wrap modulo a size that is not a power of two.
  EXPECT_EQ(cart_read(m.cart(), 0xC0, 0x0004), 0xB2);
  // $8000 is 32768, and 32768 % 3 is 2, so the third byte answers.
  EXPECT_EQ(cart_read(m.cart(), 0x00, 0x8000), bytes[0x8000 % 3]);
  ASSERT_TRUE(cart_replace_rom(m.cart(), big.data(), kCartMaxRomSize));
  EXPECT_EQ(m.cart()->rom_size, kCartMaxRomSize);
}

TEST_F(CartMap, SaveloadCarriesTheSram) {
  load(kCartHiRom, 0x10000, 0x800);
  for (uint32_t i = 0; i < 0x800; i++) m.cart()->sram[i] = uint8_t(i * 3);
  std::vector<uint8_t> buf(0x1000, 0);
  // Larger than needed, so that the position shows how much was really written: the SRAM bytes and
  // nothing around them.
  MemorySaveLoadStream w;
  memory_stream_open(&w, buf.data(), buf.size(), true);
  cart_saveload(m.cart(), &w.base);
  EXPECT_EQ(w.position, 0x800u);
  // Cleared so that the values checked below can come only from the stream.
  std::memset(m.cart()->sram, 0, 0x800);
  MemorySaveLoadStream r;
  memory_stream_open(&r, buf.data(), buf.size(), false);
  cart_saveload(m.cart(), &r.base);
  EXPECT_EQ(r.position, 0x800u);
  for (uint32_t i = 0; i < 0x800; i++) ASSERT_EQ(m.cart()->sram[i], uint8_t(i * 3)) << i;

  load(kCartLoRom, 0x10000, 0);
  MemorySaveLoadStream none;
  // A stream without room: with no SRAM, saving must neither advance it nor mark it as failed.
  memory_stream_open(&none, nullptr, 0, true);
  cart_saveload(m.cart(), &none.base);
  EXPECT_EQ(none.position, 0u);
  EXPECT_EQ(none.failed, 0);
}

TEST_F(CartMap, LoadRefusalsLeaveTheCartridgeAlone) {
  load(kCartLoRom, 0x10000, 0x2000);
  // Kept to show that a refused load leaves even the buffer in place, not merely equal contents.
  const uint8_t *rom = m.cart()->rom;
  struct Row {
    uint8_t type;
    uint32_t rom, sram;
    const char *err;
  } rows[] = {
      {9, 0x10000, 0, "unknown map type 9"},                         {kCartHiRom, kCartMaxRomSize + 1, 0, "refusing a"},
      {kCartHiRom, 0x10000, kCartMaxSramSize * 2, "refusing 1048576 bytes of SRAM"},
  };
  // One byte over the limit, so the oversized row passes a buffer that really has the stated
  // length.
  std::vector<uint8_t> img(kCartMaxRomSize + 1, 0);
  for (const Row &r : rows) {
    SCOPED_TRACE(r.err);
    CaptureStderr();
    EXPECT_FALSE(cart_load(m.cart(), r.type, img.data(), r.rom, r.sram));
    const std::string err = GetCapturedStderr();
    EXPECT_NE(err.find(r.err), std::string::npos) << err;
    // rfind with position 0 tests for a prefix: the message must begin with the tag.
    EXPECT_EQ(err.rfind("[cart] ", 0), 0u) << err;
    EXPECT_EQ(m.cart()->type, kCartLoRom);
    EXPECT_EQ(m.cart()->rom, rom);
    EXPECT_EQ(m.cart()->sram_size, 0x2000u);
  }
  CaptureStderr();
  EXPECT_FALSE(cart_load(m.cart(), kCartLoRom, nullptr, 0x8000, 0));
  GetCapturedStderr();
  EXPECT_FALSE(cart_load(nullptr, kCartLoRom, img.data(), 0x8000, 0));
}

TEST_F(CartMap, SramOnlyCartridgeMapsNothing) {
  // No ROM pointer is needed when the ROM size is 0. The SRAM is allocated and zeroed, but this
  // type gives the guest no way to it, so the write below is dropped.
  ASSERT_TRUE(cart_load(m.cart(), kCartNone, nullptr, 0, 2048));
  Cart *c = m.cart();
  EXPECT_EQ(c->rom, nullptr);
  EXPECT_EQ(c->sram_size, 2048u);
  ASSERT_NE(c->sram, nullptr);
  for (int i = 0; i < 2048; i++) ASSERT_EQ(c->sram[i], 0);
  EXPECT_EQ(cart_getRomPtr(c, 0x00, 0x8000), nullptr);
  EXPECT_EQ(cart_read(c, 0x70, 0x0000), 0);
  cart_write(c, 0x70, 0x0000, 0x12);
  EXPECT_EQ(c->sram[0], 0);
}

TEST(CartLife, InitResetFreeAndTheGeneration) {
  Snes snes{};
  Cart *c = cart_init(&snes);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->machine, &snes);
  EXPECT_EQ(c->clock_source, &snes.master_clock);
  EXPECT_EQ(c->type, kCartNone);
  EXPECT_EQ(cart_read(c, 0x00, 0x8000), 0);
  EXPECT_EQ(cart_getRomPtr(c, 0x00, 0x8000), nullptr);

  uint64_t clock = 5;
  cart_set_master_clock_source(c, &clock);
  EXPECT_EQ(c->clock_source, &clock);
  cart_note_cpu_bus(c, 0x12, 0x3456);
  EXPECT_EQ(c->cpu_bus_address, 0x123456u);
  cart_sync_coprocessors(c, 100);

  const uint32_t gen = g_cart_map_generation;
  const std::vector<uint8_t> img(0x8000, 1);
  ASSERT_TRUE(cart_load(c, kCartLoRom, img.data(), 0x8000, 0));
  cart_reset(c);
  // One step for the load and one for the reset; freeing adds the third.
  EXPECT_EQ(g_cart_map_generation, gen + 2);
  cart_free(c);
  EXPECT_EQ(g_cart_map_generation, gen + 3);

  // Every entry point takes a missing cartridge.
  cart_free(nullptr);
  cart_reset(nullptr);
  cart_set_master_clock_source(nullptr, &clock);
  cart_note_cpu_bus(nullptr, 1, 2);
  cart_sync_coprocessors(nullptr, 1);
  cart_write(nullptr, 0x70, 0, 1);
  EXPECT_EQ(cart_read(nullptr, 0x00, 0x8000), 0);
  EXPECT_EQ(cart_getRomPtr(nullptr, 0x00, 0x8000), nullptr);
  // None of the calls on a missing cartridge may count as a map change.
  EXPECT_EQ(g_cart_map_generation, gen + 3);
}

TEST(CartLife, TypeNames) {
  // The position in this list is the numeric type, so it pins the order of the type constants.
  // Values past the last type must give a name too, not read beyond a table.
  const char *names[] = {"unknown", "lorom", "hirom", "superfx", "cx4", "dsp1", "dsp1_hirom", "sa1", "sdd1", "unknown"};
  for (uint32_t t = 0; t < 10; t++) EXPECT_STREQ(cart_type_name(t), names[t]) << t;
  EXPECT_STREQ(cart_type_name(255), "unknown");
}

TEST_F(CartMap, RuntimeViewsFollowTheCartridgeBuffers) {
  load(kCartHiRom, 0x10000, 0x2000);
  // The views follow only if they point at this cartridge's buffers beforehand, so they are set by
  // hand here.
  g_rom = m.cart()->rom;
  g_sram = m.cart()->sram;
  g_sram_size = m.cart()->sram_size;
  const uint8_t bytes[4] = {1, 2, 3, 4};
  ASSERT_TRUE(cart_replace_rom(m.cart(), bytes, 4));
  EXPECT_EQ(g_rom, m.cart()->rom);
  load(kCartLoRom, 0x8000, 0x800);
  EXPECT_EQ(g_rom, m.cart()->rom);
  EXPECT_EQ(g_sram, m.cart()->sram);
  EXPECT_EQ(g_sram_size, 0x800u);

  uint8_t other_rom[1], other_sram[1];
  g_rom = other_rom;  // views of something else are left alone
  g_sram = other_sram;
  g_sram_size = 1;
  load(kCartLoRom, 0x8000, 0x400);
  EXPECT_EQ(g_rom, other_rom);
  EXPECT_EQ(g_sram, other_sram);

  // A second cartridge is freed, so the fixture's own stays whole for its destructor.
  CartMachine gone;
  ASSERT_TRUE(cart_load(gone.cart(), kCartLoRom, image.data(), 0x8000, 0x400));
  g_rom = gone.cart()->rom;
  g_sram = gone.cart()->sram;
  g_sram_size = 0x400;
  cart_free(gone.cart());
  // The destructor of CartMachine frees snes.cart again; null makes that second call do nothing.
  gone.snes.cart = nullptr;
  EXPECT_EQ(g_rom, nullptr);
  EXPECT_EQ(g_sram, nullptr);
  EXPECT_EQ(g_sram_size, 0u);
}

// The three expected lines are the first access, the jump to $A2:9000 and the jump back. A line
// printed for a quiet access, or for bank $23, would break the sequence the pattern asks for.
TEST(CartOverlayProbeDeathTest, PrintsOnlyJumpsBetweenOverlayAccesses) {
  // A fresh process: the switch is read once, on the first overlay access.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("KESTRUNE_OVERLAY_PROBE", "1", 1);
        CartMachine m;
        std::vector<uint8_t> rom(0x10000);
        std::vector<uint8_t> window(kCartOverlaySize);
        if (!cart_load(m.cart(), kCartHiRom, rom.data(), 0x10000, 0)) std::exit(1);
        cart_set_overlay_bank(m.cart(), 2, window.data());
        snes_frame_counter = 3;
        cart_getRomPtr(m.cart(), 0x22, 0x8000);
        cart_getRomPtr(m.cart(), 0x22, 0x8001);  // the next byte: quiet
        cart_getRomPtr(m.cart(), 0x22, 0x8001);  // the same byte: quiet
        cart_getRomPtr(m.cart(), 0x23, 0x8000);  // no overlay there: not an overlay access
        cart_getRomPtr(m.cart(), 0xA2, 0x9000);
        cart_getRomPtr(m.cart(), 0x22, 0x8000);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "\\[overlay\\] f=3 \\$228000\n\\[overlay\\] f=3 \\$A29000\n\\[overlay\\] f=3 \\$228000\n");
}
