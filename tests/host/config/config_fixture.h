// A scratch directory and a clean configuration state for each test.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "host/config/config.h"
#include "support/test_support.h"

// Derived fixtures that override SetUp or TearDown call these versions too. ConfigClear runs at
// both ends because g_config is one global shared by every test, so a value left behind would
// change what the next test sees.
class ConfigDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::make_temp_dir();
    ASSERT_FALSE(dir_.empty());
    ConfigClear();
  }
  void TearDown() override {
    ConfigClear();
    std::filesystem::remove_all(dir_);
  }
  std::string at(const std::string &name) const { return dir_ + "/" + name; }
  void put(const std::string &name, const std::string &text) const {
    // Binary mode keeps the bytes as given, line ends included, and "w" replaces the file an
    // earlier call left.
    FILE *f = std::fopen(at(name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  std::string get(const std::string &name) const {
    auto bytes = testsupport::read_file(at(name));
    return std::string(bytes.begin(), bytes.end());
  }
  // Reads `text` as "config.ini" (defaults first) and returns what the
  // reader printed to standard error.
  std::string parse(const std::string &text) {
    put("config.ini", text);
    ::testing::internal::CaptureStderr();
    // The full path goes in, so expected messages are built with at("config.ini").
    ParseConfigFile(at("config.ini").c_str());
    return ::testing::internal::GetCapturedStderr();
  }
  std::string dir_;
};

// The search restarts one character past each hit, so overlapping matches count: "aa" is found
// twice in "aaa".
inline int count_of(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}
