// CX4 and DSP-1 cartridges: creation at load, the S-CPU windows with their
// catch-up, reset, the state block, and a DSP-1 board without firmware.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "cart_test_images.h"
#include "runtime/bridge/bridge_bus.h"
#include "runtime/state/state_stream.h"
#include "runtime/switches/switches.h"
#include "snes/cx4/cx4.h"
#include "snes/dsp1/dsp1.h"
#include "support/test_support.h"

using carttest::CartMachine;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// The product alone repeats every 256 bytes; adding the page number makes equal offsets in
// different pages differ. Offset 0x7FEA holds 0x61 and 0xFFEA holds 0xE1, so a read from the wrong
// bank shows. The whole pattern repeats after 64 KiB.
std::vector<uint8_t> patterned(size_t size) {
  std::vector<uint8_t> img(size);
  for (size_t i = 0; i < size; i++) img[i] = uint8_t(i * 13 + (i >> 8));
  return img;
}

// Runs the cart through the stream twice: the first pass has no buffer and serves to count the
// bytes in position, the second fills a buffer of that size. The cart must not change between
// them.
std::vector<uint8_t> save(Cart *cart) {
  MemorySaveLoadStream m;
  memory_stream_open(&m, nullptr, 0, true);
  cart_saveload(cart, &m.base);
  std::vector<uint8_t> buf(m.position);
  memory_stream_open(&m, buf.data(), buf.size(), true);
  cart_saveload(cart, &m.base);
  return buf;
}

void load_state(Cart *cart, std::vector<uint8_t> &buf) {
  MemorySaveLoadStream m;
  memory_stream_open(&m, buf.data(), buf.size(), false);
  cart_saveload(cart, &m.base);
}

// A firmware image (little-endian layout) from program words.
std::string firmware(const std::string &dir, std::vector<uint32_t> words) {
  // Three bytes a word, low byte first, with zeros up to the full image size; the words must fit,
  // as nothing checks it. The unnamed ofstream closes at the end of its statement, so the file is
  // complete when the path is returned.
  std::vector<uint8_t> bytes(kDsp1FirmwareSize, 0);
  for (size_t i = 0; i < words.size(); i++)
    for (int k = 0; k < 3; k++) bytes[3 * i + size_t(k)] = uint8_t(words[i] >> (8 * k));
  const std::string path = dir + "/dsp1.rom";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

class CartChips : public testing::Test {
 protected:
  // The environment outlives the test, so the variable is removed and the switches are read again;
  // otherwise the next test would start with this firmware path.
  void TearDown() override {
    unsetenv("KESTRUNE_DSP1_ROM");
    switches_reload();
  }
  bool load(uint8_t type, uint32_t sram) {
    CaptureStderr();
    const bool ok = cart_load(m.cart(), type, rom.data(), uint32_t(rom.size()), sram);
    err = GetCapturedStderr();
    return ok;
  }
  // Must come before load(), which is where the cartridge looks for its firmware.
  void use_firmware(std::vector<uint32_t> words) {
    setenv("KESTRUNE_DSP1_ROM", firmware(dir, std::move(words)).c_str(), 1);
    switches_reload();
  }
  uint8_t rd(uint32_t a) { return cart_read(m.cart(), uint8_t(a >> 16), uint16_t(a)); }
  void wr(uint32_t a, uint8_t v) { cart_write(m.cart(), uint8_t(a >> 16), uint16_t(a), v); }

  CartMachine m;
  std::vector<uint8_t> rom = patterned(0x40000);
  std::string dir = testsupport::make_temp_dir();
  std::string err;
};

// DR = 0x55AA with RQM set, then a loop.
const std::vector<uint32_t> kHello = {3u << 22 | 0x55AAu << 6 | 6, 2u << 22 | 0x100u << 13 | 1u << 2};

}  // namespace

