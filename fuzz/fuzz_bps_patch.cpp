// Hostile BPS patches against a small source, and hostile packed blocks
// against the two block look-ups. The first input byte chooses the source
// length and whether the harness seals the patch's source and patch CRCs,
// so the action parser is reached without the fuzzer forging checksums.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/bps/bps.h"
#include "host/services/hash/hash.h"
#include "runtime/common/le.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  data++, size--;
  const size_t source_size = std::min<size_t>(size, (mode & 0x3F) * 4);
  std::vector<uint8_t> source(data, data + source_size);
  std::vector<uint8_t> patch(data + source_size, data + size);
  if ((mode & 0x40) && patch.size() >= 16) {
    std::memcpy(patch.data(), "BPS1", 4);
    le_store32(patch.data() + patch.size() - 12, crc32_compute(source.data(), source.size()));
    le_store32(patch.data() + patch.size() - 4, crc32_compute(patch.data(), patch.size() - 4));
  }
  size_t target_size = 0;
  uint8_t *target = ApplyBps(source.data(), source.size(), patch.data(), patch.size(), &target_size);
  if (target) {
    // A result is whole: its CRC is the one the patch promised.
    if (crc32_compute(target, target_size) != (uint32_t(patch[patch.size() - 8]) | patch[patch.size() - 7] << 8 |
                                               patch[patch.size() - 6] << 16 | uint32_t(patch[patch.size() - 5]) << 24))
      std::abort();
    std::free(target);
  }

  // The same bytes as packed blocks, in their own exact-size copy.
  std::vector<uint8_t> block(data, data + size);
  const MemBlk blk = {block.empty() ? nullptr : block.data(), block.size()};
  for (uint32_t index : {0u, 1u, 2u, 255u, 4095u, uint32_t(mode) * 17}) {
    MemBlk out;
    FindIndexInMemblk(&out, blk, index);
    if (out.data && (out.data < block.data() || out.data + out.size > block.data() + block.size())) std::abort();
  }
  for (uint32_t address : {0u, 0x8000u, 0xFFFFFFu, uint32_t(mode) << 12}) {
    const uint8_t *p = FindAddrInMemblk(blk, address);
    if (p && (p < block.data() || p >= block.data() + block.size())) std::abort();
  }
  return 0;
}
