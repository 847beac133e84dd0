// The producer's wait for the consumer: when it runs the host's hook, and
// the ring shared between an emulation thread and an audio thread.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "runtime/regio/regio.h"
#include "host/services/state/host_state.h"
#include "tests/runtime/audio/audio_fixture.h"

namespace {

using audiotest::AudioFixture;

// GCC 12 under -fsanitize=null may test the address of another unit's
// thread_local against stale flags and report a null store that is not
// there; the flag is set through this one function with that check off.
__attribute__((noinline, no_sanitize("null"))) void set_producer(bool on) { g_audio_producer_active = on; }

int s_hook_calls;
bool s_hook_reenters;

void counting_hook() {
  s_hook_calls++;
  if (s_hook_reenters) RtlAudioWaitForConsumer();
}

class ProducerWait : public AudioFixture {
 protected:
  void SetUp() override {
    AudioFixture::SetUp();
    s_hook_calls = 0;
    s_hook_reenters = false;
    RtlAudioSetProducerWait(counting_hook);
  }
  void TearDown() override {
    RtlAudioSetProducerWait(nullptr);
    set_producer(false);
    g_audio_fast_forward = false;
    RtlSetSpeculativeFrame(false);
    AudioFixture::TearDown();
  }
};

TEST_F(ProducerWait, RunsTheHostHookOncePerCall) {
  RtlAudioWaitForConsumer();
  RtlAudioWaitForConsumer();
  EXPECT_EQ(s_hook_calls, 2);
  s_hook_reenters = true;
  RtlAudioWaitForConsumer();
  EXPECT_EQ(s_hook_calls, 3);  // the hook's own call does not wait again
}

TEST_F(ProducerWait, SkippedWhileFastForwardingOrSpeculating) {
  g_audio_fast_forward = true;
  RtlAudioWaitForConsumer();
  g_audio_fast_forward = false;
  RtlSetSpeculativeFrame(true);
  RtlAudioWaitForConsumer();
  RtlSetSpeculativeFrame(false);
  EXPECT_EQ(s_hook_calls, 0);
  RtlAudioSetProducerWait(nullptr);
  RtlAudioWaitForConsumer();
  EXPECT_EQ(s_hook_calls, 0);
}

TEST_F(ProducerWait, OutermostUnlockOfAProducerWaits) {
  RtlApuLock();
  RtlApuLock();
  RtlApuUnlock();
  RtlApuUnlock();
  EXPECT_EQ(s_hook_calls, 0);  // not a producer thread
  set_producer(true);
  RtlApuLock();
  RtlApuLock();
  RtlApuUnlock();
  EXPECT_EQ(s_hook_calls, 0);
  RtlApuUnlock();
  EXPECT_EQ(s_hook_calls, 1);
}

TEST_F(ProducerWait, SpeculativeFramesAreComputedButNotQueued) {
  RtlSetSpeculativeFrame(true);
  dsp_ring_push(dsp_, 1, 1);
  EXPECT_EQ(dsp_available(dsp_), 0u);
  RtlSetSpeculativeFrame(false);
  dsp_ring_push(dsp_, 1, 1);
  EXPECT_EQ(dsp_available(dsp_), 1u);
}

// The host's hook, as the host builds it: poll the ring under the lock while
// it holds 4,097 frames or more.
void ring_wait_hook() {
  for (;;) {
    RtlApuLock();
    const uint32_t waiting = dsp_available(g_snes->apu->dsp);
    RtlApuUnlock();
    if (waiting < 4097) return;
    std::this_thread::yield();
  }
}

// An emulation thread fills the ring in 64-frame slices, letting go of the
// lock between them; an audio thread renders 256 frames at a time at 48 kHz.
// Nothing is dropped, and every frame produced is either consumed or still
// waiting at the end.
TEST_F(ProducerWait, ProducerAndConsumerThreadsShareTheRing) {
  static std::recursive_mutex mutex;
  std::recursive_mutex *previous = g_audio_mutex;
  g_audio_mutex = &mutex;
  RtlAudioSetProducerWait(ring_wait_hook);
  RtlSetAudioOutputRate(48000);
  const AudioTraceStats before = stats();
  const uint32_t readStart = dsp_->ringRead;
  constexpr int kFrames = 1001 * 64;  // about two seconds
  std::atomic<bool> done{false};
  std::atomic<int> renders{0};

  std::thread producer([&] {
    set_producer(true);
    for (int produced = 0; produced < kFrames; produced += 64) {
      RtlApuLock();
      for (int i = 0; i < 64; i++) dsp_ring_push(g_snes->apu->dsp, int16_t((produced + i) & 0x3FFF), 0);
      RtlApuUnlock();
    }
    set_producer(false);
    done = true;
  });
  std::thread consumer([&] {
    std::vector<int16_t> buf(2 * 256);
    // Once the producer has finished, the consumer stops at the first call
    // that takes nothing (the ring has run dry or waits below the target).
    for (;;) {
      const bool finished = done;
      RtlApuLock();
      const uint32_t readBefore = g_snes->apu->dsp->ringRead;
      RtlRenderAudio(buf.data(), 256, 2);
      const bool took = g_snes->apu->dsp->ringRead != readBefore;
      RtlApuUnlock();
      renders++;
      if (finished && !took) break;
    }
  });
  producer.join();
  consumer.join();
  g_audio_mutex = previous;

  const AudioTraceStats after = stats();
  EXPECT_EQ(after.frames_dropped, before.frames_dropped);
  EXPECT_EQ(after.frames_produced - before.frames_produced, uint64_t(kFrames));
  EXPECT_EQ(uint64_t(dsp_->ringRead - readStart) + dsp_available(dsp_), uint64_t(kFrames));
  EXPECT_EQ(after.frames_consumed - before.frames_consumed, uint64_t(dsp_->ringRead - readStart));
  EXPECT_GT(renders.load(), 0);
  EXPECT_LT(dsp_available(dsp_), 2136u);
}

}  // namespace
