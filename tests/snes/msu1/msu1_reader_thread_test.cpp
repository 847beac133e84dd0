// The MSU-1's three threads at once: an audio thread mixing under the APU
// lock, the reader thread streaming, and the emulation thread switching
// tracks, pumping and reading the status. Every track is heard from its
// first frame, in order, with nothing of the previous track after a switch.
#include <atomic>
#include <map>
#include <mutex>

#include "host/services/state/host_state.h"
#include "tests/snes/msu1/msu1_fixture.h"

namespace msutest {
namespace {

constexpr int kTracks = 12;
constexpr int kTrackFrames = 3000;  // looped whole (no header, repeat)

struct Heard {
  int frames = 0;
  int bad = 0;        // frames out of order within the track's run
  int late_old = 0;   // frames of an earlier track after a later one began
  bool first_ok = true;
};

class Msu1Threads : public Msu1Fixture {
 protected:
  void SetUp() override {
    Msu1Fixture::SetUp();
    saved_mutex_ = g_audio_mutex;
    g_audio_mutex = &mutex_;
  }
  void TearDown() override {
    Msu1Fixture::TearDown();
    g_audio_mutex = saved_mutex_;
  }
  std::recursive_mutex mutex_;
  std::recursive_mutex *saved_mutex_ = nullptr;
};

TEST_F(Msu1Threads, SwitchingTracksWhileMixingAndPumping) {
  init_pack();
  // Track t: L = t, R = frame index, so the mix shows whose frame it is and
  // where in the track it came from.
  for (int t = 1; t <= kTracks; t++) {
    std::vector<Frame> v(kTrackFrames);
    for (int k = 0; k < kTrackFrames; k++) v[size_t(k)] = {int16_t(t), int16_t(k)};
    write_track(unsigned(t), v, false);
  }

  std::atomic<bool> stop{false};
  std::map<int, Heard> heard;
  std::mutex heard_lock;
  std::thread audio([&] {
    std::vector<int16_t> buf(2 * 512);
    int current = 0, next_index = 0, newest = 0;
    while (!stop.load()) {
      std::fill(buf.begin(), buf.end(), int16_t(0));
      RtlApuLock();
      msu1_mix(buf.data(), 512);
      RtlApuUnlock();
      std::lock_guard<std::mutex> hold(heard_lock);
      for (int i = 0; i < 512; i++) {
        const int t = buf[size_t(2 * i)], k = buf[size_t(2 * i + 1)];
        if (t == 0) continue;  // silence: switching or an underrun
        Heard &h = heard[t];
        if (t < newest) {
          h.late_old++;
          continue;
        }
        if (t != current) {
          h.first_ok = h.first_ok && k == 0;
          current = t;
          newest = t;
        } else if (k != next_index) {
          h.bad++;
        }
        next_index = (k + 1) % kTrackFrames;
        h.frames++;
      }
      std::this_thread::yield();
    }
  });

  for (int t = 1; t <= kTracks; t++) {
    select(uint16_t(t));
    msu1_write(7, 3);  // play, repeat: may land while the reader is still opening
    bool playing = wait_for([] {
      msu1_pump();
      return (status() & (kPlaying | kBusy)) == kPlaying;
    });
    ASSERT_TRUE(playing) << "track " << t << " status " << int(status());
    // Let the mixer hear more than a whole pass of the track before moving on.
    const bool enough = wait_for([&] {
      msu1_pump();
      std::lock_guard<std::mutex> hold(heard_lock);
      return heard[t].frames > kTrackFrames + 500;
    });
    EXPECT_TRUE(enough) << "track " << t;
  }
  stop = true;
  audio.join();

  for (int t = 1; t <= kTracks; t++) {
    const Heard &h = heard[t];
    EXPECT_TRUE(h.first_ok) << "track " << t << " did not start at its first frame";
    EXPECT_EQ(h.bad, 0) << "track " << t;
    EXPECT_EQ(h.late_old, 0) << "track " << t;
  }
}

}  // namespace
}  // namespace msutest
