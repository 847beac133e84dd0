// CRC-32 of IEEE 802.3. The table form slices by eight; on x86-64 with
// carry-less multiply, long buffers (ROM images, and snapshots of up to
// 16 MiB guarded on every run-ahead frame) are folded 64 bytes at a time,
// and long runs of zero bytes are stepped over in one multiplication.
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

// a * b mod P, both in the reflected form.
constexpr uint32_t mul_mod(uint32_t a, uint32_t b) {
  uint32_t product = 0;
  for (uint32_t m = 0x80000000u; m; m >>= 1) {
    if (a & m) product ^= b;
    b = (b & 1) ? (b >> 1) ^ kPoly : b >> 1;
  }
  return product;
}

// x^(2^k) mod P for k = 0..63.
constexpr std::array<uint32_t, 64> make_powers() {
  std::array<uint32_t, 64> t{};
  t[0] = 0x40000000u;  // x^1
  for (size_t k = 1; k < t.size(); ++k) t[k] = mul_mod(t[k - 1], t[k - 1]);
  return t;
}
constexpr std::array<uint32_t, 64> s_powers = make_powers();

// The register after `n` zero bytes: times x^(8n) mod P.
uint32_t after_zeros(uint32_t crc, uint64_t n) {
  uint64_t bits = n << 3;
  for (size_t k = 0; bits; ++k, bits >>= 1)
    if (bits & 1) crc = mul_mod(s_powers[k], crc);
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

// Long zero runs (the unused tails of fixed-size blocks in snapshots) are
// stepped over in one multiplication. Probing one 64-byte block in every
// 64 finds every run of at least 128 blocks and costs nothing on busy data.
constexpr size_t kProbeBlocks = 64, kLongRunBlocks = 128;

bool zero_block(const uint8_t *p) {
  uint64_t acc = 0;
  for (int i = 0; i < 64; i += 8) acc |= le_load64(p + i);
  return acc == 0;
}

// How many whole zero blocks start at p, up to `blocks`. A run is most of a
// snapshot and is read on every guarded load, so with AVX2 four blocks are
// tested at once (one block at a time the scan is bound by instructions,
// not by memory).
__attribute__((target("avx2"))) size_t zero_blocks_wide(const uint8_t *p, size_t blocks) {
  size_t b = 0;
  for (; b + 4 <= blocks; b += 4) {
    const __m256i *q = reinterpret_cast<const __m256i *>(p + 64 * b);
    const __m256i lo = _mm256_or_si256(_mm256_or_si256(_mm256_loadu_si256(q), _mm256_loadu_si256(q + 1)),
                                       _mm256_or_si256(_mm256_loadu_si256(q + 2), _mm256_loadu_si256(q + 3)));
    const __m256i hi = _mm256_or_si256(_mm256_or_si256(_mm256_loadu_si256(q + 4), _mm256_loadu_si256(q + 5)),
                                       _mm256_or_si256(_mm256_loadu_si256(q + 6), _mm256_loadu_si256(q + 7)));
    const __m256i any = _mm256_or_si256(lo, hi);
    if (!_mm256_testz_si256(any, any)) break;
  }
  while (b < blocks && zero_block(p + 64 * b)) ++b;
  return b;
}

size_t zero_blocks(const uint8_t *p, size_t blocks) {
  static const bool wide = __builtin_cpu_supports("avx2");
  if (wide) return zero_blocks_wide(p, blocks);
  size_t b = 0;
  while (b < blocks && zero_block(p + 64 * b)) ++b;
  return b;
}

struct ZeroRun {
  size_t at, length;  // in bytes; length 0 when there is none
};

// The first run of at least kLongRunBlocks whole zero blocks counted from p.
ZeroRun long_zero_run(const uint8_t *p, size_t size) {
  const size_t blocks = size / 64;
  size_t floor = 0;
  for (size_t b = 0; b < blocks;) {
    if (!zero_block(p + 64 * b)) {
      b += kProbeBlocks;
      continue;
    }
    size_t start = b, end = b + 1;
    while (start > floor && zero_block(p + 64 * (start - 1))) --start;
    end += zero_blocks(p + 64 * end, blocks - end);
    if (end - start >= kLongRunBlocks) return {64 * start, 64 * (end - start)};
    floor = end;
    b = (end + kProbeBlocks - 1) / kProbeBlocks * kProbeBlocks;
  }
  return {size, 0};
}

#endif

}  // namespace

uint32_t crc32_update(uint32_t crc, const void *data, size_t size) {
  const uint8_t *p = static_cast<const uint8_t *>(data);
#ifdef KESTRUNE_CRC32_FOLD
  // Below a few blocks the fold's set-up costs more than it saves.
  while (size >= 256 && can_fold()) {
    const ZeroRun run = long_zero_run(p, size);
    const size_t before = run.at / 64 * 64;
    crc = before >= 256 ? folded_update(crc, p, before / 64) : sliced_update(crc, p, before);
    p += before;
    size -= before;
    if (run.length == 0) break;
    crc = after_zeros(crc, run.length);
    p += run.length;
    size -= run.length;
  }
#endif
  return sliced_update(crc, p, size);
}

uint32_t crc32_zeros(uint32_t crc, uint64_t size) { return after_zeros(crc, size); }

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
