// The files the OpenGL presenter writes: the screenshot key's BMP (name,
// header, rows) and its refusal to replace a file or follow a link, and the
// environment's PPM picture turned top side up.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/full_disk.h"
#include "support/test_support.h"
#include "video/gl/opengl_screenshot.h"

namespace {

// Opened in binary so that the bytes come back unchanged. A file that can't be opened reads as an
// empty string, so whether a file exists is checked separately.
std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads four bytes, lowest first, as BMP headers store their numbers; the caller makes sure that
// at + 3 lies inside the string. The cast to uint8_t comes first because a plain char may be
// signed, and a byte such as 0xFF would then spread ones over the higher bits.
uint32_t U32(const std::string &s, size_t at) {
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
         uint32_t(uint8_t(s[at + 3])) << 24;
}

TEST(Screenshot, NameFromTheLocalTime) {
  struct tm t = {};
  // struct tm counts years from 1900 and months from 0, so 126 and 11 must come out as 2026 and
  // 12. The one-digit day, hour, minute and second show the padding with zeros.
  t.tm_year = 126;
  t.tm_mon = 11;
  t.tm_mday = 7;
  t.tm_hour = 5;
  t.tm_min = 4;
  t.tm_sec = 3;
  char name[128];
  ScreenshotBmpName(&t, name, sizeof name);
  EXPECT_STREQ(name, "screenshots/screenshot_20261207_050403.bmp");
  // Without a time the name is built as from an all-zero struct tm: year 1900, month 0 printed as
  // 01, day 0 as 00.
  ScreenshotBmpName(nullptr, name, sizeof name);
  EXPECT_STREQ(name, "screenshots/screenshot_19000100_000000.bmp");
  ScreenshotBmpName(&t, name, sizeof name, 2);
  EXPECT_STREQ(name, "screenshots/screenshot_20261207_050403_2.bmp");
}

TEST(Screenshot, BmpFileWithRowsAsRead) {
  const std::string dir = testsupport::make_temp_dir();
  // The folder "shots" does not exist yet, so the write succeeds only if the writer creates it.
  const std::string path = dir + "/shots/a.bmp";
  // 3 x 2 pixels, BGRA, bottom row first.
  std::vector<uint8_t> px(3 * 2 * 4);
  // The 24 values run from 1 to 162 without wrapping, so they are all different and a swapped
  // channel or row would show.
  for (size_t i = 0; i < px.size(); i++) px[i] = uint8_t(i * 7 + 1);
  ASSERT_TRUE(ScreenshotWriteBmp(path.c_str(), px.data(), 3, 2));
  const std::string bmp = ReadAll(path);
  ASSERT_EQ(bmp.size(), 54u + 24u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  // The file size is 54 + 24 = 78. The word at 26 holds two 16-bit fields, 1 plane in the low half
  // and 32 bits per pixel in the high half. The positive height at 22 means bottom row first,
  // which is why the pixels can follow in the order they were read.
  const struct {
    size_t at;
    uint32_t want;
  } fields[] = {{2, 78}, {6, 0}, {10, 54}, {14, 40}, {18, 3}, {22, 2}, {26, 1 | 32u << 16}, {30, 0}, {34, 24},
                {38, 0}, {42, 0}, {46, 0}, {50, 0}};
  for (const auto &f : fields) EXPECT_EQ(U32(bmp, f.at), f.want) << "offset " << f.at;
  EXPECT_EQ(0, memcmp(bmp.data() + 54, px.data(), px.size()));
  std::filesystem::remove_all(dir);
}

TEST(Screenshot, NeverReplacesAFileNorFollowsALink) {
  const std::string dir = testsupport::make_temp_dir();
  const std::vector<uint8_t> px(4, 0xAB);
  std::filesystem::create_directories(dir + "/shots");
  std::ofstream(dir + "/shots/taken.bmp") << "earlier picture";
  std::ofstream(dir + "/victim") << "keep me";
  std::filesystem::create_directories(dir + "/elsewhere");
  ASSERT_EQ(symlink((dir + "/victim").c_str(), (dir + "/shots/link.bmp").c_str()), 0);
  ASSERT_EQ(symlink((dir + "/elsewhere").c_str(), (dir + "/linked").c_str()), 0);
  // In turn: a regular file, a link as the file itself, and a link as the folder on the way to a
  // new file.
  const char *refused[] = {"/shots/taken.bmp", "/shots/link.bmp", "/linked/new.bmp"};
  for (const char *name : refused) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(ScreenshotWriteBmp((dir + name).c_str(), px.data(), 1, 1));
  }
  EXPECT_EQ(ReadAll(dir + "/shots/taken.bmp"), "earlier picture");
  EXPECT_EQ(ReadAll(dir + "/victim"), "keep me");
  // Writing through the linked folder would have put the picture here.
  EXPECT_FALSE(std::filesystem::exists(dir + "/elsewhere/new.bmp"));
  EXPECT_FALSE(ScreenshotWritePpmFromGl((dir + "/shots/link.bmp").c_str(), std::vector<uint8_t>(4).data(), 1, 1));
  EXPECT_EQ(ReadAll(dir + "/victim"), "keep me");
  std::filesystem::remove_all(dir);
}

// The key pressed twice in one second: the second picture gets the next
// number instead of being refused, and both files are whole.
TEST(Screenshot, TwoInOneSecondAreBothSaved) {
  const std::string dir = testsupport::make_temp_dir();
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The saved name is relative to the working directory, so the test moves into its own folder.
  // That setting belongs to the whole process and is put back before the folder is deleted.
  ASSERT_EQ(chdir(dir.c_str()), 0);
  struct tm t = {};
  t.tm_year = 126;
  t.tm_mday = 1;
  const std::vector<uint8_t> first(2 * 2 * 4, 0x11), second(2 * 2 * 4, 0x22);
  char name[128];
  std::string failure;
  EXPECT_TRUE(ScreenshotSaveBmp(&t, first.data(), 2, 2, name, sizeof name, &failure)) << failure;
  EXPECT_STREQ(name, "screenshots/screenshot_20260101_000000.bmp");
  EXPECT_TRUE(ScreenshotSaveBmp(&t, second.data(), 2, 2, name, sizeof name, &failure)) << failure;
  EXPECT_STREQ(name, "screenshots/screenshot_20260101_000000_2.bmp");
  // Past the 54 header bytes come 2 * 2 * 4 = 16 pixel bytes. The different fills show which call
  // wrote which file.
  EXPECT_EQ(ReadAll("screenshots/screenshot_20260101_000000.bmp").substr(54), std::string(16, '\x11'));
  EXPECT_EQ(ReadAll("screenshots/screenshot_20260101_000000_2.bmp").substr(54), std::string(16, '\x22'));
  ASSERT_EQ(chdir(cwd), 0);
  std::filesystem::remove_all(dir);
}

// What failed is said, with the file and the system's reason; no picture
// and no temporary file is left behind.
TEST(Screenshot, FailuresSayWhatFailed) {
  const std::string dir = testsupport::make_temp_dir();
  std::filesystem::create_directories(dir + "/shots");
  std::ofstream(dir + "/shots/taken.bmp") << "earlier picture";
  std::ofstream(dir + "/victim") << "keep me";
  ASSERT_EQ(symlink((dir + "/victim").c_str(), (dir + "/shots/link.ppm").c_str()), 0);
  const std::vector<uint8_t> px(4, 0xAB);
  struct Case {
    std::string path;
    bool ppm;
    std::string said;
  };
  // The two writers differ on an absent folder: the PPM one reports it, the BMP one tries to
  // create it. Under the regular file taken.bmp, x.bmp therefore fails on opening its parent, and
  // sub/x.bmp already on creating it.
  const Case kCases[] = {
      {dir + "/shots/taken.bmp", false, "'" + dir + "/shots/taken.bmp' already exists"},
      {dir + "/none/x.ppm", true, "couldn't open the folder '" + dir + "/none': No such file or directory"},
      {dir + "/shots/link.ppm", true, "'" + dir + "/shots/link.ppm' is a symbolic link"},
      {dir + "/shots/taken.bmp/x.bmp", false,
       "couldn't open the folder '" + dir + "/shots/taken.bmp': Not a directory"},
      {dir + "/shots/taken.bmp/sub/x.bmp", false,
       "couldn't create the folder '" + dir + "/shots/taken.bmp/sub': Not a directory"},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.path);
    std::string failure;
    std::vector<uint8_t> rgba = px;
    const bool ok = c.ppm ? ScreenshotWritePpmFromGl(c.path.c_str(), rgba.data(), 1, 1, &failure)
                          : ScreenshotWriteBmp(c.path.c_str(), px.data(), 1, 1, &failure);
    EXPECT_FALSE(ok);
    EXPECT_EQ(failure, c.said);
    EXPECT_FALSE(std::filesystem::exists(c.path + ".tmp"));
  }
  EXPECT_EQ(ReadAll(dir + "/shots/taken.bmp"), "earlier picture");
  EXPECT_EQ(ReadAll(dir + "/victim"), "keep me");
  std::filesystem::remove_all(dir);
}

