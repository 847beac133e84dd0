// Envelopes: the step of each mode and GAIN curve, and when the steps come
// (rate periods at their counter phases) in both models.
#include <gtest/gtest.h>

#include "tests/snes/dsp/dsp_fixture.h"

namespace {

struct StepCase {
  const char *name;
  uint8_t state;      // per-sample state
  bool gainCurve;
  uint8_t curve;      // GAIN bits 5-6
  uint16_t attackPeriod;
  uint16_t sustainLevel;
  int before;
  int after;
  uint8_t stateAfter;
};

// Worked by hand: release -8; attack +32 (or +1,024 at the fastest rate);
// exponential decrease by ((e - 1) >> 8) + 1; bent line +32 below $600, +8 from it.
const StepCase kSteps[] = {
    {"release", 4, false, 0, 0, 256, 100, 92, 4},
    {"release floors at zero", 4, false, 0, 0, 256, 5, 0, 4},
    {"attack", 0, false, 0, 2048, 256, 0, 32, 0},
    {"fast attack", 0, false, 0, 1, 256, 1024, 2047, 1},
    {"attack tops out into decay", 0, false, 0, 64, 256, 2040, 2047, 1},
    {"decay", 1, false, 0, 0, 256, 2047, 2039, 1},
    {"decay reaches the sustain level", 1, false, 0, 0, 2048, 2047, 2039, 2},
    {"decay crosses sustain level 3", 1, false, 0, 0, 1024, 1026, 1021, 2},
    {"sustain", 2, false, 0, 0, 256, 256, 255, 2},
    {"sustain floor", 2, false, 0, 0, 256, 0, 0, 2},
    {"gain linear decrease", 0, true, 0, 0, 256, 20, 0, 0},
    {"gain exponential decrease", 0, true, 1, 0, 256, 1000, 996, 0},
    {"gain linear increase", 0, true, 2, 0, 256, 2040, 2047, 0},
    {"gain bent below 0x600", 0, true, 3, 0, 256, 0x5FF, 0x61F, 0},
    {"gain bent from 0x600", 0, true, 3, 0, 256, 0x600, 0x608, 0},
};

class DspEnvelopeStep : public dsptest::DspFixture, public ::testing::WithParamInterface<StepCase> {};

TEST_P(DspEnvelopeStep, OneStep) {
  const StepCase &c = GetParam();
  DspVoice *v = &dsp_->voice[0];
  v->state = c.state;
  v->gainCurve = c.curve;
  v->attackPeriod = c.attackPeriod;
  v->sustainLevel = c.sustainLevel;
  v->envelope = uint16_t(c.before);
  dsp_handleGain(dsp_, 0, c.gainCurve);
  EXPECT_EQ(v->envelope, c.after);
  EXPECT_EQ(v->state, c.stateAfter);
}

INSTANTIATE_TEST_SUITE_P(Modes, DspEnvelopeStep, ::testing::ValuesIn(kSteps), dsptest::case_name<StepCase>);

// A per-clock voice whose envelope is 0: only a sustained ADSR note stays
// put; every other mode moves on from silence, or changes mode, in one step.
// Rates fire at counter 0 for every period here (31: 1, 30: 2, DR 7: 2).
struct SilentStepCase {
  const char *name;
  uint8_t adsr1, adsr2, gain;
  uint8_t envMode;      // 1 attack, 2 decay, 3 sustain
  int32_t hidden;       // the hidden envelope before the step
  int32_t wantEnvelope;
  uint8_t wantMode;
  int32_t wantHidden;
};

const SilentStepCase kSilentSteps[] = {
    {"sustain stays silent, hidden level settles", 0x8F, 0xFF, 0, 3, -12, 0, 3, 0},
    {"decay at zero reaches sustain level 0", 0xFF, 0x1F, 0, 2, 0, 0, 3, 0},
    {"decay at zero above the sustain level", 0xFF, 0xFF, 0, 2, 0, 0, 2, 0},
    {"attack from zero", 0x8F, 0xFF, 0, 1, 0, 1024, 1, 1024},
    {"gain increase in sustain mode", 0x0F, 0xFF, 0xDF, 3, 0, 32, 3, 32},
    {"direct gain in sustain mode", 0x0F, 0xFF, 0x40, 3, 0, 0x400, 3, 0x400},
};

class DspSilentEnvelopeStep : public dsptest::DspFixture, public ::testing::WithParamInterface<SilentStepCase> {};

TEST_P(DspSilentEnvelopeStep, OneStepFromZero) {
  const SilentStepCase &p = GetParam();
  DspClockState &c = dsp_->clk;
  c.regs[0x05] = c.adsr1Latch = p.adsr1;
  c.regs[0x06] = p.adsr2;
  c.regs[0x07] = p.gain;
  c.regs[0x6C] = 0x20;  // out of soft reset
  c.brrHeader = 0;
  c.everyOther = 0;     // no keys this sample
  c.rateCounter = 0;
  dsp_clock_refresh(dsp_);
  DspClockVoice &v = c.voice[0];
  v.envelope = 0;
  v.hiddenEnvelope = p.hidden;
  v.envMode = p.envMode;
  v.konDelay = 0;
  step3c(dsp_, 0);
  EXPECT_EQ(v.envelope, p.wantEnvelope);
  EXPECT_EQ(v.envMode, p.wantMode);
  EXPECT_EQ(v.hiddenEnvelope, p.wantHidden);
}

INSTANTIATE_TEST_SUITE_P(Modes, DspSilentEnvelopeStep, ::testing::ValuesIn(kSilentSteps),
                         dsptest::case_name<SilentStepCase>);

// The same from silence for a per-sample voice, over one frame: only a
// sustained ADSR note under the global counter may stand still; the
// per-voice counter still counts, and GAIN and decay move on.
struct SilentFrameCase {
  const char *name;
  uint8_t state;        // 1 decay, 2 sustain
  bool gain;            // GAIN linear increase at period 1 instead of ADSR
  bool globalCounter;
  int wantEnvelope;
  uint8_t wantState;
  int wantRateCounter;
};

const SilentFrameCase kSilentFrames[] = {
    {"sustain stays silent", 2, false, true, 0, 2, 5},
    {"per-voice counter still counts", 2, false, false, 0, 2, 6},
    {"gain increase in sustain state", 2, true, true, 32, 2, 5},
    {"decay at zero falls below the sustain level", 1, false, true, 0, 2, 5},
};

class DspSilentFrame : public dsptest::DspFixture, public ::testing::WithParamInterface<SilentFrameCase> {};

TEST_P(DspSilentFrame, OneFrameFromZero) {
  const SilentFrameCase &p = GetParam();
  dsp_switches()->perClock = 0;
  dsp_switches()->globalCounter = p.globalCounter ? 1 : 0;
  dsp_reset(dsp_);
  w(0x6C, 0x20);  // out of soft reset
  DspVoice &v = dsp_->voice[0];
  v.state = p.state;
  v.envelope = 0;
  v.gainMode = p.gain ? 1 : 0;
  v.directGain = 0;
  v.gainCurve = 2;
  v.gainPeriod = 1;
  v.sustainPeriod = 1000;  // beyond the 5 counted so far: never due here
  v.decayPeriod = 1;
  v.sustainLevel = 256;
  v.rateCounter = 5;
  dsp_cycle(dsp_);
  EXPECT_EQ(v.envelope, p.wantEnvelope);
  EXPECT_EQ(v.state, p.wantState);
  EXPECT_EQ(v.rateCounter, p.wantRateCounter);
}

INSTANTIATE_TEST_SUITE_P(Modes, DspSilentFrame, ::testing::ValuesIn(kSilentFrames),
                         dsptest::case_name<SilentFrameCase>);

class DspEnvelopeTiming : public dsptest::DspFixture {
 protected:
  // The frame (1-based, counted from reset) at which voice 0's envelope first
  // leaves 0 under GAIN linear increase at `rate`; 0 when it never does
  // within `limit` frames. The per-clock voice needs a key-on to leave
  // release; the per-sample voice starts in attack.
  int first_rise(bool perClock, int rate, int limit) {
    dsp_switches()->perClock = perClock ? 1 : 0;
    dsp_reset(dsp_);
    setup_voice0(uint8_t(0xC0 | rate));
    w(0x03, 0);  // no pitch: nothing to decode
    if (perClock) w(0x4C, 0x01);
    for (int f = 1; f <= limit; f++) {
      frame(perClock);
      const int env = perClock ? dsp_->clk.voice[0].envelope : dsp_->voice[0].envelope;
      if (env != 0) return f;
    }
    return 0;
  }
};

// The global counter runs down from 30,719 (frame f sees 30,720 - f); a rate
// fires where (counter + phase) is a multiple of its period p, and p divides
// 30,720, so the first step of a rate with phase q comes at frame q mod p, or
// p when that is 0.
TEST_F(DspEnvelopeTiming, FirstStepFollowsTheCounterPhase) {
  const struct {
    int rate;
    int frame;
  } cases[] = {{1, 2048}, {2, 1040}, {3, 536}, {4, 1024}, {5, 272}, {6, 536}, {10, 256}, {11, 80}};
  for (bool perClock : {false, true}) {
    for (const auto &c : cases) EXPECT_EQ(first_rise(perClock, c.rate, 4096), c.frame) << "rate " << c.rate << (perClock ? " per-clock" : " per-sample");
  }
}

TEST_F(DspEnvelopeTiming, RateZeroNeverFires) {
  EXPECT_EQ(first_rise(false, 0, 30800), 0);
  EXPECT_EQ(first_rise(true, 0, 30800), 0);
}

TEST_F(DspEnvelopeTiming, PerVoiceCounterIgnoresThePhase) {
  dsp_switches()->globalCounter = 0;
  EXPECT_EQ(first_rise(false, 2, 4096), 1536);
  EXPECT_EQ(first_rise(false, 1, 4096), 2048);
}

TEST_F(DspEnvelopeTiming, DirectGainSetsTheEnvelopeAtOnce) {
  dsp_switches()->perClock = 0;
  setup_voice0(0x40);
  dsp_cycle(dsp_);
  EXPECT_EQ(dsp_->voice[0].envelope, 0x40 * 16);
  EXPECT_EQ(dsp_read(dsp_, 0x08), 0x40);
}

TEST_F(DspEnvelopeTiming, PerSampleAdsrAttackDecaySustain) {
  dsp_switches()->perClock = 0;
  setup_voice0(0);
  w(0x03, 0);
  w(0x05, 0x8F);  // attack 15, decay 0 (period 64)
  w(0x06, 0xE0);  // sustain level 7, sustain rate 0
  dsp_cycle(dsp_);
  EXPECT_EQ(dsp_->voice[0].envelope, 1024);
  dsp_cycle(dsp_);
  EXPECT_EQ(dsp_->voice[0].envelope, 2047);
  EXPECT_EQ(dsp_->voice[0].state, 1);
  for (int f = 3; f < 64; f++) dsp_cycle(dsp_);
  EXPECT_EQ(dsp_->voice[0].envelope, 2047);
  dsp_cycle(dsp_);  // frame 64: counter 30,656 is a multiple of 64
  EXPECT_EQ(dsp_->voice[0].envelope, 2039);
  EXPECT_EQ(dsp_->voice[0].state, 2);
  for (int f = 65; f < 400; f++) dsp_cycle(dsp_);
  EXPECT_EQ(dsp_->voice[0].envelope, 2039);
}

TEST_F(DspEnvelopeTiming, PerClockAdsrAttackAfterTheKeyOnDelay) {
  dsp_switches()->perClock = 1;
  dsp_reset(dsp_);
  setup_voice0(0);
  w(0x03, 0);
  w(0x05, 0x8F);
  w(0x06, 0xE0);
  w(0x4C, 0x01);
  // Keyed on in sample 2 (the first every-other sample), five samples of delay.
  int env[10];
  for (int s = 1; s <= 9; s++) {
    frame(true);
    env[s] = dsp_->clk.voice[0].envelope;
    if (s == 8) EXPECT_EQ(dsp_->clk.voice[0].envMode, 2);  // attack topped out into decay
  }
  for (int s = 1; s <= 6; s++) EXPECT_EQ(env[s], 0) << s;
  EXPECT_EQ(env[7], 1024);
  EXPECT_EQ(env[8], 2047);
  EXPECT_EQ(env[9], 2047);  // decay rate 16 (period 64) has not fired yet
}

TEST_F(DspEnvelopeTiming, KeyOffReleasesBy8PerSample) {
  for (bool perClock : {false, true}) {
    dsp_switches()->perClock = perClock ? 1 : 0;
    dsp_reset(dsp_);
    setup_voice0(0);
    w(0x03, 0);
    w(0x05, 0x8F);
    w(0x06, 0xE0);
    w(0x4C, 0x01);
    for (int s = 0; s < 20; s++) frame(perClock);
    w(0x4C, 0x00);
    w(0x5C, 0x01);
    auto env = [&] { return perClock ? int(dsp_->clk.voice[0].envelope) : int(dsp_->voice[0].envelope); };
    const int top = env();
    EXPECT_EQ(top, 2047);
    frame(perClock);
    frame(perClock);
    const int a = env();
    frame(perClock);
    EXPECT_EQ(env(), a - 8) << (perClock ? "per-clock" : "per-sample");
  }
}

// Both models key on in the same sample and step on the same counter values,
// so a GAIN curve follows the same trace in both once the voice has started.
TEST_F(DspEnvelopeTiming, BothModelsFollowTheSameGainTrace) {
  std::vector<int> trace[2];
  for (int m = 0; m < 2; m++) {
    const bool perClock = m == 1;
    dsp_switches()->perClock = perClock ? 1 : 0;
    dsp_reset(dsp_);
    setup_voice0(0xCA);  // linear increase, rate 10 (period 256)
    w(0x03, 0);
    w(0x4C, 0x01);
    for (int s = 1; s <= 6000; s++) {
      frame(perClock);
      trace[m].push_back(perClock ? dsp_->clk.voice[0].envelope : dsp_->voice[0].envelope);
    }
  }
  EXPECT_EQ(trace[0].back(), 23 * 32);  // fired at frames 256, 512, ... 5,888
  for (size_t i = 8; i < trace[0].size(); i++) ASSERT_EQ(trace[0][i], trace[1][i]) << "sample " << i + 1;
}

}  // namespace
