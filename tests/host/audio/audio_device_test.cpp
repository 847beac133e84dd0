// The device fill (priming, blocks, volume), the volume steps and the
// producer's back-pressure, on a machine whose S-DSP ring the test fills.
#include "host/audio/audio_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "host/audio/sdl_audio.h"
#include "host/config/config.h"
#include "host/services/state/host_state.h"
#include "host/services/trace/audio_trace.h"
#include "runtime/audio/audio_output.h"
#include "runtime/regio/regio.h"
#include "runtime/rtl/rtl.h"
#include "snes/apu/apu.h"
#include "snes/dsp/dsp.h"
#include "snes/dsp/dsp_internal.h"
#include "snes/machine/snes.h"
#include "tests/runtime/audio/audio_fixture.h"

namespace {

// See the producer-wait tests of the runtime: the flag is set through one
// function without the null check GCC 12 gets wrong for thread_locals.
__attribute__((noinline, no_sanitize("null"))) void set_producer(bool on) { g_audio_producer_active = on; }

class AudioDevice : public audiotest::AudioFixture {
 protected:
  void SetUp() override {
    // The consumer thread of one test meets the producer under the APU lock.
    if (!g_audio_mutex) g_audio_mutex = new std::recursive_mutex;
    AudioFixture::SetUp();
    ASSERT_TRUE(AudioBlockSetup(32040));
    ASSERT_EQ(g_frames_per_block, 534);
    g_sdl_audio_mixer_volume = 128;
  }
  void TearDown() override {
    set_producer(false);
    AudioBlockRelease();
    AudioFixture::TearDown();
  }
  std::vector<int16_t> pull(int frames, AudioMixFn mix = nullptr) {
    std::vector<int16_t> out(size_t(2 * frames), 12345);
    AudioStreamFill(reinterpret_cast<uint8_t *>(out.data()), frames * 4, mix);
    return out;
  }
  static bool silent(const std::vector<int16_t> &v) {
    for (int16_t s : v)
      if (s) return false;
    return true;
  }
};

TEST_F(AudioDevice, StreamsOnlyOnceTheRingHoldsMoreThanThePrimingFill) {
  struct Case {
    uint32_t fill;
    bool streams;
  } cases[] = {{0, false}, {2135, false}, {2136, true}, {4000, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fill);
    dsp_reset(dsp_);
    restart();
    ResetAudioTimeline();
    fill_to(c.fill);
    const uint64_t underflows = stats().underflows;
    const std::vector<int16_t> out = pull(534);
    EXPECT_EQ(g_audio_primed, c.streams);
    EXPECT_EQ(silent(out), !c.streams);
    // A silent block is one underflow note; a streamed one takes 534 frames.
    EXPECT_EQ(stats().underflows - underflows, c.streams ? 0u : 1u);
    // The resampler's rate trim takes a few frames more above its target.
    if (c.streams) {
      EXPECT_LE(dsp_available(dsp_), c.fill - 534);
      EXPECT_GE(dsp_available(dsp_), c.fill - 540);
    } else {
      EXPECT_EQ(dsp_available(dsp_), c.fill);
    }
  }
}

TEST_F(AudioDevice, RingDrainedToThreeFramesEndsPriming) {
  fill_to(2136 + 534);
  pull(534);
  EXPECT_TRUE(g_audio_primed);
  pull(534);  // the ring still holds about 1,600 frames
  EXPECT_TRUE(g_audio_primed);
  // A block the ring cannot fill drains it to its last frames: priming ends.
  while (dsp_available(dsp_) > 300) dsp_->ringRead++;
  pull(534);
  EXPECT_LE(dsp_available(dsp_), 3u);
  EXPECT_FALSE(g_audio_primed);
  // The next block is silent until 2,136 frames wait again.
  EXPECT_TRUE(silent(pull(534)));
  fill_to(2136);
  EXPECT_FALSE(silent(pull(534)));
}

TEST_F(AudioDevice, LargeRequestIsServedFromConsecutiveBlocksAndSmallOnesShareOne) {
  fill_to(4000);
  const uint64_t calls = stats().consume_calls;
  pull(534 * 2 + 100);  // three blocks rendered, the third partly used
  const uint64_t after_large = stats().consume_calls;
  EXPECT_GE(after_large - calls, 3u);
  EXPECT_EQ(g_audiobuffer_cur, 100 * 4);
  pull(200);  // from the block already rendered: no new render
  EXPECT_EQ(stats().consume_calls, after_large);
  EXPECT_EQ(g_audiobuffer_cur, 300 * 4);
}

TEST_F(AudioDevice, TimelineResetDropsTheBlockAndPrimesAgain) {
  fill_to(2136 + 534 + 600);
  pull(100);  // the block is rendered, 100 frames of it used
  ASSERT_TRUE(g_audio_primed);
  ASSERT_EQ(g_audiobuffer_cur, 400);
  const uint64_t calls = stats().consume_calls;
  ResetAudioTimeline();
  EXPECT_FALSE(g_audio_primed);
  EXPECT_EQ(g_audiobuffer_end, g_audiobuffer_cur);
  // The rest of the old block is not played: with the ring below the
  // priming fill the next request is silent and renders nothing.
  while (dsp_available(dsp_) > 2135) dsp_->ringRead++;
  EXPECT_TRUE(silent(pull(100)));
  EXPECT_EQ(stats().consume_calls, calls);
  fill_to(2136);
  EXPECT_TRUE(silent(pull(434)));  // the silent block runs out first
  EXPECT_FALSE(silent(pull(534)));
  EXPECT_TRUE(g_audio_primed);
}

TEST_F(AudioDevice, VolumeScalesThroughTheMixer) {
  fill_to(4000);
  g_sdl_audio_mixer_volume = 128;
  const std::vector<int16_t> full = pull(534, AudioMixS16);
  // The same block again at other gains: rewind the position into it.
  struct Case {
    int volume;
  } cases[] = {{0}, {64}, {127}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.volume);
    g_audiobuffer_cur = 0;
    g_sdl_audio_mixer_volume = c.volume;
    const std::vector<int16_t> out = pull(534, AudioMixS16);
    for (size_t i = 0; i < out.size(); i++) ASSERT_EQ(out[i], full[i] * c.volume / 128) << i;
  }
  // At 128 the copy is bit for bit the block.
  g_audiobuffer_cur = 0;
  g_sdl_audio_mixer_volume = 128;
  EXPECT_EQ(0, std::memcmp(pull(534, AudioMixS16).data(), g_audiobuffer, 534 * 4));
}

