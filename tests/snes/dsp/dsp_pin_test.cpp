// Both S-DSP models pinned bit for bit over long random register scripts.
// A script keys voices on and off, moves pitch, volumes, envelopes, sources,
// noise, pitch modulation, echo (buffer anywhere, every length, feedback and
// FIR), FLG's reset, mute and echo-write bits and the directory, with writes
// landing at any clock of the 32. Each run folds into one FNV-1a hash:
// - per-clock model: every register as the SPC700 reads it after every
//   single clock (the mid-sample reads must see the same values at the same
//   clocks), and at the end of each burst the whole per-clock state, the
//   register file and the output frames;
// - per-sample model: the register file after every frame, the whole saved
//   block (voices, echo, FIR, ring) at the end of each burst;
// and in both, audio RAM at the end (echo writes).
// The expected hashes were taken from the models as they stood before their
// inner loops were reworked for speed; that rework must not move a bit. A
// change of behaviour that is meant (a fault mended against the reference
// machine) has to come with new hashes and the reason for them.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <random>
#include <vector>

#include "snes/dsp/dsp.h"
#include "snes/dsp/dsp_internal.h"
#include "tests/snes/dsp/dsp_fixture.h"

namespace {

struct Fnv {
  uint64_t h = 0xcbf29ce484222325ull;
  void add(const void *p, size_t n) {
    const uint8_t *b = static_cast<const uint8_t *>(p);
    for (size_t i = 0; i < n; i++) h = (h ^ b[i]) * 0x100000001b3ull;
  }
};

struct PinCase {
  const char *name;
  uint32_t seed;
  bool perClock;
  bool filtered;       // voice-mask output filter on (mask $A5)
  int8_t globalCounter;  // per-sample switches
  int32_t konDelay;
  int32_t endxAt;
  uint64_t expected;
};
void PrintTo(const PinCase &c, std::ostream *os) { *os << c.name; }

std::pair<uint8_t, uint8_t> random_write(std::mt19937 &rng) {
  static const uint8_t kGlobal[] = {0x0C, 0x1C, 0x2C, 0x3C, 0x4C, 0x5C, 0x6C, 0x0D, 0x2D,
                                    0x3D, 0x4D, 0x5D, 0x6D, 0x7D, 0x7C, 0x0F, 0x7F, 0x3F};
  const uint32_t r = rng();
  uint8_t reg;
  if (r % 3 == 0) {
    reg = kGlobal[(r >> 4) % sizeof kGlobal];
  } else {
    reg = uint8_t(((r >> 4) % 8) << 4 | (r >> 8) % 10);  // $x8/$x9 too: OUTX, ENVX
  }
  uint8_t value = uint8_t(rng());
  const uint32_t k = rng() % 16;
  if (reg == 0x6C && k != 0) value &= 0x3F;            // reset or mute now and then
  if (reg == 0x5C) value &= uint8_t(rng());            // key-off a few voices
  if (reg == 0x6D && k != 0) value |= 0x80;            // echo mostly off the sources
  if (reg == 0x7D && k != 0) value &= 0x03;            // mostly short echo
  if ((reg & 0x0F) == 0x04 && k != 0) value &= 0x0F;   // mostly a real source
  if (reg == 0x5D && k != 0) value = 0x02;             // mostly the directory
  return {reg, value};
}

uint64_t run_case(const PinCase &pc) {
  std::mt19937 rng(pc.seed);
  std::vector<uint8_t> aram(0x10000);
  // Sixteen looping sources, an end flag on a fifth of the inner blocks
  // (voices sent to release); the rest of the directory points anywhere.
  dsptest::fill_random_sources(aram, rng, 16, 5, 1);
  DspSwitches *sw = dsp_switches();
  const DspSwitches saved = *sw;
  sw->perClock = pc.perClock ? 1 : 0;
  sw->globalCounter = pc.globalCounter;
  sw->konDelay = pc.konDelay;
  sw->endxAt = pc.endxAt;
  Dsp *dsp = dsp_init(aram.data());
  dsp_reset(dsp);
  for (const auto &[reg, value] : {std::pair<uint8_t, uint8_t>{0x6C, 0x00}, {0x5D, 0x02}, {0x0C, 0x7F},
                                   {0x1C, 0x81}, {0x2C, 0x50}, {0x3C, 0xB0}, {0x0D, 0x40}, {0x6D, 0x80}}) {
    dsp_write(dsp, reg, value);
  }
  if (pc.filtered) {
    EXPECT_TRUE(dsp_set_output_voices(dsp, 0xA5));
  }
  Fnv fnv;
  uint64_t loud = 0, samples = 0;
  for (int burst = 0; burst < 400; burst++) {
    const int writes = 1 + int(rng() % 6);
    for (int k = 0; k < writes; k++) {
      const auto [reg, value] = random_write(rng);
      dsp_write(dsp, reg, value);
    }
    if (burst % 3 == 0) dsp_write(dsp, 0x4C, uint8_t(rng()));
    const uint32_t cycles = 1 + rng() % 3000;
    if (pc.perClock) {
      for (uint32_t c = 0; c < cycles; c++) {
        dsp_clock(dsp);
        uint8_t file[128];
        for (int r = 0; r < 128; r++) file[r] = dsp_read(dsp, uint8_t(r));
        fnv.add(file, sizeof file);
      }
      dsp_clock_phase(dsp);  // the counter as the clocks left it
      fnv.add(&dsp->clk, sizeof dsp->clk);
    } else {
      for (uint32_t c = 0; c < cycles / 32 + 1; c++) {
        dsp_cycle(dsp);
        fnv.add(dsp->regs, sizeof dsp->regs);
      }
      fnv.add(dsp->regs, size_t(reinterpret_cast<const uint8_t *>(&dsp->reserved33660) -
                                reinterpret_cast<const uint8_t *>(dsp->regs)));
      fnv.add(dsp->startDelay, sizeof dsp->startDelay);
      fnv.add(&dsp->rateCounter, sizeof dsp->rateCounter);
      fnv.add(dsp->endPending, sizeof dsp->endPending);
    }
    fnv.add(dsp->regs, sizeof dsp->regs);
    const uint32_t n = dsp_available(dsp);
    for (uint32_t i = 0; i < n; i++) {
      int16_t l, r;
      dsp_peek(dsp, i, &l, &r);
      fnv.add(&l, 2);
      fnv.add(&r, 2);
      loud += (l != 0) + (r != 0);
      samples += 2;
    }
    dsp_advance(dsp, n);
  }
  fnv.add(aram.data(), aram.size());
  dsp_free(dsp);
  *sw = saved;
  // The scripts make sound: a pin over silence would pin little.
  EXPECT_GT(samples, 30000u) << pc.name;
  EXPECT_GT(loud * 4, samples) << pc.name;
  return fnv.h;
}

const PinCase kCases[] = {
    {"clock_a", 101, true, false, 1, 5, 4, 0x78b8405f13de062aull},
    {"clock_b", 202, true, false, 1, 5, 4, 0xfdaf2f1f5be1d0b6ull},
    {"clock_c", 303, true, false, 1, 5, 4, 0x62a9d899e747a269ull},
    {"clock_filtered", 404, true, true, 1, 5, 4, 0x66ab8a1d5a8d4961ull},
    {"sample_a", 505, false, false, 1, 5, 4, 0x26111c288e2ddac3ull},
    {"sample_b", 606, false, false, 1, 5, 4, 0x29fc5761dd01fbb7ull},
    {"sample_own_counters", 707, false, false, 0, 3, 6, 0x7a39a5bf108ff08full},
    {"sample_endx_at_decode", 808, false, false, 1, 0, -1, 0xd9ea462cfb746785ull},
    {"sample_filtered", 909, false, true, 1, 5, 4, 0x6a99655b036b1732ull},
};

class DspPin : public ::testing::TestWithParam<PinCase> {};

TEST_P(DspPin, OutputRegistersStateAndRamHashAsBefore) {
  const PinCase &pc = GetParam();
  const uint64_t h = run_case(pc);
  EXPECT_EQ(pc.expected, h) << pc.name << " hash 0x" << std::hex << h;
}

INSTANTIATE_TEST_SUITE_P(Scripts, DspPin, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PinCase> &i) { return std::string(i.param.name); });

}  // namespace
