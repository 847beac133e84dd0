// Appliers of the three ROM patch formats a user may hand the launcher:
// IPS ("PATCH", 24-bit offsets, "EOF"), IPS32 ("IPS32", 32-bit offsets,
// "EEOF") and BPS ("BPS1", checksummed). Whole buffers in memory; the
// result is a new heap block the caller releases with free(). The source is
// never changed, and on failure nothing is allocated and the outputs are
// left as they were. A null source is allowed only with size 0.
#pragma once
#include <cstddef>
#include <cstdint>

// No patched image may exceed this: sizes and offsets come from the patch
// file, and a ROM is nowhere near it.
constexpr uint64_t kRomPatchMaxOutput = 64ull << 20;

enum RomPatchFormat : int {
  kRomPatchUnknown = 0,
  kRomPatchIps = 1,
  kRomPatchIps32 = 2,
  kRomPatchBps = 3,
};

// The format by the first bytes: 0 for unknown or fewer than 4 bytes; the
// 5-byte magics need more than 4 bytes.
int ips_detect_format(const uint8_t *data, size_t size);

// Applies an IPS or IPS32 patch. A patch that ends right after a complete
// record without its terminator is accepted; a record past the end grows
// the image with zero bytes; the image never shrinks.
bool ips_apply(const uint8_t *source, size_t source_size, const uint8_t *patch, size_t patch_size, uint8_t **out,
               size_t *out_size);

// Reads one BPS number at *cursor and advances it; false when it would read
// at or past `limit` or the value does not fit 64 bits (so a number of ten
// bytes is taken only when it still fits, and never one of eleven).
bool bps_read_number(const uint8_t *patch, size_t limit, size_t *cursor, uint64_t *value);

// Applies a BPS patch: the patch's own checksum and the source's are
// checked before anything is allocated, the target's after. The checksums
// prove the patch arrived whole and fits this source, not who made it.
bool bps_apply(const uint8_t *source, size_t source_size, const uint8_t *patch, size_t patch_size, uint8_t **out,
               size_t *out_size);

// By the magic: "BPS1" to bps_apply, everything else to ips_apply (which
// refuses what it does not know).
bool rom_patch_apply(const uint8_t *source, size_t source_size, const uint8_t *patch, size_t patch_size,
                     uint8_t **out, size_t *out_size);
