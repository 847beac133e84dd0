// Snapshot save and load times on a machine built from the snapshot test ROM
// (or a machine without a ROM when the ROM is missing): memory images, the
// rollback form and the file form. Plain figures, one per line.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_rom.h"
#include "game/glue/glue.h"
#include "platform/posix/platform.h"
#include "runtime/rtl/rtl.h"
#include "runtime/snapshot/snapshot.h"

namespace {

// Returns the mean wall time of one call in milliseconds. The first call is left out of the
// timing, so fn runs rounds + 1 times, and a counter kept inside fn ends one higher than rounds.
template <typename Fn>
double mean_ms(int rounds, Fn fn) {
  fn();  // warm the buffers
  const uint64_t t0 = platform_monotonic_ns();
  for (int i = 0; i < rounds; i++) fn();
  return double(platform_monotonic_ns() - t0) / 1e6 / rounds;
}

}  // namespace

int main() {
  GameInfo info{};
  info.title = "bench";
  info.state_save = GameStateSave;
  info.state_load = GameStateLoad;
  info.state_loaded = GameStateLoaded;
  info.load_preflight = GameSnapshotPreflight;
  RtlRegisterGame(&info);
  const std::vector<uint8_t> rom = read_rom(std::string(KESTRUNE_ROM_DIR) + "/snapshot_churn.sfc");
  // An empty rom vector, as from a missing file, becomes a null pointer with size 0, which asks
  // for a machine without a ROM.
  if (!SnesInit(rom.empty() ? nullptr : rom.data(), rom.size())) {
    std::fprintf(stderr, "bench_snapshot: cannot build the machine\n");
    return 1;
  }
  // i * 29 alone repeats every 256 bytes as a uint8_t; adding i >> 9 shifts the pattern by one
  // every 512 bytes, so g_ram[0] is 0 but g_ram[512] is 1.
  for (int i = 0; i < 0x20000; i++) g_ram[i] = uint8_t(i * 29 + (i >> 9));
  std::setvbuf(stderr, nullptr, _IOFBF, 1 << 16);

  const int rounds = 2000;
  // The call with no buffer only asks for the size, which then sizes the image.
  const size_t size = RtlSaveSnapshotToMemory(nullptr, 0);
  std::vector<uint8_t> image(size);
  const double save = mean_ms(rounds, [&] { RtlSaveSnapshotToMemory(image.data(), image.size()); });
  int loads_ok = 0;
  const double load = mean_ms(rounds, [&] { loads_ok += RtlLoadSnapshotFromMemory(image.data(), image.size()); });
  std::vector<uint8_t> rb(static_cast<size_t>(RtlRollbackSnapshotBound()));
  size_t rb_size = 0;
  // The buffer has the bound's size, but the load below must get the length really written, so
  // each save stores it in rb_size.
  const double rb_save = mean_ms(rounds, [&] { rb_size = RtlRollbackSaveToMemory(rb.data(), rb.size()); });
  int rb_ok = 0;
  const double rb_load = mean_ms(rounds, [&] { rb_ok += RtlRollbackLoadFromMemory(rb.data(), rb_size); });
  // With 2000 rounds each counter must reach 2001, as the warm-up load counts too.
  if (loads_ok != rounds + 1 || rb_ok != rounds + 1) {
    std::fprintf(stderr, "bench_snapshot: a load was refused (%d, %d of %d)\n", loads_ok, rb_ok, rounds + 1);
    return 1;
  }
  const std::string path = "/tmp/kestrune_bench_snapshot.sav";
  // Each save goes to the same path, so the loads below read the last one.
  const double file_save = mean_ms(50, [&] { RtlSaveSnapshot(path.c_str()); });
  const double file_load = mean_ms(50, [&] { RtlLoadSnapshot(path.c_str()); });
  std::remove(path.c_str());

  std::printf("snapshot bytes: %zu\n", size);
  std::printf("save to memory: %.3f ms\n", save);
  std::printf("load from memory: %.3f ms\n", load);
  std::printf("rollback bytes: %zu\n", rb_size);
  std::printf("rollback save: %.3f ms\n", rb_save);
  std::printf("rollback load: %.3f ms\n", rb_load);
  std::printf("save to file (write, sync, rename): %.3f ms\n", file_save);
  std::printf("load from file: %.3f ms\n", file_load);
  return 0;
}
