// A folder on a disk with no room left: a small tmpfs (64 KiB unless said)
// mounted for the test, then filled, so that creating a file works and writing into it
// fails with "No space left on device", as on a real full disk. Mounting
// needs root; a test skips (with the reason) where it cannot mount.
#pragma once
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/test_support.h"

namespace testsupport {

class FullDisk {
 public:
  explicit FullDisk(const char *size = "64k") {
    base_ = make_temp_dir();
    dir_ = base_ + "/disk";
    if (base_.empty() || std::system(("mkdir -p " + dir_).c_str()) != 0) {
      why_ = "no scratch folder";
      return;
    }
    if (mount("tmpfs", dir_.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) != 0) {
      why_ = std::string("cannot mount a small tmpfs: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~FullDisk() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
    std::system(("rm -rf " + base_).c_str());
  }
  FullDisk(const FullDisk &) = delete;
  FullDisk &operator=(const FullDisk &) = delete;

  bool mounted() const { return mounted_; }
  const std::string &why_not() const { return why_; }
  const std::string &dir() const { return dir_; }
  std::string at(const std::string &name) const { return dir_ + "/" + name; }

  // Takes every free block; true once a write was refused for want of room.
  bool fill() {
    FILE *f = std::fopen(at(".filler").c_str(), "ab");
    if (!f) return false;
    std::setvbuf(f, nullptr, _IONBF, 0);
    static const char block[1024] = {};
    while (std::fwrite(block, 1, sizeof block, f) == sizeof block) {
    }
    bool full = errno == ENOSPC;
    // The last partial block: byte by byte until nothing fits.
    while (std::fputc(0, f) != EOF) {
    }
    full = full || errno == ENOSPC;
    std::fclose(f);
    return full;
  }
  // Gives the room back.
  void drain() { std::remove(at(".filler").c_str()); }

 private:
  std::string base_, dir_, why_;
  bool mounted_ = false;
};

}  // namespace testsupport

// Skips the current test when the small disk could not be mounted.
#define KESTRUNE_NEED_FULL_DISK(disk)                                         \
  do {                                                                        \
    if (!(disk).mounted()) GTEST_SKIP() << "full-disk case: " << (disk).why_not(); \
  } while (0)
