// Hostile packed blocks against the two block look-ups: every view they
// hand back lies inside the block.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "host/bps/bps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  data++, size--;
  // An exact-size copy, so reading one byte past the end is caught.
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
