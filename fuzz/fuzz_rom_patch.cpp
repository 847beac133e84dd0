// Hostile IPS and BPS files over a small source. The first input byte picks
// the source length, the size limit and whether the harness seals a BPS
// file's checksums, so the record and action readers are reached without
// the fuzzer forging CRCs. Only status codes come out.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/services/hash/hash.h"
#include "runtime/common/le.h"
#include "modruntime/patch/rom_patch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  data++, size--;
  const size_t source_size = std::min<size_t>(size, (mode & 0x1F) * 3);
  // Small limits reach the growth clamp; the large one is what the variant check uses.
  static const size_t kLimits[4] = {1, 100, 40000, 16u << 20};
  const size_t limit = kLimits[(mode >> 5) & 3];
  const std::vector<uint8_t> source(data, data + source_size);
  std::vector<uint8_t> patch(data + source_size, data + size);
  if ((mode & 0x80) && patch.size() >= 16) {
    std::memcpy(patch.data(), "BPS1", 4);
    le_store32(patch.data() + patch.size() - 12, crc32_compute(source.data(), source.size()));
    le_store32(patch.data() + patch.size() - 4, crc32_compute(patch.data(), patch.size() - 4));
  }
  const uint8_t none = 0;
  uint8_t *result = nullptr;
  size_t result_size = 0;
  const int32_t status = snes_rom_patch_apply(source.empty() ? &none : source.data(), source.size(),
                                              patch.empty() ? &none : patch.data(), patch.size(), limit, &result,
                                              &result_size);
  if (status < 0 || status > 5 || std::strcmp(snes_rom_patch_status_text(uint32_t(status)), "unknown patch error") == 0)
    std::abort();
  if (status == 0) {
    if (!result || result_size > limit) std::abort();
    // Every byte of the result is readable (ASan checks the bounds).
    volatile uint8_t sum = 0;
    for (size_t i = 0; i < result_size; i++) sum = sum + result[i];
    std::free(result);
  } else if (result || result_size) {
    std::abort();
  }
  return 0;
}