TEST(Screenshot, FullDiskLeavesNoCutPicture) {
  testsupport::FullDisk disk;
  KESTRUNE_NEED_FULL_DISK(disk);
  const std::vector<uint8_t> px(64 * 64 * 4, 0x5C);
  ASSERT_TRUE(disk.fill());
  for (const char *name : {"a.bmp", "a.ppm"}) {
    SCOPED_TRACE(name);
    const std::string path = disk.at(name);
    std::string failure;
    std::vector<uint8_t> rgba = px;
    const bool ppm = std::string(name).find(".ppm") != std::string::npos;
    EXPECT_FALSE(ppm ? ScreenshotWritePpmFromGl(path.c_str(), rgba.data(), 64, 64, &failure)
                     : ScreenshotWriteBmp(path.c_str(), px.data(), 64, 64, &failure));
    EXPECT_EQ(failure, "couldn't write '" + path + "': No space left on device");
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  }
  // With room again the same name must work. The BMP writer refuses an existing file, so this also
  // needs the failed try to have left nothing there.
  disk.drain();
  EXPECT_TRUE(ScreenshotWriteBmp(disk.at("a.bmp").c_str(), px.data(), 64, 64));
  EXPECT_EQ(ReadAll(disk.at("a.bmp")).size(), ScreenshotBmpSize(64, 64));
}

