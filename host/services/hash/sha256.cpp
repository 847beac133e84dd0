// SHA-256 (FIPS 180-4). Whole blocks are hashed straight from the caller's
// buffer; only the padded tail is copied into a local block.
#include "host/services/hash/hash.h"
#include "host/services/hash/hash_bytes.h"
#include "host/services/hash/sha_x86.h"

#include <cstring>

namespace {

// Computes a 32-byte SHA-256 digest in one call, starting from these eight words. sha256_compute
// copies them into a local state, passes the whole blocks and then the padded tail to
// sha256_blocks, and writes the state out big-endian. sha256_blocks chooses between the
// SHA-extension routine and sha256_block, which must leave identical state for the same blocks.
constexpr uint32_t kSha256Init[8] = {
    0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
    0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u,
};

inline uint32_t rotr(uint32_t v, int n) { return (v >> n) | (v << (32 - n)); }

using hashbytes::kSha256K;
using hashbytes::load_be32;
using hashbytes::store_be32;

}  // namespace

void sha256_block(uint32_t *state, const uint8_t *block) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i) w[i] = load_be32(block + 4 * i);
  // Each word depends on words 2, 7, 15 and 16 places back, so the schedule must be filled in
  // ascending order.
  for (int i = 16; i < 64; ++i) {
    const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (int i = 0; i < 64; ++i) {
    const uint32_t S1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
    const uint32_t ch = (e & f) ^ (~e & g);
    const uint32_t t1 = h + S1 + ch + kSha256K[i] + w[i];
    const uint32_t S0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
    const uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
    const uint32_t t2 = S0 + maj;
    // The variables move from h upward so that each copy reads a value not yet overwritten; e
    // takes the old d before d is replaced.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

void sha256_blocks(uint32_t *state, const uint8_t *data, size_t blocks) {
#if KESTRUNE_HASH_SHA_EXT
  if (hash_sha_ext_in_use()) return sha256_blocks_ext(state, data, blocks);
#endif
  // With zero blocks the state stays unchanged.
  for (size_t i = 0; i < blocks; ++i, data += 64) sha256_block(state, data);
}

int sha256_compute(const void *data, uint64_t size, uint8_t *out) {
  uint32_t state[8];
  std::memcpy(state, kSha256Init, sizeof state);
  const uint8_t *p = static_cast<const uint8_t *>(data);
  const uint64_t whole = size / 64;
  if (whole) {
    sha256_blocks(state, p, size_t(whole));
    p += whole * 64;
  }

  // The padding and the bit length take one block, or two when fewer than
  // nine bytes remain after the tail.
  const size_t tail = size_t(size % 64);
  // A size of 64 leaves tail 0, so one further block holds just the padding and the length 512.
  const size_t last = tail < 56 ? 1 : 2;
  uint8_t block[128] = {};
  if (tail) std::memcpy(block, p, tail);
  block[tail] = 0x80;
  // Exact for sizes below 2^61 bytes, the limit SHA-256 itself sets.
  const uint64_t bits = size << 3;
  // The length ends the last block in use: it starts at offset 56 with one block and at 120 with
  // two, high word first.
  store_be32(block + 64 * last - 8, uint32_t(bits >> 32));
  store_be32(block + 64 * last - 4, uint32_t(bits));
  sha256_blocks(state, block, last);

  for (int i = 0; i < 8; ++i) store_be32(out + 4 * i, state[i]);
  return 0;
}
