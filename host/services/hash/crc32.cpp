// CRC-32 of IEEE 802.3. The table form slices by eight; on x86-64 with
// carry-less multiply, long buffers (ROM images, and snapshots of up to
// 16 MiB guarded on every run-ahead frame) are folded 64 bytes at a time.
#include "host/services/hash/hash.h"

#include <array>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KESTRUNE_CRC32_FOLD 1
#endif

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

uint32_t sliced_update(uint32_t crc, const uint8_t *p, size_t size) {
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

#ifdef KESTRUNE_CRC32_FOLD

// x^n mod P in the reflected form, shifted left by one: the 33-bit factor
// that moves a 64-bit half of a 128-bit block n - 32 bits further on (the
// carry-less product of two reflected values lands one bit low).
constexpr uint64_t fold_factor(int n) {
  uint32_t r = 0x80000000u;  // x^0
  for (int i = 0; i < n; ++i) r = (r & 1) ? (r >> 1) ^ kPoly : r >> 1;
  return uint64_t(r) << 1;
}

// A block's first eight bytes are its high-degree half: they travel
// distance + 32 bits, the other half distance - 32.
constexpr uint64_t kFold512Lo = fold_factor(512 + 32), kFold512Hi = fold_factor(512 - 32);
constexpr uint64_t kFold128Lo = fold_factor(128 + 32), kFold128Hi = fold_factor(128 - 32);

__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i acc, __m128i factors, __m128i next) {
  const __m128i lo = _mm_clmulepi64_si128(acc, factors, 0x00);
  const __m128i hi = _mm_clmulepi64_si128(acc, factors, 0x11);
  return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

// Folds whole 64-byte blocks (size >= 64) into one 128-bit remainder that is
// congruent to the register and the data so far; the sliced step over that
// remainder from a zero register gives the register after the blocks.
__attribute__((target("pclmul,sse2"))) uint32_t folded_update(uint32_t crc, const uint8_t *p, size_t blocks) {
  const __m128i *q = reinterpret_cast<const __m128i *>(p);
  __m128i a0 = _mm_xor_si128(_mm_loadu_si128(q), _mm_cvtsi32_si128(int(crc)));
  __m128i a1 = _mm_loadu_si128(q + 1), a2 = _mm_loadu_si128(q + 2), a3 = _mm_loadu_si128(q + 3);
  const __m128i by4 = _mm_set_epi64x(int64_t(kFold512Hi), int64_t(kFold512Lo));
  for (size_t b = 1; b < blocks; ++b) {
    q += 4;
    a0 = fold(a0, by4, _mm_loadu_si128(q));
    a1 = fold(a1, by4, _mm_loadu_si128(q + 1));
    a2 = fold(a2, by4, _mm_loadu_si128(q + 2));
    a3 = fold(a3, by4, _mm_loadu_si128(q + 3));
  }
  const __m128i by1 = _mm_set_epi64x(int64_t(kFold128Hi), int64_t(kFold128Lo));
  a1 = fold(a0, by1, a1);
  a2 = fold(a1, by1, a2);
  a3 = fold(a2, by1, a3);
  uint8_t rest[16];
  _mm_storeu_si128(reinterpret_cast<__m128i *>(rest), a3);
  return sliced_update(0, rest, sizeof rest);
}

bool can_fold() {
  static const bool ok = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
  return ok;
}

#endif

}  // namespace

uint32_t crc32_update(uint32_t crc, const void *data, size_t size) {
  const uint8_t *p = static_cast<const uint8_t *>(data);
#ifdef KESTRUNE_CRC32_FOLD
  // Below a few blocks the fold's set-up costs more than it saves.
  if (size >= 256 && can_fold()) {
    const size_t blocks = size / 64;
    crc = folded_update(crc, p, blocks);
    p += blocks * 64;
    size -= blocks * 64;
  }
#endif
  return sliced_update(crc, p, size);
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
