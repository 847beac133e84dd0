// Any bytes as a ROM patch of any of the three formats, through the
// dispatch by magic. The first byte picks the source length. A success
// stays under the output cap and every byte of it is readable; a failure
// hands nothing out.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "host/bps/rom_patch_formats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const size_t source_size = std::min<size_t>(size - 1, data[0] * 3u);
  const std::vector<uint8_t> source(data + 1, data + 1 + source_size);
  const std::vector<uint8_t> patch(data + 1 + source_size, data + size);
  static uint8_t mark;
  uint8_t *out = &mark;
  size_t out_size = 7;
  const uint8_t none = 0;
  const bool ok = rom_patch_apply(source.empty() ? &none : source.data(), source.size(),
                                  patch.empty() ? &none : patch.data(), patch.size(), &out, &out_size);
  if (!ok) {
    if (out != &mark || out_size != 7) std::abort();
    return 0;
  }
  if (!out || out_size > kRomPatchMaxOutput) std::abort();
  volatile uint8_t sum = 0;
  for (size_t i = 0; i < out_size; i++) sum = sum + out[i];
  std::free(out);
  return 0;
}
