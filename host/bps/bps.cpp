/*
 * Owns a growable heap buffer, hands patch application on to bps_apply, and finds entries inside
 * packed blocks without copying them. The look-ups treat a block as untyped little-endian bytes
 * and check its counts and offsets against its size, so a malformed block gives an empty or null
 * result. What they return points into the caller's block and lasts only as long as it does.
 */
#include "host/bps/bps.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/bps/rom_patch_formats.h"

static_assert(kBpsMaxTarget == kRomPatchMaxOutput, "one bound for every patched image");

namespace {

[[noreturn]] void allocation_failed() {
  std::fprintf(stderr, "Error: memory allocation failed\n");
  std::fflush(stderr);
  std::exit(1);
}

// Growing by half keeps repeated appends from reallocating each time: capacity 100 with need 101
// becomes 158.
void grow(ByteArray *a, uint64_t need) {
  if (a->capacity >= need) return;
  uint64_t cap = a->capacity + a->capacity / 2 + 8;
  if (cap < need) cap = need;
  // Matters where size_t is narrower than 64 bits: the cast below would cut the request short.
  if (cap > SIZE_MAX) allocation_failed();
  void *p = std::realloc(a->data, size_t(cap));
  if (!p) allocation_failed();
  a->data = static_cast<uint8_t *>(p);
  a->capacity = cap;
}

uint32_t le32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint32_t le24(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16; }
uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

}  // namespace

uint8_t *ByteArray_Resize(ByteArray *array, uint64_t n) {
  grow(array, n);
  array->size = n;
  return array->data;
}

void ByteArray_AppendData(ByteArray *array, const uint8_t *bytes, uint64_t n) {
  grow(array, array->size + n);
  // With n of 0 either pointer may be null, which memcpy does not allow.
  if (n) std::memcpy(array->data + array->size, bytes, size_t(n));
  array->size += n;
}

void ByteArray_Destroy(ByteArray *array) {
  std::free(array->data);
  array->data = nullptr;
}

// The launcher's applier is the one applier: the same checks for a patch
// whichever side of the program hands it in.
uint8_t *ApplyBps(const uint8_t *source, size_t source_size, const uint8_t *patch, size_t patch_size,
                  size_t *target_size) {
  uint8_t *target = nullptr;
  size_t size = 0;
  // On failure the caller's target_size keeps its old value.
  if (!bps_apply(source, source_size, patch, patch_size, &target, &size)) return nullptr;
  if (target_size) *target_size = size;
  return target;
}

void FindIndexInMemblk(MemBlk *out, MemBlk block, uint32_t index) {
  *out = {nullptr, 0};
  if (!block.data || block.size < 2) return;
  const uint8_t *d = block.data;
  const uint16_t t = le16(d + block.size - 2);
  const bool wide = !(t & 0x8000);
  uint64_t region_end = block.size - 2;
  uint32_t count = t & 0xFFF;
  if (t & 0x4000) {
    if (block.size < 4) return;
    const uint32_t last = count;
    // With a remap, the trailer's low 12 bits are the highest index accepted, and the word before
    // it holds the offset count.
    count = le16(d + block.size - 4);
    const uint64_t entry = count < 256 ? 1 : 2;
    const uint64_t table = (uint64_t(last) + 1) * entry;
    if (index > last || table > block.size - 4) return;
    region_end = block.size - 4 - table;
    const uint8_t *remap = d + region_end;
    index = entry == 1 ? remap[index] : le16(remap + 2 * uint64_t(index));
  }
  // Equality is valid: count offsets separate count + 1 elements, the first starting right after
  // the table and the last ending at region_end.
  if (index > count) return;
  const uint64_t width = wide ? 4 : 2;
  const uint64_t table = uint64_t(count) * width;
  if (table > region_end) return;
  auto offset = [&](uint32_t i) -> uint64_t { return wide ? le32(d + i * width) : le16(d + i * width); };
  // Two 16-bit offsets 5 and 9 make a 4-byte table, so element 1 spans bytes 9 to 13.
  const uint64_t start = table + (index > 0 ? offset(index - 1) : 0);
  const uint64_t end = index == count ? region_end : table + offset(index);
  if (start <= end && end <= region_end) *out = {d + start, end - start};
}

const uint8_t *FindAddrInMemblk(MemBlk block, uint32_t address) {
  if (!block.data || block.size < 2) return nullptr;
  const uint8_t *d = block.data;
  const uint64_t n = le16(d);
  if (n == 0 || block.size < 2 + 6 * n) return nullptr;
  const uint8_t *keys = d + 2, *values = d + 2 + 3 * n;
  if (address < le24(keys)) return nullptr;
  uint64_t lo = 0, hi = n;  // keys[lo] <= address < keys[hi]
  while (hi - lo > 1) {
    const uint64_t mid = (lo + hi) / 2;
    if (le24(keys + 3 * mid) <= address) lo = mid;
    else hi = mid;
  }
  // Values count from the block's start: key 0x8000 with value 0x20 puts address 0x8005 at offset
  // 0x25.
  const uint64_t offset = uint64_t(address) - le24(keys + 3 * lo) + le24(values + 3 * lo);
  return offset < block.size ? d + offset : nullptr;
}
