// Inside the hash folder (and its tests) only: the whole-block runs the two
// digests hand their blocks to, and the switch that pins them to the
// portable compression so the two ways can be compared on one machine.
#pragma once
#include <cstddef>
#include <cstdint>

// Compress `blocks` consecutive 64-byte blocks into the state: through the
// x86 SHA extensions when this CPU has them, else one portable block at a time.
void sha256_blocks(uint32_t *state, const uint8_t *data, size_t blocks);
void sha1_blocks(uint32_t *state, const uint8_t *data, size_t blocks);

// True while the SHA-extension code is the one taken.
bool hash_sha_ext_in_use();
// Take the portable code even on a CPU with the extensions (tests only).
void hash_force_portable(bool on);

#if defined(__x86_64__) || defined(__i386__)
#define KESTRUNE_HASH_SHA_EXT 1
// The extension runs themselves; callable only when the CPU has SHA,
// SSE4.1 and SSSE3.
void sha256_blocks_ext(uint32_t *state, const uint8_t *data, size_t blocks);
void sha1_blocks_ext(uint32_t *state, const uint8_t *data, size_t blocks);
#endif
