// What a hostile HD pack can make us read and allocate: a definition or
// sheet that is no regular file is refused without waiting on it, a sheet
// file past its cap without reading it, a sheet past 8192 x 8192 at four
// times the grid before it is decoded, and one pack's sheets together stop
// at a total. Each refusal is one line naming the file and the limit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/scratch_dir.h"
#include "video/hdpack/hd_pack.h"

namespace {

uint32_t crc32_of(const uint8_t *p, size_t n, uint32_t crc = 0) {
  crc = ~crc;
  for (size_t i = 0; i < n; i++) {
    crc ^= p[i];
    for (int k = 0; k < 8; k++) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

void put_be32(std::vector<uint8_t> *out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out->push_back(uint8_t(v >> s));
}

void chunk(std::vector<uint8_t> *png, const char *type, const std::vector<uint8_t> &data) {
  put_be32(png, uint32_t(data.size()));
  const size_t start = png->size();
  png->insert(png->end(), type, type + 4);
  png->insert(png->end(), data.begin(), data.end());
  put_be32(png, crc32_of(png->data() + start, png->size() - start));
}

// A black PNG of one bit per pixel in stored deflate blocks: a large
// picture in a small file.
std::vector<uint8_t> black_png(uint32_t w, uint32_t h) {
  std::vector<uint8_t> raw;
  const size_t row = (w + 7) / 8;
  raw.reserve((row + 1) * h);
  for (uint32_t y = 0; y < h; y++) raw.resize(raw.size() + row + 1, 0);
  std::vector<uint8_t> z = {0x78, 0x01};
  for (size_t at = 0; at < raw.size() || at == 0;) {
    const size_t n = raw.size() - at < 65535 ? raw.size() - at : 65535;
    z.push_back(at + n == raw.size() ? 1 : 0);
    z.push_back(uint8_t(n));
    z.push_back(uint8_t(n >> 8));
    z.push_back(uint8_t(~n));
    z.push_back(uint8_t(~n >> 8));
    z.insert(z.end(), raw.begin() + long(at), raw.begin() + long(at + n));
    at += n;
    if (n == 0) break;
  }
  uint32_t a = 1, b = 0;
  for (uint8_t c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  put_be32(&z, b << 16 | a);
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  put_be32(&ihdr, w);
  put_be32(&ihdr, h);
  ihdr.insert(ihdr.end(), {1, 0, 0, 0, 0});  // 1 bit, greyscale
  chunk(&png, "IHDR", ihdr);
  chunk(&png, "IDAT", z);
  chunk(&png, "IEND", {});
  return png;
}

class HdPackLimits : public testsupport::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    HdPack_ResetForTesting();
  }
  void TearDown() override {
    HdPack_ResetForTesting();
    ScratchDir::TearDown();
  }
  void Pack(const std::string &text) { EXPECT_TRUE(testsupport::write_text(at("hdpack.txt"), text)); }
  // Loads the pack; its messages.
  std::string Add(int *count) {
    testing::internal::CaptureStderr();
    *count = HdPack_AddDir(dir_.c_str());
    return testing::internal::GetCapturedStderr();
  }
};

TEST_F(HdPackLimits, SheetsArePastTheLimitAtFourTimesTheGrid) {
  const struct {
    uint32_t w, h;
    int scale;
    const char *refusal;  // after "cannot read <file>: ", or null when the sheet loads
  } cases[] = {
      {2048, 8, 1, nullptr},
      {2049, 8, 1, "8196 x 32 pixels at 4x, over the limit of 8192 x 8192"},
      {8, 2049, 1, "32 x 8196 pixels at 4x, over the limit of 8192 x 8192"},
      {4096, 16, 2, nullptr},
      {4097, 16, 2, "8194 x 32 pixels at 4x, over the limit of 8192 x 8192"},
      {8192, 32, 4, nullptr},
      {32, 8193, 4, "32 x 8193 pixels at 4x, over the limit of 8192 x 8192"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " at scale " << c.scale);
    HdPack_ResetForTesting();
    ASSERT_TRUE(testsupport::write_file(at("s.png"), black_png(c.w, c.h)));
    Pack("scale " + std::to_string(c.scale) + "\nimage s.png\ntile 4 1 * 0 0\n");
    int n = 0;
    const std::string err = Add(&n);
    if (!c.refusal) {
      EXPECT_EQ(n, 1) << err;
      ASSERT_EQ(HdPack_ImageCount(), 1);
      EXPECT_EQ(uint32_t(HdPack_Image(0)->width), c.w * 4 / uint32_t(c.scale));
      continue;
    }
    EXPECT_EQ(n, 0);
    EXPECT_EQ(HdPack_ImageCount(), 0);
    EXPECT_EQ(err, "[hdpack] cannot read " + at("s.png") + ": " + c.refusal + "\n[hdpack] " + dir_ + ": 0 tiles\n");
  }
}

// A small file that would decode to a gigabyte, named three times. In a
// child with little memory: it must be refused before it is decoded.
TEST_F(HdPackLimits, ASmallFileOfAHugePictureIsNotDecoded) {
  ASSERT_TRUE(testsupport::write_file(at("s.png"), black_png(4096, 4096)));
  Pack("image s.png\nimage s.png\nimage s.png\ntile 4 1 * 0 0\n");
  const testsupport::ChildResult child = testsupport::run_in_child(
      [&] {
        const int n = HdPack_AddDir(dir_.c_str());
        return n == 0 && HdPack_ImageCount() == 0 ? 0 : 1;
      },
      30, at("err"), 1024);
  ASSERT_TRUE(child.finished);
  EXPECT_EQ(child.exit_status, 0);
  const std::string line =
      "[hdpack] cannot read " + at("s.png") + ": 16384 x 16384 pixels at 4x, over the limit of 8192 x 8192\n";
  EXPECT_EQ(child.err, line + line + line + "[hdpack] " + dir_ + ": 0 tiles\n");
}

TEST_F(HdPackLimits, FilesThatAreNoFileAreRefusedAtOnce) {
  ASSERT_EQ(mkfifo(at("fifo.png").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", at("zero.png").c_str()), 0);
  ASSERT_TRUE(testsupport::write_text(at("huge.png"), ""));
  ASSERT_EQ(truncate(at("huge.png").c_str(), off_t(1) << 30), 0);
  ASSERT_TRUE(testsupport::write_file(at("s.png"), black_png(64, 64)));
  Pack("image fifo.png\nimage zero.png\nimage huge.png\nimage s.png\ntile 4 1 * 0 0\n");
  const char kNotRegular[] = "not a regular file (a FIFO, device or folder)";
  {
    const testsupport::ChildResult child = testsupport::run_in_child(
        [&] { return HdPack_AddDir(dir_.c_str()); }, 10, at("err"), 512);
    ASSERT_TRUE(child.finished) << "a sheet read blocked";
    EXPECT_EQ(child.exit_status, 1) << "the good sheet after them still loads";
    EXPECT_EQ(child.err, "[hdpack] cannot read " + at("fifo.png") + ": " + kNotRegular +
                             "\n[hdpack] cannot read " + at("zero.png") + ": " + kNotRegular +
                             "\n[hdpack] cannot read " + at("huge.png") +
                             ": 1073741824 bytes, over the limit of 64 MiB\n[hdpack] " + dir_ + ": 1 tiles\n");
  }
  // The definition file itself.
  ASSERT_EQ(unlink(at("hdpack.txt").c_str()), 0);
  ASSERT_EQ(mkfifo(at("hdpack.txt").c_str(), 0600), 0);
  const testsupport::ChildResult child = testsupport::run_in_child(
      [&] { return HdPack_AddDir(dir_.c_str()) + 1; }, 10, at("err"), 512);
  ASSERT_TRUE(child.finished) << "the definition read blocked";
  EXPECT_EQ(child.exit_status, 0);
  EXPECT_EQ(child.err, "[hdpack] " + at("hdpack.txt") + ": " + kNotRegular + "\n");
}

// The sheets of one pack share a budget; the next pack starts afresh.
TEST_F(HdPackLimits, OnePacksSheetsStopAtATotal) {
  HdPack_SetPackLimitForTesting(uint64_t(8) << 20);
  ASSERT_TRUE(testsupport::write_file(at("s.png"), black_png(256, 256)));  // 4 MiB at 4x
  Pack("image s.png\ntile 4 1 * 0 0\nimage s.png\ntile 4 2 * 0 0\nimage s.png\ntile 4 3 * 0 0\n");
  int n = 0;
  EXPECT_EQ(Add(&n), "[hdpack] cannot read " + at("s.png") +
                         ": the pack's sheets would take more than 8 MiB decoded\n[hdpack] " + dir_ + ": 2 tiles\n");
  EXPECT_EQ(n, 2);
  EXPECT_EQ(HdPack_ImageCount(), 2);
  Pack("image s.png\ntile 4 4 * 0 0\n");
  EXPECT_EQ(Add(&n), "[hdpack] " + dir_ + ": 1 tiles\n");
  EXPECT_EQ(HdPack_ImageCount(), 3);
}

}  // namespace
