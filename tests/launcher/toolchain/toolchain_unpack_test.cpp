// The pack archive reader and the staged install: hostile archives are
// refused before anything is written, a failed install keeps the previous
// pack, a good one replaces it and can be activated.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "launcher/toolchain/toolchain_pack.h"
#include "tests/launcher/toolchain/toolchain_fixture.h"

namespace {

using toolchain_test::pack_members;
using toolchain_test::tar_of;
using toolchain_test::TarMember;
using toolchain_test::ToolchainTest;
using toolchain_test::write_tgz;

// Every test starts from an "old" pack at cache/latest. A refused install is judged by what it
// leaves there: the same tree, and a bin/cmake that still prints old.
class ToolchainUnpack : public ToolchainTest {
 protected:
  void SetUp() override {
    ToolchainTest::SetUp();
    cache_ = at("cache");
    latest_ = cache_ + "/latest";
    make_pack(latest_, false, "old");
  }
  // Gives back the error text, or an empty string when the install succeeded.
  std::string install(const std::string &tar) {
    const std::string archive = at("pack.tar.gz");
    EXPECT_TRUE(write_tgz(archive, tar));
    char error[512] = "";
    const bool ok = extract_zip(archive.c_str(), latest_.c_str(), error, sizeof error);
    // Removed before the caller takes its second tree() snapshot, so that the two differ only by
    // what the install itself left.
    std::filesystem::remove(archive);
    return ok ? "" : error;
  }
  std::string cache_, latest_;
};

TEST_F(ToolchainUnpack, HostileArchivesAreRefusedAndThePreviousPackStays) {
  const std::string outside_abs = dir_ + "/escaped-abs";
  struct Case {
    const char *name;
    TarMember bad;
    const char *reason;
  };
  // A member is given as name, type flag, data, mode, link target, prefix and claimed size, with
  // the tail left to defaults. A ustar name is the prefix, a slash and the name, so "x" under
  // "../.." reads as "../../x" and must fail like a plain parent name.
  const Case cases[] = {
      {"parent", {"../x", '0', "x"}, "\"..\" element"},
      {"deep parent", {"../../../escaped", '0', "x"}, "\"..\" element"},
      {"absolute", {outside_abs, '0', "x"}, "absolute name"},
      {"inner parent", {"a/../../x", '0', "x"}, "\"..\" element"},
      {"dot element", {"bin/./x", '0', "x"}, "\"..\" element"},
      {"parent in prefix", {"x", '0', "x", 0644, "", "../.."}, "\"..\" element"},
      {"control byte", {"bin/a\nb", '0', "x"}, "control byte"},
      {"empty element", {"bin//x", '0', "x"}, "empty name element"},
      {"symlink", {"bin/ln", '2', "", 0777, "/etc"}, "symbolic link"},
      {"hard link", {"bin/hl", '1', "", 0644, "bin/cmake"}, "hard link"},
      {"char device", {"bin/tty", '3'}, "character device"},
      {"block device", {"bin/sda", '4'}, "block device"},
      {"fifo", {"bin/fifo", '6'}, "fifo"},
      {"pax header", {"PaxHeaders/x", 'x', "30 path=../../../escaped-pax\n"}, "extension header"},
      {"global pax header", {"pax_global_header", 'g', "9 a=b\n"}, "extension header"},
      {"gnu long name", {"././@LongLink", 'L', "../../../escaped-long"}, "long-name header"},
      {"contiguous file", {"bin/c", '7', "x"}, "unknown type"},
      {"folder with data", {"bin/d/", '5', "x"}, "folder with contents"},
  };
  for (const Case &c : cases) {
    std::vector<TarMember> members = pack_members("new");
    // Two good members stay ahead of the bad one, so a reader that wrote entries while still
    // checking later ones would already have left files behind.
    members.insert(members.begin() + 2, c.bad);
    const auto before = tree();
    const std::string error = install(tar_of(members));
    EXPECT_NE(error.find("Failed to extract the toolchain zip (tar/unzip)."), std::string::npos) << c.name << ": " << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(tree(), before) << c.name << ": something was left or written";
    EXPECT_EQ(found_under(cache_), latest_) << c.name;
    EXPECT_EQ(testsupport::read_text(latest_ + "/bin/cmake"), "#!/bin/sh\necho old\n") << c.name;
  }
  EXPECT_FALSE(std::filesystem::exists(outside_abs));
}

TEST_F(ToolchainUnpack, BrokenArchivesAreRefused) {
  std::vector<TarMember> cut = pack_members("new");
  // The header claims 1000 bytes but only 100 follow, and even padded to a 512-byte block they
  // fall short. Packed without the end marker, the archive stops inside this member.
  cut.push_back({"big", '0', std::string(100, 'b'), 0644, "", "", 1000});
  std::string bad_sum = tar_of(pack_members("new"));
  // A header takes 512 bytes, so offset 600 is byte 88 of the second one. Flipping one bit shifts
  // its byte sum by one, and the stored checksum no longer fits.
  bad_sum[600] ^= 1;  // inside the second header's name
  std::string not_ustar = tar_of(pack_members("new"));
  // Offset 257 starts the "ustar" magic. The change upsets the checksum as well, so the expected
  // reason holds only while the magic is looked at first.
  not_ustar[257] = 'X';
  std::string lone_zero = tar_of(pack_members("new"));
  // A tar ends with two zero blocks. Cutting the last one and adding a header leaves a single zero
  // block followed by more data, which must not count as the end.
  lone_zero.resize(lone_zero.size() - 512);
  lone_zero += tar_of({{"late", '0', "x"}}).substr(0, 512);
  std::string bad_size = tar_of(pack_members("new"));
  // Offset 124 starts the size field, which is octal, so 9 is no valid digit. The checksum is off
  // too, and the case therefore asks only that the first entry is named.
  bad_size[124] = '9';
  struct Case {
    const char *name;
    std::string tar;
    const char *reason;
  };
  const Case cases[] = {
      {"truncated file", tar_of(cut, false), "ends inside big"},
      {"no end marker", tar_of(pack_members("new"), false), "end marker"},
      {"checksum", bad_sum, "checksum"},
      {"not ustar", not_ustar, "not a ustar header"},
      {"lone zero block", lone_zero, "lone zero block"},
      {"bad size digits", bad_size, "entry 1"},
      {"empty", "", "end marker"},
  };
  for (const Case &c : cases) {
    const auto before = tree();
    const std::string error = install(c.tar);
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(tree(), before) << c.name;
    EXPECT_EQ(testsupport::read_text(latest_ + "/bin/cmake"), "#!/bin/sh\necho old\n") << c.name;
  }
}

// The check and the extraction run with the same limits and must agree. Both limits are inclusive:
// the pack has 5 members, so 5 entries pass and 4 fail; a byte limit equal to the sum of the
// member data passes and one less fails. Headers and padding do not count.
TEST_F(ToolchainUnpack, LimitsOnEntriesAndBytes) {
  const std::string tar = at("in.tar");
  ASSERT_TRUE(testsupport::write_text(tar, tar_of(pack_members("new"))));
  uint64_t total = 0;
  for (const TarMember &m : pack_members("new")) total += m.data.size();
  struct Case {
    uint64_t entries, bytes;
    const char *reason;  // nullptr: accepted
  };
  const Case cases[] = {
      {5, 1000, nullptr},
      {4, 1000, "more than 4 entries"},
      {100, 20, "more than 20 bytes"},
      {5, total, nullptr},
      {5, total - 1, "bytes unpacked"},
  };
  int n = 0;
  for (const Case &c : cases) {
    PackArchiveLimits limits;
    limits.max_entries = c.entries;
    limits.max_bytes = c.bytes;
    std::string error;
    EXPECT_EQ(pack_tar_check(tar, limits, &error), c.reason == nullptr) << error;
    // Each case gets a new folder, out0 to out4, because extraction refuses a destination that
    // exists.
    const std::string dest = at("out" + std::to_string(n++));
    error.clear();
    EXPECT_EQ(pack_tar_extract(tar, dest, limits, &error), c.reason == nullptr) << error;
    if (c.reason) {
      EXPECT_NE(error.find(c.reason), std::string::npos) << error;
      EXPECT_FALSE(std::filesystem::exists(dest)) << "written before the check";
    } else {
      EXPECT_TRUE(std::filesystem::is_regular_file(dest + "/bin/cmake"));
    }
  }
  std::string error;
  EXPECT_FALSE(pack_tar_extract(tar, at("out0"), PackArchiveLimits(), &error)) << "destination exists";
}

TEST_F(ToolchainUnpack, AGoodArchiveReplacesThePackAndActivates) {
  std::vector<TarMember> members = pack_members("new");
  members.push_back({"share/doc/readme", '0', "hi", 0600});
  members.push_back({"cmake", '0', "hi", 0644, "", "deep/prefix/path"});
  members.push_back({"bin/", '5', "", 0755});  // a folder named twice
  members.push_back({"empty/", '5', "", 0700});
  EXPECT_EQ(install(tar_of(members)), "");
  EXPECT_EQ(testsupport::read_text(latest_ + "/bin/cmake"), "#!/bin/sh\necho new\n");
  EXPECT_EQ(testsupport::read_text(latest_ + "/deep/prefix/path/cmake"), "hi");
  EXPECT_TRUE(std::filesystem::is_directory(latest_ + "/empty"));
  struct stat st;
  ASSERT_EQ(stat((latest_ + "/bin/cmake").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  ASSERT_EQ(stat((latest_ + "/share/doc/readme").c_str(), &st), 0);
  // The archive gave 0600 but the file ends up 0644, so the mode is not copied as it stands. The
  // mask keeps the setuid, setgid and sticky bits in the comparison.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  // Neither a staging folder nor the replaced pack may stay next to latest.
  for (const auto &entry : std::filesystem::directory_iterator(cache_))
    EXPECT_EQ(entry.path().filename().string(), "latest") << "left in the cache root";

  const std::string path_before = env("PATH");
  setenv("VANTREL_TOOLCHAIN_CACHE", cache_.c_str(), 1);
  ASSERT_TRUE(activate_toolchain());
  EXPECT_EQ(std::string(g_toolchain_root), latest_);
  EXPECT_EQ(env("PATH"), latest_ + "/bin" + (path_before.empty() ? "" : ":" + path_before));
  EXPECT_EQ(env("CC"), latest_ + "/bin/clang");
  EXPECT_EQ(env("CXX"), latest_ + "/bin/clang++");
}

// All members sit below cmake-clang-v1/. After the install bin/cmake lies directly under latest_,
// and the lookup gives latest_ itself rather than a folder inside it.
TEST_F(ToolchainUnpack, APackInATopFolderIsMovedUpIntoPlace) {
  EXPECT_EQ(install(tar_of(pack_members("nested", "cmake-clang-v1/"))), "");
  EXPECT_EQ(testsupport::read_text(latest_ + "/bin/cmake"), "#!/bin/sh\necho nested\n");
  EXPECT_EQ(found_under(latest_), latest_);
}

TEST_F(ToolchainUnpack, ArchivesThatAreNoPack) {
  const auto before = tree();
  // A well-formed archive can still be refused: this one holds bin/clang but no bin/cmake, the
  // file that marks a pack.
  EXPECT_EQ(install(tar_of({{"bin/", '5'}, {"bin/clang", '0', "x"}})),
            "The zip did not contain a cmake-clang-v1 pack (no bin/cmake).");
  EXPECT_EQ(tree(), before);

  ASSERT_TRUE(testsupport::write_text(at("plain.tar.gz"), "not gzip at all"));
  char error[256];
  EXPECT_FALSE(extract_zip(at("plain.tar.gz").c_str(), latest_.c_str(), error, sizeof error));
  EXPECT_STREQ(error, "Failed to extract the toolchain zip (tar/unzip).");
  std::filesystem::remove(at("plain.tar.gz"));
  EXPECT_EQ(tree(), before);

  EXPECT_FALSE(extract_zip(at("missing.tar.gz").c_str(), latest_.c_str(), error, sizeof error));
  EXPECT_EQ(std::string(error), "Toolchain zip not found: " + at("missing.tar.gz"));
  EXPECT_EQ(found_under(cache_), latest_);
}

// The destination does not exist yet, so there is no earlier pack to set aside or put back.
TEST_F(ToolchainUnpack, AFirstInstallNeedsNoPreviousPack) {
  const std::string offline = cache_ + "/offline";
  const std::string archive = at("first.tar.gz");
  ASSERT_TRUE(write_tgz(archive, tar_of(pack_members("first"))));
  char error[256] = "";
  ASSERT_TRUE(extract_zip(archive.c_str(), offline.c_str(), error, sizeof error)) << error;
  EXPECT_EQ(testsupport::read_text(offline + "/bin/cmake"), "#!/bin/sh\necho first\n");
}

}  // namespace
