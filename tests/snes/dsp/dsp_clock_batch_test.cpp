// Running the per-clock model in batches (dsp_clocks) must be indistinguishable
// from calling dsp_clock once per cycle: two units fed the same random register
// writes at the same cycles, one clocked singly and one in random batches that
// start at any clock of the 32, must agree on every output frame, on the whole
// per-clock state and on audio RAM (echo writes), with and without the
// voice-mask output filter.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "snes/dsp/dsp.h"
#include "snes/dsp/dsp_internal.h"
#include "tests/snes/dsp/dsp_fixture.h"

namespace {

struct Unit {
  std::vector<uint8_t> aram;
  Dsp *dsp = nullptr;
};

// A register write from a plausible driver: mostly voice registers and keys,
// sometimes the global ones; echo kept inside $8000-$FFFF, off the sources.
std::pair<uint8_t, uint8_t> random_write(std::mt19937 &rng) {
  // Every FIR tap: whole samples sum the eight at once, single clocks over
  // four clocks.
  static const uint8_t kGlobal[] = {0x0C, 0x1C, 0x2C, 0x3C, 0x4C, 0x5C, 0x6C, 0x0D, 0x2D, 0x3D, 0x4D,
                                    0x6D, 0x7D, 0x7C, 0x0F, 0x1F, 0x2F, 0x3F, 0x4F, 0x5F, 0x6F, 0x7F};
  const uint32_t r = rng();
  uint8_t reg;
  if (r % 3 == 0) {
    reg = kGlobal[(r >> 4) % sizeof kGlobal];
  } else {
    reg = uint8_t(((r >> 4) % 8) << 4 | (r >> 8) % 8);
  }
  uint8_t value = uint8_t(rng());
  if (reg == 0x6C) value &= 0x3F;                       // neither reset nor mute
  if (reg == 0x5C) value &= uint8_t(rng());             // key-off a few voices
  if (reg == 0x6D) value |= 0x80;                       // echo buffer high
  if (reg == 0x7D) value &= 0x03;                       // short echo
  if ((reg & 0x0F) == 0x04) value &= 0x07;              // a source that exists
  if (reg == 0x5D) value = 0x02;                        // the directory
  return {reg, value};
}

// A driver that leaves the voices silent most of the time: keys a voice on
// at a low gain now and then and soon off again, sets pitches of 0 or small
// ones (decodes come seldom), and moves the echo, FIR, noise and flags under
// them (the soft reset too). Most samples then find every voice released at
// envelope 0 with no decode due.
std::pair<uint8_t, uint8_t> quiet_write(std::mt19937 &rng, int burst) {
  static const uint8_t kGlobal[] = {0x0C, 0x1C, 0x2C, 0x3C, 0x0D, 0x2D, 0x3D, 0x4D, 0x6D, 0x7D, 0x7C,
                                    0x0F, 0x1F, 0x2F, 0x3F, 0x4F, 0x5F, 0x6F, 0x7F, 0x6C, 0x5C};
  const uint32_t r = rng();
  const uint8_t voice = uint8_t((r >> 8) % 8) << 4;
  uint8_t value = uint8_t(rng());
  switch (r % 8) {
    case 0: return {uint8_t(voice | 2), uint8_t(r % 4 == 0 ? value & 0x3F : 0)};
    case 1: return {uint8_t(voice | 3), 0};
    case 2: return {uint8_t(voice | 4), uint8_t(value & 7)};
    case 3: return {uint8_t(voice | 7), uint8_t(value & 0x1F)};  // direct gain, low
    case 4: return {uint8_t(voice | 5), uint8_t(value & 0x7F)};  // gain mode
    default: break;
  }
  const uint8_t reg = kGlobal[(r >> 4) % sizeof kGlobal];
  if (reg == 0x6C) value = uint8_t((value & 0x3F) | (burst % 9 == 4 ? 0x80 : 0) | (value & 0x40));
  if (reg == 0x6D) value |= 0x80;
  if (reg == 0x7D) value &= 0x03;
  return {reg, value};
}

// Every voice released at envelope 0, none keyed or due: the state a whole
// sample of such a script mostly starts from.
bool all_voices_quiet(const Dsp *d) {
  const DspClockState &c = d->clk;
  if (c.voiceOutput != 0 || c.konLatch != 0 || c.newKon != 0) return false;
  for (const DspClockVoice &v : c.voice) {
    if (v.envelope != 0 || v.envMode != 0 || v.konDelay != 0 || v.interpPos >= 0x4000) return false;
  }
  return true;
}

// Takes the unit's output frames into `out`, left then right.
void drain(Dsp *d, std::vector<int16_t> &out) {
  int16_t l, r;
  for (uint32_t i = 0; i < dsp_available(d); i++) {
    dsp_peek(d, i, &l, &r);
    out.push_back(l);
    out.push_back(r);
  }
  dsp_advance(d, dsp_available(d));
}

// Two units on the same random audio RAM (eight looping sources, a loop flag
// on a quarter of the inner blocks), reset.
void make_units(std::mt19937 &rng, Unit &a, Unit &b) {
  a.aram.assign(0x10000, 0);
  dsptest::fill_random_sources(a.aram, rng, 8, 4, 2);
  b.aram = a.aram;
  dsp_switches()->perClock = 1;
  a.dsp = dsp_init(a.aram.data());
  b.dsp = dsp_init(b.aram.data());
  dsp_reset(a.dsp);
  dsp_reset(b.dsp);
}

void run_pair(uint32_t seed, bool filtered, bool quiet = false) {
  std::mt19937 rng(seed);
  Unit a, b;
  make_units(rng, a, b);
  for (Dsp *d : {a.dsp, b.dsp}) {
    dsp_write(d, 0x6C, 0x00);
    dsp_write(d, 0x5D, 0x02);
    dsp_write(d, 0x0C, 0x7F);
    dsp_write(d, 0x1C, 0x7F);
    dsp_write(d, 0x6D, 0x80);
    if (filtered) {
      ASSERT_TRUE(dsp_set_output_voices(d, 0x5A));
    }
  }
  std::vector<int16_t> outA, outB;
  int quietBursts = 0;
  // About 60 output frames' worth of cycles per write burst, 40 bursts.
  for (int burst = 0; burst < 40; burst++) {
    const int writes = 1 + int(rng() % 6);
    for (int k = 0; k < writes; k++) {
      const auto [reg, value] = quiet ? quiet_write(rng, burst) : random_write(rng);
      dsp_write(a.dsp, reg, value);
      dsp_write(b.dsp, reg, value);
    }
    quietBursts += all_voices_quiet(b.dsp);
    if (quiet && burst % 6 == 1) {
      const uint8_t key = uint8_t(1u << (rng() % 8));
      dsp_write(a.dsp, 0x4C, key);
      dsp_write(b.dsp, 0x4C, key);
    } else if (quiet && burst % 6 == 2) {
      dsp_write(a.dsp, 0x5C, 0xFF);
      dsp_write(b.dsp, 0x5C, 0xFF);
    } else if (!quiet && burst % 4 == 0) {
      const uint8_t kon = uint8_t(rng());
      dsp_write(a.dsp, 0x4C, kon);
      dsp_write(b.dsp, 0x4C, kon);
    }
    uint32_t cycles = 1 + rng() % 2000;
    for (uint32_t c = 0; c < cycles; c++) dsp_clock(a.dsp);
    while (cycles > 0) {
      const uint32_t n = std::min<uint32_t>(cycles, rng() % 4 == 0 ? rng() % 8 : rng() % 200);
      dsp_clocks(b.dsp, n);
      cycles -= n;
    }
    drain(a.dsp, outA);
    drain(b.dsp, outB);
    // Single clocks leave the counter to be brought up to date.
    EXPECT_EQ(dsp_clock_phase(a.dsp), dsp_clock_phase(b.dsp)) << "seed " << seed << " burst " << burst;
    ASSERT_EQ(0, std::memcmp(&a.dsp->clk, &b.dsp->clk, sizeof a.dsp->clk)) << "seed " << seed << " burst " << burst;
    ASSERT_EQ(0, std::memcmp(a.dsp->regs, b.dsp->regs, sizeof a.dsp->regs)) << "seed " << seed << " burst " << burst;
  }
  EXPECT_EQ(outA, outB) << "seed " << seed;
  EXPECT_GT(outA.size(), 2000u);
  if (quiet) {
    EXPECT_GE(quietBursts, 15) << "seed " << seed;
  }
  EXPECT_TRUE(a.aram == b.aram) << "seed " << seed;
  // The script made sound: not every frame silent.
  bool loud = false;
  for (int16_t s : outA) loud = loud || s != 0;
  EXPECT_TRUE(loud) << "seed " << seed;
  dsp_free(a.dsp);
  dsp_free(b.dsp);
}

TEST(DspClockBatch, BatchesMatchSingleClocksOverRandomScripts) {
  for (uint32_t seed = 1; seed <= 6; seed++) run_pair(seed, false);
}

// Batches take whole samples with every voice silent by a shorter path of
// their own; single clocks never do.
TEST(DspClockBatch, BatchesMatchSingleClocksOverMostlySilentScripts) {
  for (uint32_t seed = 21; seed <= 26; seed++) run_pair(seed, false, true);
}

// Long batches of silent samples: with echo writes off they take the voice
// steps of one settled sample for the rest, and with no echo length too, the
// echo's sums of one sample whose history holds the buffer's one frame; with
// echo writes on, over the directory and the sources, the voice steps read
// what the echo just wrote, sample after sample, and must run each time.
// Whole samples from clock 0: no part sample at either end runs the voice
// steps again.
TEST(DspClockBatch, LongSilentBatchesMatchSingleClocks) {
  struct Case {
    const char *name;
    uint8_t flg, edl;
  };
  for (const Case &k : {Case{"echo writes off", 0x20, 1}, Case{"echo writes on", 0x00, 1},
                        Case{"echo writes off, no echo length", 0x20, 0}}) {
    SCOPED_TRACE(k.name);
    std::mt19937 rng(77);
    Unit a, b;
    make_units(rng, a, b);
    for (Dsp *d : {a.dsp, b.dsp}) {
      const std::pair<uint8_t, uint8_t> writes[] = {
          {0x6C, k.flg}, {0x5D, 0x02}, {0x6D, 0x02}, {0x7D, k.edl}, {0x0D, 0x50}, {0x0F, 0x40}, {0x7F, 0x30},
          {0x2C, 0x7F},  {0x3C, 0x7F}, {0x02, 0x00}, {0x12, 0x01},  {0x34, 0x03}, {0x74, 0x05}};
      for (const auto &[reg, value] : writes) dsp_write(d, reg, value);
    }
    std::vector<int16_t> outA, outB;
    for (int round = 0; round < 4; round++) {
      const uint32_t cycles = 32 * (690 + uint32_t(rng() % 20));  // an echo wrap, over the directory, in each
      for (uint32_t c = 0; c < cycles; c++) dsp_clock(a.dsp);
      dsp_clocks(b.dsp, cycles);
      drain(a.dsp, outA);
      drain(b.dsp, outB);
      SCOPED_TRACE(testing::Message() << "round " << round);
      EXPECT_EQ(dsp_clock_phase(a.dsp), dsp_clock_phase(b.dsp));
      ASSERT_EQ(0, std::memcmp(&a.dsp->clk, &b.dsp->clk, sizeof a.dsp->clk));
      ASSERT_EQ(0, std::memcmp(a.dsp->regs, b.dsp->regs, sizeof a.dsp->regs));
      ASSERT_TRUE(a.aram == b.aram);
    }
    EXPECT_EQ(outA, outB);
    // The echo is heard: the frames are not all silent.
    bool loud = false;
    for (int16_t v : outA) loud = loud || v != 0;
    EXPECT_TRUE(loud);
    dsp_free(a.dsp);
    dsp_free(b.dsp);
  }
}

TEST(DspClockBatch, BatchesMatchSingleClocksWithTheOutputFilter) {
  for (uint32_t seed = 11; seed <= 13; seed++) run_pair(seed, true);
}

}  // namespace
