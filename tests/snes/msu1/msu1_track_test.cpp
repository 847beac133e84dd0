// MSU-1 tracks end to end through the reader thread and the mixer: headers
// and loop points, repeat and the end of a track, missing tracks in the
// status bits, volume, resampling continuity, and playback records.
#include <cmath>
#include <cstring>

#include "tests/snes/msu1/msu1_fixture.h"

namespace msutest {
namespace {

// Writes small PCM files, selects and plays them through the registers and compares the frames
// msu1_mix hands out with the ones written. The reader thread moves samples from the file to the
// ring and the mixer takes them from there, so a test first waits, through start or wait_for,
// until enough frames are buffered; otherwise an underrun would look like lost audio. The ramps
// give each frame its own value, so a skipped or repeated frame shows at once. Tests that need the
// reader held still take msu1::s_io themselves.
class Msu1Track : public Msu1Fixture {
 protected:
  // Selects `track`, waits for the reader, asks for play (with repeat when
  // asked) and waits until `buffered` frames are in the ring (or, without
  // repeat, the whole track is).
  void start(uint16_t track, bool repeat, uint64_t buffered) {
    ASSERT_TRUE(select_and_open(track));
    msu1_write(7, uint8_t(repeat ? 3 : 1));
    if (repeat) {
      // The end flag is no use here: the reader may have met the end before register 7 turned
      // repeat on, so s_eof can be set with 300 frames waiting while the caller wants 600.
      ASSERT_TRUE(wait_for([buffered] { return waiting() >= buffered; }));
    } else {
      ASSERT_TRUE(wait_buffered(buffered));
    }
  }
};

TEST_F(Msu1Track, HeaderlessTrackPlaysFromItsFirstFrame) {
  init_pack();
  write_track(3, ramp(1000, 100), false);
  EXPECT_TRUE(msu1_track_present(3));
  EXPECT_FALSE(msu1_track_present(4));
  start(3, false, 1000);
  EXPECT_EQ(status(), kRevision | kPlaying);
  int used = 0;
  const std::vector<Frame> out = mix(400, &used);
  EXPECT_EQ(used, 400);
  EXPECT_EQ(lefts(out), seq(100, 400));
  EXPECT_EQ(out[17].r, -117);
  EXPECT_EQ(msu1_state()->dataOffset, 0u);
  EXPECT_EQ(msu1_state()->loopFrame, 0u);
}

TEST_F(Msu1Track, HeaderedTrackLoopsToItsLoopFrameWithRepeat) {
  init_pack();
  write_track(1, ramp(300, 1000), true, 100);
  // 600 waiting frames are more than the 300 in the file, so the reader must have gone back to
  // frame 100 twice: 300 + 200 + 100.
  start(1, true, 600);
  EXPECT_EQ(msu1_state()->dataOffset, 8u);
  EXPECT_EQ(msu1_state()->loopFrame, 100u);
  EXPECT_EQ(status(), kRevision | kPlaying | kRepeat);
  std::vector<int> want = seq(1000, 300);
  for (int pass = 0; pass < 2; pass++) {
    const std::vector<int> again = seq(1100, 200);
    want.insert(want.end(), again.begin(), again.end());
  }
  std::vector<int> got;
  // The calls take 63, 37, 65, 37, 67, 37 and 69 frames, 375 in all, so the comparison covers the
  // first loop seam at 300 and 75 frames beyond it.
  for (int call = 0; call < 7; call++) {  // uneven calls: the carried frame joins them up
    ASSERT_TRUE(wait_for([] { return waiting() >= 200; }));
    const std::vector<int> part = lefts(mix(call % 2 ? 37 : 63 + call));
    got.insert(got.end(), part.begin(), part.end());
  }
  got.resize(std::min(got.size(), want.size()));
  want.resize(got.size());
  for (size_t i = 0; i < got.size(); i++) ASSERT_EQ(got[i], want[i]) << "frame " << i;
}

TEST_F(Msu1Track, RepeatTurnedOnAfterTheReaderReachedTheEndStillLoops) {
  init_pack();
  write_track(7, ramp(40, 500), true, 10);
  ASSERT_TRUE(select_and_open(7));
  ASSERT_TRUE(wait_for([] { return msu1::s_eof.load() != 0; })) << "read ahead to the end, repeat off";
  msu1_write(7, 3);
  // The file holds only 40 frames, so 100 can be waiting only if the write to register 7 set the
  // reader going again: 40 + 30 + 30.
  ASSERT_TRUE(wait_for([] { return waiting() >= 100; }));
  std::vector<int> want = seq(500, 40);
  for (int pass = 0; pass < 2; pass++) {
    const std::vector<int> loop = seq(510, 30);
    want.insert(want.end(), loop.begin(), loop.end());
  }
  EXPECT_EQ(lefts(mix(100)), want);
}

TEST_F(Msu1Track, PumpNeverWaitsForTheReader) {
  init_pack();
  write_track(1, ramp(100, 1), false);
  start(1, false, 100);
  mix(60);
  const uint64_t before = waiting();
  pthread_mutex_lock(&msu1::s_io);
  msu1_pump();  // would block here if it waited for the lock
  const uint64_t after = waiting();
  pthread_mutex_unlock(&msu1::s_io);
  EXPECT_EQ(after, before);
}

TEST_F(Msu1Track, WithoutRepeatPlaybackStopsAfterTheLastFrame) {
  init_pack();
  write_track(2, ramp(300, 1000), true, 100);
  start(2, false, 300);
  // start may return on 300 waiting frames just before the flag is set. Playback ends when the
  // ring is dry and s_eof is set, so the flag has to be there before the ring is emptied.
  ASSERT_TRUE(wait_for([] { return msu1::s_eof.load() != 0; }));
  EXPECT_EQ(lefts(mix(250)), seq(1000, 250));
  // s_eof is set by now, yet 50 frames are still waiting: playing lasts until they have been
  // heard, not until the file has been read.
  EXPECT_EQ(status(), kRevision | kPlaying);
  const std::vector<int> tail = lefts(mix(100));
  EXPECT_EQ(std::vector<int>(tail.begin(), tail.begin() + 50), seq(1250, 50));
  EXPECT_EQ(std::vector<int>(tail.begin() + 50, tail.end()), std::vector<int>(50, 0)) << "silence after the end";
  EXPECT_EQ(status(), kRevision) << "stopped once the ring ran dry at the end";
  int used = -1;
  mix(10, &used);
  EXPECT_EQ(used, 0);
}

TEST_F(Msu1Track, RepeatWithALoopFramePastTheEndStopsInsteadOfSpinning) {
  init_pack();
  write_track(5, ramp(50, 1), true, 500);
  start(5, true, 50);
  ASSERT_TRUE(wait_for([] { return msu1::s_eof.load() != 0; })) << "the reader must give up on an empty loop";
  // Going to frame 500 of a 50-frame file yields nothing to read, so the ring keeps the single
  // pass and the end flag is set although repeat is on.
  EXPECT_EQ(waiting(), 50u);
  EXPECT_EQ(lefts(mix(50)), seq(1, 50));
}

TEST_F(Msu1Track, MissingTrackIsReportedAndNeverPlays) {
  init_pack();
  // Holding the reader's lock keeps the request pending: busy is visible.
  pthread_mutex_lock(&msu1::s_io);
  select(9);
  const uint8_t while_busy = status();
  pthread_mutex_unlock(&msu1::s_io);
  EXPECT_EQ(while_busy, kRevision | kBusy);
  EXPECT_EQ(while_busy, 0x41);
  ASSERT_TRUE(wait_for([] { return !(status() & kBusy); }));
  EXPECT_EQ(status(), 0x09);
  msu1_write(7, 1);
  EXPECT_EQ(status(), kRevision | kMissing) << "play is refused";
  EXPECT_EQ(lefts(mix(20)), std::vector<int>(20, 0));

  write_track(9, ramp(10, 1), false);  // selecting again finds it now
  start(9, false, 10);
  EXPECT_EQ(status(), kRevision | kPlaying);
}

TEST_F(Msu1Track, PlayRequestedWhileBusyStartsOnceOpened) {
  init_pack();
  write_track(4, ramp(100, 7), false);
  pthread_mutex_lock(&msu1::s_io);
  select(4);
  msu1_write(7, 1);
  const uint8_t while_busy = status();
  pthread_mutex_unlock(&msu1::s_io);
  // Playing is not shown while the open is pending, 0x41 and not 0x51, but the request is kept and
  // takes effect without a second write to register 7.
  EXPECT_EQ(while_busy, kRevision | kBusy);
  ASSERT_TRUE(wait_for([] { return (status() & kPlaying) != 0; }));
  ASSERT_TRUE(wait_buffered(100));
  EXPECT_EQ(lefts(mix(5)), seq(7, 5));
}

TEST_F(Msu1Track, VolumeScalesAndZeroStillAdvances) {
  init_pack();
  std::vector<Frame> loud(600);
  for (int k = 0; k < 600; k++) loud[size_t(k)] = {int16_t(20000 + k), int16_t(-20000 - k)};
  write_track(1, loud, false);
  start(1, false, 600);
  msu1_write(6, 0);
  int used = 0;
  const std::vector<Frame> quiet = mix(100, &used, {123, -5});
  EXPECT_EQ(used, 100);
  for (const Frame &f : quiet) ASSERT_TRUE(f.l == 123 && f.r == -5) << "volume 0 leaves the output alone";
  msu1_write(6, 128);
  const std::vector<Frame> half = mix(100);
  for (int i = 0; i < 100; i++) {
    // The silent call used up frames 0 to 99, so this one begins at 20,100: 128 * 20100 / 255 =
    // 10,089. The division drops the fraction towards zero, so the right channel gives -10,089.
    ASSERT_EQ(half[size_t(i)].l, 128 * (20100 + i) / 255) << i;
    ASSERT_EQ(half[size_t(i)].r, 128 * -(20100 + i) / 255) << i;
  }
  msu1_write(6, 255);
  const std::vector<Frame> sat = mix(1, nullptr, {20000, -20000});
  EXPECT_EQ(sat[0].l, 32767) << "sums saturate";
  EXPECT_EQ(sat[0].r, -32768);
}

TEST_F(Msu1Track, At48kHzTheStreamIsContinuousAcrossCalls) {
  init_pack();
  constexpr int kFrames = 50000;
  std::vector<Frame> wave(kFrames);
  for (int k = 0; k < kFrames; k++)
    wave[size_t(k)] = {int16_t(std::lround(9000 * std::sin(k / 37.0))), int16_t(k % 30000)};
  write_track(1, wave, false);
  RtlSetAudioOutputRate(48000);
  start(1, false, kFrames);
  const int sizes[] = {480, 333, 1024, 7, 4096, 1};
  int total_used = 0, produced = 0, call = 0;
  std::vector<Frame> got;
  while (produced < 48000) {
    // The sizes add up to 5,941 per round, so call boundaries fall at many different phases; the
    // min trims the last call to end at exactly 48,000.
    const int n = std::min(sizes[call++ % 6], 48000 - produced);
    int used = 0;
    const std::vector<Frame> part = mix(n, &used);
    got.insert(got.end(), part.begin(), part.end());
    produced += n;
    total_used += used;
  }
  EXPECT_NEAR(total_used, 44100, 1) << "44,100 track frames per 48,000 output frames";
  // The same output as one long call would give: linear interpolation at
  // i x 44,100 / 48,000; one step of rounding either way is allowed where
  // the accumulated phase and the direct product differ in the last bit.
  const double ratio = 44100.0 / 48000.0;
  int worst = 0;
  for (int i = 0; i < 48000; i++) {
    const double p = i * ratio;
    // The last position is 47,999 * 0.91875 = 44,099.08, so j + 1 reaches 44,100 and stays inside
    // the 50,000 frames.
    const int j = int(p);
    const double f = p - j;
    const int l = int((wave[size_t(j + 1)].l - wave[size_t(j)].l) * f + wave[size_t(j)].l);
    const int r = int((wave[size_t(j + 1)].r - wave[size_t(j)].r) * f + wave[size_t(j)].r);
    worst = std::max({worst, std::abs(got[size_t(i)].l - l), std::abs(got[size_t(i)].r - r)});
  }
  EXPECT_LE(worst, 1);
}

TEST_F(Msu1Track, SeekPutsPlaybackAtAFrame) {
  init_pack();
  write_track(6, ramp(1000, 1), true, 100);
  start(6, true, 1000);
  struct Case {
    uint64_t frame;
    bool repeat;
    int first;        // first frame heard, or 0 for none
    bool playing;
  } cases[] = {
      {500, true, 501, true},
      {0, true, 1, true},
      {1500, true, 601, true},   // folded into the loop: 100 + (1,500 - 100) mod 900
      {1900, true, 101, true},   // exactly one more loop
      {999, false, 1000, true},
      {1500, false, 0, false},   // left at the end
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.frame);
    // Repeat is set before the seek because the seek depends on it: frame 1,500 folds into the
    // loop with repeat on and lands at the end with it off.
    msu1_write(7, uint8_t(c.repeat ? 3 : 1));
    ASSERT_TRUE(msu1_seek_playback(c.frame));
    EXPECT_EQ(bool(status() & kPlaying), c.playing);
    if (!c.first) {
      EXPECT_EQ(lefts(mix(3)), std::vector<int>(3, 0));
      continue;
    }
    ASSERT_TRUE(wait_buffered(1));
    EXPECT_EQ(mix(1)[0].l, c.first);
  }
}

TEST_F(Msu1Track, CaptureAndRestoreRoundTrip) {
  init_pack();
  write_track(2, ramp(2000, 1), true, 0);
  start(2, true, 2000);
  msu1_write(6, 200);
  msu1_write(4, 0x34);  // latch only: the selected track stays 2
  mix(300);
  MsuPlaybackState s;
  msu1_capture_playback(&s);
  EXPECT_TRUE(msu1_playback_state_valid(&s));
  EXPECT_EQ(s.magic, kMsuPlaybackMagic);
  EXPECT_EQ(std::memcmp(&s.magic, "MSUP", 4), 0);
  EXPECT_EQ(s.flags, 1 | 2 | 4);
  EXPECT_EQ(s.volume, 200);
  EXPECT_EQ(s.trackLowByte, 0x34);
  EXPECT_EQ(s.track, 2);
  // The position counts frames mixed, not frames read: the reader had buffered the whole
  // 2,000-frame pass before the first 300 were heard.
  EXPECT_EQ(s.frame, 300u);
  EXPECT_EQ(s.phase, 0.0);

  mix(500);  // move on, then go back to the record
  msu1_write(6, 255);
  ASSERT_TRUE(msu1_restore_playback(&s));
  EXPECT_EQ(msu1_state()->volume, 200);
  // Read with no wait: busy must already be clear when msu1_restore_playback returns.
  EXPECT_EQ(status(), kRevision | kPlaying | kRepeat);
  // Back to full volume so the samples can be compared as written; at 200, frame 300 would come
  // out as 200 * 301 / 255 = 236.
  msu1_write(6, 255);
  ASSERT_TRUE(wait_buffered(10));
  EXPECT_EQ(lefts(mix(10)), seq(301, 10));
  // The position goes on from the record's once the mixer has run.
  MsuPlaybackState after;
  msu1_capture_playback(&after);
  EXPECT_EQ(after.frame, 310u);

  std::filesystem::remove(path("pack-2.pcm"));
  EXPECT_FALSE(msu1_restore_playback(&s)) << "the track is gone";
  // A failed restore does not bring back what was playing before it: playing is cleared and
  // missing is set, while repeat stays on.
  EXPECT_EQ(status(), kRevision | kRepeat | kMissing);
}

TEST_F(Msu1Track, CaptureBelow44kFoldsWholeFramesOfPhase) {
  init_pack();
  write_track(1, ramp(4000, 1), false);
  RtlSetAudioOutputRate(17640);  // 2.5 track frames per output frame
  start(1, false, 4000);
  int used = 0;
  mix(2, &used);  // positions 0 and 2.5 need frames 0..3; the next call starts at 5
  EXPECT_EQ(used, 4);
  EXPECT_EQ(msu1::s_mix_phase, 1.0);
  MsuPlaybackState s;
  msu1_capture_playback(&s);
  EXPECT_TRUE(msu1_playback_state_valid(&s));
  // 4 frames used plus a phase of 1.0 make frame 5 with phase 0: the whole frame moves into the
  // position because a phase of 1 is not valid in a record.
  EXPECT_EQ(s.frame, 5u);
  EXPECT_EQ(s.phase, 0.0);
}

TEST_F(Msu1Track, PlaybackRecordValidity) {
  MsuPlaybackState good{};
  good.magic = kMsuPlaybackMagic;
  good.version = 1;
  good.flags = 1 | 2 | 4;
  good.phase = 0.5;
  struct Case {
    const char *what;
    void (*edit)(MsuPlaybackState *);
    bool valid;
  } cases[] = {
      {"as built", [](MsuPlaybackState *) {}, true},
      {"magic", [](MsuPlaybackState *s) { s->magic ^= 1; }, false},
      {"version 2", [](MsuPlaybackState *s) { s->version = 2; }, false},
      {"flags 16", [](MsuPlaybackState *s) { s->flags = 16; }, false},
      {"reserved byte", [](MsuPlaybackState *s) { s->reserved[5] = 1; }, false},
      {"phase 1", [](MsuPlaybackState *s) { s->phase = 1.0; }, false},
      {"phase just below 1", [](MsuPlaybackState *s) { s->phase = std::nextafter(1.0, 0.0); }, true},
      {"negative phase", [](MsuPlaybackState *s) { s->phase = -0.0001; }, false},
      {"NaN phase", [](MsuPlaybackState *s) { s->phase = std::nan(""); }, false},
      {"infinite phase", [](MsuPlaybackState *s) { s->phase = INFINITY; }, false},
      {"playing without a track", [](MsuPlaybackState *s) { s->flags = 2; }, false},
      {"playing a missing track", [](MsuPlaybackState *s) { s->flags = 1 | 2 | 8; }, false},
      {"missing without a track", [](MsuPlaybackState *s) { s->flags = 8; }, false},
      {"missing, selected", [](MsuPlaybackState *s) { s->flags = 1 | 8; }, true},
      {"nothing selected", [](MsuPlaybackState *s) { s->flags = 4; }, true},
  };
  // Each case edits its own copy of the good record, so a refusal comes from that one change. The
  // flag bits are 1 selected, 2 playing, 4 repeat and 8 missing. NaN needs care: it compares false
  // with both bounds, so a check that only looks for values outside the range would accept it.
  for (const Case &c : cases) {
    MsuPlaybackState s = good;
    c.edit(&s);
    EXPECT_EQ(msu1_playback_state_valid(&s), c.valid) << c.what;
  }
  EXPECT_FALSE(msu1_playback_state_valid(nullptr));
  init_pack();
  MsuPlaybackState bad = good;
  bad.version = 0;
  EXPECT_FALSE(msu1_restore_playback(&bad));
}

TEST_F(Msu1Track, SeekNeedsASelectedTrack) {
  init_pack();
  EXPECT_FALSE(msu1_seek_playback(10));
  ASSERT_TRUE(init_with(nullptr));
  MsuPlaybackState s{};
  // Magic and version are filled in so that neither can be the reason for the refusal.
  s.magic = kMsuPlaybackMagic;
  s.version = 1;
  EXPECT_FALSE(msu1_restore_playback(&s)) << "nothing to restore while off";
}

}  // namespace
}  // namespace msutest
