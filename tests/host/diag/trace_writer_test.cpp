// The trace writer through its files: segment rotation and retention, the
// row bounds, a full ring while the disk side is stalled (its first segment
// is a FIFO nobody reads yet), and a full disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/diag/trace_writer.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

std::string read_text(const std::string &path) {
  const std::vector<uint8_t> b = testsupport::read_file(path);
  return std::string(b.begin(), b.end());
}

class TraceWriter : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testsupport::make_temp_dir(); }
  void TearDown() override { fs::remove_all(dir_); }
  std::string dir_;
};

TEST_F(TraceWriter, SegmentsRotateAtTheLimitAndOnlyTheNewestAreKept) {
  const std::string header(199, 'h');
  SnesTraceWriter *w = SnesTraceWriterOpen((dir_ + "/logs/trace").c_str(), (header + "\n").c_str(), 1000, 3);
  ASSERT_NE(w, nullptr);
  // 33 rows of 100 bytes: the limit is reached after 8 rows, so segments 1 to
  // 4 hold 8 rows each and segment 5 one row; only 3, 4 and 5 remain.
  for (int i = 0; i < 33; i++) {
    char row[101];
    std::snprintf(row, sizeof row, "%03d%s\n", i, std::string(96, 'r').c_str());
    ASSERT_TRUE(SnesTraceWriterWrite(w, row, 100)) << i;
  }
  EXPECT_EQ(SnesTraceWriterClose(w), nullptr);
  for (int k : {1, 2}) EXPECT_FALSE(fs::exists(dir_ + "/logs/trace-00" + std::to_string(k) + ".csv")) << k;
  const std::string s3 = read_text(dir_ + "/logs/trace-003.csv"), s5 = read_text(dir_ + "/logs/trace-005.csv");
  EXPECT_EQ(s3.size(), 1000u);
  EXPECT_EQ(s3.substr(0, 200), header + "\n");
  EXPECT_EQ(s3.substr(200, 3), "016") << "segment 3 starts with the 17th row";
  EXPECT_EQ(read_text(dir_ + "/logs/trace-004.csv").size(), 1000u);
  EXPECT_EQ(s5.size(), 300u);
  EXPECT_EQ(s5.substr(200, 3), "032");
}

TEST_F(TraceWriter, RowBoundsAndTheFirstErrorStay) {
  const std::string long_base(2048, 'b');
  EXPECT_EQ(SnesTraceWriterOpen(nullptr, "h", 1, 1), nullptr);
  EXPECT_EQ(SnesTraceWriterOpen((dir_ + "/t").c_str(), nullptr, 1, 1), nullptr);
  EXPECT_EQ(SnesTraceWriterOpen((dir_ + "/t").c_str(), "h", 0, 1), nullptr);
  EXPECT_EQ(SnesTraceWriterOpen((dir_ + "/t").c_str(), "h", 1, 0), nullptr);
  EXPECT_EQ(SnesTraceWriterOpen(long_base.c_str(), "h", 1, 1), nullptr);
  SnesTraceWriter *w = SnesTraceWriterOpen((dir_ + "/t").c_str(), "h\n", 1 << 20, 1);
  ASSERT_NE(w, nullptr);
  const std::string big(8192, 'x');
  EXPECT_TRUE(SnesTraceWriterWrite(w, big.data(), big.size()));
  EXPECT_EQ(SnesTraceWriterError(w), nullptr);
  const std::string too_big(8193, 'x');
  EXPECT_FALSE(SnesTraceWriterWrite(w, too_big.data(), too_big.size()));
  EXPECT_STREQ(SnesTraceWriterError(w), "diagnostic row exceeds its bounded buffer");
  EXPECT_FALSE(SnesTraceWriterWrite(w, "ok\n", 3)) << "nothing is taken after an error";
  EXPECT_FALSE(SnesTraceWriterWrite(w, nullptr, 3));
  EXPECT_STREQ(SnesTraceWriterClose(w), "diagnostic row exceeds its bounded buffer");
  EXPECT_EQ(read_text(dir_ + "/t-001.csv"), "h\n" + big) << "rows queued before the error are written";
}

// The disk side stalls opening its first segment (a FIFO with no reader):
// rows pile up until the 4 MiB ring is full, and that first error stays.
TEST_F(TraceWriter, AFullRingFailsTheWriteAndTheWriterStaysInError) {
  const std::string fifo = dir_ + "/t-001.csv";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  SnesTraceWriter *w = SnesTraceWriterOpen((dir_ + "/t").c_str(), "h\n", 1 << 30, 2);
  ASSERT_NE(w, nullptr);
  const std::string row(8188, 'r');  // 8,192 ring bytes with its length
  int accepted = 0;
  while (SnesTraceWriterWrite(w, row.data(), row.size())) accepted++;
  EXPECT_EQ(accepted, 511) << "the ring is never filled completely";
  EXPECT_STREQ(SnesTraceWriterError(w), "disk writer fell behind; bounded queue full");
  EXPECT_FALSE(SnesTraceWriterWrite(w, "x", 1));
  // A reader lets the writer through; it still drains what it holds.
  std::thread reader([&] {
    const int fd = open(fifo.c_str(), O_RDONLY);
    char buf[65536];
    size_t total = 0;
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) total += size_t(n);
    close(fd);
    EXPECT_EQ(total, 2 + 511 * row.size());
  });
  EXPECT_STREQ(SnesTraceWriterClose(w), "disk writer fell behind; bounded queue full");
  reader.join();
}

TEST_F(TraceWriter, AFullDiskIsReportedAtClose) {
  ASSERT_EQ(symlink("/dev/full", (dir_ + "/t-001.csv").c_str()), 0);
  SnesTraceWriter *w = SnesTraceWriterOpen((dir_ + "/t").c_str(), "h\n", 1 << 20, 1);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(SnesTraceWriterWrite(w, "row\n", 4));
  EXPECT_STREQ(SnesTraceWriterClose(w), "cannot write diagnostic file");
}

}  // namespace

namespace {

// Rows keep their bytes and order across the ring's end: two batches of
// 3 MiB, the second written once the first has reached the disk, so the
// ring wraps while it is nearly empty.
TEST_F(TraceWriter, RowsCrossTheRingsEndIntact) {
  SnesTraceWriter *w = SnesTraceWriterOpen((dir_ + "/t").c_str(), "", 1ull << 40, 1);
  ASSERT_NE(w, nullptr);
  std::string expected;
  auto batch = [&](int first) {
    for (int i = first; i < first + 384; i++) {
      std::string row(8000 + i % 7, char('a' + i % 26));
      row.back() = '\n';
      expected += row;
      ASSERT_TRUE(SnesTraceWriterWrite(w, row.data(), row.size())) << i;
    }
  };
  batch(0);
  const uintmax_t first_size = expected.size();
  for (int waited = 0; waited < 5000 && (!fs::exists(dir_ + "/t-001.csv") || fs::file_size(dir_ + "/t-001.csv") < first_size);
       waited += 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The writer flushes once a second; the size shows what reached the file.
  }
  batch(384);
  EXPECT_EQ(SnesTraceWriterClose(w), nullptr);
  EXPECT_TRUE(read_text(dir_ + "/t-001.csv") == expected) << "rows differ after the wrap";
}

}  // namespace
