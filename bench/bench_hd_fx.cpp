// Cost per frame of the HD post effects at the native and the four-times
// frame sizes: each effect alone and all of them together, with the worker
// bands and on one thread.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "video/hd/hd_fx.h"

namespace {

struct Setting {
  const char *label;
  const char *names[6];
  float values[6];
};

const Setting kSettings[] = {
    {"tiltshift", {"tiltshift"}, {1}},
    {"bloom", {"bloom", "bloom_threshold"}, {1, 0.5f}},
    {"vignette", {"vignette"}, {0.7f}},
    {"contrast+sat", {"contrast", "saturation"}, {1.2f, 1.3f}},
    {"all", {"tiltshift", "bloom", "bloom_threshold", "vignette", "contrast", "saturation"}, {1, 1, 0.5f, 0.7f, 1.2f, 1.3f}},
};

template <typename Fn>
double ms_per_frame(int reps, Fn fn) {
  fn();  // sizes the working images
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < reps; ++i) fn();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / reps;
}

}  // namespace

int main() {
  std::printf("%-10s %-13s %10s %10s\n", "size", "effects", "bands ms", "inline ms");
  for (int scale : {1, 4}) {
    const int w = 256 * scale, h = 224 * scale, reps = scale == 1 ? 200 : 20;
    std::vector<uint32_t> frame(size_t(w) * h), work;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) frame[size_t(y) * w + x] = uint32_t((x * 5) & 255) << 16 | uint32_t((y * 3) & 255) << 8 | uint32_t((x ^ y) & 255);
    for (const Setting &s : kSettings) {
      HdFx_Defaults(HdFx_Params());
      for (int i = 0; i < 6 && s.names[i]; i++) HdFx_Set(HdFx_Params(), s.names[i], s.values[i]);
      const double bands = ms_per_frame(reps, [&] {
        work = frame;
        HdFx_Apply(work.data(), w, h, w, nullptr, 0);
      });
      const double one = ms_per_frame(reps, [&] {
        work = frame;
        hdfx_detail::ApplyInline(work.data(), w, h, w, nullptr, 0);
      });
      std::printf("%4dx%-5d %-13s %10.3f %10.3f\n", w, h, s.label, bands, one);
    }
  }
  return 0;
}
