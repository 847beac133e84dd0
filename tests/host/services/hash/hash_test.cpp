#include "host/services/hash/hash.h"
#include "host/services/hash/sha_x86.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifdef KESTRUNE_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

std::string hex(const uint8_t *p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

std::string sha256_hex(const void *data, size_t n) {
  uint8_t out[32];
  sha256_compute(data, n, out);
  return hex(out, 32);
}

std::string sha1_hex(const void *data, size_t n) {
  uint8_t out[20];
  snes_sha1_compute(data, n, out);
  return hex(out, 20);
}

// Bytes (i * 31 + 7) mod 256: a pattern that is not periodic within a block.
std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 31 + 7);
  return v;
}

struct Vector {
  std::string message;
  const char *sha256;
  const char *sha1;
};

// FIPS 180 examples (confirmed with coreutils sha256sum/sha1sum).
const Vector kFipsVectors[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
     "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
     "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
     "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
     "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
};

TEST(Hash, FipsKnownAnswers) {
  for (const Vector &v : kFipsVectors) {
    SCOPED_TRACE(v.message.size());
    EXPECT_EQ(sha256_hex(v.message.data(), v.message.size()), v.sha256);
    EXPECT_EQ(sha1_hex(v.message.data(), v.message.size()), v.sha1);
  }
}

TEST(Hash, EmptyMessageWithNullPointer) {
  EXPECT_EQ(sha256_hex(nullptr, 0), kFipsVectors[0].sha256);
  EXPECT_EQ(sha1_hex(nullptr, 0), kFipsVectors[0].sha1);
  EXPECT_EQ(crc32_compute(nullptr, 0), 0u);
  EXPECT_EQ(crc32(nullptr, 0), 0u);
}

// Lengths around the one/two final-compression split, digests taken with
// coreutils sha256sum and sha1sum over pattern(n).
struct LengthVector {
  size_t n;
  const char *sha256;
  const char *sha1;
};

const LengthVector kLengthVectors[] = {
    {55, "8aa994584139d128848eeebc4e815639ba5ab6e6e39574195a63ac4f14f7c43b",
     "749bbefb28edc4638b28b2b9a9e03ab9a4032b90"},
    {56, "ad574708f75c044c9b85de64cb568ee7711ff4f36448c6242f053ba8f6cc2b63",
     "a5b6e9c29d201c774753ff8e7fb64931656f5e63"},
    {63, "280ed3e8ff1df845b2e7dfe6ac6cee817bef20e783cc65abc41b818b4d2fe076",
     "d1a454409359fc372b4d22b3cea6488d6ba1be00"},
    {64, "c6ab9724ade5b6a7a1edfffb12f3aa9181351355af8fd08c919952ad211339dd",
     "39a0d8b645ad85f1f976731ed112ac9455e28b78"},
    {65, "788367c73c7ddf4c53f65e68cc0d943e6227ab55b0e78ba63ace822b1c6301c0",
     "d0c96e18890114a14716e9686528d2e3fdba8d9e"},
    {119, "3d610547d68216dedf7435a4fb6260353911f6b3fd3f18805ddb8be285d726fe",
     "562ecf8a430f8e1056e3619bae33628e9a1d0a4e"},
    {120, "1f80156a804cb7862ad113e8200e9d74499723e7c7854d5f48776d3148e09656",
     "353f6d2bf0e91aa91b74a2e0b3f297510f7d825f"},
    {127, "192409cd280e14b743642ad1343fbd3e82d9305de72c078117745a679210cc3d",
     "bebc42d2d3d1e5fb8ad8895c2dcef2d68a6c279a"},
    {128, "cc548ca2dec1f6fe4f58b2e27aa9c7521607df1130d140b55a4dad0665302356",
     "0060f2a7e34b6e4d459f560197ef93243732a400"},
};

TEST(Hash, PaddingBoundaryLengths) {
  for (const LengthVector &v : kLengthVectors) {
    SCOPED_TRACE(v.n);
    // Hash from an odd offset so whole blocks are read unaligned in place.
    std::vector<uint8_t> buf(v.n + 1);
    const std::vector<uint8_t> msg = pattern(v.n);
    std::memcpy(buf.data() + 1, msg.data(), v.n);
    EXPECT_EQ(sha256_hex(buf.data() + 1, v.n), v.sha256);
    EXPECT_EQ(sha1_hex(buf.data() + 1, v.n), v.sha1);
  }
}

