// The output ring: full and empty edges, consumption, trimming, the producer
// cursor, snapshots, suppression and the null DSP.
#include <gtest/gtest.h>

#include <memory>

#include "host/services/trace/audio_trace.h"
#include "tests/snes/dsp/dsp_fixture.h"

namespace {

// The tests fill the ring through dsp_ring_push rather than by running voices, so each frame's
// contents and position are known in advance. Running trace counts are compared as differences
// between two stats() readings, since audio_trace_get_stats takes no DSP and earlier tests may
// have moved them.
class DspRing : public dsptest::DspFixture {
 protected:
  // Pushes frames whose left sample counts from `first` and whose right is its negation.
  void push(int count, int first = 0) {
    // The left sample doubles as the frame's number, so a peek shows which frame survived a drop,
    // trim or rewind.
    for (int i = 0; i < count; i++) dsp_ring_push(dsp_, int16_t(first + i), int16_t(-(first + i)));
  }
  static AudioTraceStats stats() {
    AudioTraceStats s{};
    audio_trace_get_stats(&s);
    return s;
  }
};

TEST_F(DspRing, FillsToExactly8192ThenDropsTheNewest) {
  const AudioTraceStats before = stats();
  push(8192);
  EXPECT_EQ(dsp_available(dsp_), 8192u);
  // Starting at 9000 makes the extra frames recognisable: had they overwritten anything, the peeks
  // at 0 and 8191 would not return 0 and 8191.
  push(3, 9000);
  EXPECT_EQ(dsp_available(dsp_), 8192u);
  int16_t l, r;
  dsp_peek(dsp_, 0, &l, &r);
  EXPECT_EQ(l, 0);
  dsp_peek(dsp_, 8191, &l, &r);
  EXPECT_EQ(l, 8191);
  EXPECT_EQ(r, -8191);
  const AudioTraceStats after = stats();
  // Refused frames still count as produced: 8192 + 3 = 8195, of which 3 are also counted as
  // dropped.
  EXPECT_EQ(after.frames_produced - before.frames_produced, 8195u);
  EXPECT_EQ(after.frames_dropped - before.frames_dropped, 3u);
  EXPECT_EQ(after.ring_level, 8192u);
}

TEST_F(DspRing, AdvanceConsumesOnlyWhatWaits) {
  push(10);
  dsp_advance(dsp_, 4);
  EXPECT_EQ(dsp_available(dsp_), 6u);
  int16_t l, r;
  dsp_peek(dsp_, 0, &l, &r);
  EXPECT_EQ(l, 4);
  // Six frames wait, so a request for 100 moves ringRead from 4 to 10 and no further.
  dsp_advance(dsp_, 100);
  EXPECT_EQ(dsp_available(dsp_), 0u);
  EXPECT_EQ(dsp_->ringRead, 10u);
  // Nothing waiting: nothing consumed and nothing reported.
  const AudioTraceStats before = stats();
  dsp_advance(dsp_, 5);
  EXPECT_EQ(dsp_->ringRead, 10u);
  EXPECT_EQ(stats().consume_calls, before.consume_calls);
}

TEST_F(DspRing, GetSamplesCopiesAcrossTheWrap) {
  push(8000);
  // Consuming 8000 frames leaves the ring empty but its position near the end, so the next 300
  // split into 192 and 108 entries.
  dsp_advance(dsp_, 8000);
  push(300, 20000);  // entries 8000..8191 then 0..107
  // The buffer has room for 400 stereo frames and is filled with 7, which makes out[600], the
  // first element after 300 frames, a marker for overruns.
  std::vector<int16_t> out(2 * 400, 7);
  EXPECT_EQ(dsp_getSamples(dsp_, out.data(), 400), 300);
  for (int i = 0; i < 300; i++) {
    ASSERT_EQ(out[2 * i], 20000 + i) << i;
    ASSERT_EQ(out[2 * i + 1], -(20000 + i)) << i;
  }
  EXPECT_EQ(out[600], 7);  // nothing written past what was taken
  EXPECT_EQ(dsp_available(dsp_), 0u);
  EXPECT_EQ(dsp_getSamples(dsp_, out.data(), 0), 0);
  EXPECT_EQ(dsp_getSamples(dsp_, out.data(), -3), 0);
}

TEST_F(DspRing, TrimKeepsExactlyTheAskedCount) {
  push(5000);
  EXPECT_EQ(dsp_trimSamples(dsp_, 6000), 0u);
  EXPECT_EQ(dsp_trimSamples(dsp_, 5000), 0u);
  // The return value is the number of frames discarded, here 2864, taken from the oldest end.
  EXPECT_EQ(dsp_trimSamples(dsp_, 2136), 5000u - 2136u);
  EXPECT_EQ(dsp_available(dsp_), 2136u);
  int16_t l, r;
  dsp_peek(dsp_, 0, &l, &r);
  EXPECT_EQ(l, 5000 - 2136);  // the newest frames stay
}

TEST_F(DspRing, ProducerCursorRewinds) {
  push(100);
  dsp_advance(dsp_, 40);
  const uint32_t cursor = dsp_output_ring_write(dsp_);
  push(50);
  // Frames 100 to 149 are taken back: the cursor returns to 100 while the reader stays at 40,
  // leaving 60.
  dsp_output_ring_set_write(dsp_, cursor);
  EXPECT_EQ(dsp_available(dsp_), 60u);
  // A cursor behind the reader leaves nothing waiting.
  dsp_output_ring_set_write(dsp_, 10);
  // The cursor is held at the reader's 40, because an unsigned 10 - 40 would otherwise look like
  // billions of waiting frames.
  EXPECT_EQ(dsp_output_ring_write(dsp_), 40u);
  EXPECT_EQ(dsp_available(dsp_), 0u);
}

TEST_F(DspRing, CountersWrapAround32Bits) {
  // Both counters start 16 below the wrap, so 40 pushes leave ringWrite at 24, and the unsigned
  // difference is still 40.
  dsp_->ringRead = dsp_->ringWrite = 0xFFFFFFF0u;
  push(40);
  EXPECT_EQ(dsp_available(dsp_), 40u);
  int16_t l, r;
  dsp_peek(dsp_, 39, &l, &r);
  EXPECT_EQ(l, 39);
  dsp_advance(dsp_, 40);
  EXPECT_EQ(dsp_->ringRead, 24u);
}

TEST_F(DspRing, SnapshotRestoresFramesAndCounters) {
  push(700);
  dsp_advance(dsp_, 200);
  auto snap = std::make_unique<DspOutputRingSnapshot>();
  // Saved here with the reader at 200 and the writer at 700; the push and advance that follow move
  // both, so the restore must bring back both.
  dsp_output_ring_save(dsp_, snap.get());
  push(100, 5000);
  dsp_advance(dsp_, 300);
  dsp_output_ring_restore(dsp_, snap.get());
  EXPECT_EQ(dsp_available(dsp_), 500u);
  int16_t l, r;
  dsp_peek(dsp_, 0, &l, &r);
  EXPECT_EQ(l, 200);
  // Counters that cannot come from a ring leave it empty rather than overfull.
  snap->readCounter = snap->writeCounter + 5;
  dsp_output_ring_restore(dsp_, snap.get());
  EXPECT_EQ(dsp_available(dsp_), 0u);
}

TEST_F(DspRing, SuppressedFramesAreNeitherPushedNorTraced) {
  const AudioTraceStats before = stats();
  dsp_set_output_suppressed(dsp_, true);
  push(10);
  EXPECT_EQ(dsp_available(dsp_), 0u);
  // Unlike frames refused by a full ring, suppressed ones do not count as produced.
  EXPECT_EQ(stats().frames_produced, before.frames_produced);
  dsp_set_output_suppressed(dsp_, false);
  push(10);
  EXPECT_EQ(dsp_available(dsp_), 10u);
}

TEST(DspRingNull, NullDspIsInert) {
  EXPECT_EQ(dsp_available(nullptr), 0u);
  EXPECT_EQ(dsp_output_ring_write(nullptr), 0u);
  EXPECT_EQ(dsp_trimSamples(nullptr, 0), 0u);
  int16_t buf[4];
  EXPECT_EQ(dsp_getSamples(nullptr, buf, 2), 0);
  dsp_advance(nullptr, 5);
  dsp_output_ring_set_write(nullptr, 5);
  dsp_set_output_suppressed(nullptr, true);
  DspOutputRingSnapshot *snap = nullptr;
  dsp_output_ring_save(nullptr, snap);
  EXPECT_FALSE(dsp_set_output_voices(nullptr, 1));
  // Starting from 1 shows that the peek really writes a zero instead of leaving the output
  // untouched.
  int16_t l = 1, r = 1;
  dsp_peek(nullptr, 0, &l, &r);
  EXPECT_EQ(l, 0);
}

}  // namespace
