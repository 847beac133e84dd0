// The MSU-1's threads over their lives: the mixer ends playback under the
// status lock, the reader stops and is joined by msu1_free and at process
// exit, and the mixer needs no allocation however many frames it is asked for.
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "host/services/state/host_state.h"
#include "tests/snes/msu1/msu1_fixture.h"

namespace msutest {
namespace {

using namespace std::chrono_literals;

// Live MSU-1 reader threads of this process, found by their name.
int readers() {
  int n = 0;
  if (DIR *d = opendir("/proc/self/task")) {
    while (dirent *e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      char name[32] = {};
      const std::string comm = std::string("/proc/self/task/") + e->d_name + "/comm";
      if (FILE *f = std::fopen(comm.c_str(), "r")) {
        if (std::fgets(name, sizeof name, f) && std::strncmp(name, "msu1-reader", 11) == 0) n++;
        std::fclose(f);
      }
    }
    closedir(d);
  }
  return n;
}

// A joined thread may linger in /proc for a moment after pthread_join.
bool wait_for_readers(int n) {
  for (int i = 0; i < 2000 && readers() != n; i++) std::this_thread::sleep_for(1ms);
  return readers() == n;
}

class Msu1ThreadLife : public Msu1Fixture {
 protected:
  void SetUp() override {
    Msu1Fixture::SetUp();
    saved_mutex_ = g_audio_mutex;
    g_audio_mutex = &mutex_;
  }
  void TearDown() override {
    msu1_free();
    Msu1Fixture::TearDown();
    g_audio_mutex = saved_mutex_;
  }
  // A 100-frame track, played without repeat until the reader has met its end.
  void play_short_track_to_its_end() {
    init_pack();
    write_track(1, ramp(100, 1), false);
    ASSERT_TRUE(select_and_open(1));
    msu1_write(7, 1);
    ASSERT_TRUE(wait_for([] { return msu1::s_eof.load() != 0; }));
    ASSERT_EQ(waiting(), 100u);
    ASSERT_EQ(status() & kPlaying, kPlaying);
  }
  std::recursive_mutex mutex_;
  std::recursive_mutex *saved_mutex_ = nullptr;
};

// The audio thread takes the last frames while the emulation thread holds the
// status lock (as a register write does): playing may only end once the lock
// is free, so a track opened meanwhile cannot lose its playing bit.
TEST_F(Msu1ThreadLife, MixerEndsPlaybackUnderTheStatusLock) {
  play_short_track_to_its_end();
  msu1::msu_status_lock();
  std::atomic<bool> mixed{false};
  std::thread audio([&] {
    mix(200);
    mixed = true;
  });
  std::this_thread::sleep_for(100ms);
  const bool playing_while_held = msu1_state()->playing.load() != 0;
  const bool mixed_while_held = mixed.load();
  msu1::msu_status_unlock();
  audio.join();
  EXPECT_TRUE(playing_while_held);
  EXPECT_FALSE(mixed_while_held);
  EXPECT_EQ(msu1_state()->playing.load(), 0);
}

TEST_F(Msu1ThreadLife, FreeStopsAndJoinsTheReader) {
  msu1_free();
  ASSERT_TRUE(wait_for_readers(0));
  init_pack();
  write_track(1, ramp(100, 1), false);
  ASSERT_TRUE(select_and_open(1));
  EXPECT_TRUE(wait_for_readers(1));
  msu1_free();
  EXPECT_TRUE(wait_for_readers(0));
  EXPECT_FALSE(msu1_enabled());
  EXPECT_EQ(msu1_state()->trackFile.load(), nullptr);
  // The next track starts a reader again.
  init_pack();
  ASSERT_TRUE(select_and_open(1));
  EXPECT_EQ(status() & kMissing, 0);
  EXPECT_TRUE(wait_for_readers(1));
}

// An exit handler registered before the reader starts runs after the MSU-1's
// own one: by then the reader must be gone.
void check_reader_gone_at_exit() {
  for (int i = 0; i < 2000 && readers() != 0; i++) usleep(1000);
  if (readers() != 0) _exit(3);
}

TEST_F(Msu1ThreadLife, ExitStopsTheReader) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: no reader of an earlier test
  const std::string base = path("pack");
  write_track(1, ramp(100, 1), false);
  EXPECT_EXIT(
      {
        std::atexit(check_reader_gone_at_exit);
        setenv("KESTRUNE_MSU1", base.c_str(), 1);
        msu1_init();
        select(1);
        if (!wait_for([] { return !(status() & kBusy); }) || !wait_for_readers(1)) _exit(2);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

// At the lowest output rate one call wants 5.5 source frames per output
// frame: 12,000 output frames span more than any one stretch of the mixer's
// buffer, and come out continuous all the same. The track climbs 7 per frame,
// so a frame lost or repeated at a stretch's seam shows as a step of 7; the
// seams may only move a sample by the last bit of the interpolation's
// rounding.
TEST_F(Msu1ThreadLife, LongCallsAtLowRatesAreContinuous) {
  constexpr int kTrack = 70000, kOut = 12000;
  auto level = [](int k) { return int16_t((k * 7) % 16000); };
  std::vector<Frame> frames(kTrack);
  for (int k = 0; k < kTrack; k++) frames[size_t(k)] = {level(k), 0};
  init_pack();
  write_track(1, frames, false);
  ASSERT_TRUE(select_and_open(1));
  msu1_write(7, 1);
  RtlSetAudioOutputRate(8000);
  const double ratio = 44100.0 / 8000.0;
  ASSERT_TRUE(wait_buffered(kTrack));
  int used = 0;
  const std::vector<Frame> out = mix(kOut, &used);
  // The frames used and the phase carried to the next call add up to the span.
  EXPECT_NEAR(used + msu1::s_mix_phase, kOut * ratio, 1e-6);
  int bad = 0;
  for (int i = 0; i < kOut; i++) {
    const double p = i * ratio;
    const int j = int(p);
    const int a = level(j), b = level(j + 1);
    bad += std::abs(out[size_t(i)].l - int(double(b - a) * (p - j) + a)) > 1;
  }
  EXPECT_EQ(bad, 0);
}

}  // namespace
}  // namespace msutest