// A process killed in the middle of the picture (here by the file-size
// limit's signal, which ends it as a kill would) leaves no file under the
// picture's name; the one before it is still whole.
TEST(Screenshot, KilledWhileWritingLeavesNoCutPicture) {
  const std::string dir = testsupport::make_temp_dir();
  const std::vector<uint8_t> px(64 * 64 * 4, 0x3E);
  for (const char *name : {"/k.bmp", "/k.ppm"}) {
    SCOPED_TRACE(name);
    const std::string path = dir + name;
    const bool ppm = std::string(name).find(".ppm") != std::string::npos;
    // Only the PPM gets an earlier picture: the BMP writer would refuse the existing file and the
    // child would not be killed while writing.
    if (ppm) std::ofstream(path) << "the picture before";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // An ignored signal would be inherited and turn the kill into an ordinary write error.
      signal(SIGXFSZ, SIG_DFL);
      // Both pictures are larger than 4000 bytes: the pixels alone take 64 * 64 * 4 = 16384 in the
      // BMP and 64 * 64 * 3 = 12288 in the PPM. Set after the fork, the limit leaves the test
      // process alone.
      const struct rlimit limit = {4000, 4000};
      setrlimit(RLIMIT_FSIZE, &limit);
      std::vector<uint8_t> rgba = px;
      if (ppm)
        ScreenshotWritePpmFromGl(path.c_str(), rgba.data(), 64, 64);
      else
        ScreenshotWriteBmp(path.c_str(), px.data(), 64, 64);
      // Reached only if the write did not kill the child; the WIFSIGNALED check then fails. _exit
      // keeps the child from running the parent's exit handlers or flushing its copied output
      // buffers.
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child was to die mid-write";
    if (ppm)
      EXPECT_EQ(ReadAll(path), "the picture before");
    else
      EXPECT_FALSE(std::filesystem::exists(path));
  }
  std::filesystem::remove_all(dir);
}

TEST(Screenshot, PpmIsWrittenTopRowFirst) {
  const std::string dir = testsupport::make_temp_dir();
  // 2 x 2 RGBA as GL reads it: bottom row (1,2,3 | 4,5,6) first.
  std::vector<uint8_t> rgba = {1, 2, 3, 99, 4, 5, 6, 99, 7, 8, 9, 99, 10, 11, 12, 99};
  ASSERT_TRUE(ScreenshotWritePpmFromGl((dir + "/p.ppm").c_str(), rgba.data(), 2, 2));
  // The rows swap places and each fourth byte, 99, is dropped. No pixel value is 0, which would
  // end the string literal early.
  EXPECT_EQ(ReadAll(dir + "/p.ppm"), std::string("P6\n2 2\n255\n") + "\x07\x08\x09\x0A\x0B\x0C\x01\x02\x03\x04\x05\x06");
  std::filesystem::remove_all(dir);
}

}  // namespace
