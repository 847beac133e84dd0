// Echo: the one-frame buffer of EDL 0, the buffer sweep and wrap, the FIR
// tap order and the feedback write, in both models; the per-clock model's
// 16-bit volume and feedback products.
#include <gtest/gtest.h>

#include "tests/snes/dsp/dsp_fixture.h"

namespace {

constexpr uint16_t kEsa = 0x4000;

int16_t word_at(const std::vector<uint8_t> &ram, uint16_t a) { return int16_t(ram[a] | ram[uint16_t(a + 1)] << 8); }

void put_word(std::vector<uint8_t> &ram, uint16_t a, int16_t v) {
  ram[a] = uint8_t(v);
  ram[uint16_t(a + 1)] = uint8_t(uint16_t(v) >> 8);
}

class DspEcho : public dsptest::DspFixture {
 protected:
  // Echo unit on at kEsa with EDL `edl`, echo volumes 127, no voices playing.
  void echo_setup(uint8_t edl, bool writes) {
    w(0x6D, kEsa >> 8);
    w(0x7D, edl);
    w(0x6C, writes ? 0x00 : 0x20);
    w(0x2C, 127);
    w(0x3C, 127);
    w(0x0C, 127);
    w(0x1C, 127);
  }
};

// Per-sample, EDL 0: the buffer is the single frame at ESA. A voice output of
// 1,000 at volume 64 (L) and 32 (R) is written there; the next frame reads it
// back halved (500, 250); with the newest tap at 64 (x1) and feedback 64 (x0.5)
// the writes become 1,000 + 250 and 500 + 125 (bit 0 cleared), and the output
// gains 127 x 500 >> 7.
TEST_F(DspEcho, PerSampleEdlZeroUsesOneFrameAtEsa) {
  echo_setup(0, true);
  w(0x7F, 64);
  w(0x0D, 64);
  DspVoice &v = dsp_->voice[0];
  v.output = 1000;
  v.volumeL = 64;
  v.volumeR = 32;
  v.echoOn = 1;
  int l = 0, r = 0;
  dsp_handleEcho(dsp_, &l, &r);
  EXPECT_EQ(word_at(aram_, kEsa), 1000);
  EXPECT_EQ(word_at(aram_, kEsa + 2), 500);
  EXPECT_EQ(l, 0);
  l = r = 0;
  dsp_handleEcho(dsp_, &l, &r);
  EXPECT_EQ(l, 127 * 500 >> 7);
  EXPECT_EQ(r, 127 * 250 >> 7);
  EXPECT_EQ(word_at(aram_, kEsa), 1000 + 250);
  EXPECT_EQ(word_at(aram_, kEsa + 2), (500 + 125) & ~1);
  for (int f = 0; f < 100; f++) dsp_handleEcho(dsp_, &l, &r);
  for (int a = kEsa + 4; a < kEsa + 0x1000; a++) ASSERT_EQ(aram_[a], 0) << a;
  EXPECT_EQ(dsp_->echoIndex, 0);
}

TEST_F(DspEcho, PerSampleBufferSweepsAndWraps) {
  echo_setup(1, true);  // 512 frames, 2,048 bytes
  DspVoice &v = dsp_->voice[0];
  v.volumeL = 64;
  v.volumeR = 64;
  v.echoOn = 1;
  int l, r;
  // The first frame still runs on the power-on length of one frame; the
  // 512-frame sweep starts after it, at index 0.
  v.output = 0;
  dsp_handleEcho(dsp_, &l, &r);
  for (int f = 0; f < 512; f++) {
    v.output = int16_t(2 * f + 2);
    dsp_handleEcho(dsp_, &l, &r);
  }
  EXPECT_EQ(word_at(aram_, kEsa), 2);
  EXPECT_EQ(word_at(aram_, kEsa + 511 * 4), 1024);
  EXPECT_EQ(word_at(aram_, kEsa + 512 * 4), 0);
  EXPECT_EQ(dsp_->echoIndex, 0);
  v.output = 8;
  dsp_handleEcho(dsp_, &l, &r);
  EXPECT_EQ(word_at(aram_, kEsa), 8);
}

// An impulse in the buffer meets the newest tap ($7F) first and the oldest
// ($0F) seven frames later. The first frame runs on the power-on length, so
// index 3 is read by the fifth frame.
TEST_F(DspEcho, PerSampleFirTapOrder) {
  echo_setup(1, false);
  for (int c = 0; c < 8; c++) w(uint8_t(c << 4 | 0x0F), uint8_t(8 * (c + 1)));
  put_word(aram_, kEsa + 4 * 3, 2560);  // halved: 1,280
  std::vector<int> out;
  for (int f = 0; f < 13; f++) {
    int l = 0, r = 0;
    dsp_handleEcho(dsp_, &l, &r);
    out.push_back(l);
  }
  for (int f = 0; f < 4; f++) EXPECT_EQ(out[f], 0) << f;
  for (int k = 0; k < 8; k++) {
    const int fir = (1280 * 8 * (8 - k)) >> 6;  // tap 7 - k
    EXPECT_EQ(out[4 + k], (127 * (fir & ~1)) >> 7) << k;
  }
  EXPECT_EQ(out[12], 0);
}

// Per-clock, EDL 0: the offset stays 0, so reads and writes stay at ESA.
TEST_F(DspEcho, PerClockEdlZeroStaysAtEsa) {
  dsp_switches()->perClock = 1;
  dsp_reset(dsp_);
  echo_setup(0, true);
  w(0x7F, 64);
  w(0x0D, 64);
  for (int s = 0; s < 300; s++) {
    // Stand in for a voice: echo output as V4/V5 would leave it.
    for (int c = 0; c < 32; c++) {
      if (dsp_clock_phase(dsp_) == 26) {
        dsp_->clk.echoOutL = 1000;
        dsp_->clk.echoOutR = 500;
      }
      dsp_clock(dsp_);
      EXPECT_EQ(dsp_->clk.echoOffset, 0);
    }
  }
  // Steady state: x = 1,000 + (x / 2) / 2 (read back halved, fed back at half).
  const int16_t l = word_at(aram_, kEsa), r = word_at(aram_, kEsa + 2);
  EXPECT_NEAR(l, 4000 / 3, 4);
  EXPECT_NEAR(r, 2000 / 3, 4);
  EXPECT_EQ(l & 1, 0);
  for (int a = kEsa + 4; a < kEsa + 0x1000; a++) ASSERT_EQ(aram_[a], 0) << a;
}

TEST_F(DspEcho, PerClockFirTapOrderMatchesPerSample) {
  dsp_switches()->perClock = 1;
  dsp_reset(dsp_);
  echo_setup(1, false);
  w(0x0C, 0);  // only echo reaches the output
  w(0x1C, 0);
  for (int c = 0; c < 8; c++) w(uint8_t(c << 4 | 0x0F), uint8_t(8 * (c + 1)));
  put_word(aram_, kEsa + 4 * 3, 2560);
  std::vector<int> out;
  for (int s = 0; s < 14; s++) {
    frame(true);
  }
  int16_t l, r;
  while (dsp_available(dsp_)) {
    dsp_peek(dsp_, 0, &l, &r);
    out.push_back(l);
    dsp_advance(dsp_, 1);
  }
  // The per-clock model's echo index only starts once the length latches, so
  // locate the impulse's first appearance and check the tap sequence from it.
  size_t first = 0;
  while (first < out.size() && out[first] == 0) first++;
  ASSERT_LE(first + 8, out.size());
  for (int k = 0; k < 8; k++) {
    const int fir = (1280 * 8 * (8 - k)) >> 6;
    EXPECT_EQ(out[first + k], (127 * (fir & ~1)) >> 7) << k;
  }
}

// Per-clock output and feedback steps (clocks 26 and 27): each volume or
// feedback product is cut to 16 bits before it is added, so -128 x -32,768
// >> 7 = 32,768 wraps to -32,768 instead of saturating; the sums saturate.
struct ProductCase {
  int main, mvol, echoIn, evol;  // main mix, MVOL, echo input, EVOL
  int efb, echoOut;              // feedback and the voices' echo output
  int wantMain, wantEchoOut;
};

class DspEchoProducts : public dsptest::DspFixture, public ::testing::WithParamInterface<ProductCase> {};

TEST_P(DspEchoProducts, AreSixteenBitBeforeTheSum) {
  const ProductCase &p = GetParam();
  dsp_switches()->perClock = 1;
  dsp_reset(dsp_);
  for (int side = 0; side < 2; side++) {
    w(uint8_t(0x0C | side << 4), uint8_t(p.mvol));
    w(uint8_t(0x2C | side << 4), uint8_t(p.evol));
  }
  w(0x0D, uint8_t(p.efb));
  DspClockState &c = dsp_->clk;
  c.mainL = c.mainR = p.main;
  c.echoInL = c.echoInR = p.echoIn;
  c.echoOutL = c.echoOutR = p.echoOut;
  echo_clock(dsp_, 26);
  echo_clock(dsp_, 27);
  EXPECT_EQ(c.mainL, p.wantMain);
  EXPECT_EQ(c.mainR, p.wantMain);
  EXPECT_EQ(c.echoOutL, p.wantEchoOut);
  EXPECT_EQ(c.echoOutR, p.wantEchoOut);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DspEchoProducts,
    ::testing::Values(
        // -128 x -32,768 >> 7 wraps, on its own and with a small echo term.
        ProductCase{-32768, -128, 0, 0, 0, 0, -32768, 0},
        ProductCase{-32768, -128, 256, 127, 0, 0, -32768 + 254, 0},
        // The echo volume product wraps the same way.
        ProductCase{0, 0, -32768, -128, 0, 0, -32768, 0},
        // Two products that fit saturate when summed.
        ProductCase{32767, 127, 32766, 127, 0, 0, 32767, 0},
        ProductCase{-32767, -128, 0, 0, 0, 0, 32767, 0},
        // Feedback -128 on an echo input of -32,768 adds -32,768 (wrapped),
        // then the sum saturates and bit 0 is cleared.
        ProductCase{0, 0, -32768, 0, -128, 0, 0, -32768},
        ProductCase{0, 0, -32768, 0, -128, 1001, 0, -31768},
        ProductCase{0, 0, -32768, 0, -128, -5, 0, -32768},
        ProductCase{0, 0, 20000, 0, 127, 20000, 0, 32766}));

}  // namespace
