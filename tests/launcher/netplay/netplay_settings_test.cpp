// "saves/netplay/network settings": the exact text written, which lines and
// keys the reader takes, and that a value cannot add a line of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/netplay/netplay_settings.h"
#include "support/scratch_dir.h"

namespace {

// The tests save a launcher model's network fields to a real file in a scratch folder and read
// such files back. Saving writes a line for the lobby address, the preferred address and the port,
// in that order; reading copies the values of known keys into the model and leaves its other
// fields alone. Every test starts from a model with known values, so an untouched field can be
// told from one that was read. The file's path is relative, so the working folder must be the
// scratch folder while a test runs and be restored before that folder is torn down.
const char kFile[] = "saves/netplay/network settings";

// N comes from the array itself, so text too long for a field is cut and still ends in a null. The
// "%s" keeps a percent sign in the text from being taken as a format.
template <size_t N>
void put(char (&field)[N], const std::string &text) {
  std::snprintf(field, N, "%s", text.c_str());
}

// Runs each test inside its scratch folder, since the file's path is
// relative to the working folder.
class NetworkSettings : public testsupport::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    // The old folder is noted before the move, since TearDown needs it to get back.
    ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    model_ = std::make_unique<LauncherModel>();
    reset_model();
  }
  void reset_model() {
    // Zeroing leaves np_preferred_host_address empty, which the tests of the fallback to the shown
    // address depend on.
    std::memset(model_.get(), 0, sizeof *model_);
    put(model_->np_lobby_server, "wss://keep.example/lobby");
    put(model_->np_host_address, "shown");
    put(model_->np_port, "7777");
  }
  void TearDown() override {
    // ADD_FAILURE does not return, so the base class still tears down when the way back fails.
    if (chdir(cwd_) != 0) ADD_FAILURE() << "cannot return to " << cwd_;
    ScratchDir::TearDown();
  }
  std::string saved() const { return testsupport::read_text(at(kFile)); }
  char cwd_[4096];
  std::unique_ptr<LauncherModel> model_;
};

// With no preferred address the shown one is written as preferred_ip; once a preferred one is set,
// it wins. An empty lobby address still gets its line. The folders do not exist beforehand, so
// saving has to create them.
TEST_F(NetworkSettings, WritesThreeKeysInOrder) {
  np_save_network_settings(model_.get());
  EXPECT_EQ(saved(), "lobby_url=wss://keep.example/lobby\npreferred_ip=shown\npreferred_port=7777\n");

  put(model_->np_preferred_host_address, "192.168.1.20");
  put(model_->np_lobby_server, "");
  np_save_network_settings(model_.get());
  EXPECT_EQ(saved(), "lobby_url=\npreferred_ip=192.168.1.20\npreferred_port=7777\n");

  // A null model must leave the earlier file as it was.
  np_save_network_settings(nullptr);
  EXPECT_EQ(saved(), "lobby_url=\npreferred_ip=192.168.1.20\npreferred_port=7777\n");
}

TEST_F(NetworkSettings, ReadsKeysByTheirRules) {
  // "lobby_url=" has 10 characters, so 309 more fill a line of exactly 319.
  const std::string u309(309, 'u');
  struct Case {
    const char *what;
    std::string text;
    // A null url stands for the long case, where the first 255 of the 309 letters are expected.
    const char *url, *shown, *preferred, *port;
  } cases[] = {
      {"lobby_url", "lobby_url=wss://new\n", "wss://new", "shown", "", "7777"},
      {"empty URL keeps the URL", "lobby_url=\n", "wss://keep.example/lobby", "shown", "", "7777"},
      {"key in other case", "LOBBY_URL=x\nPreferred_Port=1\n", "wss://keep.example/lobby", "shown", "", "7777"},
      {"key with a space", " lobby_url=x\n", "wss://keep.example/lobby", "shown", "", "7777"},
      {"unknown key, no '='", "color=red\nlobby_url\n", "wss://keep.example/lobby", "shown", "", "7777"},
      {"preferred_ip sets both", "preferred_ip=10.0.0.5\n", "wss://keep.example/lobby", "10.0.0.5", "10.0.0.5",
       "7777"},
      {"all three, CRLF", "lobby_url=a\r\npreferred_ip=b\r\npreferred_port=8000\r\n", "a", "b", "b", "8000"},
      {"value split at the first '='", "lobby_url=a=b\n", "a=b", "shown", "", "7777"},
      {"cut at a CR", "lobby_url=a\rpreferred_port=9\n", "a", "shown", "", "7777"},
      {"no final line feed", "preferred_port=9", "wss://keep.example/lobby", "shown", "", "9"},
      {"fields cut to their size", "preferred_port=12345678901234567890\n", "wss://keep.example/lobby", "shown", "",
       "123456789012345"},
      // 319 characters make a line; the rest is read as the next one.
      {"line of 319 then the rest", "lobby_url=" + u309 + "preferred_port=9\n", nullptr, "shown", "", "9"},
  };
  // Nothing has been saved yet, so the folder must be made by hand before the cases are written.
  ASSERT_TRUE(std::filesystem::create_directories("saves/netplay"));
  for (const Case &c : cases) {
    reset_model();
    ASSERT_TRUE(testsupport::write_text(kFile, c.text));
    // The result tells that the file could be read, not that a key was found: it is true for the
    // unknown key too.
    EXPECT_TRUE(np_read_network_settings(model_.get())) << c.what;
    EXPECT_STREQ(model_->np_lobby_server, c.url ? c.url : u309.substr(0, 255).c_str()) << c.what;
    EXPECT_STREQ(model_->np_host_address, c.shown) << c.what;
    EXPECT_STREQ(model_->np_preferred_host_address, c.preferred) << c.what;
    EXPECT_STREQ(model_->np_port, c.port) << c.what;
  }
}

