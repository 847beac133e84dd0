#include "runtime/common/le.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The bytes 01 02 .. 08 read little-endian, and the same values stored back.
TEST(LittleEndian, KnownBytesInByteOrder) {
  const uint8_t bytes[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  EXPECT_EQ(le_load16(bytes), 0x0201u);
  EXPECT_EQ(le_load32(bytes), 0x04030201u);
  EXPECT_EQ(le_load64(bytes), 0x0807060504030201ull);

  uint8_t out[8] = {};
  le_store16(out, 0xBEEF);
  EXPECT_EQ(out[0], 0xEF);
  EXPECT_EQ(out[1], 0xBE);
  le_store32(out, 0xDEADBEEF);
  const uint8_t want32[4] = {0xEF, 0xBE, 0xAD, 0xDE};
  EXPECT_EQ(std::memcmp(out, want32, 4), 0);
  le_store64(out, 0x0123456789ABCDEFull);
  const uint8_t want64[8] = {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01};
  EXPECT_EQ(std::memcmp(out, want64, 8), 0);
}

// High bits survive (no sign extension through int promotion) and every
// offset of a buffer works, odd ones included; a store writes its own bytes
// and no others.
TEST(LittleEndian, RoundTripsAtEveryOffsetAndTouchesOnlyItsBytes) {
  const uint64_t values[] = {0, 1, 0x80, 0xFF, 0x8000, 0xFFFF, 0x80000000u, 0xFFFFFFFFu,
                             0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull, 0x0123456789ABCDEFull};
  for (uint64_t v : values) {
    for (int at = 0; at < 8; at++) {
      uint8_t buf[24];
      std::memset(buf, 0x5A, sizeof buf);
      le_store16(buf + at, uint16_t(v));
      EXPECT_EQ(le_load16(buf + at), uint16_t(v)) << std::hex << v << " at " << at;
      le_store32(buf + at + 2, uint32_t(v));
      EXPECT_EQ(le_load32(buf + at + 2), uint32_t(v)) << std::hex << v << " at " << at;
      EXPECT_EQ(le_load16(buf + at), uint16_t(v)) << "the 32-bit store spilt backwards";
      le_store64(buf + at + 6, v);
      EXPECT_EQ(le_load64(buf + at + 6), v) << std::hex << v << " at " << at;
      EXPECT_EQ(le_load32(buf + at + 2), uint32_t(v)) << "the 64-bit store spilt backwards";
      for (int i = 0; i < at; i++) EXPECT_EQ(buf[i], 0x5A) << "byte " << i << " before the stores";
      for (int i = at + 14; i < 24; i++) EXPECT_EQ(buf[i], 0x5A) << "byte " << i << " after the stores";
    }
  }
}

}  // namespace
