// ROM candidates that are no ROM file: a FIFO, a device, a file far past the
// largest cartridge. The identity check and the image loader refuse each at
// once, with one line naming the file and what is wrong, and never read a
// file past the cap. In a child process: a reader that waits for a FIFO's
// writer would hang the test, one that reads /dev/zero would fill memory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/rom/rom_choice.h"
#include "host/rom/rom_identity.h"
#include "support/child_process.h"
#include "support/scratch_dir.h"

namespace {

const char kNotRegular[] = "not a regular file (a FIFO, device or folder)";
const char kOverCap[] = "bytes, over the limit of 16777728 bytes (16 MiB and 512 bytes)";

class RomFiles : public testsupport::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    ASSERT_EQ(mkfifo(at("fifo.sfc").c_str(), 0600), 0);
    Sparse("huge.sfc", off_t(1) << 30);
    Sparse("over.sfc", off_t(16 << 20) + 513);
    Sparse("edge.smc", off_t(16 << 20) + 512);
  }
  void Sparse(const char *name, off_t size) {
    ASSERT_TRUE(testsupport::write_text(at(name), ""));
    ASSERT_EQ(truncate(at(name).c_str(), size), 0);
  }
};

TEST_F(RomFiles, TheIdentityCheckRefusesAtOnce) {
  const struct {
    std::string path;
    std::string why;
  } cases[] = {
      {at("fifo.sfc"), kNotRegular},
      {"/dev/zero", kNotRegular},
      {dir_, kNotRegular},
      {at("huge.sfc"), std::string("1073741824 ") + kOverCap},
      {at("over.sfc"), std::string("16777729 ") + kOverCap},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    const testsupport::ChildResult child = testsupport::run_in_child(
        [&] {
          char msg[1536];
          SnesRomIdentity id;
          const int verdict =
              snes_rom_identity_check_file(c.path.c_str(), nullptr, 0, nullptr, "T", nullptr, &id, msg, sizeof msg);
          std::fprintf(stderr, "%s", msg);
          return verdict;
        },
        10, at("err"), 512);
    ASSERT_TRUE(child.finished) << "the check blocked";
    EXPECT_EQ(child.exit_status, kRomUnreadable);
    EXPECT_EQ(child.err, "This file could not be read: " + c.why + ".");
  }
  // A headered dump of the largest cartridge is read (and then judged).
  char msg[1536];
  EXPECT_NE(snes_rom_identity_check_file(at("edge.smc").c_str(), nullptr, 0, nullptr, "T", nullptr, nullptr, msg,
                                         sizeof msg),
            kRomUnreadable)
      << msg;
}

TEST_F(RomFiles, TheImageLoaderSaysWhy) {
  const struct {
    std::string path;
    std::string line;
    int readable;  // opens (without waiting), whatever it is
  } cases[] = {
      {at("fifo.sfc"), "[Launcher] Cannot read '" + at("fifo.sfc") + "': " + kNotRegular + "\n", 1},
      {"/dev/zero", std::string("[Launcher] Cannot read '/dev/zero': ") + kNotRegular + "\n", 1},
      {at("huge.sfc"), "[Launcher] Cannot read '" + at("huge.sfc") + "': 1073741824 " + kOverCap + "\n", 1},
      {at("none.sfc"), "[Launcher] Cannot open '" + at("none.sfc") + "'\n", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    const testsupport::ChildResult child = testsupport::run_in_child(
        [&] {
          RomImage img;
          const int loaded = rom_image_load(c.path.c_str(), &img);
          // None is the same image as another file.
          return loaded + 2 * (kestrune_rom_is_readable(c.path.c_str()) != c.readable) +
                 4 * SameRomImage(c.path.c_str(), c.path == "/dev/zero" ? "/dev/null" : "/dev/zero");
        },
        10, at("err"), 512);
    ASSERT_TRUE(child.finished) << "the loader blocked";
    EXPECT_EQ(child.exit_status, 0);
    EXPECT_EQ(child.err, c.line);
  }
  RomImage img;
  ASSERT_EQ(rom_image_load(at("edge.smc").c_str(), &img), 1);
  EXPECT_EQ(img.size, size_t(16) << 20);
  std::free(img.allocation);
  EXPECT_EQ(kestrune_rom_is_readable(at("edge.smc").c_str()), 1);
}

}  // namespace
