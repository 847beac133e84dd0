// Published digests over byte buffers: SHA-256, SHA-1 and CRC-32 (IEEE 802.3).
// Plain functions, no state between calls and no allocation.
#pragma once
#include <cstddef>
#include <cstdint>

// SHA-256 of size bytes into out[32], standard byte order. The result carries
// no meaning (always 0).
int sha256_compute(const void *data, uint64_t size, uint8_t *out);
// One SHA-256 compression of a 64-byte block into the eight state words.
void sha256_block(uint32_t *state, const uint8_t *block);

// SHA-1 of size bytes into out[20]. The result carries no meaning (always 0).
int snes_sha1_compute(const void *data, size_t size, uint8_t *out);
// One SHA-1 compression of a 64-byte block into the five state words.
void sha1_block(uint32_t *state, const uint8_t *block);

// Standard CRC-32 (reflected 0xEDB88320, initial 0xFFFFFFFF, final complement).
uint32_t crc32_compute(const void *data, size_t size);
// The bare register step: no initial value, no final complement, so callers
// can chain it over several buffers.
uint32_t crc32_update(uint32_t crc, const void *data, size_t size);
// The register step over `size` zero bytes without reading them: for runs the
// caller wrote as zeros itself.
uint32_t crc32_zeros(uint32_t crc, uint64_t size);
// The same CRC-32 computed bit by bit; 0 for an empty buffer.
uint32_t crc32(const void *data, size_t size);