// The saved model still shows "shown" as its host address, yet the fresh one gets "fe80::1" in
// both address fields, because preferred_ip sets both. The colons and slashes in the values come
// through unchanged.
TEST_F(NetworkSettings, SaveThenReadGivesTheValuesBack) {
  EXPECT_FALSE(np_read_network_settings(model_.get())) << "no file yet";
  put(model_->np_lobby_server, "https://lobby.example:8443/v1");
  put(model_->np_preferred_host_address, "fe80::1");
  put(model_->np_port, "7790");
  np_save_network_settings(model_.get());

  auto fresh = std::make_unique<LauncherModel>();
  // A zeroed model makes sure that the values compared below came from the file.
  std::memset(fresh.get(), 0, sizeof *fresh);
  ASSERT_TRUE(np_read_network_settings(fresh.get()));
  EXPECT_STREQ(fresh->np_lobby_server, "https://lobby.example:8443/v1");
  EXPECT_STREQ(fresh->np_host_address, "fe80::1");
  EXPECT_STREQ(fresh->np_preferred_host_address, "fe80::1");
  EXPECT_STREQ(fresh->np_port, "7790");
}

// Control characters are dropped and the text around them is joined, so "77\n77" becomes "7777".
// The carriage return, the line feed, 0x01 and 0x7F all go, and what looked like a second key
// stays inside the first value.
TEST_F(NetworkSettings, ValuesCannotAddLines) {
  put(model_->np_lobby_server, "wss://a\r\npreferred_port=1\x01\x7f");
  put(model_->np_preferred_host_address, "10.0.0.1\npreferred_ip=6.6.6.6");
  put(model_->np_port, "77\n77");
  np_save_network_settings(model_.get());
  EXPECT_EQ(saved(),
            "lobby_url=wss://apreferred_port=1\npreferred_ip=10.0.0.1preferred_ip=6.6.6.6\npreferred_port=7777\n");
}

TEST_F(NetworkSettings, ReplacesTheFileWhole) {
  np_save_network_settings(model_.get());
  struct stat before = {}, after = {};
  ASSERT_EQ(stat(kFile, &before), 0);
  put(model_->np_port, "7800");
  np_save_network_settings(model_.get());
  ASSERT_EQ(stat(kFile, &after), 0);
  // The old file still exists while its replacement is being written, so the two cannot share an
  // inode number. An equal number would mean that the old file was overwritten.
  EXPECT_NE(after.st_ino, before.st_ino) << "rewritten in place, not through a new file";
  EXPECT_EQ(saved(), "lobby_url=wss://keep.example/lobby\npreferred_ip=shown\npreferred_port=7800\n");

  // A folder where the file's folder should be: nothing written, nothing left.
  std::filesystem::remove_all("saves");
  ASSERT_TRUE(std::filesystem::create_directory("saves"));
  // A plain file now holds the folder's name, so the settings file cannot be created below it.
  ASSERT_TRUE(testsupport::write_text("saves/netplay", ""));
  np_save_network_settings(model_.get());
  EXPECT_EQ(testsupport::read_text("saves/netplay"), "");
  // The one regular file expected is the blocking file itself; a second would be a temporary file
  // left behind by the failed save.
  int entries = 0;
  for (const auto &e : std::filesystem::directory_iterator("saves")) entries += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(entries, 1);
}

}  // namespace
