// Small byte services: a growable byte buffer, an applier of BPS (version 1)
// patches, and look-ups into packed data blocks.
#pragma once
#include <cstddef>
#include <cstdint>

// Zero-initialise; release with ByteArray_Destroy. size <= capacity always.
struct ByteArray {
  uint8_t *data;
  uint64_t size;
  uint64_t capacity;
};

// Sets the size to n, growing to max(n, capacity * 1.5 + 8) when needed;
// returns the data. A failed allocation ends the program.
uint8_t *ByteArray_Resize(ByteArray *array, uint64_t n);
void ByteArray_AppendData(ByteArray *array, const uint8_t *bytes, uint64_t n);
// Frees the data (size and capacity are left as they are).
void ByteArray_Destroy(ByteArray *array);

// The largest target a patch may ask for; the sizes in a patch come from
// outside and a ROM is never near this.
constexpr uint32_t kBpsMaxTarget = 64u << 20;

// Applies a BPS patch to the source: a new heap block with the target (the
// caller frees it with free()) and its size through `target_size`, or null
// when the patch is malformed, does not fit the source, or any checksum or
// size disagrees.
uint8_t *ApplyBps(const uint8_t *source, size_t source_size, const uint8_t *patch, size_t patch_size,
                  size_t *target_size);

// A read-only view; empty is {null, 0}.
struct MemBlk {
  const uint8_t *data;
  uint64_t size;
};

// Element `index` of a packed element table (trailer word at the end, an
// optional index remap, offsets, then the elements); empty when out of range.
void FindIndexInMemblk(MemBlk *out, MemBlk block, uint32_t index);
// The data for an address of an address map block (count, ascending 24-bit
// keys, 24-bit values, data): the entry with the largest key not above the
// address, offset by the distance to it; null when out of range.
const uint8_t *FindAddrInMemblk(MemBlk block, uint32_t address);
