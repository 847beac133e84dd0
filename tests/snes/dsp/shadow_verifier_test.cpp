// DSP shadow verifier: the switch that arms it, the window judge's trust,
// strikes, fall-backs and calibration (window by window, from synthetic
// envelopes), and its place in the per-sample model's frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "snes/dsp/dsp_shadow.h"
#include "tests/snes/dsp/dsp_fixture.h"

namespace {

using dsptest::brr_header;
using dsptest::kSample;
using dsptest::put_block;

constexpr int kWindowCalls = int(kShadowHistory * kShadowDecimation);  // 65,536

// Restores KESTRUNE_AUDIO_SHADOW after a test that sets it.
struct ShadowSwitch {
  ShadowSwitch() {
    const char *v = std::getenv("KESTRUNE_AUDIO_SHADOW");
    had_ = v != nullptr;
    if (v) old_ = v;
  }
  ~ShadowSwitch() {
    if (had_) setenv("KESTRUNE_AUDIO_SHADOW", old_.c_str(), 1);
    else unsetenv("KESTRUNE_AUDIO_SHADOW");
  }
  bool had_;
  std::string old_;
};

TEST(ShadowSwitch, ArmsUnlessUnsetOrExactlyZero) {
  ShadowSwitch keep;
  const std::string armed =
      "[audio] SNES S-DSP shadow mixer ARMED (verified-enhancement; reverts to hardware mix on divergence)\n";
  struct Case {
    const char *value;  // null: unset
    bool armed;
  } cases[] = {{nullptr, false}, {"0", false}, {"00", true}, {"1", true}, {"", true}, {"0x", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value) setenv("KESTRUNE_AUDIO_SHADOW", c.value, 1);
    else unsetenv("KESTRUNE_AUDIO_SHADOW");
    testing::internal::CaptureStderr();
    DspShadow *sh = dsp_shadow_create();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(sh != nullptr, c.armed);
    EXPECT_EQ(err, c.armed ? armed : "");
    if (sh) {
      EXPECT_EQ(sh->armed, 1u);
      EXPECT_EQ(sh->trusted, 0);
      EXPECT_EQ(sh->requiredGood, 1u);
      EXPECT_EQ(sh->gainCorrection, 1.0f);
    }
    dsp_shadow_free(sh);
  }
}

// Window kinds, each 65,536 judge calls of a slowly swelling level a(n):
// M the shadow matches, A it swells against the integer mix (same mean),
// S both are near silence, H the shadow is at half level, T at 0.3, X at 6x.
class ShadowJudge : public ::testing::Test {
 protected:
  void SetUp() override { shadow_verifier_init(&sh_); }

  int window(char kind) {
    int r = 0;
    for (int i = 0; i < kWindowCalls; i++, n_++) {
      const double s = std::sin(2 * M_PI * double(n_) / 20000.0);
      const double a = 0.3 + 0.2 * s;
      double in = a, sh = a;
      switch (kind) {
        case 'A': sh = 0.3 - 0.2 * s; break;
        case 'S': in = sh = 0.0005; break;
        case 'H': sh = a * 0.5; break;
        case 'T': sh = a * 0.3; break;
        case 'X': sh = a * 6.0; break;
        default: break;
      }
      const double sign = (n_ & 1) ? -1.0 : 1.0;
      r = shadow_verifier_judge(&sh_, float(in * sign), float(in * sign), float(sh * sign), float(-sh * sign));
      if (i + 1 < kWindowCalls && r != 0) ADD_FAILURE() << "verdict before the window was full, call " << i;
    }
    return r;
  }

