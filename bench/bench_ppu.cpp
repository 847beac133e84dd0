// Time to draw one 224-line frame of a busy scene: mode 0 with all four
// layers scrolled, 128 sprites of 16x16 spread over the picture, windows on
// two layers and colour math with the sub screen (so both screens resolve);
// the same sprites over modes 1 and 7 for comparison. Each scene is drawn by
// the whole-line renderer, by the per-layer compositor, and by the per-layer
// compositor with 88 columns of side space on each side (432 pixels). One core.
//   bench_ppu [frames [scene [way]]]   (default 2000 frames, every scene and way;
//   scene and way are indices 0-2 to time only one of them, e.g. under a profiler)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "snes/ppu/ppu.h"
#include "tests/snes/ppu/ppu_busy_scenes.h"

namespace {

using ppubusy::Way;

double time_frames(Ppu *p, std::vector<uint32_t> &frame, const Way &way, int frames, double *best) {
  *best = 1e9;
  const auto start = std::chrono::steady_clock::now();
  for (int f = 0; f < frames; f++) {
    const auto t0 = std::chrono::steady_clock::now();
    ppubusy::begin_frame(p, frame, way);
    for (int line = 0; line <= 224; line++) ppu_runLine(p, line);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (ms < *best) *best = ms;
  }
  const double total = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return total / frames;
}

}  // namespace

int main(int argc, char **argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int only_scene = argc > 2 ? std::atoi(argv[2]) : -1;
  const int only_way = argc > 3 ? std::atoi(argv[3]) : -1;
  Ppu *p = ppu_init();
  std::vector<uint32_t> frame;
  // A hash of one more frame (picture and line buffers) per scene and way,
  // so that a faster drawer can be checked against the one before it.
  uint64_t check = 0;
  for (int si = 0; si < 3; si++) {
    if (only_scene >= 0 && si != only_scene) continue;
    for (int wi = 0; wi < 3; wi++) {
      const Way &way = ppubusy::kWays[wi];
      if (only_way >= 0 && wi != only_way) continue;
      ppubusy::build_scene(p, si);
      double best;
      time_frames(p, frame, way, frames / 10 + 1, &best);  // warm-up
      const double avg = time_frames(p, frame, way, frames, &best);
      check = check * 31 + ppubusy::frame_hash(p, frame, way);
      std::printf("%-58s %-32s %7.3f ms/frame avg  %7.3f ms best  (%d frames)\n", ppubusy::kScenes[si].name, way.name,
                  avg, best, frames);
    }
  }
  std::printf("checksum %016llx\n", static_cast<unsigned long long>(check));
  ppu_free(p);
  return 0;
}