TEST_F(AudioDevice, VolumeStepsByTable) {
  struct Case {
    int volume, steps, expect, mixer;
  } cases[] = {{98, +1, 100, 128}, {3, -1, 0, 0}, {50, 0, 50, 64}, {94, +1, 99, 127}, {100, +3, 100, 128}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.volume);
    g_config.volume = c.volume;
    g_config_dirty = false;
    HandleVolumeAdjustment(c.steps);
    EXPECT_EQ(g_config.volume, c.expect);
    EXPECT_TRUE(g_config_dirty);
    EXPECT_EQ(g_sdl_audio_mixer_volume.load(), c.mixer);
  }
  for (int v = 0; v <= 100; v++) ASSERT_EQ(AudioMixerVolumeFor(v), (v * 128 + 48) / 100) << v;
}

double timed_wait_ms() {
  const auto t0 = std::chrono::steady_clock::now();
  HostWaitForAudioProducer();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

TEST_F(AudioDevice, ProducerWaitsForAStalledConsumerOnceThenRunsFree) {
  set_producer(true);
  fill_to(4096);
  EXPECT_LT(timed_wait_ms(), 5.0);  // at the ceiling minus one: no wait
  fill_to(4097);
  const double first = timed_wait_ms();
  EXPECT_GE(first, 249.0);
  EXPECT_LT(first, 400.0);
  // The consumer has not moved: no second wait.
  EXPECT_LT(timed_wait_ms(), 5.0);
  EXPECT_LT(timed_wait_ms(), 5.0);
  // Once it moves, the full wait applies again.
  dsp_->ringRead++;
  fill_to(4097);
  EXPECT_GE(timed_wait_ms(), 249.0);
  // A thread that does not produce never waits.
  set_producer(false);
  dsp_->ringRead++;
  fill_to(4097);
  EXPECT_LT(timed_wait_ms(), 5.0);
}

TEST_F(AudioDevice, ProducerWaitEndsWhenTheConsumerDrains) {
  set_producer(true);
  fill_to(5000);
  std::thread consumer([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    std::vector<int16_t> out(2 * 2000);
    AudioStreamFill(reinterpret_cast<uint8_t *>(out.data()), 2000 * 4, nullptr);
  });
  const double waited = timed_wait_ms();
  consumer.join();
  EXPECT_GE(waited, 35.0);
  EXPECT_LT(waited, 200.0);
  EXPECT_LT(dsp_available(dsp_), kAudioProducerCeiling);
}

}  // namespace
