/*
 * Pushes one small record through the save-state streams, in memory and in a file, and checks what
 * arrives. The opening call fixes the direction and part_saveload then passes the fields in a set
 * order, so saving and loading cannot disagree about the layout. Results are read back through the
 * position, the failed flag and RtlStateBytesRemaining. The last two tests cover declared zeros,
 * which take up room in the layout just as ordinary bytes do.
 */
#include "runtime/state/state_stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// A part's saveload as the machine parts write it: same code both ways.
struct Part {
  uint32_t a = 0x11223344;
  uint8_t blob[37] = {};
  uint16_t b = 0xBEEF;
};

// Fields go through one at a time, so struct padding never reaches the stream: 4 + 37 + 2 = 43
// bytes. Changing the order changes the layout for both directions.
void part_saveload(Part *p, SaveLoadStream *s) {
  sl_value(s, p->a);
  sl_bytes(s, p->blob, sizeof p->blob);
  sl_value(s, p->b);
}

TEST(StateStream, MeasuringGivesTheSizeARealSaveWrites) {
  Part p;
  MemorySaveLoadStream measure;
  // Writing with no buffer means measuring: the position moves on as in a real save, but nothing
  // is stored and the zero capacity is no failure.
  memory_stream_open(&measure, nullptr, 0, true);
  part_saveload(&p, &measure.base);
  EXPECT_FALSE(measure.failed);

  // The buffer is exactly as large as measured, so a save needing even one byte more would run
  // past it and fail.
  std::vector<uint8_t> buf(measure.position);
  MemorySaveLoadStream save;
  memory_stream_open(&save, buf.data(), buf.size(), true);
  part_saveload(&p, &save.base);
  EXPECT_FALSE(save.failed);
  EXPECT_EQ(save.position, measure.position);
  EXPECT_EQ(measure.position, sizeof(uint32_t) + 37 + sizeof(uint16_t));
}

TEST(StateStream, RoundTripThroughMemory) {
  Part p;
  // The largest value is 36 * 7 = 252, which still fits a byte, so the blob bytes all differ and a
  // shifted copy would show.
  for (int i = 0; i < 37; i++) p.blob[i] = uint8_t(i * 7);
  std::vector<uint8_t> buf(64);
  MemorySaveLoadStream save;
  memory_stream_open(&save, buf.data(), buf.size(), true);
  part_saveload(&p, &save.base);

  Part q{};
  // The defaults are cleared, so a match afterwards can only come from the loaded bytes.
  q.a = 0;
  q.b = 0;
  MemorySaveLoadStream load;
  // The capacity is the 43 bytes saved, not the 64 of the buffer; otherwise the remainder at the
  // end would be 21 instead of 0.
  memory_stream_open(&load, buf.data(), save.position, false);
  part_saveload(&q, &load.base);
  EXPECT_FALSE(load.failed);
  EXPECT_EQ(q.a, p.a);
  EXPECT_EQ(q.b, p.b);
  EXPECT_EQ(0, std::memcmp(q.blob, p.blob, sizeof p.blob));
  EXPECT_EQ(RtlStateBytesRemaining(&load.base), 0u);
}

TEST(StateStream, FailureIsStickyInBothDirections) {
  uint8_t buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (bool write : {true, false}) {
    SCOPED_TRACE(write ? "write" : "read");
    MemorySaveLoadStream s;
    memory_stream_open(&s, buf, sizeof buf, write);
    uint8_t big[9] = {};
    s.base.transfer(&s.base, big, sizeof big);  // past the capacity
    EXPECT_TRUE(s.failed);
    // Taken after the failure, so the test only asks that the position stays put from here on.
    size_t pos = s.position;
    // In the read pass, a transfer that still worked would replace this with a byte of buf, which
    // holds only 1 to 8.
    uint8_t one = 0xAA;
    s.base.transfer(&s.base, &one, 1);  // would fit, but the stream has failed
    EXPECT_EQ(s.position, pos);
    EXPECT_EQ(one, 0xAA);
    EXPECT_EQ(RtlStateBytesRemaining(&s.base), ~uint64_t{0});
  }
  EXPECT_EQ(buf[0], 1);  // the failed write changed nothing
}

TEST(StateStream, ReadingWithoutABufferFails) {
  MemorySaveLoadStream s;
  // The same null buffer that measures when writing has nothing to give when reading, so the first
  // transfer must fail.
  memory_stream_open(&s, nullptr, 0, false);
  uint8_t b;
  s.base.transfer(&s.base, &b, 1);
  EXPECT_TRUE(s.failed);
}

