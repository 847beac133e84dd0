// BRR decoding: the shift rules, the four filters with their wrap to 15 bits,
// block chaining, end and loop flags, in both models.
#include <gtest/gtest.h>

#include "snes/dsp/dsp_internal.h"
#include "tests/snes/dsp/dsp_fixture.h"

namespace {

using dsptest::brr_header;
using dsptest::kSample;
using dsptest::put_block;

struct BrrCase {
  const char *name;
  int nibble, shift, filter, p1, p2;
  int expected;
};

// Expected values worked by hand from the decoding rules: the nibble shifted
// and halved, the filter's weighted history added, clamped to 16 bits, then
// wrapped to 15.
const BrrCase kBrrCases[] = {
    {"shift0 positive", 7, 0, 0, 0, 0, 3},
    {"shift0 negative", -1, 0, 0, 0, 0, -1},
    {"shift0 most negative", -8, 0, 0, 0, 0, -4},
    {"shift1", 5, 1, 0, 0, 0, 5},
    {"shift12 positive", 7, 12, 0, 0, 0, 14336},
    {"shift12 negative", -8, 12, 0, 0, 0, -16384},
    {"shift13 negative", -1, 13, 0, 0, 0, -2048},
    {"shift13 positive", 7, 13, 0, 0, 0, 0},
    {"shift15 negative", -8, 15, 0, 0, 0, -2048},
    {"shift15 zero", 0, 15, 0, 0, 0, 0},
    {"filter1", 1, 4, 1, 1000, 0, 8 + 1000 - 63},
    {"filter1 negative history", 0, 0, 1, -1000, 0, -1000 + 62},
    {"filter2", 0, 0, 2, 1000, 500, 2000 - 94 - 500 + 31},
    {"filter3", 0, 0, 3, 1000, 500, 2000 - 204 - 500 + 93},
    {"filter1 wraps past 15 bits", 7, 12, 1, 16383, 0, 14336 + 16383 - 1024 - 32768},
    {"filter2 clamps then wraps", 7, 12, 2, 16383, -16384, -1},
    {"clamps low then wraps", -8, 12, 2, -16384, 16383, 0},
};

class DspBrrSample : public ::testing::TestWithParam<BrrCase> {};

TEST_P(DspBrrSample, DecodesAsWorkedByHand) {
  const BrrCase &c = GetParam();
  EXPECT_EQ(dsp_brr_sample(c.nibble, c.shift, c.filter, c.p1, c.p2), c.expected);
  // The models' own way: the scaled-nibble table, the filter fixed per block.
  int decoded = 0;
  dsp_brr_with_filter(c.filter, [&](auto f) {
    decoded = dsp_brr_filter_with<decltype(f)::value>(kDspBrrScaled.v[c.shift][c.nibble & 15], c.p1, c.p2);
  });
  EXPECT_EQ(decoded, c.expected);
  // The per-clock decode's way: the filter chosen at run time, each history
  // term one product over 64.
  EXPECT_EQ(dsp_brr_filter_by64(kDspBrrFilters64[c.filter], kDspBrrScaled.v[c.shift][c.nibble & 15], c.p1, c.p2),
            c.expected);
}

INSTANTIATE_TEST_SUITE_P(Rules, DspBrrSample, ::testing::ValuesIn(kBrrCases), dsptest::case_name<BrrCase>);

// The decoders weigh each history sample with one product over 64; that
// must floor exactly as the whole weight plus the shifted one does, for
// every 15-bit sample and every filter.
TEST(DspBrrFilterFold, OneProductPerHistorySampleFloorsAsTheTwoTerms) {
  for (int f = 0; f < 4; f++) {
    const DspBrrFilter &k = kDspBrrFilters[f];
    const DspBrrFilter64 &fold = kDspBrrFilters64[f];
    int mismatches = 0;
    for (int p = -16384; p <= 16383; p++) {
      mismatches += (fold.p1x64 * p >> 6) != k.a * p + (k.b * p >> k.sb);
      mismatches += (fold.p2x64 * p >> 6) != k.c * p + (k.d * p >> k.sd);
    }
    EXPECT_EQ(mismatches, 0) << "filter " << f;
  }
}

class DspBrrBlocks : public dsptest::DspFixture {
 protected:
  // Decodes the blocks at kSample with the per-sample model and returns the
  // samples of `count` blocks in order.
  std::vector<int> per_sample_blocks(int count) {
    DspVoice *v = &dsp_->voice[0];
    v->brrAddress = kSample;
    std::vector<int> out;
    for (int b = 0; b < count; b++) {
      dsp_decodeBrr(dsp_, 0);
      for (int i = 3; i < 19; i++) out.push_back(v->buffer[i]);
    }
    return out;
  }
};

TEST_F(DspBrrBlocks, SixteenSamplesPerBlockHighNibbleFirst) {
  put_block(aram_.data(), kSample, brr_header(12, 0, false, false),
            {1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 6, -6, 7, -7, 0, -8});
  const std::vector<int> got = per_sample_blocks(1);
  const int want[16] = {2048, -2048, 4096, -4096, 6144, -6144, 8192, -8192,
                        10240, -10240, 12288, -12288, 14336, -14336, 0, -16384};
  for (int i = 0; i < 16; i++) EXPECT_EQ(got[i], want[i]) << i;
  EXPECT_EQ(dsp_->voice[0].brrAddress, kSample + 9);
}

TEST_F(DspBrrBlocks, FilterHistoryCarriesIntoTheNextBlock) {
  // Block 1 (shift 11: nibble n gives n * 1,024) ends on 1,024 then 2,048;
  // block 2 with filter 2 and zero nibbles predicts its first sample from them.
  int n1[16] = {};
  put_block(aram_.data(), kSample, brr_header(11, 0, false, false), n1);
  aram_[kSample + 8] = 0x12;
  int n2[16] = {};
  put_block(aram_.data(), kSample + 9, brr_header(0, 2, false, false), n2);
  const std::vector<int> got = per_sample_blocks(2);
  EXPECT_EQ(got[14], 1024);
  EXPECT_EQ(got[15], 2048);
  EXPECT_EQ(got[16], 2 * 2048 + (-3 * 2048 >> 5) - 1024 + (1024 >> 4));
  // The buffer keeps the previous block's last three samples in front.
  EXPECT_EQ(dsp_->voice[0].buffer[1], 1024);
  EXPECT_EQ(dsp_->voice[0].buffer[2], 2048);
}

TEST_F(DspBrrBlocks, EndWithoutLoopReleasesTheVoice) {
  int n[16] = {};
  put_block(aram_.data(), kSample, brr_header(0, 0, false, true), n);
  DspVoice *v = &dsp_->voice[0];
  v->state = 0;
  v->envelope = 1500;
  per_sample_blocks(1);
  EXPECT_EQ(v->state, 0);  // released only when the next block is due
  dsp_decodeBrr(dsp_, 0);
  EXPECT_EQ(v->state, 4);
  EXPECT_EQ(v->envelope, 0);
}

TEST_F(DspBrrBlocks, EndWithLoopJumpsToTheLoopAddress) {
  set_source(0, kSample, 0x3000);
  w(0x5D, dsptest::kDir >> 8);
  int n[16] = {};
  put_block(aram_.data(), kSample, brr_header(0, 0, true, true), n);
  int loop[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  put_block(aram_.data(), 0x3000, brr_header(12, 0, false, false), loop);
  DspVoice *v = &dsp_->voice[0];
  v->state = 0;
  v->envelope = 1500;
  per_sample_blocks(1);
  dsp_decodeBrr(dsp_, 0);
  EXPECT_EQ(v->buffer[3], 2048);
  EXPECT_EQ(v->brrAddress, 0x3000 + 9);
  EXPECT_EQ(v->state, 0);
  EXPECT_EQ(v->envelope, 1500);
}

// Both models decode the same stream: the per-clock buffer holds every sample
// doubled, four at a time.
TEST_F(DspBrrBlocks, PerClockDecodeMatchesPerSampleDoubled) {
  dsp_switches()->perClock = 1;
  const uint8_t headers[4] = {brr_header(10, 0, false, false), brr_header(9, 1, false, false),
                              brr_header(8, 2, false, false), brr_header(7, 3, false, true)};
  uint16_t adr = kSample;
  for (int b = 0; b < 4; b++, adr = uint16_t(adr + 9)) {
    int n[16];
    for (int i = 0; i < 16; i++) n[i] = ((i * 5 + b * 3) % 16) - 8;
    put_block(aram_.data(), adr, headers[b], n);
  }
  const std::vector<int> expected = per_sample_blocks(4);

  // Per-clock: key voice 0 on at one sample per frame and gather each group of
  // four samples as it lands in the decode buffer.
  dsp_->voice[0].brrAddress = 0;
  set_source(0, kSample, kSample);
  setup_voice0(0x7F);
  w(0x4C, 0x01);
  std::vector<int> got;
  uint8_t lastPos = 0;
  for (int s = 0; s < 200 && got.size() < expected.size(); s++) {
    frame(true);
    const DspClockVoice &cv = dsp_->clk.voice[0];
    if (cv.bufferPos != lastPos) {
      for (int k = 0; k < 4; k++) got.push_back(cv.buffer[(lastPos + k) % 12]);
      lastPos = cv.bufferPos;
    }
  }
  ASSERT_GE(got.size(), expected.size());
  for (size_t i = 0; i < expected.size(); i++) EXPECT_EQ(got[i], 2 * expected[i]) << i;
}

}  // namespace
