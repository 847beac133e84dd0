// Cost per displayed frame of the history features on a busy cartridge (a
// tone, moving sprites and an HDMA gradient under the beam-exact frame
// driver): plain frames against run-ahead of two with the rewind ring
// recording at its defaults. Each displayed frame draws its picture as the
// host's capture does. Plain figures, one per line.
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

void report(const char *name, double ms) {
  std::printf("%-28s %7.3f ms/frame  %7.1f displayed frames/s  %5.1f%% of one core at 60 Hz\n", name, ms,
              1000.0 / ms, ms * 60.0 / 10.0);
}

}  // namespace

int main(int argc, char **argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 1200;
  const std::vector<uint8_t> rom = read_rom(std::string(KESTRUNE_ROM_DIR) + "/snapshot_av.sfc");
  if (rom.empty() || !boot(rom)) {
    std::fprintf(stderr, "bench_history: cannot build the machine from snapshot_av.sfc\n");
    return 1;
  }
  s_picture.assign(size_t(256 + 2 * g_ppu->side_max) * 224, 0);
  const int width = 256 + 2 * g_ppu->side_max;

  const double plain = per_frame_ms(frames, [] {
    RtlRunFrame(0);
    draw_picture(s_picture.data());
  });

  const double emulate = per_frame_ms(frames, [] { RtlRunFrame(0); });

  // Run-ahead alone, then with the rewind ring recording.
  if (!boot(rom)) return 1;
  snes_runahead_set_frames(2);
  snes_runahead_set_capture(capture, nullptr);
  auto ahead_frame = [] {
    if (!snes_runahead_run_frame(0)) {
      RtlRunFrame(0);
      draw_picture(s_picture.data());
    }
  };
  const double ahead = per_frame_ms(frames, ahead_frame);
  snes_rewind_set_defaults(1, 0, 0);
  snes_rewind_configure();
  const double history = per_frame_ms(frames, [&] {
    ahead_frame();
    snes_rewind_note_framebuffer(s_picture.data(), width, 224);
    snes_rewind_note_frame();
  });
  const int still_ahead = snes_runahead_frames();
  snes_runahead_shutdown();
  snes_rewind_shutdown();

  // The rollback pair alone.
  std::vector<uint8_t> image(static_cast<size_t>(RtlRollbackSnapshotBound()));
  size_t size = 0;
  const double save = per_frame_ms(200, [&] { size = RtlRollbackSaveToMemory(image.data(), image.size()); });
  const double load = per_frame_ms(200, [&] { RtlRollbackLoadFromMemory(image.data(), size); });

  std::printf("frames %d on snapshot_av (beam-exact driver)\n", frames);
  report("plain", plain);
  report("plain, emulation only", emulate);
  report("run-ahead 2", ahead);
  report("run-ahead 2 + rewind", history);
  std::printf("rollback save %.3f ms, load %.3f ms (%zu bytes)\n", save, load, size);
  std::printf("ratio %.2f; run-ahead still on: %s\n", history / plain, still_ahead == 2 ? "yes" : "NO");
  return still_ahead == 2 ? 0 : 1;
}