TEST_F(CartChips, Cx4CartridgeRunsAProgramThroughItsWindow) {
  // ldi A, 0x42; store A to general register 0; halt.
  const uint16_t prog[] = {0x6442, 0xE060, 0xFC00};
  for (int i = 0; i < 3; i++) {
    rom[2 * i] = uint8_t(prog[i]);
    rom[2 * i + 1] = uint8_t(prog[i] >> 8);
  }
  ASSERT_TRUE(load(kCartCx4, 0x2000)) << err;
  ASSERT_NE(m.cart()->cx4, nullptr);
  EXPECT_NE(err.find("[cx4] data ROM synthesized from closed forms"), std::string::npos) << err;
  m.snes.master_clock = 777777;
  // $7F49 to $7F4B take the program's base low byte first: 00 80 00 is $008000, where LoROM shows
  // rom[0]. The write to $7F4F starts the chip, so it has to come last. One write goes through
  // bank $80 to cover the mirror.
  for (auto [a, v] : {std::pair{0x007F49u, 0x00}, {0x007F4Au, 0x80}, {0x007F4Bu, 0x00}, {0x807F4Du, 0x00},
                      {0x007F4Eu, 0x00}, {0x007F4Fu, 0x00}})
    wr(a, uint8_t(v));
  EXPECT_EQ(rd(0x007F80), 0x00) << "no time has passed";
  m.snes.master_clock += 5000;
  EXPECT_EQ(rd(0x807F80), 0x42) << "the read caught the chip up first";
  EXPECT_EQ(cx4_irq_pending(m.cart()->cx4), 1);
  EXPECT_TRUE(bridge_coprocessor_irq_pending(m.cart())) << "the halt drives the S-CPU's IRQ line";
  wr(0x007F51, 0x01);
  EXPECT_EQ(cx4_irq_pending(m.cart()->cx4), 0);
  EXPECT_FALSE(bridge_coprocessor_irq_pending(m.cart()));
  // Data RAM in both system halves, not in banks $40 and up; ROM as LoROM.
  wr(0x3F6123, 0x5C);
  EXPECT_EQ(rd(0x806123), 0x5C);
  EXPECT_EQ(rd(0x008001), rom[1]);
  // Bank $41 is 32 KiB bank 65 of a ROM that has 8, and 65 mod 8 = 1, hence offset 0x8000.
  EXPECT_EQ(rd(0x418000), rom[0x8000]);
  // While a cache load holds the bus, the vectors come from $7F60-$7F7F.
  wr(0x007F6A, 0xE7);
  EXPECT_EQ(rd(0x00FFEA), rom[0x7FEA]);
  wr(0x007F48, 0);
  // The clock has not moved since the write to $7F48, so the cache load is still under way for
  // these reads. $FFEA lies 0x0A past $FFE0 and is answered from $7F60 + 0x0A, in banks $00 and
  // $80 but not in $01.
  EXPECT_EQ(rd(0x00FFEA), 0xE7);
  EXPECT_EQ(rd(0x80FFEA), 0xE7);
  EXPECT_EQ(rd(0x01FFEA), rom[0xFFEA]);

  // The state block round-trips byte for byte through a second cartridge.
  std::vector<uint8_t> a = save(m.cart());
  // The block is taken in the middle of that cache load, so the round trip covers a busy chip as
  // well.
  EXPECT_EQ(a.size(), 0x2000u + 1024 + 3072 + 112 + 84 + 32 + 1 + 8 + 4);
  CartMachine other;
  ASSERT_TRUE(cart_load(other.cart(), kCartCx4, rom.data(), uint32_t(rom.size()), 0x2000));
  load_state(other.cart(), a);
  EXPECT_EQ(save(other.cart()), a);

  cart_reset(m.cart());
  EXPECT_EQ(rd(0x007F80), 0x00);
  EXPECT_EQ(rd(0x007F5E) & 0x40, 0) << "halted after reset";
  ASSERT_TRUE(load(kCartLoRom, 0));
  EXPECT_EQ(m.cart()->cx4, nullptr);
}

TEST_F(CartChips, Dsp1BoardsRouteDataStatusAndSaveRam) {
  use_firmware(kHello);
  struct Row {
    uint8_t type;
    uint32_t rom_address;
    uint32_t rom_offset;
  } rows[] = {{kCartDsp1, 0x018000, 0x8000}, {kCartDsp1HiRom, 0xC12345, 0x12345}};
  for (const Row &r : rows) {
    SCOPED_TRACE(int(r.type));
    ASSERT_TRUE(load(r.type, 0x800)) << err;
    ASSERT_NE(m.cart()->dsp1, nullptr);
    EXPECT_NE(err.find("(ares firmware byte order)"), std::string::npos) << err;
    m.snes.master_clock += 1000;
    EXPECT_EQ(rd(0x007000) & 0x80, 0) << "the first catch-up only starts the chip's clock";
    m.snes.master_clock += 1000;
    EXPECT_EQ(rd(0x9F7FFF) & 0x80, 0x80);
    // The data register gives 0x55AA in two reads, low byte first, the second through a mirror.
    // That completes the word and drops RQM, which stays clear because the program loops without
    // loading DR again.
    EXPECT_EQ(rd(0x006000), 0xAA);
    EXPECT_EQ(rd(0x806FFF), 0x55);
    EXPECT_EQ(rd(0x007000) & 0x80, 0);
    wr(0x206000, 0x3C);
    // The masking works out to $A06000, the upper-half mirror of the byte just written at $206000.
    EXPECT_EQ(rd((0xA07FFF & 0xFFE000) | 0x6000), 0x3C);
    EXPECT_EQ(m.cart()->sram[0], 0x3C);
    EXPECT_EQ(rd(r.rom_address), rom[r.rom_offset]);

    std::vector<uint8_t> a = save(m.cart());
    EXPECT_EQ(a.size(), 0x800u + 512 + 88 + 8 + 4 + 104);
    CartMachine other;
    CaptureStderr();
    ASSERT_TRUE(cart_load(other.cart(), r.type, rom.data(), uint32_t(rom.size()), 0x800));
    GetCapturedStderr();
    load_state(other.cart(), a);
    EXPECT_EQ(save(other.cart()), a);
    cart_reset(m.cart());
    EXPECT_NE(save(m.cart()), a) << "reset clears the registers";
  }
}

TEST_F(CartChips, Dsp1BoardWithoutFirmwareIsRefused) {
  // A working cartridge goes in first, so that the refused load has something to spoil: its type
  // and save RAM size must still be there afterwards.
  ASSERT_TRUE(load(kCartLoRom, 0x2000));
  setenv("KESTRUNE_DSP1_ROM", (dir + "/missing.rom").c_str(), 1);
  switches_reload();
  EXPECT_FALSE(load(kCartDsp1, 0x800));
  for (const char *says : {"LLE build requires an 8192-byte DSP-1 firmware image", "missing.rom", "dsp1b.rom",
                           "firmware/dsp1.bin", "the DSP-1 coprocessor could not be set up"})
    EXPECT_NE(err.find(says), std::string::npos) << says << " in " << err;
  EXPECT_EQ(m.cart()->type, kCartLoRom);
  EXPECT_EQ(m.cart()->sram_size, 0x2000u);
  EXPECT_EQ(m.cart()->dsp1, nullptr);
}
