// Voice features around the core: pitch modulation in both models, ENDX at
// block decode, the per-sample mix's saturation order, and the voice-mask
// output filter.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/snes/dsp/dsp_fixture.h"

namespace {

using dsptest::brr_header;
using dsptest::kSample;
using dsptest::put_block;

class DspVoices : public dsptest::DspFixture {
 protected:
  // Voices 0 and 1 on a DC source of 2,048 at pitch $1000, direct GAIN $7F.
  void two_voices(bool perClock) {
    dsp_switches()->perClock = perClock ? 1 : 0;
    dsp_switches()->konDelay = 5;
    dsp_switches()->endxAt = 4;
    dsp_switches()->globalCounter = 1;
    dsp_reset(dsp_);
    int n[16];
    for (int &x : n) x = 1;
    put_block(aram_.data(), kSample, brr_header(12, 0, true, true), n);
    set_source(0, kSample, kSample);
    setup_voice0(0x7F);
    w(0x10, 64);
    w(0x11, 64);
    w(0x12, 0x00);
    w(0x13, 0x10);
    w(0x14, 0);
    w(0x15, 0x00);
    w(0x17, 0x7F);
    w(0x4C, 0x03);
    for (int s = 0; s < 60; s++) frame(perClock);
  }
  std::vector<int> drain_left() {
    std::vector<int> out;
    int16_t l, r;
    while (dsp_available(dsp_)) {
      dsp_peek(dsp_, 0, &l, &r);
      out.push_back(l);
      dsp_advance(dsp_, 1);
    }
    return out;
  }
};

// Voice 0 plays at about 2,032 (15-bit), so voice 1's pitch $1000 becomes
// ((2032 >> 4) + 1024) x $1000 >> 10 = 4,604 in both models.
TEST_F(DspVoices, PitchModulationByThePreviousVoice) {
  two_voices(false);
  w(0x2D, 0x02);
  dsp_cycle(dsp_);
  const uint16_t before = dsp_->voice[1].pitchCounter;
  dsp_cycle(dsp_);
  EXPECT_GE(dsp_->voice[0].output, 2032);
  EXPECT_EQ(uint16_t(dsp_->voice[1].pitchCounter - before), 4604);

  two_voices(true);
  w(0x2D, 0x02);
  frame(true);
  // Voice 1's pitch is complete after its V3 (clock 1).
  while (dsp_clock_phase(dsp_) != 1) dsp_clock(dsp_);
  dsp_clock(dsp_);
  EXPECT_EQ(dsp_->clk.pitch, 4604u);
}

TEST_F(DspVoices, PitchModulationIgnoresVoiceZero) {
  two_voices(false);
  w(0x2D, 0x01);
  const uint16_t before = dsp_->voice[0].pitchCounter;
  dsp_cycle(dsp_);
  EXPECT_EQ(uint16_t(dsp_->voice[0].pitchCounter - before), 0x1000);
}

TEST_F(DspVoices, NegativeEndxAtSetsEndxWhenTheNextBlockIsDecoded) {
  dsp_switches()->perClock = 0;
  dsp_switches()->endxAt = -1;
  dsp_reset(dsp_);
  int n[16] = {};
  put_block(aram_.data(), kSample, brr_header(0, 0, true, true), n);
  set_source(0, kSample, kSample);
  w(0x5D, dsptest::kDir >> 8);
  dsp_->voice[0].brrAddress = kSample;
  w(0x7C, 0);
  dsp_decodeBrr(dsp_, 0);
  EXPECT_EQ(dsp_->endPending[0], 0);
  EXPECT_EQ(dsp_read(dsp_, 0x7C), 0);
  dsp_decodeBrr(dsp_, 0);
  EXPECT_EQ(dsp_read(dsp_, 0x7C), 0x01);
}

// Per-clock: ENDX rises when a block with the end flag has been played out,
// is cleared by the key-on, and a write to it clears it at once.
TEST_F(DspVoices, PerClockEndxFollowsTheEndBlock) {
  dsp_switches()->perClock = 1;
  dsp_reset(dsp_);
  int n[16];
  for (int &x : n) x = 1;
  put_block(aram_.data(), kSample, brr_header(12, 0, true, true), n);
  set_source(0, kSample, kSample);
  setup_voice0(0x7F);
  dsp_->regs[0x7C] = dsp_->clk.regs[0x7C] = 0x01;
  w(0x4C, 0x01);
  int cleared = -1, set = -1;
  for (int s = 1; s <= 40 && set < 0; s++) {
    frame(true);
    const bool bit = dsp_read(dsp_, 0x7C) & 1;
    if (!bit && cleared < 0) cleared = s;
    if (bit && cleared >= 0) set = s;
  }
  // Keyed on in sample 2; its V5/V7 in sample 3 drop the bit. Three groups of
  // four samples decode during the delay (samples 4-6); from sample 8 the
  // position climbs by $1000 and reaches $4000 for sample 12's V4, which
  // decodes the last group and ends the block; V5/V7 of sample 13 publish it.
  EXPECT_EQ(cleared, 3);
  EXPECT_EQ(set, 13);
  w(0x7C, 0x00);
  EXPECT_EQ(dsp_read(dsp_, 0x7C), 0);
}

// The per-sample mix adds the voices in order and clamps after each one,
// main and echo sums alike: two loud voices saturate before a third pulls
// the sum back, which a sum clamped once (or in another order) misses. The
// second case gives voice 0 an envelope no register write can make (a loaded
// state): its output is past 15 bits and its product past 16.
TEST_F(DspVoices, PerSampleMixClampsAfterEachVoiceInOrder) {
  struct Case {
    const char *what;
    uint16_t directValue;  // 0: the register's GAIN
  };
  const Case cases[] = {{"in play", 0}, {"loaded envelope 4,095", 4095}};
  for (const Case &c : cases) {
    dsp_switches()->perClock = 0;
    dsp_switches()->konDelay = 5;
    dsp_switches()->globalCounter = 1;
    dsp_reset(dsp_);
    int n[16];
    for (int &x : n) x = 7;  // 7 << 12 >> 1 = 14,336 every sample
    put_block(aram_.data(), kSample, brr_header(12, 0, true, true), n);
    set_source(0, kSample, kSample);
    setup_voice0(0x7F);
    w(0x6C, 0x00);  // echo writes on: the echo sum lands at ESA
    w(0x6D, 0x80);
    w(0x7D, 0x00);
    w(0x4D, 0x03);  // echo from voices 0 and 1
    const int8_t volumes[3] = {127, 127, -128};
    for (int v = 0; v < 3; v++) {
      const uint8_t b = uint8_t(v << 4);
      w(b | 0, uint8_t(volumes[v]));
      w(b | 1, uint8_t(volumes[v]));
      w(b | 2, 0x00);
      w(b | 3, 0x10);
      w(b | 4, 0);
      w(b | 5, 0x00);
      w(b | 7, 0x7F);
    }
    w(0x4C, 0x07);
    for (int f = 0; f < 40; f++) frame(false);
    if (c.directValue) {
      dsp_->voice[0].directValue = c.directValue;
      frame(false);
    }
    drain_left();
    frame(false);
    const int got = drain_left().back();
    int main = 0, echo = 0, once = 0;
    for (int v = 0; v < 3; v++) {
      const int product = dsp_->voice[v].output * volumes[v] >> 6;
      main = std::clamp(main + product, -32768, 32767);
      if (v < 2) echo = std::clamp(echo + product, -32768, 32767);
      once += product;
    }
    ASSERT_GT(dsp_->voice[2].output, 10000) << c.what;
    if (c.directValue) {
      ASSERT_GT(dsp_->voice[0].output, 16383) << c.what;
    }
    ASSERT_NE(main, std::clamp(once, -32768, 32767)) << c.what << ": the case must saturate";
    EXPECT_EQ(got, main * 127 >> 7) << c.what;
    EXPECT_EQ(int16_t(le_load16(aram_.data() + 0x8000)), echo & ~1) << c.what;
  }
}

TEST_F(DspVoices, OutputFilterMixesOnlyItsVoices) {
  for (bool perClock : {false, true}) {
    two_voices(perClock);
    w(0x11, 0);  // voice 1 on the left only
    w(0x01, 0);  // voice 0 on the left only
    for (int s = 0; s < 20; s++) frame(perClock);
    std::vector<int> both = drain_left();
    ASSERT_TRUE(dsp_set_output_voices(dsp_, 0x02));
    for (int s = 0; s < 20; s++) frame(perClock);
    std::vector<int> one = drain_left();
    dsp_suspend_output_filter(dsp_, true);
    for (int s = 0; s < 20; s++) frame(perClock);
    std::vector<int> suspended = drain_left();
    dsp_suspend_output_filter(dsp_, false);
    ASSERT_TRUE(dsp_set_output_voices(dsp_, 0xFF));
    for (int s = 0; s < 20; s++) frame(perClock);
    std::vector<int> passAll = drain_left();
    // Two equal voices, then one of them, then both again.
    EXPECT_NEAR(both.back(), 2 * one.back(), 2) << perClock;
    EXPECT_GT(one.back(), 1000) << perClock;
    EXPECT_EQ(suspended.back(), both.back()) << perClock;
    EXPECT_EQ(passAll.back(), both.back()) << perClock;
    // The real voices kept running under the filter.
    EXPECT_GT(dsp_->voice[0].envelope + dsp_->clk.voice[0].envelope, 0);
    dsp_free(dsp_);
    dsp_ = dsp_init(aram_.data());
  }
}

}  // namespace
