// The bounded whole-file reader: regular files only, the cap checked before
// reading and again while reading, and no wait on a FIFO.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/posix/platform_file.h"
#include "support/child_process.h"
#include "support/scratch_dir.h"

namespace {

// Bytes this process has asked read() for so far.
long long bytes_read_so_far() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

class PlatformFile : public testsupport::ScratchDir {};

TEST_F(PlatformFile, ReadsRegularFilesWithinTheCap) {
  const struct {
    const char *name;
    size_t bytes, limit;
    PlatformReadStatus status;
  } cases[] = {
      {"empty", 0, 16, kPlatformReadOk},
      {"small", 5, 16, kPlatformReadOk},
      {"exact", 16, 16, kPlatformReadOk},
      {"over", 17, 16, kPlatformReadTooLarge},
      {"large", 100000, 65536, kPlatformReadTooLarge},
      {"big_ok", 100000, 100000, kPlatformReadOk},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string text(c.bytes, 'x');
    for (size_t i = 0; i < c.bytes; i++) text[i] = char('a' + i % 26);
    ASSERT_TRUE(testsupport::write_text(at(c.name), text));
    const PlatformFileRead r = platform_read_file(at(c.name).c_str(), c.limit);
    EXPECT_EQ(r.status, c.status);
    if (c.status == kPlatformReadOk) {
      ASSERT_NE(r.data, nullptr);
      EXPECT_EQ(std::string(reinterpret_cast<char *>(r.data), r.size), text);
      EXPECT_EQ(r.data[r.size], 0) << "a zero byte follows the data";
    } else {
      EXPECT_EQ(r.data, nullptr);
      EXPECT_EQ(r.length, c.bytes);
      EXPECT_EQ(platform_read_failure(r, c.limit),
                std::to_string(c.bytes) + " bytes, over the limit of " +
                    (c.limit == 16 ? std::string("16 bytes") : "64 KiB"));
    }
    std::free(r.data);
  }
}

// A file that reports no size (as those under /proc do) is read to its end,
// and the cap still holds for what it yields.
TEST_F(PlatformFile, TheCapHoldsForFilesWithoutAReportedSize) {
  const PlatformFileRead whole = platform_read_file("/proc/self/status", 1 << 20);
  ASSERT_EQ(whole.status, kPlatformReadOk);
  EXPECT_NE(std::string(reinterpret_cast<char *>(whole.data), whole.size).find("Name:"), std::string::npos);
  std::free(whole.data);
  const PlatformFileRead capped = platform_read_file("/proc/self/status", 64);
  EXPECT_EQ(capped.status, kPlatformReadTooLarge);
  EXPECT_EQ(capped.data, nullptr);
  EXPECT_EQ(platform_read_failure(capped, 64), "more than the limit of 64 bytes");
}

TEST_F(PlatformFile, RefusesWhatIsNoRegularFile) {
  ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
  const struct {
    std::string path;
    PlatformReadStatus status;
    std::string why;
  } cases[] = {
      {"/dev/zero", kPlatformReadNotRegular, "not a regular file (a FIFO, device or folder)"},
      {dir_, kPlatformReadNotRegular, "not a regular file (a FIFO, device or folder)"},
      {at("fifo"), kPlatformReadNotRegular, "not a regular file (a FIFO, device or folder)"},
      {at("absent"), kPlatformReadMissing, std::strerror(ENOENT)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    // In a child: a reader that waits for the FIFO's writer would hang here.
    const testsupport::ChildResult child = testsupport::run_in_child(
        [&] {
          const PlatformFileRead r = platform_read_file(c.path.c_str(), 1 << 20);
          std::fprintf(stderr, "%d|%s", int(r.status), platform_read_failure(r, 1 << 20).c_str());
          PlatformFileRead failure;
          FILE *f = platform_open_regular_file(c.path.c_str(), 1 << 20, &failure);
          if (f) std::fclose(f);
          return f == nullptr && failure.status == r.status ? 0 : 1;
        },
        10, at("err"));
    ASSERT_TRUE(child.finished) << "the read blocked";
    EXPECT_EQ(child.exit_status, 0);
    EXPECT_EQ(child.err, std::to_string(int(c.status)) + "|" + c.why);
  }
}

// A gigabyte that is mostly hole: refused by its size, before any of it is
// read.
TEST_F(PlatformFile, ALargeFileIsRefusedWithoutBeingRead) {
  {
    std::ofstream(at("sparse"));
  }
  ASSERT_EQ(truncate(at("sparse").c_str(), off_t(1) << 30), 0);
  const long long before = bytes_read_so_far();
  ASSERT_GE(before, 0);
  const PlatformFileRead r = platform_read_file(at("sparse").c_str(), size_t(16) << 20);
  const long long after = bytes_read_so_far();
  EXPECT_EQ(r.status, kPlatformReadTooLarge);
  EXPECT_EQ(r.data, nullptr);
  // What remains is the reading of /proc/self/io itself.
  EXPECT_LT(after - before, 4096) << "bytes of the refused file were read";
  EXPECT_EQ(platform_read_failure(r, size_t(16) << 20), "1073741824 bytes, over the limit of 16 MiB");
  PlatformFileRead failure;
  EXPECT_EQ(platform_open_regular_file(at("sparse").c_str(), size_t(16) << 20, &failure), nullptr);
  EXPECT_EQ(failure.status, kPlatformReadTooLarge);
  FILE *f = platform_open_regular_file(at("sparse").c_str(), size_t(1) << 30, &failure);
  ASSERT_NE(f, nullptr) << "exactly at the cap opens";
  std::fclose(f);
}

}  // namespace
