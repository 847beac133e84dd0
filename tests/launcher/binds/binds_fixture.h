// A scratch folder holding the "config.ini" the binding code edits, and a
// SNES model whose players use it.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "launcher/binds/config_ini.h"
#include "launcher/model/launcher_model.h"
#include "launcher/profile/launcher_profile.h"
#include "support/scratch_dir.h"

namespace bindstest {

// Gives the binding tests a scratch folder to work in. ConfigDir sets the path of "config.ini"
// there and lends it to the launcher through g_launcher_config_path, for as long as one test runs.
// A test writes the file with spit, lets the launcher code edit or load it, and compares the bytes
// slurp reads back. slurp returns "<missing>" for a file it cannot open, so that case differs from
// an empty one.
inline std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void spit(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

class ConfigDir : public testsupport::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    config_ = at("config.ini");
    // The global borrows config_'s buffer, so config_ must not be reassigned while a test runs.
    g_launcher_config_path = config_.c_str();
  }
  void TearDown() override {
    // Cleared before the fixture and its string go, so the global is not left dangling.
    g_launcher_config_path = nullptr;
    ScratchDir::TearDown();
  }
  // A zeroed model on `profile_id` with player 1 and 2 on gamepads.
  std::unique_ptr<LauncherModel> model(const char *profile_id = "snes", const char *guid1 = "",
                                       const char *guid2 = "") {
    auto m = std::make_unique<LauncherModel>();
    m->profile = launcher_profile_by_id(profile_id);
    m->settings.player_source[0] = m->settings.player_source[1] = 2;
    std::snprintf(m->settings.pad_guid[0], sizeof m->settings.pad_guid[0], "%s", guid1);
    std::snprintf(m->settings.pad_guid[1], sizeof m->settings.pad_guid[1], "%s", guid2);
    return m;
  }
  std::string config_;
};

}  // namespace bindstest
