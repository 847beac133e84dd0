// Cost of the CX4 and DSP-1 per emulated frame (357,368 master clocks):
// each chip kept busy by a loop that never halts, caught up once per
// scanline as the S-CPU's accesses would, and the CX4 idle. One core.
//   bench_coprocessors [frames]   (default 600)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "snes/cx4/cx4_chip.h"
#include "snes/dsp1/dsp1_chip.h"
#include "snes/machine/snes.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename Sync>
double ms_per_frame(int frames, Sync sync) {
  uint64_t now = 1;
  sync(now);
  const auto t0 = Clock::now();
  for (int f = 0; f < frames; f++)
    for (uint32_t line = 0; line < kSnesLinesPerFrame; line++) {
      now += kSnesLineClocks;
      sync(now);
    }
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / frames;
}

// An arithmetic loop: loads, a multiply, shifts, adds, a data-RAM store, a
// data-ROM read and a jump back.
std::vector<uint8_t> cx4_rom() {
  const uint16_t words[] = {
      0x6401,          // ldi A, 1
      0xE060,          // st A -> r0
      0x6060,          // ld A, r0
      0x9860,          // mul A x r0
      0x6002,          // ld A, mul low
      0xC404,          // shr A, 4
      0x8161,          // A = (A << 1) + r1
      0xE061,          // st A -> r1
      0xE800,          // data RAM[A] = RAM byte 0
      0x7000,          // rdrom [A]
      0x4860,          // cmp r0, A
      0x0800,          // jmp 0 (taken: 3 cycles)
  };
  std::vector<uint8_t> rom(0x8000, 0);
  for (size_t i = 0; i < sizeof words / sizeof words[0]; i++) {
    rom[2 * i] = uint8_t(words[i]);
    rom[2 * i + 1] = uint8_t(words[i] >> 8);
  }
  return rom;
}

}  // namespace

int main(int argc, char **argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 600;
  const double frame_ms = 1000.0 / 60.0988;

  std::vector<uint8_t> rom = cx4_rom();
  Cx4 *cx4 = cx4_create(rom.data(), uint32_t(rom.size()), nullptr, 0);
  cx4_synthesize_data_rom(cx4);
  const double idle = ms_per_frame(frames, [&](uint64_t t) { cx4_sync(cx4, t); });
  for (auto [reg, v] : {std::pair{0x7F49, 0x00}, {0x7F4A, 0x80}, {0x7F4B, 0x00}, {0x7F4D, 0}, {0x7F4E, 0}, {0x7F4F, 0}})
    cx4_write(cx4, uint16_t(reg), uint8_t(v));
  const uint64_t before = cx4_instructions_executed(cx4);
  const double busy = ms_per_frame(frames, [&](uint64_t t) { cx4_sync(cx4, t); });
  const double cx4_ips = double(cx4_instructions_executed(cx4) - before) / frames;
  cx4_destroy(cx4);

  Dsp1 *dsp = dsp1_create();
  // LD A, 1; ADD A += B (B = A); OP B = A; multiplier fed from A; jump back.
  const uint32_t prog[] = {3u << 22 | 1u << 6 | 1, 0x050000 | 1u << 20 | 2u << 4, 0x000012, 0x00001A,
                           2u << 22 | 0x100u << 13 | 1u << 2};
  for (size_t i = 0; i < sizeof prog / sizeof prog[0]; i++) dsp->program[i] = prog[i];
  dsp->firmware_loaded = 1;
  const double dsp_busy = ms_per_frame(frames, [&](uint64_t t) { dsp1_sync(dsp, t); });
  const double dsp_ips = double(dsp1_instructions_executed(dsp)) / frames;
  dsp1_destroy(dsp);

  std::printf("frames: %d, one frame = %.3f ms of console time\n", frames, frame_ms);
  std::printf("cx4  idle: %8.4f ms/frame (%5.2f%% of a frame)\n", idle, 100 * idle / frame_ms);
  std::printf("cx4  busy: %8.4f ms/frame (%5.2f%% of a frame), %.0f instructions/frame\n", busy,
              100 * busy / frame_ms, cx4_ips);
  std::printf("dsp1 busy: %8.4f ms/frame (%5.2f%% of a frame), %.0f instructions/frame\n", dsp_busy,
              100 * dsp_busy / frame_ms, dsp_ips);
  return 0;
}
