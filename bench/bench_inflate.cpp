// Output rate of the runtime's DEFLATE decoder on one core, over a 64 MiB
// member of mixed content (text-like words, random bytes, runs of one byte)
// from a fixed-seed generator, so every run decodes the same streams. zlib
// makes the streams once: level 6 (the usual archive member, and the one
// with the floor), level 6 with fixed codes only, and level 0 (stored
// blocks). Each is decoded several times; the best pass counts.
//   bench_inflate [passes]
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_clock.h"
#include "modruntime/archive/inflate.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kMemberSize = 64u << 20;

// xorshift64*: fixed seed, the same bytes on every machine.
struct Rng {
  uint64_t s = 0x9E3779B97F4A7C15ull;
  uint32_t next() {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return uint32_t((s * 0x2545F4914F6CDD1Dull) >> 32);
  }
};

Bytes mixed_member() {
  static const char *const words[] = {"the ",    "mod ",   "archive ", "holds ",    "a ",      "manifest ",
                                      "and ",    "every ", "member ",  "is ",       "stored ", "or ",
                                      "deflated ", "at ",  "install ", "time.\n",   "sprite ", "palette ",
                                      "room ",   "{\n",    "  id = ",  "\"field\"\n", "42 ",    "}\n"};
  Rng rng;
  Bytes out;
  out.reserve(kMemberSize);
  while (out.size() < kMemberSize) {
    const uint32_t kind = rng.next() % 8;
    const size_t piece = 2048 + rng.next() % 30000;
    if (kind < 5) {  // text
      for (size_t n = 0; n < piece;) {
        const char *w = words[rng.next() % (sizeof words / sizeof *words)];
        const size_t len = std::strlen(w);
        out.insert(out.end(), w, w + len);
        n += len;
      }
    } else if (kind < 7) {  // random bytes
      for (size_t n = 0; n < piece; ++n) out.push_back(uint8_t(rng.next()));
    } else {  // runs
      for (size_t n = 0; n < piece;) {
        const size_t run = 1 + rng.next() % 600;
        out.insert(out.end(), run, uint8_t(rng.next()));
        n += run;
      }
    }
  }
  out.resize(kMemberSize);
  return out;
}

Bytes zlib_deflate(const Bytes &input, int level, int strategy) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy) != Z_OK) std::abort();
  Bytes out(deflateBound(&z, uLong(input.size())));
  z.next_in = const_cast<Bytef *>(input.data());
  z.avail_in = uInt(input.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  const int passes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
  const Bytes member = mixed_member();
  struct Kind {
    const char *name;
    int level, strategy;
    double floor_mb_s;  // 0: none
  } kinds[] = {{"level 6        ", 6, Z_DEFAULT_STRATEGY, 20},
               {"level 6, fixed ", 6, Z_FIXED, 0},
               {"level 0, stored", 0, Z_DEFAULT_STRATEGY, 0}};
  bool all_ok = true;
  for (const Kind &k : kinds) {
    const Bytes packed = zlib_deflate(member, k.level, k.strategy);
    Bytes out;
    double best = 1e30;
    bool ok = true;
    for (int p = 0; p < passes; ++p) {
      const double t0 = bench_thread_seconds();
      ok = Kestrune::inflate_deflate(packed.data(), packed.size(), uint32_t(member.size()), out) && ok;
      const double t = bench_thread_seconds() - t0;
      if (t < best) best = t;
    }
    ok = ok && out == member;
    all_ok = all_ok && ok;
    const double rate = double(member.size()) / best / 1e6;
    char floor[48] = "";
    if (k.floor_mb_s > 0)
      std::snprintf(floor, sizeof floor, "  floor %.0f MB/s: %s", k.floor_mb_s, rate >= k.floor_mb_s ? "met" : "MISSED");
    std::printf("%s  %5.1f MiB from %5.1f MiB  %7.1f MB/s of output  (best of %d, %6.3f s)%s%s\n", k.name,
                double(member.size()) / (1 << 20), double(packed.size()) / (1 << 20), rate, passes, best,
                ok ? "" : "  WRONG OUTPUT", floor);
  }
  return all_ok ? 0 : 1;
}
