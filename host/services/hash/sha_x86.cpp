// SHA-256 and SHA-1 block runs on the x86 SHA extensions, and the one-time
// choice between them and the portable compression. Only the functions
// below carry the extension target, so the rest of the build keeps its
// baseline instruction set and a CPU without the extensions never reaches them.
#include "host/services/hash/sha_x86.h"

#include <atomic>

namespace {

std::atomic<bool> g_force_portable{false};

}  // namespace

void hash_force_portable(bool on) { g_force_portable.store(on, std::memory_order_relaxed); }

#if KESTRUNE_HASH_SHA_EXT

#include <immintrin.h>
#if defined(__clang__)
#include <cpuid.h>
#endif

#include "host/services/hash/hash_bytes.h"

#define SHA_EXT_TARGET __attribute__((target("sha,sse4.1,ssse3")))

namespace {

bool cpu_has_sha_ext() {
  __builtin_cpu_init();
#if defined(__clang__)
  // Older clang rejects the "sha" feature name; leaf 7 EBX bit 29 is the same flag.
  unsigned a = 0, b = 0, c = 0, d = 0;
  const bool sha = __get_cpuid_count(7, 0, &a, &b, &c, &d) && ((b >> 29) & 1u);
#else
  const bool sha = __builtin_cpu_supports("sha");
#endif
  return sha && __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("ssse3");
}

// Sixteen message bytes as four big-endian words, word 0 in the lowest lane
// (the order sha256msg1/msg2 and the round constants use).
SHA_EXT_TARGET inline __m128i load_words_low_first(const uint8_t *p) {
  const __m128i swap = _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), swap);
}

// The same words with word 0 in the highest lane, as sha1rnds4 takes them.
SHA_EXT_TARGET inline __m128i load_words_high_first(const uint8_t *p) {
  const __m128i swap = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), swap);
}

// Four SHA-1 rounds per group; m[j & 3] holds the group's message words,
// `prev` the state one group back (whose A becomes this group's E).
template <int F>
SHA_EXT_TARGET inline void sha1_groups(__m128i &abcd, __m128i &prev, __m128i *m, int from, int to) {
  for (int j = from; j < to; ++j) {
    if (j >= 4) {
      const __m128i x = _mm_xor_si128(_mm_sha1msg1_epu32(m[j & 3], m[(j + 1) & 3]), m[(j + 2) & 3]);
      m[j & 3] = _mm_sha1msg2_epu32(x, m[(j + 3) & 3]);
    }
    const __m128i we = _mm_sha1nexte_epu32(prev, m[j & 3]);
    prev = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, we, F);
  }
}

// Words 16 on of the message schedule, four at a time: from the four
// groups before (oldest first).
SHA_EXT_TARGET inline __m128i sha256_next(__m128i w0, __m128i w4, __m128i w8, __m128i w12) {
  const __m128i x = _mm_add_epi32(_mm_sha256msg1_epu32(w0, w4), _mm_alignr_epi8(w12, w8, 4));
  return _mm_sha256msg2_epu32(x, w12);
}

// Four rounds over message group `g`. The state travels as {A,B,E,F} and
// {C,D,G,H} (A in the highest lane), the layout sha256rnds2 works on; each
// call does two rounds and swaps the registers' roles, so two calls put
// them back in place.
SHA_EXT_TARGET inline void sha256_quad(__m128i &abef, __m128i &cdgh, __m128i w, int g) {
  const __m128i wk =
      _mm_add_epi32(w, _mm_loadu_si128(reinterpret_cast<const __m128i *>(hashbytes::kSha256K + 4 * g)));
  cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
  abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(wk, 0x0E));
}

}  // namespace

bool hash_sha_ext_in_use() {
  static const bool present = cpu_has_sha_ext();
  return present && !g_force_portable.load(std::memory_order_relaxed);
}

SHA_EXT_TARGET void sha256_blocks_ext(uint32_t *state, const uint8_t *data, size_t blocks) {
  const __m128i dcba = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(state)), 0x1B);
  const __m128i hgfe = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(state + 4)), 0x1B);
  __m128i abef = _mm_unpackhi_epi64(hgfe, dcba);
  __m128i cdgh = _mm_unpacklo_epi64(hgfe, dcba);
  for (size_t n = 0; n < blocks; ++n, data += 64) {
    const __m128i abef_in = abef, cdgh_in = cdgh;
    // Four named registers rather than an array keep the schedule out of memory.
    __m128i m0 = load_words_low_first(data), m1 = load_words_low_first(data + 16);
    __m128i m2 = load_words_low_first(data + 32), m3 = load_words_low_first(data + 48);
    sha256_quad(abef, cdgh, m0, 0);
    sha256_quad(abef, cdgh, m1, 1);
    sha256_quad(abef, cdgh, m2, 2);
    sha256_quad(abef, cdgh, m3, 3);
    for (int g = 4; g < 16; g += 4) {
      m0 = sha256_next(m0, m1, m2, m3);
      sha256_quad(abef, cdgh, m0, g);
      m1 = sha256_next(m1, m2, m3, m0);
      sha256_quad(abef, cdgh, m1, g + 1);
      m2 = sha256_next(m2, m3, m0, m1);
      sha256_quad(abef, cdgh, m2, g + 2);
      m3 = sha256_next(m3, m0, m1, m2);
      sha256_quad(abef, cdgh, m3, g + 3);
    }
    abef = _mm_add_epi32(abef, abef_in);
    cdgh = _mm_add_epi32(cdgh, cdgh_in);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i *>(state), _mm_shuffle_epi32(_mm_unpackhi_epi64(cdgh, abef), 0x1B));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(state + 4), _mm_shuffle_epi32(_mm_unpacklo_epi64(cdgh, abef), 0x1B));
}

// A..D travel in one register (A highest), E alone in the highest lane of
// another with zeros below, which is where sha1nexte adds it.
SHA_EXT_TARGET void sha1_blocks_ext(uint32_t *state, const uint8_t *data, size_t blocks) {
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(state)), 0x1B);
  __m128i e = _mm_set_epi32(int(state[4]), 0, 0, 0);
  for (size_t n = 0; n < blocks; ++n, data += 64) {
    const __m128i abcd_in = abcd;
    __m128i m[4];
    for (int j = 0; j < 4; ++j) m[j] = load_words_high_first(data + 16 * j);
    __m128i prev = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, _mm_add_epi32(m[0], e), 0);
    sha1_groups<0>(abcd, prev, m, 1, 5);
    sha1_groups<1>(abcd, prev, m, 5, 10);
    sha1_groups<2>(abcd, prev, m, 10, 15);
    sha1_groups<3>(abcd, prev, m, 15, 20);
    e = _mm_sha1nexte_epu32(prev, e);
    abcd = _mm_add_epi32(abcd, abcd_in);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i *>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = uint32_t(_mm_extract_epi32(e, 3));
}

#else

bool hash_sha_ext_in_use() { return false; }

#endif
