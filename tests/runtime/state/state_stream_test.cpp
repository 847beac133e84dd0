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

void part_saveload(Part *p, SaveLoadStream *s) {
  sl_value(s, p->a);
  sl_bytes(s, p->blob, sizeof p->blob);
  sl_value(s, p->b);
}

TEST(StateStream, MeasuringGivesTheSizeARealSaveWrites) {
  Part p;
  MemorySaveLoadStream measure;
  memory_stream_open(&measure, nullptr, 0, true);
  part_saveload(&p, &measure.base);
  EXPECT_FALSE(measure.failed);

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
  for (int i = 0; i < 37; i++) p.blob[i] = uint8_t(i * 7);
  std::vector<uint8_t> buf(64);
  MemorySaveLoadStream save;
  memory_stream_open(&save, buf.data(), buf.size(), true);
  part_saveload(&p, &save.base);

  Part q{};
  q.a = 0;
  q.b = 0;
  MemorySaveLoadStream load;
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
    size_t pos = s.position;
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
  SaveLoadStream other{[](SaveLoadStream *, void *, size_t) {}, nullptr};
  RtlStateStreamFail(&other);
  EXPECT_EQ(RtlStateBytesRemaining(&other), ~uint64_t{0});
}

}  // namespace
