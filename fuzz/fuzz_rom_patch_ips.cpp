// IPS against IPS32: the input is read as a list of records, written once
// with 24-bit offsets and once with 32-bit ones; both images must agree, or
// both patches must fail. The first byte picks the source length, whether
// the terminators are written, and whether offsets may reach past 64 KiB
// (most runs keep them near, where a run costs no 16 MiB image).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/bps/rom_patch_formats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  data++, size--;
  const size_t source_size = std::min<size_t>(size, (mode & 0x3F) * 2);
  const std::vector<uint8_t> source(data, data + source_size);
  data += source_size, size -= source_size;

  std::vector<uint8_t> ips = {'P', 'A', 'T', 'C', 'H'}, ips32 = {'I', 'P', 'S', '3', '2'};
  // Record: 3 offset bytes, 2 size bytes, then the data, or 3 run bytes for size 0.
  for (size_t pos = 0; pos + 5 <= size;) {
    const uint8_t *r = data + pos;
    const size_t body = (r[3] << 8 | r[4]) ? size_t(r[3] << 8 | r[4]) : 3;
    if (pos + 5 + body > size) break;
    pos += 5 + body;
    const uint8_t top = (mode & 0x40) ? r[0] : 0;
    // An IPS record at offset "EOF" is its terminator; IPS32 has no such offset.
    if (top == 'E' && r[1] == 'O' && r[2] == 'F') continue;
    for (std::vector<uint8_t> *p : {&ips, &ips32}) {
      if (p == &ips32) p->push_back(0);
      p->push_back(top);
      p->insert(p->end(), r + 1, r + 5 + body);
    }
  }
  if (mode & 0x80) {
    ips.insert(ips.end(), {'E', 'O', 'F'});
    ips32.insert(ips32.end(), {'E', 'E', 'O', 'F'});
  }

  uint8_t *a = nullptr, *b = nullptr;
  size_t a_size = 0, b_size = 0;
  const uint8_t none = 0;
  const uint8_t *src = source.empty() ? &none : source.data();
  const bool a_ok = ips_apply(src, source.size(), ips.data(), ips.size(), &a, &a_size);
  const bool b_ok = ips_apply(src, source.size(), ips32.data(), ips32.size(), &b, &b_size);
  if (a_ok != b_ok) std::abort();
  if (a_ok && (a_size != b_size || a_size < source.size() || (a_size && std::memcmp(a, b, a_size) != 0)))
    std::abort();
  std::free(a);
  std::free(b);
  return 0;
}