// The block functions alone reproduce a one-block digest when fed a block
// padded by hand ("abc" + 0x80 + zeros + bit length 24).
TEST(Hash, BlockFunctionsOnHandPaddedBlock) {
  uint8_t block[64] = {'a', 'b', 'c', 0x80};
  block[63] = 24;
  uint32_t s256[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                      0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};
  sha256_block(s256, block);
  EXPECT_EQ(s256[0], 0xba7816bfu);
  EXPECT_EQ(s256[7], 0xf20015adu);
  uint32_t s1[5] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u, 0xc3d2e1f0u};
  sha1_block(s1, block);
  EXPECT_EQ(s1[0], 0xa9993e36u);
  EXPECT_EQ(s1[4], 0x9cd0d89du);
}

// Pins the portable compression for as long as it lives, even when an
// assertion leaves the test early.
struct PortableOnly {
  PortableOnly() { hash_force_portable(true); }
  ~PortableOnly() { hash_force_portable(false); }
};

// The run this CPU chooses (the SHA extensions where present) and the
// portable compression give the same digests at every length over the first
// few block boundaries and on large buffers, read from an odd address.
TEST(Hash, ChosenAndPortablePathsAgree) {
  const bool ext = hash_sha_ext_in_use();
  RecordProperty("sha_extensions", ext ? "used" : "absent");
  std::vector<uint8_t> data((1u << 20) + 18);
  uint32_t x = 987654321u;
  for (uint8_t &b : data) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
  const uint8_t *msg = data.data() + 1;

  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  for (size_t n : {size_t(4096), size_t(65536 + 9), size_t(1u << 20), size_t((1u << 20) + 17)}) lengths.push_back(n);

  for (size_t n : lengths) {
    const std::string chosen256 = sha256_hex(msg, n), chosen1 = sha1_hex(msg, n);
    PortableOnly portable;
    ASSERT_FALSE(hash_sha_ext_in_use());
    ASSERT_EQ(chosen256, sha256_hex(msg, n)) << "SHA-256, " << n << " bytes";
    ASSERT_EQ(chosen1, sha1_hex(msg, n)) << "SHA-1, " << n << " bytes";
  }
  EXPECT_EQ(hash_sha_ext_in_use(), ext);
}

TEST(Crc32, CheckValue) {
  const char *s = "123456789";
  EXPECT_EQ(crc32_compute(s, 9), 0xCBF43926u);
  EXPECT_EQ(crc32(s, 9), 0xCBF43926u);
  EXPECT_EQ(~crc32_update(0xFFFFFFFFu, s, 9), 0xCBF43926u);
}

// The sliced, folded, chained and bitwise forms agree at every length around
// the 8-byte step, across the 64-byte fold and its threshold, and at every
// starting alignment.
TEST(Crc32, FormsAgreeAcrossLengthsAndAlignments) {
  const std::vector<uint8_t> data = pattern(1500);
  for (size_t off = 0; off < 16; ++off) {
    for (size_t n = 0; n + off <= data.size(); n += (n < 40 ? 1 : n < 240 ? 37 : 13)) {
      const uint8_t *p = data.data() + off;
      const uint32_t want = crc32(p, n);
      ASSERT_EQ(crc32_compute(p, n), want) << "off=" << off << " n=" << n;
      // Chaining across a split equals one pass.
      const size_t cut = n / 3;
      uint32_t reg = crc32_update(0xFFFFFFFFu, p, cut);
      reg = crc32_update(reg, p + cut, n - cut);
      ASSERT_EQ(~reg, want) << "off=" << off << " n=" << n;
    }
  }
}

// Irregular data with one bit flipped in each lane of the fold, in its first
// and last block and in the tail: every position reaches the result.
TEST(Crc32, EveryBitPositionOfALongBufferCounts) {
  std::vector<uint8_t> data(4099);
  uint32_t x = 12345;
  for (uint8_t &b : data) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
  const uint32_t base = crc32(data.data(), data.size());
  EXPECT_EQ(crc32_compute(data.data(), data.size()), base);
  const size_t positions[] = {0, 3, 8, 15, 16, 31, 32, 47, 48, 63, 64, 2000, 4031, 4032, 4095, 4098};
  for (size_t at : positions) {
    for (int bit : {0, 7}) {
      data[at] ^= uint8_t(1u << bit);
      const uint32_t want = crc32(data.data(), data.size());
      EXPECT_NE(want, base);
      EXPECT_EQ(crc32_compute(data.data(), data.size()), want) << "byte " << at << " bit " << bit;
      data[at] ^= uint8_t(1u << bit);
    }
  }
}

