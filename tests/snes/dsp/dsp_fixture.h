// A DSP bound to its own 64 KiB of audio RAM, reset, with helpers to lay out
// a sample directory and BRR blocks.
#pragma once
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "snes/dsp/dsp.h"
#include "snes/dsp/dsp_internal.h"

namespace dsptest {

constexpr uint16_t kDir = 0x0200;     // DIR = 2
constexpr uint16_t kSample = 0x1000;  // first BRR block of source 0

// One BRR block: header, then 16 nibbles, high nibble first within a byte.
inline void put_block(uint8_t *aram, uint16_t adr, uint8_t header, const int (&nibbles)[16]) {
  aram[adr] = header;
  for (int k = 0; k < 8; k++)
    aram[uint16_t(adr + 1 + k)] = uint8_t((nibbles[2 * k] & 15) << 4 | (nibbles[2 * k + 1] & 15));
}

inline uint8_t brr_header(int shift, int filter, bool loop, bool end) {
  return uint8_t(shift << 4 | filter << 2 | (loop ? 2 : 0) | (end ? 1 : 0));
}

// Random audio RAM with `sources` looping four-block sources at $1000 (one
// every $40 bytes) behind a directory at kDir: random BRR bytes (every shift
// and filter), the last block ending and looping to block 1, the others
// carrying header flags `flags` one time in `oneIn`.
template <typename Rng>
void fill_random_sources(std::vector<uint8_t> &aram, Rng &rng, int sources, uint32_t oneIn, uint8_t flags) {
  for (auto &b : aram) b = uint8_t(rng());
  for (int s = 0; s < sources; s++) {
    const uint16_t start = uint16_t(kSample + s * 0x40);
    for (int b = 0; b < 4; b++) {
      uint8_t &h = aram[start + 9 * b];
      h = uint8_t((h & 0xFC) | (b == 3 ? 3 : (rng() % oneIn == 0 ? flags : 0)));
    }
    aram[kDir + 4 * s] = uint8_t(start);
    aram[kDir + 4 * s + 1] = uint8_t(start >> 8);
    aram[kDir + 4 * s + 2] = uint8_t(start + 9);
    aram[kDir + 4 * s + 3] = uint8_t((start + 9) >> 8);
  }
}

// A parameterised case's test name from its `name`: letters and digits
// kept, anything else an underscore.
template <typename Case>
std::string case_name(const ::testing::TestParamInfo<Case> &info) {
  std::string n = info.param.name;
  for (char &ch : n)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}

class DspFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    aram_.assign(0x10000, 0);
    saved_ = *dsp_switches();
    dsp_ = dsp_init(aram_.data());
    ASSERT_NE(dsp_, nullptr);
    dsp_reset(dsp_);
  }
  void TearDown() override {
    dsp_free(dsp_);
    *dsp_switches() = saved_;
  }

  // Source `src` starts at `start` and loops to `loop`.
  void set_source(int src, uint16_t start, uint16_t loop) {
    const uint16_t e = uint16_t(kDir + src * 4);
    aram_[e] = uint8_t(start);
    aram_[e + 1] = uint8_t(start >> 8);
    aram_[e + 2] = uint8_t(loop);
    aram_[e + 3] = uint8_t(loop >> 8);
  }

  void w(uint8_t reg, uint8_t value) { dsp_write(dsp_, reg, value); }

  // Unmuted, echo writes off, voice 0 on source 0 at one sample per frame
  // with full volumes and a direct GAIN of `gain`.
  void setup_voice0(uint8_t gain) {
    w(0x5D, kDir >> 8);
    w(0x6C, 0x20);
    w(0x0C, 127);
    w(0x1C, 127);
    w(0x00, 64);
    w(0x01, 64);
    w(0x02, 0x00);
    w(0x03, 0x10);
    w(0x04, 0);
    w(0x05, 0x00);
    w(0x07, gain);
  }

  // Runs one output frame of the chosen model.
  void frame(bool perClock) {
    if (perClock) {
      for (int i = 0; i < 32; i++) dsp_clock(dsp_);
    } else {
      dsp_cycle(dsp_);
    }
  }

  std::vector<uint8_t> aram_;
  Dsp *dsp_ = nullptr;
  DspSwitches saved_{};
};

}  // namespace dsptest
