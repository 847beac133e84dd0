// The two models side by side: with the same register writes they put the
// same samples into the ring once a voice plays (the per-clock model's
// pipeline only shifts them in time), and their noise generators agree.
#include <gtest/gtest.h>

#include <optional>

#include "tests/snes/dsp/dsp_fixture.h"

namespace {

using dsptest::brr_header;
using dsptest::kSample;
using dsptest::put_block;

class DspModels : public dsptest::DspFixture {
 protected:
  // Runs `frames` output frames of one model from reset with `program` applied,
  // returning the left samples it put into the ring.
  template <typename Program>
  std::vector<int> render(bool perClock, int frames, Program program) {
    dsp_switches()->perClock = perClock ? 1 : 0;
    dsp_switches()->konDelay = 5;
    dsp_switches()->globalCounter = 1;
    dsp_reset(dsp_);
    program();
    std::vector<int> out;
    for (int f = 0; f < frames; f++) {
      frame(perClock);
      int16_t l, r;
      while (dsp_available(dsp_)) {
        dsp_peek(dsp_, 0, &l, &r);
        out.push_back(l);
        dsp_advance(dsp_, 1);
      }
    }
    return out;
  }

  // The shift d (|d| < 64) with a[i] == b[i + d] over [from, from + span);
  // nullopt when none lines them up.
  static std::optional<int> lag_between(const std::vector<int> &a, const std::vector<int> &b, size_t from,
                                        size_t span) {
    for (int lag = -63; lag < 64; lag++) {
      bool same = from + span <= a.size() && int(from) + lag >= 0 && from + lag + span <= b.size();
      for (size_t i = from; same && i < from + span; i++) same = a[i] == b[i + lag];
      if (same) return lag;
    }
    return std::nullopt;
  }
};

TEST_F(DspModels, SteadyToneHasTheSameLevelInBoth) {
  auto program = [&] {
    int n[16];
    for (int &x : n) x = 1;  // every sample 2,048
    put_block(aram_.data(), kSample, brr_header(12, 0, true, true), n);
    set_source(0, kSample, kSample);
    setup_voice0(0x7F);  // envelope 2,032
    w(0x4C, 0x01);
  };
  const std::vector<int> a = render(false, 200, program);
  const std::vector<int> b = render(true, 200, program);
  ASSERT_EQ(a.size(), 200u);
  ASSERT_EQ(b.size(), 200u);
  // 2,048 through a kernel whose taps sum to 2,047..2,049, times 2,032 / 2,048,
  // times master volume 127 / 128: 2,016 give or take the rounding.
  EXPECT_NEAR(a.back(), 2016, 3);
  EXPECT_EQ(a.back(), b.back());
  EXPECT_EQ(a[150], b[150]);
}

// The per-sample model starts interpolating three samples before a block's
// first sample, the per-clock model at it; at a pitch whose step divides those
// three samples (here $0C00, three quarters of a sample) both run through the
// same interpolation phases and their output differs only by a fixed delay:
// four samples of head start (three samples plus one frame of the per-clock
// key-on) less one frame of the per-clock output pipeline puts the per-clock
// model two frames ahead.
TEST_F(DspModels, PlayingSampleMatchesUpToThePipelineDelay) {
  auto program = [&] {
    // Source 0: four blocks of mixed nibbles through every filter, looping to
    // the second; source 1: two filter-3 blocks looping to the first.
    uint16_t adr = kSample;
    for (int b = 0; b < 4; b++, adr = uint16_t(adr + 9)) {
      int n[16];
      for (int i = 0; i < 16; i++) n[i] = ((i * 7 + b * 5) % 15) - 7;
      put_block(aram_.data(), adr, brr_header(9 - b, b, b == 3, b == 3), n);
    }
    const uint16_t second = 0x1800;
    for (int b = 0; b < 2; b++) {
      int n[16];
      for (int i = 0; i < 16; i++) n[i] = ((i * 3 + b) % 9) - 4;
      put_block(aram_.data(), uint16_t(second + 9 * b), brr_header(8, 3, b == 1, b == 1), n);
    }
    set_source(0, kSample, uint16_t(kSample + 9));
    set_source(1, second, second);
    setup_voice0(0x70);
    w(0x00, 90);
    w(0x01, 30);
    w(0x02, 0x00);
    w(0x03, 0x0C);
    w(0x10, 40);
    w(0x11, 100);
    w(0x12, 0x00);
    w(0x13, 0x0C);
    w(0x14, 1);
    w(0x15, 0x00);  // GAIN mode (the per-sample voice starts in ADSR mode until written)
    w(0x17, 0x50);
    w(0x4C, 0x03);
  };
  const std::vector<int> a = render(false, 3000, program);
  const std::vector<int> b = render(true, 3000, program);
  int loud = 0;
  for (size_t i = 100; i < a.size(); i++) loud += std::abs(a[i]) > 500;
  ASSERT_GT(loud, 1000);
  const std::optional<int> lag = lag_between(a, b, 100, 2800);
  ASSERT_TRUE(lag.has_value());
  EXPECT_EQ(*lag, -2);
}

TEST_F(DspModels, NoiseGeneratorsAgree) {
  // The per-sample noise is the per-clock 15-bit register, sign-extended.
  for (int rate : {31, 28, 20}) {
    std::vector<int> seq[2];
    for (int m = 0; m < 2; m++) {
      dsp_switches()->perClock = m;
      dsp_reset(dsp_);
      w(0x6C, uint8_t(rate));
      for (int s = 0; s < 2000; s++) {
        frame(m == 1);
        seq[m].push_back(m ? int(int16_t(uint16_t(dsp_->clk.noise << 1)) >> 1) : int(dsp_->noise));
      }
    }
    int changes = 0;
    for (int s = 1; s < 2000; s++) changes += seq[0][s] != seq[0][s - 1];
    EXPECT_GT(changes, 2000 / rateValues[rate] / 2) << rate;
    EXPECT_EQ(seq[0], seq[1]) << rate;
  }
}

}  // namespace
