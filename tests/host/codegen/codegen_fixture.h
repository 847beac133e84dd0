// A project tree in a fresh folder for the rebuild host's tests: the marker,
// the generator (tests/host/codegen/fake_kestrune_cli.py copied in), the
// generated marker, and a fake cmake and a fake game in a tools folder. The
// project root's name holds a blank, quotes and "$" so that every path the
// host hands on is proved to travel as one value.
//
// The environment the host and the tool-chain search read is saved and set
// for the test (no pack anywhere, cmake = the fake), and restored after it.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/codegen/codegen_host.h"
#include "host/services/paths/exe_paths.h"
#include "support/scratch_dir.h"
#include "support/test_support.h"

namespace codegen_test {

namespace fs = std::filesystem;

// The fake cmake: configure makes the cache; a build checks that the
// launcher has gone (the file "parent_gone"), fails on request and
// otherwise "links" the fake game into the build folder.
inline std::string fake_cmake_text() {
  return "#!/bin/sh\n"
         "here=$(dirname \"$0\")\n"
         "printf '%s\\n' \"$*\" >> \"$here/calls\"\n"
         "case \"$1\" in\n"
         "  -S)\n"
         "    if [ -f \"$here/fail_configure\" ]; then echo 'error: no compiler'; exit 1; fi\n"
         "    mkdir -p \"$4\" && : > \"$4/CMakeCache.txt\"; exit 0 ;;\n"
         "  --build)\n"
         "    if [ ! -f \"$here/parent_gone\" ]; then echo 'error: the launcher was still running'; exit 5; fi\n"
         "    if [ -f \"$here/fail_build\" ]; then echo 'error: boom'; exit 2; fi\n"
         "    cp \"$here/fakegame\" \"$2/fakegame\" && echo linked; exit $? ;;\n"
         "esac\n"
         "exit 9\n";
}

// The fake game records its working folder and arguments, one a line.
inline std::string fake_game_text(const std::string &tools) {
  return "#!/bin/sh\n"
         "{ pwd; printf '%s\\n' \"$@\"; } > '" + tools + "/started.tmp' && mv '" + tools + "/started.tmp' '" +
         tools + "/started'\n";
}

struct SavedVar {
  const char *name;
  bool had;
  std::string value;
};

class CodegenTest : public testsupport::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    if (HasFatalFailure()) return;
    saved_exe_ = g_exe_path_override;
    save("KESTRUNE_PROJECT_ROOT", std::getenv("KESTRUNE_PROJECT_ROOT"));
    save("KESTRUNE_BUILD_DIR", std::getenv("KESTRUNE_BUILD_DIR"));
    save("KESTRUNE_FORCE_SETUP", std::getenv("KESTRUNE_FORCE_SETUP"));
    save("CMAKE", std::getenv("CMAKE"));
    save("VANTREL_TOOLCHAIN_DIR", std::getenv("VANTREL_TOOLCHAIN_DIR"));
    save("VANTREL_TOOLCHAIN_CACHE", std::getenv("VANTREL_TOOLCHAIN_CACHE"));
    save("VANTREL_DATA_HOME", std::getenv("VANTREL_DATA_HOME"));
    save("LOCALAPPDATA", std::getenv("LOCALAPPDATA"));
    save("XDG_DATA_HOME", std::getenv("XDG_DATA_HOME"));
    save("HOME", std::getenv("HOME"));
    for (const char *name : {"KESTRUNE_BUILD_DIR", "KESTRUNE_FORCE_SETUP", "VANTREL_TOOLCHAIN_DIR",
                             "VANTREL_DATA_HOME", "LOCALAPPDATA", "XDG_DATA_HOME"})
      unsetenv(name);
    setenv("VANTREL_TOOLCHAIN_CACHE", at("cache").c_str(), 1);
    setenv("HOME", at("home").c_str(), 1);

    root_ = at("proj $HOME 'q' \"d\"");
    tools_ = at("tools");
    put("zazuro/bank00.cfg", "banks\n");
    put("src/gen/dispatch_v2.c", "/* generated */\n");
    const std::string cli = testsupport::read_text(std::string(KESTRUNE_SOURCE_DIR) +
                                                   "/tests/host/codegen/fake_kestrune_cli.py");
    ASSERT_FALSE(cli.empty());
    put("kestrune/kestrune_cli.py", cli);
    fs::create_directories(tools_);
    write_tool("cmake", fake_cmake_text());
    write_tool("fakegame", fake_game_text(tools_));
    setenv("CMAKE", (tools_ + "/cmake").c_str(), 1);
    setenv("KESTRUNE_PROJECT_ROOT", root_.c_str(), 1);
    kestrune_set_exe_path(at("bin/fakegame").c_str());
    kestrune_codegen_host_reset();
  }

  void TearDown() override {
    kestrune_codegen_host_reset();
    std::snprintf(g_exe_path_override, sizeof g_exe_path_override, "%s", saved_exe_.c_str());
    for (const SavedVar &v : saved_) {
      if (v.had)
        setenv(v.name, v.value.c_str(), 1);
      else
        unsetenv(v.name);
    }
    ScratchDir::TearDown();
  }

  void save(const char *name, const char *value) { saved_.push_back({name, value != nullptr, value ? value : ""}); }

  // A file under the project root, its folders made; mode 0644 whatever the umask.
  void put(const std::string &relative, const std::string &text) {
    const fs::path path = fs::path(root_) / relative;
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(testsupport::write_text(path.string(), text));
    chmod(path.c_str(), 0644);
  }
  void write_tool(const std::string &name, const std::string &text) {
    const std::string path = tools_ + "/" + name;
    ASSERT_TRUE(testsupport::write_text(path, text));
    chmod(path.c_str(), 0755);
  }
  void scenario(const std::string &name) { put("fake_scenario", name + "\n"); }

  static KestruneCodegenHostConfig base_config() {
    KestruneCodegenHostConfig c = {};
    c.display_name = "Orvandel $(touch pwned) \"q\" 'p' %s";
    c.cmake_target = "fakegame_target";
    c.exe_name = "fakegame";
    return c;
  }
  bool apply(ZazuroLauncherCSpec *spec, const KestruneCodegenHostConfig &config = base_config()) {
    std::memset(spec, 0, sizeof *spec);
    return kestrune_codegen_host_apply(spec, &config);
  }
  std::string build_dir() const { return root_ + "/build"; }
  std::string log_path() const { return build_dir() + "/kestrune_rebuild.log"; }

  // Waits up to `seconds` for a file to exist.
  static bool wait_for_file(const std::string &path, int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!fs::exists(path)) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  std::string root_, tools_;
  std::string saved_exe_;
  std::vector<SavedVar> saved_;
};

}  // namespace codegen_test
