// Throughput of the host hashes over a 16 MiB buffer (the largest ROM image).
#include <chrono>
#include <cstdio>
#include <vector>

#include "host/services/hash/hash.h"

namespace {

template <typename Fn>
void run(const char *name, const std::vector<uint8_t> &buf, int reps, Fn fn) {
  fn();  // warm the caches and tables
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < reps; ++i) fn();
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%-14s %8.1f MiB/s\n", name, double(buf.size()) * reps / (1024.0 * 1024.0) / s);
}

}  // namespace

int main() {
  std::vector<uint8_t> buf(16u << 20);
  // Multiplication binds before the shift, so each byte is bits 13 to 20 of the product.
  for (size_t i = 0; i < buf.size(); ++i) buf[i] = uint8_t(i * 2654435761u >> 13);
  volatile uint32_t sink = 0;
  // Sized for a SHA-256 digest; SHA-1 fills only the first 20 bytes.
  uint8_t out[32];
  // Pass counts differ per hash, but run multiplies the buffer size by them, so the rates stay
  // comparable: 8 passes count as 128 MiB.
  run("crc32_compute", buf, 8, [&] { sink = sink + crc32_compute(buf.data(), buf.size()); });
  run("crc32 bitwise", buf, 1, [&] { sink = sink + crc32(buf.data(), buf.size()); });
  run("sha256", buf, 2, [&] { sha256_compute(buf.data(), buf.size(), out); sink = sink + out[0]; });
  run("sha1", buf, 2, [&] { snes_sha1_compute(buf.data(), buf.size(), out); sink = sink + out[0]; });
  return 0;
}
