// Bounded random dumps through the loader: odd and edge sizes, random and
// plausible headers at the candidate positions. Every load must either
// refuse cleanly or give a consistent cartridge.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "cart_test_images.h"
#include "modruntime/mod_plugins_c.h"
#include "snes/cart/cart_load_detail.h"

using carttest::CartMachine;

namespace {

// Where byte `o` of the mirrored image comes from, stated recursively: the
// largest power-of-two block stays, the rest is mirrored up to that block's
// size, and the whole repeats.
size_t mirror_source(size_t len, size_t o) {
  // For a length of $18000 the block is $10000 and the period $20000. Offset $19000 lies past the
  // block, so the remaining $8000 bytes are asked for offset $9000, which wraps to $1000; the
  // source is $11000. The remainder is smaller than the block, so the recursion ends.
  size_t block = 1;
  while (block * 2 <= len) block *= 2;
  const size_t period = len > block ? 2 * block : block;
  o %= period;
  if (o < block) return o;
  return block + mirror_source(len - block, o - block);
}

// Many entries sit one byte either side of a round size, or of that size plus the 512 bytes of a
// copier header.
constexpr size_t kEdgeSizes[] = {0,        1,        0x7FFF,   0x8000,   0x8001,   0x81FF,   0x8200,   0x8201,
                                 0xFFFF,   0x10000,  0x10001,  0x101FF,  0x10200,  0x10201,  0x18000,  0x100200,
                                 0x300000, 0x400000, 0x4FFFFF, 0x500000, 0x500200, 0x7FFFFF, 0x800000, 0x800001,
                                 0x800200, 0x800201};
// The plain LoROM and HiROM positions, each followed by the same one shifted by 512 bytes.
constexpr uint32_t kPositions[] = {0x7FC0, 0x81C0, 0xFFC0, 0x101C0};
constexpr uint8_t kMapBytes[] = {0x20, 0x21, 0x30, 0x31, 0x23, 0x25, 0x35, 0x3A, 0x22, 0x32};
constexpr uint8_t kCartBytes[] = {0x00, 0x01, 0x02, 0x03, 0x05, 0x13, 0x15, 0x1A, 0x34, 0x35, 0x43, 0x45, 0xF3, 0xF5};
const char *const kNames[] = {"STAR OCEAN", "SUPER MARIO KART", "STREET FIGHTER ZERO2", "RANDOM GAME"};

// The fixed seed makes each run repeat the same dumps. An extra draw anywhere shifts all values
// after it, and with them the counts at the end of the test.
struct Rng {
  std::mt19937_64 g{0x5EEDCA27u};
  uint64_t next() { return g(); }
  // An empty range gives 0 instead of dividing by zero.
  size_t below(size_t n) { return n ? size_t(next() % n) : 0; }
  bool chance(int percent) { return below(100) < size_t(percent); }
};

// Writes into the shared buffer, so planted headers stay there for later rounds, which may find
// them at other dump sizes.
void plant_header(std::vector<uint8_t> &buf, size_t size, Rng &rng) {
  const uint32_t p = kPositions[rng.below(4)];
  // A dump too short for the whole block keeps whatever bytes it has.
  if (size < p + 0x40) return;
  carttest::HeaderSpec s;
  s.name = kNames[rng.below(4)];
  s.map_byte = rng.chance(80) ? kMapBytes[rng.below(sizeof kMapBytes)] : uint8_t(rng.next());
  s.cart_byte = rng.chance(80) ? kCartBytes[rng.below(sizeof kCartBytes)] : uint8_t(rng.next());
  s.rom_code = uint8_t(rng.next());
  // Codes 0 to 13 ask for 1 KiB up to 8 MiB, on both sides of the 512 KiB that cart_load accepts.
  s.ram_code = rng.chance(70) ? uint8_t(rng.below(14)) : uint8_t(rng.next());
  s.region = uint8_t(rng.below(0x20));
  // $33 makes the header version 3.
  s.maker = rng.chance(30) ? 0x33 : uint8_t(rng.next());
  s.good_checksum = rng.chance(70);
  s.reset = rng.chance(70) ? uint16_t(0x8000 | rng.next()) : uint16_t(rng.next());
  s.first_opcode = rng.chance(50) ? 0x78 : uint8_t(rng.next());
  s.extra_coprocessor = rng.chance(50) ? 0x10 : uint8_t(rng.next());
  // Everything the header writes lies below size (the opcode position is at
  // most p + $3F), so the dump keeps its random bytes elsewhere.
  std::vector<uint8_t> tmp(buf.begin(), buf.begin() + size);
  carttest::put_header(tmp, p, s);
  // Starts one byte early because put_header also writes the coprocessor byte before the block.
  std::copy(tmp.begin() + (p - 1), tmp.begin() + (p + 0x40), buf.begin() + (p - 1));
  const size_t op = size_t(p) - 0x7FC0 + (s.reset & 0x7FFF);
  // The opcode can lie far before the block, so it is copied on its own.
  buf[op] = tmp[op];
}

}  // namespace

