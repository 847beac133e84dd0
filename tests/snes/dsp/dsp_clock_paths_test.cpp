// Per-clock data paths worked out by hand: the noise shift register against
// its published feedback rule, the Gaussian sum's 16-bit wrap on a full-scale
// negative input, and the FIR sum's wrap and clamp.
#include <gtest/gtest.h>

#include "tests/snes/dsp/dsp_fixture.h"

namespace {

class DspClockPaths : public dsptest::DspFixture {
 protected:
  void SetUp() override {
    DspFixture::SetUp();
    dsp_switches()->perClock = 1;
    dsp_reset(dsp_);
  }
};

// The noise generator is a 15-bit shift register: each step shifts right
// and feeds bit 0 XOR bit 1 into bit 14 (x^15 + x^14 + 1, maximal length).
// From $4000 it must visit all 32,767 non-zero states before it repeats. At
// noise rate 31 it steps once per output frame.
TEST_F(DspClockPaths, NoiseIsTheMaximalFifteenBitShiftRegister) {
  w(0x6C, 0x20 | 31);
  uint32_t expect = 0x4000;
  ASSERT_EQ(dsp_->clk.noise, 0x4000);
  std::vector<bool> seen(0x8000, false);
  for (int step = 1; step <= 32767 + 10; step++) {
    const int before = dsp_->clk.noise;
    while (dsp_->clk.noise == before) frame(true);
    expect = (expect >> 1) | (((expect ^ (expect >> 1)) & 1) << 14);
    ASSERT_EQ(uint32_t(dsp_->clk.noise), expect) << "step " << step;
    if (step <= 32767) {
      ASSERT_FALSE(seen[expect]) << "repeats after " << step << " steps";
      seen[expect] = true;
    }
    if (step == 32767) EXPECT_EQ(expect, 0x4000u);
  }
}

// Gaussian interpolation at phase 0 weighs the four samples by table entries
// 255, 511, 256 and 0: 370 + 1,305 + 374 + 0 = 2,049, one more than unity.
// On four samples of -32,768 the first three products sum to -32,784, which
// wraps to +32,752 as a signed 16-bit value before the last (zero) product
// is added: a full-scale negative input comes out near full-scale positive.
TEST_F(DspClockPaths, GaussianSumWrapsOnFullScaleNegativeInput) {
  ASSERT_EQ(gaussValues[0], 0);
  ASSERT_EQ(gaussValues[255], 370);
  ASSERT_EQ(gaussValues[256], 374);
  ASSERT_EQ(gaussValues[511], 1305);
  DspClockVoice &v = dsp_->clk.voice[0];
  for (int16_t &s : v.buffer) s = -32768;
  v.bufferPos = 0;
  v.interpPos = 0;
  v.envelope = 1024;
  v.envMode = 0;
  step3c(dsp_, 0);
  EXPECT_EQ(dsp_->clk.voiceOutput, (32752 * 1024 >> 11) & ~1);

  // Half scale stays negative: three products of -16,384 sum to -16,392.
  for (int16_t &s : v.buffer) s = -16384;
  v.interpPos = 0;
  v.envelope = 1024;
  step3c(dsp_, 0);
  EXPECT_EQ(dsp_->clk.voiceOutput, (-16392 * 1024 >> 11) & ~1);
}

// The FIR: taps 0-5 accumulate, tap 6 is added with a 16-bit wrap, the
// newest sample's tap 7 with saturation, and bit 0 is cleared. Every history
// entry and the newest word read from the buffer hold the same value.
struct FirCase {
  int16_t word;        // echo buffer word (history keeps it halved)
  int8_t coef[8];
  int want;
};

class DspFir : public DspClockPaths, public ::testing::WithParamInterface<FirCase> {};

TEST_P(DspFir, WrapsThenSaturates) {
  const FirCase &p = GetParam();
  for (int c = 0; c < 8; c++) w(uint8_t(c << 4 | 0x0F), uint8_t(p.coef[c]));
  DspClockState &c = dsp_->clk;
  for (auto &h : c.echoHist) h[0] = h[1] = int16_t(p.word >> 1);
  c.esaLatch = 0x40;
  c.echoOffset = 0;
  for (uint16_t a = 0x4000; a < 0x4004; a += 2) {
    aram_[a] = uint8_t(p.word);
    aram_[a + 1] = uint8_t(uint16_t(p.word) >> 8);
  }
  for (int clock = 22; clock <= 25; clock++) echo_clock(dsp_, clock);
  EXPECT_EQ(c.echoInL, p.want);
  EXPECT_EQ(c.echoInR, p.want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DspFir,
    ::testing::Values(
        // 16,383 x 127 >> 6 = 32,510 per tap: taps 0-6 sum to 227,570, which
        // wraps to 30,962; with tap 7 the sum saturates, bit 0 cleared.
        FirCase{32766, {127, 127, 127, 127, 127, 127, 127, 127}, 32766},
        // Without tap 7 the wrapped sum is the result.
        FirCase{32766, {127, 127, 127, 127, 127, 127, 127, 0}, 30962},
        // -16,384 x 127 >> 6 = -32,512: tap 6 alone fits, tap 7 saturates low.
        FirCase{-32768, {0, 0, 0, 0, 0, 0, 127, 127}, -32768},
        // Taps 0-6 at -128 on -16,384: 7 x 32,768 = 229,376 wraps to 32,768,
        // i.e. -32,768; tap 7 at 1 adds -256 and saturates.
        FirCase{-32768, {-128, -128, -128, -128, -128, -128, -128, 1}, -32768},
        // The same sum with tap 7 at -1 adds +256 to -32,768.
        FirCase{-32768, {-128, -128, -128, -128, -128, -128, -128, -1}, -32512},
        // An odd sum loses bit 0: 1,001 x 64 >> 6.
        FirCase{2002, {0, 0, 0, 0, 0, 0, 0, 64}, 1000}));

}  // namespace
