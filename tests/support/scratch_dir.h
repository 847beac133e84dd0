// A fixture with a fresh folder for each test, removed after it.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace testsupport {

class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_temp_dir();
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string at(const std::string &name) const { return dir_ + "/" + name; }
  std::string dir_;
};

}  // namespace testsupport
