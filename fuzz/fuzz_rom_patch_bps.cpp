// Hostile BPS patches against a small source. The first byte picks the
// source length and whether the harness seals the source and patch CRCs,
// so the action reader is reached without the fuzzer forging checksums.
// Bounds are AddressSanitizer's; a result must carry the footer's CRC.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/bps/rom_patch_formats.h"
#include "host/services/hash/hash.h"
#include "runtime/common/le.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  data++, size--;
  const size_t source_size = std::min<size_t>(size, (mode & 0x3F) * 4);
  const std::vector<uint8_t> source(data, data + source_size);
  std::vector<uint8_t> patch(data + source_size, data + size);
  const uint8_t none = 0;
  if ((mode & 0x40) && patch.size() >= 19) {
    std::memcpy(patch.data(), "BPS1", 4);
    le_store32(patch.data() + patch.size() - 12, crc32_compute(source.empty() ? &none : source.data(), source.size()));
    le_store32(patch.data() + patch.size() - 4, crc32_compute(patch.data(), patch.size() - 4));
  }
  static uint8_t mark;
  uint8_t *out = &mark;
  size_t out_size = 7;
  const bool ok = bps_apply(source.empty() ? &none : source.data(), source.size(),
                            patch.empty() ? &none : patch.data(), patch.size(), &out, &out_size);
  if (!ok) {
    if (out != &mark || out_size != 7) std::abort();
    return 0;
  }
  if (out_size > kRomPatchMaxOutput ||
      crc32_compute(out_size ? out : &none, out_size) != le_load32(patch.data() + patch.size() - 8))
    std::abort();
  std::free(out);
  return 0;
}
