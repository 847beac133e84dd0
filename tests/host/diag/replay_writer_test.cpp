// The replay writer through its files: snapshot offsets and hashes, frame
// hash lines, the copies of the run's files, removal, the record bounds, a
// full ring while the worker is stalled, and a full disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/diag/replay_writer.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

std::string read_text(const std::string &path) {
  const std::vector<uint8_t> b = testsupport::read_file(path);
  return std::string(b.begin(), b.end());
}

class ReplayWriter : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testsupport::make_temp_dir(); }
  void TearDown() override { fs::remove_all(dir_); }
  std::string dir_;
};

TEST(ReplayHash, PublishedFnv1aVectors) {
  EXPECT_EQ(ReplayFnv1a("", 0), 0x811c9dc5u);
  EXPECT_EQ(ReplayFnv1a("a", 1), 0xe40c292cu);
  EXPECT_EQ(ReplayFnv1a("foobar", 6), 0xbf9cf968u);
}

TEST_F(ReplayWriter, SnapshotsFramesLinesAndTheRunsFiles) {
  std::ofstream(dir_ + "/config.ini") << "[General]\n";
  const std::string replay = dir_ + "/run.replay";
  SnesReplayWriter *w = SnesReplayWriterCreate();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(SnesReplayWriterBegin(w, replay.c_str(), "REPLAY 1\n", (dir_ + "/config.ini").c_str(),
                                    (dir_ + "/no-state.toml").c_str(), "mod-a 1.0\n"));
  const std::vector<uint8_t> a(100, 0x11), b(50, 0x22);
  EXPECT_TRUE(SnesReplayWriterSnapshot(w, a.data(), a.size()));
  EXPECT_TRUE(SnesReplayWriterLine(w, "raw line\n"));
  EXPECT_TRUE(SnesReplayWriterSnapshot(w, b.data(), b.size()));
  EXPECT_TRUE(SnesReplayWriterFrame(w, 7, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0));
  EXPECT_TRUE(SnesReplayWriterFrame(w, 8, "a", 1, "", 0, "foobar", 6, "a", 1));
  EXPECT_TRUE(SnesReplayWriterEnd(w));
  std::ofstream(dir_ + "/doomed") << "x";
  EXPECT_TRUE(SnesReplayWriterRemove(w, (dir_ + "/doomed").c_str()));
  EXPECT_TRUE(SnesReplayWriterRemove(w, (dir_ + "/never-there").c_str()));
  EXPECT_EQ(SnesReplayWriterDestroy(w), nullptr);

  char s1[64], s2[64];
  std::snprintf(s1, sizeof s1, "S 0 100 %08x\n", ReplayFnv1a(a.data(), a.size()));
  std::snprintf(s2, sizeof s2, "S 100 50 %08x\n", ReplayFnv1a(b.data(), b.size()));
  EXPECT_EQ(read_text(replay), std::string("REPLAY 1\n") + s1 + "raw line\n" + s2 +
                                   "H 7 811c9dc5 811c9dc5 811c9dc5 811c9dc5\n"
                                   "H 8 e40c292c 811c9dc5 bf9cf968 e40c292c\n");
  const std::vector<uint8_t> sav = testsupport::read_file(replay + ".sav");
  ASSERT_EQ(sav.size(), 150u);
  EXPECT_EQ(sav[99], 0x11);
  EXPECT_EQ(sav[100], 0x22);
  EXPECT_EQ(read_text(replay + ".config.ini"), "[General]\n");
  EXPECT_FALSE(fs::exists(replay + ".mods.toml")) << "a missing selection file is not copied";
  EXPECT_EQ(read_text(replay + ".mods.txt"), "mod-a 1.0\n");
  EXPECT_FALSE(fs::exists(dir_ + "/doomed"));
}

TEST_F(ReplayWriter, OversizedRecordsAreRefusedAndTheErrorStays) {
  SnesReplayWriter *w = SnesReplayWriterCreate();
  ASSERT_NE(w, nullptr);
  const std::string header(512, 'h');
  EXPECT_FALSE(SnesReplayWriterBegin(w, (dir_ + "/r").c_str(), header.c_str(), "", "", ""));
  EXPECT_STREQ(SnesReplayWriterError(w), "invalid or oversized replay write");
  EXPECT_FALSE(SnesReplayWriterLine(w, "later\n"));
  EXPECT_STREQ(SnesReplayWriterDestroy(w), "invalid or oversized replay write");

  // A block that claims bytes but has none, and a removal path too long.
  w = SnesReplayWriterCreate();
  EXPECT_FALSE(SnesReplayWriterFrame(w, 1, nullptr, 4, nullptr, 0, nullptr, 0, nullptr, 0));
  EXPECT_STREQ(SnesReplayWriterDestroy(w), "invalid or oversized replay write");
  w = SnesReplayWriterCreate();
  EXPECT_FALSE(SnesReplayWriterRemove(w, std::string(1399, 'p').c_str()));
  EXPECT_STREQ(SnesReplayWriterDestroy(w), "invalid or oversized replay write");
  EXPECT_FALSE(SnesReplayWriterLine(nullptr, "x"));
}

// The worker stalls creating the replay file (a FIFO with no reader); the
// producer fills the 16 MiB ring and the writer stays in error.
TEST_F(ReplayWriter, AFullRingFailsTheCallUntilDestroyed) {
  const std::string fifo = dir_ + "/r";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  SnesReplayWriter *w = SnesReplayWriterCreate();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(SnesReplayWriterBegin(w, fifo.c_str(), "h\n", "", "", ""));
  const std::vector<uint8_t> snap(1 << 20, 0x5A);
  int accepted = 0;
  while (SnesReplayWriterSnapshot(w, snap.data(), snap.size())) accepted++;
  EXPECT_EQ(accepted, 15) << "the begin record and 15 snapshots of 1 MiB fill the ring";
  EXPECT_STREQ(SnesReplayWriterError(w), "replay disk writer fell behind; bounded queue full");
  EXPECT_FALSE(SnesReplayWriterLine(w, "x\n"));
  // Whether the worker reached the file before the ring filled depends on
  // scheduling, so the reader must neither wait for a writer to open it nor
  // stop before the writer is gone: it opens without blocking and drains
  // until the writer has been destroyed.
  const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  std::atomic<bool> done{false};
  std::thread reader([&] {
    char buf[65536];
    while (!done.load()) {
      if (read(fd, buf, sizeof buf) <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  EXPECT_STREQ(SnesReplayWriterDestroy(w), "replay disk writer fell behind; bounded queue full");
  done.store(true);
  reader.join();
  close(fd);
}

TEST_F(ReplayWriter, AFullDiskIsAFileError) {
  ASSERT_EQ(symlink("/dev/full", (dir_ + "/r").c_str()), 0);
  SnesReplayWriter *w = SnesReplayWriterCreate();
  ASSERT_TRUE(SnesReplayWriterBegin(w, (dir_ + "/r").c_str(), "header\n", "", "", ""));
  EXPECT_TRUE(SnesReplayWriterLine(w, "line\n"));
  EXPECT_TRUE(SnesReplayWriterEnd(w));
  EXPECT_STREQ(SnesReplayWriterDestroy(w), "replay file write failed");
}

}  // namespace
