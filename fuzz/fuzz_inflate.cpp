// Hostile raw DEFLATE streams through the runtime's decoder, checked one
// way against zlib's raw inflater: zlib is the stricter of the two (it
// refuses incomplete codes and oversized headers that the runtime takes),
// so whatever zlib expands completely, the runtime must expand to the same
// bytes given that length, and must refuse given one byte less. Any other
// expected size must never be exceeded; the bound refuses a stream, it never
// cuts one short, so a success under it holds exactly zlib's bytes.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "modruntime/archive/inflate.h"

namespace {

constexpr size_t kCap = 1u << 20;

void require(bool condition) {
  if (!condition) std::abort();
}

// zlib's expansion of the whole input as one raw stream; false when zlib
// refuses it, it does not end, or it would not fit the cap.
bool zlib_inflate(const uint8_t *data, size_t size, std::vector<uint8_t> &out) {
  out.resize(kCap);
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) std::abort();
  z.next_in = const_cast<Bytef *>(data);
  z.avail_in = uInt(size);
  z.next_out = out.data();
  z.avail_out = uInt(kCap);
  const int rc = inflate(&z, Z_FINISH);
  const size_t n = z.total_out;
  inflateEnd(&z);
  if (rc != Z_STREAM_END || n >= kCap) return false;
  out.resize(n);
  return true;
}

// An expected size from the input's own bytes, so a finding replays: near
// zlib's length when there is one, anywhere below the cap otherwise.
uint32_t some_expected_size(const uint8_t *data, size_t size, bool zlib_ok, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
  const uint32_t spread = (h >> 1) % 64;
  if (zlib_ok && (h & 1)) return n + spread >= 32 ? uint32_t(n + spread - 32) : spread;
  return (h >> 1) % kCap;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static std::vector<uint8_t> reference, out;
  const bool zlib_ok = zlib_inflate(data, size, reference);
  const size_t n = zlib_ok ? reference.size() : 0;

  if (zlib_ok) {
    require(Kestrune::inflate_deflate(data, size, uint32_t(n), out));
    require(out == reference);
    if (n > 0) require(!Kestrune::inflate_deflate(data, size, uint32_t(n - 1), out));
  }

  const uint32_t expected = some_expected_size(data, size, zlib_ok, n);
  if (Kestrune::inflate_deflate(data, size, expected, out)) {
    require(out.size() <= expected);
    if (zlib_ok) require(expected >= n && out == reference);
  } else if (zlib_ok) {
    require(expected < n);
  }
  return 0;
}
