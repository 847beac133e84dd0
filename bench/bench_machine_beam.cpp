// Cost of keeping the beam up with the CPU: frames of beam synchronisation in
// register-access-sized steps (with and without the H-IRQ stopping it every
// line), and the CPU-side register reads the guest polls. One core.
//   bench_machine_beam [frames]   (default 2,000)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "snes/machine/snes.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Walks the machine forward in fixed steps until the master clock has advanced by the given number
// of frames. The end is relative to the clock on entry, so successive runs can share one machine.
void run_sync(Snes *snes, int frames, uint32_t step, const char *label) {
  const uint64_t end = snes->master_clock + uint64_t(frames) * kSnesFrameClocks;
  uint64_t syncs = 0;
  const auto t0 = std::chrono::steady_clock::now();
  uint64_t target = snes->master_clock;
  while (snes->master_clock < end) {
    // The target grows from its own last value, not from the clock reached, so an overshoot in one
    // sync does not shift later targets.
    target += step;
    snes_sync_master_clock(snes, target);
    // A pending IRQ can leave the clock short of the target. Reading $4211 acknowledges it, and
    // the second call covers the rest. One retry is enough at 48 clocks, since a line lasts about
    // 1,364. Both calls count as one sync.
    if (snes->irq_pending) {
      snes_readReg(snes, 0x4211);
      snes_sync_master_clock(snes, target);
    }
    syncs++;
  }
  const double s = seconds_since(t0);
  std::printf("%-28s frames=%d syncs=%llu  %.1f ns/sync  %.3f ms/frame\n", label, frames, (unsigned long long)syncs,
              s * 1e9 / double(syncs), s * 1e3 / frames);
}

}  // namespace

int main(int argc, char **argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 2000;
  std::vector<uint8_t> ram(kSnesWramSize);
  Snes *snes = snes_init(ram.data());
  if (!snes) return 1;
  g_snes = snes;
  snes_reset(snes, true);

  run_sync(snes, frames, 48, "sync every 48 clocks");
  run_sync(snes, frames, 2000, "sync every 2000 clocks");
  // H position 0x040, dot 64, is set before $4200 enables the interrupt.
  snes_writeReg(snes, 0x4207, 0x40);
  snes_writeReg(snes, 0x4208, 0x00);
  snes_writeReg(snes, 0x4200, 0x11);  // H-IRQ every line, auto-joypad read
  run_sync(snes, frames, 48, "sync 48, H-IRQ each line");

  const int reads = 20000000;
  snes->paced_read = 1;
  uint32_t sink = 0;
  auto t0 = std::chrono::steady_clock::now();
  // The mask cycles through eight registers; printing the sum keeps the reads from being optimised
  // away.
  for (int i = 0; i < reads; i++) sink += snes_readReg(snes, uint16_t(0x4212 + (i & 7)));
  double s = seconds_since(t0);
  std::printf("%-28s reads=%d  %.2f ns/read  (sink %u)\n", "$4212-$4219 reads", reads, s * 1e9 / reads, sink);

  t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < reads; i++) {
    snes_write(snes, 0x002180, uint8_t(i));
  }
  s = seconds_since(t0);
  std::printf("%-28s writes=%d  %.2f ns/write\n", "$2180 WMDATA writes", reads, s * 1e9 / reads);
  // Cleared first so the global never points at a freed machine.
  g_snes = nullptr;
  snes_free(snes);
  return 0;
}
