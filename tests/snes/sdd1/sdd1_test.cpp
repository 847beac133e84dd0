// The S-DD1: its run-count table, decompression vectors traced by hand,
// round trips through a test encoder for every header, the registers and
// bank mapping, and the saved state of a channel caught in mid-block.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "snes/sdd1/sdd1.h"
#include "snes/sdd1/sdd1_test_encoder.h"
#include "support/state_bytes.h"

namespace {

// Runs the decompressor over a plain vector, with position 0 as the start of the block. The lambda
// captures nothing, so the input reaches it through the context pointer. Positions past the end
// read as 0, so a decoder that looks ahead of a short input gets zeros instead of running off the
// vector. When end is given, it receives the position the decompressor returns.
std::vector<uint8_t> decode(const std::vector<uint8_t> &input, uint32_t length, uint32_t *end = nullptr) {
  std::vector<uint8_t> out(length);
  struct Source {
    const std::vector<uint8_t> *bytes;
  } src{&input};
  const uint32_t stop = sdd1_decompress_from(
      [](const void *c, uint32_t p) -> uint8_t {
        const auto *v = static_cast<const Source *>(c)->bytes;
        return p < v->size() ? (*v)[p] : 0;
      },
      &src, 0, out.data(), length);
  if (end) *end = stop;
  return out;
}

TEST(Sdd1Decoder, RunCountTable) {
  const uint8_t first16[16] = {0, 0, 1, 0, 3, 1, 2, 0, 7, 3, 5, 1, 6, 2, 4, 0};
  // For an index from 2 up, the highest set bit gives k and the k bits below it are complemented
  // and reversed. Index 9 is 1001: k = 3, the low bits 001 become 110, reversed 011, so the entry
  // is 3.
  for (int i = 0; i < 16; i++) EXPECT_EQ(kSdd1RunCountTable[i], first16[i]) << i;
  EXPECT_EQ(kSdd1RunCountTable[128], 127);
  EXPECT_EQ(kSdd1RunCountTable[255], 0);
  EXPECT_EQ(kSdd1RunCountTable[0xA0], 0x7D) << "k = 7: the low bits of NOT 0xA0 are 1011111, reversed 1111101";
}

// Traced bit by bit: a header nibble, then Golomb codewords. In the first
// two the first codeword is an escape that ends at once in an LPS, which
// flips the most probable symbol of context 0 for the rest of the block.
TEST(Sdd1Decoder, HandTracedVectors) {
  struct Row {
    const char *what;
    std::vector<uint8_t> input;
    std::vector<uint8_t> output;
    uint32_t end;
  } rows[] = {
      {"linear, all runs of MPS", {0xC0, 0x00, 0x00}, {0x00}, 1},
      {"linear: an LPS first, first decoded bit in bit 0", {0xC8, 0x00, 0x00}, {0x55}, 1},
      {"planar pair: bits 7..0 alternate between the two bytes", {0x08, 0x00, 0x00}, {0xAA, 0x00}, 1},
      {"a pair cut short keeps its first byte", {0x08, 0x00, 0x00}, {0xAA}, 1},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    uint32_t end = 0;
    EXPECT_EQ(decode(r.input, uint32_t(r.output.size()), &end), r.output);
    EXPECT_EQ(end, r.end);
  }
}

// Builds repeatable test data: the generator starts from a fixed seed and wraps modulo 2^32, so a
// failing block is the same on every run. Kind 2 gives odd and even bytes separate patterns, as
// the two bytes of a planar pair; byte 32, for example, is 2 * 0x11 = 0x22. The default kind
// replaces roughly one byte in seven with noise.
std::vector<uint8_t> sample(int kind, size_t n) {
  std::vector<uint8_t> v(n);
  uint32_t x = 12345;
  for (size_t i = 0; i < n; i++) {
    x = x * 1103515245u + 12345u;
    switch (kind) {
      case 0: v[i] = 0; break;
      case 1: v[i] = uint8_t(x >> 16); break;                                   // noise
      case 2: v[i] = uint8_t((i & 1) ? (i >> 3) : ((i >> 4) * 0x11)); break;    // tile-like planes
      default: v[i] = (x >> 20) % 7 == 0 ? uint8_t(x >> 8) : uint8_t(i >> 5); break;  // mostly smooth
    }
  }
  return v;
}

TEST(Sdd1Decoder, EncodedBlocksDecodeForEveryHeader) {
  for (int type = 0; type < 4; type++) {
    for (int ctx = 0; ctx < 4; ctx++) {
      const uint8_t header = uint8_t(type << 6 | ctx << 4);
      for (int kind = 0; kind < 4; kind++) {
        // Lengths 1 and 33 end on half a pair, which the encoder completes with a zero byte that
        // is never asked for. From 33 bytes on, a block also crosses the 128-bit boundaries, 16
        // bytes apart, where types 1 and 2 change planes.
        for (size_t n : {size_t(1), size_t(33), size_t(512), size_t(3000)}) {
          const std::vector<uint8_t> data = sample(kind, n);
          const std::vector<uint8_t> packed = sdd1test::Encoder::encode(data, header);
          ASSERT_EQ(decode(packed, uint32_t(n)), data)
              << "header " << int(header) << " kind " << kind << " length " << n;
          // At k = 7 a single 0 bit stands for 128 predicted bits, so 24,000 zero bits take about
          // 24 bytes once the states have climbed there. The rest of the limit covers that climb,
          // the header and the two padding bytes.
          if (kind == 0 && n == 3000) {
            EXPECT_LT(packed.size(), 40u) << "zeros compress";
          }
        }
      }
    }
  }
}

// Holds a 4 MiB ROM with a compressed block that the tests reach at $C1:0000. That address leads
// to the block only while $4804 holds 2, so a test that changes or resets the register loses it.
struct Sdd1Chip : ::testing::Test {
  std::vector<uint8_t> rom = std::vector<uint8_t>(0x400000, 0);
  Sdd1 *chip = nullptr;
  std::vector<uint8_t> data;