TEST(StateStream, PeekPastTheEndDoesNotFailTheStream) {
  uint8_t buf[6] = {10, 11, 12, 13, 14, 15};
  MemorySaveLoadStream s;
  memory_stream_open(&s, buf, sizeof buf, false);
  uint8_t b;
  s.base.transfer(&s.base, &b, 1);
  uint8_t two[2];
  // Peek offsets count from the current position: 1 + 3 = 4, so this copies 14 and 15. With offset
  // 4 the two bytes would end at 7, past the capacity of 6.
  ASSERT_TRUE(s.base.peek(&s.base, 3, two, 2));  // bytes 4 and 5
  EXPECT_EQ(two[0], 14);
  EXPECT_EQ(two[1], 15);
  EXPECT_FALSE(s.base.peek(&s.base, 4, two, 2));  // would end past the capacity
  EXPECT_FALSE(s.failed);
  EXPECT_EQ(s.position, 1u);
  s.base.transfer(&s.base, &b, 1);
  EXPECT_EQ(b, 11);

  MemorySaveLoadStream w;
  memory_stream_open(&w, buf, sizeof buf, true);
  EXPECT_FALSE(w.base.peek(&w.base, 0, two, 1));  // peeking is for reading only
}

TEST(StateStream, WatchRecordsWhereABlockStarts) {
  Part p;
  uint64_t where = 0;
  MemorySaveLoadStream s;
  memory_stream_open(&s, nullptr, 0, true);
  // The watch picks out a block by its address and size and stores the position at which its
  // transfer begins. Only a comes before the blob, so that is 4, even while measuring.
  s.watch_data = p.blob;
  s.watch_size = sizeof p.blob;
  s.watch_out = &where;
  part_saveload(&p, &s.base);
  EXPECT_EQ(where, sizeof(uint32_t));
}

TEST(StateStream, FileFormRoundTripsAndReportsRemainingBytes) {
  FILE *f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  Part p;
  FileSaveLoadStream w;
  file_stream_open(&w, f, true);
  part_saveload(&p, &w.base);
  EXPECT_FALSE(w.failed);
  EXPECT_EQ(RtlStateBytesRemaining(&w.base), ~uint64_t{0});  // writing
  // Both streams share one FILE, so it must go back to the start before the reader can see the 43
  // bytes.
  std::rewind(f);
  FileSaveLoadStream r;
  file_stream_open(&r, f, false);
  EXPECT_EQ(RtlStateBytesRemaining(&r.base), sizeof(uint32_t) + 37 + sizeof(uint16_t));
  Part q{};
  part_saveload(&q, &r.base);
  EXPECT_EQ(q.a, p.a);
  EXPECT_EQ(RtlStateBytesRemaining(&r.base), 0u);
  uint8_t extra;
  r.base.transfer(&r.base, &extra, 1);  // short read
  EXPECT_TRUE(r.failed);
  // The file form offers no peek, so a caller must test the pointer before using it.
  EXPECT_EQ(r.base.peek, nullptr);
  std::fclose(f);
}

TEST(StateStream, FailMarksEitherFormAndIgnoresOthers) {
  MemorySaveLoadStream m;
  memory_stream_open(&m, nullptr, 0, true);
  RtlStateStreamFail(&m.base);
  EXPECT_TRUE(m.failed);
  FileSaveLoadStream f;
  file_stream_open(&f, stdout, true);
  RtlStateStreamFail(&f.base);
  EXPECT_TRUE(f.failed);
  RtlStateStreamFail(nullptr);
  // This stream is of neither known form and has no failed flag, so the call must leave it alone,
  // and its remainder is reported as all ones.
  SaveLoadStream other{[](SaveLoadStream *, void *, size_t) {}, nullptr};
  RtlStateStreamFail(&other);
  EXPECT_EQ(RtlStateBytesRemaining(&other), ~uint64_t{0});
}

