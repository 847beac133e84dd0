// The APU lock between threads: an unlock releases the mutex its lock took
// even when the host swaps the mutex in between, and the output state the
// audio thread writes under the lock is read under it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "runtime/regio/regio.h"
#include "host/services/state/host_state.h"
#include "tests/runtime/audio/audio_fixture.h"

namespace {

using namespace std::chrono_literals;

// Whether another thread could take `m` right now.
bool free_elsewhere(std::recursive_mutex &m) {
  bool got = false;
  std::thread([&] {
    got = m.try_lock();
    if (got) m.unlock();
  }).join();
  return got;
}

class ApuLockSwap : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = g_audio_mutex; }
  void TearDown() override { g_audio_mutex = saved_; }
  std::recursive_mutex first_, second_;
  std::recursive_mutex *saved_ = nullptr;
};

// The host creates its mutex while the machine may already hold the lock
// (and could replace it); each row swaps the pointer after the outermost
// lock, with and without nesting.
TEST_F(ApuLockSwap, UnlockReleasesTheMutexItsLockTook) {
  struct Row {
    const char *what;
    std::recursive_mutex *before, *after;
    int depth;
  };
  const Row rows[] = {
      {"replaced while held", &first_, &second_, 1},
      {"replaced while held, nested", &first_, &second_, 3},
      {"created while held", nullptr, &second_, 1},
      {"created while held, nested", nullptr, &second_, 2},
      {"removed while held, nested", &first_, nullptr, 2},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    const int depth = g_apu_lock_depth;
    g_audio_mutex = row.before;
    RtlApuLock();
    g_audio_mutex = row.after;
    for (int i = 1; i < row.depth; i++) RtlApuLock();
    if (row.before) {
      EXPECT_FALSE(free_elsewhere(*row.before));
    }
    for (int i = 0; i < row.depth; i++) RtlApuUnlock();
    EXPECT_EQ(g_apu_lock_depth, depth);
    EXPECT_TRUE(free_elsewhere(first_));
    EXPECT_TRUE(free_elsewhere(second_));
    // The next outermost lock takes the mutex now installed.
    RtlApuLock();
    const bool taken = row.after && !free_elsewhere(*row.after);
    RtlApuUnlock();
    if (row.after) {
      EXPECT_TRUE(taken);
      EXPECT_TRUE(free_elsewhere(*row.after));
    }
  }
}

TEST_F(ApuLockSwap, UnbalancedUnlockReleasesNothing) {
  g_audio_mutex = &first_;
  const int depth = g_apu_lock_depth;
  ASSERT_EQ(depth, 0);
  first_.lock();  // held by this thread outside the APU lock
  RtlApuUnlock();
  EXPECT_EQ(g_apu_lock_depth, 0);
  EXPECT_FALSE(free_elsewhere(first_));
  first_.unlock();
}

// Another thread (the audio thread's stand-in) holds the lock; each reader of
// output state must wait for it rather than read beside it.
class AudioStateReads : public audiotest::AudioFixture {
 protected:
  void SetUp() override {
    AudioFixture::SetUp();
    saved_ = g_audio_mutex;
    g_audio_mutex = &mutex_;
  }
  void TearDown() override {
    g_audio_mutex = saved_;
    AudioFixture::TearDown();
  }

  // True when `read` ran to its end only after the holder let go.
  bool waits_for_holder(const std::function<void()> &read) {
    std::atomic<bool> held{false}, release{false}, finished{false}, finished_while_held{false};
    std::thread holder([&] {
      RtlApuLock();
      held = true;
      while (!release) std::this_thread::sleep_for(1ms);
      finished_while_held = finished.load();
      RtlApuUnlock();
    });
    while (!held) std::this_thread::sleep_for(1ms);
    std::thread reader([&] {
      read();
      finished = true;
    });
    std::this_thread::sleep_for(100ms);
    release = true;
    holder.join();
    reader.join();
    return finished && !finished_while_held;
  }

  std::recursive_mutex mutex_;
  std::recursive_mutex *saved_ = nullptr;
};

TEST_F(AudioStateReads, WaitForTheLockHolder) {
  EXPECT_TRUE(waits_for_holder([] { EXPECT_EQ(RtlAudioOutputRate(), 32040.0); })) << "output rate";
  EXPECT_TRUE(waits_for_holder([] { RtlAudioSetFastForward(false); })) << "recovery counters";
  EXPECT_TRUE(waits_for_holder([] { RtlSetAudioOutputRate(48000); })) << "rate setter";
}

}  // namespace