  void SetUp() override {
    for (size_t i = 0; i < rom.size(); i++) rom[i] = uint8_t(i * 7 + (i >> 12));
    data = sample(3, 4096);
    const std::vector<uint8_t> packed = sdd1test::Encoder::encode(data, 0x10);
    std::memcpy(&rom[0x210000], packed.data(), packed.size());  // $C1:0000 with bank register 2
    chip = sdd1_create(rom.data(), uint32_t(rom.size()), nullptr, 0);
    ASSERT_NE(chip, nullptr);
    sdd1_write(chip, 0x4804, 0x02);
  }
  void TearDown() override { sdd1_destroy(chip); }
};

TEST_F(Sdd1Chip, RegistersAndBankMapping) {
  sdd1_write(chip, 0x4804, 0xFF);
  // Only bit 7 and bits 0-3 are kept; bits 4-6 read back as 0.
  EXPECT_EQ(sdd1_read(chip, 0x4804), 0x8F);
  sdd1_write(chip, 0x4800, 0x05);
  sdd1_write(chip, 0x4801, 0x04);
  EXPECT_EQ(sdd1_read(chip, 0x4800), 0x05);
  EXPECT_EQ(sdd1_read(chip, 0x4801), 0x04);
  EXPECT_EQ(sdd1_read(chip, 0x4802), 0);
  sdd1_reset(chip);
  for (int i = 0; i < 4; i++) EXPECT_EQ(sdd1_read(chip, uint16_t(0x4804 + i)), i);
  struct Row {
    uint16_t reg;
    uint8_t value;
    uint32_t a24;
    int64_t offset;
  } rows[] = {
      {0x4804, 0x03, 0xC01234, 0x301234}, {0x4805, 0x01, 0xD0ABCD, 0x10ABCD},
      {0x4807, 0x02, 0xFFFFFF, 0x2FFFFF}, {0x4806, 0x0F, 0xE00000, -1},  // past the 4 MiB ROM
  };
  // Each register supplies the megabyte for 16 banks, and the low 20 address bits are the offset
  // within it: 3 in $4804 turns $C0:1234 into 0x301234. A megabyte beyond the ROM does not wrap;
  // it gives -1 and reads as 0.
  for (const Row &r : rows) {
    sdd1_write(chip, r.reg, r.value);
    EXPECT_EQ(sdd1_mmc_offset(chip, r.a24), r.offset) << std::hex << r.a24;
    EXPECT_EQ(sdd1_mmc_read(chip, r.a24), r.offset >= 0 ? rom[r.offset] : 0);
  }
  // The LoROM window: banks $20-$3F fold onto the first megabyte with bit 7
  // of $4805, $A0-$BF with bit 7 of $4807.
  EXPECT_EQ(sdd1_lorom_window_offset(chip, 0x21, 0x8000), 0x108000);
  sdd1_write(chip, 0x4805, 0x80);
  EXPECT_EQ(sdd1_lorom_window_offset(chip, 0x21, 0x8000), 0x008000);
  // $4807 still holds 2 from the rows above, so bank $A1 stays unfolded even though $4805 has its
  // bit 7 set.
  EXPECT_EQ(sdd1_lorom_window_offset(chip, 0xA1, 0x8000), 0x108000);
  EXPECT_EQ(sdd1_lorom_window_offset(chip, 0x00, 0x7FFF), -1);
  EXPECT_EQ(sdd1_lorom_window_offset(chip, 0x40, 0x8000), -1);
}

TEST_F(Sdd1Chip, DmaChannelDeliversTheBlockOnlyWhenEnabledAndArmed) {
  // Enabled but not armed: no decompression.
  sdd1_write(chip, 0x4800, 0x01);
  sdd1_dma_init(chip, 0, 0xC10000, 16);
  EXPECT_FALSE(sdd1_dma_active(chip, 0));
  sdd1_write(chip, 0x4801, 0x01);
  // The channel has to be set up again after arming. The length given here, not the 4096 bytes
  // that were packed, decides when the block ends.
  sdd1_dma_init(chip, 0, 0xC10000, 100);
  ASSERT_TRUE(sdd1_dma_active(chip, 0));
  EXPECT_EQ(sdd1_dma_src_addr(chip, 0), 0xC10000u);
  for (int i = 0; i < 100; i++) ASSERT_EQ(sdd1_dma_get_byte(chip, 0), data[i]) << i;
  EXPECT_FALSE(sdd1_dma_active(chip, 0));
  EXPECT_EQ(sdd1_read(chip, 0x4801), 0) << "the channel's bit clears after its last byte";
}

std::vector<uint8_t> save(Sdd1 *c) { return testsupport::save_state(c, sdd1_saveload); }

// The assertion needs a function returning void, hence the separate helper; a failure leaves only
// this helper, not the calling test.
void load(Sdd1 *c, const std::vector<uint8_t> &image) { ASSERT_TRUE(testsupport::load_state(c, sdd1_saveload, image)); }

TEST_F(Sdd1Chip, StateSavedMidBlockResumesWhereItStood) {
  sdd1_write(chip, 0x4800, 0x0C);
  sdd1_write(chip, 0x4801, 0x0C);
  sdd1_dma_init(chip, 2, 0xC10000, 4096);
  // Both channels point at the same block but keep their own position and length, so reading 1000
  // bytes through channel 2 must leave channel 3 at its first byte.
  sdd1_dma_init(chip, 3, 0xC10000, 300);  // not started yet
  for (int i = 0; i < 1000; i++) ASSERT_EQ(sdd1_dma_get_byte(chip, 2), data[i]);
  const std::vector<uint8_t> image = save(chip);
  EXPECT_EQ(image.size(), 6u + 8 * 14) << "the stored layout: registers, then 14 bytes a channel";

  // The new chip has not had $4804 set to 2, so the bank mapping must come from the image for
  // $C1:0000 to lead to the block again.
  Sdd1 *other = sdd1_create(rom.data(), uint32_t(rom.size()), nullptr, 0);
  ASSERT_NE(other, nullptr);
  load(other, image);
  EXPECT_EQ(save(other), image) << "byte for byte";
  for (int i = 1000; i < 4096; i++) ASSERT_EQ(sdd1_dma_get_byte(other, 2), data[i]) << i;
  EXPECT_FALSE(sdd1_dma_active(other, 2));
  for (int i = 0; i < 300; i++) ASSERT_EQ(sdd1_dma_get_byte(other, 3), data[i]) << i;
  // Channel 2's bit clears after its last byte and channel 3's after its own, so the register is 0
  // only once both are done.
  EXPECT_EQ(sdd1_read(other, 0x4801), 0);

  // Loading over a chip that is elsewhere in the same block.
  for (int i = 0; i < 10; i++) sdd1_dma_get_byte(chip, 2);
  load(chip, image);
  EXPECT_EQ(sdd1_dma_get_byte(chip, 2), data[1000]);
  sdd1_destroy(other);
}

}  // namespace
