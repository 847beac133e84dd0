// Time the launcher takes to take a new ROM: one 8 MiB cartridge image
// (fixed-seed random bytes, written once to a temporary file) read and
// checked against all three expected identities (CRC-32, one SHA-256 and
// one SHA-1 entry), as when the user picks a file. Several runs on the
// calling thread; the median counts, since the first run also warms the
// file cache.
//   bench_launcher_rom [runs]
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "launcher/model/launcher_model.h"

namespace {

constexpr size_t kRomSize = 8u << 20;
constexpr double kFloorMs = 100.0;

// xorshift64*: fixed seed, the same bytes on every machine.
struct Rng {
  uint64_t s = 0x9E3779B97F4A7C15ull;
  uint8_t next() {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return uint8_t((s * 0x2545F4914F6CDD1Dull) >> 56);
  }
};

}  // namespace

int main(int argc, char **argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  std::vector<uint8_t> rom(kRomSize);
  Rng rng;
  for (auto &b : rom) b = rng.next();

  std::string tmpl = (std::filesystem::temp_directory_path() / "bench_launcher_rom_XXXXXX").string();
  char *path = tmpl.data();
  const int fd = mkstemp(path);
  if (fd < 0) return 1;
  const bool written = write(fd, rom.data(), rom.size()) == ssize_t(rom.size());
  close(fd);
  if (!written) {
    unlink(path);
    return 1;
  }

  uint8_t sha256[1][32];
  zazuroui_sha256_compute(rom.data(), rom.size(), sha256[0]);
  uint8_t sha1[20];
  zazuroui_sha1_compute(rom.data(), rom.size(), sha1);
  char sha1_hex[41];
  zazuroui_sha1_hex(sha1, sha1_hex);
  const char *sha1_list[] = {sha1_hex};

  auto model = std::make_unique<LauncherModel>();
  model->has_crc32 = true;
  model->expected_crc32 = zazuroui_crc32_compute(rom.data(), rom.size());
  model->sha256_list = sha256;
  model->sha256_count = 1;
  model->sha1_list = sha1_list;
  model->sha1_count = 1;

  std::vector<double> ms;
  bool ok = true;
  for (int r = 0; r < runs; ++r) {
    const double t0 = bench_thread_seconds();
    launcher_model_set_rom(model.get(), path);
    ms.push_back((bench_thread_seconds() - t0) * 1e3);
    ok = ok && model->crc32_matched && model->sha256_matched && model->sha1_matched;
  }
  unlink(path);
  std::sort(ms.begin(), ms.end());
  const double median = ms[ms.size() / 2];
  std::printf("set_rom, 8 MiB ROM, CRC-32 + SHA-256 + SHA-1  %7.1f ms median  (min %.1f, max %.1f, %d runs)%s"
              "  floor at most %.0f ms: %s\n",
              median, ms.front(), ms.back(), runs, ok ? "" : "  WRONG VERDICTS", kFloorMs,
              median <= kFloorMs ? "met" : "MISSED");
  return ok ? 0 : 1;
}
