// Guest instructions per second through the execution bridge: the CPU-bound
// interp_bench ROM on the real machine (SnesInit with the ROM), every
// instruction interpreted, one core. Two ways of driving it:
//   plain     plain runs of 50,000,000 steps, each resumed where the step
//             cap stopped the last one
//   slices    scheduler runs in quiescent mode with a frame deadline
//             (357,368 master clocks), as the frame driver runs the guest
//   bench_bridge [instructions per mode [plain|slices]]   (default 100,000,000,
//                                                     both ways)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_rom.h"
#include "runtime/bridge/bridge.h"
#include "runtime/bus/guest_bus.h"
#include "runtime/cpu/cpu_state.h"
#include "runtime/rtl/rtl.h"
#include "snes/machine/snes.h"

namespace {

struct Result {
  uint64_t steps, cycles, master;
  double seconds;
};

uint32_t reset_pc() {
  return uint32_t(cpu_read8(&g_cpu, 0, 0xFFFC)) | uint32_t(cpu_read8(&g_cpu, 0, 0xFFFD)) << 8;
}

Result run(bool slices, uint64_t target) {
  uint32_t pc = reset_pc();
  const uint64_t steps0 = g_interp_bridge_steps, cycles0 = g_cpu.cycles, master0 = g_cpu.master;
  const auto t0 = std::chrono::steady_clock::now();
  while (g_interp_bridge_steps - steps0 < target) {
    if (slices) {
      interp_bridge_set_master_deadline(g_cpu.master + kSnesFrameClocks);
      interp_bridge_run_until_quiescent(&g_cpu, pc);
      interp_bridge_set_master_deadline(0);
    } else {
      // The program never returns: no return ends a run, so a slice cut
      // inside a subroutine resumes there with its frame as it was.
      interp_bridge_run_ex2(&g_cpu, pc, 0xFFFF, nullptr, nullptr, 0, 0, 0, false, nullptr, 0, false);
    }
    const uint32_t resume = interp_bridge_lle_resume_pc();
    if (resume) pc = resume;
  }
  const auto t1 = std::chrono::steady_clock::now();
  return Result{g_interp_bridge_steps - steps0, g_cpu.cycles - cycles0, g_cpu.master - master0,
                std::chrono::duration<double>(t1 - t0).count()};
}

}  // namespace

int main(int argc, char **argv) {
  const uint64_t target = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000000ull;
  // Long plain runs: the step cap only cuts the endless loop into slices.
  setenv("KESTRUNE_INTERP_STEP_CAP", "50000000", 0);
  const std::string path = std::string(KESTRUNE_ROM_DIR) + "/interp_bench.sfc";
  std::vector<uint8_t> rom = read_rom(path);
  if (rom.empty()) {
    std::fprintf(stderr, "bench_bridge: cannot read %s\n", path.c_str());
    return 1;
  }
  const char *only = argc > 2 ? argv[2] : "";
  for (int mode = 0; mode < 2; mode++) {
    if (*only && std::strcmp(only, mode == 1 ? "slices" : "plain") != 0) continue;
    if (!SnesInit(rom.data(), rom.size())) {
      std::fprintf(stderr, "bench_bridge: SnesInit failed\n");
      return 1;
    }
    const bool slices = mode == 1;
    const Result r = run(slices, target);
    std::printf("bridge (%s): %llu instructions in %.3f s = %.1f M instr/s (%.1f M guest cycles/s, %.0f frames of "
                "guest time/s)\n",
                slices ? "quiescent slices with a frame deadline" : "plain runs, step-cap slices",
                (unsigned long long)r.steps, r.seconds, r.steps / r.seconds / 1e6, r.cycles / r.seconds / 1e6,
                double(r.master) / double(kSnesFrameClocks) / r.seconds);
  }
  return 0;
}
