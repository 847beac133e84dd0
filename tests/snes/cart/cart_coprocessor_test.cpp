// The cartridge's side of its coprocessors: the chip of the map type is
// created with the cartridge and replaced with it, reset, caught up with
// the noted S-CPU bus address, reached through the map and saved after the
// battery RAM.
#include <gtest/gtest.h>

#include <vector>

#include "snes/cart/cart.h"
#include "snes/machine/snes.h"
#include "snes/sa1/sa1.h"
#include "snes/sdd1/sdd1.h"
#include "support/state_bytes.h"

namespace {

struct CartCoprocessors : ::testing::Test {
  Snes snes{};
  Cart *cart = nullptr;
  std::vector<uint8_t> image = std::vector<uint8_t>(0x200000);

  void SetUp() override {
    for (size_t i = 0; i < image.size(); i++) image[i] = uint8_t(i * 5 + (i >> 10));
    cart = cart_init(&snes);
    ASSERT_NE(cart, nullptr);
  }
  void TearDown() override { cart_free(cart); }
};

TEST_F(CartCoprocessors, EachMapTypeGetsItsChipAndOnlyIt) {
  struct Row {
    uint8_t type;
    bool sa1, sdd1;
  } rows[] = {{kCartSa1, true, false}, {kCartSdd1, false, true}, {kCartLoRom, false, false}, {kCartSa1, true, false}};
  for (const Row &r : rows) {
    ASSERT_TRUE(cart_load(cart, r.type, image.data(), uint32_t(image.size()), 0x2000)) << int(r.type);
    EXPECT_EQ(cart->sa1 != nullptr, r.sa1) << int(r.type);
    EXPECT_EQ(cart->sdd1 != nullptr, r.sdd1) << int(r.type);
  }
  // The SA-1 sees the cartridge's own copies of the image and battery RAM.
  EXPECT_EQ(cart->sa1->rom, cart->rom);
  EXPECT_EQ(cart->sa1->bwram, cart->sram);
}

// The run core asks once per run whether the cartridge has a chip to catch
// up: every kind of chip must count, and nothing else.
TEST_F(CartCoprocessors, AnyOneChipMakesTheCartridgeOneToCatchUp) {
  EXPECT_FALSE(cart_has_coprocessors(nullptr));
  EXPECT_FALSE(cart_has_coprocessors(cart));
  int dummy = 0;
  struct Row {
    const char *chip;
    void **slot;
  } rows[] = {{"superfx", reinterpret_cast<void **>(&cart->superfx)},
              {"cx4", reinterpret_cast<void **>(&cart->cx4)},
              {"dsp1", reinterpret_cast<void **>(&cart->dsp1)},
              {"sa1", reinterpret_cast<void **>(&cart->sa1)},
              {"sdd1", reinterpret_cast<void **>(&cart->sdd1)}};
  for (const Row &r : rows) {
    *r.slot = &dummy;
    EXPECT_TRUE(cart_has_coprocessors(cart)) << r.chip;
    *r.slot = nullptr;
    EXPECT_FALSE(cart_has_coprocessors(cart)) << r.chip;
  }
  ASSERT_TRUE(cart_load(cart, kCartSa1, image.data(), uint32_t(image.size()), 0x2000));
  EXPECT_TRUE(cart_has_coprocessors(cart));
  ASSERT_TRUE(cart_load(cart, kCartLoRom, image.data(), uint32_t(image.size()), 0x2000));
  EXPECT_FALSE(cart_has_coprocessors(cart));
}

TEST_F(CartCoprocessors, SaOneCartridgeRoutesThroughTheChip) {
  ASSERT_TRUE(cart_load(cart, kCartSa1, image.data(), uint32_t(image.size()), 0x2000));
  cart_write(cart, 0x00, 0x2229, 0xFF);
  cart_write(cart, 0x00, 0x3005, 0x42);
  EXPECT_EQ(cart_read(cart, 0x00, 0x3005), 0x42);
  EXPECT_EQ(cart_getRomPtr(cart, 0x00, 0x3005), cart->sa1->iram + 5);
  EXPECT_EQ(cart_getRomPtr(cart, 0x80, 0x8000), cart->rom);
  EXPECT_EQ(cart_getRomPtr(cart, 0x00, 0x2300), nullptr);
  EXPECT_EQ(cart_read(cart, 0x01, 0x8000), image[0x8000]);
  // Bank registers move the map: the generation follows.
  const uint32_t gen = g_cart_map_generation;
  cart_write(cart, 0x00, 0x2220, 0x81);
  EXPECT_NE(g_cart_map_generation, gen);
  EXPECT_EQ(cart_getRomPtr(cart, 0x00, 0x8000), cart->rom + 0x100000) << "area 0 on the second megabyte";
}

TEST_F(CartCoprocessors, CatchUpHandsTheBusAddressAndStartsAtTheMachineClock) {
  ASSERT_TRUE(cart_load(cart, kCartSa1, image.data(), uint32_t(image.size()), 0x2000));
  cart_note_cpu_bus(cart, 0xC0, 0x1234);
  cart_sync_coprocessors(cart, 123456);
  EXPECT_EQ(cart->sa1->cpu_bus_address, 0xC01234u);
  EXPECT_EQ(sa1_master_clock(cart->sa1), 123456u);
  // Every access catches up to the clock source first.
  snes.master_clock = 200000;
  (void)cart_read(cart, 0x00, 0x8000);
  EXPECT_EQ(sa1_master_clock(cart->sa1), 200000u);
  // A reset holds the SA-1 again; its next catch-up adopts the clock anew.
  cart_write(cart, 0x00, 0x2200, 0x00);
  EXPECT_EQ(cart->sa1->r.sa1_held, 0);
  cart_reset(cart);
  EXPECT_EQ(cart->sa1->r.sa1_held, 1);
  cart_sync_coprocessors(cart, 900000);
  EXPECT_EQ(sa1_master_clock(cart->sa1), 900000u);
}

TEST_F(CartCoprocessors, SdDoOneCartridgeRegistersRomAndBatteryRam) {
  ASSERT_TRUE(cart_load(cart, kCartSdd1, image.data(), uint32_t(image.size()), 0x2000));
  cart_write(cart, 0x00, 0x4806, 0xFF);
  EXPECT_EQ(cart_read(cart, 0x80, 0x4806), 0x8F);
  cart_write(cart, 0x00, 0x4804, 0x00);
  EXPECT_EQ(cart_read(cart, 0xC0, 0x1234), image[0x1234]);
  EXPECT_EQ(cart_getRomPtr(cart, 0xC0, 0x1234), cart->rom + 0x1234);
  EXPECT_EQ(cart_getRomPtr(cart, 0x01, 0x8000), cart->rom + 0x8000) << "LoROM below $C0";
  EXPECT_EQ(cart_getRomPtr(cart, 0x00, 0x4804), nullptr);
  cart_write(cart, 0x70, 0x0010, 0x77);
  EXPECT_EQ(cart->sram[0x10], 0x77);
  EXPECT_EQ(cart_read(cart, 0x70, 0x0010), 0x77);
  cart_write(cart, 0xF0, 0x0011, 0x66);
  EXPECT_EQ(cart->sram[0x11], 0) << "banks $C0 and up belong to the bank registers";
  cart_reset(cart);
  EXPECT_EQ(cart_read(cart, 0x00, 0x4806), 0x02);
}

TEST_F(CartCoprocessors, SavedStateFollowsTheBatteryRam) {
  for (uint8_t type : {kCartSa1, kCartSdd1}) {
    SCOPED_TRACE(int(type));
    ASSERT_TRUE(cart_load(cart, type, image.data(), uint32_t(image.size()), 0x2000));
    cart->sram[5] = 0x55;
    cart_note_cpu_bus(cart, 0x7E, 0x0100);
    const std::vector<uint8_t> a = testsupport::save_state(cart, cart_saveload);
    const size_t chip = type == kCartSa1 ? 4 + 28 + 128 + 2048 + 8 + 8 + 4 + 2 + 4 + 4 + 4 : 6 + 8 * 14;
    EXPECT_EQ(a.size(), 0x2000 + chip);
    EXPECT_EQ(a[5], 0x55);
    cart->sram[5] = 0;
    cart->cpu_bus_address = 0;
    ASSERT_TRUE(testsupport::load_state(cart, cart_saveload, a));
    EXPECT_EQ(cart->sram[5], 0x55);
    if (type == kCartSa1) EXPECT_EQ(cart->cpu_bus_address, 0x7E0100u);
    EXPECT_EQ(testsupport::save_state(cart, cart_saveload), a);
  }
}

}  // namespace
