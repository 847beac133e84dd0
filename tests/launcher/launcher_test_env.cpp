// Every launcher test runs in a working folder of its own, with the
// executable's folder pointed at it too: the model looks for remembered
// media ("rom.cfg") in both, and the build tree may hold one from a
// program run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "host/services/paths/exe_paths.h"
#include "support/test_support.h"

namespace {

class IsolatedSidecars : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = testsupport::make_temp_dir();
    ASSERT_FALSE(dir_.empty());
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_cwd_ = cwd;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    kestrune_set_exe_path((dir_ + "/test_launcher").c_str());
  }
  void TearDown() override {
    if (!old_cwd_.empty() && chdir(old_cwd_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << old_cwd_;
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

 private:
  std::string dir_, old_cwd_;
};

const auto *const kEnvironment = ::testing::AddGlobalTestEnvironment(new IsolatedSidecars);

}  // namespace
