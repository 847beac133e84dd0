// The built-in browser's folder listing is read again exactly when the
// folder changed on disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <string>
#include <vector>

#include "launcher/files/file_listing.h"
#include "support/scratch_dir.h"
#include "support/test_support.h"

namespace {

class ListingCache : public testsupport::ScratchDir {
 protected:
  // Moves the folder's modification time an hour back, out of the window
  // in which a change might share a clock tick with the read.
  void settle(const std::string &dir) {
    const timespec t[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, dir.c_str(), t, 0), 0);
  }
  std::vector<std::string> names(const std::vector<ListedEntry> &entries) {
    std::vector<std::string> out;
    for (const ListedEntry &e : entries) out.push_back(e.name);
    return out;
  }
  const std::vector<std::string> kSnes = {"*.sfc", "*.smc"};
};

TEST_F(ListingCache, ReadsAgainOnlyWhenTheFolderChanged) {
  ASSERT_TRUE(testsupport::write_text(at("b.sfc"), "x"));
  settle(dir_);
  FolderListingCache cache;
  bool opened = false;
  EXPECT_EQ(names(cache.get(dir_, kSnes, false, &opened)), (std::vector<std::string>{"b.sfc"}));
  EXPECT_TRUE(opened);
  cache.get(dir_, kSnes, false, &opened);
  EXPECT_EQ(cache.reads(), 1);

  // A new file changes the folder: read again, and again on every frame
  // while the change is recent.
  ASSERT_TRUE(testsupport::write_text(at("A.SMC"), "y"));
  EXPECT_EQ(names(cache.get(dir_, kSnes, false, &opened)), (std::vector<std::string>{"A.SMC", "b.sfc"}));
  cache.get(dir_, kSnes, false, &opened);
  EXPECT_EQ(cache.reads(), 3);
  settle(dir_);
  cache.get(dir_, kSnes, false, &opened);
  cache.get(dir_, kSnes, false, &opened);
  EXPECT_EQ(cache.reads(), 4);

  // Another filter or mode is another listing.
  EXPECT_EQ(names(cache.get(dir_, {"*.smc"}, false, &opened)), (std::vector<std::string>{"A.SMC"}));
  EXPECT_TRUE(cache.get(dir_, {"*.smc"}, true, &opened).empty());
  EXPECT_EQ(cache.reads(), 6);

  // A folder that cannot be opened is tried every time.
  EXPECT_TRUE(cache.get(at("gone"), kSnes, false, &opened).empty());
  EXPECT_FALSE(opened);
  cache.get(at("gone"), kSnes, false, &opened);
  EXPECT_EQ(cache.reads(), 8);

  // Another folder moved into the same path is another object.
  ASSERT_EQ(mkdir(at("sub").c_str(), 0755), 0);
  ASSERT_TRUE(testsupport::write_text(at("sub/one.sfc"), "z"));
  settle(at("sub"));
  EXPECT_EQ(names(cache.get(at("sub"), kSnes, false, &opened)), (std::vector<std::string>{"one.sfc"}));
  ASSERT_EQ(rename(at("sub").c_str(), at("old").c_str()), 0);
  ASSERT_EQ(mkdir(at("sub").c_str(), 0755), 0);
  settle(at("sub"));
  EXPECT_TRUE(cache.get(at("sub"), kSnes, false, &opened).empty());
}

}  // namespace
