// Emulated frames per second of whole frames (generic frame driver, CPU part
// and draw hook) on two test ROMs: one whose CPU sleeps in WAI between NMIs
// and one that never stops computing. No picture buffer is bound.
//   bench_headless [frames]   (default 3,000)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/posix/platform.h"
#include "runtime/driver/generic_frame_driver.h"
#include "runtime/rtl/rtl.h"
#include "snes/ppu/ppu.h"

namespace {

bool read_rom(const char *path, std::vector<uint8_t> *out) {
  FILE *f = std::fopen(path, "rb");
  if (!f) return false;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  std::fclose(f);
  return !out->empty();
}

bool bench(const char *name, const char *what, long frames) {
  const std::string path = std::string(KESTRUNE_ROM_DIR) + "/" + name + ".sfc";
  std::vector<uint8_t> rom;
  if (!read_rom(path.c_str(), &rom)) {
    std::fprintf(stderr, "bench_headless: cannot read %s\n", path.c_str());
    return false;
  }
  RtlRegisterGame(snes_generic_frame_driver_game_info(name));
  if (!SnesInit(rom.data(), rom.size())) return false;
  snes_generic_frame_driver_reset();
  PpuBeginDrawing(g_ppu, nullptr, 0, 0);
  const uint64_t t0 = platform_monotonic_ns();
  for (long f = 0; f < frames; f++) {
    RtlRunFrame(0);
    g_rtl_game_info->draw_ppu_frame();
  }
  const double secs = double(platform_monotonic_ns() - t0) / 1e9;
  std::printf("%-10s %-26s %6ld frames %8.3f s %10.1f emulated fps\n", name, what, frames, secs,
              secs > 0 ? double(frames) / secs : 0.0);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  const long frames = argc > 1 ? std::atol(argv[1]) : 3000;
  bool ok = bench("dma_vblank", "WAI idle between NMIs", frames);
  ok &= bench("dma_spin", "CPU-bound, never waits", frames);
  return ok ? 0 : 1;
}
