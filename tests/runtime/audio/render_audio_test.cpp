// RtlRenderAudio: priming, the rate trim and its clamp, the fade-in and
// fade-out shapes, underflow and re-priming, the rate setter, a second of
// streaming at 48 kHz, and the fast-forward recovery.
#include <gtest/gtest.h>

#include <numbers>

#include "tests/runtime/audio/audio_fixture.h"

namespace {

using audiotest::AudioFixture;
using RenderAudio = AudioFixture;

TEST_F(RenderAudio, OneFrameShortOfTheTargetConsumesNothing) {
  fill_to(2135);
  const uint64_t primings = stats().primings;
  for (int call = 0; call < 3; call++) {
    const std::vector<int16_t> out = render(512);
    for (int16_t s : out) ASSERT_EQ(s, 0);
  }
  EXPECT_EQ(dsp_available(dsp_), 2135u);
  EXPECT_EQ(stats().primings, primings + 3);
  EXPECT_FALSE(rtl_audio_render_state().priming);
  fill_to(2136);
  render(16);
  EXPECT_TRUE(rtl_audio_render_state().priming);
  EXPECT_EQ(dsp_available(dsp_), 2136u - 16u);
}

TEST_F(RenderAudio, NothingToRenderLeavesEverythingAlone) {
  fill_to(3000);
  int16_t buf[2] = {5, 5};
  RtlRenderAudio(buf, 0, 2);
  RtlRenderAudio(buf, -4, 2);
  EXPECT_EQ(buf[0], 5);
  EXPECT_EQ(dsp_available(dsp_), 3000u);
  EXPECT_FALSE(rtl_audio_render_state().priming);
}

TEST_F(RenderAudio, FadeInRisesOver64Frames) {
  fill_to(4000, 16000, -16000);
  const std::vector<int16_t> out = render(100);
  for (int k = 0; k < 64; k++) {
    ASSERT_EQ(out[2 * k], 16000 * k / 64) << k;
    ASSERT_EQ(out[2 * k + 1], -16000 * k / 64) << k;
  }
  EXPECT_EQ(out[2 * 63], 15750);  // frame 64 at 63/64
  for (int k = 64; k < 100; k++) ASSERT_EQ(out[2 * k], 16000) << k;
}

// At exactly the target fill the trim is 1; at 32,040 Hz each output frame
// takes one ring frame. Far above and far below, the trim holds at 1.005
// and 0.995 once the smoothed fill has followed.
TEST_F(RenderAudio, RateTrimFollowsTheFillAndIsClamped) {
  const struct {
    uint32_t level;
    double ratio;
  } cases[] = {{2136, 1.0}, {4000, 1.005}, {100, 0.995}};
  for (const auto &c : cases) {
    dsp_reset(dsp_);
    restart();
    fill_to(4000);
    render(64);  // streaming, fade-in done
    // Let the smoothed fill settle on the level, then measure.
    for (int call = 0; call < 400; call++) {
      while (dsp_available(dsp_) > c.level) dsp_advance(dsp_, 1);
      fill_to(c.level);
      render(10);
    }
    uint64_t consumed = 0;
    for (int call = 0; call < 1000; call++) {
      while (dsp_available(dsp_) > c.level) dsp_advance(dsp_, 1);
      fill_to(c.level);
      const uint32_t before = dsp_->ringRead;
      render(10);
      consumed += dsp_->ringRead - before;
    }
    EXPECT_NEAR(double(consumed), 10000 * c.ratio, 1.0) << c.level;
    EXPECT_TRUE(rtl_audio_render_state().priming) << c.level;
  }
}

TEST_F(RenderAudio, ExactTargetAtSourceRateIsOneForOne) {
  for (int call = 0; call < 50; call++) {
    fill_to(2136);
    const uint32_t before = dsp_->ringRead;
    render(7);
    EXPECT_EQ(dsp_->ringRead - before, 7u) << call;
  }
  EXPECT_EQ(rtl_audio_render_state().phase, 0.0);
}

// The frames streamed before the fade-out begins: the first frame after the
// fade-in that is not at the level.
int streamed_frames(const std::vector<int16_t> &out, int16_t level) {
  int k = 64;
  while (2 * k < int(out.size()) && out[2 * k] == level) k++;
  return k;
}

TEST_F(RenderAudio, UnderflowFadesOutAndReprimes) {
  fill_to(2200, 8000, 4000);
  render(100);  // streaming at full level after the fade-in
  const uint64_t underflows = stats().underflows;
  // About 2,100 frames left: ask for more than can be made.
  const std::vector<int16_t> out = render(2200);
  EXPECT_FALSE(rtl_audio_render_state().priming);
  EXPECT_EQ(stats().underflows, underflows + 1);
  // The frames that could be made, then the held 8,000 fading: 63/64,
  // 62/64, ... and silence.
  const int m = streamed_frames(out, 8000);
  EXPECT_GT(m, 2080);
  EXPECT_LT(m, 2100);
  for (int k = 0; k < 64; k++) {
    ASSERT_EQ(out[2 * (m + k)], 8000 * (63 - k) / 64) << k;
    ASSERT_EQ(out[2 * (m + k) + 1], 4000 * (63 - k) / 64) << k;
  }
  for (int k = m + 64; k < 2200; k++) ASSERT_EQ(out[2 * k], 0) << k;
  EXPECT_LE(dsp_available(dsp_), 3u);
  // Below the target: silence, nothing consumed.
  fill_to(2000, 8000, 4000);
  for (int16_t s : render(300)) ASSERT_EQ(s, 0);
  EXPECT_EQ(dsp_available(dsp_), 2000u);
  // Refilled: streaming again, from a fresh fade-in.
  fill_to(2136, 8000, 4000);
  const std::vector<int16_t> again = render(70);
  EXPECT_TRUE(rtl_audio_render_state().priming);
  EXPECT_EQ(again[0], 0);
  EXPECT_EQ(again[2 * 32], 8000 * 32 / 64);
  EXPECT_EQ(again[2 * 69], 8000);
}

TEST_F(RenderAudio, PendingFadeOutHoldsEvenWithAFullRing) {
  fill_to(2136, 6400, 0);
  render(100);
  dsp_advance(dsp_, dsp_available(dsp_) - 3);
  // Three frames make one or two output frames; the fade-out starts and is
  // still pending after this call.
  const std::vector<int16_t> out = render(10);
  int m = 0;
  while (m < 10 && out[2 * m] == 6400) m++;
  ASSERT_GE(m, 1);
  const uint32_t pending = 64 - uint32_t(10 - m);
  EXPECT_EQ(rtl_audio_render_state().fadeOut, pending);
  EXPECT_EQ(out[2 * m], 6400 * 63 / 64);
  fill_to(5000, 6400, 0);
  const uint32_t before = dsp_available(dsp_);
  const std::vector<int16_t> held = render(4);
  for (int k = 0; k < 4; k++) EXPECT_EQ(held[2 * k], 6400 * int(pending - 1 - k) / 64) << k;
  EXPECT_EQ(dsp_available(dsp_), before);
}

TEST_F(RenderAudio, OutputRateOutsideItsRangeIsIgnored) {
  RtlSetAudioOutputRate(48000);
  EXPECT_EQ(RtlAudioOutputRate(), 48000.0);
  RtlSetAudioOutputRate(7999);
  RtlSetAudioOutputRate(192001);
  EXPECT_EQ(RtlAudioOutputRate(), 48000.0);
  RtlSetAudioOutputRate(8000);
  EXPECT_EQ(RtlAudioOutputRate(), 8000.0);
  RtlSetAudioOutputRate(192000);
  EXPECT_EQ(RtlAudioOutputRate(), 192000.0);
}

// A producer at 32,040 Hz and a consumer at 48,000 Hz taking 10 ms at a time:
// once primed, a whole second streams without an underflow and the ring stays
// near its target.
TEST_F(RenderAudio, OneSecondAt48kHzWithoutUnderflow) {
  RtlSetAudioOutputRate(48000);
  int64_t produced = 0;
  auto produce_until = [&](int64_t total) {
    for (; produced < total; produced++) {
      const double t = double(produced) / 32040.0;
      const int16_t v = int16_t(std::lround(12000 * std::sin(2 * std::numbers::pi * 440 * t)));
      dsp_ring_push(dsp_, v, int16_t(-v));
    }
  };
  produce_until(2136);
  const uint64_t underflows = stats().underflows;
  double maxJump = 0;
  int16_t last = 0;
  for (int block = 1; block <= 100; block++) {
    produce_until(2136 + int64_t(block) * 32040 / 100);
    const std::vector<int16_t> out = render(480);
    for (int i = 0; i < 480; i++) {
      if (block > 1 || i > 64) maxJump = std::max(maxJump, std::fabs(double(out[2 * i]) - last));
      last = out[2 * i];
    }
  }
  EXPECT_EQ(stats().underflows, underflows);
  EXPECT_TRUE(rtl_audio_render_state().priming);
  const uint32_t left = dsp_available(dsp_);
  EXPECT_GT(left, 1900u);
  EXPECT_LT(left, 2400u);
  // A 440 Hz sine of amplitude 12,000 moves at most 2 pi 440 x 12,000 / 48,000
  // (about 691, 695 at the largest trim) per output frame; resampling must not
  // add clicks.
  EXPECT_LT(maxJump, 720.0);
}

TEST_F(RenderAudio, LeavingFastForwardTrimsAndCrossFades) {
  fill_to(2200, 3000, 3000);
  render(100);  // last output 3,000
  RtlAudioSetFastForward(true);
  EXPECT_TRUE(g_audio_fast_forward);
  fill_to(6000, 0, 0);
  const uint64_t discarded = stats().fast_forward_discarded;
  RtlAudioSetFastForward(false);
  EXPECT_FALSE(g_audio_fast_forward);
  EXPECT_EQ(dsp_available(dsp_), 2136u);
  EXPECT_EQ(stats().fast_forward_discarded, discarded + (6000 - 2136));
  EXPECT_EQ(g_audio_recovery_remaining, 128u);
  EXPECT_EQ(g_audio_recovery_frames, 30u);
  // Each further call without anything to drop counts a recovery frame down.
  RtlAudioSetFastForward(false);
  EXPECT_EQ(g_audio_recovery_frames, 29u);
  // The next output starts at the anchor and blends toward the new (silent)
  // frames that the trim left.
  const std::vector<int16_t> out = render(4);
  EXPECT_EQ(out[0], (3000 * 127 + 0 * 1) / 128);
  EXPECT_EQ(g_audio_recovery_remaining, 124u);
}

TEST_F(RenderAudio, ProducerCursorRewindsTheRing) {
  fill_to(100);
  const uint32_t cursor = RtlAudioProducerCursor();
  EXPECT_EQ(cursor, dsp_->ringWrite);
  push_level(40, 1, 1);
  RtlAudioRewindProducer(cursor);
  EXPECT_EQ(dsp_available(dsp_), 100u);
}

}  // namespace
