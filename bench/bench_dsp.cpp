// S-DSP cost per emulated frame (17,088 SPC cycles, about 534 output frames)
// with all eight voices playing looping BRR samples, one on noise, one
// pitch-modulated, and echo with an 8-tap FIR over a 4 x 2 KiB buffer; for
// the per-clock model (one call per SPC cycle, then in batches of cycles
// through dsp_clocks, which must give the same checksum) and the per-sample
// model (one call per output frame). The ring is drained as it fills, under
// the APU lock as the emulation thread takes it.
//   bench_dsp [frames [clock|batched|sample]]   (default 3,000 frames, all three)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/regio/regio.h"
#include "runtime/rtl/rtl.h"
#include "snes/dsp/dsp.h"
#include "snes/dsp/dsp_internal.h"

namespace {

constexpr uint32_t kFrameCycles = kSpcCyclesPerFrame;

void program(Dsp *dsp, std::vector<uint8_t> &aram) {
  auto w = [&](uint8_t r, uint8_t v) { dsp_write(dsp, r, v); };
  // Eight sources of four blocks each, every filter, looping to block 1.
  const uint16_t dir = 0x0200;
  for (int s = 0; s < 8; s++) {
    const uint16_t start = uint16_t(0x1000 + s * 0x40);
    for (int b = 0; b < 4; b++) {
      const uint16_t a = uint16_t(start + 9 * b);
      aram[a] = uint8_t((8 + (s & 3)) << 4 | b << 2 | (b == 3 ? 3 : 0));
      for (int k = 1; k < 9; k++) aram[a + k] = uint8_t((s * 37 + b * 11 + k * 29) & 0xFF);
    }
    aram[dir + 4 * s] = uint8_t(start);
    aram[dir + 4 * s + 1] = uint8_t(start >> 8);
    aram[dir + 4 * s + 2] = uint8_t(start + 9);
    aram[dir + 4 * s + 3] = uint8_t((start + 9) >> 8);
  }
  w(0x6C, 0x00);
  w(0x5D, dir >> 8);
  w(0x0C, 100);
  w(0x1C, 100);
  w(0x2C, 40);
  w(0x3C, 40);
  w(0x0D, 60);
  w(0x6D, 0x80);
  w(0x7D, 4);
  const int8_t fir[8] = {0x7F, 0, 0, 0, 0, 0, 0, 0};
  for (int c = 0; c < 8; c++) w(uint8_t(c << 4 | 0x0F), uint8_t(fir[c] ? fir[c] : 8 - c));
  for (int v = 0; v < 8; v++) {
    const uint8_t b = uint8_t(v << 4);
    w(b | 0, uint8_t(40 + v * 5));
    w(b | 1, uint8_t(70 - v * 5));
    w(b | 2, uint8_t(v * 31));
    w(b | 3, uint8_t(0x08 + v));
    w(b | 4, uint8_t(v));
    w(b | 5, 0x8F);
    w(b | 6, 0xF0);
  }
  w(0x2D, 0x04);  // voice 2 modulated by voice 1
  w(0x3D, 0x80);  // voice 7 on noise
  w(0x4D, 0xFF);
  w(0x6C, 0x1A);  // noise rate 26
  w(0x4C, 0xFF);
}

enum class Drive { kClockCalls, kClockBatches, kSamples };

double run(Drive drive, int frames) {
  const bool perClock = drive != Drive::kSamples;
  std::vector<uint8_t> aram(0x10000, 0);
  Dsp *dsp = dsp_init(aram.data());
  dsp_switches()->perClock = perClock ? 1 : 0;
  dsp_reset(dsp);
  program(dsp, aram);
  uint64_t checksum = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (int f = 0; f < frames; f++) {
    // The emulation thread holds the APU lock while the sound unit catches up.
    RtlApuLock();
    if (drive == Drive::kClockCalls) {
      for (uint32_t c = 0; c < kFrameCycles; c++) dsp_clock(dsp);
    } else if (drive == Drive::kClockBatches) {
      // As the APU runs it between port accesses: a few hundred cycles at a time.
      for (uint32_t c = 0; c < kFrameCycles; c += 356) dsp_clocks(dsp, std::min<uint32_t>(356, kFrameCycles - c));
    } else {
      for (uint32_t c = 0; c < kFrameCycles; c += 32) dsp_cycle(dsp);
    }
    int16_t l, r;
    dsp_peek(dsp, 0, &l, &r);
    checksum += uint16_t(l) + uint16_t(r);
    dsp_advance(dsp, dsp_available(dsp));
    RtlApuUnlock();
  }
  const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
  static const char *const kNames[] = {"per-clock", "batched", "per-sample"};
  std::printf("%-10s frames=%d  %.2f us/frame  (%.1f ns per SPC cycle)  checksum=%llu\n",
              kNames[int(drive)], frames, us / frames, us * 1000.0 / (double(frames) * kFrameCycles),
              static_cast<unsigned long long>(checksum));
  dsp_free(dsp);
  return us / frames;
}

}  // namespace

int main(int argc, char **argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3000;
  const std::string only = argc > 2 ? argv[2] : "";
  if (only.empty() || only == "clock") run(Drive::kClockCalls, frames);
  if (only.empty() || only == "batched") run(Drive::kClockBatches, frames);
  if (only.empty() || only == "sample") run(Drive::kSamples, frames);
  return 0;
}
