// Time to apply the ROM patches a user hands the launcher, with the images
// in memory: a BPS patch that makes an 8 MiB target from an 8 MiB source in
// a mix of runs kept from the source, literal runs, copies from elsewhere
// in the source and from the target already written (some of them short
// repeats), with all three CRCs checked; and an IPS patch of 10,000 records
// on a 4 MiB source, a few of them past its end. Several runs on the
// calling thread; the median counts.
//   bench_rom_patch [runs]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_clock.h"
#include "host/bps/rom_patch_formats.h"
#include "tests/host/bps/patch_writer.h"

namespace {

using patch_writer::BpsWriter;
using patch_writer::Bytes;
using patch_writer::IpsWriter;

constexpr size_t kBpsSize = 8u << 20;
constexpr size_t kIpsSource = 4u << 20;
constexpr int kIpsRecords = 10000;
constexpr double kBpsFloorMs = 50.0;

// xorshift64*: fixed seed, the same bytes on every machine.
struct Rng {
  uint64_t s = 0x9E3779B97F4A7C15ull;
  uint64_t next() {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return s * 0x2545F4914F6CDD1Dull;
  }
  uint32_t below(uint32_t n) { return uint32_t((next() >> 32) % n); }
};

// The patch and the target it must make, built together.
void make_bps(const Bytes &source, Bytes *patch, Bytes *target) {
  Rng rng;
  BpsWriter w;
  Bytes &t = *target;
  t.clear();
  t.reserve(kBpsSize);  // target copies read from it while it grows
  int64_t source_cursor = 0, target_cursor = 0;
  while (t.size() < kBpsSize) {
    const size_t left = kBpsSize - t.size();
    const uint32_t kind = t.size() < 64 ? 1 : rng.below(4);
    size_t len = std::min<size_t>(left, 64 + rng.below(kind == 1 ? 192 : 4032));
    if (kind == 0) {  // SourceRead
      w.source_read(len);
      t.insert(t.end(), source.begin() + int64_t(t.size()), source.begin() + int64_t(t.size() + len));
    } else if (kind == 1) {  // TargetRead
      Bytes literal(len);
      for (uint8_t &b : literal) b = uint8_t(rng.next() >> 56);
      w.target_read(literal);
      t.insert(t.end(), literal.begin(), literal.end());
    } else if (kind == 2) {  // SourceCopy from anywhere in the source
      const int64_t from = rng.below(uint32_t(source.size() - len));
      w.source_copy(from - source_cursor, len);
      t.insert(t.end(), source.begin() + from, source.begin() + from + int64_t(len));
      source_cursor = from + int64_t(len);
    } else {  // TargetCopy: a far block, or a short pattern repeated
      const bool repeat = rng.below(4) == 0;
      const size_t reach = std::min<size_t>(t.size(), 1u << 20);
      const size_t distance = repeat ? 1 + rng.below(8) : 64 + rng.below(uint32_t(reach - 63));
      const int64_t from = int64_t(t.size() - std::min(distance, t.size()));
      w.target_copy(from - target_cursor, len);
      for (size_t i = 0; i < len; i++) t.push_back(t[size_t(from) + i]);
      target_cursor = from + int64_t(len);
    }
  }
  *patch = w.finish(source, t);
}

// Data and run records across the source, one in fifty past its end.
void make_ips(const Bytes &source, Bytes *patch, Bytes *target) {
  Rng rng;
  IpsWriter w(3);
  Bytes &t = *target;
  t = source;
  for (int r = 0; r < kIpsRecords; r++) {
    const bool past = r % 50 == 49;
    const uint32_t at = past ? uint32_t(kIpsSource) + rng.below(1u << 16) : rng.below(uint32_t(kIpsSource - 256));
    const bool run = rng.below(5) == 0;
    const uint32_t len = 1 + rng.below(run ? 255 : 63);
    if (t.size() < at + len) t.resize(at + len, 0);
    if (run) {
      const uint8_t value = uint8_t(rng.next() >> 56);
      w.run(at, uint16_t(len), value);
      std::memset(t.data() + at, value, len);
    } else {
      Bytes record(len);
      for (uint8_t &b : record) b = uint8_t(rng.next() >> 56);
      w.data(at, record);
      std::memcpy(t.data() + at, record.data(), len);
    }
  }
  *patch = w.end();
}

struct Figures {
  double median, min, max;
  bool ok;
};

Figures measure(const Bytes &source, const Bytes &patch, const Bytes &want, int runs) {
  std::vector<double> ms;
  bool ok = true;
  for (int i = 0; i < runs + 1; i++) {
    uint8_t *out = nullptr;
    size_t size = 0;
    const double t0 = bench_thread_seconds();
    const bool applied = rom_patch_apply(source.data(), source.size(), patch.data(), patch.size(), &out, &size);
    const double t1 = bench_thread_seconds();
    if (!applied || size != want.size() || std::memcmp(out, want.data(), size) != 0) ok = false;
    std::free(out);
    if (i > 0) ms.push_back((t1 - t0) * 1e3);  // the first run also faults the pages in
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.front(), ms.back(), ok};
}

}  // namespace

int main(int argc, char **argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  Rng rng;
  rng.s = 0x0123456789ABCDEFull;
  Bytes source(kBpsSize);
  for (uint8_t &b : source) b = uint8_t(rng.next() >> 56);

  Bytes patch, target;
  make_bps(source, &patch, &target);
  const Figures bps = measure(source, patch, target, runs);
  std::printf("rom patch BPS, %zu MiB target, %zu KiB patch  %.3f ms median  (min %.3f, max %.3f, %d runs)%s  "
              "floor at most %.1f ms: %s\n",
              kBpsSize >> 20, patch.size() >> 10, bps.median, bps.min, bps.max, runs, bps.ok ? "" : "  WRONG RESULT",
              kBpsFloorMs, bps.median <= kBpsFloorMs ? "met" : "MISSED");

  const Bytes ips_source(source.begin(), source.begin() + kIpsSource);
  make_ips(ips_source, &patch, &target);
  const Figures ips = measure(ips_source, patch, target, runs);
  std::printf("rom patch IPS, %zu MiB source, %d records  %.3f ms median  (min %.3f, max %.3f, %d runs)%s\n",
              kIpsSource >> 20, kIpsRecords, ips.median, ips.min, ips.max, runs, ips.ok ? "" : "  WRONG RESULT");
  return bps.ok && ips.ok ? 0 : 1;
}