// Declared zeros land as zeros over whatever the buffer held, and the stream
// lists them by position, adjacent declarations merged; a copy that skips the
// unread room leaves just that room as it was. Every form ends at the same
// position, so the layout never depends on how the zeros were carried.
TEST(StateStream, DeclaredZerosAreWrittenListedOrSkipped) {
  // The layout is data at 0 to 2, zeros at 3 to 6, unread zeros at 7 to 11, data at 12 and 13, and
  // unread zeros at 14 to 19.
  auto save = [](SaveLoadStream *s) {
    uint8_t a[3] = {1, 2, 3}, b[2] = {4, 5};
    sl_bytes(s, a, sizeof a);
    RtlStateStreamZeros(s, 4);
    RtlStateStreamUnreadZeros(s, 5);  // runs on from the one before
    sl_bytes(s, b, sizeof b);
    RtlStateStreamUnreadZeros(s, 6);
  };
  const size_t total = 3 + 4 + 5 + 2 + 6;
  const std::vector<uint8_t> want = {1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 5, 0, 0, 0, 0, 0, 0};
  for (bool skip : {false, true}) {
    SCOPED_TRACE(skip ? "skipping unread zeros" : "writing every zero");
    // Three bytes beyond the total keep the 0xEE filling, which shows any write past the end.
    std::vector<uint8_t> buf(total + 3, 0xEE);
    StateZeroRuns runs{};
    MemorySaveLoadStream m;
    memory_stream_open(&m, buf.data(), buf.size(), true);
    m.zero_runs = &runs;
    m.skip_unread_zeros = skip ? 1 : 0;
    save(&m.base);
    ASSERT_FALSE(m.failed);
    EXPECT_EQ(m.position, total);
    ASSERT_EQ(runs.count, 2u);
    EXPECT_EQ(runs.run[0].at, 3u);
    EXPECT_EQ(runs.run[0].length, 9u);
    EXPECT_EQ(runs.run[1].at, 14u);
    EXPECT_EQ(runs.run[1].length, 6u);
    for (size_t i = 0; i < buf.size(); i++) {
      // Only the unread runs may be skipped; the plain zeros at 3 to 6 must be written in both
      // passes.
      const bool unread = (i >= 7 && i < 12) || (i >= 14 && i < total);
      const uint8_t expect = i >= total ? 0xEE : (skip && unread) ? 0xEE : want[i];
      ASSERT_EQ(buf[i], expect) << "byte " << i;
    }
  }
  // Measuring and a file see the same length and bytes.
  MemorySaveLoadStream measure;
  memory_stream_open(&measure, nullptr, 0, true);
  save(&measure.base);
  EXPECT_FALSE(measure.failed);
  EXPECT_EQ(measure.position, total);
  FILE *f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  FileSaveLoadStream w;
  file_stream_open(&w, f, true);
  save(&w.base);
  EXPECT_FALSE(w.failed);
  // One byte of spare room lets fread return 21 if the file were longer than expected.
  std::vector<uint8_t> back(total + 1);
  std::rewind(f);
  EXPECT_EQ(std::fread(back.data(), 1, back.size(), f), total);
  back.resize(total);
  EXPECT_EQ(back, want);
  std::fclose(f);
}

// More runs than the list has room for are still written, only not listed;
// zeros past the capacity or into a stream opened for reading fail it.
TEST(StateStream, DeclaredZerosBeyondTheListOrTheBufferOrWhenReading) {
  const size_t n = StateZeroRuns::kRoom + 3;
  std::vector<uint8_t> buf(2 * n, 0xEE);
  StateZeroRuns runs{};
  MemorySaveLoadStream m;
  memory_stream_open(&m, buf.data(), buf.size(), true);
  m.zero_runs = &runs;
  for (size_t i = 0; i < n; i++) {
    uint8_t one = 7;
    // The data byte between the zeros keeps neighbouring runs from merging, so each pass asks for
    // a list entry of its own.
    sl_value(&m.base, one);
    RtlStateStreamZeros(&m.base, 1);
  }
  ASSERT_FALSE(m.failed);
  EXPECT_EQ(runs.count, StateZeroRuns::kRoom);
  for (size_t i = 0; i < buf.size(); i++) ASSERT_EQ(buf[i], i % 2 ? 0 : 7) << i;

  uint8_t small[4] = {9, 9, 9, 9};
  memory_stream_open(&m, small, sizeof small, true);
  // Five zeros do not fit in four bytes, and the run is refused whole: the first byte stays 9.
  RtlStateStreamZeros(&m.base, 5);
  EXPECT_TRUE(m.failed);
  EXPECT_EQ(small[0], 9);
  memory_stream_open(&m, small, sizeof small, false);
  RtlStateStreamZeros(&m.base, 1);
  EXPECT_TRUE(m.failed);
  EXPECT_EQ(small[0], 9);
  FileSaveLoadStream r;
  file_stream_open(&r, stdin, false);
  RtlStateStreamUnreadZeros(&r.base, 1);
  EXPECT_TRUE(r.failed);
}

}  // namespace
