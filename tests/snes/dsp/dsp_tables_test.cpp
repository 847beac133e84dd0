// The published tables: the Gaussian kernel as the data file has it, with the
// properties the hardware documentation states, and the rate periods and
// counter phases of the two models.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "snes/dsp/dsp.h"
#include "snes/dsp/dsp_internal.h"
#include "tests/snes/dsp/dsp_fixture.h"

namespace {

std::vector<int> read_gauss_file() {
  std::ifstream in(std::string(KESTRUNE_SOURCE_DIR) + "/snes/dsp/data/sdsp-gauss-table.txt");
  std::vector<int> values;
  std::string line;
  int headers = 0;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '#') {
      headers++;
      continue;
    }
    std::istringstream row(line);
    int v;
    while (row >> v) values.push_back(v);
  }
  EXPECT_EQ(headers, 1);
  return values;
}

TEST(DspGaussTable, CompiledTableIsTheDataFile) {
  const std::vector<int> file = read_gauss_file();
  ASSERT_EQ(file.size(), 512u);
  for (int i = 0; i < 512; i++) EXPECT_EQ(gaussValues[i], file[i]) << "entry " << i;
}

TEST(DspGaussTable, EndsRiseSmoothlyFromZeroTo1305) {
  EXPECT_EQ(gaussValues[0], 0);
  EXPECT_EQ(gaussValues[511], 1305);
  for (int i = 1; i < 512; i++) {
    const int step = gaussValues[i] - gaussValues[i - 1];
    EXPECT_GE(step, 0) << i;
    EXPECT_LE(step, 5) << i;
    if (i >= 2) {
      const int second = step - (gaussValues[i - 1] - gaussValues[i - 2]);
      EXPECT_GE(second, -1) << i;
      EXPECT_LE(second, 1) << i;
    }
  }
}

TEST(DspGaussTable, FourTapSumsStayWithinOneOf2048) {
  int count2047 = 0, count2048 = 0, count2049 = 0;
  for (int i = 0; i < 256; i++) {
    const int sum = gaussValues[255 - i] + gaussValues[511 - i] + gaussValues[256 + i] + gaussValues[i];
    count2047 += sum == 2047;
    count2048 += sum == 2048;
    count2049 += sum == 2049;
  }
  EXPECT_EQ(count2048, 168);
  EXPECT_EQ(count2049, 46);
  EXPECT_EQ(count2047, 42);
}

TEST(DspRates, PerClockPeriodsAreTheRateTable) {
  for (int r = 0; r < 32; r++) EXPECT_EQ(rate_due.period[r], rateValues[r]) << r;
  EXPECT_EQ(rateValues[0], 0);
  EXPECT_EQ(rateValues[1], 2048);
  EXPECT_EQ(rateValues[31], 1);
}

// Over one turn of the 30,720-value counter every rate fires exactly
// 30,720 / period times, and both models fire on the same counter values.
using DspRateFiring = dsptest::DspFixture;
TEST_F(DspRateFiring, BothModelsFireTogetherAndEvenly) {
  for (int r = 0; r < 32; r++) {
    int fires = 0;
    for (int32_t counter = 0; counter <= kDspRateCounterTop; counter++) {
      dsp_->rateCounter = counter;
      const bool sample = dsp_rateFires(dsp_, rateValues[r]);
      const bool clock = r != 0 && (counter + rate_due.phase[r]) % rate_due.period[r] == 0;
      ASSERT_EQ(sample, clock) << "rate " << r << " counter " << counter;
      // The divide-free test both models run.
      ASSERT_EQ(dsp_rate_test(uint32_t(counter), kDspRateTests[r]), clock) << "rate " << r << " counter " << counter;
      // The mask one sample's envelopes and noise share.
      ASSERT_EQ((dsp_rate_fire_mask(uint32_t(counter)) >> r) & 1, uint32_t(clock)) << "rate " << r << " counter " << counter;
      fires += sample;
    }
    EXPECT_EQ(fires, r == 0 ? 0 : 30720 / rateValues[r]) << "rate " << r;
    if (r != 0) EXPECT_EQ(kDspPeriodRate[rateValues[r]], r) << "rate " << r;
  }
}

TEST_F(DspRateFiring, PeriodsOutsideTheTableNeverFire) {
  for (uint16_t period : {7, 9, 14, 2047}) {
    bool any = false;
    for (int32_t counter = 0; counter <= kDspRateCounterTop; counter++) {
      dsp_->rateCounter = counter;
      any = any || dsp_rateFires(dsp_, period);
    }
    EXPECT_FALSE(any) << period;
  }
}

}  // namespace
