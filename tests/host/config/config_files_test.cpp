// Configuration files that are no text file: a FIFO, a device, a file far
// too long. Each is refused at once with one line that names it and says
// what is wrong, and the rest of the configuration still reads. In a child
// process: a reader that waits for a FIFO's writer would hang the test.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "host/config/config.h"
#include "support/child_process.h"
#include "tests/host/config/config_fixture.h"

namespace {

const char kNotRegular[] = "not a regular file (a FIFO, device or folder)";

class ConfigFiles : public ConfigDirTest {
 protected:
  void SetUp() override {
    ConfigDirTest::SetUp();
    ASSERT_EQ(mkfifo(at("fifo.ini").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", at("zero.ini").c_str()), 0);
    put("huge.ini", "");
    ASSERT_EQ(truncate(at("huge.ini").c_str(), off_t(1) << 30), 0);
    // At the cap still reads: a comment line, then padding blanks.
    std::string edge = "[Sound]\nVolume = 33\n";
    edge.resize(size_t(4) << 20, ' ');
    put("edge.ini", edge);
  }
};

TEST_F(ConfigFiles, TheFileItselfIsRefusedAtOnce) {
  const struct {
    const char *name;
    std::string why;
  } cases[] = {
      {"fifo.ini", kNotRegular},
      {"zero.ini", kNotRegular},
      {"huge.ini", "1073741824 bytes, over the limit of 4 MiB"},
      {"absent.ini", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const testsupport::ChildResult child = testsupport::run_in_child(
        [&] {
          ParseConfigFile(at(c.name).c_str());
          return g_config.volume == 100 ? 0 : 1;  // the defaults stand
        },
        10, at("err"), 512);
    ASSERT_TRUE(child.finished) << "the read blocked";
    EXPECT_EQ(child.exit_status, 0);
    EXPECT_EQ(child.err, "Warning: Unable to read config file " + at(c.name) + (c.why.empty() ? "" : ": ") +
                             c.why + "\n");
  }
  // A file at the cap is read.
  ::testing::internal::CaptureStderr();
  ParseConfigFile(at("edge.ini").c_str());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(g_config.volume, 33);
}

TEST_F(ConfigFiles, AnIncludeIsRefusedAndTheRestReads) {
  const struct {
    const char *name;
    std::string why;
  } cases[] = {
      {"fifo.ini", kNotRegular},
      {"zero.ini", kNotRegular},
      {"huge.ini", "1073741824 bytes, over the limit of 4 MiB"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    put("config.ini", std::string("!include ") + c.name + "\n[Sound]\nVolume = 42\n");
    const testsupport::ChildResult child = testsupport::run_in_child(
        [&] {
          ParseConfigFile(at("config.ini").c_str());
          return g_config.volume == 42 ? 0 : 1;
        },
        10, at("err"), 512);
    ASSERT_TRUE(child.finished) << "the read blocked";
    EXPECT_EQ(child.exit_status, 0) << "the lines after the include were not read";
    EXPECT_EQ(child.err, "Warning: Unable to read " + at(c.name) + ": " + c.why + "\n");
  }
}

// The include limits say which one stopped the read.
TEST_F(ConfigFiles, IncludeLimitsAreNamed) {
  std::string err = parse("!include config.ini\n");
  EXPECT_EQ(err, "Warning: Unable to read " + at("config.ini") + ": includes nested more than 11 deep\n");
  put("leaf.ini", "[Sound]\n");
  std::string wide;
  for (int i = 0; i < 257; i++) wide += "!include leaf.ini\n";
  err = parse(wide);
  EXPECT_EQ(err, "Warning: Unable to read " + at("leaf.ini") + ": more than 256 files included\n");
}

}  // namespace
