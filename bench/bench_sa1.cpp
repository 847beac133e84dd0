// Emulated frames per second of the machine with a busy SA-1: sa1_irq under
// the beam-exact frame driver, whose SA-1 keeps running its own loop every
// cycle once it has interrupted the S-CPU, next to the same driver on a ROM
// without a coprocessor. Reports the SA-1's instructions and cycles per
// emulated second and the host time each SA-1 instruction costs. No picture
// buffer is bound.
//   bench_sa1 [frames]   (default 3,000)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/posix/platform.h"
#include "runtime/driver/beam_frame_driver.h"
#include "runtime/rtl/rtl.h"
#include "snes/cart/cart.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"
#include "snes/sa1/sa1.h"

namespace {

bool read_rom(const char *name, std::vector<uint8_t> *out) {
  const std::string path = std::string(KESTRUNE_ROM_DIR) + "/" + name + ".sfc";
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) {
    std::fprintf(stderr, "bench_sa1: cannot read %s\n", path.c_str());
    return false;
  }
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  std::fclose(f);
  return !out->empty();
}

bool bench(const char *name, long frames) {
  std::vector<uint8_t> rom;
  if (!read_rom(name, &rom)) return false;
  RtlRegisterGame(snes_beam_frame_driver_game_info(name));
  if (!SnesInit(rom.data(), rom.size())) return false;
  snes_beam_frame_driver_reset();
  PpuBeginDrawing(g_ppu, nullptr, 0, 0);
  const Sa1 *sa1 = g_snes->cart ? g_snes->cart->sa1 : nullptr;
  // The first frames boot the ROM and start the SA-1.
  for (int f = 0; f < 10; f++) {
    RtlRunFrame(0);
    g_rtl_game_info->draw_ppu_frame();
  }
  const uint64_t steps0 = sa1_instructions_executed(sa1), clock0 = sa1_master_clock(sa1);
  const uint64_t t0 = platform_monotonic_ns();
  for (long f = 0; f < frames; f++) {
    RtlRunFrame(0);
    g_rtl_game_info->draw_ppu_frame();
  }
  const double secs = double(platform_monotonic_ns() - t0) / 1e9;
  std::printf("%-10s %6ld frames %8.3f s %9.1f emulated fps", name, frames, secs, secs > 0 ? frames / secs : 0.0);
  if (sa1) {
    const double steps = double(sa1_instructions_executed(sa1) - steps0);
    const double cycles = double(sa1_master_clock(sa1) - clock0) / 2;
    const double emulated_secs = double(frames) * double(kSnesFrameClocks) / 21477272.0;
    std::printf("  SA-1: %.2f M instructions and %.2f M cycles per emulated second, %.1f ns per instruction",
                steps / emulated_secs / 1e6, cycles / emulated_secs / 1e6, steps > 0 ? secs * 1e9 / steps : 0.0);
  }
  std::printf("\n");
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  const long frames = argc > 1 ? std::atol(argv[1]) : 3000;
  if (frames <= 0) {
    std::fprintf(stderr, "usage: bench_sa1 [frames]\n");
    return 2;
  }
  bool ok = bench("boot_lorom", frames);
  ok = bench("sa1_irq", frames) && ok;
  return ok ? 0 : 1;
}