TEST(RomLoadRandom, ThousandsOfDumpsLoadConsistentlyOrNotAtAll) {
  Rng rng;
  std::vector<uint8_t> buf(0x800400);
  for (size_t i = 0; i < buf.size(); i += 8) {
    const uint64_t v = rng.next();
    std::memcpy(&buf[i], &v, 8);
  }
  // One machine serves all rounds, so each load has to replace, or on refusal keep, what an
  // earlier round left behind.
  CartMachine m;
  int loaded = 0, refused = 0;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  for (int iter = 0; iter < 3000; iter++) {
    size_t size;
    const size_t pick = rng.below(100);
    // About 15 in 100 dumps take an edge size, 70 stay below $48000 to keep the run short, and the
    // rest go up to 5 MiB.
    if (pick < 15)
      size = kEdgeSizes[rng.below(sizeof kEdgeSizes / sizeof kEdgeSizes[0])];
    else if (pick < 85)
      size = rng.below(0x48000);
    else
      size = rng.below(0x500000);
    if (rng.chance(60)) plant_header(buf, size, rng);
    // Cleared first so that an SRAM request from an earlier round cannot leak into this one.
    snes_mod_hooks_clear_for_tests();
    if (rng.chance(20)) snes_mod_request_synthetic_sram_c(1024u << rng.below(8));

    // A shallow copy that owns nothing. After a successful load its pointers may be stale, so they
    // are compared only on refusal and never followed.
    const Cart before = *m.cart();
    const bool ok = snes_loadRom(&m.snes, buf.data(), size);
    const Cart *c = m.cart();
    if (!ok) {
      refused++;
      ASSERT_EQ(c->type, before.type) << iter;
      ASSERT_EQ(c->rom, before.rom) << iter;
      ASSERT_EQ(c->sram, before.sram) << iter;
      continue;
    }
    loaded++;
    SCOPED_TRACE(testing::Message() << "iteration " << iter << " size " << size);
    ASSERT_TRUE(c->type == kCartLoRom || c->type == kCartHiRom || c->type == kCartSuperFx || c->type == kCartCx4 ||
                c->type == kCartSa1 || c->type == kCartSdd1);
    ASSERT_EQ(c->sa1 != nullptr, c->type == kCartSa1);
    ASSERT_EQ(c->sdd1 != nullptr, c->type == kCartSdd1);
    ASSERT_EQ(c->superfx != nullptr, c->type == kCartSuperFx);
    ASSERT_TRUE(c->rom_length == size || c->rom_length + 512 == size);
    ASSERT_LE(c->rom_length, kCartMaxRomSize);
    ASSERT_EQ(c->rom_size, cart_mirrored_size(c->rom_length));
    ASSERT_EQ(c->rom_size & (c->rom_size - 1), 0u);
    // Skips the copier header if the loader removed one: the difference is either 0 or 512.
    const uint8_t *dump = buf.data() + (size - c->rom_length);
    ASSERT_EQ(0, std::memcmp(c->rom, dump, c->rom_length));
    // Samples the mirrored part beyond the dump; the condition skips dumps that needed no
    // mirroring.
    for (int k = 0; k < 16 && c->rom_size > c->rom_length; k++) {
      const size_t o = c->rom_length + rng.below(c->rom_size - c->rom_length);
      ASSERT_EQ(c->rom[o], dump[mirror_source(c->rom_length, o)]) << o;
    }
    ASSERT_LE(c->sram_size, kCartMaxSramSize);
    ASSERT_EQ(c->sram_size & (c->sram_size - 1), 0u);
    ASSERT_EQ(c->sram != nullptr, c->sram_size != 0);
    if (c->sram_size) {
      // Has to come before the random writes below, which may reach SRAM.
      ASSERT_EQ(c->sram[0] | c->sram[c->sram_size - 1], 0);
    }
    // No value is checked here: any address must simply be survivable, whatever the map type and
    // chip.
    for (int k = 0; k < 64; k++) {
      const uint8_t bank = uint8_t(rng.next());
      const uint16_t addr = uint16_t(rng.next());
      cart_write(m.cart(), bank, addr, uint8_t(k));
      (void)cart_read(m.cart(), bank, addr);
    }
  }
  // Ends the capture before the final checks, so that their messages are visible.
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  snes_mod_hooks_clear_for_tests();
  // The mix must reach both outcomes in quantity, or the test proves little.
  EXPECT_GT(loaded, 500);
  EXPECT_GT(refused, 300);
}
