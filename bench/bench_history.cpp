// Cost per displayed frame of the history features on a busy cartridge (a
// tone, moving sprites and an HDMA gradient under the beam-exact frame
// driver): plain frames against run-ahead of two with the rewind ring
// recording at its defaults, and the part of it that is the machine's own
// three frames and one picture. Each displayed frame draws its picture as
// the host's capture does. The variants take turns over several rounds;
// medians with their spread, one figure per line.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_rom.h"
#include "host/rewind/rewind.h"
#include "host/runahead/runahead.h"
#include "platform/posix/platform.h"
#include "runtime/driver/beam_frame_driver.h"
#include "runtime/rtl/rtl.h"
#include "runtime/snapshot/snapshot.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"

namespace {

std::vector<uint32_t> s_picture;

void draw_picture(uint32_t *px) {
  const int width = 256 + 2 * g_ppu->side_max;
  PpuBeginDrawing(g_ppu, px, uint32_t(width) * 4, 0);
  g_rtl_game_info->draw_ppu_frame();
  PpuBeginDrawing(g_ppu, nullptr, 0, 0);
}

void capture(void *, int grab) {
  if (grab) {
    draw_picture(s_picture.data());
    return;
  }
  PpuBeginDrawing(g_ppu, nullptr, 0, 0);
  g_rtl_game_info->draw_ppu_frame();
}

bool boot(const std::vector<uint8_t> &rom) {
  if (g_snes) snes_free(g_snes);
  g_snes = nullptr;
  g_kestrune_last_hdmaen = 0;
  RtlRegisterGame(snes_beam_frame_driver_game_info("bench"));
  if (!SnesInit(rom.data(), rom.size())) return false;
  snes_beam_frame_driver_reset();
  PpuBeginDrawing(g_ppu, nullptr, 0, 0);
  for (int i = 0; i < 30; i++) RtlRunFrame(0);  // past the set-up
  return true;
}

// Milliseconds per displayed frame over `frames` frames.
template <typename Fn>
double per_frame_ms(int frames, Fn fn) {
  const uint64_t t0 = platform_monotonic_ns();
  for (int i = 0; i < frames; i++) fn();
  return double(platform_monotonic_ns() - t0) / 1e6 / frames;
}

// One figure over several rounds: the machine is shared with other work, so
// the spread is reported and the median compared.
struct Figure {
  const char *name;
  std::vector<double> ms;
  double median() const {
    std::vector<double> v = ms;
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  }
  double min() const { return ms.empty() ? 0.0 : *std::min_element(ms.begin(), ms.end()); }
  double max() const { return ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()); }
};

void report(const Figure &f) {
  const double m = f.median();
  std::printf("%-34s %7.3f ms (min %6.3f, max %6.3f)  %6.1f displayed frames/s  %5.1f%% of one core at 60 Hz\n",
              f.name, m, f.min(), f.max(), 1000.0 / m, m * 60.0 / 10.0);
}

}  // namespace

// Arguments: frames per round (default 600), rounds (default 5).
int main(int argc, char **argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 600;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const std::vector<uint8_t> rom = read_rom(std::string(KESTRUNE_ROM_DIR) + "/snapshot_av.sfc");
  if (rom.empty() || !boot(rom)) {
    std::fprintf(stderr, "bench_history: cannot build the machine from snapshot_av.sfc\n");
    return 1;
  }
  s_picture.assign(size_t(256 + 2 * g_ppu->side_max) * 224, 0);
  const int width = 256 + 2 * g_ppu->side_max;

  snes_runahead_set_frames(2);
  snes_runahead_set_capture(capture, nullptr);
  snes_rewind_set_defaults(1, 0, 0);
  snes_rewind_configure();
  auto plain_frame = [] {
    RtlRunFrame(0);
    draw_picture(s_picture.data());
  };
  auto ahead_frame = [&] {
    if (!snes_runahead_run_frame(0)) plain_frame();
  };

  Figure plain{"plain"}, emulate{"plain, emulation only"}, three{"three frames + one picture"},
      ahead{"run-ahead 2"}, history{"run-ahead 2 + rewind"}, save{"rollback save"}, load{"rollback load"};
  std::vector<uint8_t> image(static_cast<size_t>(RtlRollbackSnapshotBound()));
  size_t size = 0;
  // The variants take turns, so a busy spell of the machine spreads over all.
  for (int r = 0; r < rounds; r++) {
    plain.ms.push_back(per_frame_ms(frames, plain_frame));
    emulate.ms.push_back(per_frame_ms(frames, [] { RtlRunFrame(0); }));
    // What run-ahead of two cannot avoid: three emulated frames and one
    // picture per displayed frame.
    three.ms.push_back(per_frame_ms(frames / 3 + 1, [&] {
      RtlRunFrame(0);
      RtlRunFrame(0);
      plain_frame();
    }));
    ahead.ms.push_back(per_frame_ms(frames, ahead_frame));
    history.ms.push_back(per_frame_ms(frames, [&] {
      ahead_frame();
      snes_rewind_note_framebuffer(s_picture.data(), width, 224);
      snes_rewind_note_frame();
    }));
    save.ms.push_back(per_frame_ms(200, [&] { size = RtlRollbackSaveToMemory(image.data(), image.size()); }));
    load.ms.push_back(per_frame_ms(200, [&] { RtlRollbackLoadFromMemory(image.data(), size); }));
  }
  const int still_ahead = snes_runahead_frames();
  snes_runahead_shutdown();
  snes_rewind_shutdown();

  std::printf("frames %d x %d rounds on snapshot_av (beam-exact driver); median, min and max per displayed frame\n",
              frames, rounds);
  for (const Figure *f : {&plain, &emulate, &three, &ahead, &history}) report(*f);
  std::printf("rollback save %.3f ms (min %.3f, max %.3f), load %.3f ms (min %.3f, max %.3f), %zu bytes\n",
              save.median(), save.min(), save.max(), load.median(), load.min(), load.max(), size);
  const double h = history.median();
  std::printf("run-ahead 2 + rewind: %.2f x plain; the machine's own three frames and picture are %.0f%% of it\n",
              h / plain.median(), 100.0 * three.median() / h);
  std::printf("floor 240 displayed frames/s: %s (%.1f)\n", 1000.0 / h >= 240.0 ? "met" : "NOT met", 1000.0 / h);
  std::printf("run-ahead still on: %s\n", still_ahead == 2 ? "yes" : "NO");
  return still_ahead == 2 ? 0 : 1;
}