  DspShadow sh_;
  long n_ = 0;
};

TEST_F(ShadowJudge, TrustFollowsTheWindows) {
  struct Case {
    const char *what;
    std::string windows;  // kinds, one per window
    std::string results;  // judge result of each window
    std::string trusted;  // trust after each window
    int required;         // required good windows at the end
    int fallbacks;
  } cases[] = {
      {"one good window earns trust at first", "M", "1", "1", 1, 0},
      {"silence never changes trust", "SSMSS", "00100", "00111", 1, 0},
      {"three strikes in a row fall back", "MAAA", "1222", "1110", 2, 1},
      {"a good window takes a strike back", "MAAMAA", "122122", "111110", 2, 1},
      {"a bad window resets the good count", "MAAAMAMM", "12221211", "11100001", 2, 1},
      {"each fall-back doubles the good windows needed, up to sixteen",
       "M" "AAA" "MM" "AAA" "MMMM" "AAA" "MMMMMMMM" "AAA" "MMMMMMMMMMMMMMMM" "AAA" "MMMMMMMMMMMMMMM" "M",
       "1" "222" "11" "222" "1111" "222" "11111111" "222" "1111111111111111" "222" "111111111111111" "1",
       "1" "110" "01" "110" "0001" "110" "00000001" "110" "0000000000000001" "110" "000000000000000" "1", 16, 5},
      {"a level ratio above 5 is a bad window, not a calibration", "XM", "21", "01", 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    shadow_verifier_init(&sh_);
    ASSERT_EQ(c.windows.size(), c.results.size());
    ASSERT_EQ(c.windows.size(), c.trusted.size());
    for (size_t w = 0; w < c.windows.size(); w++) {
      const int r = window(c.windows[w]);
      EXPECT_EQ(r, c.results[w] - '0') << "window " << w << " (" << c.windows[w] << ")";
      EXPECT_EQ(sh_.trusted, c.trusted[w] - '0') << "window " << w << " (" << c.windows[w] << ")";
    }
    EXPECT_EQ(sh_.requiredGood, uint32_t(c.required));
    EXPECT_EQ(sh_.fallbacks, uint64_t(c.fallbacks));
    EXPECT_EQ(sh_.calibrated, 0);
  }
}

TEST_F(ShadowJudge, WindowsRecordTheirFigures) {
  EXPECT_EQ(window('M'), 1);
  EXPECT_NEAR(sh_.lastCorrelation, 1.0, 1e-3);
  EXPECT_NEAR(sh_.lastLevelRatio, 1.0, 1e-3);
  EXPECT_EQ(sh_.lowCorrelation, 0);
  EXPECT_EQ(window('A'), 2);
  EXPECT_LT(sh_.lastCorrelation, 0.5f);
  EXPECT_NEAR(sh_.lastLevelRatio, 1.0, 0.15);
  EXPECT_EQ(sh_.lowCorrelation, 1) << "the level was fine, the shape was not";
  EXPECT_EQ(window('X'), 2);
  EXPECT_EQ(sh_.lowCorrelation, 0);
  EXPECT_EQ(sh_.historyCount, 0u);
  EXPECT_EQ(sh_.decimation, 0u);
}

TEST_F(ShadowJudge, FallBackLeavesAMessage) {
  window('M');
  window('A');
  window('A');
  EXPECT_EQ(sh_.message[0], 0);
  window('A');
  char want[160];
  std::snprintf(want, sizeof want,
                "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)",
                double(sh_.lastCorrelation), double(sh_.lastLevelRatio));
  EXPECT_STREQ(sh_.message, want);
}

TEST_F(ShadowJudge, CalibrationTakesThreeAgreeingRatios) {
  struct Case {
    const char *what;
    std::string windows, results;
    bool calibrated;
    float gain;
    int offers;
  } cases[] = {
      {"three half-level windows", "HHH", "000", true, 2.0f, 3},
      {"after calibration the same ratio is judged", "HHHH", "0002", true, 2.0f, 3},
      {"ratios that disagree use up six offers", "HTHTHTH", "0000002", false, 1.0f, 6},
      {"a ratio close to 1 is no offer", "MHHH", "1000", true, 2.0f, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    shadow_verifier_init(&sh_);
    for (size_t w = 0; w < c.windows.size(); w++)
      EXPECT_EQ(window(c.windows[w]), c.results[w] - '0') << "window " << w;
    EXPECT_EQ(sh_.calibrated, c.calibrated ? 1 : 0);
    EXPECT_NEAR(sh_.gainCorrection, c.gain, 0.01);
    EXPECT_EQ(sh_.calibrationCount, uint32_t(c.offers));
  }
}

// The verifier inside the per-sample model.
class ShadowInDsp : public dsptest::DspFixture {
 protected:
  // Voice 0 plays a constant 2,048 (every nibble 1, shift 12) at envelope
  // 2,032, volumes 64 and 127: the chip mixes about 2,015 per side, the
  // shadow's cubic of three equal points is half of that before calibration.
  void steady_voice() {
    int n[16];
    for (int &x : n) x = 1;
    put_block(aram_.data(), kSample, brr_header(12, 0, true, true), n);
    set_source(0, kSample, kSample);
    setup_voice0(0x7F);
    w(0x4C, 0x01);
  }
  void use_model(bool perClock) {
    dsp_switches()->perClock = perClock ? 1 : 0;
    dsp_reset(dsp_);
  }
  // Left sample of the newest frame in the ring.
  int newest_left() {
    int16_t l, r;
    dsp_peek(dsp_, dsp_available(dsp_) - 1, &l, &r);
    return l;
  }
  static DspShadow *armed_record() {
    DspShadow *sh = static_cast<DspShadow *>(std::malloc(sizeof(DspShadow)));
    shadow_verifier_init(sh);
    sh->armed = 1;
    return sh;
  }
  void drain() { dsp_advance(dsp_, dsp_available(dsp_)); }
};

TEST_F(ShadowInDsp, TrustedShadowReplacesTheFrameOnlyInThePerSampleModel) {
  struct Case {
    bool perClock;
    bool trusted;
    bool shadowOut;  // the ring carries the shadow's frame
  } cases[] = {{false, false, false}, {false, true, true}, {true, true, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.perClock ? "per-clock" : "per-sample") + (c.trusted ? ", trusted" : ""));
    // The same voice through a unit without a verifier gives the chip's frame.
    use_model(c.perClock);
    dsp_->shadow = nullptr;
    steady_voice();
    for (int f = 0; f < 200; f++) frame(c.perClock);
    const int chip = newest_left();
    drain();

    use_model(c.perClock);
    dsp_->shadow = armed_record();
    dsp_->shadow->trusted = c.trusted ? 1 : 0;
    steady_voice();
    for (int f = 0; f < 200; f++) frame(c.perClock);
    const int got = newest_left();
    // 127/128 x (2,032/2,048 x 0.5 x 2,048 x 64/64), truncated.
    const int shadow = int(127.0 / 128.0 * (2032.0 / 2048.0 * 1024.0));
    EXPECT_EQ(got, c.shadowOut ? shadow : chip);
    EXPECT_NE(chip, shadow);
    dsp_shadow_free(dsp_->shadow);
    dsp_->shadow = nullptr;
    drain();
  }
}

TEST_F(ShadowInDsp, SteadyToneCalibratesThenIsTrusted) {
  use_model(false);
  dsp_->shadow = armed_record();
  steady_voice();
  auto run_window = [&] {
    for (int f = 0; f < kWindowCalls; f++) {
      dsp_cycle(dsp_);
      if ((f & 4095) == 0) drain();
    }
  };
  // The first window holds the voice's attack in the entries that only the
  // variance test sees; from entry 56 on both envelopes are flat, so no
  // channel can be correlated: correlation 0, a bad window.
  run_window();
  EXPECT_EQ(dsp_->shadow->lastCorrelation, 0.0f);
  EXPECT_EQ(dsp_->shadow->calibrationCount, 0u);
  // Then three windows at half level calibrate the gain.
  for (int w = 0; w < 3; w++) run_window();
  EXPECT_EQ(dsp_->shadow->calibrated, 1);
  EXPECT_NEAR(dsp_->shadow->lastLevelRatio, 0.5f, 0.005f);
  EXPECT_NEAR(dsp_->shadow->gainCorrection, 2.0f, 0.02f);
  EXPECT_EQ(dsp_->shadow->trusted, 0);
  run_window();
  EXPECT_EQ(dsp_->shadow->trusted, 1) << "the calibrated shadow agrees";
  EXPECT_NEAR(dsp_->shadow->lastLevelRatio, 1.0f, 0.005f);
  dsp_cycle(dsp_);
  const int trusted_out = newest_left();
  const double want = 127.0 / 128.0 * dsp_->shadow->gainCorrection * (2032.0 / 2048.0 * 1024.0);
  EXPECT_EQ(trusted_out, int(want));
  dsp_shadow_free(dsp_->shadow);
  dsp_->shadow = nullptr;
}

TEST_F(ShadowInDsp, PendingMessageIsPrintedOnceAndCleared) {
  use_model(false);
  dsp_->shadow = armed_record();
  std::snprintf(dsp_->shadow->message, sizeof dsp_->shadow->message, "shadow/canon correlation 0.10, level ratio 1.00");
  testing::internal::CaptureStderr();
  dsp_cycle(dsp_);
  dsp_cycle(dsp_);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[audio] SNES S-DSP shadow DEGRADED: shadow/canon correlation 0.10, level ratio 1.00\n");
  EXPECT_EQ(dsp_->shadow->message[0], 0);
  dsp_->shadow->armed = 0;  // a record that is not armed is not run at all
  std::snprintf(dsp_->shadow->message, sizeof dsp_->shadow->message, "x");
  testing::internal::CaptureStderr();
  dsp_cycle(dsp_);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  dsp_shadow_free(dsp_->shadow);
  dsp_->shadow = nullptr;
}

}  // namespace
