// CRC-32 of IEEE 802.3. The table form slices by eight: ROM images and
// snapshots of up to 16 MiB go through the 8-byte step.
#include "host/services/hash/hash.h"

#include <array>

#include "runtime/common/le.h"

namespace {

constexpr uint32_t kPoly = 0xEDB88320u;

using SliceTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr SliceTables make_slices() {
  SliceTables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kPoly : c >> 1;
    t[0][i] = c;
  }
  for (int k = 1; k < 8; ++k)
    for (uint32_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}

constexpr SliceTables s_slices = make_slices();

}  // namespace

uint32_t crc32_update(uint32_t crc, const void *data, size_t size) {
  const uint8_t *p = static_cast<const uint8_t *>(data);
  while (size >= 8) {
    const uint32_t lo = crc ^ le_load32(p);
    const uint32_t hi = le_load32(p + 4);
    crc = s_slices[7][lo & 0xFF] ^ s_slices[6][(lo >> 8) & 0xFF] ^ s_slices[5][(lo >> 16) & 0xFF] ^
          s_slices[4][lo >> 24] ^ s_slices[3][hi & 0xFF] ^ s_slices[2][(hi >> 8) & 0xFF] ^
          s_slices[1][(hi >> 16) & 0xFF] ^ s_slices[0][hi >> 24];
    p += 8;
    size -= 8;
  }
  while (size--) crc = (crc >> 8) ^ s_slices[0][(crc ^ *p++) & 0xFF];
  return crc;
}

uint32_t crc32_compute(const void *data, size_t size) {
  return ~crc32_update(0xFFFFFFFFu, data, size);
}

uint32_t crc32(const void *data, size_t size) {
  const uint8_t *p = static_cast<const uint8_t *>(data);
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (kPoly & (0u - (crc & 1)));
  }
  return ~crc;
}
