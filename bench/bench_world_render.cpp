// Milliseconds per wide frame of the stand-in field scene (tests/roms
// world_field), one core: the game's draw hook on a frame the capture armed,
// that is the native picture's line draws with the capture, then the wide
// redraw at the frame end, against the same hook with the renderer's gate
// shut (the native picture alone); with the redraw's line draws a frame.
// Run at 256x224, 598x336 and 2048x512. Then the mode-7 map's redraw at
// 598x336 and 2048x512: a synthetic perspective frame (a checkered map
// under the game's own perspective, set straight into the record), drawn
// with the map filter (supersampled, sky and haze) and without it, and the
// presentation of the filtered frame into an output of its size.
// The stock gate is opened by hand here: the image is ours, not the game's.
//   bench_world_render [frames (default 240)] [rom]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "game/entry/game_frame.h"
#include "game/entry/game_host.h"
#include "game/world/world_mode7.h"
#include "game/world/world_render.h"
#include "game/world/world_services.h"
#include "game/world/world_state.h"
#include "runtime/rtl/rtl.h"
#include "runtime/switches/switches.h"
#include "snes/cart/cart.h"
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

// A perspective frame of the world map in the record: one epoch, a
// checkered map, every line block given the game's matrix for its row.
void arm_mode7(QelWorldState *w, int width, int height) {
  QelWorldEpoch &e = w->epochs[0];
  std::memset(e.vram, 0, sizeof e.vram);
  for (int t = 1; t < 4; t++)
    for (int p = 0; p < 64; p++) e.vram[t * 64 + p] = uint16_t((t * 40 + (p & 7) + (p >> 3)) << 8);
  for (int ty = 0; ty < 128; ty++)
    for (int tx = 0; tx < 128; tx++) e.vram[ty * 128 + tx] |= uint16_t(1 + (tx / 4 + ty / 4) % 3);
  for (int k = 0; k < 256; k++) e.cgram[k] = uint16_t((k * 7 % 32) | (k * 13 % 32) << 5 | (k * 3 % 32) << 10);
  std::memset(e.wram, 0, sizeof e.wram);
  e.wram[0x0644] = 254;
  e.wram[0xB6] = 0x80;  // step
  e.wram[0xB8] = 0xF0;  // scale $01F0
  e.wram[0xB9] = 0x01;
  e.wram[0xBC] = 0x20;  // angle
  PpuRegisterBlock r{};
  r.inidisp = 0x0F;
  r.bgmode = 0x07;
  r.tm = 0x01;
  r.m7x = 512;
  r.m7y = 700;
  r.m7h = 384;
  r.m7v = 580;
  std::memcpy(&w->snapshot, g_ppu, sizeof(Ppu));
  w->snapshot.r = r;
  const QelMode7Perspective p{0x01F0, 0x0080, 0x5000, -0x3000};
  w->perspective = p;
  for (int l = 0; l < kQelWorldLines; l++) {
    w->lines[l].regs = r;
    w->lines[l].epoch = 0;
    if (l == 0) continue;
    int16_t m[4];
    QelMode7PerspectiveRow(p, l - 1, m);
    w->lines[l].regs.m7a = m[0];
    w->lines[l].regs.m7b = m[1];
    w->lines[l].regs.m7c = m[2];
    w->lines[l].regs.m7d = m[3];
  }
  w->epoch_count = 1;
  w->capture_armed = 1;
  w->mode7_plane = 1;
  w->mode7_split_line = 0;
  w->width = width;
  w->height = height;
}

// Thread seconds per mode-7 redraw.
double mode7_seconds(QelWorldState *w, int frames, int width, int height, bool *ready) {
  double total = 0;
  *ready = true;
  for (int f = 0; f < frames; f++) {
    arm_mode7(w, width, height);
    const double t0 = bench_thread_seconds();
    *ready = RenderWorld() && *ready;
    total += bench_thread_seconds() - t0;
  }
  return total / frames;
}

// Thread seconds per presentation of the frame the record holds, into an
// output of its size: the wide picture copied and the console's own pixels
// put over it where the plane does not explain them.
double present_seconds(QelWorldState *w, int frames) {
  std::vector<uint32_t> out(size_t(w->width) * w->height);
  w->ready = 1;
  double total = 0;
  for (int f = 0; f < frames; f++) {
    const double t0 = bench_thread_seconds();
    QelWorldDraw(out.data(), w->width * 4, s_picture.data(), w->width, w->height, 0);
    total += bench_thread_seconds() - t0;
  }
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

  // The game's angle tables in the image, at the angle the frame reads.
  uint8_t *image = g_snes->cart->rom;
  const uint32_t at = 2u * 0x20;
  image[0x1C695 + at] = 0x00, image[0x1C695 + at + 1] = 0x50;  // cos $5000
  image[0x1C595 + at] = 0x00, image[0x1C595 + at + 1] = 0xD0;  // sin -$3000
  QelWorldSetMapEnhanced(1);
  // The floor: 60 Hz with run-ahead off at the 16:9 size.
  const Size mode7_sizes[] = {{598, 336, 12}, {2048, 512, 0}};
  const int mode7_frames = std::max(frames / 4, 10);
  for (const Size &s : mode7_sizes) {
    bool ready = false, plain_ready = false;
    mode7_seconds(w, 2, s.width, s.height, &ready);
    const double filtered = mode7_seconds(w, mode7_frames, s.width, s.height, &ready);
    const uint32_t fast_rows = w->mode7_fast_rows;
    const char *reason = w->reason;
    const double present = present_seconds(w, mode7_frames);
    setenv("QEL_WORLD_MAP_FILTER", "0", 1);
    switches_reload();
    const double plain = mode7_seconds(w, mode7_frames, s.width, s.height, &plain_ready);
    unsetenv("QEL_WORLD_MAP_FILTER");
    switches_reload();
    char floor[48] = "";
    if (s.floor_ms > 0)
      std::snprintf(floor, sizeof floor, "  floor %.0f ms: %s", s.floor_ms,
                    filtered * 1e3 <= s.floor_ms ? "met" : "MISSED");
    std::printf("%4dx%-4d  mode-7 perspective %7.3f ms  (%u rows supersampled; filter off %7.3f ms; "
                "presented in %6.3f ms)  %s%s%s\n",
                s.width, s.height, filtered * 1e3, fast_rows, plain * 1e3, present * 1e3, reason ? reason : "-",
                ready && plain_ready ? "" : " NOT READY", floor);
  }
  drivertest::free_machine();
  return 0;
}
