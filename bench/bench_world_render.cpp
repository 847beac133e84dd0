// Milliseconds per wide frame of the stand-in field scene (tests/roms
// world_field), one core: the game's draw hook on a frame the capture armed,
// that is the native picture's line draws with the capture, then the wide
// redraw at the frame end, against the same hook with the renderer's gate
// shut (the native picture alone); with the redraw's line draws a frame.
// Run at 256x224, 598x336 and 2048x512.
// The stock gate is opened by hand here: the image is ours, not the game's.
//   bench_world_render [frames (default 240)] [rom]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "game/entry/game_frame.h"
#include "game/entry/game_host.h"
#include "game/world/world_services.h"
#include "game/world/world_state.h"
#include "runtime/rtl/rtl.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"
#include "tests/runtime/driver/driver_test_machine.h"

namespace {

std::vector<uint8_t> read_file(const std::string &path) {
  std::vector<uint8_t> bytes;
  if (FILE *f = std::fopen(path.c_str(), "rb")) {
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
  }
  return bytes;
}

std::vector<uint32_t> s_picture(256 * 240);

// Thread seconds per draw of `frames` frames; each frame first runs the
// game (untimed), then its draw hook (timed). Counts the frames whose reason
// word began with "ready".
double draw_seconds(int frames, bool wide, int *ready, double *row_draws) {
  QelWorldState *w = QelWorldStateRecord();
  double total = 0;
  uint64_t draws = 0;
  *ready = 0;
  for (int f = 0; f < frames; f++) {
    w->stock_verified = wide ? 1 : 0;
    RtlRunFrame(0);
    PpuBeginDrawing(g_ppu, s_picture.data(), 256 * sizeof(uint32_t), kPpuRenderPerLayer);
    const double t0 = bench_thread_seconds();
    g_rtl_game_info->draw_ppu_frame();
    total += bench_thread_seconds() - t0;
    if (w->reason && std::strncmp(w->reason, "ready", 5) == 0) (*ready)++;
    draws += wide ? w->row_draws : 0;
  }
  *row_draws = double(draws) / frames;
  return total / frames;
}

}  // namespace

int main(int argc, char **argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 240;
  const std::string rom_path = argc > 2 ? argv[2] : std::string(KESTRUNE_ROM_DIR) + "/world_field.sfc";
  std::vector<uint8_t> rom = read_file(rom_path);
  if (rom.size() != (2u << 20)) {
    std::fprintf(stderr, "bench_world_render: %s is not the 2 MiB stand-in field scene\n", rom_path.c_str());
    return 1;
  }
  QelWorldState *w = QelWorldStateRecord();
  w->decided = 1;
  w->enabled = 1;
  RtlRegisterGame(&kGameInfo);
  if (!SnesInit(rom.data(), rom.size())) return 1;
  g_resume_pc = 0;
  // The floors: two redraws (run-ahead's real and last speculative frame)
  // in half a 60 Hz frame at the 16:9 size; the largest size at 60 Hz
  // without run-ahead. 0: none.
  struct Size {
    int width, height;
    double floor_ms;
  } sizes[] = {{256, 224, 0}, {598, 336, 4}, {2048, 512, 12}};
  for (const Size &s : sizes) {
    w->width = s.width;
    w->height = s.height;
    int ready = 0, native_ready = 0;
    double row_draws = 0, none = 0;
    draw_seconds(10, true, &ready, &row_draws);  // warm: the first frames pair the sprite lists
    const double wide = draw_seconds(frames, true, &ready, &row_draws);
    const double native = draw_seconds(frames, false, &native_ready, &none);
    char floor[48] = "";
    if (s.floor_ms > 0)
      std::snprintf(floor, sizeof floor, "  floor %.0f ms: %s", s.floor_ms, wide * 1e3 <= s.floor_ms ? "met" : "MISSED");
    std::printf("%4dx%-4d  wide frame %7.3f ms  (native picture %6.3f ms; redraw %7.3f ms, %.0f line draws)  "
                "%d/%d frames ready%s\n",
                s.width, s.height, wide * 1e3, native * 1e3, (wide - native) * 1e3, row_draws, ready, frames, floor);
  }
  drivertest::free_machine();
  return 0;
}
