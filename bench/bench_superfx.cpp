// The SuperFX's cost: GSU instructions per second on an ALU loop run from
// the instruction cache at 21 MHz (catching up once per frame, and in
// 48-clock steps as the machine does after S-CPU instructions); the wall
// time of an emulated frame of a program that does nothing but plot a
// 4bpp, 192-line screen; and the whole machine (generic and beam-exact
// frame drivers with their draw hook, no picture buffer) on superfx_plot, whose GSU redraws its
// picture from one IRQ to the next and so never rests.
//   bench_superfx [frames]   (default 600)
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/posix/platform.h"
#include "snes/machine/snes.h"
#include "snes/superfx/superfx.h"
#include "snes/superfx/superfx_record.h"

namespace {

constexpr double kFramesPerSecond = 21477272.0 / double(kSnesFrameClocks);

double seconds_since(uint64_t t0) { return double(platform_monotonic_ns() - t0) / 1e9; }

// Runs `program` from the cache for `frames` frames of master clocks,
// catching up every `step` clocks; prints instructions per wall second.
void bench_chip(const char *label, const std::vector<uint8_t> &program, long frames, uint64_t step,
                uint8_t scmr) {
  std::vector<uint8_t> rom(0x10000, 0), ram(0x20000, 0);
  SuperFx *chip = superfx_create(rom.data(), uint32_t(rom.size()), ram.data(), uint32_t(ram.size()));
  uint64_t clock = 0;
  superfx_sync(chip, clock);
  superfx_cpu_write_io(chip, 0x3039, 1);
  superfx_cpu_write_io(chip, 0x303A, scmr);
  std::vector<uint8_t> code(program);
  code.resize((code.size() + 15) & ~size_t(15), 0x01);
  for (size_t i = 0; i < code.size(); i++) superfx_cpu_write_io(chip, uint16_t(0x3100 + i), code[i]);
  superfx_cpu_write_io(chip, 0x301E, 0);
  superfx_cpu_write_io(chip, 0x301F, 0);
  const uint64_t end = uint64_t(frames) * kSnesFrameClocks;
  const uint64_t t0 = platform_monotonic_ns();
  while (clock < end) {
    clock += step;
    superfx_sync(chip, clock);
  }
  const double secs = seconds_since(t0);
  const double steps = double(chip->steps);
  std::printf("%-34s %6ld frames %8.3f s %7.1f M instr/s  %8.0f instr/frame  %7.3f ms/frame (%.1fx real time)\n",
              label, frames, secs, steps / secs / 1e6, steps / double(frames), secs * 1e3 / double(frames),
              secs > 0 ? double(frames) / kFramesPerSecond / secs : 0.0);
  superfx_destroy(chip);
}

}  // namespace

int main(int argc, char **argv) {
  const long frames = argc > 1 ? std::atol(argv[1]) : 600;
  // loop: ADD R1; INC R2; XOR R3; ROL; SUB R4; OR R5; LSR; NOT; BRA loop; NOP
  const std::vector<uint8_t> alu = {0x51, 0xD2, 0x3D, 0xC3, 0x04, 0x64, 0xC5, 0x03, 0x4F, 0x05, 0xF5, 0x01};
  // Plots a 256 x 192 screen over and over, colour = R1 + R2.
  //   rows: IBT R1,#0; IWT R12,#256; IWT R13,#cols
  //   cols: FROM R1; TO R0; ADD R2; COLOR; PLOT; LOOP; NOP
  //         INC R2; FROM R2; CMP R11; BNE rows; NOP; IBT R2,#0; BRA rows; NOP
  const std::vector<uint8_t> plot = {
      0xAB, 0x00, 0xFB, 0xC0, 0x00,              // IBT R11,#0 (unused); IWT R11,#192
      0xA2, 0x00,                                // IBT R2,#0
      0xA1, 0x00, 0xFC, 0x00, 0x01, 0xFD, 0x11, 0x00,  // rows (at 7): IBT R1,#0; IWT R12,#256; IWT R13,#$11
      0xB1, 0x10,                                // padding: FROM R1; TO R0
      0xB1, 0x10, 0x52, 0x4E, 0x4C, 0x3C, 0x01,  // cols (at $11): FROM R1; TO R0; ADD R2; COLOR; PLOT; LOOP; NOP
      0xD2, 0xB2, 0x3F, 0x6B, 0x08, 0xE9, 0x01,  // INC R2; FROM R2; CMP R11; BNE rows; NOP
      0xA2, 0x00, 0x05, 0xE4, 0x01,              // IBT R2,#0; BRA rows; NOP
  };
  bench_chip("GSU ALU loop, catch-up per frame", alu, frames, kSnesFrameClocks, 0x00);
  bench_chip("GSU ALU loop, catch-up per 48", alu, frames, 48, 0x00);
  bench_chip("GSU plotting 4bpp 192 lines", plot, frames, 48, 0x21);
  return 0;
}
