// SHA-1 (FIPS 180-4), kept only as the second ROM identity hash.
#include "host/services/hash/hash.h"
#include "host/services/hash/hash_bytes.h"
#include "host/services/hash/sha_x86.h"

#include <cstring>

namespace {

// Computes a 20-byte SHA-1 digest of a buffer held in memory. snes_sha1_compute owns the five-word
// state, sends the whole blocks through sha1_blocks, then pads the tail in a local buffer and
// sends that the same way. sha1_blocks hands the run to the SHA-extension routine or loops over
// sha1_block; both update the state in place, so blocks must arrive in message order.
inline uint32_t rotl(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

using hashbytes::load_be32;
using hashbytes::store_be32;

}  // namespace

// Rounds in groups of five rotate the roles of a..e instead of moving values.
#define SHA1_ROUND(a, b, c, d, e, f, k, wi)        \
  do {                                              \
    e += rotl(a, 5) + (f) + (k) + (wi);             \
    b = rotl(b, 30);                                \
  } while (0)
// Bitwise choice without a complement: where b is 1 the result is c, elsewhere d.
#define SHA1_F0(b, c, d) (d ^ (b & (c ^ d)))
#define SHA1_F1(b, c, d) (b ^ c ^ d)
#define SHA1_F2(b, c, d) ((b & c) | (d & (b | c)))
// Each line shifts the names by one place, so after five rounds every name is back in its own
// role; the loops must therefore step by five.
#define SHA1_FIVE(F, k, i)                                     \
  do {                                                         \
    SHA1_ROUND(a, b, c, d, e, F(b, c, d), k, w[i]);            \
    SHA1_ROUND(e, a, b, c, d, F(a, b, c), k, w[i + 1]);        \
    SHA1_ROUND(d, e, a, b, c, F(e, a, b), k, w[i + 2]);        \
    SHA1_ROUND(c, d, e, a, b, F(d, e, a), k, w[i + 3]);        \
    SHA1_ROUND(b, c, d, e, a, F(c, d, e), k, w[i + 4]);        \
  } while (0)

void sha1_block(uint32_t *state, const uint8_t *block) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i) w[i] = load_be32(block + 4 * i);
  for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (int i = 0; i < 20; i += 5) SHA1_FIVE(SHA1_F0, 0x5a827999u, i);
  for (int i = 20; i < 40; i += 5) SHA1_FIVE(SHA1_F1, 0x6ed9eba1u, i);
  for (int i = 40; i < 60; i += 5) SHA1_FIVE(SHA1_F2, 0x8f1bbcdcu, i);
  for (int i = 60; i < 80; i += 5) SHA1_FIVE(SHA1_F1, 0xca62c1d6u, i);
  // The block's result is added to the incoming state, which chains it to the blocks before.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

#undef SHA1_FIVE
#undef SHA1_F2
#undef SHA1_F1
#undef SHA1_F0
#undef SHA1_ROUND

void sha1_blocks(uint32_t *state, const uint8_t *data, size_t blocks) {
#if KESTRUNE_HASH_SHA_EXT
  if (hash_sha_ext_in_use()) return sha1_blocks_ext(state, data, blocks);
#endif
  for (size_t i = 0; i < blocks; ++i, data += 64) sha1_block(state, data);
}

int snes_sha1_compute(const void *data, size_t size, uint8_t *out) {
  uint32_t state[5] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u, 0xc3d2e1f0u};
  const uint8_t *p = static_cast<const uint8_t *>(data);
  const size_t whole = size / 64;
  if (whole) {
    sha1_blocks(state, p, whole);
    p += whole * 64;
  }

  // As for SHA-256: one padded block, or two when the length does not fit.
  const size_t tail = size % 64;
  // The 0x80 byte and the 8-byte length need nine bytes: a tail of 55 just fills one block, 56
  // needs a second.
  const size_t last = tail < 56 ? 1 : 2;
  uint8_t block[128] = {};
  // Empty input may come with a null pointer, which memcpy must not receive.
  if (tail) std::memcpy(block, p, tail);
  block[tail] = 0x80;
  const uint64_t bits = uint64_t(size) << 3;
  store_be32(block + 64 * last - 8, uint32_t(bits >> 32));
  store_be32(block + 64 * last - 4, uint32_t(bits));
  sha1_blocks(state, block, last);

  for (int i = 0; i < 5; ++i) store_be32(out + 4 * i, state[i]);
  return 0;
}
