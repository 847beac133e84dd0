// The sound unit's catch-up cost: one emulated frame of SPC time (17,088
// cycles) through the batched run with a sound-driver-like loop that reads
// ports, timers and a DSP register, against the same time in single cycles.
// Prints microseconds per frame for each (the thread's processor time).
// One core.
//   bench_apu [frames]   (default 2,000)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "bench_clock.h"
#include "runtime/rtl/rtl.h"
#include "snes/apu/apu.h"

namespace {

constexpr uint32_t kFrameCycles = kSpcCyclesPerFrame;

const uint8_t kProgram[] = {
    0x8F, 0x10, 0xFA,  // MOV $FA,#$10
    0x8F, 0x01, 0xF1,  // MOV $F1,#$01
    0xE4, 0xF4,        // loop: MOV A,$F4
    0xC4, 0xF5,        // MOV $F5,A
    0xE4, 0xFD,        // MOV A,$FD
    0x8F, 0x0C, 0xF2,  // MOV $F2,#$0C
    0xE4, 0xF3,        // MOV A,$F3
    0x7A, 0x20,        // ADDW YA,$20
    0xDA, 0x22,        // MOVW $22,YA
    0x2F, 0xEF,        // BRA loop
};

Apu *make_apu() {
  Apu *apu = apu_init();
  if (!apu) return nullptr;
  apu_reset(apu);
  for (size_t i = 0; i < sizeof kProgram; i++) apu->ram[0x200 + i] = kProgram[i];
  apu->romReadable = 0;
  apu->spc->pc = 0x200;
  apu->cpuCyclesLeft = 0;
  return apu;
}

template <typename Fn>
double us_per_frame(int frames, Fn run_frame) {
  const double t0 = bench_thread_seconds();
  for (int f = 0; f < frames; f++) run_frame(f);
  return (bench_thread_seconds() - t0) * 1e6 / frames;
}

}  // namespace

int main(int argc, char **argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
  Apu *batch = make_apu();
  Apu *single = make_apu();
  if (!batch || !single) return 1;
  // A CPU port write every few hundred cycles, as a game's music driver sees.
  const double batched = us_per_frame(frames, [&](int f) {
    for (uint32_t k = 0; k < 40; k++)
      apu_enqueuePortWriteAt(batch, uint8_t(k & 3), uint8_t(f + k), batch->spcCycle + k * 400);
    apu_runCycles(batch, kFrameCycles);
  });
  const double stepped = us_per_frame(frames, [&](int f) {
    for (uint32_t k = 0; k < 40; k++)
      apu_enqueuePortWriteAt(single, uint8_t(k & 3), uint8_t(f + k), single->spcCycle + k * 400);
    for (uint32_t c = 0; c < kFrameCycles; c++) apu_cycle(single);
  });
  std::printf("frames %d\n", frames);
  std::printf("batched run   %.1f us per frame\n", batched);
  std::printf("single cycles %.1f us per frame\n", stepped);
  apu_free(batch);
  apu_free(single);
  return 0;
}
