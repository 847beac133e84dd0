// Little-endian loads and stores of 16, 32 and 64-bit values at any byte
// address. Every saved block, snapshot and file head of the system is
// little-endian; going through bytes keeps them so on any host and needs no
// alignment of the place.
#pragma once
#include <cstdint>

inline uint16_t le_load16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

inline uint32_t le_load32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline uint64_t le_load64(const uint8_t *p) { return uint64_t(le_load32(p)) | uint64_t(le_load32(p + 4)) << 32; }

inline void le_store16(uint8_t *p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

inline void le_store32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

inline void le_store64(uint8_t *p, uint64_t v) {
  for (int i = 0; i < 8; i++) p[i] = uint8_t(v >> (8 * i));
}