// Zero runs just below, at and above the length that is stepped over, at
// any alignment, at either end, next to each other and with one set bit
// inside: each agrees with the bitwise form, and so does a chained pass that
// splits a run.
TEST(Crc32, LongZeroRunsAgreeWithTheBitwiseForm) {
  struct Row {
    size_t at, zeros;
  };
  const Row rows[] = {{0, 8191},     {0, 8192},     {0, 8192 + 64}, {13, 8192 + 63}, {64, 40000},
                      {3000, 30000}, {100, 8192 * 3}, {4096, 65536}, {1, 70000}};
  for (const Row &row : rows) {
    std::vector<uint8_t> data = pattern(row.at + row.zeros + 777);
    std::fill_n(data.begin() + std::ptrdiff_t(row.at), row.zeros, 0);
    const std::string where = "run at " + std::to_string(row.at) + " of " + std::to_string(row.zeros);
    EXPECT_EQ(crc32_compute(data.data(), data.size()), crc32(data.data(), data.size())) << where;
    const size_t cut = row.at + row.zeros / 2;
    const uint32_t reg = crc32_update(crc32_update(0xFFFFFFFFu, data.data(), cut), data.data() + cut, data.size() - cut);
    EXPECT_EQ(~reg, crc32(data.data(), data.size())) << where << ", split";
    data[row.at + row.zeros / 3] = 0x10;
    EXPECT_EQ(crc32_compute(data.data(), data.size()), crc32(data.data(), data.size())) << where << ", one bit set";
  }
  // Only zeros, and a buffer ending in a run.
  const std::vector<uint8_t> zeros(100000, 0);
  EXPECT_EQ(crc32_compute(zeros.data(), zeros.size()), crc32(zeros.data(), zeros.size()));
  std::vector<uint8_t> tail = pattern(50000);
  std::fill(tail.begin() + 20000, tail.end(), 0);
  EXPECT_EQ(crc32_compute(tail.data(), tail.size()), crc32(tail.data(), tail.size()));
}

// Stepping over zeros without reading them equals reading them, from any
// register and for lengths around the byte, word and block steps.
TEST(Crc32, SteppingOverZerosEqualsReadingThem) {
  const std::vector<uint8_t> lead = pattern(37);
  const size_t lengths[] = {0, 1, 2, 7, 8, 63, 64, 65, 4096, 100003, 460848};
  for (size_t n : lengths) {
    std::vector<uint8_t> data = lead;
    data.resize(lead.size() + n, 0);
    const uint32_t reg = crc32_update(0xFFFFFFFFu, lead.data(), lead.size());
    EXPECT_EQ(~crc32_zeros(reg, n), crc32(data.data(), data.size())) << n;
  }
  EXPECT_EQ(crc32_zeros(0x12345678u, 0), 0x12345678u);
}

// One set byte anywhere in a long zero run ends it: every byte position of
// 256 consecutive ones (the widest scan step holds four 64-byte blocks).
TEST(Crc32, OneSetByteAnywhereInALongZeroRunCounts) {
  std::vector<uint8_t> data = pattern(24000);
  std::fill(data.begin() + 1000, data.begin() + 22000, 0);
  for (size_t k = 0; k < 256; ++k) {
    const size_t at = 12000 + k;
    data[at] = uint8_t(1u << (k % 8));
    ASSERT_EQ(crc32_compute(data.data(), data.size()), crc32(data.data(), data.size())) << "byte " << at;
    data[at] = 0;
  }
}

#ifdef KESTRUNE_HAVE_ZLIB
TEST(Crc32, MatchesZlib) {
  std::vector<uint8_t> big = pattern(1 << 20);
  big[12345] ^= 0x5A;
  const size_t lengths[] = {0, 1, 7, 8, 9, 15, 16, 17, 55, 56, 63, 64, 65, 4095, 1 << 20};
  for (size_t n : lengths) {
    const uint32_t want = uint32_t(::crc32(0L, big.data(), uInt(n)));
    EXPECT_EQ(crc32_compute(big.data(), n), want) << n;
    EXPECT_EQ(crc32(big.data(), n), want) << n;
  }
}
#endif

}  // namespace
