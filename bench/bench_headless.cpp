// Emulated frames per second of whole frames (generic frame driver, CPU part
// and draw hook) on four test ROMs: one whose CPU sleeps in WAI between
// NMIs, one that never stops computing, one with sound running (an SPC700
// program keeps a BRR voice playing while the CPU computes), and a SuperFX
// cartridge whose GSU plots without rest (3x real time is 180 fps). For the
// last, the sound side alone is timed too: the SPC700 with the per-clock
// S-DSP over one frame's 17,088 SPC cycles, the output drained as it fills.
// No picture buffer is bound.
//   bench_headless [frames]   (default 3,000)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/posix/platform.h"
#include "runtime/driver/generic_frame_driver.h"
#include "runtime/regio/regio.h"
#include "runtime/rtl/rtl.h"
#include "snes/apu/apu.h"
#include "snes/dsp/dsp.h"
#include "snes/machine/snes.h"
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

// The sound unit of the machine the last bench left, on its own: SPC700
// plus per-clock S-DSP for `frames` frames of SPC cycles.
bool bench_sound(long frames) {
  if (!g_snes || !g_snes->apu || !dsp_perClock()) {
    std::fprintf(stderr, "bench_headless: no sound unit on the per-clock S-DSP model\n");
    return false;
  }
  Apu *apu = g_snes->apu;
  std::vector<int16_t> drain(2 * kDspRingFrames);
  dsp_getSamples(apu->dsp, drain.data(), int(kDspRingFrames));  // what the frames above left
  uint64_t made = 0;
  const uint64_t t0 = platform_monotonic_ns();
  for (long f = 0; f < frames; f++) {
    RtlApuLock();
    apu_runCycles(apu, kSpcCyclesPerFrame);
    made += uint64_t(dsp_getSamples(apu->dsp, drain.data(), int(kDspRingFrames)));
    RtlApuUnlock();
  }
  const double secs = double(platform_monotonic_ns() - t0) / 1e9;
  const double ms = frames > 0 ? secs * 1e3 / double(frames) : 0.0;
  std::printf("%-10s %-26s %6ld frames %8.3f s %10.4f ms per emulated frame (limit 1 ms), %.1f output frames each\n",
              "apu_tone", "sound side: SPC700 + DSP", frames, secs, ms, frames > 0 ? double(made) / frames : 0.0);
  return ms <= 1.0;
}

}  // namespace

int main(int argc, char **argv) {
  const long frames = argc > 1 ? std::atol(argv[1]) : 3000;
  bool ok = bench("dma_vblank", "WAI idle between NMIs", frames);
  ok &= bench("dma_spin", "CPU-bound, never waits", frames);
  ok &= bench("apu_tone", "CPU-bound, sound running", frames);
  ok &= bench_sound(frames);
  ok &= bench("superfx_plot", "SuperFX GSU always busy", frames);
  return ok ? 0 : 1;
}
